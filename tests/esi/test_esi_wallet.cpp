// The wallet kinds from ESI against the sandbox's demo data set, which holds
// the same facts as its XML documents: the rows must come out as the XML
// import stores them, and the walks must end, renew and restart as ESI asks.
#include "EsiFixture.h"

#include "accounts/cEVEMembers.h"
#include "esi/Mapping.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "support/TestApi.h"
#include "wallet/EsiWallet.h"
#include "wallet/cEVEMarketOrders.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransaction.h"
#include "wallet/cEVEWalletTransactions.h"

#include <filesystem>

namespace {

// Shared helpers for the wallet tests. In the tests, mode 1 asks esiwallet for the character's
// rows and mode 2 for the corporation's. Most checks compare table contents or the list of request
// paths that Targets returns, which keeps growing during a test, so later counts include earlier
// requests.
class EsiWalletTest : public EsiTest {
protected:
    // The table name is pasted into the SQL as it stands, so pass a plain table name.
    void Clear(const std::string& table) { Con().Execute("DELETE FROM " + table + ";"); }
    // The information lines of the log that hold text.
    long InfoLines(const std::string& text) const {
        long lines = 0;
        // The comparison yields 0 or 1, so a message counts once however often it holds the text.
        // The count runs over the messages logged so far, so a test that expects one more line
        // must expect the running total.
        for (const std::string& m : Messages(logevent::InfoMsg))
            lines += m.find(text) != std::string::npos;
        return lines;
    }
};

// The XML import sets the expected rows. ESI then has to leave them unchanged twice: once
// downloaded on top of them, which catches doubled rows, and once into emptied tables, which
// catches missing or different ones.
TEST_F(EsiWalletTest, EveryWalletKindStoresTheRowsTheXMLImportStoresForTheSameFacts) {
    struct Kind {
        const char* table;
        // Columns that Snapshot sorts by. Both sides of a comparison use the same list, so the
        // order in which rows were inserted does not matter.
        const char* order;
        std::function<bool(int32_t mode)> xml, esi;
    };
    cEVEWalletJournals wjs(Con(), TestApi());
    cEVEWalletTransactions wts(Con(), TestApi());
    cEVEMarketOrders mos(Con(), TestApi(), false);
    // The lambdas hold references to the three collections above, so those must be declared first
    // and outlive this list.
    const std::vector<Kind> kinds = {
        {"qbnav_tWalletJournal", "refIDUnique, CharOrCorp, WalletID",
         [&](int32_t m) {
             return m == 1 ? wjs.GetWalletJournalCharXML(key_.get(), *ilsa_)
                           : wjs.GetWalletJournalCorpXML(key_.get(), *ilsa_);
         },
         [&](int32_t m) { return esiwallet::Journal(wjs, *session_, *ilsa_, m); }},
        {"qbnav_tWalletTransactions", "TransactionID, CharOrCorp",
         [&](int32_t m) {
             return m == 1 ? wts.GetWalletTransactionCharXML(key_.get(), *ilsa_)
                           : wts.GetWalletTransactionCorpXML(key_.get(), *ilsa_);
         },
         [&](int32_t m) { return esiwallet::Transactions(wts, *session_, *ilsa_, m); }},
        {"qbnav_tMarketOrders", "orderID",
         [&](int32_t m) {
             // corporation orders are named by the member list, which the ESI download fetches
             if (m == 2) cEVEMembers(Con()).ImportMemberTracking(*key_, *ilsa_);
             return m == 1 ? mos.GetMarketOrdersCharXML(key_.get(), *ilsa_)
                           : mos.GetMarketOrdersCorpXML(key_.get(), *ilsa_);
         },
         [&](int32_t m) { return esiwallet::Orders(mos, *session_, *ilsa_, m); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.table);
        // Both modes are imported before the snapshot, so it holds character and corporation rows
        // together, as the table does after the two ESI calls.
        ASSERT_TRUE(kind.xml(1));
        ASSERT_TRUE(kind.xml(2));
        const std::vector<std::string> fromXML = Snapshot(Con(), kind.table, kind.order);
        // With an empty snapshot the comparisons below could pass without a single row having been
        // stored.
        ASSERT_FALSE(fromXML.empty());

        // a character with a key and a login: the login's download doubles nothing
        ASSERT_TRUE(kind.esi(1));
        ASSERT_TRUE(kind.esi(2));
        EXPECT_EQ(Snapshot(Con(), kind.table, kind.order), fromXML);

        // the login alone stores the same rows
        Clear(kind.table);
        // The XML import of corporation orders filled the member list. Emptying it makes the ESI
        // download fetch the members itself instead of taking names left over from the first half.
        Clear("qbnav_tCorpMemberList");
        // A copy that is still valid is not requested again, so without this the cleared table
        // could stay empty.
        Con().Execute("DELETE FROM qbnav_tXMLCache;");
        ASSERT_TRUE(kind.esi(1));
        ASSERT_TRUE(kind.esi(2));
        EXPECT_EQ(Snapshot(Con(), kind.table, kind.order), fromXML);
    }
}

// Follows one journal through four downloads. The running number of requests tells them apart: 3
// for the first walk, still 3 while the copy is valid, 4 after the 304, and 6 after a new entry
// appears.
TEST_F(EsiWalletTest, AJournalWalkReadsEveryPageOnceAndA304RenewsTheStoredCopyWithoutAnImport) {
    // Six entries at two a page make three pages, enough to tell a full walk from one that stops
    // early.
    PageSize(2);
    cEVEWalletJournals wjs(Con(), TestApi());
    ASSERT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 1));
    const long stored = Count("SELECT COUNT(*) FROM qbnav_tWalletJournal;");
    EXPECT_EQ(stored, 6);
    EXPECT_EQ(Targets("/characters/91830001/wallet/journal"),
              (std::vector<std::string>{"/characters/91830001/wallet/journal?page=1",
                                        "/characters/91830001/wallet/journal?page=2",
                                        "/characters/91830001/wallet/journal?page=3"}));

