/*
 * Runs the ESI downloads that one Session shares: it fetches tokens, checks corporation roles,
 * turns ids into names and walks paged lists. WalkPages and WalkFromID both drive a PageWalk,
 * which asks the cache for a page, lets the caller's callback import it and only then stores it.
 * How a walk ended is kept in the Session by request text, and the next walk of the same request
 * reads it to decide whether known rows may end it early. Names come from memory, then the
 * database, then the names route, and ids left without one are remembered too.
 */
#include "esi/Session.h"

#include "esi/Mapping.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"

#include <vector>

namespace esi {

namespace {

// A walk starts again at most this often when the list changes under it.
constexpr int kMostRestarts = 2;

// Used for answers that are not usable. Results without a case of their own, NotFound among them,
// count as Failed.
WalkEnd EndOf(Result r) {
    switch (r) {
    case Result::Forbidden:
        return WalkEnd::Forbidden;
    case Result::Stopped:
        return WalkEnd::Stopped;
    default:
        return WalkEnd::Failed;
    }
}

void LetExpire(DocumentCache& cache, const std::vector<int32_t>& keys) {
    for (int32_t key : keys) {
        // The try sits inside the loop so that one key that fails does not keep the others from
        // expiring. PageWalk's destructor also relies on this: an exception leaving it during
        // unwinding would end the program.
        try {
            cache.MarkExpired(key);
        } catch (const std::exception& e) {
            Log().LogError("esi:Walk->", e);
        }
    }
}

} // namespace

// con and tokens are held by reference and must outlive the Session. cache_ is built from client_,
// so client_ has to stay declared before it in the class.
Session::Session(db::Connection& con, Settings settings, AccessTokens& tokens)
    : con_(con), client_(std::move(settings)), cache_(con, client_), tokens_(tokens) {}

// Every status but Ok ends in nullopt, and the caller then skips its request. The log text carries
// the character id, so each character gets its own note per cycle.
std::optional<std::string> Session::Token(int64_t characterID) {
    TokenResult answer = tokens_.ForCharacter(characterID);
    switch (answer.status) {
    case TokenResult::Status::Ok:
        return std::move(answer.accessToken);
    case TokenResult::Status::LoginNeeded:
        LogOnce("Character " + std::to_string(characterID) + ": " + kLoginNeededText +
                " (the EVE login was refused); its ESI downloads are skipped until the "
                "character is added again with its EVE login");
        break;
    case TokenResult::Status::NoLogin:
        LogOnce("Character " + std::to_string(characterID) + " has no EVE login");
        break;
    case TokenResult::Status::Failed:
        // The problem is part of the text LogOnce compares, so a different problem in the same
        // cycle is logged as well.
        LogOnce("Character " + std::to_string(characterID) +
                ": no access token now, tried again next cycle" +
                (answer.problem.empty() ? std::string() : ": " + answer.problem));
        break;
    }
    return std::nullopt;
}

bool Session::MayAskCorporation(int64_t characterID, const std::string& who,
                                const std::string& token, const std::string& kind,
                                const std::vector<std::string>& roles) {
    // as long as ESI keeps its answer
    constexpr double kRolesHeldDays = 1.0 / 24;
    HeldRoles& held = roles_[characterID];
    const DateTime now = platform::Now();
    // DateTime values count in days, so 1.0 / 24 is one hour. An asked value of 0 means that no
    // answer has been held yet for this character.
    if (held.asked.Value() == 0 || now.Value() - held.asked.Value() >= kRolesHeldDays) {
        const Response r =
            client_.Get("/characters/" + std::to_string(characterID) + "/roles", token);
        // Any result but Ok clears the roles. After a passing failure asked keeps its old value,
        // so the next call asks again; after Forbidden or NotFound the missing roles are held for
        // the hour.
        held.roles = r.result == Result::Ok ? Roles(r.body) : std::nullopt;
        // a failure on the way is asked again next time; an answer is held
        if (r.result == Result::Ok || r.result == Result::Forbidden || r.result == Result::NotFound)
            held.asked = now;
    }
    // Unreadable roles let the request through, while a set that was read but is empty does not.
    if (!held.roles || held.roles->count("Director")) return true;
    std::string wanted;
    for (const std::string& role : roles) {
        if (held.roles->count(role)) return true;
        // Builds the list for the note: two missing roles A and B read "A or B".
        wanted += (wanted.empty() ? "" : " or ") + role;
    }
    LogOnce(who + ": the " + kind +
            " of the corporation are not asked for: the character lacks the corporation role " +
            wanted);
    return false;
}

void Session::LogOnce(const std::string& text) {
    // insert reports whether the text was new, so a repeated text is dropped until NewCycle
    // empties the set.
    if (loggedThisCycle_.insert(text).second) Log().WriteLog(logevent::InfoMsg, text);
}

// Looks only in memory and starts no lookup; call ResolveNames first for ids that may be new.
std::string Session::Name(int64_t id) const {
    auto at = names_.find(id);
    return at == names_.end() ? std::string() : at->second;
}

std::optional<std::string> Session::StoredName(int64_t id) {
    try {
        // The flag is set before the query, so a failed read is not tried again in this Session;
        // the lookups below and the names route still serve.
        if (!charactersRead_) {
            // the characters and corporations of this database, read once a run
            charactersRead_ = true;
            auto rs = con_.OpenRecordset(
                "SELECT EVEcharID, EVECharName, EVECorpID, EVECorpName FROM qbnav_tEVEChar;");
            for (; !rs->IsEOF(); rs->MoveNext()) {
                // Skips null ids, ids of 0 or less and empty names. emplace keeps a name already
                // known, so a corporation repeated on many rows takes its first name and a
                // remembered one is not overwritten.
                const auto remember = [&](const char* idColumn, const char* nameColumn) {
                    const Variant v = rs->Field(idColumn);
                    const std::string name = rs->Field(nameColumn).ToStringOrEmpty();
                    if (!v.IsNull() && v.ToInt64() > 0 && !name.empty())
                        names_.emplace(v.ToInt64(), name);
                };
                remember("EVEcharID", "EVECharName");
                remember("EVECorpID", "EVECorpName");
            }
            rs->Close();
            if (auto at = names_.find(id); at != names_.end()) return at->second;
        }
        static const char* const kLookups[] = {
            "SELECT stationName AS Name FROM staStations WHERE stationID = ?;",
            "SELECT itemName AS Name FROM mapDenormalize WHERE itemID = ?;",
            "SELECT characterName AS Name FROM qbnav_tCorpMemberList WHERE characterID = ?;",
        };
        // The queries run in order and the first non-empty name wins; a row with an empty name
        // falls through to the next query.
        for (const char* sql : kLookups) {
            db::Command cmd(con_, sql);
            cmd.AppendParameter("ID", db::DataType::BigInt, Variant(id));
            auto rs = cmd.ExecuteQuery();
            std::string name = rs->IsEOF() ? std::string() : rs->Field("Name").ToStringOrEmpty();
            rs->Close();
            if (!name.empty()) return name;
        }
    } catch (const std::exception& e) {
        // the names route is asked instead
        Log().LogError("esi:Session:StoredName->", e);
        con_.GetErrors().Clear();
    }
    return std::nullopt;
}

void Session::ResolveNames(const std::set<int64_t>& ids) {
    std::vector<int64_t> wanted;
    for (int64_t id : ids) {
        // An id in unnamed_ was already asked for without success and is not asked again during
        // this Session.
        if (id <= 0 || names_.count(id) || unnamed_.count(id)) continue;
        if (std::optional<std::string> name = StoredName(id))
            names_[id] = std::move(*name);
        else
            wanted.push_back(id);
    }
    // Cuts the list into half-open ranges: 2500 ids become [0,1000), [1000,2000) and [2000,2500).
    for (size_t from = 0; from < wanted.size(); from += kNamesPerRequest)
        AskNames(wanted, from, std::min(wanted.size(), from + kNamesPerRequest));
}

void Session::AskNames(const std::vector<int64_t>& ids, size_t from, size_t to) {
    std::string body = "[";
    for (size_t i = from; i < to; ++i)
        body += (i > from ? "," : "") + std::to_string(ids[i]);
    body += "]";
    const Response r = client_.PostJson("/universe/names", body);
    // A range of one id is not split further, which ends the recursion; that id goes to unnamed_
    // below. Five ids from 0 split at 2 into [0,2) and [2,5).
    if (r.result == Result::NotFound && to - from > 1) {
        // one id the route does not know refuses the whole batch: each half
        // is asked alone, until the unknown ids are found (each refusal
        // counts against the error limit, which ends the search when it runs low)
        const size_t middle = from + (to - from) / 2;
        AskNames(ids, from, middle);
        AskNames(ids, middle, to);
        return;
    }
    // names are a convenience: the rows are stored without them
    if (r.result == Result::Ok)
        for (auto& [id, name] : Names(r.body))
            names_[id] = std::move(name);
    // Also reached when the request failed for another reason, so those ids are marked unnamed as
    // well.
    for (size_t i = from; i < to; ++i)
        if (!names_.count(ids[i])) unnamed_.insert(ids[i]);
}

namespace {

// What the two walks share: each page's answer from the cache, a page stored
// after its import, and the pages stored to let expire when the walk does not
// reach its end (also when an exception ends it).
class PageWalk {
public:
    // mayStopEarly_ reads the result of the previous walk before the body clears it. Clearing it
    // at the start means a walk cut short by an exception counts as incomplete. base and token are
    // kept as references and must outlive the walk.
    PageWalk(Session& session, const CacheRequest& base, const std::string& token, bool storeEach)
        : session_(session), cache_(session.Cache()), base_(base), token_(token),
          storeEach_(storeEach), walk_(cache_.RequestText(base)),
          mayStopEarly_(session.WalkCompleted(walk_)) {
        session_.SetWalkCompleted(walk_, false);
    }
    PageWalk(const PageWalk&) = delete;
    PageWalk& operator=(const PageWalk&) = delete;
    ~PageWalk() {
        if (!finished_) LetExpire(cache_, stored_);
    }

