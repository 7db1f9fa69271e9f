// assets [--character=NAME] [--corporation] [--station=NAME] [--csv]: the
// stored asset tree as the player knows it: per owner, region and station the
// items with their contents indented, named from the static tables, with
// quantity, inventory flag and the item value when one is stored; as CSV one
// row per item with the path of its containers.
#include "CommandOptions.h"
#include "DataCommands.h"
#include "StoredCharacter.h"
#include "ToolOutput.h"
#include "ToolSession.h"

#include "platform/Database.h"
#include "shell/DBUtil.h"
#include "shell/Schema.h"
#include "shell/cApplication.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>

namespace {

// One stored row. A parent of -1 means the item lies in no container. The contents are borrowed
// pointers into Tree::items and stay empty until Link fills them, while unitValue stays unset
// unless a value above zero is stored.
struct Asset {
    int64_t itemID = 0, parent = -1;
    long typeID = 0, quantity = 0;
    std::string owner, region, place, name, flag;
    std::optional<Money> unitValue;
    std::vector<const Asset*> contents;
};

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower has undefined behaviour for negative
    // char values, which bytes above 127 can be.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Stored text as it may be shown (control characters made visible), or the
// text for a missing name.
std::string TextOr(const Variant& v, const std::string& otherwise) {
    // A name made up of blanks counts as missing, just like Null, so the caller's replacement text
    // appears instead of an empty heading.
    const std::string text = v.IsNull() ? std::string() : TrimBlanks(v.ToString());
    return text.empty() ? otherwise : PrintableText(text);
}

// Null reads as 0, which PlaceOf and RegionOf take to mean that no ID is stored.
int64_t Number(const Variant& v) {
    return v.IsNull() ? 0 : v.ToInt64();
}

// Where a top-level item is: its station, else its solar system in space.
std::string PlaceOf(const db::Recordset& rs) {
    // Tries the most exact location first. With no station and a solar system 17 that has no name,
    // the result is "Solar system 17 (in space)"; with neither ID, the raw locationID is shown.
    const int64_t station = Number(rs.Field("stationID")),
                  system = Number(rs.Field("solarSystemID"));
    if (station != 0) return TextOr(rs.Field("stationName"), "Station " + std::to_string(station));
    if (system > 0)
        return TextOr(rs.Field("solarSystemName"), "Solar system " + std::to_string(system)) +
               " (in space)";
    return "Location " + CsvValue(rs.Field("locationID"));
}

std::string RegionOf(const db::Recordset& rs) {
    const int64_t region = Number(rs.Field("regionID"));
    return region > 0 ? TextOr(rs.Field("regionName"), "Region " + std::to_string(region))
                      : "Unknown region";
}

// Owns the assets through items; byOwner and each contents list only point at them. Because every
// asset is allocated on its own, its address stays valid while the vector grows. The nested maps
// keep owners, regions and places sorted by name.
struct Tree {
    std::vector<std::unique_ptr<Asset>> items;
    // owner -> region -> place -> top-level items
    std::map<std::string, std::map<std::string, std::map<std::string, std::vector<const Asset*>>>>
        byOwner;
};

// Equal names are ordered by itemID, so stacks of the same type are listed in the same order on
// each run.
void SortByName(std::vector<const Asset*>& list) {
    std::sort(list.begin(), list.end(), [](const Asset* a, const Asset* b) {
        return a->name != b->name ? a->name < b->name : a->itemID < b->itemID;
    });
}

// Links every item to its container; an item whose container is not among
// the rows (another owner's, or not stored) stands at the top.
void Link(Tree& tree, const std::string& stationFilter) {
    // The key includes the owner, so an item is only ever placed in a container of the same owner,
    // even if another owner has a row with that itemID.
    std::map<std::pair<std::string, int64_t>, Asset*> byItem;
    for (auto& a : tree.items)
        byItem[{a->owner, a->itemID}] = a.get();
    for (auto& a : tree.items) {
        auto container = byItem.find({a->owner, a->parent});
        // The last test keeps an item that names itself as parent from becoming its own content,
        // which would make the recursive printing endless.
        if (a->parent != -1 && container != byItem.end() && container->second != a.get()) {
            // The station filter is not applied here: contents follow their container, shown or
            // left out along with it, whatever their own place says.
            container->second->contents.push_back(a.get());
        } else if (stationFilter.empty() ||
                   Lower(a->place).find(Lower(stationFilter)) != std::string::npos) {
            // Only top-level items are filtered, by a case-insensitive search in the place text.
            // That text includes the added words, so the filter "in space" finds items outside
            // stations.
            tree.byOwner[a->owner][a->region][a->place].push_back(a.get());
        }
    }
    // Contents are sorted only now that every item has been linked. They are sorted for all items,
    // including those the filter has left out.
    for (auto& a : tree.items)
        SortByName(a->contents);
    for (auto& [owner, regions] : tree.byOwner)
        for (auto& [region, places] : regions)
            for (auto& [place, top] : places)
                SortByName(top);
}

// The total comes before the unit value: 3 pieces at 2.50 show 7.50 first and then 2.50 as the
// price of each. Without a unit value the line ends after the flag.
std::string ItemLine(const Asset& a) {
    std::string line = a.name + " x " + GroupedCount(a.quantity) + " [" + a.flag + "]";
    if (a.unitValue)
        line += " " + (GroupedISK(*a.unitValue * a.quantity) + " ISK") + " (" +
                (GroupedISK(*a.unitValue) + " ISK") + " each)";
    return line;
}

// Prints the item and then its contents one level deeper, two blanks per level. The count in shown
// covers nested items as well as top-level ones.
void PrintItem(const Asset& a, int depth, long& shown) {
    std::printf("%s%s\n", std::string(static_cast<size_t>(depth) * 2, ' ').c_str(),
                ItemLine(a).c_str());
    ++shown;
    for (const Asset* c : a.contents)
        PrintItem(*c, depth + 1, shown);
}

void CsvItem(const Asset& a, const std::string& path, long& shown) {
    // The order of these fields must match the header row that RunAssets writes. Without a unit
    // value both value columns stay empty, so an unknown value is not mistaken for zero.
    WriteCsv(stdout, {a.owner, a.region, a.place, path, a.name, std::to_string(a.typeID),
                      std::to_string(a.itemID), std::to_string(a.quantity), a.flag,
                      a.unitValue ? a.unitValue->ToString() : "",
                      a.unitValue ? (*a.unitValue * a.quantity).ToString() : ""});
    ++shown;
    // The path names the containers from the outside in and leaves out the item itself. A
    // top-level "Box" has an empty path, a "Bag" in it has "Box", and whatever is in that bag has
    // "Box > Bag".
    const std::string inside = path.empty() ? a.name : path + " > " + a.name;
    for (const Asset* c : a.contents)
        CsvItem(*c, inside, shown);
}

int Usage(const std::string& problem) {
    std::fprintf(stderr,
                 "tarnlog-db assets: %s\nUsage: tarnlog-db assets [--character=NAME] "
                 "[--corporation] [--station=NAME] [--csv [--raw]]\n",
                 problem.c_str());
    return 2;
}

} // namespace

