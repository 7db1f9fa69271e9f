/*
 * Replaces the static data tables with the contents of a YAML export as one all-or-nothing change.
 * Run opens the outer transaction, and each table gets an inner one. Flat files go record by
 * record through ReadRecord into a RowInserter; the map files are first read completely into
 * MapRow values and then written to three tables. A failure becomes the message of its table's
 * result, and one failed table makes Run roll back the rest. Functions that read a value start at
 * its first event and end at its last, so the caller's Next moves on to what follows.
 */
#include "staticdata/SdeImport.h"

#include "platform/RuntimeError.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "staticdata/YamlEventReader.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_set>

namespace fs = std::filesystem;
using Kind = YamlEventReader::Kind;

namespace {

// ---------------------------------------------------------------------------
// Flat tables: one YAML record (a mapping) per row.

enum class Src { Key, Integer, Number, Text, Localized, Boolean };

// Says where one column gets its value and how it is converted. A required column that is absent
// or null fails its whole table, while an optional one is stored as Null.
struct ColumnSource {
    const char* column;
    const char* yamlKey; // unused for Src::Key
    Src src;
    db::DataType type;
    bool required;
};

// The order of columns is a contract: position i is the same column in the values that ReadRecord
// fills and in the parameters that RowInserter sets. ImportStations also relies on stationID being
// the first column of its table.
struct TableLayout {
    const char* table;
    const char* file;    // inside the export folder
    bool keyedByMapping; // a mapping from ID to record (fsd) or a list of records (bsd)
    const char* record;  // what one record is called in messages
    std::vector<ColumnSource> columns;
};

using DT = db::DataType;

// The order of the tables matters too: Run imports them in this order, kStationsTable is a
// position in this list, and SdeImport::Tables names the same four first. A Key column belongs
// only in a layout with keyedByMapping set, since the records of a list have no key to fill it.
const std::vector<TableLayout>& FlatTables() {
    static const std::vector<TableLayout> tables = {
        {"invTypes",
         "fsd/types.yaml",
         true,
         "type",
         {{"typeID", "", Src::Key, DT::Integer, true},
          {"groupID", "groupID", Src::Integer, DT::Integer, true},
          {"typeName", "name", Src::Localized, DT::BSTR, true},
          {"description", "description", Src::Localized, DT::BSTR, false},
          {"mass", "mass", Src::Number, DT::Double, false},
          {"volume", "volume", Src::Number, DT::Double, false},
          {"capacity", "capacity", Src::Number, DT::Double, false},
          {"portionSize", "portionSize", Src::Integer, DT::Integer, false},
          {"raceID", "raceID", Src::Integer, DT::Integer, false},
          {"basePrice", "basePrice", Src::Number, DT::Double, false},
          {"published", "published", Src::Boolean, DT::Integer, false},
          {"marketGroupID", "marketGroupID", Src::Integer, DT::Integer, false},
          {"iconID", "iconID", Src::Integer, DT::Integer, false},
          {"soundID", "soundID", Src::Integer, DT::Integer, false},
          {"graphicID", "graphicID", Src::Integer, DT::Integer, false}}},
        {"invGroups",
         "fsd/groups.yaml",
         true,
         "group",
         {{"groupID", "", Src::Key, DT::Integer, true},
          {"categoryID", "categoryID", Src::Integer, DT::Integer, true},
          {"groupName", "name", Src::Localized, DT::BSTR, true},
          {"iconID", "iconID", Src::Integer, DT::Integer, false},
          {"useBasePrice", "useBasePrice", Src::Boolean, DT::Integer, false},
          {"anchored", "anchored", Src::Boolean, DT::Integer, false},
          {"anchorable", "anchorable", Src::Boolean, DT::Integer, false},
          {"fittableNonSingleton", "fittableNonSingleton", Src::Boolean, DT::Integer, false},
          {"published", "published", Src::Boolean, DT::Integer, false}}},
        {"invFlags",
         "bsd/invFlags.yaml",
         false,
         "flag",
         {{"flagID", "flagID", Src::Integer, DT::Integer, true},
          {"flagName", "flagName", Src::Text, DT::BSTR, true},
          {"flagText", "flagText", Src::Text, DT::BSTR, false},
          {"orderID", "orderID", Src::Integer, DT::Integer, false}}},
        {"staStations",
         "bsd/staStations.yaml",
         false,
         "station",
         {{"stationID", "stationID", Src::Integer, DT::Integer, true},
          {"security", "security", Src::Number, DT::Double, false},
          {"dockingCostPerVolume", "dockingCostPerVolume", Src::Number, DT::Double, false},
          {"maxShipVolumeDockable", "maxShipVolumeDockable", Src::Number, DT::Double, false},
          {"officeRentalCost", "officeRentalCost", Src::Number, DT::Double, false},
          {"operationID", "operationID", Src::Integer, DT::Integer, false},
          {"stationTypeID", "stationTypeID", Src::Integer, DT::Integer, false},
          {"corporationID", "corporationID", Src::Integer, DT::Integer, false},
          {"solarSystemID", "solarSystemID", Src::Integer, DT::Integer, true},
          {"constellationID", "constellationID", Src::Integer, DT::Integer, false},
          {"regionID", "regionID", Src::Integer, DT::Integer, true},
          {"stationName", "stationName", Src::Text, DT::BSTR, true},
          {"x", "x", Src::Number, DT::Double, false},
          {"y", "y", Src::Number, DT::Double, false},
          {"z", "z", Src::Number, DT::Double, false},
          {"reprocessingEfficiency", "reprocessingEfficiency", Src::Number, DT::Double, false},
          {"reprocessingStationsTake", "reprocessingStationsTake", Src::Number, DT::Double, false},
          {"reprocessingHangarFlag", "reprocessingHangarFlag", Src::Integer, DT::Integer, false}}},
    };
    return tables;
}

// Position of staStations in FlatTables, counted from 0: types 0, groups 1, flags 2, stations 3.
// It must change along with that list, or Run would send the stations through ImportFlatTable,
// which deletes the outposts as well.
constexpr size_t kStationsTable = 3;

// The rows of one table, loaded in bulk; the values are set column by column.
class RowInserter {
public:
    RowInserter(db::Connection& con, const std::string& table,
                const std::vector<std::pair<std::string, DT>>& columns)
        : bulk_(con, table, Parameters(columns)) {}
    void Set(size_t i, Variant v) {
        // A text parameter takes the byte length of the present value as its size, since lengths
        // differ from row to row. The size has to be taken before the value is moved away below. A
        // Null leaves the size as it was.
        db::Parameter& p = bulk_.Param(i);
        if (p.type == DT::BSTR && v.IsText())
            p.size = static_cast<long>(std::get<std::string>(v.Raw()).size());
        p.value = std::move(v);
    }
    // Callers set all columns before each Insert, Nulls included, so no value of the previous row
    // is carried into the next one.
    void Insert() { bulk_.Add(); }
    // Stores the rows still pending; the number of rows inserted.
    long Finish() { return bulk_.Finish(); }

private:
    static std::vector<db::Parameter>
    Parameters(const std::vector<std::pair<std::string, DT>>& columns) {
        // The parameters start as Null with size 0; they fix just the names, types and order, and
        // Set supplies the values row by row.
        std::vector<db::Parameter> params;
        for (const auto& [name, type] : columns)
            params.push_back({name, type, 0, Variant::Null()});
        return params;
    }
    db::BulkInsert bulk_;
};

// The English text of a localised map ({de: ..., en: ...}); a plain text is
// taken as it is; a map without English gives a null.
Variant ReadLocalized(YamlEventReader& r, const std::string& field) {
    // The null test comes first, so a field written without a value becomes Null and not a text.
    if (r.Current().kind == Kind::Scalar) return r.IsNull() ? Variant::Null() : r.Text(field);
    r.ExpectMapping(field);
    Variant result = Variant::Null();
    while (r.Next().kind != Kind::MappingEnd) {
        // The current event is a language key here and Next moves to its text. With {de: Schiff,
        // en: Ship} the first pair is skipped and the second gives "Ship". Values in other
        // languages must be skipped explicitly, or the loop would take them for keys.
        const bool english = r.Text(field) == "en";
        r.Next();
        if (english)
            result = r.Text(field + ".en");
        else
            r.SkipValue();
    }
    // A Null from a map without English passes through ReadField unchecked; for a required column
    // such as typeName the final check in ReadRecord then rejects the record.
    return result;
}

int32_t Int32(YamlEventReader& r, const std::string& field) {
    // Reads 64 bits and checks the range before narrowing. An ID of 3000000000 is thus reported as
    // out of range and does not wrap to -1294967296.
    const int64_t v = r.Integer(field);
    if (v < INT32_MIN || v > INT32_MAX) r.Fail(field + ": integer out of range");
    return static_cast<int32_t>(v);
}

Variant ReadField(YamlEventReader& r, const ColumnSource& c) {
    const std::string field = c.yamlKey;
    // Null is handled before any conversion, so the readers below see fields that have a value.
    // This check covers a field that is present but empty; a field that is absent altogether is
    // found by ReadRecord.
    if (r.IsNull()) {
        if (c.required) r.Fail(field + ": no value");
        return Variant::Null();
    }
    switch (c.src) {
    case Src::Integer:
        return Variant(Int32(r, field));
    case Src::Number:
        return Variant(r.Number(field));
    case Src::Text:
        return Variant(r.Text(field));
    case Src::Localized:
        return ReadLocalized(r, field);
    case Src::Boolean:
        // The published flags and their like are stored in Integer columns, as 1 or 0.
        return Variant(int32_t(r.Boolean(field) ? 1 : 0));
    case Src::Key:
        // Not reached from ReadRecord, whose search passes over Key columns; their value comes
        // from the mapping key.
        break;
    }
    return Variant::Null();
}

// Reads the record whose mapping starts at the current event into values (one
// per column). key is the ID of a record of a keyed file.
void ReadRecord(YamlEventReader& r, const TableLayout& layout, std::optional<int32_t> key,
                std::vector<Variant>& values) {
    // A copy of the first event, kept because the reader will have moved to the end of the record
    // by the time a missing field is noticed. FailAt uses it to point at where the record starts.
    // The name reads "type 34" for a keyed record and plain "station" for one in a list.
    const YamlEventReader::Event start = r.Current();
    const std::string name =
        std::string(layout.record) + (key ? " " + std::to_string(*key) : std::string());
    r.ExpectMapping(name);
    // The same vector serves all records of a file, so it still holds the previous record's values
    // or what is left after they were moved out. Without this reset, an optional field missing
    // here would not come out as Null.
    std::fill(values.begin(), values.end(), Variant::Null());
    while (r.Next().kind != Kind::MappingEnd) {
        const std::string field = r.Text(name + " field name");
        r.Next();
        // Finds the column that takes this field. A field without a column is skipped, so extra
        // fields in the export do no harm to the import. If a field occurs twice in a record, the
        // later value replaces the earlier one.
        size_t i = 0;
        while (i < layout.columns.size() &&
               (layout.columns[i].src == Src::Key || field != layout.columns[i].yamlKey))
            ++i;
        if (i == layout.columns.size()) {
            r.SkipValue();
            continue;
        }
        values[i] = ReadField(r, layout.columns[i]);
    }
    // The check has to wait until the whole record is read, because fields may come in any order.
    // The key can be dereferenced because the layouts with a Key column are those read with
    // keyedByMapping, where ReadFlatFile passes an ID.
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        const ColumnSource& c = layout.columns[i];
        if (c.src == Src::Key) values[i] = Variant(*key);
        if (c.required && values[i].IsNull())
            r.FailAt(start, name + ": " + c.yamlKey + " is missing");
    }
}

