// ESI answers (JSON) mapped onto the rows the XML API's documents carried,
// under the same attribute names and in the same text forms, so that each
// kind has one import for both sources. The table of which XML attribute comes
// from which ESI field is docs/esi-mapping/README.md.
#pragma once

#include "api/RowReader.h"
#include "api/TreeStream.h"
#include "platform/Money.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace esi {

// Rows of one answer and the ids whose names the XML documents carried.
struct MappedRows {
    bool parsed = false; // false: the answer was no JSON array of the expected shape
    std::vector<FieldRow> rows;
    std::vector<int64_t> ids; // ids of the rows, in answer order (journal id, transaction_id ...)
    std::set<int64_t> namesWanted;
    std::set<int64_t> structures;       // player structures the rows name as places
    std::set<std::string> unknownEnums; // enumeration strings without an XML number
    std::string error;
};

// "2016-10-24T09:00:00Z" as "2016-10-24 09:00:00"; empty for another text.
std::string DateText(std::string_view iso);
// A number of an answer in the text form the XML documents used.
std::string MoneyText(double value);
// Whether a place id is a player structure's: stations, solar systems and the
// other places of the static data have 32-bit ids.
inline bool IsStructureID(int64_t id) {
    return id > 2147483647;
}
// An id as a 32-bit field holds it: ids beyond 32 bits (structures, market
// transactions) give "0".
std::string Int32Text(int64_t value);
// The order range number: -1 station, 0 solar system, 1 to 40 jumps, 32767 region.
std::optional<int32_t> RangeNumber(std::string_view range);

std::optional<Money> Balance(const std::string& body);
// division (1 to 7) and balance of the corporation's wallets.
std::optional<std::vector<std::pair<int32_t, Money>>> CorporationBalances(const std::string& body);

// Journal entries: refID, date, refTypeID, ownerID1/2, argName1/argID1, amount,
// balance, reason, taxReceiverID, taxAmount. Names come with FillNames.
MappedRows Journal(const std::string& body);
// Transactions: transactionDateTime, transactionID, quantity, typeID, price,
// clientID, stationID, transactionType, transactionFor, journalTransactionID.
// corporation: the answer of a corporation division (every row "corporation").
MappedRows Transactions(const std::string& body, bool corporation);
// Orders: orderID, charID, stationID, volEntered, volRemaining, minVolume,
// orderState (open 0 for /orders, expired 2 and cancelled 3 for the history),
// typeID, range, accountKey, duration, escrow, price, bid, issued.
// characterID: the issuer of personal orders (corporation orders carry issued_by).
MappedRows Orders(const std::string& body, bool history, int64_t characterID);
// The corporation's member ids.
std::optional<std::vector<int64_t>> Members(const std::string& body);

// One item of an asset list, as ESI lists them (flat).
struct AssetItem {
    int64_t itemID = 0;
    int64_t locationID = 0;
    int32_t typeID = 0;
    int64_t quantity = 0;
    std::string locationFlag;
    std::string locationType;
    bool singleton = false;
    bool blueprintCopy = false;
};
std::optional<std::vector<AssetItem>> Assets(const std::string& body, std::string& error);

// The flat list as the tree of the XML asset lists: an item whose location_id
// is another item's item_id is that item's content (without a locationID of
// its own, as contents rows had none); the others are the top rows, placed at
// their location_id (a station, a structure, a solar system). Flags by the
// game's table (unknown ones go into unknown, stored as 0); singletons and
// blueprint copies with the XML rawQuantity (-1, -2). Items whose containers
// form a loop become top rows, so that none is lost.
docimport::FieldTree AssetTree(const std::vector<AssetItem>& items, std::set<std::string>& unknown);

// What /universe/structures/{id} tells of a structure.
struct StructureInfo {
    std::string name;
    int64_t solarSystemID = 0;
    int64_t typeID = 0;
    int64_t ownerID = 0;
};
std::optional<StructureInfo> Structure(const std::string& body);

// The corporation roles of /characters/{id}/roles ("roles").
std::optional<std::set<std::string>> Roles(const std::string& body);

// names: id -> name pairs from the names lookup's answer.
std::vector<std::pair<int64_t, std::string>> Names(const std::string& body);

} // namespace esi
