// orders [--all] [--csv]: the open market orders (with --all every stored
// one): item, station, price, the volume remaining of the volume entered,
// state and expiry, for people or as CSV.
#include "CommandOptions.h"
#include "DataCommands.h"
#include "ToolOutput.h"
#include "ToolSession.h"

#include "platform/Database.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

#include <cstdio>

namespace {

// The game's order states.
std::string StateName(long state) {
    // A code outside 0 to 5 keeps its number, so 7 comes out as "state 7" and a row with an
    // unfamiliar state is still listed.
    switch (state) {
    case 0:
        return "open";
    case 1:
        return "closed";
    case 2:
        return "expired or fulfilled";
    case 3:
        return "cancelled";
    case 4:
        return "pending";
    case 5:
        return "character deleted";
    default:
        return "state " + std::to_string(state);
    }
}

// Stored text as it may be shown (control characters made visible), or the
// text for a missing name.
std::string TextOr(const Variant& v, const std::string& otherwise) {
    // Only the stored text goes through PrintableText. The fallback is returned as it is, so
    // callers build it from literals and numbers, such as "Type 34".
    const std::string text = v.ToStringOrEmpty();
    return text.empty() ? otherwise : PrintableText(text);
}

// A null column counts as 0 instead of reaching ToInt64. An order with a null bid is therefore
// listed as Sell, and a null volume as 0.
int64_t Number(const Variant& v) {
    return v.IsNull() ? 0 : v.ToInt64();
}

} // namespace

// Returns 2 for a usage error, CommandFailed's result when the session or the query fails, and 0
// otherwise. An empty result is no error.
int RunOrders(ToolEnv& env, const std::vector<std::string>& args) {
    CommandOptions options(args, {}, {"all", "csv", "raw"});
    // Set before the first CSV call, since the header and the rows below are written under this
    // setting; --raw turns the guard off.
    SetCsvGuard(!options.Has("raw"));
    std::string problem = options.Problem();
    if (problem.empty() && !options.Words().empty()) problem = "takes no arguments";
    if (!problem.empty()) {
        std::fprintf(stderr,
                     "tarnlog-db orders: %s\nUsage: tarnlog-db orders [--all] [--csv [--raw]]\n",
                     problem.c_str());
        return 2;
    }
    const bool all = options.Has("all"), asCsv = options.Has("csv");
    // The session is opened after the arguments have passed, so a usage error never touches the
    // database.
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("orders", session.Problem());

    // The left joins keep an order whose type or station has no row in the static tables; an inner
    // join would drop it from the list. Its name then arrives as null and is replaced further down
    // by the ID. Sorting ends with orderID so that orders of one item at one station keep a fixed
    // sequence.
    const std::string sql =
        "SELECT o.orderID, o.typeID, o.stationID, o.price, o.volRemaining, o.volEntered, "
        "o.orderState, o.bid, o.issuedStr, o.DateValidThru, o.characterName, o.CharOrCorp, "
        "t.typeName, s.stationName FROM " +
        schema::Table("tMarketOrders") +
        " AS o LEFT JOIN invTypes AS t ON t.typeID = o.typeID LEFT JOIN staStations AS s ON "
        "s.stationID = o.stationID" +
        (all ? std::string() : " WHERE o.orderState = 0") +
        " ORDER BY s.stationName, t.typeName, o.orderID;";
    long count = 0;
    try {
        auto rs = session.Con().OpenRecordset(sql);
        // The header waits until the query has opened, so a query that fails there puts nothing on
        // stdout, while an empty result still gives a CSV with its column names.
        if (asCsv)
            WriteCsv(stdout,
                     {"OrderID", "Owner", "Kind", "Item", "TypeID", "Station", "StationID", "Price",
                      "VolumeRemaining", "VolumeEntered", "State", "Issued", "Expires"});
        // Moving on and counting both sit in the loop header, so the continue of the CSV branch
        // does neither too little nor too much.
        for (; !rs->IsEOF(); rs->MoveNext(), ++count) {
            const int64_t typeID = Number(rs->Field("typeID")),
                          stationID = Number(rs->Field("stationID"));
            // typeName is null when the join found nothing, and type 34 then reads "Type 34". The
            // station below works the same way.
            const std::string item =
                TextOr(rs->Field("typeName"), "Type " + std::to_string(typeID));
            const std::string station =
                TextOr(rs->Field("stationName"), "Station " + std::to_string(stationID));
            const std::string kind = Number(rs->Field("bid")) != 0 ? "Buy" : "Sell";
            // The suffix depends on CharOrCorp being exactly 2; a null there counts as 0 and adds
            // nothing.
            const std::string owner =
                TextOr(rs->Field("characterName"), "n/a") +
                (Number(rs->Field("CharOrCorp")) == 2 ? " for the corporation" : "");
            const Money price =
                rs->Field("price").IsNull() ? Money() : rs->Field("price").ToMoney();
            const long remaining = Number(rs->Field("volRemaining"));
            const long entered = Number(rs->Field("volEntered"));
            const std::string state = StateName(Number(rs->Field("orderState")));
            const std::string expires = CsvValue(rs->Field("DateValidThru"));
            if (asCsv) {
                // These thirteen values must stay in the order of the header above, because
                // nothing ties a value to its column name but its position.
                WriteCsv(stdout,
                         {CsvValue(rs->Field("orderID")), owner, kind, item, std::to_string(typeID),
                          station, std::to_string(stationID), price.ToString(),
                          std::to_string(remaining), std::to_string(entered), state,
                          rs->Field("issuedStr").ToStringOrEmpty(), expires});
                continue;
            }
            std::printf("%s %s at %s: %s, %s of %s left, %s, expires %s (%s)\n", kind.c_str(),
                        item.c_str(), station.c_str(), (GroupedISK(price) + " ISK").c_str(),
                        GroupedCount(remaining).c_str(), GroupedCount(entered).c_str(),
                        state.c_str(), expires.c_str(), owner.c_str());
        }
        rs->Close();
    } catch (const std::exception& e) {
        // A failure in the middle of the loop leaves the rows already printed on stdout, so a
        // caller has to look at the exit code to know the list is complete.
        return CommandFailed("orders", "the market orders of " + session.DatabaseName() +
                                           " cannot be read: " + e.what());
    }
    // The CSV ends with its last record; the sentence with the count belongs to the text form.
    if (asCsv) {
        std::fflush(stdout);
        return 0;
    }
    CommandOutcome(std::to_string(count) + (all ? " stored" : " open") + " market orders in " +
                   session.DatabaseName() + ".");
    return 0;
}
