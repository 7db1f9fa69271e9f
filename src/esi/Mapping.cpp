/*
 * Turns the JSON bodies of API answers into rows of named text fields or into small plain values.
 * Row lists go through MapList, which runs a function for the kind of row over each object and
 * voids the whole answer if a required number is missing; optional fields fall back to a default
 * instead. Nothing is looked up here: ids that need a name, player structures and unknown
 * enumeration texts are collected beside the rows for the caller. Assets takes two steps, first a
 * flat list from Assets, then AssetTree, which links the items by index.
 */
#include "esi/Mapping.h"

#include "esi/Tables.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace esi {

namespace {

using simdjson::dom::element;
using simdjson::dom::object;

// One parser per thread: it keeps its buffers between answers.
simdjson::dom::parser& Parser() {
    // Elements and string views taken from an answer point into this parser and die with the next
    // parse on the same thread. Whatever outlives a function must be copied out, and a row mapper
    // must not parse another body while its list is being walked.
    thread_local simdjson::dom::parser parser;
    return parser;
}

bool ParseArray(const std::string& body, simdjson::dom::array& out, std::string& error) {
    element doc;
    if (auto e = Parser().parse(body).get(doc); e) {
        error = std::string("the answer is no JSON: ") + simdjson::error_message(e);
        return false;
    }
    if (auto e = doc.get_array().get(out); e) {
        error = "the answer is no JSON list";
        return false;
    }
    return true;
}

std::optional<int64_t> Int(const object& o, std::string_view key) {
    int64_t v = 0;
    // A missing key, a null, a fraction, a text and a number beyond 64 bits all end here alike, so
    // callers cannot tell them apart.
    if (o[key].get(v)) return std::nullopt;
    return v;
}
std::optional<double> Real(const object& o, std::string_view key) {
    double v = 0;
    element e;
    if (o[key].get(e)) return std::nullopt;
    // An amount may be written as 12.5 or as 12; an element that does not read as a double is
    // tried as an integer before it is given up.
    if (e.get(v)) {
        int64_t i = 0;
        if (e.get(i)) return std::nullopt;
        v = static_cast<double>(i);
    }
    return v;
}
std::string_view Str(const object& o, std::string_view key) {
    std::string_view v;
    // A missing key and a value that is no string both give an empty view. A view that is not
    // empty points into the parser's buffer, so it is copied before it is kept.
    if (o[key].get(v)) return {};
    return v;
}
bool Bool(const object& o, std::string_view key) {
    bool v = false;
    if (o[key].get(v)) return false;
    return v;
}

std::string IntText(const object& o, std::string_view key) {
    const std::optional<int64_t> v = Int(o, key);
    return v ? std::to_string(*v) : std::string();
}

// Thrown for a row that cannot be used and caught in MapList and Assets, so it does not leave this
// file; callers see an error text instead.
struct Missing : std::runtime_error {
    using std::runtime_error::runtime_error;
};
int64_t Need(const object& o, std::string_view key) {
    std::optional<int64_t> v = Int(o, key);
    if (!v) throw Missing("a row without " + std::string(key));
    return *v;
}

// Room for the fields of a mapped row and the names the download adds.
constexpr size_t kFieldsPerRow = 18;
// The same for an item of an asset list.
constexpr size_t kFieldsPerItem = 8;

// The frame every list of rows shares: the answer parsed, each element an
// object handed to mapRow(object, row, out), which names the row's id in
// out.ids; a row without a field it needs makes the whole answer unusable.
template <class MapRow> MappedRows MapList(const std::string& body, const MapRow& mapRow) {
    MappedRows out;
    simdjson::dom::array list;
    if (!ParseArray(body, list, out.error)) return out;
    try {
        out.rows.reserve(list.size());
        for (element e : list) {
            object o;
            if (e.get(o)) throw Missing("a row that is no object");
            FieldRow row;
            row.Reserve(kFieldsPerRow);
            mapRow(o, row, out);
            out.rows.push_back(std::move(row));
        }
    } catch (const Missing& m) {
        // Only the rows are cleared. The ids and sets may still hold entries from rows mapped
        // before the bad one, so parsed has to be checked before they are used. An empty list does
        // not come this way: it is parsed, with no rows.
        out.rows.clear();
        out.error = m.what();
        return out;
    }
    out.parsed = true;
    return out;
}

} // namespace

