// export KIND --csv: one imported table, every column, in the order the rows
// were stored, as CSV on standard output for a spreadsheet or another tool.
#include "CommandOptions.h"
#include "DataCommands.h"
#include "ToolOutput.h"
#include "ToolSession.h"

#include "platform/Database.h"
#include "shell/Context.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

#include <cstdio>

namespace {

// Pairs the word typed on the command line with a base table name, which schema::Table turns into
// the name used in the query.
struct Kind {
    const char* name;
    const char* table; // base name
};
const Kind kKinds[] = {
    {"transactions", "tWalletTransactions"},
    {"journal", "tWalletJournal"},
    {"orders", "tMarketOrders"},
    {"assets", "tAssets"},
};

// Returns the exit status 2 itself, so that a check can print and leave in one statement.
int Usage(const std::string& problem) {
    std::fprintf(stderr,
                 "tarnlog-db export: %s\nUsage: tarnlog-db export "
                 "transactions|journal|orders|assets --csv [--raw]\n",
                 problem.c_str());
    return 2;
}

} // namespace

int RunExport(ToolEnv& env, const std::vector<std::string>& args) {
    CommandOptions options(args, {}, {"csv", "raw"});
    // Set before any value is written; the guard is on unless --raw is given.
    SetCsvGuard(!options.Has("raw"));
    if (!options.Problem().empty()) return Usage(options.Problem());
    if (options.Words().size() != 1) return Usage("names one kind");
    if (!options.Has("csv")) return Usage("writes CSV only: add --csv");
    // Only an exact match with a listed kind sets the pointer, so the typed word itself never
    // becomes part of the SQL text.
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (options.Words()[0] == k.name) kind = &k;
    if (!kind) return Usage("no kind " + options.Words()[0]);

    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("export", session.Problem());
    const std::string table = schema::Table(kind->table);
    long rows = 0;
    try {
        auto rs = session.Con().OpenRecordset("SELECT * FROM " + table + " ORDER BY ID;");
        // One vector, sized to the column count, serves the header and then every row. The header
        // is written before the first row is looked at, so an empty table still gives one line.
        std::vector<std::string> fields(static_cast<size_t>(rs->FieldCount()));
        for (int i = 0; i < rs->FieldCount(); ++i)
            fields[static_cast<size_t>(i)] = rs->FieldName(i);
        WriteCsv(stdout, fields);
        for (; !rs->IsEOF(); rs->MoveNext(), ++rows) {
            for (int i = 0; i < rs->FieldCount(); ++i)
                fields[static_cast<size_t>(i)] = CsvValue(rs->Field(i));
            WriteCsv(stdout, fields);
        }
        rs->Close();
    } catch (const std::exception& e) {
        // Reading can fail after some rows went out, so the CSV is complete only when the command
        // returns 0.
        return CommandFailed("export", table + " of " + session.DatabaseName() +
                                           " cannot be read: " + e.what());
    }
    // Standard output carries nothing but CSV; the row count goes to the log instead.
    std::fflush(stdout);
    Log().WriteLog(logevent::InfoMsg, "tarnlog-db: exported " + std::to_string(rows) + " rows of " +
                                          table + " as CSV.");
    return 0;
}
