// ESI answers through the program's document cache (the table the XML
// documents live in): keyed by the request (address, page, character), never
// by the token; valid until the answer's Expires (capped as the XML copies
// are); an expired copy is asked for again with its ETag, and a 304 renews it.
// A downloaded answer is stored only when its import succeeded (Store), so a
// failed or cut-short import is fetched again next time.
#pragma once

#include "esi/Client.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <string>

namespace db {
class Connection;
}

namespace esi {

// Query types of the ESI answers in the cache (game documents are below 100).
enum QueryType : int32_t {
    kBalance = 50,
    kJournal = 51,
    kTransactions = 52,
    kOrders = 53,
    kOrderHistory = 54,
    kAssets = 55,
    kMembers = 56,
};

struct CacheRequest {
    std::string path;  // "/characters/90000001/wallet/journal"
    std::string query; // "page=2" or "from_id=123" (may be empty)
    int64_t characterID = 0;
    int32_t queryType = 0;
};

enum class Source {
    Downloaded, // a new answer: import it, then Store it
    Stored,     // the stored copy is still valid: it was imported when it came
    Renewed,    // 304: the stored copy is unchanged and valid again
};

struct CachedAnswer {
    Result result = Result::Failed; // Ok for every answer that has a body
    Source source = Source::Downloaded;
    std::string body;
    std::string etag;
    std::string lastModified;
    int32_t pages = 1;
    DateTime validUntil;
    std::string requestText;
    int32_t key = 0;
    int32_t queryType = 0;
    bool Usable() const { return result == Result::Ok; }
};

class DocumentCache {
public:
    DocumentCache(db::Connection& con, Client& client) : con_(con), client_(client) {}

    // The answer for the request: the stored copy while it is valid, else a
    // download (with If-None-Match when a copy is stored). A request that
    // obtains nothing (not stopped, not forbidden) counts as a failed download.
    // Database failures are raised.
    CachedAnswer Get(const CacheRequest& request, const std::string& token);
    // Stores a downloaded answer in place of any older copy of its request.
    // Database failures are raised.
    void Store(const CachedAnswer& answer);
    // Lets the stored copy expire now (a walk that did not reach its end).
    void MarkExpired(int32_t key);
    // Removes the stored copy, so the next request asks without an ETag.
    void Forget(int32_t key);

    // "ESI <address>[?query] character=<id>": the stored request text.
    std::string RequestText(const CacheRequest& request) const;
    Client& Transport() { return client_; }

private:
    db::Connection& con_;
    Client& client_;
};

} // namespace esi
