// The cycle's wealth snapshots: one per owner whose balance and asset
// downloads succeeded, the corporation with its seven divisions, and none
// for an owner whose download failed (so the history shows no false dip).
#include "cycle/CycleFixture.h"

namespace {

struct SnapshotCase {
    const char* faults;
    std::vector<std::pair<int, int64_t>> owners; // CharOrCorp, OwnerID
};

class WealthSnapshotTest : public CycleTest, public testing::WithParamInterface<SnapshotCase> {
protected:
    std::vector<std::pair<int, int64_t>> Owners() {
        std::vector<std::pair<int, int64_t>> out;
        auto rs = Con().OpenRecordset("SELECT CharOrCorp, OwnerID FROM qbnav_tWealthHistory "
                                      "ORDER BY CharOrCorp, OwnerID;");
        for (; !rs->IsEOF(); rs->MoveNext())
            out.emplace_back(rs->Field(0).ToLong(), static_cast<int64_t>(rs->Field(1).ToDouble()));
        return out;
    }
};

constexpr int64_t kIlsaID = 91830001, kBerenID = 91830002, kCorpID = 98123456;

TEST_P(WealthSnapshotTest, OwnersWhoseBalanceOrAssetsFailedGetNoSnapshot) {
    // Ilsa with every kind, Beren with balances only
    Prepare("1,3", {}, GetParam().faults);
    Init();
    TickAt(now_);
    EXPECT_EQ(Owners(), GetParam().owners);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WealthSnapshotTest,
    testing::Values(
        SnapshotCase{"", {{1, kIlsaID}, {1, kBerenID}, {2, kCorpID}}},
        // both characters read the corporation balance: neither got it
        SnapshotCase{"/corp/AccountBalance.xml.aspx status 500", {{1, kIlsaID}, {1, kBerenID}}},
        SnapshotCase{"/char/AccountBalance.xml.aspx status 500 first 1",
                     {{1, kBerenID}, {2, kCorpID}}},
        // Ilsa's assets failed; Beren downloads none and keeps his stored value
        SnapshotCase{"/char/AssetList.xml.aspx status 500", {{1, kBerenID}, {2, kCorpID}}},
        // Ilsa's corporation assets failed and were rolled back: Beren's
        // snapshot after hers counts the stored ones, which are no dip
        SnapshotCase{"/corp/AssetList.xml.aspx status 500",
                     {{1, kIlsaID}, {1, kBerenID}, {2, kCorpID}}}));

TEST_F(CycleTest, TheCorporationSnapshotHoldsItsSevenDivisionsAndOneRowPerHour) {
    Start("1,2");
    TickAt(now_);
    TickAt(now_.AddMinutes(10));
    auto rs = Con().OpenRecordset("SELECT * FROM qbnav_tWealthHistory WHERE CharOrCorp = 2;");
    ASSERT_FALSE(rs->IsEOF());
    const char* divisions[] = {"1250000000.00", "345678901.23", "15000000.00", "0.00",
                               "0.00",          "2500000.50",   "0.00"};
    Money total;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(rs->Field("Wallet" + std::to_string(1000 + i)).ToMoney(),
                  Money::Parse(divisions[i]))
            << i;
        total += Money::Parse(divisions[i]);
    }
    EXPECT_EQ(rs->Field("WalletTotal").ToMoney(), total);
    EXPECT_EQ(rs->Field("OwnerName").ToString(), "Tarn Mercantile Exchange");
    rs->MoveNext();
    EXPECT_TRUE(rs->IsEOF()) << "a second cycle in the same hour replaces the snapshot";
}

} // namespace