    // still valid: no request at all
    ASSERT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 1));
    EXPECT_EQ(Targets("/characters/91830001/wallet/journal").size(), 3u);

    // expired: asked again with its ETag; the 304 makes it valid again, nothing is imported
    Con().Execute("UPDATE qbnav_tXMLCache SET DateCachedUntil = '2000-01-01 00:00:00';");
    // The missing row is the probe: if the 304 led to an import of the stored copy, the count
    // would return to 6 instead of staying at 5.
    Con().Execute("DELETE FROM qbnav_tWalletJournal WHERE refID = 6123459013;");
    ASSERT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 1));
    EXPECT_EQ(Targets("/characters/91830001/wallet/journal").size(), 4u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletJournal;"), stored - 1);
    // The stored address ends in the character's id, so the pattern picks this character's first
    // page. Any date after 2001 proves the renewal, since the update above set the year 2000, and
    // the ETag must survive it for the next request.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tXMLCache WHERE URL LIKE "
                    "'%wallet/journal?page=1 character=91830001' AND DateCachedUntil > "
                    "'2001-01-01 00:00:00' AND ETag <> '';"),
              1);

    // a new entry on the first page: the walk stops at the first page of stored rows
    Con().Execute("UPDATE qbnav_tXMLCache SET DateCachedUntil = '2000-01-01 00:00:00';");
    const std::string file = "esi/characters/91830001/wallet/journal.json";
    std::string text = ReadFileText(sandboxRoot_ / file);
    // Inserted right after the opening bracket, with a trailing comma because entries follow. The
    // new entry is therefore first, and page 1 now holds it and one older entry.
    text.replace(text.find('[') + 1, 0,
                 R"({"id": 6123459999, "date": "2012-10-06T10:00:00Z", "ref_type": "bounty_prizes",
                     "description": "", "amount": 100.0, "balance": 1.0},)");
    WriteDocument(file, text);
    ASSERT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 1));
    const std::vector<std::string> targets = Targets("/characters/91830001/wallet/journal");
    // Three requests from the first walk, one answered by the 304 and two now. The list has seven
    // entries on four pages, but page 2 brings nothing new, so pages 3 and 4 are not requested.
    ASSERT_EQ(targets.size(), 6u);
    EXPECT_EQ(targets[5], "/characters/91830001/wallet/journal?page=2");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletJournal WHERE refID = 6123459999 AND "
                    "refTypeID = 85;"),
              1);
}