// Reads all matching rows, links them into a tree and prints that tree. Returns 2 for a wrong
// command line or a character option that fails, the result of CommandFailed when the session or a
// query fails, and 0 otherwise, even when nothing matches.
int RunAssets(ToolEnv& env, const std::vector<std::string>& args) {
    CommandOptions options(args, {"character", "station"}, {"corporation", "csv", "raw"});
    // Set before the first CSV row is written; --raw turns the guard off.
    SetCsvGuard(!options.Has("raw"));
    if (!options.Problem().empty()) return Usage(options.Problem());
    if (!options.Words().empty()) return Usage("takes no arguments but its options");
    const bool corporationOnly = options.Has("corporation"), asCsv = options.Has("csv");

    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("assets", session.Problem());
    cApplication& app = session.App();

    // the character's own assets and its corporation's, or the corporation's only
    std::string where =
        corporationOnly ? " WHERE a.CharOrCorp = 2" : " WHERE a.CharOrCorp IN (1, 2)";
    try {
        std::optional<StoredCharacter> chr;
        if (!CharacterOption(options.Text("character"), options.Has("character"), session, "assets",
                             chr))
            return 2;
        // This is added to the condition above with AND. Together with --corporation only the
        // second branch can match, which leaves the assets of that character's corporation.
        if (chr)
            where +=
                " AND ((a.CharOrCorp = 1 AND a.characterID = " + std::to_string(chr->characterID) +
                ") OR (a.CharOrCorp = 2 AND a.corpID = " + std::to_string(chr->corpID) + "))";
    } catch (const std::exception& e) {
        return CommandFailed("assets", "the characters of " + session.DatabaseName() +
                                           " cannot be read: " + e.what());
    }
    // The left joins keep assets whose type, flag, station, system, region or value has no row.
    // The value source and type are tested in the join and not in WHERE, as there they would drop
    // each asset without a stored value.
    const std::string sql =
        "SELECT a.itemID, a.itemIDParent, a.locationID, a.stationID, a.solarSystemID, "
        "a.regionID, a.typeID, a.quantity, a.flag, a.characterName, a.corpName, a.CharOrCorp, "
        "t.typeName, f.flagName, s.stationName, ss.solarSystemName, r.regionName, v.ItemValue "
        "FROM " +
        schema::Table("tAssets") +
        " AS a LEFT JOIN invTypes AS t ON t.typeID = a.typeID"
        " LEFT JOIN invFlags AS f ON f.flagID = a.flag"
        " LEFT JOIN staStations AS s ON s.stationID = a.stationID"
        " LEFT JOIN mapSolarSystems AS ss ON ss.solarSystemID = a.solarSystemID"
        " LEFT JOIN mapRegions AS r ON r.regionID = a.regionID"
        " LEFT JOIN " +
        schema::Table("tItemValue") + " AS v ON v.typeID = a.typeID AND v.ValueSource = " +
        std::to_string(app.ItemValueSource()) +
        " AND v.ValueType = " + std::to_string(app.ItemValueType()) + where + " ORDER BY a.ID;";

    Tree tree;
    try {
        auto rs = session.Con().OpenRecordset(sql);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            auto a = std::make_unique<Asset>();
            a->itemID = rs->Field("itemID").ToInt64();
            // Null becomes -1 and not the 0 that Number would give, since Link recognises a
            // missing container by -1.
            a->parent =
                rs->Field("itemIDParent").IsNull() ? -1 : rs->Field("itemIDParent").ToInt64();
            a->typeID = Number(rs->Field("typeID"));
            a->quantity = Number(rs->Field("quantity"));
            // The suffix keeps a corporation apart from a character of the same name, as the owner
            // text is the key for both grouping and linking.
            a->owner = Number(rs->Field("CharOrCorp")) == 2
                           ? TextOr(rs->Field("corpName"), "Corporation") + " (corporation)"
                           : TextOr(rs->Field("characterName"), "Character");
            a->region = RegionOf(*rs);
            a->place = PlaceOf(*rs);
            a->name = TextOr(rs->Field("typeName"), "Type " + std::to_string(a->typeID));
            a->flag =
                TextOr(rs->Field("flagName"), "flag " + std::to_string(Number(rs->Field("flag"))));
            if (!rs->Field("ItemValue").IsNull()) {
                const Money value = rs->Field("ItemValue").ToMoney();
                // A stored value of zero or less is treated like a missing one.
                if (value > Money()) a->unitValue = value;
            }
            tree.items.push_back(std::move(a));
        }
        rs->Close();
    } catch (const std::exception& e) {
        return CommandFailed("assets", "the assets of " + session.DatabaseName() +
                                           " cannot be read: " + e.what());
    }
    // Linking needs the complete list, because a container's row may come after the rows of its
    // contents.
    Link(tree, options.Text("station"));

    long shown = 0;
    if (asCsv)
        WriteCsv(stdout, {"Owner", "Region", "Location", "Path", "Item", "TypeID", "ItemID",
                          "Quantity", "Flag", "UnitValue", "Value"});
    // The headings are printed for the text listing only; in CSV each row carries its owner,
    // region and place itself.
    for (const auto& [owner, regions] : tree.byOwner) {
        if (!asCsv) std::printf("%s\n", owner.c_str());
        for (const auto& [region, places] : regions) {
            if (!asCsv) std::printf("  %s\n", region.c_str());
            for (const auto& [place, top] : places) {
                if (!asCsv) std::printf("    %s\n", place.c_str());
                // Depth 3 indents top-level items by six blanks, one step below the place heading
                // with its four.
                for (const Asset* a : top) {
                    if (asCsv)
                        CsvItem(*a, "", shown);
                    else
                        PrintItem(*a, 3, shown);
                }
            }
        }
    }
    // Sends the buffered listing out before the outcome is reported.
    std::fflush(stdout);
    if (!asCsv)
        CommandOutcome(GroupedCount(shown) + (shown == 1 ? " item" : " items") + " of " +
                       std::to_string(tree.byOwner.size()) +
                       (tree.byOwner.size() == 1 ? " owner" : " owners") + " in " +
                       session.DatabaseName() + ".");
    return 0;
}