// Walks the records of a flat file; each one is handed to row(values).
template <class RowFn>
void ReadFlatFile(const fs::path& path, const TableLayout& layout, RowFn row) {
    YamlEventReader r(path.string(), layout.file);
    const auto& top = r.BeginDocument();
    if (top.kind == Kind::StreamEnd) r.Fail("the file is empty");
    // One vector is reused for all rows. The row callback may move the values out, since
    // ReadRecord refills the vector before the next call.
    std::vector<Variant> values(layout.columns.size());
    if (layout.keyedByMapping) {
        if (top.kind != Kind::MappingStart)
            r.Fail(std::string("expected a mapping of ") + layout.record + " IDs, found " +
                   r.Describe());
        while (r.Next().kind != Kind::MappingEnd) {
            // In a keyed file the current event is the ID, and Next moves to the record that
            // belongs to it. In a list, the loop's own Next already stands at the record.
            const int32_t id = Int32(r, std::string(layout.record) + " ID");
            r.Next();
            ReadRecord(r, layout, id, values);
            row(values);
        }
    } else {
        if (top.kind != Kind::SequenceStart)
            r.Fail(std::string("expected a list of ") + layout.record + "s, found " + r.Describe());
        while (r.Next().kind != Kind::SequenceEnd) {
            ReadRecord(r, layout, std::nullopt, values);
            row(values);
        }
    }
    r.EndDocument();
}