// Changes the list in the middle of a walk. Carrying on with page 2 of a changed list could skip
// or repeat entries, so the walk has to begin again at page 1.
TEST_F(EsiWalletTest, AListThatChangesBetweenPagesIsReadAgainFromItsFirstPage) {
    PageSize(2);
    const std::filesystem::path file = sandboxRoot_ / "esi/characters/91830001/wallet/journal.json";
    bool touched = false;
    onPump_ = [&] {
        // once the first page is imported, the list changes on the server
        if (!touched && Targets("/characters/91830001/wallet/journal").size() == 1 &&
            Count("SELECT COUNT(*) FROM qbnav_tXMLCache WHERE URL LIKE '%journal?page=1 %';") ==
                1) {
            touched = true;
            // Only the modification time moves, by an hour. The entries stay the same, so the
            // final count is still 6.
            std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) +
                                                       std::chrono::hours(1));
        }
    };
    cEVEWalletJournals wjs(Con(), TestApi());
    ASSERT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 1));
    EXPECT_TRUE(touched);
    const std::vector<std::string> targets = Targets("/characters/91830001/wallet/journal");
    // The expected walk is pages 1 and 2, where the change shows, then 1, 2 and 3. The rows of
    // page 1 are already stored by then, but that must not end the second reading early.
    ASSERT_GE(targets.size(), 5u);
    EXPECT_EQ(targets[1], "/characters/91830001/wallet/journal?page=2");
    EXPECT_EQ(targets[2], "/characters/91830001/wallet/journal?page=1");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletJournal;"), 6);
    EXPECT_TRUE(LogMentions("the list changed while it was read"));
}

// A page asked for with from_id starts with that row itself, so neighbouring pages overlap by one.
// With rows a to e the pages are ab, bc, cd, de and e. The last holds nothing but the row asked
// from, which ends the walk, and the overlaps must not store a row twice.
TEST_F(EsiWalletTest, TransactionsWalkBackByFromIDUntilOnlyTheFromIDRowComesBack) {
    PageSize(2);
    cEVEWalletTransactions wts(Con(), TestApi());
    ASSERT_TRUE(esiwallet::Transactions(wts, *session_, *ilsa_, 1));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletTransactions;"), 5);
    const std::vector<std::string> targets = Targets("/characters/91830001/wallet/transactions");
    ASSERT_EQ(targets.size(), 5u); // 5 rows, 2 a page, each page from its lowest id on
    EXPECT_EQ(targets[0], "/characters/91830001/wallet/transactions");
    EXPECT_EQ(targets[1], "/characters/91830001/wallet/transactions?from_id=4723117750");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletTransactions WHERE ClientName = "
                    "'Kirra Vell';"),
              2);
}

