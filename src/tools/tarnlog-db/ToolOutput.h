// What tarnlog-db commands print beside plain lines: ISK amounts, aligned
// tables for a terminal and CSV records (RFC 4180) for a spreadsheet. Text
// from the database goes through PrintableText (ToolSession.h) first.
#pragma once

#include "platform/Money.h"
#include "platform/Variant.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Two decimals with thousands groups, whatever the locale: "-1,234,567.89".
std::string GroupedISK(Money amount);
// A count with thousands groups: "12,345".
std::string GroupedCount(long long count);

// One CSV field: quoted, with its quotes doubled, when it holds a comma, a
// quote, a line break or leading or trailing blanks. Names and reasons come
// from other players and a spreadsheet runs a cell that begins with "=", "+",
// "-", "@", a tab or a CR as a formula: such a cell, unless it is a number,
// gets a leading "'", and control characters other than tab and line breaks
// are written as \xNN. SetCsvGuard(false) (--raw) writes every cell as it is.
std::string CsvField(std::string_view text);
void SetCsvGuard(bool on);
// The fields joined by commas and ended by CR LF.
std::string CsvRecord(const std::vector<std::string>& fields);
// A database value as a CSV field's text: dates "yyyy-mm-dd hh:nn:ss",
// amounts with "." and no groups, Null as nothing.
std::string CsvValue(const Variant& v);
// CsvRecord of the fields, written to out.
void WriteCsv(std::FILE* out, const std::vector<std::string>& fields);

// Rows of cells under a heading, padded so that the columns line up (widths
// count UTF-8 characters, not bytes); right-aligned columns suit numbers.
class TextTable {
public:
    enum class Align { Left, Right };
    struct Column {
        std::string heading;
        Align align = Align::Left;
    };
    explicit TextTable(std::vector<Column> columns) : columns_(std::move(columns)) {}
    // Cells beyond the columns are dropped, missing ones are empty.
    void AddRow(std::vector<std::string> cells);
    // Heading, a rule and the rows, each line indented and without trailing blanks.
    std::string Render(const std::string& indent = "  ") const;

private:
    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
};