// Keeps the order of layout.columns, so that an index into the values of a record is also the
// index of the bulk parameter.
std::vector<std::pair<std::string, DT>> ColumnsOf(const TableLayout& layout) {
    std::vector<std::pair<std::string, DT>> cols;
    for (const auto& c : layout.columns)
        cols.emplace_back(c.column, c.type);
    return cols;
}

std::string ErrorText(const std::exception& e) {
    // A RuntimeError carries a number and a description, which are both worth showing; other
    // exceptions, such as those of the YAML reader or the file system, give their what() text.
    if (auto* re = dynamic_cast<const RuntimeError*>(&e))
        return "database error " + std::to_string(re->Number()) + ": " + re->Description();
    return e.what();
}

void LogOutcome(const SdeTableResult& r) {
    // The import also works without a log; the outcome then reaches the caller through the
    // progress function and the returned results.
    if (!Ctx().log) return;
    if (r.imported)
        Log().WriteLog(logevent::InfoMsg,
                       "SdeImport: " + r.table + ": " + std::to_string(r.rows) + " rows");
    else
        Log().WriteLog(logevent::ApplicationError, "SdeImport: " + r.table + ": " + r.message);
}

// ---------------------------------------------------------------------------
// The map tables, from the universe folders and the names file.

// Group (and for the first three also type) IDs of the kinds of celestial object.
enum CelestialGroup : int32_t {
    kRegion = 3,
    kConstellation = 4,
    kSolarSystem = 5,
    kSun = 6,
    kPlanet = 7,
    kMoon = 8,
    kAsteroidBelt = 9,
    kStargate = 10,
    kStation = 15,
};

struct MapRow {
    int32_t itemID = 0;
    int32_t typeID = 0;
    int32_t groupID = 0;
    int32_t solarSystemID = 0; // 0 stands for none, as in the fields below
    int32_t constellationID = 0;
    int32_t regionID = 0;
    int32_t orbitID = 0; // the planet or moon the object circles
    int32_t celestialIndex = 0;
    int32_t factionID = 0;
    int32_t sunTypeID = 0;
    double x = NAN, y = NAN, z = NAN; // NAN stands for none
    double radius = NAN;
    double security = NAN;
    std::string securityClass;
    std::string name;
};