// Separates two kinds of refusal. A 403 for a missing role is an expected state: the download
// succeeds and is logged once a cycle. A 503 is a failure: it returns false and raises the failure
// count.
TEST_F(EsiWalletTest, AMissingCorporationRoleIsLoggedOncePerCycleAndA5xxFailsTheDownload) {
    // every division answers 403: one log line, and no failure counted
    WriteDocument("faults.txt", "");
    // WriteDocument replaces the file, so each round writes back the earlier lines plus one for
    // the next division. The empty file written first gives the first round something to read.
    for (int d = 1; d <= 7; ++d)
        WriteDocument("faults.txt", ReadFileText(sandboxRoot_ / "faults.txt") +
                                        "/corporations/98123456/wallets/" + std::to_string(d) +
                                        "/journal status 403\n");
    cEVEWalletJournals wjs(Con(), TestApi());
    const long failures = run_.DownloadFailures;
    EXPECT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 2));
    EXPECT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 2));
    EXPECT_EQ(run_.DownloadFailures, failures);
    EXPECT_EQ(InfoLines("lacks the corporation role Accountant or Junior_Accountant"), 1);
    // A new cycle forgets that the missing role was reported. The total of 2 below is the line
    // from the first cycle plus one more.
    session_->NewCycle();
    EXPECT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 2));
    EXPECT_EQ(InfoLines("lacks the corporation role"), 2);

    // This replaces the 403 lines, so from here on the character's journal is the one that fails.
    WriteDocument("faults.txt", "/characters/91830001/wallet/journal status 503\n");
    EXPECT_FALSE(esiwallet::Journal(wjs, *session_, *ilsa_, 1));
    EXPECT_GT(run_.DownloadFailures, failures);
    // Neither the 403 answers nor the 503 may leave a cache row. One that counted as valid would
    // keep the next cycle from asking again.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tXMLCache WHERE URL LIKE '%wallet/journal%';"), 0);
    // next cycle it is there again
    WriteDocument("faults.txt", "");
    EXPECT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 1));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletJournal WHERE CharOrCorp = 1;"), 6);
}

// Here the role is checked before the request: with nothing but Trader among the roles, the
// journal is skipped without contacting the corporation's wallets. That is still a success and
// adds no failure.
TEST_F(EsiWalletTest, ACorporationKindTheCharactersRolesDoNotAllowIsNotAskedFor) {
    WriteDocument("esi/characters/91830001/roles.json", R"({"roles": ["Trader"]})");
    cEVEWalletJournals wjs(Con(), TestApi());
    cEVEMarketOrders mos(Con(), TestApi(), false);
    const long failures = run_.DownloadFailures;
    EXPECT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 2));
    EXPECT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 2));
    EXPECT_TRUE(Targets("/corporations/98123456/wallets").empty());
    EXPECT_EQ(run_.DownloadFailures, failures);
    EXPECT_EQ(InfoLines("lacks the corporation role Accountant or Junior_Accountant"), 1);
    // a Trader may see the orders; the roles are read once
    EXPECT_TRUE(esiwallet::Orders(mos, *session_, *ilsa_, 2));
    EXPECT_FALSE(Targets("/corporations/98123456/orders").empty());
    // Two journal calls and one orders call share this session, so a single request shows that the
    // roles are kept between calls and between kinds.
    EXPECT_EQ(Targets("/characters/91830001/roles").size(), 1u);

    // roles that cannot be read: the kind is asked for, and the answer tells
    auto next = MakeSession(sandbox_->BaseUrl());
    WriteDocument("faults.txt", "/characters/91830001/roles status 403\n");
    EXPECT_TRUE(esiwallet::Journal(wjs, *next, *ilsa_, 2));
    EXPECT_FALSE(Targets("/corporations/98123456/wallets").empty());
}

