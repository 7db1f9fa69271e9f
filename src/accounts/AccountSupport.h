// Small routines the account classes share: the ID walk of a collection load
// taken as a snapshot, lenient number reading of API texts, and the status
// count format.
#pragma once

#include "accounts/ListImportResult.h"
#include "platform/Database.h"
#include "platform/xml/Document.h"
#include "shell/RecordPattern.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace accounts {

// The IDs of "SELECT ID FROM table [filter] [order];", read completely before
// any record is loaded: loading a record may clear default flags of rows the
// query would still return, and those rows must not drop out of the walk.
// Without an order clause the IDs come in ascending order. Errors pass to the
// caller.
std::vector<int32_t> SelectIDs(db::Connection& con, const std::string& table,
                               const std::string& filter, const std::string& order);

// The collection load of the record pattern over SelectIDs: onRow loads and
// adds one record and gives false to stop the walk. Failures (also from onRow)
// are logged as reads (1001, then 104 and 105 for the provider's entries).
bool LoadEachID(db::Connection& con, const std::string& table, const std::string& filter,
                const std::string& order, const std::string& traceName,
                const std::function<bool(int32_t id)>& onRow);

// Runs a prepared statement without result; a failure is logged as 1001,
// then 104 with the trace name and 105 per provider error, and gives false.
bool ExecuteQuietly(db::Connection& con, const std::string& sql, const record::Columns& params,
                    const std::string& traceName);

// The leading decimal number of an API text (blanks and a sign allowed);
// nothing when the text does not start with digits.
std::optional<int64_t> LeadingNumber(const std::string& text);
// A whole decimal number that fits 32 bits and fills the whole text (blanks aside).
std::optional<int32_t> WholeInt32(const std::string& text);

// Parses an API answer into doc and returns its first "//eveapi/result/rowset";
// the null node when there is none, with why saying so ("does not parse: ...",
// "is an error answer (error N: text)", "holds no rowset"). Never raises.
xml::Node ResultRowset(xml::Document& doc, const std::string& text, std::string& why);

// Marks an import as failed: no row counts, the problem is what + " " + why,
// logged as event 201 after the trace name.
void FailImport(ListImportResult& result, const std::string& traceName, const std::string& what,
                const std::string& why);

// A count as "#,##0" shows it: 1234567 gives 1,234,567.
std::string GroupedCount(long long count);

// The text trimmed of blanks.
std::string TrimBlanks(const std::string& text);

} // namespace accounts
