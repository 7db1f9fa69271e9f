/*
 * Values what an owner holds, stores that as one snapshot per clock hour, and reads the snapshots
 * back as a wealth line. Measuring reads the stored assets and orders; recording adds the wallet
 * balances passed in and replaces the hour's row within one transaction. The series uses the rows
 * of a single owner as they are, but for everyone it carries each owner's last known values
 * forward from hour to hour. The owner list supplies the account number by which a corporation's
 * assets and orders are found.
 */
#include "history/WealthHistory.h"

#include "platform/Database.h"
#include "shell/DBUtil.h"
#include "shell/Schema.h"

#include <algorithm>
#include <map>
#include <utility>

namespace history {

namespace {

constexpr int32_t kFirstDivision = 1000;
// The first two are values of the bid column, the last one of orderState.
constexpr int32_t kSellOrder = 0, kBuyOrder = 1, kOpenOrder = 0;

std::string Id(int64_t id) {
    return std::to_string(id);
}

std::string Kind(OwnerKind kind) {
    return std::to_string(static_cast<int32_t>(kind));
}

Money MoneyOf(const Variant& v) {
    return v.IsNull() ? Money() : v.ToMoney();
}

// Cuts off minutes and seconds, so 14:10 and 14:50 both give 14:00 and share one snapshot.
DateTime HourOf(const DateTime& when) {
    const DateParts p = when.Parts();
    return DateTime::FromParts(p.year, p.month, p.day, p.hour);
}

// The stored assets of the owner by item type; a corporation's are those
// its member's account fetched with the corporation key.
std::string AssetOwnerClause(const Owner& owner) {
    const std::string account = "a.EVEUserID = " + std::to_string(owner.eveUserID);
    if (owner.kind == OwnerKind::Corporation)
        return account + " AND a.corpID = " + Id(owner.id) + " AND a.CharOrCorp = 2";
    return account + " AND a.characterID = " + Id(owner.id) + " AND a.CharOrCorp = 1";
}

// Orders carry no corporation id: a corporation's orders are the
// corporation orders its member's account stored.
std::string OrderOwnerClause(const Owner& owner) {
    if (owner.kind == OwnerKind::Corporation)
        return "EVEUserID = " + std::to_string(owner.eveUserID) + " AND CharOrCorp = 2";
    // A character's orders are found by its id alone, without the account that the asset clause
    // also asks for.
    return "characterID = " + Id(owner.id) + " AND CharOrCorp = 1";
}

std::string WealthTable() {
    return schema::Table("tWealthHistory");
}

// Index 0 gives Wallet1000 and index 6 gives Wallet1006.
std::string DivisionColumn(int index) {
    return "Wallet" + std::to_string(kFirstDivision + index);
}

} // namespace

// Leaves the wallet, the divisions and both times unset; Record fills them in. The left join keeps
// item types without a stored value, so that they can be counted as unvalued.
Snapshot WealthRecorder::Measure(const Owner& owner) const {
    Snapshot s;
    s.owner = owner;
    // one row per item type: the units owned and the chosen value of one unit
    auto rs = con_.OpenRecordset(
        "SELECT a.typeID, SUM(a.quantity) AS Units, MAX(v.ItemValue) AS UnitValue FROM " +
        schema::Table("tAssets") + " a LEFT JOIN " + schema::Table("tItemValue") +
        " v ON v.typeID = a.typeID AND v.ValueSource = " + std::to_string(values_.source) +
        " AND v.ValueType = " + std::to_string(values_.type) + " WHERE " + AssetOwnerClause(owner) +
        " GROUP BY a.typeID;");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const Money unit = MoneyOf(rs->Field(2));
        // A missing value reads as zero here, so missing, zero and negative values all count as
        // unvalued and add nothing to the assets.
        if (unit <= Money()) {
            ++s.unvaluedTypes;
            continue;
        }
        const Variant units = rs->Field(1);
        s.assets += unit * static_cast<int64_t>(units.IsNull() ? 0 : units.ToDouble());
    }
    rs->Close();

