// What an owner (a character or a corporation) is worth over time: one
// snapshot per owner and clock hour of the wallet, the stored assets at the
// chosen item values and the open market orders, written after each cycle,
// and the series the History window and the HTML report draw from them.
#pragma once

#include "platform/DateTime.h"
#include "platform/Money.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {
class Connection;
}

namespace history {

// The same codes as the CharOrCorp columns of the imported rows.
enum class OwnerKind : int32_t { Character = 1, Corporation = 2 };

struct Owner {
    OwnerKind kind = OwnerKind::Character;
    int64_t id = 0; // the character's or the corporation's game id
    std::string name;
    // The account whose downloads stored the owner's rows; a corporation's
    // assets and orders are those its members' corporation key fetched.
    int32_t eveUserID = 0;
};

// Whose rows a figure counts: one owner, or everyone (every character's own
// rows and every corporation's).
struct OwnerScope {
    std::optional<Owner> owner; // none: everyone
    bool Everyone() const { return !owner; }
};

// Which stored item value prices the assets (the AssetOptions settings).
struct ValueChoice {
    int32_t source = 0;
    int32_t type = 3;
};

inline constexpr int kCorporationDivisions = 7;

struct Snapshot {
    Owner owner;
    DateTime taken; // when it was written
    DateTime hour;  // the start of its clock hour: one snapshot per owner and hour
    // The wallet: one balance for a character, the seven divisions of a
    // corporation (accountKey 1000 to 1006).
    std::vector<Money> divisions;
    Money wallet; // the sum of the divisions
    Money assets;
    long unvaluedTypes = 0; // item types owned without a stored value above 0
    Money sellOrders;       // open sell orders: price times volume remaining
    Money buyEscrow;        // open buy orders: the escrow they hold
    Money Total() const { return wallet + assets + sellOrders + buyEscrow; }
};

// Writes the snapshots of a cycle on one connection.
class WealthRecorder {
public:
    WealthRecorder(db::Connection& con, ValueChoice values) : con_(con), values_(values) {}

    // Values the owner's stored assets and open orders and writes the
    // snapshot with the wallet read in this cycle, in one transaction: a
    // snapshot of the same owner and clock hour is replaced. Errors pass to
    // the caller, and nothing is written then.
    Snapshot Record(const Owner& owner, const std::vector<Money>& divisions, DateTime when);

    // The parts a snapshot of the owner would have now, without the wallet.
    Snapshot Measure(const Owner& owner) const;

private:
    db::Connection& con_;
    ValueChoice values_;
};

// One point of a wealth line.
struct WealthPoint {
    DateTime hour;
    Money wallet, assets, orders; // orders: sell orders and buy escrow
    long unvaluedTypes = 0;
    Money Total() const { return wallet + assets + orders; }
};

// The wealth of the scope at every hour a snapshot was taken since `since`
// (none: all), oldest first. For everyone each point adds every owner's latest
// snapshot at or before that hour, so an owner that missed a cycle does not
// show as a dip.
std::vector<WealthPoint> WealthSeries(db::Connection& con, const OwnerScope& scope,
                                      std::optional<DateTime> since);

// The owners with snapshots or stored characters: every real character and
// the corporation of each, characters first, then by name.
std::vector<Owner> KnownOwners(db::Connection& con);

// "Ilsa Tarn" or "Tarn Mercantile Exchange (corporation)"; "Everyone".
std::string ScopeName(const OwnerScope& scope);

} // namespace history
