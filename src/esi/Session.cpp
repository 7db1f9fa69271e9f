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
        try {
            cache.MarkExpired(key);
        } catch (const std::exception& e) {
            Log().LogError("esi:Walk->", e);
        }
    }
}

} // namespace

Session::Session(db::Connection& con, Settings settings, AccessTokens& tokens)
    : con_(con), client_(std::move(settings)), cache_(con, client_), tokens_(tokens) {}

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
        LogOnce("Character " + std::to_string(characterID) +
                ": no access token now, tried again next cycle" +
                (answer.problem.empty() ? std::string() : ": " + answer.problem));
        break;
    }
    return std::nullopt;
}

void Session::LogOnce(const std::string& text) {
    if (loggedThisCycle_.insert(text).second) Log().WriteLog(logevent::InfoMsg, text);
}

std::string Session::Name(int64_t id) const {
    auto at = names_.find(id);
    return at == names_.end() ? std::string() : at->second;
}

std::optional<std::string> Session::StoredName(int64_t id) {
    try {
        if (!charactersRead_) {
            // the characters and corporations of this database, read once a run
            charactersRead_ = true;
            auto rs = con_.OpenRecordset(
                "SELECT EVEcharID, EVECharName, EVECorpID, EVECorpName FROM qbnav_tEVEChar;");
            for (; !rs->IsEOF(); rs->MoveNext()) {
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
        if (id <= 0 || names_.count(id) || unnamed_.count(id)) continue;
        if (std::optional<std::string> name = StoredName(id))
            names_[id] = std::move(*name);
        else
            wanted.push_back(id);
    }
    for (size_t from = 0; from < wanted.size(); from += kNamesPerRequest) {
        const size_t to = std::min(wanted.size(), from + kNamesPerRequest);
        std::string body = "[";
        for (size_t i = from; i < to; ++i)
            body += (i > from ? "," : "") + std::to_string(wanted[i]);
        body += "]";
        const Response r = client_.PostJson("/universe/names", body);
        if (r.result != Result::Ok) {
            // names are a convenience: the rows are stored without them
            for (size_t i = from; i < to; ++i)
                unnamed_.insert(wanted[i]);
            continue;
        }
        for (auto& [id, name] : Names(r.body))
            names_[id] = std::move(name);
        for (size_t i = from; i < to; ++i)
            if (!names_.count(wanted[i])) unnamed_.insert(wanted[i]);
    }
}

WalkEnd
WalkPages(Session& session, const CacheRequest& base, const std::string& token,
          const std::function<PageVerdict(const CachedAnswer& answer, int32_t page)>& onPage,
          bool storeEach) {
    DocumentCache& cache = session.Cache();
    std::vector<int32_t> stored;
    WalkEnd end = WalkEnd::Complete;
    const std::string walk = cache.RequestText(base);
    const bool mayStopEarly = session.WalkCompleted(walk);
    session.SetWalkCompleted(walk, false);
    try {
        for (int restarts = 0;; ++restarts) {
            std::string firstModified;
            int32_t pages = 1;
            bool restart = false;
            for (int32_t page = 1; page <= pages; ++page) {
                CacheRequest request = base;
                const std::string pageQuery = "page=" + std::to_string(page);
                request.query = base.query.empty() ? pageQuery : base.query + "&" + pageQuery;
                const CachedAnswer answer = cache.Get(request, token);
                if (!answer.Usable()) {
                    end = EndOf(answer.result);
                    break;
                }
                if (answer.source != Source::Downloaded) {
                    // imported when it came: nothing newer lies behind it
                    if (page == 1) end = WalkEnd::Unchanged;
                    break;
                }
                if (page == 1) {
                    pages = answer.pages;
                    firstModified = answer.lastModified;
                } else if (answer.lastModified != firstModified) {
                    restart = true;
                    break;
                }
                const PageVerdict verdict = onPage(answer, page);
                if (verdict == PageVerdict::Fail) {
                    end = StopRequested() ? WalkEnd::Stopped : WalkEnd::Failed;
                    break;
                }
                if (storeEach) {
                    cache.Store(answer);
                    stored.push_back(answer.key);
                }
                if (verdict == PageVerdict::Last && mayStopEarly && restarts == 0) break;
                platform::Pump();
            }
            if (!restart) break;
            if (restarts >= kMostRestarts) {
                Log().WriteLog(logevent::XMLError, "ESI " + cache.RequestText(base) +
                                                       ": the list kept changing while it was "
                                                       "read; tried again next cycle");
                end = WalkEnd::Failed;
                CountDownloadFailure();
                break;
            }
            Log().WriteLog(logevent::InfoMsg, "ESI " + cache.RequestText(base) +
                                                  ": the list changed while it was read; "
                                                  "reading it again from the first page");
            // the pages read so far belong to the old list: read it all anew
            for (int32_t key : stored)
                cache.Forget(key);
            stored.clear();
        }
    } catch (...) {
        LetExpire(cache, stored);
        throw;
    }
    if (end != WalkEnd::Complete && end != WalkEnd::Unchanged) LetExpire(cache, stored);
    session.SetWalkCompleted(walk, end == WalkEnd::Complete ||
                                       (end == WalkEnd::Unchanged && mayStopEarly));
    return end;
}

WalkEnd WalkFromID(Session& session, const CacheRequest& base, const std::string& token,
                   const std::function<PageVerdict(const CachedAnswer& answer, int64_t fromID,
                                                   int64_t& lowest)>& onPage) {
    DocumentCache& cache = session.Cache();
    std::vector<int32_t> stored;
    WalkEnd end = WalkEnd::Complete;
    int64_t fromID = 0;
    const std::string walk = cache.RequestText(base);
    const bool mayStopEarly = session.WalkCompleted(walk);
    session.SetWalkCompleted(walk, false);
    try {
        for (int32_t page = 1;; ++page) {
            CacheRequest request = base;
            if (fromID > 0) {
                const std::string q = "from_id=" + std::to_string(fromID);
                request.query = base.query.empty() ? q : base.query + "&" + q;
            }
            const CachedAnswer answer = cache.Get(request, token);
            if (!answer.Usable()) {
                end = EndOf(answer.result);
                break;
            }
            if (answer.source != Source::Downloaded) {
                if (page == 1) end = WalkEnd::Unchanged;
                break;
            }
            int64_t lowest = 0;
            const PageVerdict verdict = onPage(answer, fromID, lowest);
            if (verdict == PageVerdict::Fail) {
                end = StopRequested() ? WalkEnd::Stopped : WalkEnd::Failed;
                break;
            }
            cache.Store(answer);
            stored.push_back(answer.key);
            if ((verdict == PageVerdict::Last && mayStopEarly) || lowest <= 0 || lowest == fromID)
                break;
            fromID = lowest;
            platform::Pump();
        }
    } catch (...) {
        LetExpire(cache, stored);
        throw;
    }
    if (end != WalkEnd::Complete && end != WalkEnd::Unchanged) LetExpire(cache, stored);
    session.SetWalkCompleted(walk, end == WalkEnd::Complete ||
                                       (end == WalkEnd::Unchanged && mayStopEarly));
    return end;
}

} // namespace esi
