/*
 * Loads an item type from invTypes one column at a time: Load sets the type held and calls
 * LoadDetail four times, each with a query of its own for the typeID in the object. A detail that
 * succeeds is stored at once, so a load that fails may leave some fields of the new type beside
 * others of the old one.
 */
#include "staticdata/cEVEItem.h"

#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"
#include "staticdata/LookupSupport.h"

bool cEVEItem::Load(int32_t id) {
    Log().Trace("cEVEItem:Load->", id);
    // Stays false when a run-time error ends the block below early.
    bool loaded = false;
    lookup::RunLogged(con_, "cEVEItem:Load->", [&] {
        if (id != -1) typeID = id;
        // Every detail is read, even after one failed.
        const bool description = LoadDetail(2);
        const bool group = LoadDetail(0);
        const bool market = LoadDetail(3);
        const bool name = LoadDetail(1);
        loaded = description && group && market && name;
    });
    return loaded;
}

// Works on the typeID held, so a caller that uses it directly sets that first.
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
    return record::LoadFirstRow(con_,
                                std::string("SELECT ") + column + " " + "FROM " + "invTypes" +
                                    " WHERE typeID = " + std::to_string(typeID) + ";",
                                kTrace, [&](const db::Recordset& rs) {
                                    // One column is selected, so field 0 is the wanted detail for
                                    // each code: code 3 with typeID 34 runs SELECT marketGroupID
                                    // FROM invTypes WHERE typeID = 34;
                                    const Variant v = rs.Field(0);
                                    switch (code) {
                                    case 0:
                                        groupID = v.ToLong();
                                        break;
                                    case 1:
                                        typeName = TrimBlanks(v.ToStringOrEmpty());
                                        break;
                                    case 2:
                                        description = TrimBlanks(v.ToStringOrEmpty());
                                        break;
                                    case 3:
                                        if (!v.IsNull()) marketGroupID = v.ToLong();
                                        break;
                                    }
                                });
}