// An unknown ref_type is stored as refTypeID 0 with its text put in front of the reason:
// "brand_new_kind: why" for the first entry, and "brand_new_kind" without a colon for the second,
// which has no reason. Both entries share the value, so one log line is expected.
TEST_F(EsiWalletTest, UnknownEnumerationValuesAreKeptWithTheirTextAndLoggedOnce) {
    WriteDocument("esi/characters/91830001/wallet/journal.json", R"([
      {"id": 11, "date": "2025-01-02T03:04:05Z", "ref_type": "brand_new_kind", "description": "",
       "amount": -1.5, "balance": 10, "reason": "why"},
      {"id": 12, "date": "2025-01-02T03:04:06Z", "ref_type": "brand_new_kind", "description": "",
       "amount": -2.25, "balance": 7.75}])");
    cEVEWalletJournals wjs(Con(), TestApi());
    ASSERT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 1));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletJournal WHERE refTypeID = 0 AND reason = "
                    "'brand_new_kind: why';"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletJournal WHERE reason = 'brand_new_kind' "
                    "AND journalDateTimeStr = '2025-01-02 03:04:06';"),
              1);
    EXPECT_EQ(InfoLines("unknown value \"brand_new_kind\""), 1);
}

// The login is refused before any character request goes out, so the download returns false
// without the server being asked.
TEST_F(EsiWalletTest, ACharacterThatNeedsALoginIsSkippedAndCountedAsFailed) {
    tokens_.refused.insert(91830001);
    cEVEWalletJournals wjs(Con(), TestApi());
    EXPECT_FALSE(esiwallet::Journal(wjs, *session_, *ilsa_, 1));
    EXPECT_TRUE(Targets("/characters/").empty());
    EXPECT_TRUE(LogMentions("login needed"));
}

