// The wallet pages of the import benchmarks: a full page (2560 rows, the
// most one request returns) of transactions and of journal entries, over
// static tables of 30,000 item types and 5,000 stations.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace bench::wallet {

// Builds the two XML pages an import reads and the SQL for the static rows those pages refer to.
// The pages and the tables are tied together by kTypes and kStations: ids on a page are taken
// modulo these counts, so every type and station of a transaction has its static row, provided the
// statements of WalletStaticTables have run first. Everything follows from the row number, so each
// call returns the same text.
inline constexpr int kRows = 2560;
inline constexpr int kTypes = 30000, kStations = 5000;

inline std::string TransactionPage() {
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">"
                       "<currentTime>2011-03-01 10:00:00</currentTime><result>"
                       "<rowset name=\"transactions\" key=\"transactionID\">\n";
    // The steps 7919 and 31 share no factor with 30,000 and 5,000, so all 2560 rows name different
    // types and stations and no lookup repeats within a page. Row 4 has type 1 + 31676 % 30000 =
    // 1677. Transaction ids count down from a start beyond the signed 32-bit range.
    for (int i = 0; i < kRows; ++i)
        text += "  <row transactionDateTime=\"2011-02-28 09:12:44\" transactionID=\"" +
                std::to_string(2400000000LL - i) + "\" quantity=\"" + std::to_string(1 + i % 900) +
                "\" typeName=\"Tritanium\" typeID=\"" + std::to_string(1 + (i * 7919) % kTypes) +
                "\" price=\"" + std::to_string(4 + i % 50) + ".45\" clientID=\"" +
                std::to_string(1234567 + i % 300) + "\" clientName=\"Trader " +
                std::to_string(i % 300) + "\" stationID=\"" +
                std::to_string(60000000 + (i * 31) % kStations) +
                "\" stationName=\"Somewhere IV - Moon 4 - Assembly Plant\" transactionType=\"" +
                (i % 3 ? "buy" : "sell") + "\" transactionFor=\"personal\"/>\n";
    return text + "</rowset></result><cachedUntil>2011-03-01 11:00:00</cachedUntil></eveapi>";
}

inline std::string JournalPage() {
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">"
                       "<currentTime>2011-03-01 10:00:00</currentTime><result>"
                       "<rowset name=\"entries\" key=\"refID\">\n";
    // The minute runs from 10 to 59 and thus has two digits without padding. refID counts down and
    // is also beyond 32 bits; the amounts go from -100.50 to -2659.50.
    for (int i = 0; i < kRows; ++i)
        text += "  <row date=\"2011-02-28 09:" + std::to_string(10 + i % 50) + ":44\" refID=\"" +
                std::to_string(6100000000LL - i) + "\" refTypeID=\"" + std::to_string(1 + i % 90) +
                "\" ownerName1=\"Trader " + std::to_string(i % 300) + "\" ownerID1=\"" +
                std::to_string(1234567 + i % 300) +
                "\" ownerName2=\"Ilsa Tarn\" ownerID2=\"91830001\" argName1=\"\" argID1=\"0\" "
                "amount=\"-" +
                std::to_string(100 + i) + ".50\" balance=\"" + std::to_string(900000 + i) +
                ".25\" reason=\"\" taxReceiverID=\"\" taxAmount=\"\"/>\n";
    return text + "</rowset></result><cachedUntil>2011-03-01 11:00:00</cachedUntil></eveapi>";
}

// The journal's unique key as the importer makes it: the time stamp of the
// date followed by the refID's digits.
inline void UniqueJournalKey(const char* when, const char* refID, char (&unique)[64]) {
    // Only digits of the date are kept: "2011-02-28 09:12:44" with refID "6100000000" becomes
    // "201102280912446100000000". Digits and refID together may have at most 63 characters, as the
    // buffer also holds the final zero.
    std::size_t n = 0;
    for (const char* p = when; *p; ++p)
        if (*p >= '0' && *p <= '9') unique[n++] = *p;
    // The loop writes no terminator; this copy brings the one of refID along, even when the date
    // had no digits.
    std::strcpy(unique + n, refID);
}

// The item types and stations the pages name, as one text of statements.
inline std::string WalletStaticTables() {
    // One transaction around all 35,000 inserts; without it SQLite would commit each one by
    // itself.
    std::string sql = "BEGIN;";
    for (int t = 1; t <= kTypes; ++t)
        sql += "INSERT INTO invTypes (typeID, groupID, typeName, marketGroupID) VALUES (" +
               std::to_string(t) + ", " + std::to_string(t % 900) + ", 'Type " + std::to_string(t) +
               "', " + std::to_string(t % 1500) + ");";
    // Three stations share a solar system and a hundred share a region: s = 250 lies in system
    // 30000083 and region 10000002.
    for (int s = 0; s < kStations; ++s)
        sql += "INSERT INTO staStations (stationID, stationName, solarSystemID, regionID) "
               "VALUES (" +
               std::to_string(60000000 + s) + ", 'Station " + std::to_string(s) + "', " +
               std::to_string(30000000 + s / 3) + ", " + std::to_string(10000000 + s / 100) + ");";
    return sql + "COMMIT;";
}

} // namespace bench::wallet