// Only the length and the five separators are checked, not the digits. What follows the seconds is
// cut off, so "2016-10-24T09:00:00.250Z" gives "2016-10-24 09:00:00" and a zone other than Z would
// be dropped unconverted.
std::string DateText(std::string_view iso) {
    // yyyy-mm-ddThh:nn:ss[.fff]Z
    if (iso.size() < 19 || iso[4] != '-' || iso[7] != '-' || iso[10] != 'T' || iso[13] != ':' ||
        iso[16] != ':')
        return std::string();
    std::string text(iso.substr(0, 19));
    text[10] = ' ';
    return text;
}

std::string MoneyText(double value) {
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double,
    // with no exponent and a point as decimal sign whatever the locale: 1234.5 gives "1234.5" and
    // 100 gives "100". A number too long for the buffer, such as 1e70 with its 71 digits, gives
    // "0".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

std::string Int32Text(int64_t value) {
    // Both limits still fit: 2147483647 keeps its digits, 2147483648 becomes "0".
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return "0";
    return std::to_string(value);
}

std::optional<int32_t> RangeNumber(std::string_view range) {
    if (range == "station") return -1;
    if (range == "solarsystem") return 0;
    if (range == "region") return 32767;
    int32_t jumps = 0;
    // The whole text has to be the number, so "5" gives 5 while "5 jumps", "+5" and an empty text
    // give nothing. "0" is turned down as well, since 0 is reached only through "solarsystem".
    auto [end, ec] = std::from_chars(range.data(), range.data() + range.size(), jumps);
    if (ec != std::errc() || end != range.data() + range.size() || jumps < 1 || jumps > 40)
        return std::nullopt;
    return jumps;
}

std::optional<Money> Balance(const std::string& body) {
    element doc;
    if (Parser().parse(body).get(doc)) return std::nullopt;
    double v = 0;
    // The body is a bare number, not an object. It takes the same way through MoneyText as the
    // corporation balances, so both kinds are converted alike.
    if (doc.get(v)) {
        int64_t i = 0;
        if (doc.get(i)) return std::nullopt;
        v = static_cast<double>(i);
    }
    return Money::ParseLeading(MoneyText(v));
}

std::optional<std::vector<std::pair<int32_t, Money>>> CorporationBalances(const std::string& body) {
    simdjson::dom::array list;
    std::string error;
    if (!ParseArray(body, list, error)) return std::nullopt;
    std::vector<std::pair<int32_t, Money>> out;
    for (element e : list) {
        object o;
        if (e.get(o)) return std::nullopt;
        const std::optional<int64_t> division = Int(o, "division");
        const std::optional<double> balance = Real(o, "balance");
        // One unusable division voids the whole answer, so the caller never gets a partial set of
        // wallets. An empty list is a valid answer and gives an empty vector, not nullopt.
        if (!division || !balance) return std::nullopt;
        out.emplace_back(static_cast<int32_t>(*division), Money::ParseLeading(MoneyText(*balance)));
    }
    return out;
}

MappedRows Journal(const std::string& body) {
    return MapList(body, [&](const object& o, FieldRow& row, MappedRows& out) {
        const int64_t id = Need(o, "id");
        out.ids.push_back(id);
        row.Add("date", DateText(Str(o, "date")));
        row.Add("refID", std::to_string(id));
        const std::string_view refType = Str(o, "ref_type");
        const std::optional<int32_t> refTypeID = RefTypeID(refType);
        std::string reason(Str(o, "reason"));
        if (!refTypeID) {
            // kept, with the type's text, until the tables know its number
            out.unknownEnums.insert(std::string(refType));
            // For an unknown type "new_type" the reason "rent" becomes "new_type: rent", and an
            // empty reason becomes "new_type". The row then carries refTypeID 0, so this text is
            // what still tells the type.
            reason = reason.empty() ? std::string(refType) : std::string(refType) + ": " + reason;
        }
        row.Add("refTypeID", std::to_string(refTypeID.value_or(0)));
        const std::optional<int64_t> first = Int(o, "first_party_id");
        const std::optional<int64_t> second = Int(o, "second_party_id");
        if (first) out.namesWanted.insert(*first);
        if (second) out.namesWanted.insert(*second);
        // the fields in the order the import reads them (the XML documents'),
        // the names held free for the caller, who looks them up
        row.Add("ownerName1", std::string());
        row.Add("ownerID1", first ? Int32Text(*first) : "0");
        row.Add("ownerName2", std::string());
        row.Add("ownerID2", second ? Int32Text(*second) : "0");
        const std::optional<int64_t> context = Int(o, "context_id");
        const std::string_view contextType = Str(o, "context_id_type");
        // the XML documents named the character, corporation or place an entry is about
        if (context && (contextType == "character_id" || contextType == "corporation_id" ||
                        contextType == "alliance_id" || contextType == "system_id" ||
                        contextType == "eve_system" || contextType == "station_id"))
            out.namesWanted.insert(*context);
        // a place keeps its id (a player structure's is beyond 32 bits); another
        // id beyond 32 bits (a market transaction) goes into the text, as the
        // XML documents gave transaction ids
        const bool place = contextType == "structure_id" || contextType == "station_id";
        if (context && contextType == "structure_id") out.structures.insert(*context);
        // A structure_id of 1035466617946 stays whole in argID1 and leaves argName1 empty. An id
        // of another type, say 5000000000, does not fit 32 bits: argID1 becomes "0" and argName1
        // "5000000000". Without a context argID1 is "0" and argName1 empty.
        std::string contextID = !context ? "0"
                                : place  ? std::to_string(*context)
                                         : Int32Text(*context);
        // Has to come before the next line, which moves contextID away.
        row.Add("argName1", context && contextID == "0" ? std::to_string(*context) : std::string());
        row.Add("argID1", std::move(contextID));
        row.Add("amount", MoneyText(Real(o, "amount").value_or(0)));
        row.Add("balance", MoneyText(Real(o, "balance").value_or(0)));
        row.Add("reason", std::move(reason));
        // Without a receiver the field is empty text, not "0", while a missing tax below is
        // written as 0.
        row.Add("taxReceiverID", IntText(o, "tax_receiver_id"));
        row.Add("taxAmount", MoneyText(Real(o, "tax").value_or(0)));
    });
}

MappedRows Transactions(const std::string& body, bool corporation) {
    return MapList(body, [&](const object& o, FieldRow& row, MappedRows& out) {
        const int64_t id = Need(o, "transaction_id");
        out.ids.push_back(id);
        const int64_t client = Need(o, "client_id");
        out.namesWanted.insert(client);
        row.Add("transactionDateTime", DateText(Str(o, "date")));
        row.Add("transactionID", std::to_string(id));
        row.Add("quantity", std::to_string(Need(o, "quantity")));
        row.Add("typeID", std::to_string(Need(o, "type_id")));
        row.Add("price", MoneyText(Real(o, "unit_price").value_or(0)));
        row.Add("clientID", Int32Text(client));
        const int64_t location = Need(o, "location_id");
        // The station field keeps the full id even for a structure, unlike clientID, which is cut
        // to "0" beyond 32 bits. The id also goes into structures so that the caller can learn
        // about the place.
        if (IsStructureID(location)) out.structures.insert(location);
        row.Add("stationID", std::to_string(location));
        row.Add("transactionType", Bool(o, "is_buy") ? "buy" : "sell");
        // In a character's answer only an is_personal that is true gives "personal"; a missing one
        // reads as false and gives "corporation".
        row.Add("transactionFor",
                corporation || !Bool(o, "is_personal") ? "corporation" : "personal");
        row.Add("journalTransactionID", IntText(o, "journal_ref_id"));
    });
}

MappedRows Orders(const std::string& body, bool history, int64_t characterID) {
    return MapList(body, [&](const object& o, FieldRow& row, MappedRows& out) {
        const int64_t id = Need(o, "order_id");
        out.ids.push_back(id);
        // Without history the order is open and stays 0, and the state field is not read at all.
        int32_t state = 0;
        if (history) {
            const std::string_view s = Str(o, "state");
            if (s == "expired")
                state = 2;
            else if (s == "cancelled")
                state = 3;
            else {
                // a state this program does not know is not imported (as pending)
                out.unknownEnums.insert("state " + std::string(s));
                state = 4;
            }
        }
        const std::string_view rangeText = Str(o, "range");
        const std::optional<int32_t> range = RangeNumber(rangeText);
        if (!range) out.unknownEnums.insert("range " + std::string(rangeText));
        const std::optional<int64_t> issuer = Int(o, "issued_by");
        const std::optional<int64_t> division = Int(o, "wallet_division");
        row.Add("orderID", std::to_string(id));
        // An answer that names the issuer wins over characterID, which only fills in where
        // issued_by is missing.
        row.Add("charID", Int32Text(issuer.value_or(characterID)));
        const int64_t location = Need(o, "location_id");
        if (IsStructureID(location)) out.structures.insert(location);
        row.Add("stationID", std::to_string(location));
        row.Add("volEntered", std::to_string(Need(o, "volume_total")));
        row.Add("volRemaining", std::to_string(Need(o, "volume_remain")));
        row.Add("minVolume", IntText(o, "min_volume"));
        row.Add("orderState", std::to_string(state));
        row.Add("typeID", std::to_string(Need(o, "type_id")));
        // an unknown range is kept as the widest, so the order is not lost
        row.Add("range", std::to_string(range.value_or(32767)));
        // Wallet divisions count from 1 and account keys from 1000, so division 1 gives 1000 and
        // division 7 gives 1006. An order without a division goes to 1000.
        row.Add("accountKey", std::to_string(division ? 999 + *division : 1000));
        row.Add("duration", std::to_string(Need(o, "duration")));
        row.Add("escrow", MoneyText(Real(o, "escrow").value_or(0)));
        row.Add("price", MoneyText(Real(o, "price").value_or(0)));
        row.Add("bid", Bool(o, "is_buy_order") ? "1" : "0");
        row.Add("issued", DateText(Str(o, "issued")));
    });
}

std::optional<std::vector<int64_t>> Members(const std::string& body) {
    simdjson::dom::array list;
    std::string error;
    if (!ParseArray(body, list, error)) return std::nullopt;
    std::vector<int64_t> ids;
    for (element e : list) {
        int64_t id = 0;
        // A single entry that is no integer voids the list, so a shortened member list is not
        // mistaken for the full one.
        if (e.get(id)) return std::nullopt;
        ids.push_back(id);
    }
    return ids;
}

std::optional<std::vector<AssetItem>> Assets(const std::string& body, std::string& error) {
    simdjson::dom::array list;
    // Both ways to fail fill error, here through ParseArray and below from the exception. An empty
    // list succeeds with no items.
    if (!ParseArray(body, list, error)) return std::nullopt;
    std::vector<AssetItem> items;
    items.reserve(list.size());
    try {
        for (element e : list) {
            object o;
            if (e.get(o)) throw Missing("a row that is no object");
            AssetItem item;
            item.itemID = Need(o, "item_id");
            item.locationID = Need(o, "location_id");
            item.typeID = static_cast<int32_t>(Need(o, "type_id"));
            item.quantity = Need(o, "quantity");
            item.locationFlag = std::string(Str(o, "location_flag"));
            item.locationType = std::string(Str(o, "location_type"));
            item.singleton = Bool(o, "is_singleton");
            item.blueprintCopy = Bool(o, "is_blueprint_copy");
            items.push_back(std::move(item));
        }
    } catch (const Missing& m) {
        error = m.what();
        return std::nullopt;
    }
    return items;
}

docimport::FieldTree AssetTree(const std::vector<AssetItem>& items,
                               std::set<std::string>& unknown) {
    docimport::FieldTree tree;
    // Node i belongs to items[i] throughout, and contents and top hold such indexes rather than
    // pointers or item ids. The nodes are created up front so that a container can be linked even
    // when it is listed after its contents.
    tree.nodes.resize(items.size());
    std::unordered_map<int64_t, size_t> byItem;
    byItem.reserve(items.size());
    // With a repeated itemID emplace keeps the first index. The later item still gets its own
    // node, but contents naming that id hang under the first.
    for (size_t i = 0; i < items.size(); ++i)
        byItem.emplace(items[i].itemID, i);
    std::vector<bool> reached(items.size(), false);
    std::vector<size_t> parentOf(items.size(), SIZE_MAX);
    for (size_t i = 0; i < items.size(); ++i) {
        const AssetItem& item = items[i];
        const auto container = byItem.find(item.locationID);
        // An item that gives its own id as location is no content of itself; it stays a top row
        // with that locationID.
        const bool content = container != byItem.end() && container->second != i;
        if (content) parentOf[i] = container->second;
        FieldRow& row = tree.nodes[i].row;
        row.Reserve(kFieldsPerItem);
        row.Add("itemID", std::to_string(item.itemID));
        if (!content) row.Add("locationID", std::to_string(item.locationID));
        row.Add("typeID", std::to_string(item.typeID));
        row.Add("quantity", Int32Text(item.quantity));
        const std::optional<int32_t> flag = LocationFlagID(item.locationFlag);
        if (!flag) unknown.insert("location_flag " + item.locationFlag);
        row.Add("flag", std::to_string(flag.value_or(0)));
        row.Add("singleton", item.singleton ? "1" : "0");
        // The copy is tested first because a blueprint copy can also be a singleton, and then -2
        // has to win over -1. A plain stack gets no rawQuantity at all.
        if (item.blueprintCopy)
            row.Add("rawQuantity", "-2");
        else if (item.singleton)
            row.Add("rawQuantity", "-1");
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (parentOf[i] != SIZE_MAX)
            tree.nodes[parentOf[i]].contents.push_back(i);
        else
            tree.top.push_back(i);
    // mark what the top rows reach; the rest hangs in a loop of containers
    std::vector<size_t> stack(tree.top.begin(), tree.top.end());
    // An explicit stack instead of recursion, so the depth of nested containers does not use up
    // the call stack.
    while (!stack.empty()) {
        const size_t at = stack.back();
        stack.pop_back();
        if (reached[at]) continue;
        reached[at] = true;
        for (size_t c : tree.nodes[at].contents)
            stack.push_back(c);
    }
    // An item still unreached must have a parent, since those without one are in top and were
    // marked above; that makes parentOf[i] a valid index here.
    for (size_t i = 0; i < items.size(); ++i) {
        if (reached[i]) continue;
        // cut the loop here: the item becomes a top row at its location
        std::vector<size_t>& siblings = tree.nodes[parentOf[i]].contents;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), i), siblings.end());
        // The row was built as content, without a locationID, and as a top row it needs one. The
        // value is still the id of the container it was cut from.
        tree.nodes[i].row.Set("locationID", std::to_string(items[i].locationID));
        tree.top.push_back(i);
        stack.push_back(i);
        // Marking everything below the new top row cuts a loop only once. If A lies in B, B in A
        // and C in A, listed in that order, A is taken out of B and becomes the top row; B and C
        // are reached from it and are skipped when their turn comes.
        while (!stack.empty()) {
            const size_t at = stack.back();
            stack.pop_back();
            if (reached[at]) continue;
            reached[at] = true;
            for (size_t c : tree.nodes[at].contents)
                stack.push_back(c);
        }
    }
    return tree;
}

