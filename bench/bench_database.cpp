// The provider against the bare SQLite C API doing the same work: a prepared
// INSERT of one wallet transaction (batches of rows in one transaction), and
// a single-row read whose SQL text is built anew for every ID.
#include "platform/Database.h"
#include "shell/Schema.h"

#include "BenchRun.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Rows per transaction on both insert sides. The item counts multiply iterations by this number,
// so the reported rate is rows and not batches per second.
constexpr int kBatch = 500;
constexpr int kReadRows = 10000;

// Only the two reads build their SQL from this name. The insert below and the copy in
// FillReadTables spell the table out, so a rename has to reach all three.
const std::string kTable = "qbnav_tWalletTransactions";
// Both sides run this one text with its 24 columns and 24 placeholders. InsertThroughProvider
// appends its parameters in this order and InsertRaw binds positions 1 to 24 by number, so moving
// a column here means moving it in both. ID is not listed and is left to the table.
const std::string kInsert =
    "INSERT INTO qbnav_tWalletTransactions (TransactionDateTimeStr, TransactionDateTime, "
    "TransactionID, Quantity, TypeID, groupID, marketGroupID, Price, ClientID, ClientName, "
    "CharacterID, CharacterName, StationID, solarSystemID, regionID, TransactionType, "
    "TransactionFor, DateImported, EVEUserID, WalletID, CharOrCorp, corpID, corpName, HexID) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

