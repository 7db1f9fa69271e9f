// The sandbox's stand-in for ESI: JSON answers from the folder "esi" of the
// root (one file per route, named after its path), paged by X-Pages or walked
// back by from_id, with Expires, Last-Modified, ETag and 304, the error-limit
// headers, Bearer token checks, and the names lookup.
#pragma once

#include "SsoRoutes.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

class EsiRoutes {
public:
    // The access token the sandbox accepts for its demo characters besides
    // those its login service hands out (tests of the data path alone).
    static constexpr const char* kDemoToken = "sandbox-demo-access-token";
    // Rows of one page of a paged route (the file "esi/page-size.txt" changes it).
    static constexpr long kDefaultPageSize = 1000;
    static constexpr int kErrorWindow = 100;

    // anchor: the time the fixtures' "${now-3d}" tokens count from.
    // sso: the login service whose access tokens these routes accept.
    EsiRoutes(std::filesystem::path root, long long cacheSeconds, std::time_t anchor,
              const SsoRoutes& sso)
        : root_(std::move(root)), cacheSeconds_(cacheSeconds), anchor_(anchor), sso_(sso) {}

    // Whether the request is one of these routes.
    static bool Claims(const std::string& path);
    // Answers it (status, body and headers).
    void Answer(const httplib::Request& req, httplib::Response& res);
    // The error-limit headers of an answer the sandbox made otherwise (a fault
    // it plays on an ESI route), counting an error answer against the limit.
    void LimitHeaders(httplib::Response& res);

private:
    void Finish(httplib::Response& res, int status, const std::string& body);
    // 0 when the request's token may read the route of that owner; else 401 or 403.
    int TokenCheck(const httplib::Request& req, bool corporation, int64_t ownerID) const;

    std::filesystem::path root_;
    long long cacheSeconds_;
    std::time_t anchor_;
    const SsoRoutes& sso_;
    std::mutex mutex_;
    std::deque<std::chrono::steady_clock::time_point> errors_;
};