std::optional<StructureInfo> Structure(const std::string& body) {
    element doc;
    object o;
    if (Parser().parse(body).get(doc) || doc.get(o)) return std::nullopt;
    StructureInfo info;
    info.name = std::string(Str(o, "name"));
    info.solarSystemID = Int(o, "solar_system_id").value_or(0);
    info.typeID = Int(o, "type_id").value_or(0);
    info.ownerID = Int(o, "owner_id").value_or(0);
    // A structure without a name counts as no answer, whereas a missing system, type or owner is
    // only stored as 0.
    if (info.name.empty()) return std::nullopt;
    return info;
}

std::optional<std::set<std::string>> Roles(const std::string& body) {
    element doc;
    simdjson::dom::array list;
    // Looking up "roles" in a document that is no object is an error too, so it also ends in
    // nullopt. An empty list gives an empty set instead: the character was answered for and has no
    // roles there.
    if (Parser().parse(body).get(doc) || doc["roles"].get(list)) return std::nullopt;
    std::set<std::string> roles;
    for (element e : list) {
        std::string_view role;
        // An entry that is no string is skipped and does not void the others.
        if (!e.get(role)) roles.emplace(role);
    }
    return roles;
}

std::vector<std::pair<int64_t, std::string>> Names(const std::string& body) {
    std::vector<std::pair<int64_t, std::string>> out;
    simdjson::dom::array list;
    std::string error;
    // Names are handled leniently: an unreadable answer gives the same empty list as an answer
    // without names, and an element without a usable id is left out. One with an id but no name is
    // kept with an empty name, so callers should expect that.
    if (!ParseArray(body, list, error)) return out;
    for (element e : list) {
        object o;
        if (e.get(o)) continue;
        const std::optional<int64_t> id = Int(o, "id");
        const std::string_view name = Str(o, "name");
        if (id) out.emplace_back(*id, std::string(name));
    }
    return out;
}

} // namespace esi
