// The wealth snapshots: what a snapshot counts for a character and for a
// corporation with its divisions, the one-row-per-hour rule, and the series
// the charts draw for one owner and for everyone.
#include "history/HistoryFixture.h"

namespace {

using history::OwnerScope;
using history::WealthRecorder;

Money M(double value) {
    return Money::FromDouble(value);
}

DateTime At(const std::string& text) {
    return DateTime::Parse(text);
}

class WealthHistoryTest : public HistoryTest {
protected:
    // The expected figures of the tests below follow from these rows, so a changed row changes
    // several tests. With the chosen value of 5.25, Ilsa's assets are (600 + 400) x 5.25 = 5250
    // and the corporation's 500 x 5.25 = 2625.
    WealthHistoryTest() {
        // Ilsa: 1,000 Tritanium valued, Pyerite without a value row, Mexallon
        // valued 0; the corporation: 500 Tritanium; Beren's own assets and
        // orders must count for neither
        Exec("INSERT INTO qbnav_tAssets (itemID, typeID, quantity, characterID, EVEUserID, corpID, "
             "CharOrCorp) VALUES (1, 34, 600, 91830001, 7001, -1, 1), (2, 34, 400, 91830001, 7001, "
             "-1, 1), (3, 35, 10, 91830001, 7001, -1, 1), (4, 36, 5, 91830001, 7001, -1, 1), "
             "(5, 34, 500, 91830001, 7001, 98123456, 2), (6, 34, 99999, 91830002, 7001, -1, 1);");
        // the chosen value (EVE Central, median of all) and another that must not count
        Exec("INSERT INTO qbnav_tItemValue (typeID, ItemValue, ValueSource, ValueType) VALUES "
             "(34, 5.25, 1, 3), (34, 99, 0, 3), (34, 77, 1, 0), (36, 0, 1, 3), (35, 8, 2, 3);");
        // orders: bid 0 sell (price x remaining), bid 1 buy (escrow); only open ones count
        Exec(
            "INSERT INTO qbnav_tMarketOrders (orderID, characterID, volRemaining, orderState, "
            "typeID, escrow, price, bid, EVEUserID, CharOrCorp) VALUES "
            "(1, 91830001, 20, 0, 34, 0, 10.5, 0, 7001, 1), (2, 91830001, 40, 2, 34, 0, 10, 0, "
            "7001, 1), (3, 91830001, 100, 0, 34, 150, 2, 1, 7001, 1), (4, 91830002, 100, 0, 34, 0, "
            "10, 0, 7001, 1), (5, 91830002, 100, 0, 34, 0, 7, 0, 7001, 2), (6, 91830001, 50, 0, "
            "34, 300, 6, 1, 7001, 2);");
    }

    // A character's rows (CharOrCorp 1) come before the corporation's (2), and each group runs by
    // hour. The tests read just the first row, so they record a single snapshot before calling
    // this.
    std::unique_ptr<db::Recordset> Rows() {
        return Con().OpenRecordset("SELECT * FROM qbnav_tWealthHistory ORDER BY CharOrCorp, "
                                   "SnapshotHour;");
    }
    // Counts the rows of all owners together, so a test with two owners has to add up both.
    long RowCount() {
        auto rs = Con().OpenRecordset("SELECT COUNT(*) AS n FROM qbnav_tWealthHistory;");
        return rs->Field(0).ToLong();
    }

    // Source 1 and type 3 pick the value rows that end in "1, 3": 5.25 for Tritanium and 0 for
    // Mexallon. The 99, the 77 and Pyerite's 8 differ in source or type. Con() can be used here
    // because the base fixture is already built.
    WealthRecorder recorder_{Con(), {1, 3}};
};

TEST_F(WealthHistoryTest, ACharactersSnapshotCountsItsOwnAssetsAtTheChosenValueAndItsOpenOrders) {
    const history::Snapshot s = recorder_.Record(Ilsa(), {M(1000.5)}, At("2026-12-01 10:05:00"));
    EXPECT_EQ(s.wallet, M(1000.5));
    EXPECT_EQ(s.assets, M(5250));
    EXPECT_EQ(s.unvaluedTypes, 2); // Pyerite has no value of the choice, Mexallon one of 0
    // Only order 1 counts: 20 x 10.5 = 210. Order 2 is in state 2, order 4 is Beren's and order 5
    // belongs to the corporation.
    EXPECT_EQ(s.sellOrders, M(210));
    // The escrow of order 3 as stored, not its price times the remaining volume, which would be
    // 200.
    EXPECT_EQ(s.buyEscrow, M(150));

    // The stored row is read back as well, since the returned snapshot alone would not show what
    // was written to the table.
    auto rs = Rows();
    ASSERT_FALSE(rs->IsEOF());
    // The hour is the snapshot's time cut down to the full hour, while SnapshotDateTime keeps the
    // exact time.
    EXPECT_EQ(rs->Field("SnapshotHour").ToDate(), At("2026-12-01 10:00:00"));
    EXPECT_EQ(rs->Field("SnapshotDateTime").ToDate(), At("2026-12-01 10:05:00"));
    EXPECT_EQ(rs->Field("WalletTotal").ToMoney(), M(1000.5));
    EXPECT_EQ(rs->Field("Wallet1000").ToMoney(), M(1000.5));
    // A character has one wallet, so the columns of the other divisions stay null and do not read
    // as a balance of 0.
    EXPECT_TRUE(rs->Field("Wallet1001").IsNull());
    EXPECT_EQ(rs->Field("AssetValue").ToMoney(), M(5250));
    EXPECT_EQ(rs->Field("UnvaluedTypes").ToLong(), 2);
    EXPECT_EQ(rs->Field("SellOrderValue").ToMoney(), M(210));
    EXPECT_EQ(rs->Field("BuyEscrow").ToMoney(), M(150));
    EXPECT_EQ(rs->Field("OwnerName").ToString(), "Ilsa Tarn");
}

TEST_F(WealthHistoryTest, ACorporationKeepsEachDivisionAndItsOwnAssetsAndOrders) {
    std::vector<Money> divisions;
    for (int i = 1; i <= 7; ++i)
        divisions.push_back(M(i * 100.25));
    const history::Snapshot s = recorder_.Record(Corp(), divisions, At("2026-12-01 10:10:00"));
    // 100.25 x (1 + 2 + ... + 7) = 100.25 x 28 = 2807.
    EXPECT_EQ(s.wallet, M(2807));
    EXPECT_EQ(s.assets, M(2625));
    EXPECT_EQ(s.unvaluedTypes, 0);
    // Order 5 was placed by Beren and order 6 by Ilsa, yet both count for the corporation: 100 x 7
    // = 700 on sale and 300 in escrow.
    EXPECT_EQ(s.sellOrders, M(700));
    EXPECT_EQ(s.buyEscrow, M(300));

    auto rs = Rows();
    ASSERT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->Field("CharOrCorp").ToLong(), 2);
    EXPECT_EQ(rs->Field("OwnerID").ToDouble(), 98123456.0);
    // The divisions map by position: the first goes to Wallet1000, the seventh to Wallet1006.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(rs->Field("Wallet" + std::to_string(1000 + i)).ToMoney(), divisions[i]) << i;
    EXPECT_EQ(rs->Field("WalletTotal").ToMoney(), M(2807));
}

