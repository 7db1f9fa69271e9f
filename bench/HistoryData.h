// What the history benchmarks read: two years of hourly wealth snapshots of
// two characters and their corporation, 200,000 wallet transactions of 50
// item types over the same two years and a broker's fee and a sales tax entry
// for every sale, written once through the bare SQLite C API into the
// benchmark database.
#pragma once

#include "BenchDatabase.h"
#include "RawDb.h"
#include "platform/DateTime.h"
#include "platform/Hooks.h"

#include <cstdio>
#include <string>

// Fills the benchmark database with one wealth snapshot per owner and hour, then with trades
// spread evenly over the same span and two journal entries behind each sale. FillHistory does all
// of it on a second connection to the file at bench.Path(), so the bench must be one that made its
// own file and schema. Times count back from the current hour, so the data always ends near now,
// while ids, prices and quantities follow from the loop counters and are the same in every run.
inline constexpr int kHistoryHours = 2 * 365 * 24;
inline constexpr int kHistoryTransactions = 200'000;

inline std::string HistoryTime(const DateTime& t) {
    return t.Format();
}

inline void FillHistory(BenchDatabase& bench) {
    RawDb raw(bench.Path());
    raw.Exec("BEGIN");
    raw.Exec("INSERT INTO qbnav_tEVEChar (EVEuserID, EVECharName, EVEcharID, EVECorpName, "
             "EVECorpID, IsVirtual) VALUES (7001, 'Ilsa Tarn', 91830001, 'Tarn Mercantile "
             "Exchange', 98123456, 0), (7001, 'Beren Coldwater', 91830002, 'Tarn Mercantile "
             "Exchange', 98123456, 0);");
    // Only the parts down to the hour are passed on, which cuts 10:37 down to 10:00; snapshots and
    // trades are both placed relative to this hour.
    const DateParts p = platform::SystemNow().Parts();
    const DateTime lastHour = DateTime::FromParts(p.year, p.month, p.day, p.hour);
    // Ten values are bound per row. The account, the count of unvalued types and the value source
    // and type are constants in the text, so parameter 4 is the hour and not the account.
    sqlite3_stmt* snap = raw.Prepare(
        "INSERT INTO qbnav_tWealthHistory (CharOrCorp, OwnerID, OwnerName, EVEUserID, "
        "SnapshotHour, SnapshotDateTime, WalletTotal, Wallet1000, AssetValue, UnvaluedTypes, "
        "SellOrderValue, BuyEscrow, ValueSource, ValueType) VALUES (?, ?, ?, 7001, ?, ?, ?, ?, ?, "
        "0, ?, ?, 1, 3)");
    struct O {
        int kind;
        int64_t id;
        const char* name;
        double scale;
    };
    // scale multiplies every amount of an owner, which keeps the three curves apart while they
    // share one shape.
    const O owners[] = {{1, 91830001, "Ilsa Tarn", 1.0},
                        {1, 91830002, "Beren Coldwater", 0.2},
                        {2, 98123456, "Tarn Mercantile Exchange", 3.0}};
    // h is the distance back from the last hour, so rows go in oldest first: 17,520 hours for
    // three owners make 52,560 snapshots.
    for (int h = kHistoryHours - 1; h >= 0; --h) {
        const DateTime hour = lastHour.AddSeconds(-3600.0 * h);
        const std::string hourText = HistoryTime(hour), takenText = HistoryTime(hour.AddMinutes(5));
        for (const O& o : owners) {
            // The wallet grows by 10,000 an hour: at scale 1.0 from 1,000,010,000 in the oldest
            // hour (h = 17519) to 1,175,200,000 in the newest (h = 0).
            const double wallet = o.scale * (1e9 + (kHistoryHours - h) * 1e4);
            sqlite3_bind_int(snap, 1, o.kind);
            sqlite3_bind_int64(snap, 2, o.id);
            sqlite3_bind_text(snap, 3, o.name, -1, SQLITE_STATIC);
            sqlite3_bind_text(snap, 4, hourText.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(snap, 5, takenText.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(snap, 6, wallet);
            sqlite3_bind_double(snap, 7, wallet);
            sqlite3_bind_double(snap, 8, o.scale * 4e8);
            sqlite3_bind_double(snap, 9, o.scale * 9e7);
            sqlite3_bind_double(snap, 10, o.scale * 5e7);
            sqlite3_step(snap);
            sqlite3_reset(snap);
        }
    }
    sqlite3_stmt* tx = raw.Prepare(
        "INSERT INTO qbnav_tWalletTransactions (TransactionDateTime, TransactionID, Quantity, "
        "TypeID, Price, CharacterID, TransactionType, TransactionFor, EVEUserID, WalletID, "
        "CharOrCorp, corpID, WTIgnore) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 7001, ?, ?, ?, 0)");
    sqlite3_stmt* fee = raw.Prepare(
        "INSERT INTO qbnav_tWalletJournal (journalDateTime, refID, refIDUnique, refTypeID, "
        "amount, EVEUserID, CharOrCorp, characterID, WalletID, corpID) VALUES (?, ?, ?, ?, ?, "
        "7001, ?, ?, ?, ?)");
    // 63,072,000 seconds over 200,000 trades put one trade every 315.36 seconds, from exactly
    // 17,520 hours before lastHour to one step short of it.
    const double span = kHistoryHours * 3600.0;
    // Runs on across all sales, so that no two journal entries share a number: 100,000 sales use 1
    // to 200,000.
    int64_t ref = 1;
    for (int i = 0; i < kHistoryTransactions; ++i) {
        const DateTime when = lastHour.AddSeconds(-span + span * i / kHistoryTransactions);
        const std::string text = HistoryTime(when);
        // The remainders below mix types, owners and prices without a random source. For i = 15:
        // type 49, a sale for the corporation by character 91830002, price 100 + 49 + 12 + 1 =
        // 162, quantity 25.
        const int type = 34 + i % 50;
        const bool sell = i % 2 == 1;
        const int corp = i % 5 == 0 ? 2 : 1;
        const int64_t character = i % 3 == 0 ? 91830002 : 91830001;
        const double price = 100.0 + type + (sell ? 12.0 : 0.0) + (i % 7);
        const int quantity = 10 + i % 90;
        sqlite3_bind_text(tx, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(tx, 2, 1'000'000'000LL + i);
        sqlite3_bind_int(tx, 3, quantity);
        sqlite3_bind_int(tx, 4, type);
        sqlite3_bind_double(tx, 5, price);
        sqlite3_bind_int64(tx, 6, character);
        sqlite3_bind_int(tx, 7, sell ? 1 : 2);
        sqlite3_bind_int(tx, 8, corp);
        sqlite3_bind_int(tx, 9, corp == 2 ? 1001 : 1000);
        sqlite3_bind_int(tx, 10, corp);
        sqlite3_bind_int64(tx, 11, corp == 2 ? 98123456 : -1);
        sqlite3_step(tx);
        sqlite3_reset(tx);
        if (!sell) continue;
        // Each entry is a share of the trade's value, negative because it is paid out: for i = 15,
        // 162 * 25 = 4050 gives -40.5 under type 46 and -81 under type 54.
        for (const auto& [refType, share] : {std::pair{46, 0.01}, std::pair{54, 0.02}}) {
            // Taken before ref moves on in the bind below, so that refIDUnique and refID carry the
            // same number.
            const std::string unique = std::to_string(ref);
            sqlite3_bind_text(fee, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(fee, 2, ref++);
            sqlite3_bind_text(fee, 3, unique.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(fee, 4, refType);
            sqlite3_bind_double(fee, 5, -share * price * quantity);
            sqlite3_bind_int(fee, 6, corp);
            // A corporation's entry names the corporation here, whereas its transaction row keeps
            // the trading character.
            sqlite3_bind_int64(fee, 7, corp == 2 ? 98123456 : character);
            sqlite3_bind_int(fee, 8, corp == 2 ? 1001 : 1000);
            sqlite3_bind_int64(fee, 9, corp == 2 ? 98123456 : -1);
            sqlite3_step(fee);
            sqlite3_reset(fee);
        }
    }
    raw.Exec("COMMIT");
    // Gathers the planner's statistics once the rows are in; run before the inserts, it would
    // describe tables without them.
    raw.Exec("ANALYZE");
}
