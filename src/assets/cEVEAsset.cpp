#include "assets/cEVEAsset.h"

#include "api/ApiCodes.h"
#include "platform/Money.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"
#include "staticdata/ImportLookups.h"

#include <iterator>
#include <memory>
#include <tuple>
#include <vector>

size_t ItemIDSet::Home(int64_t id) const {
    // Fibonacci hashing: ids that follow each other spread over the table
    const uint64_t h = static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 20) & (slots_.size() - 1);
}

bool ItemIDSet::Contains(int64_t id) const {
    if (slots_.empty() || id == 0) return false;
    for (size_t i = Home(id);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i] == id) return true;
        if (slots_[i] == 0) return false;
    }
}

bool ItemIDSet::Insert(int64_t id) {
    if (id == 0 || Contains(id)) return false;
    if (2 * (count_ + 1) > slots_.size()) {
        std::vector<int64_t> old(slots_.empty() ? 512 : 2 * slots_.size(), 0);
        old.swap(slots_);
        count_ = 0;
        for (int64_t kept : old)
            if (kept != 0) Insert(kept);
    }
    size_t i = Home(id);
    while (slots_[i] != 0)
        i = (i + 1) & (slots_.size() - 1);
    slots_[i] = id;
    ++count_;
    return true;
}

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

namespace {

constexpr const char* kSaveTrace = "cEVEAsset:Save->";

// The columns of a row in the order of the insert, and the type each binds with.
struct ColumnSpec {
    const char* name;
    db::DataType type;
};
constexpr ColumnSpec kColumns[] = {
    {"itemID", db::DataType::Decimal},
    {"itemIDParent", db::DataType::Decimal},
    {"locationID", db::DataType::Decimal},
    {"stationID", db::DataType::BigInt},
    {"solarSystemID", db::DataType::Integer},
    {"regionID", db::DataType::Integer},
    {"typeID", db::DataType::Integer},
    {"groupID", db::DataType::Integer},
    {"quantity", db::DataType::Integer},
    {"rawQuantity", db::DataType::Integer},
    {"flag", db::DataType::Integer},
    {"singleton", db::DataType::Integer},
    {"characterID", db::DataType::Integer},
    {"characterName", db::DataType::BSTR},
    {"EVEUserID", db::DataType::Integer},
    {"corpID", db::DataType::Integer},
    {"corpName", db::DataType::BSTR},
    {"CharOrCorp", db::DataType::TinyInt},
    {"HexID", db::DataType::BSTR},
};
constexpr size_t kColumnCount = std::size(kColumns);
// Rows of one gathered insert: most of the engine's work per statement (its
// cursors, the identity counter, the statement's end) is shared by them.
constexpr size_t kGatheredRows = 32;

record::SaveOptions RowOptions() {
    // the same columns for every item: one text for all
    static const std::string insertText = [] {
        record::Columns names;
        for (const ColumnSpec& c : kColumns)
            names.push_back({c.name, c.type, Variant()});
        return record::InsertText(cEVEAsset::TableName(), names);
    }();
    record::SaveOptions options;
    options.insertText = &insertText;
    options.logInsertText = false;
    options.logStatementOnError = true;
    return options;
}

// "INSERT INTO t (a, b) VALUES (?, ?), (?, ?), ...;" for kGatheredRows rows.
std::string GatheredInsertText() {
    const std::string one = *RowOptions().insertText;
    const size_t values = one.rfind(" VALUES (");
    const std::string row = one.substr(values + 8, one.size() - values - 9); // "(?, ..., ?)"
    std::string text = one.substr(0, values) + " VALUES ";
    for (size_t r = 0; r < kGatheredRows; ++r)
        text += (r ? ", " : "") + row;
    return text + ";";
}

} // namespace

// The new rows gathered for one insert: the values of row r are the parameters
// from r * kColumnCount on.
struct cEVEAsset::Gathered {
    explicit Gathered(db::Connection& con) : insert(con, GatheredInsertText()) {
        for (size_t r = 0; r < kGatheredRows; ++r)
            for (const ColumnSpec& c : kColumns)
                insert.AppendParameter(c.name, c.type, Variant());
    }
    db::Command insert;
    std::vector<int64_t> items; // the items of the rows gathered, in order
};

cEVEAsset::cEVEAsset(db::Connection& con) : con_(&con) {}
cEVEAsset::~cEVEAsset() = default;
cEVEAsset::cEVEAsset(cEVEAsset&&) noexcept = default;
cEVEAsset& cEVEAsset::operator=(cEVEAsset&&) noexcept = default;