    // A sell order counts at its asking price for what is left, so 100 units remaining at 20 add
    // 2000. A buy order counts by the escrow it holds, not by its price.
    rs = con_.OpenRecordset(
        "SELECT bid, SUM(price * volRemaining) AS OrderValue, SUM(escrow) AS Escrow FROM " +
        schema::Table("tMarketOrders") + " WHERE " + OrderOwnerClause(owner) +
        " AND orderState = " + std::to_string(kOpenOrder) + " GROUP BY bid;");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        // A null bid counts as a sell order. Null and 0 come back as separate groups, which is why
        // the amounts are added rather than assigned.
        const int32_t bid = rs->Field(0).IsNull() ? kSellOrder : rs->Field(0).ToLong();
        if (bid == kBuyOrder)
            s.buyEscrow += MoneyOf(rs->Field(2));
        else
            s.sellOrders += MoneyOf(rs->Field(1));
    }
    rs->Close();
    return s;
}

Snapshot WealthRecorder::Record(const Owner& owner, const std::vector<Money>& divisions,
                                DateTime when) {
    // Covers the measuring, the delete and the insert. If one of them throws, the rollback keeps
    // the earlier snapshot of the hour.
    db::Transaction t(con_);
    Snapshot s = Measure(owner);
    s.taken = when;
    s.hour = HourOf(when);
    s.divisions = divisions;
    // Adds up all balances given, including any beyond the number of division columns written
    // below.
    for (const Money& m : divisions)
        s.wallet += m;

    const std::string table = WealthTable();
    // Must come before the insert: WealthSeries turns each row of a single owner into a point, so
    // an hour may hold one row per owner.
    con_.Execute("DELETE FROM " + table + " WHERE CharOrCorp = " + Kind(owner.kind) +
                 " AND OwnerID = " + Id(owner.id) +
                 " AND SnapshotHour = " + SQLDateTime(s.hour, true) + ";");
    std::string columns = "CharOrCorp, OwnerID, OwnerName, EVEUserID, SnapshotHour, "
                          "SnapshotDateTime, WalletTotal, AssetValue, UnvaluedTypes, "
                          "SellOrderValue, BuyEscrow, ValueSource, ValueType";
    std::string marks = "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?";
    // A character with one balance writes Wallet1000 alone; the other division columns are not
    // named in the insert. More than seven balances are cut to seven.
    const int stored = std::min<int>(static_cast<int>(divisions.size()), kCorporationDivisions);
    for (int i = 0; i < stored; ++i) {
        columns += ", " + DivisionColumn(i);
        marks += ", ?";
    }
    db::Command insert(con_, "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ");");
    using T = db::DataType;
    // Parameters bind by position, not by name, so these calls must keep the order of the column
    // list, with the divisions last. A new column needs a change in three places: the list, the
    // marks and here.
    insert.AppendParameter("CharOrCorp", T::Integer, static_cast<int32_t>(owner.kind));
    insert.AppendParameter("OwnerID", T::BigInt, owner.id);
    insert.AppendParameter("OwnerName", T::VarWChar, owner.name);
    insert.AppendParameter("EVEUserID", T::Integer, owner.eveUserID);
    insert.AppendParameter("SnapshotHour", T::Date, s.hour);
    insert.AppendParameter("SnapshotDateTime", T::Date, s.taken);
    insert.AppendParameter("WalletTotal", T::Currency, s.wallet);
    insert.AppendParameter("AssetValue", T::Currency, s.assets);
    insert.AppendParameter("UnvaluedTypes", T::Integer, static_cast<int32_t>(s.unvaluedTypes));
    insert.AppendParameter("SellOrderValue", T::Currency, s.sellOrders);
    insert.AppendParameter("BuyEscrow", T::Currency, s.buyEscrow);
    insert.AppendParameter("ValueSource", T::Integer, values_.source);
    insert.AppendParameter("ValueType", T::Integer, values_.type);
    for (int i = 0; i < stored; ++i)
        insert.AppendParameter(DivisionColumn(i), T::Currency, divisions[static_cast<size_t>(i)]);
    insert.Execute();
    t.Commit();
    return s;
}