// Regions, constellations and solar systems have type and group alike.
MapRow MapObject(int32_t group, int32_t constellationID, int32_t regionID) {
    // The IDs of the parents are known from the folders above, but the object's own ID is not. It
    // stays 0 until ReadMapFile has read the file.
    MapRow row;
    row.typeID = row.groupID = group;
    row.constellationID = constellationID;
    row.regionID = regionID;
    return row;
}

SdeTableResult NamedResult(const std::string& table) {
    SdeTableResult r;
    r.table = table;
    return r;
}

std::vector<fs::path> SubFolders(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory()) out.push_back(e.path());
    // A directory_iterator gives entries in no fixed order. Sorting makes the rows come out in the
    // same order on each run over the same export.
    std::sort(out.begin(), out.end());
    return out;
}

// A point written as a list of three numbers.
void ReadPoint(YamlEventReader& r, const std::string& field, MapRow& row) {
    if (r.Current().kind != Kind::SequenceStart)
        r.Fail(field + ": expected a list of three numbers, found " + r.Describe());
    // Takes exactly three numbers in the order x, y, z. The check before each number catches a
    // short list such as [1, 2], and the one after the loop a list of four. On success the current
    // event is the end of the list.
    double* const xyz[] = {&row.x, &row.y, &row.z};
    for (double* v : xyz) {
        if (r.Next().kind == Kind::SequenceEnd) r.Fail(field + ": fewer than three numbers");
        *v = r.Number(field);
    }
    if (r.Next().kind != Kind::SequenceEnd) r.Fail(field + ": more than three numbers");
}

// Reads the fields of a map object that every kind may carry; false when the
// field is none of them.
bool ReadCommonField(YamlEventReader& r, const std::string& field, const std::string& name,
                     MapRow& row) {
    // Both "position" and "center" fill x, y and z. When the answer is false, the value has not
    // been consumed, so the caller must read it or skip it before going on.
    if (field == "typeID")
        row.typeID = Int32(r, name + ": typeID");
    else if (field == "position" || field == "center")
        ReadPoint(r, name + ": " + field, row);
    else if (field == "radius")
        row.radius = r.Number(name + ": radius");
    else if (field == "celestialIndex")
        row.celestialIndex = Int32(r, name + ": celestialIndex");
    else if (field == "factionID")
        row.factionID = Int32(r, name + ": factionID");
    else
        return false;
    return true;
}

// The celestials of a solar system file, nested as the file nests them.
class CelestialReader {
public:
    // Shares the reader and the row list of ReadMapFile: celestials are appended to the same list,
    // after the row of their solar system.
    CelestialReader(YamlEventReader& r, std::vector<MapRow>& out) : r_(r), out_(out) {}

    // A mapping from object ID to object, as under "planets", "moons", ...
    void ReadObjects(int32_t group, const std::string& field, int32_t orbitID) {
        r_.ExpectMapping(field);
        while (r_.Next().kind != Kind::MappingEnd) {
            // The key is the object's ID. All objects of one mapping get the same orbitID, that of
            // the planet or moon they are nested in, or 0 directly below the system.
            const int32_t id = Int32(r_, field + " ID");
            r_.Next();
            ReadObject(group, field + " " + std::to_string(id), id, orbitID);
        }
    }

    // One object; a star carries its ID inside ("id") instead of as its key.
    void ReadObject(int32_t group, const std::string& name, std::optional<int32_t> id,
                    int32_t orbitID) {
        r_.ExpectMapping(name);
        const YamlEventReader::Event start = r_.Current();
        // The row is remembered by index and not by reference, because nested objects append to
        // the same vector and may make it reallocate. Adding the row first also puts an object
        // ahead of what circles it.
        const size_t row = out_.size();
        out_.emplace_back();
        out_[row].groupID = group;
        out_[row].orbitID = orbitID;
        // The orbit ID for nested objects. A station listed under a moon gets the moon's ID, and
        // one listed directly under a planet gets the planet's. For a star it is 0, since its ID
        // is not known before its fields are read.
        const int32_t self = id.value_or(0);
        while (r_.Next().kind != Kind::MappingEnd) {
            const std::string field = r_.Text(name + " field name");
            r_.Next();
            // Holding a reference to the row is fine for this call, as ReadCommonField appends
            // nothing to the list.
            if (ReadCommonField(r_, field, name, out_[row])) continue;
            // Applies while the object has no ID yet, which is the case of a star. In an object
            // whose key was its ID, a field named "id" falls through to SkipValue.
            if (field == "id" && !id)
                id = Int32(r_, name + ": id");
            else if (field == "moons")
                ReadObjects(kMoon, "moons", self);
            else if (field == "asteroidBelts")
                ReadObjects(kAsteroidBelt, "asteroidBelts", self);
            else if (field == "npcStations")
                ReadObjects(kStation, "npcStations", self);
            else
                r_.SkipValue();
        }
        if (!id) r_.FailAt(start, name + ": id is missing");
        out_[row].itemID = *id;
    }

private:
    YamlEventReader& r_;
    std::vector<MapRow>& out_;
};

