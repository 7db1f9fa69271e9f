// The columns of a record table, declared once: each column's name, the type
// its value is bound with, its declaration in the schema and how it is saved
// and read. The schema writes the table's CREATE TABLE from it, Save its
// INSERT and UPDATE texts and parameters, Load the fields it reads back.
//
// A record class pairs the declared columns, in their order, with its fields
// (record::Bind below); the count and the kind of every pair are checked when
// the program is compiled.
//
//     constexpr auto kColumns = record::Bind<R, &R::a, &R::b>(tables::kSomeTable);
#pragma once

#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Money.h"
#include "platform/Variant.h"
#include "shell/RecordPattern.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace record {

// How a declared column takes part in a save and a load.
enum ColumnFlag : unsigned {
    kNotSaved = 1,   // neither inserted nor updated: the schema's default, read by Load
    kNotUpdated = 2, // written by the insert only (the import date of an imported row)
    kKeepIfNull = 4, // a Null read back leaves the field as it is
};

struct ColumnDecl {
    std::string_view name;
    db::DataType type;        // the parameter type a save binds it with
    std::string_view sqlType; // its declaration in the schema
    unsigned flags = 0;
    bool Has(ColumnFlag f) const { return (flags & f) != 0; }
};

struct TableDecl {
    std::string_view baseName;           // without the product prefix
    std::string_view key;                // the key column's declaration ("" for none), first
    std::span<const ColumnDecl> columns; // the other columns in table order
};

// The usual column kinds of the record tables.
namespace column {
constexpr ColumnDecl Text(std::string_view name, unsigned flags = 0) {
    return {name, db::DataType::BSTR, "TEXT COLLATE NOCASE", flags};
}
constexpr ColumnDecl Date(std::string_view name, unsigned flags = 0) {
    return {name, db::DataType::Date, "DATETIME", flags};
}
constexpr ColumnDecl Integer(std::string_view name, unsigned flags = 0) {
    return {name, db::DataType::Integer, "INTEGER", flags};
}
constexpr ColumnDecl TinyInt(std::string_view name, unsigned flags = 0) {
    return {name, db::DataType::TinyInt, "TINYINT", flags};
}
constexpr ColumnDecl Currency(std::string_view name, unsigned flags = 0) {
    return {name, db::DataType::Currency, "CURRENCY REAL", flags};
}
// A place id that a player structure takes beyond 32 bits: bound as a 64-bit
// integer; the schema's INTEGER holds 64 bits on both engines.
constexpr ColumnDecl PlaceID(std::string_view name, unsigned flags = 0) {
    return {name, db::DataType::BigInt, "INTEGER", flags};
}
// A game id beyond 32 bits: stored as a whole number, bound as a decimal.
constexpr ColumnDecl GameID(std::string_view name, unsigned flags = 0) {
    return {name, db::DataType::Decimal, "BIGINT", flags};
}
inline constexpr std::string_view kAutoID = "ID INTEGER PRIMARY KEY AUTOINCREMENT";
} // namespace column

// The prefixed table name.
std::string TableName(const TableDecl& table);
// "CREATE TABLE IF NOT EXISTS t (\n    key,\n    a TYPE,\n    b TYPE);\n"
std::string CreateTableText(const TableDecl& table);
// "INSERT INTO t (a, b) VALUES (?, ?);" over the saved columns.
std::string InsertText(const TableDecl& table);

// ---- the fields a record class pairs with the declared columns

// What a field holds, as far as binding and reading care.
enum class ValueKind { Text, Date, Number };

constexpr ValueKind KindOf(db::DataType type) {
    switch (type) {
    case db::DataType::BSTR:
    case db::DataType::VarWChar:
    case db::DataType::LongVarWChar:
        return ValueKind::Text;
    case db::DataType::Date:
        return ValueKind::Date;
    default:
        return ValueKind::Number;
    }
}

template <class T> constexpr ValueKind KindOf() {
    if constexpr (std::is_same_v<T, std::string>)
        return ValueKind::Text;
    else if constexpr (std::is_same_v<T, DateTime>)
        return ValueKind::Date;
    else {
        static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, Money>,
                      "a record field is text, a date, money or a number");
        return ValueKind::Number;
    }
}

// A value read back, converted for a field of type T: Null text reads as empty
// text, a Null date as the zero date; a Null number is a run-time error.
template <class T> T FromVariant(const Variant& v) {
    if constexpr (std::is_same_v<T, std::string>)
        return v.ToStringOrEmpty();
    else if constexpr (std::is_same_v<T, DateTime>)
        return v.IsNull() ? DateTime() : v.ToDate();
    else if constexpr (std::is_same_v<T, Money>)
        return v.ToMoney();
    else if constexpr (std::is_same_v<T, int64_t>)
        return v.ToInt64();
    else if constexpr (std::is_same_v<T, int16_t>)
        return v.ToInt();
    else if constexpr (std::is_same_v<T, uint8_t>)
        return v.ToByte();
    else if constexpr (std::is_same_v<T, double>)
        return v.ToDouble();
    else {
        static_assert(std::is_same_v<T, int32_t>, "no conversion for this field type");
        return v.ToLong();
    }
}

// One field of a record R: what it holds, its value for a save, and where a
// value read back goes.
template <class R> struct Field {
    ValueKind kind;
    Variant (*value)(const R&);
    void (*take)(R&, const Variant&);
};

namespace detail {
template <class> struct MemberOf;
template <class R, class T> struct MemberOf<T R::*> {
    using Record = R;
    using Type = T;
};
template <class> struct GetterOf;
template <class R, class T> struct GetterOf<T (R::*)() const> {
    using Record = R;
    using Type = T;
};
} // namespace detail

