/*
 * Answers two JSON price routes from files below "prices" and leaves every other path to the
 * caller by returning nothing. Handle picks the route and takes the file from Get, which keeps the
 * text, parsed JSON and ETag until the file's time or size changes. Aggregates are cut down to the
 * requested ids, while market prices go out whole with cache headers or as a 304. The mutex covers
 * only the cache; the files handed out are const and shared, so answers are built without it.
 */
#include "JsonPriceRoutes.h"

#include <fstream>
#include <functional>
#include <iomanip>
#include <sstream>

namespace {

constexpr const char* kAggregatesFile = "aggregates.json";
constexpr const char* kMarketPricesFile = "markets_prices.json";

// An HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

JsonPriceRoutes::Answer Error(int status, const std::string& message) {
    JsonPriceRoutes::Answer a;
    a.status = status;
    a.body = nlohmann::json{{"error", message}}.dump();
    return a;
}

// The requested ids of a comma list: plain decimal ids only.
std::vector<std::string> Ids(const std::string& list) {
    std::vector<std::string> ids;
    std::istringstream in(list);
    for (std::string id; std::getline(in, id, ',');) {
        // For an id of blanks only, find gives npos and the first erase empties it; the second
        // then has nothing to remove.
        id.erase(0, id.find_first_not_of(' '));
        id.erase(id.find_last_not_of(' ') + 1);
        // Anything but 1 to 12 digits is skipped without an error, so "34,abc, 35" gives 34 and
        // 35.
        if (!id.empty() && id.size() <= 12 &&
            id.find_first_not_of("0123456789") == std::string::npos)
            ids.push_back(id);
    }
    return ids;
}

// Joins repeated fields, so "types=34&types=35" reads like "types=34,35". An absent field gives an
// empty text.
std::string Field(const std::multimap<std::string, std::string>& query, const std::string& name) {
    std::string value;
    for (auto [it, end] = query.equal_range(name); it != end; ++it)
        value += (value.empty() ? "" : ",") + it->second;
    return value;
}

} // namespace

JsonPriceRoutes::JsonPriceRoutes(std::filesystem::path root, long long cacheSeconds)
    : root_(std::move(root)), cacheSeconds_(cacheSeconds) {}

// Null when the file is missing or can't be read. A replaced file lives on for the requests that
// still hold its pointer.
std::shared_ptr<const JsonPriceRoutes::File> JsonPriceRoutes::Get(const std::string& name) const {
    const std::filesystem::path path = root_ / "prices" / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    // Time and size are taken before the content is read. If the file is rewritten in between, the
    // entry carries the old stamp and the next request reads it again.
    const auto time = std::filesystem::last_write_time(path, ec);
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return nullptr;
    // Held through reading and parsing, so requests that arrive together load a changed file once.
    std::lock_guard lock(mutex_);
    auto it = files_.find(name);
    if (it != files_.end() && it->second.time == time && it->second.size == size)
        return it->second.file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream text;
    text << in.rdbuf();
    auto file = std::make_shared<File>();
    file->text = text.str();
    // The false turns exceptions off: bad JSON gives a discarded value, for which is_object() is
    // false.
    file->json = nlohmann::json::parse(file->text, nullptr, false);
    std::ostringstream etag;
    // Hash of the content as 16 hex digits, with the quotes as part of the ETag, since Handle
    // compares the header with the whole string.
    etag << '"' << std::hex << std::setw(16) << std::setfill('0')
         << std::hash<std::string>{}(file->text) << '"';
    file->etag = etag.str();
    files_[name] = {time, size, file};
    return file;
}

std::optional<JsonPriceRoutes::Answer>
JsonPriceRoutes::Handle(const std::string& path,
                        const std::multimap<std::string, std::string>& query,
                        const std::string& ifNoneMatch) const {
    if (path == "/aggregates/" || path == "/aggregates") {
        // One of the two must be given, but its value doesn't affect the answer: the same file
        // serves every region and station.
        if (Field(query, "region").empty() && Field(query, "station").empty())
            return Error(400, "region or station required");
        std::shared_ptr<const File> file = Get(kAggregatesFile);
        if (!file) return Error(404, "no aggregates");
        Answer a;
        if (!file->json.is_object()) {
            a.body = file->text; // served as it is
            return a;
        }
        nlohmann::json answer = nlohmann::json::object();
        // Ids the file doesn't hold are left out of the answer; without usable ids it is an empty
        // object.
        for (const std::string& id : Ids(Field(query, "types")))
            if (auto it = file->json.find(id); it != file->json.end()) answer[id] = *it;
        a.body = answer.dump();
        return a;
    }
    if (path == "/markets/prices" || path == "/markets/prices/") {
        std::shared_ptr<const File> file = Get(kMarketPricesFile);
        if (!file) return Error(404, "no market prices");
        Answer a;
        const std::time_t now = std::time(nullptr);
        a.headers = {{"ETag", file->etag},
                     {"Date", HttpDate(now)},
                     {"Expires", HttpDate(now + static_cast<std::time_t>(cacheSeconds_))},
                     {"Cache-Control", "public, max-age=" + std::to_string(cacheSeconds_)}};
        // Needs an exact match with the one ETag; a list or "*" gets the full answer. The 304
        // keeps the headers set above and has no body.
        if (!ifNoneMatch.empty() && ifNoneMatch == file->etag) {
            a.status = 304;
            return a;
        }
        a.body = file->text;
        return a;
    }
    return std::nullopt;
}