std::vector<WealthPoint> WealthSeries(db::Connection& con, const OwnerScope& scope,
                                      std::optional<DateTime> since) {
    std::string where;
    if (scope.owner)
        where = " WHERE CharOrCorp = " + Kind(scope.owner->kind) +
                " AND OwnerID = " + Id(scope.owner->id);
    if (since)
        where += (where.empty() ? " WHERE " : " AND ") +
                 ("SnapshotHour >= " + SQLDateTime(*since, true));
    // The grouping by hour below relies on this order, as does the oldest-first result.
    auto rs = con.OpenRecordset("SELECT SnapshotHour, CharOrCorp, OwnerID, WalletTotal, "
                                "AssetValue, SellOrderValue, BuyEscrow, UnvaluedTypes FROM " +
                                WealthTable() + where + " ORDER BY SnapshotHour;");
    std::vector<WealthPoint> points;
    // everyone: each owner's latest snapshot, added up at every hour
    std::map<std::pair<int32_t, int64_t>, WealthPoint> latest;
    // Adds up the map without clearing it, so an owner with no row in this hour still counts with
    // its previous values. If A has 100 and B 50 at 10:00 and only A has a row at 11:00, with 120,
    // the points are 150 and 170.
    auto flush = [&](const DateTime& hour) {
        WealthPoint sum;
        sum.hour = hour;
        for (const auto& [key, p] : latest) {
            sum.wallet += p.wallet;
            sum.assets += p.assets;
            sum.orders += p.orders;
            sum.unvaluedTypes += p.unvaluedTypes;
        }
        points.push_back(sum);
    };
    // The hour whose rows are being gathered; empty until the first row.
    std::optional<DateTime> open;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        WealthPoint p;
        p.hour = rs->Field(0).ToDate();
        p.wallet = MoneyOf(rs->Field(3));
        p.assets = MoneyOf(rs->Field(4));
        p.orders = MoneyOf(rs->Field(5)) + MoneyOf(rs->Field(6));
        p.unvaluedTypes = rs->Field(7).IsNull() ? 0 : rs->Field(7).ToLong();
        if (scope.owner) {
            points.push_back(p);
            continue;
        }
        // A change of hour means the previous one is complete. It has to be summed before the new
        // row overwrites its owner's entry in the map.
        if (open && !(*open == p.hour)) flush(*open);
        open = p.hour;
        // The key holds the kind as well as the id, so a character and a corporation with equal
        // ids stay apart.
        latest[{rs->Field(1).ToLong(), static_cast<int64_t>(rs->Field(2).ToDouble())}] = p;
    }
    rs->Close();
    // The last hour has no later row to close it. Without any rows nothing is added and the series
    // is empty.
    if (open) flush(*open);
    return points;
}

// Each corporation is taken from the first character, by name, that belongs to it, and gets that
// character's account. The asset and order clauses then look up the corporation's rows under this
// account.
std::vector<Owner> KnownOwners(db::Connection& con) {
    std::vector<Owner> characters, corporations;
    auto rs = con.OpenRecordset("SELECT EVEcharID, EVECharName, EVECorpID, EVECorpName, "
                                "EVEuserID FROM " +
                                schema::Table("tEVEChar") +
                                " WHERE IsVirtual = 0 OR IsVirtual IS NULL ORDER BY EVECharName;");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const int32_t account = rs->Field(4).IsNull() ? 0 : rs->Field(4).ToLong();
        characters.push_back({OwnerKind::Character, static_cast<int64_t>(rs->Field(0).ToDouble()),
                              TrimBlanks(rs->Field(1).ToStringOrEmpty()), account});
        // A character without a usable corporation id is still listed itself.
        if (rs->Field(2).IsNull() || rs->Field(2).ToDouble() <= 0) continue;
        const auto corp = static_cast<int64_t>(rs->Field(2).ToDouble());
        const bool known = std::any_of(corporations.begin(), corporations.end(),
                                       [corp](const Owner& o) { return o.id == corp; });
        if (!known)
            corporations.push_back({OwnerKind::Corporation, corp,
                                    TrimBlanks(rs->Field(3).ToStringOrEmpty()), account});
    }
    rs->Close();
    // Corporations were gathered in the order of their members' names, so they need their own
    // sort; the query has already sorted the characters.
    std::sort(corporations.begin(), corporations.end(),
              [](const Owner& a, const Owner& b) { return a.name < b.name; });
    characters.insert(characters.end(), corporations.begin(), corporations.end());
    return characters;
}

// The suffix tells a corporation from a character of the same name.
std::string ScopeName(const OwnerScope& scope) {
    if (!scope.owner) return "Everyone";
    if (scope.owner->kind == OwnerKind::Corporation) return scope.owner->name + " (corporation)";
    return scope.owner->name;
}

} // namespace history
