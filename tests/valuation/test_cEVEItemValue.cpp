// The item value record and the maintenance operations the assets import uses.
#include "valuation/cEVEItemValue.h"
#include "valuation/cEVEItemValues.h"

#include "ValuationFixture.h"
#include "support/TestApi.h"

namespace {

// The seconds are not zero, so the comparisons of stored dates also cover the seconds.
const DateTime kNow = DateTime::FromParts(2011, 3, 15, 14, 30, 5);

class ItemValueTest : public ValuationTest {
protected:
    void SetUp() override {
        // The clock reads now_ at each call, so a test moves time simply by assigning now_.
        platform::SetClock([this] { return now_; });
        StartApplication(std::vector<IniSetting>{});
    }
    // Builds a record in memory only; nothing reaches the table until Save. The date is taken from
    // now_ at the call, so now_ has to be moved before Row, not between Row and Save.
    cEVEItemValue Row(int32_t type, int32_t source, int32_t valueType, const char* amount,
                      int32_t userSet = 0) {
        cEVEItemValue v(Con());
        v.typeID = type;
        v.ValueSource = source;
        v.ValueType = valueType;
        v.ItemValue = Money::Parse(amount);
        v.UserSet = userSet;
        v.ValueDateTime = now_;
        return v;
    }
    DateTime now_ = kNow;
};

} // namespace

TEST_F(ItemValueTest, SaveKeepsOneRowPerCombinationWithTheLastValue) {
    ASSERT_TRUE(Row(34, ivsEVECentral, ivtMedianAll, "5.43", 1).Save(true));
    // Five minutes later, the date 14:35:05 tells the updated row from the first save at 14:30:05.
    now_ = kNow.AddMinutes(5);
    ASSERT_TRUE(Row(34, ivsEVECentral, ivtMedianAll, "5.50").Save(true));
    ASSERT_TRUE(Row(34, ivsEVECentral, ivtMedianBuy, "5.32").Save(true));

    // Three saves over two combinations leave two rows: the second save hits the row of the first
    // and also resets its UserSet from 1 to 0.
    EXPECT_EQ(ValueRows(), 2);
    auto values = Values(34, ivsEVECentral);
    EXPECT_EQ(values[ivtMedianAll].value, Money::Parse("5.50"));
    EXPECT_EQ(values[ivtMedianAll].userSet, 0);
    EXPECT_EQ(values[ivtMedianAll].when, now_);
    EXPECT_EQ(Messages(logevent::DBNewRecord).size(), 2u);
    ASSERT_EQ(Messages(logevent::DBUpdateRecord).size(), 1u);
    // The logged statement keeps its placeholders, and the three WHERE columns are the combination
    // that identifies a row.
    EXPECT_EQ(Messages(logevent::DBUpdateRecord)[0],
              "UPDATE qbnav_tItemValue SET ItemValue = ?, UserSet = ?, ValueDateTime = ? WHERE "
              "typeID = ? AND ValueType = ? AND ValueSource = ?;");

    // type 0 is no item type: nothing is written, and that is no failure
    EXPECT_TRUE(Row(0, ivsTNL, ivtAverageAll, "1").Save(true));
    EXPECT_EQ(ValueRows(), 2);
}

