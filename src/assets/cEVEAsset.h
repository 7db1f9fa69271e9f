// One row of the asset table: an item of a character or corporation with the
// item that contains it, where it is (station, solar system, region) and who
// owns it. Items are identified in the game by their itemID.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ImportLookups;
namespace record {
class PreparedInsert;
}

// A set of item ids (never 0) in one open table: about 16 bytes an id where a
// node per id takes 40, for the million items of a large corporation.
class ItemIDSet {
public:
    bool Contains(int64_t id) const;
    // True when the id was not in the set yet.
    bool Insert(int64_t id);
    size_t Size() const { return count_; }

private:
    size_t Home(int64_t id) const;
    std::vector<int64_t> slots_; // 0: a free slot; at most half of them taken
    size_t count_ = 0;
};

class cEVEAsset {
public:
    explicit cEVEAsset(db::Connection& con);
    ~cEVEAsset();
    cEVEAsset(cEVEAsset&&) noexcept;
    cEVEAsset& operator=(cEVEAsset&&) noexcept;

    // "qbnav_tAssets"
    static std::string TableName();

    // Stores the item among its owner's rows: an itemID this owner has stored
    // already (an item listed twice) updates that row, any other is inserted
    // and its ID read back. Rows of other owners are never changed, also when
    // they hold the same itemID. The owner of a personal item is the account
    // and character, of a corporation item the corporation alone.
    // Solar system and region come from the station table for the stationID
    // (-1 when it is not a known station); an item outside stations keeps the
    // solar system and region it carries. itemID 0 stores nothing. False on a
    // database error (logged); the isNew argument is decided by the stored rows.
    bool Save(bool isNew);
    // Errors pass to the caller.
    bool AssetExistsByItemID(int64_t itemID);
    // The static data an import reads for all its rows (null: each save reads its own).
    void UseLookups(ImportLookups* lookups) { lookups_ = lookups; }
    // For an import into an owner that had no rows when it began: the items it
    // stored since. An item not among them has no row of the owner yet, so its
    // save inserts without looking; each insert adds its item (null: every
    // save looks among the stored rows).
    void UseStoredItems(ItemIDSet* items) { storedItems_ = items; }
    // Whether the owner this record names has rows stored (errors pass to the caller).
    bool OwnerHasRows();
    // Lets Save gather the inserts of the items UseStoredItems knows to be new
    // into statements of many rows; Flush stores them, and so does a save
    // that looks among the stored rows. With tracing on, each row is stored
    // alone, as its insert logs the ID it gave the row.
    void GatherInserts(bool on);
    // Stores the rows gathered. A statement that fails is undone and its rows
    // are stored one by one, so the first that cannot be stored is logged as
    // Save logs it: false then, and FailedItem() names it.
    bool Flush();
    // The item whose row the last failed Save or Flush could not store.
    int64_t FailedItem() const { return failedItem_; }

    int32_t ID = 0;
    int64_t itemID = 0;
    int64_t itemIDParent = -1; // -1: a top-level item
    int64_t locationID = 0;    // as the API gives it; 0 for items inside others
    int64_t stationID = 0;     // 0: in no station; a player structure is beyond 32 bits
    int32_t solarSystemID = 0;
    int32_t regionID = 0;
    int32_t typeID = 0;
    int32_t groupID = 0; // set from typeID by Save
    int32_t quantity = 0;
    int32_t rawQuantity = 0;
    int32_t flag = 0;
    int32_t singleton = 0;
    int32_t characterID = 0;
    std::string characterName;
    int32_t EVEUserID = 0;
    int32_t corpID = -1; // -1 for personal assets
    std::string corpName;
    uint8_t CharOrCorp = 1; // 1 personal, 2 corporation
    std::string HexID;

private:
    // The ID of the owner's row of itemID, 0 when there is none.
    int32_t OwnersRowID();

    db::Connection* con_;
    ImportLookups* lookups_ = nullptr;
    ItemIDSet* storedItems_ = nullptr;
    // One new row through the one-row insert (values in the insert's column
    // order, taken over); the events and failures as record::Save has them.
    bool InsertOne(Variant* values, int32_t& id);

    struct Gathered;
    std::unique_ptr<Gathered> gathered_;
    std::unique_ptr<record::PreparedInsert> insert_;
    int64_t failedItem_ = 0;
};
