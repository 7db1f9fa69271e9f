// The two live price sources of the sandbox, both JSON: the market
// aggregates service (GET /aggregates/?region=N&types=a,b or station=N),
// answered from prices/aggregates.json with only the requested types, and
// ESI's market prices (GET /markets/prices), answered from
// prices/markets_prices.json whole, with an ETag of its content, an Expires
// the cache seconds ahead, and 304 to an If-None-Match that names the ETag.
#pragma once

#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class JsonPriceRoutes {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json; charset=utf-8";
        std::vector<std::pair<std::string, std::string>> headers;
    };

    JsonPriceRoutes(std::filesystem::path root, long long cacheSeconds);

    // The answer when the path is one of the two routes, else nothing. query
    // holds the request's fields (the repeated ones joined by ","),
    // ifNoneMatch the request's header of that name.
    std::optional<Answer> Handle(const std::string& path,
                                 const std::multimap<std::string, std::string>& query,
                                 const std::string& ifNoneMatch) const;

private:
    struct File {
        std::string text;
        nlohmann::json json; // discarded when the text is no JSON
        std::string etag;
    };
    // The file as last read; read again when its time or size changed.
    std::shared_ptr<const File> Get(const std::string& name) const;

    std::filesystem::path root_;
    long long cacheSeconds_;
    mutable std::mutex mutex_;
    struct Entry {
        std::filesystem::file_time_type time;
        std::uintmax_t size = 0;
        std::shared_ptr<const File> file;
    };
    mutable std::map<std::string, Entry> files_;
};