TEST_F(ItemValueTest, LoadReportsSuccessWithoutARowAndReadsANullDateAsZero) {
    cEVEItemValue v = Row(34, ivsTNL, ivtAverageAll, "7.25", 1);
    // No row exists for type 35, and Load still returns true: the result alone does not tell that
    // a row was found. The key fields take the new combination, while amount, flag and date keep
    // what the record held before.
    ASSERT_TRUE(v.Load(35, ivsEVEMarketdata, ivtMedianSell));
    EXPECT_EQ(v.typeID, 35);
    EXPECT_EQ(v.ValueSource, ivsEVEMarketdata);
    EXPECT_EQ(v.ValueType, ivtMedianSell);
    EXPECT_EQ(v.ItemValue, Money::Parse("7.25"));
    EXPECT_EQ(v.UserSet, 1);
    EXPECT_EQ(v.ValueDateTime, kNow);

    // Written by SQL because StoreValue always gives a date, and this row needs NULL.
    Con().Execute("INSERT INTO qbnav_tItemValue (typeID, ItemValue, ValueSource, ValueType, "
                  "ValueDateTime, UserSet) VALUES (36, 44.55, 2, 5, NULL, 0);");
    ASSERT_TRUE(v.Load(36, ivsEVEMarketdata, ivtMedianSell));
    EXPECT_EQ(v.ItemValue, Money::Parse("44.55"));
    EXPECT_EQ(v.UserSet, 0);
    // The record still held kNow from above, so the zero date shows that NULL overwrites an old
    // date instead of leaving it.
    EXPECT_EQ(v.ValueDateTime, DateTime());
}

TEST_F(ItemValueTest, SaveAndLoadThatFailLogTheirErrorAndReportFalse) {
    // Without the table every statement on it fails, which drives both Save and Load into their
    // error paths.
    Con().ExecuteNative("DROP TABLE qbnav_tItemValue;");
    cEVEItemValue v = Row(34, ivsTNL, ivtAverageAll, "1");
    EXPECT_FALSE(v.Save(true));
    EXPECT_FALSE(v.Load(34, ivsTNL, ivtAverageAll));
    // Save logs its statement after the error
    const auto errors = Messages(logevent::ApplicationError);
    ASSERT_EQ(errors.size(), 3u);
    // rfind from position 0 matches only at the start of the text, which leaves the wording after
    // the prefix open.
    EXPECT_EQ(errors[0].rfind("cEVEItemValue:Save->", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("UPDATE qbnav_tItemValue SET ItemValue = ?", 0), 0u) << errors[1];
    EXPECT_EQ(errors[2].rfind("cEVEItemValue:Load->", 0), 0u) << errors[2];
}

TEST_F(ItemValueTest, SetIVForTypeIDWritesTwelveUserRowsOfTheFirstTwoSources) {
    cEVEItemValues values(Con(), TestApi());
    EXPECT_FALSE(values.IVExistsForTypeID(587));
    values.SetIVForTypeID(587, Money());
    EXPECT_TRUE(values.IVExistsForTypeID(587));
    // Two sources times six value types give 12 rows; an amount of zero is stored like any other.
    EXPECT_EQ(ValueRows(), 12);
    EXPECT_EQ(ValueRows("ValueSource = 2"), 0);
    for (int32_t source : {ivsTNL, ivsEVECentral}) {
        const auto stored = Values(587, source);
        ASSERT_EQ(stored.size(), 6u);
        for (const auto& [type, row] : stored) {
            EXPECT_EQ(row.value, Money()) << type;
            EXPECT_EQ(row.userSet, 1) << type;
            EXPECT_EQ(row.when, kNow) << type;
        }
    }

    // again: the same twelve rows, updated
    values.SetIVForTypeID(587, Money::Parse("409750"));
    EXPECT_EQ(ValueRows(), 12);
    EXPECT_EQ(Values(587, ivsEVECentral)[ivtMedianSell].value, Money::Parse("409750"));

    // Type 0 is passed over here as in Save, so the count stays at 12.
    values.SetIVForTypeID(0, Money::Parse("1"));
    EXPECT_EQ(ValueRows(), 12);
    EXPECT_FALSE(values.IVExistsForTypeID(0));
}

TEST_F(ItemValueTest, DeleteIVForTypeIDRemovesOnlyThatType) {
    cEVEItemValues values(Con(), TestApi());
    values.SetIVForTypeID(34, Money::Parse("5"));
    values.SetIVForTypeID(35, Money::Parse("10"));
    values.DeleteIVForTypeID(34);
    EXPECT_FALSE(values.IVExistsForTypeID(34));
    EXPECT_TRUE(values.IVExistsForTypeID(35));
    // Each type had 12 rows, so 12 of the 24 remain.
    EXPECT_EQ(ValueRows(), 12);
}
