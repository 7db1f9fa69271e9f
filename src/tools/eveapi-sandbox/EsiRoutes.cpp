/*
 * Serves ESI-like JSON answers from files under root_. Answer handles the name lookup itself;
 * otherwise it finds the route with Match, checks the token, reads the file named after the path,
 * expands its dates, cuts out the page asked for and adds the cache headers. Its answers leave
 * through Finish, which sets the status before LimitHeaders counts it. The recent error times in
 * errors_ are kept across requests and guarded by mutex_.
 */
#include "EsiRoutes.h"

#include "ServerTime.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Routes and how they page.
enum class Paging { None, Pages, FromID };

// A FromID route must name its idField, since the sort and the from_id cut read it; the other
// routes leave it null.
struct Route {
    const char* prefix; // "/characters/" or "/corporations/"
    const char* rest;   // after the id; "{d}" stands for a division 1 to 7
    Paging paging;
    const char* idField; // the id of a from_id route's rows
};

// Match compares the whole rest of the path, so the order of these rows does not matter. Answer
// treats the id after a prefix other than the corporations and structures ones as a character's.
constexpr Route kRoutes[] = {
    {"/characters/", "/wallet", Paging::None, nullptr},
    {"/characters/", "/wallet/journal", Paging::Pages, nullptr},
    {"/characters/", "/wallet/transactions", Paging::FromID, "transaction_id"},
    {"/characters/", "/orders", Paging::None, nullptr},
    {"/characters/", "/orders/history", Paging::Pages, nullptr},
    {"/characters/", "/assets", Paging::Pages, nullptr},
    {"/characters/", "/roles", Paging::None, nullptr},
    {"/corporations/", "/wallets", Paging::None, nullptr},
    {"/corporations/", "/wallets/{d}/journal", Paging::Pages, nullptr},
    {"/corporations/", "/wallets/{d}/transactions", Paging::FromID, "transaction_id"},
    {"/corporations/", "/orders", Paging::Pages, nullptr},
    {"/corporations/", "/orders/history", Paging::Pages, nullptr},
    {"/corporations/", "/assets", Paging::Pages, nullptr},
    {"/corporations/", "/members", Paging::None, nullptr},
    // a structure the demo characters may see; any other is forbidden
    {"/universe/structures/", "", Paging::None, nullptr},
};

bool AllDigits(const std::string& s) {
    // The lambda takes unsigned char because isdigit is undefined for negative char values.
    return !s.empty() && s.size() <= 19 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The route of a path, with its path made canonical (no trailing slash);
// only plain decimal ids get through, so no request can reach another file.
const Route* Match(std::string path, std::string& canonical) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    for (const Route& r : kRoutes) {
        const std::string prefix = r.prefix;
        if (path.rfind(prefix, 0) != 0) continue;
        const size_t idEnd = path.find('/', prefix.size());
        const std::string id = path.substr(prefix.size(), idEnd - prefix.size());
        if (!AllDigits(id)) continue;
        std::string rest = idEnd == std::string::npos ? std::string() : path.substr(idEnd);
        std::string pattern = r.rest;
        if (size_t d = pattern.find("{d}"); d != std::string::npos) {
            // For /wallets/3/journal the division is the character at position 9, and the pattern
            // becomes /wallets/3/journal. /wallets/12/journal gives the pattern
            // /wallets/1/journal, which fails the comparison below. The length check comes first
            // so that rest[d] exists.
            if (rest.size() <= d || rest[d] < '1' || rest[d] > '7') continue;
            pattern.replace(d, 3, std::string(1, rest[d]));
        }
        if (rest != pattern) continue;
        canonical = path;
        return &r;
    }
    return nullptr;
}