void cEVEAsset::GatherInserts(bool on) {
    if (!on) gathered_.reset();
    if (on && !gathered_) gathered_ = std::make_unique<Gathered>(*con_);
}

bool cEVEAsset::InsertOne(Variant* values, int32_t& id) {
    if (!insert_) {
        // compiled once for the record's saves, its values bound by position
        insert_ =
            std::make_unique<record::PreparedInsert>(*con_, TableName(), *RowOptions().insertText);
        for (const ColumnSpec& c : kColumns)
            insert_->AddParameter(c.name, c.type);
    }
    for (size_t c = 0; c < kColumnCount; ++c)
        insert_->Set(c, std::move(values[c]));
    return insert_->Run(id, kSaveTrace, RowOptions());
}

bool cEVEAsset::Flush() {
    if (!gathered_ || gathered_->items.empty()) return true;
    Gathered& g = *gathered_;
    const size_t rows = g.items.size();
    if (rows == kGatheredRows) {
        try {
            g.insert.Execute();
            g.items.clear();
            return true;
        } catch (const std::exception&) {
            // the statement stored none of them: each row is stored alone
            // below, and the first one that fails is logged as a save logs it
            con_->GetErrors().Clear();
        }
    }
    for (size_t r = 0; r < rows; ++r) {
        Variant values[kColumnCount];
        for (size_t c = 0; c < kColumnCount; ++c)
            values[c] = std::move(g.insert.Param(r * kColumnCount + c).value);
        int32_t id = 0;
        if (!InsertOne(values, id)) {
            failedItem_ = g.items[r];
            g.items.clear();
            return false;
        }
    }
    g.items.clear();
    return true;
}

bool cEVEAsset::Save(bool isNew) {
    Log().Trace(kSaveTrace, isNew);
    if (itemID == 0) return true;
    failedItem_ = itemID;
    try {
        // an item the walk knows to be new needs no lookup
        const bool known = storedItems_ && !storedItems_->Contains(itemID);
        // the rows gathered so far are stored before a lookup may look for them
        if (!known && !Flush()) return false;
        // another owner's row of the same item stays as it is
        ID = known ? 0 : OwnersRowID();
        const bool stored = ID != 0;
        // items in space have no station but a solar system and region of their own
        const bool inSpace = stationID == 0 && solarSystemID > 0 && regionID > 0;
        ImportLookups own(*con_);
        ImportLookups& lookups = lookups_ ? *lookups_ : own;
        if (!inSpace) std::tie(solarSystemID, regionID) = lookups.StationPlace(stationID);
        groupID = lookups.TypeGroup(typeID);

        Variant values[kColumnCount] = {
            Variant(Money::FromWhole(itemID)),
            Variant(Money::FromWhole(itemIDParent)),
            Variant(Money::FromWhole(locationID)),
            Variant(stationID),
            Variant(solarSystemID),
            Variant(regionID),
            Variant(typeID),
            Variant(groupID),
            Variant(quantity),
            Variant(rawQuantity),
            Variant(flag),
            Variant(singleton),
            Variant(characterID),
            Variant(characterName),
            Variant(EVEUserID),
            Variant(corpID),
            Variant(corpName),
            Variant(CharOrCorp),
            Variant(HexID),
        };
        // a traced insert logs the ID it gives its row: that row is stored alone
        if (known && gathered_ && !Log().Writes(logevent::DBNewRecord)) {
            Gathered& g = *gathered_;
            const size_t first = g.items.size() * kColumnCount;
            for (size_t c = 0; c < kColumnCount; ++c)
                g.insert.Param(first + c).value = std::move(values[c]);
            g.items.push_back(itemID);
            storedItems_->Insert(itemID);
            return g.items.size() < kGatheredRows || Flush();
        }
        if (!stored) {
            if (!InsertOne(values, ID)) return false;
        } else {
            record::Columns columns;
            columns.reserve(kColumnCount);
            for (size_t c = 0; c < kColumnCount; ++c)
                columns.push_back({kColumns[c].name, kColumns[c].type, std::move(values[c])});
            if (!record::Save(*con_, TableName(), false, std::move(columns), ID, kSaveTrace,
                              RowOptions()))
                return false;
        }
        if (storedItems_) storedItems_->Insert(itemID);
        return true;
    } catch (const std::exception& e) {
        record::LogFailure(*con_, kSaveTrace, e, 0);
        return false;
    }
}