// A scratch folder with two database files of the full schema, one per side.
class Files {
public:
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a string literal. Each file gets its schema here because OpenRaw opens without the
    // create flag and expects the tables to exist.
    Files() {
        char tmpl[] = "/tmp/tarnfetch-bench-XXXXXX";
        dir_ = mkdtemp(tmpl);
        for (const char* name : {"insert-db.db", "insert-raw.db", "read-db.db", "read-raw.db"}) {
            std::string path = dir_ + "/" + name;
            db::CreateDatabaseFile(path);
            db::Connection con;
            con.Open(db::ConnectionStringForFile(path));
            schema::CreateSchema(con);
        }
    }
    ~Files() { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// The folder is made on the first call and removed when the static is destroyed at normal program
// exit. Until then all benchmarks share it, so rows stored by an earlier run are still in the
// insert files during a later one.
const Files& TheFiles() {
    static Files files;
    return files;
}

struct Row {
    int64_t transactionID;
    int32_t typeID;
    std::string client;
};

// The next row of each insert side: the library runs a benchmark function more
// than once (to find its iteration count, for each repetition), and every run
// must insert new transaction ids into the same file.
int64_t nextProviderRow = 0, nextRawRow = 0;

// Only these three values differ between rows. For i = 500 the transaction ID is 2000000000500,
// the type is 34 + 0 = 34 and the client is "Client 15", since 500 % 97 = 15. The type stays
// within 34 to 533, while the transaction ID is distinct for each i.
Row RowFor(int64_t i) {
    return {2000000000000LL + i, static_cast<int32_t>(34 + i % 500),
            "Client " + std::to_string(i % 97)};
}

void InsertThroughProvider(db::Connection& con, const Row& r) {
    // as the record classes do it: a fresh command, one parameter per column
    db::Command cmd(con, kInsert);
    cmd.AppendParameter("TransactionDateTimeStr", db::DataType::BSTR,
                        Variant("2011-01-05 07:08:09"), 38);
    cmd.AppendParameter("TransactionDateTime", db::DataType::Date, Variant(DateTime(40548.297)));
    cmd.AppendParameter("TransactionID", db::DataType::Decimal,
                        Variant(Money::FromWhole(r.transactionID)));
    cmd.AppendParameter("Quantity", db::DataType::Integer, Variant(int32_t(10)));
    cmd.AppendParameter("TypeID", db::DataType::Integer, Variant(r.typeID));
    cmd.AppendParameter("groupID", db::DataType::Integer, Variant(int32_t(18)));
    cmd.AppendParameter("marketGroupID", db::DataType::Integer, Variant(int32_t(1857)));
    // The raw value counts ten-thousandths: 12345600 / 10000 = 1234.56, the price InsertRaw binds
    // as a double. Change the two together or the sides store different rows.
    cmd.AppendParameter("Price", db::DataType::Currency, Variant(Money::FromRaw(12345600)));
    cmd.AppendParameter("ClientID", db::DataType::Integer, Variant(int32_t(1000125)));
    cmd.AppendParameter("ClientName", db::DataType::BSTR, Variant(r.client));
    cmd.AppendParameter("CharacterID", db::DataType::Integer, Variant(int32_t(90000001)));
    cmd.AppendParameter("CharacterName", db::DataType::BSTR, Variant("Some Pilot"));
    cmd.AppendParameter("StationID", db::DataType::Integer, Variant(int32_t(60003760)));
    cmd.AppendParameter("solarSystemID", db::DataType::Integer, Variant(int32_t(30000142)));
    cmd.AppendParameter("regionID", db::DataType::Integer, Variant(int32_t(10000002)));
    cmd.AppendParameter("TransactionType", db::DataType::TinyInt, Variant(uint8_t(2)));
    cmd.AppendParameter("TransactionFor", db::DataType::TinyInt, Variant(uint8_t(1)));
    cmd.AppendParameter("DateImported", db::DataType::Date, Variant(DateTime(40548.5)));
    cmd.AppendParameter("EVEUserID", db::DataType::Integer, Variant(int32_t(123456)));
    cmd.AppendParameter("WalletID", db::DataType::Integer, Variant(int32_t(1000)));
    cmd.AppendParameter("CharOrCorp", db::DataType::Integer, Variant(int32_t(1)));
    cmd.AppendParameter("corpID", db::DataType::Integer, Variant(int32_t(-1)));
    cmd.AppendParameter("corpName", db::DataType::BSTR, Variant(""));
    cmd.AppendParameter("HexID", db::DataType::BSTR, Variant("1E24055F5E101"));
    cmd.Execute();
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call. That is needed because most
// callers pass a temporary string, such as the result of Format(), which is gone before the
// statement is stepped. The length is passed in bytes, so no terminator is searched for.
void BindText(sqlite3_stmt* st, int i, const std::string& s) {
    sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// False when the engine refused the row.
bool InsertRaw(sqlite3_stmt* st, const Row& r) {
    // the same values, converted as the provider converts them
    BindText(st, 1, "2011-01-05 07:08:09");
    BindText(st, 2, DateTime(40548.297).Format());
    sqlite3_bind_int64(st, 3, r.transactionID);
    sqlite3_bind_int(st, 4, 10);
    sqlite3_bind_int(st, 5, r.typeID);
    sqlite3_bind_int(st, 6, 18);
    sqlite3_bind_int(st, 7, 1857);
    sqlite3_bind_double(st, 8, 1234.56);
    sqlite3_bind_int(st, 9, 1000125);
    BindText(st, 10, r.client);
    sqlite3_bind_int(st, 11, 90000001);
    BindText(st, 12, "Some Pilot");
    sqlite3_bind_int(st, 13, 60003760);
    sqlite3_bind_int(st, 14, 30000142);
    sqlite3_bind_int(st, 15, 10000002);
    sqlite3_bind_int(st, 16, 2);
    sqlite3_bind_int(st, 17, 1);
    BindText(st, 18, DateTime(40548.5).Format());
    sqlite3_bind_int(st, 19, 123456);
    sqlite3_bind_int(st, 20, 1000);
    sqlite3_bind_int(st, 21, 1);
    sqlite3_bind_int(st, 22, -1);
    BindText(st, 23, "");
    BindText(st, 24, "1E24055F5E101");
    // The result is taken before the reset, which makes the statement ready for the next row.
    // Without the reset, the next round of binds would be refused with a misuse error. The reset
    // keeps old bindings, but all 24 are set again for each row.
    const bool done = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    return done;
}

// The caller owns the handle and closes it. SQLITE_OPEN_NOMUTEX drops the connection's own
// locking, so one handle must not be used by two threads at the same time.
sqlite3* OpenRaw(const char* name) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(TheFiles().Path(name).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    // WAL mode is stored in the file, but the synchronous setting belongs to the connection and
    // has to be made on every open. With NORMAL in WAL mode a commit does not wait for a disk
    // sync; the syncs come with checkpoints, which keeps disk latency from drowning the cost being
    // compared.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    return db;
}

void BM_InsertProvider(benchmark::State& state) {
    db::Connection con;
    con.Open(db::ConnectionStringForFile(TheFiles().Path("insert-db.db")));
    // A reference, so the increments in the loop outlive this call and the next run continues with
    // unused transaction IDs.
    int64_t& n = nextProviderRow;
    for (auto _ : state) {
        db::Transaction t(con);
        for (int i = 0; i < kBatch; ++i)
            InsertThroughProvider(con, RowFor(n++));
        t.Commit();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_InsertRaw(benchmark::State& state) {
    sqlite3* db = OpenRaw("insert-raw.db");
    sqlite3_stmt* st = nullptr;
    // Prepared once, outside the timed loop, while the provider side builds a command for each
    // row; that difference is part of what is measured. The persistent flag tells SQLite that the
    // statement will be kept and reused many times.
    sqlite3_prepare_v3(db, kInsert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    int64_t& n = nextRawRow;
    for (auto _ : state) {
        // IMMEDIATE takes the write lock at the start of the batch and not at its first insert.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        bool stored = true;
        // The call stands left of the && on purpose: the other way round, one refused row would
        // short-circuit the rest of the batch and leave n behind.
        for (int i = 0; i < kBatch; ++i)
            stored = InsertRaw(st, RowFor(n++)) && stored;
        // The commit comes before the check, so the transaction is closed even when the loop is
        // left early.
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (!stored) {
            state.SkipWithError("the engine refused a row");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    // The statement goes before its connection; close_v2 would otherwise keep the connection alive
    // until the statement is finalized.
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
}

// The fields a record load keeps, read by name as the record classes read them.
struct Fields {
    int32_t id, quantity, typeID, stationID;
    int64_t transactionID;
    Money price;
    DateTime when;
    std::string client, character, hexID;
};

// Both read files get the same kReadRows rows, IDs 1 to kReadRows.
void FillReadTables() {
    // Both read benchmarks call this, and each may be run several times. The flag lets only the
    // first call fill the files; a second fill would add rows beyond kReadRows.
    static bool done = false;
    if (done) return;
    done = true;
    db::Connection con;
    con.Open(db::ConnectionStringForFile(TheFiles().Path("read-db.db")));
    db::Transaction t(con);
    for (int i = 0; i < kReadRows; ++i)
        InsertThroughProvider(con, RowFor(i));
    t.Commit();
    con.Close();
    sqlite3* db = OpenRaw("read-raw.db");
    // SELECT * copies the ID column too, so a given ID finds the same row in both files. It
    // matches columns by position, which works because both tables come from the same
    // CreateSchema. The provider has committed and closed its file before it is attached here.
    std::string copy = "ATTACH DATABASE '" + TheFiles().Path("read-db.db") +
                       "' AS src; INSERT INTO qbnav_tWalletTransactions SELECT * FROM "
                       "src.qbnav_tWalletTransactions; DETACH DATABASE src;";
    sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
}

void BM_ReadProvider(benchmark::State& state) {
    FillReadTables();
    db::Connection con;
    con.Open(db::ConnectionStringForFile(TheFiles().Path("read-db.db")));
    int64_t id = 0;
    Fields f{};
    for (auto _ : state) {
        // Walks 1, 2, up to 10000 and then back to 1, since 10000 % 10000 + 1 = 1. Each lookup
        // therefore hits an existing row.
        id = id % kReadRows + 1;
        auto rs = con.OpenRecordset("SELECT * FROM " + kTable +
                                    " WHERE ID = " + std::to_string(id) + ";");
        f.id = rs->Field("ID").ToLong();
        f.transactionID = rs->Field("TransactionID").ToInt64();
        f.quantity = rs->Field("Quantity").ToLong();
        f.typeID = rs->Field("TypeID").ToLong();
        f.price = rs->Field("Price").ToMoney();
        f.when = rs->Field("TransactionDateTime").ToDate();
        f.client = rs->Field("ClientName").ToStringOrEmpty();
        f.character = rs->Field("CharacterName").ToStringOrEmpty();
        f.stationID = rs->Field("StationID").ToLong();
        f.hexID = rs->Field("HexID").ToStringOrEmpty();
        rs->Close();
        // Makes the compiler treat the fields as used, so the reads and conversions cannot be
        // dropped.
        benchmark::DoNotOptimize(f);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadRaw(benchmark::State& state) {
    FillReadTables();
    sqlite3* db = OpenRaw("read-raw.db");
    sqlite3_stmt* st = nullptr;
    // One statement with a placeholder serves all IDs, so the loop below pays for no SQL text and
    // no parsing, unlike the provider's.
    sqlite3_prepare_v3(db, ("SELECT * FROM " + kTable + " WHERE ID = ?;").c_str(), -1,
                       SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    // The text is fetched before its byte count, because sqlite3_column_bytes then reports the
    // length of that same UTF-8 form. For NULL the pointer is null and the count 0, which gives an
    // empty string.
    auto text = [&](int i) {
        const unsigned char* p = sqlite3_column_text(st, i);
        return std::string(p ? reinterpret_cast<const char*>(p) : "", sqlite3_column_bytes(st, i));
    };
    int64_t id = 0;
    Fields f{};
    for (auto _ : state) {
        id = id % kReadRows + 1;
        sqlite3_bind_int64(st, 1, id);
        if (sqlite3_step(st) == SQLITE_ROW) {
            // the same columns, converted to the same types
            f.id = sqlite3_column_int(st, 0);
            // These numbers are positions in the table, counted from 0 with ID first, and not the
            // bind positions of the insert. A column added to or moved in the schema shifts them
            // without any error.
            f.transactionID = sqlite3_column_int64(st, 3);
            f.quantity = sqlite3_column_int(st, 4);
            f.typeID = sqlite3_column_int(st, 5);
            f.price = Money::FromDouble(sqlite3_column_double(st, 8));
            f.when = DateTime::Parse(text(2));
            f.client = text(10);
            f.character = text(12);
            f.stationID = sqlite3_column_int(st, 13);
            f.hexID = text(25);
        }
        // Ends the read and frees the statement for the next bind. The row's column values must
        // have been copied out by then.
        sqlite3_reset(st);
        benchmark::DoNotOptimize(f);
    }
    state.SetItemsProcessed(state.iterations());
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
}

} // namespace

// An iteration is a batch of 500 rows for the inserts but a single row for the reads, so the times
// compare only within each pair; the item rates are per row.
BENCHMARK(BM_InsertProvider)->Unit(benchmark::kMicrosecond)->Apply(OnceInTests);
BENCHMARK(BM_InsertRaw)->Unit(benchmark::kMicrosecond)->Apply(OnceInTests);
BENCHMARK(BM_ReadProvider)->Unit(benchmark::kMicrosecond)->Apply(OnceInTests);
BENCHMARK(BM_ReadRaw)->Unit(benchmark::kMicrosecond)->Apply(OnceInTests);
