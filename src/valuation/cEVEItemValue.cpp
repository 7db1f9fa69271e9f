/*
 * Reads and writes single rows of the item value table, keyed by type, source and statistic. Load
 * puts the key into the fields and fills the rest from the row found. Save tries an update first
 * and inserts only when no row changed and the caller allows it. Both turn exceptions into a
 * logged false. The SQL texts are static and shared by all objects, while the two commands belong
 * to one object and its connection.
 */
#include "valuation/cEVEItemValue.h"

#include "platform/Database.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

namespace {

constexpr const char* kLoadTrace = "cEVEItemValue:Load->";
constexpr const char* kSaveTrace = "cEVEItemValue:Save->";

// The source comes before the type in the arguments, but after it in the text: (34, 1, 3) gives "
// WHERE typeID = 34 AND ValueType = 3 AND ValueSource = 1". The leading blank lets it follow a
// table name directly.
std::string KeyCondition(int32_t typeID, int32_t valueSource, int32_t valueType) {
    return " WHERE typeID = " + std::to_string(typeID) +
           " AND ValueType = " + std::to_string(valueType) +
           " AND ValueSource = " + std::to_string(valueSource);
}

// The columns of an insert, in the table's order.
record::Columns InsertColumns(const cEVEItemValue& v) {
    // Serves both the insert's text and its parameters, so a column added here also needs its
    // value in Save's second Rebind, at the same position.
    return {
        {"typeID", db::DataType::Integer, Variant(v.typeID)},
        {"ItemValue", db::DataType::Currency, Variant(v.ItemValue)},
        {"ValueSource", db::DataType::Integer, Variant(v.ValueSource)},
        {"ValueType", db::DataType::Integer, Variant(v.ValueType)},
        {"ValueDateTime", db::DataType::Date, Variant(v.ValueDateTime)},
        {"UserSet", db::DataType::TinyInt, Variant(v.UserSet)},
    };
}

// New values for a command's parameters, in their order.
template <class... Values> void Rebind(db::Command& command, const Values&... values) {
    // The comma fold runs left to right, so the first value goes to parameter 0, the second to 1
    // and so on.
    size_t i = 0;
    ((command.Param(i++).value = values), ...);
}

} // namespace

const std::string& cEVEItemValue::TableName() {
    // Built on the first call and kept until the program ends.
    static const std::string table = schema::Table("tItemValue");
    return table;
}

bool cEVEItemValue::Load(int32_t typeID_, int32_t valueSource, int32_t valueType) {
    Log().Trace(kLoadTrace, typeID_, valueSource, valueType);
    // The key fields are set before the query, so they name the requested combination even when no
    // row is found or the read fails.
    typeID = typeID_;
    ValueSource = valueSource;
    ValueType = valueType;
    try {
        auto rs = con_.OpenRecordset("SELECT * FROM " + TableName() +
                                     KeyCondition(typeID, valueSource, valueType));
        if (!rs->IsEOF()) {
            ItemValue = rs->Field("ItemValue").ToMoney();
            UserSet = rs->Field("UserSet").ToLong();
            ValueDateTime = record::Date(*rs, "ValueDateTime");
        }
        rs->Close();
    } catch (const std::exception& e) {
        record::LogFailure(con_, kLoadTrace, e, 0);
        return false;
    }
    // Errors the provider reports without an exception also give false, although the fields may
    // already be filled.
    return !record::LogProviderErrors(con_, kLoadTrace, 0);
}

bool cEVEItemValue::Save(bool insertIfNew) {
    Log().Trace(kSaveTrace, insertIfNew);
    if (typeID == 0) return true;
    static const std::string update =
        "UPDATE " + TableName() +
        " SET ItemValue = ?, UserSet = ?, ValueDateTime = ? WHERE typeID = ? AND ValueType = ? "
        "AND ValueSource = ?;";
    static const std::string insert = record::InsertText(TableName(), InsertColumns(*this));
    // Follows the statement being tried, so that the catch block logs the one that failed.
    const std::string* sql = &update;
    try {
        // An existing row of the combination is updated whatever insertIfNew
        // says. The update runs first and tells by the rows it changed whether
        // there was one: the same outcome as counting the rows first, with one
        // statement for the usual case of a row that is already there.
        if (!update_) {
            update_.emplace(con_, update);
            record::AppendParameters(*update_, {{"ItemValue", db::DataType::Currency, Variant()},
                                                {"UserSet", db::DataType::TinyInt, Variant()},
                                                {"ValueDateTime", db::DataType::Date, Variant()},
                                                {"typeID", db::DataType::Integer, Variant()},
                                                {"ValueType", db::DataType::Integer, Variant()},
                                                {"ValueSource", db::DataType::Integer, Variant()}});
        }
        // ValueType precedes ValueSource here, the reverse of the insert. Both are integers, so a
        // swap would raise no type error but address another row.
        Rebind(*update_, ItemValue, UserSet, ValueDateTime, typeID, ValueType, ValueSource);
        // With no matching row, Save(true) goes on to the insert, while Save(false) returns true
        // with nothing stored.
        if (update_->Execute() > 0 || !insertIfNew) {
            Log().WriteLog(logevent::DBUpdateRecord, update);
            return true;
        }
        sql = &insert;
        if (!insert_) {
            insert_.emplace(con_, insert);
            insert_->SetPrepared(true);
            record::AppendParameters(*insert_, InsertColumns(*this));
        }
        // the columns in the table's order, as InsertColumns lists them
        Rebind(*insert_, typeID, ItemValue, ValueSource, ValueType, ValueDateTime, UserSet);
        insert_->Execute();
        Log().WriteLog(logevent::DBNewRecord, insert);
        return true;
    } catch (const std::exception& e) {
        Log().LogError(kSaveTrace, e);
        Log().WriteLog(logevent::ApplicationError, *sql);
        record::LogProviderErrors(con_, kSaveTrace, 0);
        return false;
    }
}
