/*
 * Checks that cObjectDescription turns a value and its category into text from qbnav_tValueLookup,
 * singly or as an array indexed by value number. The tests start from the lookup rows of the base
 * fixture's database, then add a null text or drop the table to reach the edge cases. Missing rows
 * and database errors both give neutral answers, but the errors are logged as well.
 */
#include "RefDataTest.h"

#include "accounts/cObjectDescription.h"
#include "shell/cAppLog.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

class ObjectDescriptionTest : public RefDataTest {
protected:
    cObjectDescription desc_{Con()};
};

TEST_F(ObjectDescriptionTest, TextsOfCodedValuesComeFromTheSavedQuery) {
    const struct {
        int32_t value, category;
        const char* text;
    } cases[] = {
        {1, 2, "Sell"},
        {2, 2, "Buy"},
        {2, 3, "Corporation"},
        {11, 4, "Conquerable station list"},
        {101, 4, "EVE Marketdata item prices"},
        {3, 2, ""},  // a category with rows, a value without one
        {12, 4, ""}, // the unused query type
        {1, 77, ""}, // a category without rows
    };
    for (const auto& [value, category, text] : cases)
        EXPECT_EQ(desc_.GetDescFromID(value, category), text) << value << "/" << category;
    EXPECT_TRUE(MessagesBesidesTraces().empty());
}

TEST_F(ObjectDescriptionTest, ARowWithoutTextGivesEmptyText) {
    Con().Execute("INSERT INTO qbnav_tValueLookup (ValueGroup, ValueNumber, ValueText) "
                  "VALUES (50, 1, NULL);");
    EXPECT_EQ(desc_.GetDescFromID(1, 50), "");
    std::vector<std::string> texts = {"old", "old"};
    // The null text still counts as a row and overwrites slot 1. No row has value number 0, so
    // slot 0 keeps its old text.
    EXPECT_EQ(desc_.GetDescArrayFromID(50, texts), 1);
    EXPECT_THAT(texts, ElementsAre("old", ""));
}

TEST_F(ObjectDescriptionTest, TheArrayReceivesEachTextAtItsValueNumber) {
    std::vector<std::string> texts(4, "untouched");
    EXPECT_EQ(desc_.GetDescCountForCategoryID(2), 2);
    // The result counts rows, not array elements: category 2 holds values 1 and 2, so two of the
    // four slots are written.
    EXPECT_EQ(desc_.GetDescArrayFromID(2, texts), 2);
    EXPECT_THAT(texts, ElementsAre("untouched", "Sell", "Buy", "untouched"));

    // an array too small for the category grows to fit
    std::vector<std::string> small;
    EXPECT_EQ(desc_.GetDescArrayFromID(4, small), desc_.GetDescCountForCategoryID(4));
    // The highest value number is 101, and with slot 0 that takes 102 elements.
    ASSERT_EQ(small.size(), 102u);
    EXPECT_EQ(small[7], "Journal reference types");
    EXPECT_EQ(small[12], "");
    EXPECT_EQ(small[101], "EVE Marketdata item prices");
}

TEST_F(ObjectDescriptionTest, ACategoryWithoutRowsCountsZeroAndLeavesTheArrayAlone) {
    std::vector<std::string> texts = {"a", "b"};
    EXPECT_EQ(desc_.GetDescCountForCategoryID(77), 0);
    EXPECT_EQ(desc_.GetDescArrayFromID(77, texts), 0);
    EXPECT_THAT(texts, ElementsAre("a", "b"));
}

TEST_F(ObjectDescriptionTest, DatabaseErrorsAreLoggedAsReadErrorsAndGiveNeutralAnswers) {
    Con().ExecuteNative("DROP TABLE qbnav_tValueLookup;");
    std::vector<std::string> texts = {"a"};
    EXPECT_EQ(desc_.GetDescFromID(1, 2), "");
    EXPECT_EQ(desc_.GetDescCountForCategoryID(2), 0);
    EXPECT_EQ(desc_.GetDescArrayFromID(2, texts), 0);
    EXPECT_THAT(texts, ElementsAre("a"));

    // GetDescArrayFromID asks for the count first and stops when that fails, so its entry carries
    // the name of GetDescCountForCategoryID.
    EXPECT_THAT(Messages(logevent::DBGetError),
                ElementsAre("cObjectDescription:GetDescFromID->",
                            "cObjectDescription:GetDescCountForCategoryID->",
                            "cObjectDescription:GetDescCountForCategoryID->"));
    EXPECT_EQ(Messages(logevent::DBError).size(), 3u);
    // The failures must not stay behind in the connection's own error list.
    EXPECT_TRUE(Con().GetErrors().Count() == 0);
}

} // namespace
