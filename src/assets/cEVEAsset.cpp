#include "assets/cEVEAsset.h"

#include "api/ApiCodes.h"
#include "platform/Money.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"
#include "staticdata/ImportLookups.h"

#include <tuple>

std::string cEVEAsset::TableName() {
    return schema::Table("tAssets");
}

bool cEVEAsset::AssetExistsByItemID(int64_t id) {
    Log().Trace("cEVEAsset:AssetExistsByItemID->", id);
    auto rs = con_->OpenRecordset("SELECT COUNT(ID) AS RecCount FROM " + TableName() +
                                  " WHERE itemID = " + std::to_string(id) + ";");
    const bool exists = !rs->IsEOF() && rs->Field("RecCount").ToLong() > 0;
    rs->Close();
    return exists;
}

int32_t cEVEAsset::OwnersRowID() {
    // found by itemID alone (its index; an item has a row for few owners),
    // then the owner's row among them: a corporation's row belongs to the
    // corporation, whichever member's key fetched it
    // one statement for every item, compiled once for the connection
    static const std::string sql = "SELECT ID, EVEUserID, characterID, corpID, CharOrCorp FROM " +
                                   TableName() + " WHERE itemID = ?;";
    db::Command cmd(*con_, sql);
    cmd.AppendParameter("itemID", db::DataType::BigInt, Variant(itemID));
    auto rs = cmd.ExecuteQuery();
    int32_t id = 0;
    for (; id == 0 && !rs->IsEOF(); rs->MoveNext()) {
        const auto number = [&](const char* name) {
            const Variant v = rs->Field(name);
            return v.IsNull() ? int64_t{-1} : v.ToInt64();
        };
        if (number("CharOrCorp") != CharOrCorp) continue;
        const bool same =
            CharOrCorp == ownerkind::kCorporation
                ? number("corpID") == corpID
                : number("EVEUserID") == EVEUserID && number("characterID") == characterID;
        if (same) id = rs->Field("ID").ToLong();
    }
    rs->Close();
    return id;
}

bool cEVEAsset::OwnerHasRows() {
    // the owner's rows as OwnersRowID tells them apart, through the owner indexes
    const bool corp = CharOrCorp == ownerkind::kCorporation;
    db::Command cmd(*con_, "SELECT COUNT(ID) AS RecCount FROM " + TableName() +
                               (corp ? " WHERE corpID = ? AND CharOrCorp = 2;"
                                     : " WHERE EVEUserID = ? AND characterID = ? AND "
                                       "CharOrCorp = 1;"));
    if (corp) {
        cmd.AppendParameter("corpID", db::DataType::Integer, Variant(corpID));
    } else {
        cmd.AppendParameter("EVEUserID", db::DataType::Integer, Variant(EVEUserID));
        cmd.AppendParameter("characterID", db::DataType::Integer, Variant(characterID));
    }
    auto rs = cmd.ExecuteQuery();
    const bool has = !rs->IsEOF() && rs->Field("RecCount").ToLong() > 0;
    rs->Close();
    return has;
}

bool cEVEAsset::Save(bool isNew) {
    static const char* const kTrace = "cEVEAsset:Save->";
    Log().Trace(kTrace, isNew);
    if (itemID == 0) return true;
    try {
        // another owner's row of the same item stays as it is
        ID = storedItems_ && storedItems_->count(itemID) == 0 ? 0 : OwnersRowID();
        const bool stored = ID != 0;
        // items in space have no station but a solar system and region of their own
        const bool inSpace = stationID == 0 && solarSystemID > 0 && regionID > 0;
        ImportLookups own(*con_);
        ImportLookups& lookups = lookups_ ? *lookups_ : own;
        if (!inSpace) std::tie(solarSystemID, regionID) = lookups.StationPlace(stationID);
        groupID = lookups.TypeGroup(typeID);

        using db::DataType;
        record::Columns columns = {
            {"itemID", DataType::Decimal, Variant(Money::FromWhole(itemID))},
            {"itemIDParent", DataType::Decimal, Variant(Money::FromWhole(itemIDParent))},
            {"locationID", DataType::Decimal, Variant(Money::FromWhole(locationID))},
            {"stationID", DataType::BigInt, Variant(stationID)},
            {"solarSystemID", DataType::Integer, Variant(solarSystemID)},
            {"regionID", DataType::Integer, Variant(regionID)},
            {"typeID", DataType::Integer, Variant(typeID)},
            {"groupID", DataType::Integer, Variant(groupID)},
            {"quantity", DataType::Integer, Variant(quantity)},
            {"rawQuantity", DataType::Integer, Variant(rawQuantity)},
            {"flag", DataType::Integer, Variant(flag)},
            {"singleton", DataType::Integer, Variant(singleton)},
            {"characterID", DataType::Integer, Variant(characterID)},
            {"characterName", DataType::BSTR, Variant(characterName)},
            {"EVEUserID", DataType::Integer, Variant(EVEUserID)},
            {"corpID", DataType::Integer, Variant(corpID)},
            {"corpName", DataType::BSTR, Variant(corpName)},
            {"CharOrCorp", DataType::TinyInt, Variant(CharOrCorp)},
            {"HexID", DataType::BSTR, Variant(HexID)},
        };
        // the same columns for every item: one text for all
        static const std::string insertText = record::InsertText(TableName(), columns);
        record::SaveOptions options;
        options.insertText = &insertText;
        options.logInsertText = false;
        options.logStatementOnError = true;
        if (!record::Save(*con_, TableName(), !stored, std::move(columns), ID, kTrace, options))
            return false;
        if (storedItems_) storedItems_->insert(itemID);
        return true;
    } catch (const std::exception& e) {
        record::LogFailure(*con_, kTrace, e, 0);
        return false;
    }
}