std::optional<std::string> ReadText(const std::filesystem::path& file) {
    // The error code keeps is_regular_file from throwing; a missing file or a directory gives
    // nothing, an empty file gives empty text.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string HttpDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

std::string Query(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

} // namespace

bool EsiRoutes::Claims(const std::string& path) {
    std::string canonical;
    return path == "/universe/names" || path == "/universe/names/" || Match(path, canonical);
}

// Gives 0 when the request may go on, otherwise the status to answer with. For a corporation,
// members.json lists the character IDs to try, and one match among them is enough.
int EsiRoutes::TokenCheck(const httplib::Request& req, bool corporation, int64_t ownerID) const {
    if (req.get_header_value("Authorization") == std::string("Bearer ") + kDemoToken) return 0;
    if (!corporation) return sso_.CheckBearer(req, ownerID, "");
    // a corporation's routes: the token of one of its members
    json members = json::parse(
        ReadText(root_ / "esi" / "corporations" / (std::to_string(ownerID) + "/members.json"))
            .value_or("[]"),
        nullptr, false);
    // A missing or malformed list leaves 401. One 403 outweighs the 401s, so members giving 401,
    // 403, 401 end in 403.
    int status = 401;
    if (members.is_array())
        for (const json& m : members)
            if (m.is_number_integer()) {
                const int check = sso_.CheckBearer(req, m.get<int64_t>(), "");
                if (check == 0) return 0;
                if (check == 403) status = 403;
            }
    return status;
}

// Needs res.status already set, since it counts this answer before writing what remains.
void EsiRoutes::LimitHeaders(httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // Times are appended in order, so the oldest is in front and the loop can stop at the first
    // one within 60 seconds.
    while (!errors_.empty() && now - errors_.front() > std::chrono::seconds(60))
        errors_.pop_front();
    const bool error = res.status >= 400;
    if (error) errors_.push_back(now);
    const long remain = std::max<long>(0, kErrorWindow - static_cast<long>(errors_.size()));
    // Seconds until the oldest error drops out: 45 seconds old gives 15. One exactly 60 seconds
    // old is still held and gives 0, which is raised to 1 below.
    const long reset =
        errors_.empty()
            ? 60
            : 60 - std::chrono::duration_cast<std::chrono::seconds>(now - errors_.front()).count();
    res.set_header("X-ESI-Error-Limit-Remain", std::to_string(remain));
    res.set_header("X-ESI-Error-Limit-Reset", std::to_string(std::max<long>(1, reset)));
    if (res.status == 420 || res.status == 429) res.set_header("Retry-After", "2");
}

void EsiRoutes::Finish(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    if (!body.empty() || status != 304) res.set_content(body, "application/json; charset=utf-8");
    LimitHeaders(res);
}

void EsiRoutes::Answer(const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/universe/names", 0) == 0) {
        json names =
            json::parse(ReadText(root_ / "esi" / "names.json").value_or("{}"), nullptr, false);
        json ids = json::parse(req.body, nullptr, false);
        // A missing names.json counts as an empty object, so it leads to 404 at the first id; a
        // malformed one gives 400 here.
        if (!ids.is_array() || names.is_discarded()) {
            Finish(res, 400, R"({"error":"a list of ids, please"})");
            return;
        }
        json out = json::array();
        for (const json& id : ids) {
            const std::string key =
                id.is_number_integer() ? std::to_string(id.get<long long>()) : std::string();
            // as ESI does: one id it cannot name refuses the whole batch
            if (!names.contains(key)) {
                Finish(res, 404, R"({"error":"Ensure all IDs are valid before resolving."})");
                return;
            }
            out.push_back({{"id", id},
                           {"name", names[key]["name"]},
                           {"category", names[key].value("category", "character")}});
        }
        Finish(res, 200, out.dump());
        return;
    }

    std::string path;
    const Route* route = Match(req.path, path);
    if (!route) {
        Finish(res, 404, R"({"error":"Not found"})");
        return;
    }
    const bool corporation = std::string(route->prefix) == "/corporations/";
    const bool structure = std::string(route->prefix) == "/universe/structures/";
    const size_t idStart = std::string(route->prefix).size();
    // a structure is asked for with any character's token
    const int64_t owner =
        structure ? 0 : std::stoll(path.substr(idStart, path.find('/', idStart) - idStart));
    if (const int check = TokenCheck(req, corporation, owner); check != 0) {
        Finish(res, check,
               check == 401 ? R"({"error":"authentication failure"})"
                            : R"({"error":"token not valid for this owner"})");
        return;
    }
    // The leading slash is dropped because joining an absolute path would replace root_.
    // /characters/42/wallet/ reads esi/characters/42/wallet.json.
    const std::filesystem::path file = root_ / "esi" / (path.substr(1) + ".json");
    std::optional<std::string> text = ReadText(file);
    if (!text) {
        if (structure)
            Finish(res, 403, R"({"error":"Forbidden"})");
        else
            Finish(res, 404, R"({"error":"Not found"})");
        return;
    }
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    const std::time_t modified =
        ec ? std::time(nullptr)
           : std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));

    // the fixtures' dates count from the sandbox's start, written as ESI writes them
    static const std::regex kStoredDate("\"(\\d{4}-\\d{2}-\\d{2}) (\\d{2}:\\d{2}:\\d{2})\"");
    // The tokens are expanded first so that dates they produce in the stored form are rewritten
    // too: the space between date and time becomes T, and a Z is appended.
    text = std::regex_replace(ServerTime::ExpandTokens(*text, anchor_), kStoredDate, "\"$1T$2Z\"");
    std::string body = *text;
    int32_t pages = 1;
    if (route->paging != Paging::None) {
        json all = json::parse(*text, nullptr, false);
        if (!all.is_array()) {
            Finish(res, 500, R"({"error":"the sandbox's file is no list"})");
            return;
        }
        long size = kDefaultPageSize;
        // Text that is no number reads as 0 and so gives pages of one row.
        if (auto custom = ReadText(root_ / "esi" / "page-size.txt"))
            size = std::max(1L, std::strtol(custom->c_str(), nullptr, 10));
        json page = json::array();
        if (route->paging == Paging::Pages) {
            // Rounded up: 5 rows at size 2 give (5 + 1) / 2 = 3 pages. An empty list still has
            // page 1, answered with an empty array.
            pages = static_cast<int32_t>(
                std::max<size_t>(1, (all.size() + static_cast<size_t>(size) - 1) / size));
            const long number = std::max(1L, std::strtol(Query(req, "page").c_str(), nullptr, 10));
            if (number > pages) {
                Finish(res, 404, R"({"error":"Requested page does not exist!"})");
                return;
            }
            for (size_t i = static_cast<size_t>((number - 1) * size);
                 i < all.size() && i < static_cast<size_t>(number * size); ++i)
                page.push_back(all[i]);
        } else {
            // newest first, the from_id row included
            std::sort(all.begin(), all.end(), [&](const json& a, const json& b) {
                return a.value(route->idField, 0LL) > b.value(route->idField, 0LL);
            });
            const std::string from = Query(req, "from_id");
            const long long fromID = AllDigits(from) ? std::stoll(from) : 0;
            for (const json& row : all) {
                if (static_cast<long>(page.size()) >= size) break;
                // The row with fromID itself is kept, so a caller that passes the last id it got
                // sees that row again.
                if (fromID == 0 || row.value(route->idField, 0LL) <= fromID) page.push_back(row);
            }
        }
        body = page.dump();
    }

    // The file time is part of the tag, so a rewritten file counts as changed even with the same
    // content. std::hash promises equal values only within one run, so tags may change after a
    // restart.
    const std::string etag =
        "\"" +
        std::to_string(std::hash<std::string>{}(body + "#" + std::to_string(pages) + "#" +
                                                std::to_string(modified))) +
        "\"";
    const std::time_t now = std::time(nullptr);
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", HttpDate(modified));
    res.set_header("Expires", HttpDate(now + cacheSeconds_));
    res.set_header("Date", HttpDate(now));
    if (route->paging == Paging::Pages) res.set_header("X-Pages", std::to_string(pages));
    // The headers are set before this, so a 304 carries them as well. The tag is compared as whole
    // text; a list of tags does not match.
    if (req.get_header_value("If-None-Match") == etag) {
        Finish(res, 304, std::string());
        return;
    }
    Finish(res, 200, body);
}