// Reads region.yaml, constellation.yaml or solarsystem.yaml into rows: the
// object's own row (its ID under idKey), then, for a solar system, its
// celestials. Returns the object's ID.
int32_t ReadMapFile(const fs::path& folder, const fs::path& dir, const std::string& file,
                    const std::string& idKey, MapRow self, std::vector<MapRow>& rows) {
    // Messages name the file by its path below the export folder, such as
    // universe/a/b/region.yaml, while the reader opens the full path.
    const std::string display = fs::relative(folder, dir).string() + "/" + file;
    YamlEventReader r((folder / file).string(), display);
    r.BeginDocument();
    r.ExpectMapping("the file");
    // Marks where this file's rows begin. As in CelestialReader, an index is needed because the
    // vector grows while the file is read. All rows from here to the end of the list belong to
    // this file, which the loop at the end relies on.
    const size_t first = rows.size();
    rows.push_back(std::move(self));
    CelestialReader celestials(r, rows);
    std::optional<int32_t> id;
    while (r.Next().kind != Kind::MappingEnd) {
        const std::string field = r.Text("field name");
        r.Next();
        // The file's own ID is tested first, then the fields common to all kinds. Planets,
        // stargates and the star are read for a solar system only; in the file of a region or
        // constellation such fields are skipped like unknown ones.
        if (field == idKey)
            id = Int32(r, field);
        else if (ReadCommonField(r, field, field, rows[first]))
            continue;
        else if (field == "security")
            rows[first].security = r.Number(field);
        else if (field == "securityClass")
            rows[first].securityClass = r.Text(field);
        else if (field == "sunTypeID")
            rows[first].sunTypeID = Int32(r, field);
        else if (field == "planets" && rows[first].groupID == kSolarSystem)
            celestials.ReadObjects(kPlanet, field, 0);
        else if (field == "stargates" && rows[first].groupID == kSolarSystem)
            celestials.ReadObjects(kStargate, field, 0);
        else if (field == "star" && rows[first].groupID == kSolarSystem)
            celestials.ReadObject(kSun, field, std::nullopt, 0);
        else
            r.SkipValue();
    }
    // The ID may stand anywhere in the file, even after the celestials, so it can be checked and
    // handed on only after the loop.
    if (!id) r.Fail(idKey + " is missing");
    r.EndDocument();
    rows[first].itemID = *id;
    // A map object belongs to itself: the row of a system names that system.
    if (rows[first].groupID == kRegion) rows[first].regionID = *id;
    // The region ID of a constellation came in with self, so just its own ID is added here.
    if (rows[first].groupID == kConstellation) rows[first].constellationID = *id;
    if (rows[first].groupID == kSolarSystem) {
        // Copies the system's place and security to its celestials, which do not know them while
        // they are read. A system with a star and one planet with two moons has five rows here,
        // its own included, and all five get the same IDs and security.
        for (size_t i = first; i < rows.size(); ++i) {
            rows[i].solarSystemID = *id;
            rows[i].constellationID = rows[first].constellationID;
            rows[i].regionID = rows[first].regionID;
            rows[i].security = rows[first].security;
        }
    }
    return *id;
}

// Every region, constellation, solar system and celestial below universe/.
std::vector<MapRow> ReadUniverse(const fs::path& dir) {
    // Walks universe/kind/region/constellation/system and passes the IDs down, so a parent's file
    // is read before those of its children. A folder without its expected file is passed over
    // together with all that lies below it. The rows come out depth first: region, constellation,
    // system, celestials.
    std::vector<MapRow> rows;
    for (const fs::path& kind : SubFolders(dir / "universe")) {
        for (const fs::path& region : SubFolders(kind)) {
            if (!fs::exists(region / "region.yaml")) continue;
            const int32_t regionID =
                ReadMapFile(region, dir, "region.yaml", "regionID", MapObject(kRegion, 0, 0), rows);
            for (const fs::path& con : SubFolders(region)) {
                if (!fs::exists(con / "constellation.yaml")) continue;
                const int32_t conID = ReadMapFile(con, dir, "constellation.yaml", "constellationID",
                                                  MapObject(kConstellation, 0, regionID), rows);
                for (const fs::path& sys : SubFolders(con)) {
                    if (!fs::exists(sys / "solarsystem.yaml")) continue;
                    ReadMapFile(sys, dir, "solarsystem.yaml", "solarSystemID",
                                MapObject(kSolarSystem, conID, regionID), rows);
                }
            }
        }
    }
    // Constellations and systems are read only below a region, so an empty list means no region
    // was found. Raising here stops the import of the map before a table is touched.
    if (rows.empty()) throw YamlError("universe", 0, 0, "no region.yaml found below the folder");
    return rows;
}