TEST_F(WealthHistoryTest, ALaterSnapshotInTheSameHourReplacesTheEarlierOne) {
    recorder_.Record(Ilsa(), {M(100)}, At("2026-12-01 10:05:00"));
    recorder_.Record(Corp(), std::vector<Money>(7, M(1)), At("2026-12-01 10:06:00"));
    recorder_.Record(Ilsa(), {M(200)}, At("2026-12-01 10:59:59"));
    // Three snapshots leave two rows: Ilsa's of 10:59:59 took the place of the one of 10:05:00,
    // and the corporation's row in the same hour is untouched, so the rule holds per owner.
    EXPECT_EQ(RowCount(), 2);
    // The first second of the next hour already starts a new row.
    recorder_.Record(Ilsa(), {M(300)}, At("2026-12-01 11:00:00"));
    EXPECT_EQ(RowCount(), 3);

    // Without a start time the series covers all stored hours, oldest first.
    const auto series = history::WealthSeries(Con(), OwnerScope{Ilsa()}, std::nullopt);
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].hour, At("2026-12-01 10:00:00"));
    EXPECT_EQ(series[0].wallet, M(200));
    EXPECT_EQ(series[1].hour, At("2026-12-01 11:00:00"));
    EXPECT_EQ(series[1].wallet, M(300));
    // Sell orders and buy escrow together: 210 + 150 = 360.
    EXPECT_EQ(series[1].orders, M(360));
    EXPECT_EQ(series[1].Total(), M(300 + 5250 + 360));
}

TEST_F(WealthHistoryTest, EveryoneAddsEachOwnersLatestSnapshotSoAMissedCycleIsNoDip) {
    recorder_.Record(Ilsa(), {M(100)}, At("2026-12-01 10:05:00"));
    recorder_.Record(Corp(), std::vector<Money>(7, M(10)), At("2026-12-01 10:06:00"));
    // the corporation's download failed at 11:00: it keeps its 10:00 figures
    recorder_.Record(Ilsa(), {M(400)}, At("2026-12-01 11:05:00"));
    recorder_.Record(Corp(), std::vector<Money>(7, M(20)), At("2026-12-01 12:06:00"));

    const auto all = history::WealthSeries(Con(), OwnerScope{}, std::nullopt);
    ASSERT_EQ(all.size(), 3u);
    // Wallets by hour: 100 + 7 x 10 = 170 at 10:00, then 400 + 70 = 470 with the corporation's
    // older row carried on, then 400 + 7 x 20 = 540 at 12:00, where Ilsa's row of 11:00 is the one
    // carried on.
    EXPECT_EQ(all[0].wallet, M(170));
    EXPECT_EQ(all[1].wallet, M(470));
    EXPECT_EQ(all[2].wallet, M(540));
    EXPECT_EQ(all[2].assets, M(5250 + 2625));
    // Ilsa's 210 + 150 and the corporation's 700 + 300.
    EXPECT_EQ(all[2].orders, M(360 + 1000));

    // The start is inclusive: the point at 11:00 stays and the one at 10:00 drops out.
    const auto since = history::WealthSeries(Con(), OwnerScope{}, At("2026-12-01 11:00:00"));
    ASSERT_EQ(since.size(), 2u);
    EXPECT_EQ(since[0].hour, At("2026-12-01 11:00:00"));
}

TEST_F(WealthHistoryTest, TheOwnersAreTheRealCharactersAndTheirCorporationOnce) {
    const auto owners = history::KnownOwners(Con());
    // Two characters and the one corporation they share. The characters come sorted by name, since
    // Beren was inserted after Ilsa, and the corporation follows them.
    ASSERT_EQ(owners.size(), 3u);
    EXPECT_EQ(owners[0].name, "Beren Coldwater");
    EXPECT_EQ(owners[1].name, "Ilsa Tarn");
    EXPECT_EQ(owners[2].kind, history::OwnerKind::Corporation);
    EXPECT_EQ(history::ScopeName(OwnerScope{owners[2]}), "Tarn Mercantile Exchange (corporation)");
}

} // namespace
