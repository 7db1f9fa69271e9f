/*
 * Moves one market order between its record and the order table. Both loads differ only in their
 * WHERE clause and share LoadWhere to fill the fields; Save works out system and region from the
 * station and then writes every column but ID, which it hands over separately. Type, group, market
 * group and name live together in item_ and change through SetTypeID, so they stay in step. A save
 * also leaves behind whether the insert was refused as a duplicate, which the caller must read
 * before the next save on the same record.
 */
#include "wallet/cEVEMarketOrder.h"

#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"
#include "staticdata/cEVEStationUtil.h"

// Static, so that the collection can build its statements without a record.
std::string cEVEMarketOrder::TableName() {
    return schema::Table("tMarketOrders");
}

bool cEVEMarketOrder::SetTypeID(int32_t typeID) {
    // a fresh item, so that a type missing from the static data does not keep
    // the group of the previous row's type
    item_.typeName.clear();
    // Group and market group are saved with the order, so a value left from another type would end
    // up in its row.
    item_.description.clear();
    item_.groupID = 0;
    item_.marketGroupID = 0;
    return item_.Load(typeID);
}

// Looked up again on each call and not kept in the record, so it follows a change of stationID at
// once.
std::string cEVEMarketOrder::StationName() const {
    return cEVEStationUtil(con_).GetStationNameByID(stationID);
}

// The row's groupID and marketGroupID are not read: SetTypeID takes them from the static data, and
// the next save writes those values back.
bool cEVEMarketOrder::LoadWhere(const std::string& sql, const char* traceName) {
    return record::LoadFirstRow(con_, sql, traceName, [&](const db::Recordset& rs) {
        record::IfNotNull(rs, "ID", ID);
        record::IfNotNull(rs, "orderID", orderID);
        // read too, so that a loaded order saved again keeps its identity
        orderIDUnique = record::Text(rs, "orderIDUnique");
        record::IfNotNull(rs, "stationID", stationID);
        record::IfNotNull(rs, "solarSystemID", solarSystemID);
        record::IfNotNull(rs, "regionID", regionID);
        record::IfNotNull(rs, "characterID", characterID);
        characterName = record::Text(rs, "characterName");
        record::IfNotNull(rs, "volEntered", volEntered);
        record::IfNotNull(rs, "volRemaining", volRemaining);
        record::IfNotNull(rs, "minVolume", minVolume);
        record::IfNotNull(rs, "orderState", orderState);
        // The type goes through a local because it can only be set with SetTypeID. The local
        // starts as the held type, so it has a defined value even if the read leaves it alone.
        int32_t type = typeID();
        record::IfNotNull(rs, "typeID", type);
        SetTypeID(type);
        record::IfNotNull(rs, "range", range);
        record::IfNotNull(rs, "WalletID", WalletID);
        record::IfNotNull(rs, "duration", duration);
        record::IfNotNull(rs, "escrow", escrow);
        record::IfNotNull(rs, "price", price);
        record::IfNotNull(rs, "bid", bid);
        issuedStr = record::Text(rs, "issuedStr");
        issuedDateTime = record::Date(rs, "issuedDateTime");
        DateValidThru = record::Date(rs, "DateValidThru");
        record::IfNotNull(rs, "EVEUserID", EVEUserID);
        record::IfNotNull(rs, "CharOrCorp", CharOrCorp);
        HexID = record::Text(rs, "HexID");
    });
}

bool cEVEMarketOrder::Load(int32_t id) {
    static const char* const kTrace = "cEVEMarketOrder:Load->";
    Log().Trace(kTrace, id);
    // Replaced after the trace, so the log shows the -1 that was passed and not the ID it stands
    // for.
    if (id == -1) id = ID;
    return LoadWhere(record::LoadText(TableName(), id), kTrace);
}

bool cEVEMarketOrder::LoadByOrderID(Money id) {
    static const char* const kTrace = "cEVEMarketOrder:LoadByOrderID->";
    Log().Trace(kTrace, id);
    if (id == Money::FromWhole(-1)) id = orderID;
    // orderID is a number in the table, so it goes into the statement without quotes.
    return LoadWhere("SELECT * FROM " + TableName() + " WHERE orderID = " + id.ToString() + ";",
                     kTrace);
}

bool cEVEMarketOrder::Save(bool isNew) {
    static const char* const kTrace = "cEVEMarketOrder:Save->";
    Log().Trace(kTrace, isNew);
    cEVEStationUtil stations(con_);
    // Both are derived from stationID at each save, so values loaded or set before are
    // overwritten. stationID must therefore be right before Save is called.
    solarSystemID = stations.GetSolarSystemIDForStationID(stationID);
    regionID = stations.GetRegionIDForStationID(stationID);

    using db::DataType;
    // groupID and marketGroupID come from the item and cannot be set on their own, so the three
    // type columns always describe the same item.
    record::Columns columns = {
        {"orderID", DataType::Decimal, Variant(orderID)},
        {"orderIDUnique", DataType::BSTR, Variant(orderIDUnique)},
        {"stationID", DataType::BigInt, Variant(stationID)},
        {"solarSystemID", DataType::Integer, Variant(solarSystemID)},
        {"regionID", DataType::Integer, Variant(regionID)},
        {"characterID", DataType::Integer, Variant(characterID)},
        {"characterName", DataType::BSTR, Variant(characterName)},
        {"volEntered", DataType::Integer, Variant(volEntered)},
        {"volRemaining", DataType::Integer, Variant(volRemaining)},
        {"minVolume", DataType::Integer, Variant(minVolume)},
        {"orderState", DataType::Integer, Variant(orderState)},
        {"typeID", DataType::Integer, Variant(typeID())},
        {"range", DataType::Integer, Variant(range)},
        {"groupID", DataType::Integer, Variant(groupID())},
        {"marketGroupID", DataType::Integer, Variant(marketGroupID())},
        {"WalletID", DataType::Integer, Variant(WalletID)},
        {"duration", DataType::Integer, Variant(duration)},
        {"escrow", DataType::Currency, Variant(escrow)},
        {"price", DataType::Currency, Variant(price)},
        {"bid", DataType::TinyInt, Variant(bid)},
        {"issuedStr", DataType::BSTR, Variant(issuedStr)},
        {"issuedDateTime", DataType::Date, Variant(issuedDateTime)},
        {"DateValidThru", DataType::Date, Variant(DateValidThru)},
        {"EVEUserID", DataType::Integer, Variant(EVEUserID)},
        {"CharOrCorp", DataType::Integer, Variant(CharOrCorp)},
        {"HexID", DataType::BSTR, Variant(HexID)},
    };
    record::SaveOptions options;
    options.logInsertText = false;
    options.logStatementOnError = true;
    // Cleared before each save: one record serves many rows, and a refusal of an earlier row must
    // not be taken for one of this row.
    refusedAsDuplicate_ = false;
    options.refusedAsDuplicate = &refusedAsDuplicate_;
    // An update finds the stored row by orderID, the key the existence test
    // found it by: an order whose issued time changed since the last download
    // has a new orderIDUnique that matches no stored row.
    return record::SaveByKey(con_, TableName(), isNew, std::move(columns), "orderID", ID, kTrace,
                             options);
}

// The fields keep their values after the row is gone, so the record can still be read.
bool cEVEMarketOrder::Delete(int32_t& id) {
    static const char* const kTrace = "cEVEMarketOrder:Delete->";
    Log().Trace(kTrace, id);
    if (id == -1) id = ID;
    return record::DeleteByID(con_, TableName(), id, kTrace);
}