// Runs transactions, orders and journal over the same two structures, because all three kinds need
// station names and share what the session has learned. The ids exceed 4294967295, so a 32-bit
// step anywhere on the way would change them.
TEST_F(EsiWalletTest, StructuresKeepTheirIdsAndAreNamedByESIOrAsStructureWithTheirId) {
    // ids beyond 32 bits: one structure the character may see, one it may not
    const std::string seen = "1021975535893", unseen = "1022734985679";
    // The structure's document names its solar system but no region. This row supplies region
    // 10000002, which the station and the transaction are expected to carry.
    Con().Execute("INSERT INTO mapSolarSystems (solarSystemID, regionID, solarSystemName) VALUES "
                  "(30000144, 10000002, 'Perimeter');");
    std::filesystem::create_directories(sandboxRoot_ / "esi/universe/structures");
    // Only the first structure gets a document. The other has none yet, so it has to fall back to
    // the name "Structure 1022734985679".
    WriteDocument("esi/universe/structures/" + seen + ".json",
                  R"({"name": "Perimeter - Tranquility Trading Tower", "owner_id": 98123456,
                      "solar_system_id": 30000144, "type_id": 35834})");
    WriteDocument("esi/characters/91830001/wallet/transactions.json", R"([
      {"transaction_id": 11, "date": "2025-01-02T03:04:05Z", "quantity": 1, "type_id": 34,
       "unit_price": 5.5, "client_id": 91900011, "location_id": )" + seen +
                                                                          R"(,
       "is_buy": false, "journal_ref_id": 21, "is_personal": true},
      {"transaction_id": 12, "date": "2025-01-02T03:04:06Z", "quantity": 2, "type_id": 34,
       "unit_price": 5.5, "client_id": 91900011, "location_id": )" + unseen +
                                                                          R"(,
       "is_buy": true, "journal_ref_id": 22, "is_personal": true}])");
    WriteDocument("esi/characters/91830001/orders.json", R"([
      {"order_id": 31, "location_id": )" + unseen + R"(, "volume_total": 5, "volume_remain": 5,
       "min_volume": 1, "type_id": 34, "range": "station", "duration": 90, "price": 5.4,
       "issued": "${now-3d}", "region_id": 10000002, "is_corporation": false}])");
    // With context_id_type structure_id, the context id ends up in argID1 and the structure's name
    // in argName1.
    WriteDocument("esi/characters/91830001/wallet/journal.json", R"([
      {"id": 41, "date": "2025-01-02T03:04:05Z", "ref_type": "brokers_fee", "description": "",
       "amount": -1.5, "balance": 10, "context_id": )" + seen + R"(,
       "context_id_type": "structure_id"}])");
    cEVEWalletTransactions wts(Con(), TestApi());
    cEVEMarketOrders mos(Con(), TestApi(), false);
    cEVEWalletJournals wjs(Con(), TestApi());
    for (int run = 0; run < 2; ++run) {
        // Expiring the cache makes the second pass ask for the lists again. Both passes use one
        // session, so the total of two structure requests below means that neither structure,
        // named or not, was asked for twice.
        Con().Execute("UPDATE qbnav_tXMLCache SET DateCachedUntil = '2000-01-01 00:00:00';");
        ASSERT_TRUE(esiwallet::Transactions(wts, *session_, *ilsa_, 1));
        ASSERT_TRUE(esiwallet::Orders(mos, *session_, *ilsa_, 1));
        ASSERT_TRUE(esiwallet::Journal(wjs, *session_, *ilsa_, 1));
    }
    // each structure asked for once a run, and stored as a station
    EXPECT_EQ(Targets("/universe/structures/").size(), 2u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM staStations WHERE stationID = " + seen +
                    " AND stationName = 'Perimeter - Tranquility Trading Tower' AND "
                    "solarSystemID = 30000144 AND regionID = 10000002;"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM staStations WHERE stationID = " + unseen +
                    " AND stationName = 'Structure " + unseen + "';"),
              1);
    // the rows keep the whole id, placed where the structure is
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletTransactions;"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletTransactions WHERE StationID = " + seen +
                    " AND solarSystemID = 30000144 AND regionID = 10000002;"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tMarketOrders WHERE stationID = " + unseen + ";"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletJournal WHERE argID1 = " + seen +
                    " AND argName1 = 'Perimeter - Tranquility Trading Tower';"),
              1);
    // Reads a row back through the class as well as by SQL. Load takes the table's own ID, not the
    // TransactionID, hence the lookup, and StationID must hold the full 64-bit value.
    cEVEWalletTransaction stored(Con());
    ASSERT_TRUE(stored.Load(static_cast<int32_t>(
        Count("SELECT ID FROM qbnav_tWalletTransactions WHERE TransactionID = 12;"))));
    EXPECT_EQ(stored.StationID, std::stoll(unseen));
    EXPECT_EQ(stored.StationName(), "Structure " + unseen);

    // a new run asks for the unseen one again (it may be visible now), not for the named one
    auto next = MakeSession(sandbox_->BaseUrl());
    WriteDocument("esi/universe/structures/" + unseen + ".json",
                  R"({"name": "Jita - Keepstar", "owner_id": 98123456,
                      "solar_system_id": 30000144, "type_id": 35834})");
    // Without cached copies the transactions are downloaded again, which brings both structure ids
    // before the new session.
    Con().Execute("DELETE FROM qbnav_tXMLCache;");
    ASSERT_TRUE(esiwallet::Transactions(wts, *next, *ilsa_, 1));
    EXPECT_EQ(
        Targets("/universe/structures/"),
        (std::vector<std::string>{"/universe/structures/" + seen, "/universe/structures/" + unseen,
                                  "/universe/structures/" + unseen}));
    // The station row gets its real name in place of the fallback, so one row is expected.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM staStations WHERE stationID = " + unseen +
                    " AND stationName = 'Jita - Keepstar';"),
              1);
}

// One unknown id makes the server refuse the whole batch, so the batch is split to save the known
// names. Five ids split into two and three, three into one and two, two into one and one: 1 + 2 +
// 2 + 2 = 7 requests.
TEST_F(EsiWalletTest, ANamesBatchRefusedForAnUnknownIdIsHalvedUntilTheKnownIdsHaveTheirNames) {
    const int64_t unknown = 91999999;
    session_->ResolveNames({1000125, 1000132, 91900011, 91900027, unknown});
    EXPECT_EQ(session_->Name(1000125), "CONCORD");
    EXPECT_EQ(session_->Name(1000132), "Secure Commerce Commission");
    EXPECT_EQ(session_->Name(91900011), "Kirra Vell");
    EXPECT_EQ(session_->Name(91900027), "Oskar Halloran");
    EXPECT_EQ(session_->Name(unknown), "");
    // all five (refused), the first two, the last three (refused), the third,
    // the last two (refused), the fourth, the unknown one alone (refused)
    EXPECT_EQ(Targets("/universe/names").size(), 7u);
    // the unknown id is not asked for again in this run
    session_->ResolveNames({unknown, 91900011});
    EXPECT_EQ(Targets("/universe/names").size(), 7u);
}

