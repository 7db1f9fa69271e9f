// What the ESI downloads of one program run share: the client with its error
// limit, the document cache, the login side's tokens, the names looked up so
// far, and the notes that are logged once per cycle.
#pragma once

#include "esi/Client.h"
#include "esi/DocumentCache.h"
#include "esi/EsiTokens.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace db {
class Connection;
}

namespace esi {

class Session {
public:
    Session(db::Connection& con, Settings settings, AccessTokens& tokens);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    db::Connection& Connection() { return con_; }
    Client& Transport() { return client_; }
    DocumentCache& Cache() { return cache_; }

    // A token for the character; nothing when it needs a login (logged once
    // per cycle) or the login service failed.
    std::optional<std::string> Token(int64_t characterID);

    // Looks up the names of the ids not known yet: first in the database (the
    // stations, structures and map of the static data, the stored characters,
    // their corporations and members), the rest from the names route in the
    // batches it takes; ids neither can name stay unknown.
    void ResolveNames(const std::set<int64_t>& ids);
    // The name of an id, empty when unknown.
    std::string Name(int64_t id) const;
    void RememberName(int64_t id, std::string name) { names_[id] = std::move(name); }

    // Whether a corporation kind that needs one of roles is asked for: not when
    // the character's corporation roles (/characters/{id}/roles, read once an
    // hour) hold none of them (a Director holds every role), logged once a
    // cycle with the role it lacks, so that no request spends the error limit
    // on a 403. When the roles cannot be read (the login lacks the scope, a
    // failure) the kind is asked for, and a 403 tells.
    bool MayAskCorporation(int64_t characterID, const std::string& who, const std::string& token,
                           const std::string& kind, const std::vector<std::string>& roles);

    // Logs the text unless it was logged in this cycle already.
    void LogOnce(const std::string& text);
    // A new cycle: the once-per-cycle notes may be logged again.
    void NewCycle() { loggedThisCycle_.clear(); }

    static constexpr size_t kNamesPerRequest = 1000;

    // Whether the structure is looked at for the first time in this run (each
    // is asked for once a run); LookAgain lets one whose lookup failed on the
    // way be asked for again.
    bool FirstLookAt(int64_t structureID) { return structuresSeen_.insert(structureID).second; }
    void LookAgain(int64_t structureID) { structuresSeen_.erase(structureID); }

    // Whether the last walk of that request in this run reached its end: only
    // then does a page of rows stored before prove the older pages stored too.
    bool WalkCompleted(const std::string& requestText) const {
        return completedWalks_.count(requestText) > 0;
    }
    void SetWalkCompleted(const std::string& requestText, bool completed) {
        if (completed)
            completedWalks_.insert(requestText);
        else
            completedWalks_.erase(requestText);
    }

private:
    // The name the database holds for the id, if any.
    std::optional<std::string> StoredName(int64_t id);
    // Asks the names route for ids[from, to); a batch it refuses for an id
    // it does not know is halved until the known ids have their names.
    void AskNames(const std::vector<int64_t>& ids, size_t from, size_t to);

    db::Connection& con_;
    Client client_;
    DocumentCache cache_;
    AccessTokens& tokens_;
    std::map<int64_t, std::string> names_;
    std::set<int64_t> unnamed_;
    std::set<int64_t> structuresSeen_;
    struct HeldRoles {
        std::optional<std::set<std::string>> roles; // nothing: not readable
        DateTime asked;
    };
    std::map<int64_t, HeldRoles> roles_;
    bool charactersRead_ = false;
    std::set<std::string> loggedThisCycle_;
    std::set<std::string> completedWalks_;
};

// How a page's import went, as the walk needs to know.
enum class PageVerdict {
    Next, // imported: go on with the next page
    Last, // imported, and nothing new in it: the walk is done when the walk
          // before reached its end (else it goes on: older pages may be missing)
    Fail, // not imported (the rows before stay): the walk failed
};

enum class WalkEnd {
    Complete,  // every page to the last wanted one was imported or known
    Unchanged, // the first page was still valid or not modified: nothing new
    Forbidden, // 403
    Stopped,   // Pause or Exit
    Failed,
};

// Walks the pages 1 to X-Pages of a paged route (query "page=N", added to
// base.query). onPage(answer, page) imports a downloaded page; a page that the
// cache still holds as valid or renewed ends the walk (it was imported when
// it came). When Last-Modified changes between pages the walk starts again
// (the rows stored stay; the import skips them). A page is stored in the cache
// after its import; a walk that does not reach its end lets the pages it
// stored expire, so the next cycle walks them again. storeEach false: the
// walk stores no page; the caller stores the answers it kept once it has
// imported them all (a list that replaces an owner's rows as a whole).
WalkEnd
WalkPages(Session& session, const CacheRequest& base, const std::string& token,
          const std::function<PageVerdict(const CachedAnswer& answer, int32_t page)>& onPage,
          bool storeEach = true);

// The walk back of a from_id route: the first request without from_id, then
// from_id = the lowest id of the page before, until a page brings only its
// from_id row or only rows stored before. onPage returns the verdict and the
// lowest id of the page (0 for none).
WalkEnd WalkFromID(Session& session, const CacheRequest& base, const std::string& token,
                   const std::function<PageVerdict(const CachedAnswer& answer, int64_t fromID,
                                                   int64_t& lowest)>& onPage);

} // namespace esi
