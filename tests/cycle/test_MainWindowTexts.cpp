#include "cycle/LightAnimation.h"
#include "cycle/MainWindowTexts.h"

#include "accounts/AccountSupport.h"
#include "platform/NumberFormat.h"
#include "support/GermanLocale.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <vector>

using mainwindow::FormatIsk;

TEST(MainWindowTexts, BalancesReadAsIskWithTwoDecimalsAndGroupedThousands) {
    struct Case {
        const char* amount;
        const char* comma;  // "," and "." (and a locale without grouping)
        const char* german; // "." and ","
    };
    for (auto [amount, comma, german] : {
             Case{"0", "0.00 ISK", "0,00 ISK"},
             Case{"999.994", "999.99 ISK", "999,99 ISK"},
             Case{"999.995", "1,000.00 ISK", "1.000,00 ISK"}, // half to even, into a new group
             Case{"1234567.89", "1,234,567.89 ISK", "1.234.567,89 ISK"},
             Case{"-1234.5", "-1,234.50 ISK", "-1.234,50 ISK"},
             Case{"-0.001", "0.00 ISK", "0,00 ISK"},
             Case{"922337203685477.5807", "922,337,203,685,477.58 ISK",
                  "922.337.203.685.477,58 ISK"},
         }) {
        const Money m = Money::Parse(amount);
        EXPECT_EQ(FormatIsk(m, ",", "."), comma) << amount;
        EXPECT_EQ(FormatIsk(m, "", ""), comma) << amount;
        EXPECT_EQ(FormatIsk(m, ".", ","), german) << amount;
    }
    // a multi-byte separator (a narrow no-break space) is kept whole
    EXPECT_EQ(FormatIsk(Money::Parse("1234567"), "\u202f", ","), "1\u202f234\u202f567,00 ISK");
}

// Balances and the status line's counts take their separators from the
// user's locale, not from the C library's numeric locale, which the program
// keeps at "C" for reading numbers.
TEST(MainWindowTexts, BalancesAndCountsFollowTheUsersLocale) {
    const platform::NumberFormat c = platform::NumberFormatOf("C");
    EXPECT_EQ(c.thousands, ",");
    EXPECT_EQ(c.decimal, ".");
    TempDir dir;
    GermanLocale german(dir);
    if (!german.Active()) GTEST_SKIP() << "no German locale can be built here (localedef)";
    std::setlocale(LC_NUMERIC, "C");
    const platform::NumberFormat de = platform::NumberFormatOf("de_DE.UTF-8");
    EXPECT_EQ(FormatIsk(Money::Parse("1234567.89"), de.thousands, de.decimal), "1.234.567,89 ISK");
    EXPECT_EQ(accounts::GroupedCount(1234567, de.thousands), "1.234.567");
}

TEST(MainWindowTexts, CounterAndHistoryTexts) {
    EXPECT_EQ(mainwindow::UpdateAttemptsText(0), "Update attempts: 0");
    EXPECT_EQ(mainwindow::UpdateAttemptsText(12345), "Update attempts: 12345");
    const DateTime when = DateTime::FromParts(2011, 3, 15, 14, 30, 5);
    EXPECT_EQ(mainwindow::HistoryEntry(when, "All characters - EVE Central"),
              when.FormatGeneral() + ", All characters - EVE Central");
}

TEST(LightAnimation, OneLightRunsToAndFroAcrossFifteen) {
    LightAnimation lights;
    std::vector<int> lit;
    // the first tick reverses at 0 and comes back in at 1, putting out light 2
    LightAnimation::Step first = lights.Next();
    EXPECT_EQ(first.lit, 1);
    EXPECT_EQ(first.dark, 2);
    lit.push_back(first.lit);
    for (int i = 0; i < 31; ++i) {
        LightAnimation::Step s = lights.Next();
        EXPECT_EQ(std::abs(s.lit - s.dark), 1) << "tick " << i + 2;
        lit.push_back(s.lit);
    }
    const std::vector<int> expected = {1,  0,  1,  2,  3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                       13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,  1,  0,  1,  2};
    EXPECT_EQ(lit, expected);
}