// Fills the names of the rows from bsd/invNames.yaml (a list of itemID/itemName).
void ReadNames(const fs::path& path, std::vector<MapRow>& rows) {
    // Pairs of item ID and row position, sorted by ID, let each name find its rows by binary
    // search instead of a pass over all rows. The sort below must come before the first
    // lower_bound.
    std::vector<std::pair<int32_t, size_t>> index;
    index.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        index.emplace_back(rows[i].itemID, i);
    std::sort(index.begin(), index.end());

    YamlEventReader r(path.string(), "bsd/invNames.yaml");
    const auto& top = r.BeginDocument();
    if (top.kind != Kind::SequenceStart) r.Fail("expected a list of names, found " + r.Describe());
    while (r.Next().kind != Kind::SequenceEnd) {
        r.ExpectMapping("name");
        const YamlEventReader::Event start = r.Current();
        // Kept in 64 bits, so that an ID too large for the map does not fail the file; the names
        // file may list items that are no map objects.
        std::optional<int64_t> id;
        std::string name;
        while (r.Next().kind != Kind::MappingEnd) {
            const std::string field = r.Text("field name");
            r.Next();
            if (field == "itemID")
                id = r.Integer(field);
            else if (field == "itemName")
                name = r.Text(field);
            else
                r.SkipValue();
        }
        if (!id) r.FailAt(start, "name: itemID is missing");
        // A pair with position 0 sorts before any other pair of the same ID, so the search lands
        // on the first row with that ID and the loop names them all if there are several. The loop
        // compares with the 64-bit ID: 4294967297 is cut to 1 for the search but does not equal
        // the ID 1, so it names nothing.
        auto it = std::lower_bound(index.begin(), index.end(),
                                   std::pair<int32_t, size_t>(static_cast<int32_t>(*id), 0));
        for (; it != index.end() && it->first == *id; ++it)
            rows[it->second].name = name;
    }
    r.EndDocument();
}

// An ID of 0 means none in a MapRow and is stored as Null.
Variant IdOrNull(int32_t id) {
    return id ? Variant(id) : Variant::Null();
}
Variant NumberOrNull(double d) {
    // isnan is needed, since NAN compares unequal even to itself. A true 0 is stored as 0.
    return std::isnan(d) ? Variant::Null() : Variant(d);
}

// One column of the map tables and how a row gives its value. The row's own
// ID goes by the name its table gives it; the name by the table's name column.
struct MapColumn {
    // The same getter can serve several tables under different column names, because it depends on
    // the row alone and not on this name.
    std::string name;
    DT type;
    std::function<Variant(const MapRow&)> get;
};

const std::vector<MapColumn>& MapColumns() {
    // The returned functions copy the member pointer f, so they stay valid in the static list
    // after these local helpers are gone.
    auto id = [](int32_t MapRow::*f) { return [f](const MapRow& r) { return IdOrNull(r.*f); }; };
    auto number = [](double MapRow::*f) {
        return [f](const MapRow& r) { return NumberOrNull(r.*f); };
    };
    static const std::vector<MapColumn> columns = {
        {"itemID", DT::Integer, [](const MapRow& r) { return Variant(r.itemID); }},
        {"typeID", DT::Integer, id(&MapRow::typeID)},
        {"groupID", DT::Integer, id(&MapRow::groupID)},
        {"solarSystemID", DT::Integer, id(&MapRow::solarSystemID)},
        {"constellationID", DT::Integer, id(&MapRow::constellationID)},
        {"regionID", DT::Integer, id(&MapRow::regionID)},
        {"orbitID", DT::Integer, id(&MapRow::orbitID)},
        {"x", DT::Double, number(&MapRow::x)},
        {"y", DT::Double, number(&MapRow::y)},
        {"z", DT::Double, number(&MapRow::z)},
        {"radius", DT::Double, number(&MapRow::radius)},
        {"itemName", DT::BSTR, [](const MapRow& r) { return Variant(r.name); }},
        {"security", DT::Double, number(&MapRow::security)},
        {"celestialIndex", DT::Integer, id(&MapRow::celestialIndex)},
        {"factionID", DT::Integer, id(&MapRow::factionID)},
        {"securityClass", DT::BSTR,
         [](const MapRow& r) {
             return r.securityClass.empty() ? Variant::Null() : Variant(r.securityClass);
         }},
        {"sunTypeID", DT::Integer, id(&MapRow::sunTypeID)},
    };
    return columns;
}

const MapColumn& Col(const std::string& name) {
    for (const MapColumn& c : MapColumns())
        if (c.name == name) return c;
    // A misspelt column raises while ImportMap builds its arguments, outside the handler in write,
    // so it ends in Run's handler and no table is imported.
    throw std::logic_error("no map column " + name);
}

// The name column of mapRegions and mapSolarSystems.
MapColumn NameColumn(const std::string& column) {
    // Works on a copy, so the shared column keeps the name "itemName" that mapDenormalize uses.
    MapColumn c = Col("itemName");
    c.name = column;
    return c;
}

} // namespace

// ---------------------------------------------------------------------------

SdeImport::SdeImport(db::Connection& con, fs::path exportDir)
    : con_(con), dir_(std::move(exportDir)) {}

// The names in the order of Run's results: the flat tables, then the three of ImportMap. Run falls
// back on this list when it fails before it has a result, so it has to match both.
const std::vector<std::string>& SdeImport::Tables() {
    static const std::vector<std::string> tables = {
        "invTypes",   "invGroups",       "invFlags",      "staStations",
        "mapRegions", "mapSolarSystems", "mapDenormalize"};
    return tables;
}

void SdeImport::Report(const SdeTableResult& r) {
    // The log gets the outcome before the progress function is called, which may be unset.
    LogOutcome(r);
    if (progress_) progress_(r);
}

