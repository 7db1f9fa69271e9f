/*
 * Builds the CREATE TABLE and INSERT texts from a table declaration. Both follow the declared
 * column order, but the INSERT leaves out columns marked kNotSaved.
 */
#include "shell/RecordTable.h"

#include "shell/Schema.h"

namespace record {

namespace {
bool Saved(const ColumnDecl& c) {
    return !c.Has(kNotSaved);
}
} // namespace

std::string TableName(const TableDecl& table) {
    return schema::Table(std::string(table.baseName));
}

std::string CreateTableText(const TableDecl& table) {
    std::string text = "CREATE TABLE IF NOT EXISTS " + TableName(table) + " (";
    bool first = true;
    const auto line = [&](std::string_view declaration) {
        text += first ? "\n    " : ",\n    ";
        text += declaration;
        first = false;
    };
    if (!table.key.empty()) line(table.key);
    for (const ColumnDecl& c : table.columns)
        line(std::string(c.name) + " " + std::string(c.sqlType));
    return text + ");\n";
}

std::string InsertText(const TableDecl& table) {
    std::string names, marks;
    for (const ColumnDecl& c : table.columns) {
        // PrepareInsert and InsertRecord skip the same columns, so the nth mark meets the nth
        // saved field. Changing the test only here would pair values with the wrong columns.
        if (!Saved(c)) continue;
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += c.name;
        marks += "?";
    }
    return "INSERT INTO " + TableName(table) + " (" + names + ") VALUES (" + marks + ");";
}

} // namespace record
