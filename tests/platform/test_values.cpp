/*
 * Pins down the exact results of DateTime, Money and Variant: their texts, raw numbers, type
 * numbers and the error numbers of refused input. Conversions that fail throw RuntimeError, and
 * the tests compare its Number with the errnum constants. The tests share no objects, but the time
 * zone test changes the environment of the whole process.
 */
#include "platform/DateTime.h"
#include "platform/Money.h"
#include "platform/RuntimeError.h"
#include "platform/Variant.h"

#include <gtest/gtest.h>

TEST(DateTime, DayZeroIsTheLastDayOf1899) {
    EXPECT_EQ(DateTime(0).Format(), "1899-12-30 00:00:00");
    EXPECT_EQ(DateTime::FromParts(2011, 12, 31, 23, 59, 59).TimeStamp(), "20111231235959");
    // Days count from 1899-12-30, so 1900-01-01 is day 2. The fraction is the time of day: the .5
    // in the next check is noon.
    EXPECT_DOUBLE_EQ(DateTime::FromParts(1900, 1, 1).Value(), 2.0);
    EXPECT_EQ(DateTime(40544.5).Format(), "2011-01-01 12:00:00");
}

TEST(DateTime, ParsesTheGameDateTextAndRefusesOthers) {
    EXPECT_EQ(DateTime::Parse("2011-01-05 07:08:09").Format(), "2011-01-05 07:08:09");
    EXPECT_EQ(DateTime::Parse("2011-01-05").Format(), "2011-01-05 00:00:00");
    // Nothing is rolled over or filled in: 31 February, hour 25 and a month or day of one digit
    // are refused. TryParse reports this by returning false, Parse by throwing.
    for (const char* bad :
         {"", "2011-02-31 00:00:00", "yesterday", "2011-1-5", "2011-01-05 25:00:00"}) {
        DateTime d;
        EXPECT_FALSE(DateTime::TryParse(bad, d)) << bad;
    }
    try {
        DateTime::Parse("nope");
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.Number(), errnum::TypeMismatch);
    }
}

TEST(DateTime, UtcToLocalFollowsTheZoneRules) {
    setenv("TZ", "Europe/Berlin", 1);
    // The C library takes over a changed TZ when tzset runs. Berlin is one hour ahead of UTC in
    // January and two in July, so a fixed offset could not satisfy both checks.
    tzset();
    EXPECT_EQ(DateTime::Parse("2011-01-05 07:00:00").UtcToLocal().Format(), "2011-01-05 08:00:00");
    EXPECT_EQ(DateTime::Parse("2011-07-05 07:00:00").UtcToLocal().Format(), "2011-07-05 09:00:00");
    // The process stays on UTC for the tests that run after this one.
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(Money, ParsesExactlyAndRoundsHalfToEven) {
    struct Case {
        const char* text;
        int64_t raw;
    };
    // The raw value counts ten-thousandths, so 1234.56 is 12345600. Digits beyond the fourth are
    // rounded, ties to the even neighbour: 0.00005 is half a unit and gives 0, 0.00015 is one and
    // a half and gives 2, while 0.000051 is above the half and gives 1.
    for (auto [text, raw] :
         {Case{"1234.56", 12345600}, Case{"-0.0001", -1}, Case{"0.00005", 0}, Case{"0.00015", 2},
          Case{"0.000051", 1}, Case{" 42 ", 420000}, Case{"922337203685477.5807", INT64_MAX}}) {
        EXPECT_EQ(Money::Parse(text).Raw(), raw) << text;
    }
    EXPECT_EQ(Money::Parse("1234.5").ToString(), "1234.5");
    EXPECT_EQ(Money::FromDouble(2.00005).Raw(), 20000);
    // a number too large overflows; a text that only looks numeric is no number
    struct Refused {
        const char* text;
        long number;
    };
    // The form of the whole text counts before its size: twenty nines overflow, but the same
    // digits followed by x are a type mismatch. The amount ending in .5809 is one unit below the
    // smallest raw value.
    for (auto [text, number] :
         {Refused{"abc", errnum::TypeMismatch}, Refused{"99999999999999999999", errnum::Overflow},
          Refused{"-922337203685477.5809", errnum::Overflow},
          Refused{"1.2.3", errnum::TypeMismatch}, Refused{"-", errnum::TypeMismatch},
          Refused{"12 34", errnum::TypeMismatch},
          Refused{"99999999999999999999x", errnum::TypeMismatch}}) {
        try {
            Money::Parse(text);
            ADD_FAILURE() << text;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), number) << text;
        }
    }
}

TEST(Money, WritesShortestAndTwoDecimalTexts) {
    struct Case {
        int64_t raw;
        const char* shortest;
        const char* fixed2;
    };
    // Two decimals also round ties to even, so 0.025 becomes 0.02, and an amount that rounds to
    // zero loses its minus sign. INT64_MIN is included because its positive counterpart does not
    // fit into int64_t.
    for (auto [raw, shortest, fixed2] :
         {Case{12345000, "1234.5", "1234.50"}, Case{-1, "-0.0001", "0.00"},
          Case{-12345, "-1.2345", "-1.23"}, Case{250, "0.025", "0.02"}, Case{0, "0", "0.00"},
          Case{INT64_MIN, "-922337203685477.5808", "-922337203685477.58"}}) {
        EXPECT_EQ(Money::FromRaw(raw).ToString(), shortest) << raw;
        EXPECT_EQ(Money::FromRaw(raw).ToFixed2(), fixed2) << raw;
    }
}

TEST(Variant, CarriesTheOleTypeNumbers) {
    EXPECT_EQ(Variant().VarType(), 0);
    EXPECT_EQ(Variant::Null().VarType(), 1);
    // The braces fix the C++ type, which selects the type number: a plain 1 is an int and gives 3.
    EXPECT_EQ(Variant(int16_t{1}).VarType(), 2);
    EXPECT_EQ(Variant(1).VarType(), 3);
    EXPECT_EQ(Variant(1.5).VarType(), 5);
    EXPECT_EQ(Variant(Money::FromWhole(1)).VarType(), 6);
    EXPECT_EQ(Variant(DateTime(1)).VarType(), 7);
    EXPECT_EQ(Variant("x").VarType(), 8);
    EXPECT_EQ(Variant(TypeTag{"cEVEChar", 9}).VarType(), 9);
    EXPECT_EQ(Variant(true).VarType(), 11);
    EXPECT_EQ(Variant(uint8_t{1}).VarType(), 17);
}

TEST(Variant, ConvertsAsTheLanguageDoes) {
    EXPECT_EQ(Variant(true).ToString(), "True");
    // Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4.
    EXPECT_EQ(Variant(2.5).ToLong(), 2);
    EXPECT_EQ(Variant(3.5).ToLong(), 4);
    EXPECT_EQ(Variant("12").ToLong(), 12);
    EXPECT_EQ(Variant("1234567890123").ToInt64(), 1234567890123LL);
    EXPECT_EQ(Variant(0.1).ToString(), "0.1");
    struct Case {
        Variant v;
        long number;
    };
    // ToLong keeps to the 32-bit range, so 3e9 overflows although it is a valid double.
    for (auto& [v, number] : std::vector<Case>{{Variant::Null(), errnum::InvalidUseOfNull},
                                               {Variant("abc"), errnum::TypeMismatch},
                                               {Variant(3e9), errnum::Overflow}}) {
        try {
            v.ToLong();
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), number);
        }
    }
    EXPECT_TRUE(Variant("TRUE").ToBool());
    EXPECT_FALSE(Variant("0").ToBool());
}