// Checks the mapping functions directly, with no sandbox or database.
TEST(EsiMapping, OrderRangesStatesAndDatesTakeTheXMLForms) {
    // The numbers are tried at their upper edge: 40 is accepted and 41 is not. Text that is no
    // known range gives no value rather than a default, so a caller can tell it from station or
    // solarsystem.
    const std::vector<std::pair<std::string, std::optional<int32_t>>> ranges = {
        {"station", -1},    {"solarsystem", 0},
        {"1", 1},           {"40", 40},
        {"region", 32767},  {"41", std::nullopt},
        {"", std::nullopt}, {"constellation", std::nullopt}};
    for (const auto& [text, number] : ranges)
        EXPECT_EQ(esi::RangeNumber(text), number) << text;
    EXPECT_EQ(esi::DateText("2016-10-24T09:00:00Z"), "2016-10-24 09:00:00");
    EXPECT_EQ(esi::DateText("2016-10-24T09:00:00.123Z"), "2016-10-24 09:00:00");
    EXPECT_EQ(esi::DateText("yesterday"), "");
    // A number too large for 32 bits becomes 0 instead of being cut down to some other, plausible
    // id.
    EXPECT_EQ(esi::Int32Text(1021975535893LL), "0");

    // The first order fills the optional fields and the second leaves them out, to show the
    // defaults. Division 3 becomes account key 1002, that is 999 + 3, and a missing division
    // becomes 1000. The 90000001 passed in stands in as charID where issued_by is absent.
    const esi::MappedRows history = esi::Orders(
        R"([{"duration":30,"escrow":45.6,"is_buy_order":true,"issued":"2016-09-03T05:12:25Z",
             "issued_by":2112625428,"location_id":456,"min_volume":1,"order_id":123,"price":33.3,
             "range":"station","region_id":123,"state":"cancelled","type_id":456,
             "volume_remain":4422,"volume_total":123456,"wallet_division":3},
            {"duration":30,"issued":"2016-09-03T05:12:25Z","location_id":456,"order_id":124,
             "price":1,"range":"region","region_id":1,"state":"expired","type_id":1,
             "volume_remain":0,"volume_total":1}])",
        true, 90000001);
    // The rows are indexed next, so a failed parse has to stop the test here.
    ASSERT_TRUE(history.parsed);
    RowReader first(history.rows[0]), second(history.rows[1]);
    EXPECT_EQ(first.View("orderState"), "3");
    EXPECT_EQ(first.View("range"), "-1");
    EXPECT_EQ(first.View("bid"), "1");
    EXPECT_EQ(first.View("accountKey"), "1002");
    EXPECT_EQ(first.View("charID"), "2112625428");
    EXPECT_EQ(first.View("escrow"), "45.6");
    EXPECT_EQ(second.View("orderState"), "2");
    EXPECT_EQ(second.View("bid"), "0"); // absent is a sell order
    EXPECT_EQ(second.View("charID"), "90000001");
    EXPECT_EQ(second.View("accountKey"), "1000");

    // An answer that is no list, or an entry without its id, makes the whole result unparsed
    // instead of yielding partial rows.
    EXPECT_FALSE(esi::Journal(R"({"not": "a list"})").parsed);
    EXPECT_FALSE(esi::Journal(R"([{"date": "2016-10-24T09:00:00Z"}])").parsed); // no id
}

} // namespace
