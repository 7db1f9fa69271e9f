#include "staticdata/cEVEItem.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "staticdata/LookupSupport.h"

namespace {
const char* const kTable = "invTypes";
}

bool cEVEItem::Load(int32_t id) {
    Log().Trace("cEVEItem:Load->", id);
    try {
        if (id != -1) typeID = id;
        // Every detail is read, even after one failed.
        const bool description = LoadDetail(2);
        const bool group = LoadDetail(0);
        const bool market = LoadDetail(3);
        const bool name = LoadDetail(1);
        return description && group && market && name;
    } catch (const RuntimeError& e) {
        Log().LogError("cEVEItem:Load->", e);
    } catch (const std::exception& e) {
        Log().LogError("cEVEItem:Load->", e);
    }
    return false;
}

bool cEVEItem::LoadDetail(int32_t code) {
    static const char* const kTrace = "cEVEItem:LoadDetail->";
    Log().Trace(kTrace, code);
    const char* column = nullptr;
    switch (code) {
    case 0:
        column = "groupID";
        break;
    case 1:
        column = "typeName";
        break;
    case 2:
        column = "description";
        break;
    case 3:
        column = "marketGroupID";
        break;
    default:
        return false;
    }
    try {
        auto rs = con_.OpenRecordset(std::string("SELECT ") + column + " " + "FROM " + kTable +
                                     " WHERE typeID = " + std::to_string(typeID) + ";");
        if (rs->IsEOF()) {
            rs->Close();
            return false;
        }
        const Variant v = rs->Field(0);
        switch (code) {
        case 0:
            groupID = v.ToLong();
            break;
        case 1:
            typeName = lookup::TrimBlanks(v.ToStringOrEmpty());
            break;
        case 2:
            description = lookup::TrimBlanks(v.ToStringOrEmpty());
            break;
        case 3:
            if (!v.IsNull()) marketGroupID = v.ToLong();
            break;
        }
        rs->Close();
        return !lookup::ReportCollectedErrors(con_, kTrace);
    } catch (const RuntimeError& e) {
        Log().LogError(kTrace, e);
    } catch (const std::exception& e) {
        Log().LogError(kTrace, e);
    }
    return false; // the recordset closes with its owner
}