    // Whether a page of rows stored before may end the walk.
    bool MayStopEarly() const { return mayStopEarly_; }
    const std::string& Text() const { return walk_; }

    // The answer for base with query added, when it is a download to import;
    // nothing when the walk ends here.
    std::optional<CachedAnswer> Next(const std::string& query, bool first) {
        CacheRequest request = base_;
        // A base query "a=1" and an added "page=2" give "a=1&page=2".
        if (!query.empty()) request.query = base_.query.empty() ? query : base_.query + "&" + query;
        CachedAnswer answer = cache_.Get(request, token_);
        if (!answer.Usable()) {
            end_ = EndOf(answer.result);
            return std::nullopt;
        }
        // On a later page end_ stays Complete, because the pages before it were imported in this
        // walk.
        if (answer.source != Source::Downloaded) {
            // imported when it came: nothing newer lies behind it
            if (first) end_ = WalkEnd::Unchanged;
            return std::nullopt;
        }
        return answer;
    }
    // After a page's import: false when it failed, which ends the walk.
    bool Imported(const CachedAnswer& answer, PageVerdict verdict) {
        if (verdict == PageVerdict::Fail) {
            // A failed import counts as Stopped when a stop was requested, so that an interruption
            // is not reported as a failure.
            end_ = StopRequested() ? WalkEnd::Stopped : WalkEnd::Failed;
            return false;
        }
        if (storeEach_) {
            // Stored only after the import: a page in the cache is taken as imported, so storing
            // it earlier could lose its rows if the import failed.
            cache_.Store(answer);
            stored_.push_back(answer.key);
        }
        return true;
    }
    void Fail() { end_ = WalkEnd::Failed; }
    // The pages read so far belong to an old list: they are read anew.
    void Forget() {
        for (int32_t key : stored_)
            cache_.Forget(key);
        stored_.clear();
    }
    WalkEnd Finish() {
        // Set first, so that the destructor does not expire the stored pages a second time.
        finished_ = true;
        if (end_ != WalkEnd::Complete && end_ != WalkEnd::Unchanged) LetExpire(cache_, stored_);
        // Unchanged says nothing about older pages, so it only carries forward what the previous
        // walk had proved.
        session_.SetWalkCompleted(walk_, end_ == WalkEnd::Complete ||
                                             (end_ == WalkEnd::Unchanged && mayStopEarly_));
        return end_;
    }

private:
    Session& session_;
    DocumentCache& cache_;
    const CacheRequest& base_;
    const std::string& token_;
    const bool storeEach_;
    const std::string walk_;
    const bool mayStopEarly_;
    std::vector<int32_t> stored_;
    WalkEnd end_ = WalkEnd::Complete;
    bool finished_ = false;
};

} // namespace

WalkEnd
WalkPages(Session& session, const CacheRequest& base, const std::string& token,
          const std::function<PageVerdict(const CachedAnswer& answer, int32_t page)>& onPage,
          bool storeEach) {
    PageWalk walk(session, base, token, storeEach);
    // The first pass and two restarts make at most three passes; a change seen in the third gives
    // up.
    for (int restarts = 0;; ++restarts) {
        std::string firstModified;
        int32_t pages = 1;
        bool restart = false;
        for (int32_t page = 1; page <= pages; ++page) {
            const std::optional<CachedAnswer> answer =
                walk.Next("page=" + std::to_string(page), page == 1);
            if (!answer) break;
            if (page == 1) {
                pages = answer->pages;
                // All pages of a pass must carry the Last-Modified of page 1. If page 3 differs,
                // it is not imported, pages 1 and 2 are forgotten and the pass starts over, since
                // rows may have moved between pages.
                firstModified = answer->lastModified;
            } else if (answer->lastModified != firstModified) {
                restart = true;
                break;
            }
            const PageVerdict verdict = onPage(*answer, page);
            if (!walk.Imported(*answer, verdict)) break;
            // After a restart the known rows may come from this walk's own earlier pass, so they
            // no longer prove that older pages are stored.
            if (verdict == PageVerdict::Last && walk.MayStopEarly() && restarts == 0) break;
            platform::Pump();
        }
        if (!restart) break;
        if (restarts >= kMostRestarts) {
            Log().WriteLog(logevent::XMLError, "ESI " + walk.Text() +
                                                   ": the list kept changing while it was "
                                                   "read; tried again next cycle");
            walk.Fail();
            CountDownloadFailure();
            break;
        }
        Log().WriteLog(logevent::InfoMsg, "ESI " + walk.Text() +
                                              ": the list changed while it was read; "
                                              "reading it again from the first page");
        walk.Forget();
    }
    return walk.Finish();
}

WalkEnd WalkFromID(Session& session, const CacheRequest& base, const std::string& token,
                   const std::function<PageVerdict(const CachedAnswer& answer, int64_t fromID,
                                                   int64_t& lowest)>& onPage) {
    PageWalk walk(session, base, token, true);
    int64_t fromID = 0;
    for (int32_t page = 1;; ++page) {
        const std::optional<CachedAnswer> answer =
            walk.Next(fromID > 0 ? "from_id=" + std::to_string(fromID) : std::string(), page == 1);
        if (!answer) break;
        int64_t lowest = 0;
        const PageVerdict verdict = onPage(*answer, fromID, lowest);
        if (!walk.Imported(*answer, verdict)) break;
        // If a page asked for with from_id=500 has 500 as its lowest id again, nothing older
        // follows. A lowest of 0 means the page had no rows; both end the walk as Complete.
        if ((verdict == PageVerdict::Last && walk.MayStopEarly()) || lowest <= 0 ||
            lowest == fromID)
            break;
        fromID = lowest;
        platform::Pump();
    }
    return walk.Finish();
}

} // namespace esi
