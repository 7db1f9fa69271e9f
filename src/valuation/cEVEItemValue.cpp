#include "valuation/cEVEItemValue.h"

#include "platform/Database.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

namespace {

constexpr const char* kLoadTrace = "cEVEItemValue:Load->";
constexpr const char* kSaveTrace = "cEVEItemValue:Save->";

std::string KeyCondition(int32_t typeID, int32_t valueSource, int32_t valueType) {
    return " WHERE typeID = " + std::to_string(typeID) +
           " AND ValueType = " + std::to_string(valueType) +
           " AND ValueSource = " + std::to_string(valueSource);
}

} // namespace

const std::string& cEVEItemValue::TableName() {
    static const std::string table = schema::Table("tItemValue");
    return table;
}

bool cEVEItemValue::Load(int32_t typeID_, int32_t valueSource, int32_t valueType) {
    Log().Trace(kLoadTrace, typeID_, valueSource, valueType);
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
    return !record::LogProviderErrors(con_, kLoadTrace, 0);
}

bool cEVEItemValue::RecordExists(int32_t typeID_, int32_t valueSource, int32_t valueType) {
    auto rs = con_.OpenRecordset("SELECT COUNT(typeID) AS RecCount FROM " + TableName() +
                                 KeyCondition(typeID_, valueSource, valueType) + ";");
    const bool exists = !rs->IsEOF() && rs->Field("RecCount").ToLong() > 0;
    rs->Close();
    return exists;
}

bool cEVEItemValue::Save(bool insertIfNew) {
    Log().Trace(kSaveTrace, insertIfNew);
    if (typeID == 0) return true;
    const record::SaveOptions options{.logStatementOnError = true};
    try {
        if (RecordExists(typeID, ValueSource, ValueType)) insertIfNew = false;
    } catch (const std::exception& e) {
        record::LogFailure(con_, kSaveTrace, e, 0);
        return false;
    }
    if (insertIfNew) {
        const record::Columns columns{
            {"typeID", db::DataType::Integer, Variant(typeID)},
            {"ItemValue", db::DataType::Currency, Variant(ItemValue)},
            {"ValueSource", db::DataType::Integer, Variant(ValueSource)},
            {"ValueType", db::DataType::Integer, Variant(ValueType)},
            {"ValueDateTime", db::DataType::Date, Variant(ValueDateTime)},
            {"UserSet", db::DataType::TinyInt, Variant(UserSet)},
        };
        return record::RunCommand(con_, record::InsertText(TableName(), columns), columns,
                                  logevent::DBNewRecord, kSaveTrace, options);
    }
    static const std::string update =
        "UPDATE " + TableName() +
        " SET ItemValue = ?, UserSet = ?, ValueDateTime = ? WHERE typeID = ? AND ValueType = ? "
        "AND ValueSource = ?;";
    const record::Columns columns{
        {"ItemValue", db::DataType::Currency, Variant(ItemValue)},
        {"UserSet", db::DataType::TinyInt, Variant(UserSet)},
        {"ValueDateTime", db::DataType::Date, Variant(ValueDateTime)},
        {"typeID", db::DataType::Integer, Variant(typeID)},
        {"ValueType", db::DataType::Integer, Variant(ValueType)},
        {"ValueSource", db::DataType::Integer, Variant(ValueSource)},
    };
    return record::RunCommand(con_, update, columns, logevent::DBUpdateRecord, kSaveTrace, options);
}
