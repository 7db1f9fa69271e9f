// One row of the market order table: a buy or sell order of a character or
// its corporation, identified in the game by its orderID. Setting the item
// type loads the type's group, market group and name.
#pragma once

#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Money.h"
#include "staticdata/cEVEItem.h"

#include <cstdint>
#include <functional>
#include <string>

class cEVEMarketOrder {
public:
    explicit cEVEMarketOrder(db::Connection& con) : con_(con), item_(con) {}

    // "qbnav_tMarketOrders"
    static std::string TableName();

    // The row with that ID (-1: the ID held); false when there is none or on a
    // database error (logged).
    bool Load(int32_t id = -1);
    // The same, selected by the game's orderID (-1: the orderID held).
    bool LoadByOrderID(Money orderID = Money::FromWhole(-1));
    // Inserts a new row (its ID is read back) or updates the stored row of
    // the held orderID; false on a database error (logged). An insert the
    // unique orderID refuses logs nothing: RefusedAsDuplicate() tells it.
    bool Save(bool isNew);
    // After a Save that gave false: the insert was refused because the order
    // is stored already (another writer got there first), not because it failed.
    bool RefusedAsDuplicate() const { return refusedAsDuplicate_; }
    // Deletes the row with that ID (-1: the ID held, written back into id).
    bool Delete(int32_t& id);

    // The type id; setting it loads the item type: false for a type the static
    // data lacks, which leaves group and market group 0 and the name empty.
    int32_t typeID() const { return item_.typeID; }
    bool SetTypeID(int32_t typeID);
    int32_t groupID() const { return item_.groupID; }
    int32_t marketGroupID() const { return item_.marketGroupID; }
    const std::string& TypeName() const { return item_.typeName; }
    // The station's name from the station table; empty when it is not there.
    std::string StationName() const;

    // Raised during an import when a stored order's state differs from the
    // downloaded one: (1, this record, downloaded state, stored state).
    std::function<void(int32_t eFlag, cEVEMarketOrder& oMO, int32_t eValueNew, int32_t eValueOld)>
        OrderChanged;

    int32_t ID = 0;
    Money orderID;
    std::string orderIDUnique; // issued time as "yyyymmddhhnnss" + orderID
    int64_t stationID = 0;     // a station, or a player structure beyond 32 bits
    int32_t solarSystemID = 0; // set from stationID by Save (-1: unknown station)
    int32_t regionID = 0;      // likewise
    int32_t characterID = 0;
    std::string characterName;
    int32_t volEntered = 0;
    int32_t volRemaining = 0;
    int32_t minVolume = 0;
    int32_t orderState = 0; // 0 open
    int32_t range = 0;
    int32_t WalletID = 0; // the accountKey
    int32_t duration = 0; // days
    Money escrow;
    Money price;
    uint8_t bid = 0;
    std::string issuedStr; // as the API sent it (server time)
    DateTime issuedDateTime;
    DateTime DateValidThru; // issued + duration days
    int32_t EVEUserID = 0;
    int32_t CharOrCorp = 0; // 1 personal, 2 corporation
    std::string HexID;

private:
    bool LoadWhere(const std::string& sql, const char* traceName);

    db::Connection& con_;
    cEVEItem item_;
    bool refusedAsDuplicate_ = false;
};