namespace detail {
template <auto M> struct MemberField {
    using R = typename MemberOf<decltype(M)>::Record;
    using T = typename MemberOf<decltype(M)>::Type;
    static Variant Value(const R& r) { return Variant(r.*M); }
    static void Take(R& r, const Variant& v) { r.*M = FromVariant<T>(v); }
};
template <auto Get, auto Set> struct AccessorField {
    using R = typename GetterOf<decltype(Get)>::Record;
    using T = typename GetterOf<decltype(Get)>::Type;
    static Variant Value(const R& r) { return Variant((r.*Get)()); }
    static void Take(R& r, const Variant& v) { (r.*Set)(FromVariant<T>(v)); }
};
} // namespace detail

// A data member, saved and read as it is.
template <auto M> constexpr Field<typename detail::MemberField<M>::R> Member() {
    using F = detail::MemberField<M>;
    return {KindOf<typename F::T>(), &F::Value, &F::Take};
}

// A field behind a getter (the value saved) and a setter (the value read
// back), named in a Bind as record::Via<&R::Get, &R::Set>{}.
template <auto Get, auto Set> struct Via {
    static constexpr Field<typename detail::AccessorField<Get, Set>::R> AsField() {
        using F = detail::AccessorField<Get, Set>;
        return {KindOf<typename F::T>(), &F::Value, &F::Take};
    }
};

// The declared columns of a table paired with the fields of R, in order.
template <class R, size_t N> struct Binding {
    const TableDecl* table;
    std::array<Field<R>, N> fields;

    const ColumnDecl& Column(size_t i) const { return table->columns[i]; }
    static constexpr size_t size() { return N; }
};

namespace detail {
template <class R, auto F> constexpr Field<R> AsField() {
    if constexpr (std::is_member_object_pointer_v<decltype(F)>)
        return Member<F>();
    else
        return decltype(F)::AsField();
}
} // namespace detail

// Pairs the table's columns with the fields of R, each a data member
// (&R::name) or a Via<getter, setter>{}; a missing or surplus field, or a
// field of another kind than its column, does not compile.
template <class R, auto... Fields>
consteval Binding<R, sizeof...(Fields)> Bind(const TableDecl& table) {
    Binding<R, sizeof...(Fields)> b{&table, {detail::AsField<R, Fields>()...}};
    if (table.columns.size() != sizeof...(Fields))
        throw "every declared column needs one field, in the order of the declaration";
    for (size_t i = 0; i < sizeof...(Fields); ++i)
        if (KindOf(table.columns[i].type) != b.fields[i].kind)
            throw "a field holds another kind of value than its column";
    return b;
}

// The fields a load reads from the current row, by column name; a column
// declared kKeepIfNull leaves its field as it is for a Null.
template <class R, size_t N>
void ReadFields(const db::Recordset& row, const Binding<R, N>& b, R& r) {
    for (size_t i = 0; i < N; ++i) {
        const ColumnDecl& c = b.Column(i);
        const Variant v = row.Field(std::string(c.name));
        if (c.Has(kKeepIfNull) && v.IsNull()) continue;
        b.fields[i].take(r, v);
    }
}

// The load of a declared record r by its ID (-1: the ID r holds), which r
// takes: the ID column alone, or with loadAll every declared field
// (record::LoadByID: no row is false and logs nothing).
template <class R, size_t N>
bool LoadRecord(db::Connection& con, const std::string& table, const Binding<R, N>& b, R& r,
                int32_t id, bool loadAll, const std::string& traceName) {
    if (id == -1) id = r.ID;
    r.ID = id;
    return LoadByID(con, table, id, traceName, [&](const db::Recordset& row) {
        r.ID = row.Field("ID").ToLong();
        if (loadAll) ReadFields(row, b, r);
    });
}

// The columns an insert (every saved column) or an update (without those
// written by the insert only) binds, with their values from r.
template <class R, size_t N> Columns SavedColumns(const Binding<R, N>& b, const R& r, bool insert) {
    Columns columns;
    columns.reserve(N);
    for (size_t i = 0; i < N; ++i) {
        const ColumnDecl& c = b.Column(i);
        if (c.Has(kNotSaved) || (!insert && c.Has(kNotUpdated))) continue;
        columns.push_back({std::string(c.name), c.type, b.fields[i].value(r)});
    }
    return columns;
}

// The insert of a declared table's saved columns, prepared once (for an import).
template <class R, size_t N>
PreparedInsert PrepareInsert(db::Connection& con, const Binding<R, N>& b) {
    PreparedInsert insert(con, TableName(*b.table), InsertText(*b.table));
    for (size_t i = 0; i < N; ++i)
        if (!b.Column(i).Has(kNotSaved))
            insert.AddParameter(std::string(b.Column(i).name), b.Column(i).type);
    return insert;
}

// Inserts r through a PrepareInsert of the same binding: its saved fields
// bound by position, the new ID read into id (PreparedInsert::Run).
template <class R, size_t N>
bool InsertRecord(PreparedInsert& insert, const Binding<R, N>& b, const R& r, int32_t& id,
                  const std::string& traceName, const SaveOptions& options = {}) {
    size_t k = 0;
    for (size_t i = 0; i < N; ++i)
        if (!b.Column(i).Has(kNotSaved)) insert.Set(k++, b.fields[i].value(r));
    return insert.Run(id, traceName, options);
}

} // namespace record
