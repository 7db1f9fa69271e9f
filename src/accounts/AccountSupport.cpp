/*
 * Turns failures and malformed API texts into plain return values, so that callers need no
 * exception handling of their own for them. Number readers answer with an empty optional,
 * ResultRowset with a null node and a reason. That reason can go to FailImport as its why, which
 * stores and logs it.
 */
#include "accounts/AccountSupport.h"

#include "platform/NumberFormat.h"

#include "api/modEVEAPIUtil.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace accounts {

bool ExecuteQuietly(db::Connection& con, const std::string& sql, const record::Columns& params,
                    const std::string& traceName) {
    // Preparing, binding and executing share one try, so a failure in any of them is logged and
    // gives false.
    try {
        db::Command cmd(con, sql);
        cmd.SetPrepared(true);
        record::AppendParameters(cmd, params);
        cmd.Execute();
        return true;
    } catch (const std::exception& e) {
        record::LogFailure(con, traceName, e, logevent::DBGetError);
        return false;
    }
}

// Trailing text is ignored: "12abc" gives 12, while "abc" and a lone "-" give nothing.
std::optional<int64_t> LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return {};
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        int digit = text[i] - '0';
        // Tested before multiplying, since signed overflow is undefined. Digits are gathered as a
        // positive value, so the lowest int64_t also gives nothing.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return {};
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::optional<int32_t> WholeInt32(const std::string& text) {
    std::string t = TrimBlanks(text);
    if (t.empty()) return {};
    size_t start = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (start == t.size()) return {};
    // LeadingNumber would stop quietly at the first other character, so "12abc" must be refused
    // here.
    for (size_t i = start; i < t.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return {};
    std::optional<int64_t> v = LeadingNumber(t);
    // The 64-bit value makes this range test possible: 2147483648 is read correctly, then refused.
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return {};
    return static_cast<int32_t>(*v);
}

xml::Node ResultRowset(xml::Document& doc, const std::string& text, std::string& why) {
    try {
        if (!doc.LoadXML(text)) {
            why = "does not parse: " + doc.ParseErrorReason() + " at byte " +
                  std::to_string(doc.ParseErrorOffset());
            return {};
        }
        // A rowset wins over an error element, and why is left untouched on success.
        if (xml::Node rowset = doc.SelectSingleNode("//eveapi/result/rowset")) return rowset;
        if (xml::Node error = doc.SelectSingleNode("//eveapi/error")) {
            why = "is an error answer (error " + GetXMLAttributeValue(error, "code") + ": " +
                  error.Text() + ")";
            return {};
        }
        why = "holds no rowset";
    } catch (const std::exception& e) {
        why = std::string("cannot be read: ") + e.what();
    }
    return {};
}

void FailImport(ListImportResult& result, const std::string& traceName, const std::string& what,
                const std::string& why) {
    result.ok = false;
    result.inserted = result.updated = 0;
    result.problem = what + " " + why;
    // Nothing is put between the two parts, so traceName must bring its own separator.
    Log().WriteLog(logevent::XMLError, traceName + result.problem);
}

std::string GroupedCount(long long count, const std::string& thousands) {
    std::string digits = std::to_string(count < 0 ? -count : count);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes where the digits left are a multiple of three: for 1234567 before 2 and
        // 5. Testing i keeps 123 from starting with one.
        if (i && (digits.size() - i) % 3 == 0) out += thousands;
        out += digits[i];
    }
    return count < 0 ? "-" + out : out;
}

std::string GroupedCount(long long count) {
    return GroupedCount(count, platform::UserNumberFormat().thousands);
}

} // namespace accounts
