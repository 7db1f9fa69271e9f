// Small routines the account classes share: a logged statement without
// result, number reading of API texts, the rowset of an API answer, the
// failure of a list import, and the status count format.
#pragma once

#include "accounts/ListImportResult.h"
#include "platform/Database.h"
#include "platform/xml/Document.h"
#include "shell/RecordPattern.h"

#include <cstdint>
#include <optional>
#include <string>

namespace accounts {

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

// A count as "#,##0" shows it, with the user's thousands separator (the one
// the balance list shows): 1234567 gives 1,234,567 or 1.234.567.
std::string GroupedCount(long long count);
std::string GroupedCount(long long count, const std::string& thousands);

} // namespace accounts
