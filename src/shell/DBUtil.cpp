/*
 * Builds text fragments for SQL statements and computes a column's median through the database.
 * GetMedian first counts the matching rows and returns 0.0 if there are none; otherwise it opens
 * them sorted and walks back from the last row to the middle. Both queries leave out NULL values.
 */
#include "shell/DBUtil.h"

#include "platform/Database.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

std::string SQLDateTime(const DateTime& date, bool withHashes) {
    std::string text = date.Format();
    return withHashes ? "#" + text + "#" : text;
}

std::string TrimBlanks(const std::string& text) {
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

// Trims blanks at both ends and doubles each single quote, so O'Neil enclosed becomes 'O''Neil'. A
// blank-only text gives '' when enclosed and an empty string otherwise.
std::string SQLText(const std::string& text, bool enclose) {
    size_t b = text.find_first_not_of(' ');
    size_t e = text.find_last_not_of(' ');
    std::string out;
    if (enclose) out += '\'';
    if (b != std::string::npos) {
        out.reserve(e - b + 4);
        for (size_t i = b; i <= e; ++i) {
            out += text[i];
            if (text[i] == '\'') out += '\'';
        }
    }
    if (enclose) out += '\'';
    return out;
}

std::string SQLText(const Variant& text, bool enclose) {
    // Null gives an empty string without quotes even when enclose is set, as does a failed
    // conversion below.
    if (text.IsNull()) return "";
    try {
        return SQLText(text.ToString(), enclose);
    } catch (const RuntimeError&) {
        return "";
    }
}

double GetMedian(const std::string& table, const std::string& column, db::Connection& connection,
                 const std::string& condition) {
    Log().Trace("DBUtil:GetMedian->", table, column, condition);
    std::string where = " FROM [" + table + "] WHERE [" + column + "] IS NOT NULL";
    std::string count = "SELECT COUNT([" + column + "]) AS RecCount" + where;
    if (!condition.empty()) count += " AND " + condition + ";";
    long n = 0;
    {
        auto rs = connection.OpenRecordset(count);
        if (!rs->IsEOF()) n = rs->Field("RecCount").ToLong();
        rs->Close();
    }
    if (n <= 0) return 0.0;
    std::string list = "SELECT [" + column + "]" + where;
    if (!condition.empty()) list += " AND " + condition;
    list += " ORDER BY [" + column + "];";
    auto rs = connection.OpenRecordset(list, db::CursorType::Static);
    double median = 0.0;
    // the snapshot's own count: a writer may have changed the rows since the count
    n = rs->RecordCount();
    if (n > 0) {
        rs->MoveLast();
        // With n = 4, Move(-1) goes from row 4 to row 3 and MovePrevious to row 2; their mean is
        // the median.
        if (n % 2 == 0) {
            rs->Move(-(n / 2 - 1));
            double a = rs->Field(0).ToDouble();
            rs->MovePrevious();
            double b = rs->Field(0).ToDouble();
            median = (a + b) / 2.0;
        } else {
            // With n = 5, Move(-2) goes from row 5 to the middle row 3; with n = 1 it stays put.
            rs->Move(-((n + 1) / 2 - 1));
            median = rs->Field(0).ToDouble();
        }
    }
    rs->Close();
    return median;
}
