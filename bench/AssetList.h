// The asset list of the import benchmarks: 100,000 items (44,000 top-level
// rows, 4,500 containers, four levels) in stations, offices and space, over
// static tables of 500 item types, 20 stations and 10 solar systems.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace bench::assets {

inline constexpr int kTopRows = 44000, kItems = 100000, kContainers = 4500;
inline constexpr int kTypes = 500, kStations = 20, kSystems = 10;
inline constexpr int64_t kFirstItem = 1000000000000;

// The tree: every 44th of three top-level rows is a container of 16 items;
// every 40th of those a container of 5; every 20th of those a container of
// 7 (the first 200) or 6 items.
class ListWriter {
public:
    // copies: the tree that many times over, with items of their own
    explicit ListWriter(int copies = 1) : copies_(copies) {}
    std::string Text() {
        // room for all of it at once: a growing text would pass through three
        // times its size and spoil the peak the imports are measured by
        text_.reserve(static_cast<size_t>(copies_) * (11 << 20));
        text_ = "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">"
                "<currentTime>2011-03-01 10:00:00</currentTime><result>"
                "<rowset name=\"assets\" key=\"itemID\" "
                "columns=\"itemID,locationID,typeID,quantity,flag,singleton\">\n";
        for (int copy = 0; copy < copies_; ++copy) {
            childCount2_ = childCount3_ = deepContainers_ = 0;
            for (int i = 0; i < kTopRows; ++i)
                Row(1, i % 44 < 3 ? 16 : 0, Location(i));
        }
        text_ += "</rowset></result><cachedUntil>2011-03-01 16:00:00</cachedUntil></eveapi>";
        if (items_ != kItems * copies_ || containers_ != kContainers * copies_)
            throw std::logic_error("the tree does not have its shape");
        return std::move(text_);
    }

private:
    // Offices, stations and solar systems, as a player's hangars spread.
    static int64_t Location(int i) {
        if (i % 25 == 1) return 30000000 + i % kSystems;  // in space
        if (i % 10 == 0) return 66000001 + i % kStations; // an office: station + 6000001
        return 60000000 + i % kStations;
    }
    void Row(int level, int contents, int64_t location) {
        const int n = items_++;
        const int type = 1 + (n * 37) % kTypes;
        text_ += std::string(static_cast<size_t>(level) * 2, ' ') + "<row itemID=\"" +
                 std::to_string(kFirstItem + n) + "\"";
        if (level == 1) text_ += " locationID=\"" + std::to_string(location) + "\"";
        text_ += " typeID=\"" + std::to_string(type) + "\" quantity=\"" +
                 std::to_string(contents ? 1 : 1 + n % 5000) + "\" flag=\"" +
                 std::to_string(level == 1 ? 4 : 5) + "\" singleton=\"" + (contents ? "1" : "0") +
                 "\"";
        if (!contents) {
            text_ += " />\n";
            return;
        }
        ++containers_;
        text_ += " rawQuantity=\"-1\">\n" + std::string(static_cast<size_t>(level) * 2 + 1, ' ') +
                 "<rowset name=\"contents\" key=\"itemID\" "
                 "columns=\"itemID,typeID,quantity,flag,singleton\">\n";
        for (int c = 0; c < contents; ++c) {
            int inner = 0;
            if (level == 1 && (childCount2_++ % 40) == 0) inner = 5;
            if (level == 2 && (childCount3_++ % 20) == 0) inner = deepContainers_++ < 200 ? 7 : 6;
            Row(level + 1, inner, 0);
        }
        text_ += std::string(static_cast<size_t>(level) * 2 + 1, ' ') + "</rowset>\n" +
                 std::string(static_cast<size_t>(level) * 2, ' ') + "</row>\n";
    }

    const int copies_;
    std::string text_;
    int items_ = 0, containers_ = 0;
    int childCount2_ = 0, childCount3_ = 0, deepContainers_ = 0;
};

inline const std::string& AssetList() {
    static const std::string text = ListWriter().Text();
    return text;
}

// The item types, stations and solar systems the list names, as one text of statements.
inline std::string AssetStaticTables() {
    std::string sql = "BEGIN;";
    for (int t = 1; t <= kTypes; ++t)
        sql += "INSERT INTO invTypes (typeID, groupID, typeName) VALUES (" + std::to_string(t) +
               ", " + std::to_string(t % 90) + ", 'Type " + std::to_string(t) + "');";
    for (int s = 0; s < kStations; ++s)
        sql += "INSERT INTO staStations (stationID, stationName, solarSystemID, regionID) "
               "VALUES (" +
               std::to_string(60000000 + s) + ", 'Station " + std::to_string(s) + "', " +
               std::to_string(30000000 + s % kSystems) + ", 10000002);";
    for (int y = 0; y < kSystems; ++y)
        sql += "INSERT INTO mapDenormalize (itemID, solarSystemID, regionID) VALUES (" +
               std::to_string(30000000 + y) + ", " + std::to_string(30000000 + y) + ", 10000002);";
    return sql + "COMMIT;";
}

// The station a location id names: offices (66/67 millions) by their fixed
// offsets, stations as they are; 0 for anything else (items in space).
inline int64_t StationOfLocation(int64_t location) {
    if (location >= 66000000 && location <= 66999999) return location - 6000001;
    if (location >= 67000000 && location <= 67999999) return location - 6000000;
    if (location >= 60000000) return location;
    return 0;
}

} // namespace bench::assets