long SdeImport::StoredRows(const std::string& table) {
    // Must run before the delete of the same import, as the count is the old size that CheckShrink
    // compares with. The table name goes straight into the SQL text, so callers pass the fixed
    // names used in the code.
    auto rs = con_.OpenRecordset("SELECT COUNT(*) AS N FROM " + table + ";");
    const long n = rs->Field("N").ToLong();
    rs->Close();
    return n;
}

void SdeImport::CheckShrink(const std::string& table, long stored, long rows) const {
    // Exactly half still passes: against 1000 stored rows, 500 are accepted (1000 >= 1000) and 499
    // are refused (998 < 1000). A table that was empty takes any number of rows, and force_ turns
    // the check off. Callers run it before their Commit, so a refusal leaves the import
    // uncommitted.
    if (force_ || stored == 0 || rows * 2 >= stored) return;
    throw RuntimeError(errnum::InvalidProcedureCall, "SdeImport",
                       std::to_string(rows) + " rows in the export against " +
                           std::to_string(stored) + " stored in " + table +
                           ": fewer than half, so the export looks cut off (--force replaces "
                           "the table anyway)");
}

std::vector<SdeTableResult> SdeImport::Run() {
    if (Ctx().log) Log().Trace("SdeImport:Run->", dir_.string());
    std::vector<SdeTableResult> results;
    try {
        // each table in a savepoint of its own inside the one transaction
        db::Transaction all(con_);
        // A failed table does not stop the loop. The others are still tried, so that one run
        // reports the problems of all tables.
        for (size_t i = 0; i < FlatTables().size(); ++i)
            results.push_back(i == kStationsTable ? ImportStations() : ImportFlatTable(i));
        for (auto& r : ImportMap())
            results.push_back(r);
        const auto failed = std::find_if(results.begin(), results.end(),
                                         [](const SdeTableResult& r) { return !r.imported; });
        if (failed == results.end()) {
            all.Commit();
        } else {
            // The text is built from the first table that failed, before the results are changed.
            // Tables that had worked take this message and lose their counts, since their rows are
            // gone again; tables that failed keep their own reason.
            const std::string why = "rolled back, since " + failed->table + " was not imported";
            all.Rollback();
            for (SdeTableResult& r : results) {
                if (!r.imported) continue;
                r.imported = false;
                r.rows = 0;
                r.kept = 0;
                r.message = why;
            }
        }
    } catch (const std::exception& e) {
        // the transaction could not begin or end: nothing changed
        const std::string why = ErrorText(e);
        // No results yet means that not even the first table was finished, so each table gets an
        // entry to carry the message.
        if (results.empty())
            for (const std::string& table : Tables())
                results.push_back(NamedResult(table));
        for (SdeTableResult& r : results) {
            // A table that failed for a reason of its own keeps that reason. The others get the
            // general one, including those that had been imported, for instance when the final
            // Commit raises.
            if (!r.imported && !r.message.empty()) continue;
            r.imported = false;
            r.rows = r.kept = 0;
            r.message = why;
        }
    }
    // Reporting waits until the transaction has ended, because a table that was imported may still
    // be rolled back on account of a later one.
    for (const SdeTableResult& r : results)
        Report(r);
    return results;
}

SdeTableResult SdeImport::ImportFlatTable(size_t index) {
    const TableLayout& layout = FlatTables()[index];
    SdeTableResult result = NamedResult(layout.table);
    const fs::path path = dir_ / layout.file;
    // Tested before the transaction begins, so a missing file leaves the table untouched.
    if (!fs::is_regular_file(path)) {
        result.message = std::string(layout.file) + ": file not found";
        return result;
    }
    try {
        db::Transaction trans(con_);
        // The old size has to be counted before the delete below.
        const long stored = StoredRows(layout.table);
        con_.Execute(std::string("DELETE * FROM ") + layout.table + ";");
        RowInserter insert(con_, layout.table, ColumnsOf(layout));
        ReadFlatFile(path, layout, [&](std::vector<Variant>& values) {
            // Moving is allowed because ReadRecord resets the vector for the next record.
            for (size_t i = 0; i < values.size(); ++i)
                insert.Set(i, std::move(values[i]));
            insert.Insert();
        });
        // Finish stores the pending rows and gives the total, so it must come before both the
        // check and the Commit.
        const long rows = insert.Finish();
        CheckShrink(layout.table, stored, rows);
        trans.Commit();
        // Set after the Commit, so an exception at any earlier point leaves the result as not
        // imported, with the message from the handler.
        result.imported = true;
        result.rows = rows;
    } catch (const std::exception& e) {
        result.message = ErrorText(e);
    }
    return result;
}

