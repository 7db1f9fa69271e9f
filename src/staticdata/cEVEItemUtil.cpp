#include "staticdata/cEVEItemUtil.h"

#include "shell/Context.h"
#include "staticdata/LookupSupport.h"
#include "staticdata/cEVEItem.h"

namespace {

// Reads one column of a type's row. missing is the result without a row;
// convert turns the value read into the result. A run-time error is logged and
// leaves the result reached so far (the type's default when nothing was read).
template <class Result, class Convert>
Result ReadTypeColumn(db::Connection& con, const char* trace, const char* column, int32_t typeID,
                      Result missing, Convert convert) {
    Log().Trace(trace, typeID);
    Result result{};
    lookup::RunLogged(con, trace, [&] {
        auto rs = con.OpenRecordset(std::string("SELECT ") + column + " FROM " + "invTypes" +
                                    " WHERE typeID = " + std::to_string(typeID) + ";");
        result = rs->IsEOF() ? missing : convert(rs->Field(column));
        rs->Close();
        record::LogProviderErrors(con, trace, logevent::DBGetError); // the value read stands
    });
    return result;
}

} // namespace

std::string cEVEItemUtil::GetItemNameByID(int32_t typeID) {
    Log().Trace("cEVEItemUtil:GetItemNameByID->", typeID);
    cEVEItem item(con_);
    item.typeID = typeID;
    return item.Load(-1) ? item.typeName : std::string();
}

int32_t cEVEItemUtil::GetGroupIDByItemID(int32_t typeID) {
    return ReadTypeColumn(con_, "cEVEItemUtil:GetGroupIDByItemID->", "groupID", typeID, int32_t(-1),
                          [](const Variant& v) { return v.ToLong(); });
}

int32_t cEVEItemUtil::GetMarketGroupIDByItemID(int32_t typeID) {
    return ReadTypeColumn(con_, "cEVEItemUtil:GetMarketGroupIDByItemID->", "marketGroupID", typeID,
                          int32_t(-1),
                          [](const Variant& v) { return v.IsNull() ? 0 : v.ToLong(); });
}

bool cEVEItemUtil::IsInEVEMarketByItemID(int32_t typeID) {
    return ReadTypeColumn(con_, "cEVEItemUtil:IsInEVEMarketByItemID->", "marketGroupID", typeID,
                          false, [](const Variant& v) { return !v.IsNull(); });
}