// The outpost import writes conquerable stations into the same table with the
// security value kOutpostSecurity; those rows are the game API's current view
// and are kept. Every other row is the export's and is replaced.
SdeTableResult SdeImport::ImportStations() {
    const TableLayout& layout = FlatTables()[kStationsTable];
    SdeTableResult result = NamedResult(layout.table);
    const fs::path path = dir_ / layout.file;
    if (!fs::is_regular_file(path)) {
        result.message = std::string(layout.file) + ": file not found";
        return result;
    }
    // Goes into the SQL text as a whole number, both to find the outposts and to spare them from
    // the delete.
    const std::string outpost = std::to_string(static_cast<int>(kOutpostSecurity));
    try {
        db::Transaction trans(con_);
        std::unordered_set<int64_t> outposts; // player structures among them
        {
            // The IDs are collected before the delete and the insert, and the recordset is closed
            // before the table is changed.
            auto rs = con_.OpenRecordset(
                "SELECT stationID FROM staStations WHERE security = " + outpost + ";");
            for (; !rs->IsEOF(); rs->MoveNext())
                outposts.insert(rs->Field("stationID").ToInt64());
            rs->Close();
        }
        const long stored = StoredRows("staStations");
        // The test for NULL is needed because in SQL a comparison with NULL is not true, so
        // "security <> value" alone would leave rows without a security value in place.
        con_.Execute("DELETE * FROM staStations WHERE security IS NULL OR security <> " + outpost +
                     ";");
        RowInserter insert(con_, layout.table, ColumnsOf(layout));
        ReadFlatFile(path, layout, [&](std::vector<Variant>& values) {
            // An outpost that was kept wins over an export row with the same ID; inserting both
            // would give the station two rows. The value can be read without a null check, as
            // stationID is a required column.
            if (outposts.count(values[0].ToInt64())) return; // stationID is the first column
            for (size_t i = 0; i < values.size(); ++i)
                insert.Set(i, std::move(values[i]));
            insert.Insert();
        });
        // the table as a whole: the outposts it keeps count
        const long rows = insert.Finish();
        // The stored count includes the outposts, so the new one must as well. With 5000 stored,
        // 1000 of them outposts, an export of 1600 rows passes (2600 * 2 >= 5000), though 1600
        // alone would be refused.
        CheckShrink("staStations", stored, rows + static_cast<long>(outposts.size()));
        trans.Commit();
        result.imported = true;
        result.rows = rows;
        result.kept = static_cast<long>(outposts.size());
    } catch (const std::exception& e) {
        result.message = ErrorText(e);
    }
    return result;
}

std::vector<SdeTableResult> SdeImport::ImportMap() {
    // The positions matter: the calls of write below address these entries as results[0] to
    // results[2].
    std::vector<SdeTableResult> results{NamedResult("mapRegions"), NamedResult("mapSolarSystems"),
                                        NamedResult("mapDenormalize")};
    // The three tables come from the same files, so a problem in reading them is the failure of
    // all three.
    auto failAll = [&](const std::string& message) {
        for (auto& r : results)
            r.message = message;
        return results;
    };
    if (!fs::is_directory(dir_ / "universe")) return failAll("universe: folder not found");
    if (!fs::is_regular_file(dir_ / "bsd/invNames.yaml"))
        return failAll("bsd/invNames.yaml: file not found");

    std::vector<MapRow> rows;
    try {
        // The whole universe and its names are in memory before the first map table is emptied. A
        // fault in one file is thus found while the old rows still stand, and the three tables are
        // written from the same rows.
        rows = ReadUniverse(dir_);
        ReadNames(dir_ / "bsd/invNames.yaml", rows);
    } catch (const std::exception& e) {
        return failAll(ErrorText(e));
    }

    // Writes the rows of one group (all rows for group 0) in one transaction.
    auto write = [&](SdeTableResult& result, int32_t group, const std::vector<MapColumn>& columns) {
        // Each table has its own handler, so a failure in one is noted in its result and the next
        // is still tried.
        try {
            db::Transaction trans(con_);
            const long stored = StoredRows(result.table);
            con_.Execute("DELETE * FROM " + result.table + ";");
            std::vector<std::pair<std::string, DT>> names;
            for (const MapColumn& c : columns)
                names.emplace_back(c.name, c.type);
            RowInserter insert(con_, result.table, names);
            for (const MapRow& row : rows) {
                // Regions and solar systems are picked out by their group; with group 0 the test
                // is off and all rows are written.
                if (group && row.groupID != group) continue;
                for (size_t i = 0; i < columns.size(); ++i)
                    insert.Set(i, columns[i].get(row));
                insert.Insert();
            }
            const long rows = insert.Finish();
            CheckShrink(result.table, stored, rows);
            trans.Commit();
            result.imported = true;
            result.rows = rows;
        } catch (const std::exception& e) {
            result.message = ErrorText(e);
        }
    };
    // The column regionID gives the region's own ID here, because ReadMapFile put it into that
    // field of the region's row as well. The solarSystemID of the next table works the same way.
    write(results[0], kRegion,
          {Col("regionID"), NameColumn("regionName"), Col("x"), Col("y"), Col("z"),
           Col("factionID")});
    write(results[1], kSolarSystem,
          {Col("regionID"), Col("constellationID"), Col("solarSystemID"),
           NameColumn("solarSystemName"), Col("x"), Col("y"), Col("z"), Col("security"),
           Col("securityClass"), Col("factionID"), Col("radius"), Col("sunTypeID")});
    // mapDenormalize has every column but the three that only systems and regions keep.
    std::vector<MapColumn> all;
    for (const MapColumn& c : MapColumns())
        if (c.name != "factionID" && c.name != "securityClass" && c.name != "sunTypeID")
            all.push_back(c);
    // Regions, constellations and systems are written here along with the celestials, under their
    // itemID and itemName.
    write(results[2], 0, all);
    return results;
}
