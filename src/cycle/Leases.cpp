/*
 * Shares work among program instances through rows of one database table, each saying who holds a
 * piece of work, until when, and when it was last done. Take claims a row, Renew extends it, Done
 * frees it and stamps the time, and Release frees it without a stamp. For long work
 * RenewWhileWorking hands the claimed keys to a Keeper, whose thread extends them on its own
 * connection until the returned Renewal is destroyed. This applies only on an open PostgreSQL
 * connection that has the table; otherwise a claim succeeds at once and no row is written.
 */
#include "cycle/Leases.h"

#include "platform/Database.h"
#include "platform/Hooks.h"
#include "platform/RuntimeError.h"
#include "shell/Context.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

namespace leases {

namespace {

const char* const kTrace = "Leases:";
// A lease nobody holds.
const char* const kFree = "Holder = NULL, Since = NULL, Expires = NULL";

std::string TableName() {
    return schema::Table("tLease");
}

db::Parameter& Text(db::Command& cmd, const char* name, const std::string& value) {
    return cmd.AppendParameter(name, db::DataType::VarWChar, Variant(value),
                               static_cast<long>(value.size()));
}
db::Parameter& Date(db::Command& cmd, const char* name, DateTime value) {
    return cmd.AppendParameter(name, db::DataType::Date, Variant(value));
}

// A NULL column becomes an empty optional; ToDate is called only when there is a value.
std::optional<DateTime> OptionalDate(const Variant& v) {
    if (v.IsNull()) return std::nullopt;
    return v.ToDate();
}

} // namespace

using SteadyClock = std::chrono::steady_clock;

// Shared by the worker that holds the Renewal and the keeper's thread. The keys, base and start
// are filled in before Add and stay unchanged, so the thread reads them without the mutex; next
// changes under it, and lost is atomic because Lost() reads it without locking.
struct Renewal::Watch {
    std::vector<std::string> keys;
    // the server's time when the renewal began; the time since is counted on
    // the steady clock, so a change of the machine's clock shortens no lease
    DateTime base;
    SteadyClock::time_point start, next;
    std::atomic<bool> lost{false};
    std::vector<std::string> errors; // guarded by the keeper's mutex
};

// The thread that renews the watched leases, on a connection of its own
// (opened at the first renewal that is due, so short work costs none).
class Keeper {
public:
    // Renews at a third of the lease: 300 seconds give a period of 100, so one failed renewal
    // leaves time for another try before the lease runs out.
    Keeper(std::string connection, std::string identity, long leaseSeconds)
        : connection_(std::move(connection)), identity_(std::move(identity)),
          leaseSeconds_(leaseSeconds), period_(std::chrono::milliseconds(leaseSeconds * 1000 / 3)) {
    }
    ~Keeper() {
        {
            // The flag is set under the mutex, so the thread cannot miss the wake-up between
            // testing stop_ and going to sleep. The join then waits for a renewal in flight.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    SteadyClock::duration Period() const { return period_; }

    void Add(std::shared_ptr<Renewal::Watch> watch) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            watches_.push_back(std::move(watch));
        }
        wake_.notify_all();
    }
    // Ends the watch; a renewal of it in flight ends first.
    void Remove(const Renewal::Watch* watch) {
        std::unique_lock<std::mutex> lock(mutex_);
        watches_.erase(std::remove_if(watches_.begin(), watches_.end(),
                                      [&](const auto& w) { return w.get() == watch; }),
                       watches_.end());
        wake_.notify_all();
        // Waiting gives up the mutex, which Run needs to finish the renewal and clear renewing_.
        // Run keeps its own shared pointer, so the erased watch stays valid until then.
        idle_.wait(lock, [&] { return renewing_ != watch; });
    }
    std::vector<std::string> TakeErrors(Renewal::Watch& watch) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The list is left empty, so each error is handed out once.
        return std::exchange(watch.errors, {});
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            std::shared_ptr<Renewal::Watch> first;
            // Picks the watch due soonest. A lost one is passed over and stays in the list until
            // Remove.
            for (const auto& w : watches_)
                if (!w->lost && (!first || w->next < first->next)) first = w;
            if (!first) {
                // Nothing to renew: sleeps without a time limit until Add, Remove or the
                // destructor wakes it.
                wake_.wait(lock);
                continue;
            }
            if (SteadyClock::now() < first->next) {
                // woken early by a new watch, a removed one or the stop: look again
                wake_.wait_until(lock, first->next);
                continue;
            }
            // Set before the attempt and counted from now, so a failed renewal waits a full period
            // instead of repeating at once, and a late one is not followed by a burst of
            // catch-ups.
            first->next = SteadyClock::now() + period_;
            renewing_ = first.get();
            // The database work runs without the mutex, so a slow server does not hold up Add or
            // TakeErrors. Errors are therefore gathered in a local list and joined to the watch
            // once the mutex is held again.
            lock.unlock();
            std::vector<std::string> errors;
            const bool lost = RenewNow(*first, errors);
            lock.lock();
            if (lost) first->lost = true;
            first->errors.insert(first->errors.end(), errors.begin(), errors.end());
            renewing_ = nullptr;
            idle_.notify_all();
        }
    }

    // True when a lease of the watch is no longer this instance's.
    bool RenewNow(const Renewal::Watch& watch, std::vector<std::string>& errors) {
        // With a base of 12:00:00, 100 seconds elapsed and a lease of 300 seconds, the new expiry
        // is 12:06:40.
        const double elapsed =
            std::chrono::duration<double>(SteadyClock::now() - watch.start).count();
        const DateTime expires =
            watch.base.AddSeconds(elapsed + static_cast<double>(leaseSeconds_));
        bool lost = false;
        // A database error is recorded but does not count as a loss, since the row may still name
        // this instance; the next period tries again. No exception may leave the thread's
        // function, as that would end the program.
        try {
            if (!con_.IsOpen()) con_.Open(connection_);
            for (const std::string& key : watch.keys) {
                db::Command cmd(con_, "UPDATE " + TableName() +
                                          " SET Expires = ? WHERE LeaseKey = ? AND Holder = ?;");
                Date(cmd, "Expires", expires);
                Text(cmd, "LeaseKey", key);
                Text(cmd, "Holder", identity_);
                // No row changed means that the holder is no longer this instance. A lease past
                // its expiry that nobody else took still matches and is extended.
                if (cmd.Execute() == 0) lost = true;
            }
        } catch (const std::exception& e) {
            errors.push_back(std::string(kTrace) + "Keep->" + e.what());
        } catch (...) {
            errors.push_back(std::string(kTrace) + "Keep->an unknown error");
        }
        return lost;
    }

    const std::string connection_, identity_;
    const long leaseSeconds_;
    const SteadyClock::duration period_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::vector<std::shared_ptr<Renewal::Watch>> watches_;
    const Renewal::Watch* renewing_ = nullptr;
    bool stop_ = false;
    db::Connection con_;                    // the keeper thread's own
    std::thread thread_{[this] { Run(); }}; // last: the members above are made
};

// Sharing ownership of the keeper keeps its thread alive at least as long as this renewal.
Renewal::Renewal(std::shared_ptr<Keeper> keeper, std::shared_ptr<Watch> watch)
    : keeper_(std::move(keeper)), watch_(std::move(watch)) {}

Renewal::~Renewal() {
    // An empty renewal, as returned when there is nothing to renew, has no watch to end.
    if (keeper_ && watch_) keeper_->Remove(watch_.get());
}

bool Renewal::Lost() const {
    return watch_ && watch_->lost;
}

std::vector<std::string> Renewal::TakeErrors() {
    if (!keeper_ || !watch_) return {};
    return keeper_->TakeErrors(*watch_);
}

// The text is built once per process and compared with Holder to recognise own leases. The start
// time tells apart two runs that were given the same process id.
const std::string& InstanceIdentity() {
    static const std::string identity = [] {
        // Zero-filled and passed one byte short, so a host name that is cut off still ends in a
        // zero.
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0 || !*host)
            std::snprintf(host, sizeof host, "localhost");
        return std::string(host) + " pid " + std::to_string(::getpid()) + " started " +
               platform::Now().Format();
    }();
    return identity;
}

std::string CharacterKey(int32_t characterRow) {
    return "character " + std::to_string(characterRow);
}

std::string HourlyKey(const std::string& stepText) {
    return "hourly " + stepText;
}

// The two prefixes keep equal ids apart: 98 gives "corporation 98" or "corporation key 98".
std::string CorporationKey(int64_t id, bool byLogin) {
    return (byLogin ? "corporation " : "corporation key ") + std::to_string(id);
}

// The rule returns the moment before which the last completion must lie for the work to be due.
// With 600 seconds at 12:00:00 the limit is 11:50:00: work done at 11:49:59 is due, work done at
// 11:50:00 is not.
DueRule DoneWithin(double seconds) {
    return [seconds](DateTime now) { return now.AddSeconds(-seconds); };
}

// At 14:25:10 the limit is 13:00:00. The hour is taken off as seconds after the date is rebuilt,
// so 00:20 gives 23:00 of the day before.
DueRule DoneSincePreviousHour() {
    return [](DateTime now) {
        DateParts p = now.Parts();
        p.minute = 0;
        p.second = 0;
        return DateTime::FromParts(p).AddSeconds(-3600);
    };
}

// Whether leases are shared is decided once, here; opening the connection later does not change
// it. A lease length of zero or less becomes the default.
Leases::Leases(db::Connection& con, long leaseSeconds, const std::string& identity)
    : con_(con), leaseSeconds_(leaseSeconds > 0 ? leaseSeconds : kDefaultLeaseSeconds),
      identity_(identity), shared_(con.IsOpen() && con.GetEngine() == db::Engine::PostgreSQL) {
    // a server database from before the leases: this instance works as if alone
    if (shared_ && !con.HasTable(TableName())) {
        shared_ = false;
        missingTable_ = true;
    }
}

Leases::~Leases() {
    keeper_.reset(); // the timer renewals stop with the instance
    ReleaseAll();
}

// Neither claims nor extends a lease itself: the first update comes one period later, so the keys
// should have been taken shortly before. Empty keys are dropped, and the keeper is made at first
// use and serves later calls too.
Renewal Leases::RenewWhileWorking(const std::vector<std::string>& keys) {
    if (!shared_) return {};
    auto watch = std::make_shared<Renewal::Watch>();
    for (const std::string& key : keys)
        if (!key.empty()) watch->keys.push_back(key);
    if (watch->keys.empty()) return {};
    if (!keeper_)
        keeper_ = std::make_shared<Keeper>(con_.ConnectionString(), identity_, leaseSeconds_);
    // Read together with the steady clock on the next line, as the keeper adds the steady time
    // since start to this base.
    watch->base = ServerNow();
    watch->start = SteadyClock::now();
    watch->next = watch->start + keeper_->Period();
    keeper_->Add(watch);
    return Renewal(keeper_, std::move(watch));
}

DateTime Leases::ServerNow() const {
    return DateTime(platform::Now().Value() + clockOffsetDays_);
}

// Must run before Take opens its transaction, because in PostgreSQL a failed insert would make the
// rest of that transaction unusable. Keys already seen are remembered, which saves the insert on
// later claims.
bool Leases::EnsureRow(const std::string& key) {
    if (std::find(knownRows_.begin(), knownRows_.end(), key) != knownRows_.end()) return true;
    db::Command cmd(con_, "INSERT INTO " + TableName() + " (LeaseKey) VALUES (?);");
    Text(cmd, "LeaseKey", key);
    try {
        cmd.Execute();
    } catch (const RuntimeError& e) {
        // another instance made the row first
        if (e.Number() != errnum::DbConstraint) throw;
    }
    knownRows_.push_back(key);
    return true;
}

// Elsewhere covers both a lease that is held and work that is not yet due; an unexpired lease of
// this same instance also gives Elsewhere. Failed means a logged error.
Claim Leases::Take(const std::string& key, const DueRule& due) {
    if (!shared_) return Claim::Claimed;
    try {
        EnsureRow(key);
        db::Transaction t(con_);
        // the server's clock decides, whichever machine's clock is ahead: this
        // machine's offset to it is measured at every claim and added to the
        // program's clock (the machine's, unless a clock was set in its place)
        const DateTime server = con_.OpenRecordset("SELECT Now() AS T;")->Field("T").ToDate();
        const double offset = server.Value() - platform::SystemNow().Value();
        // both clocks are read to the second: a measurement within that of the
        // last keeps the offset, so that it does not jitter between claims
        if (!offsetMeasured_ || std::abs(offset - clockOffsetDays_) > 1.5 / 86400.0) {
            // With an offset of 10 seconds in force, a measurement of 11 keeps 10, while one of 12
            // replaces it.
            clockOffsetDays_ = offset;
            offsetMeasured_ = true;
        }
        const DateTime now = ServerNow();
        // Matches a row that is free or expired and whose work was never done or is due again, so
        // the work of an instance that died can be taken over. The row stays locked until the
        // commit, which keeps two instances from claiming it together; SKIP LOCKED makes the
        // second get no row instead of waiting.
        db::Command pick(con_, "SELECT LeaseKey FROM " + TableName() +
                                   " WHERE LeaseKey = ? AND (Holder IS NULL OR Expires < ?)"
                                   " AND (LastDone IS NULL OR LastDone < ?)"
                                   " FOR UPDATE SKIP LOCKED;");
        Text(pick, "LeaseKey", key);
        Date(pick, "Now", now);
        Date(pick, "DueBefore", due(now));
        {
            auto rs = pick.ExecuteQuery();
            if (rs->IsEOF()) return Claim::Elsewhere;
            rs->Close();
        }
        db::Command take(con_, "UPDATE " + TableName() +
                                   " SET Holder = ?, Since = ?, Expires = ? WHERE LeaseKey = ?;");
        Text(take, "Holder", identity_);
        Date(take, "Since", now);
        Date(take, "Expires", now.AddSeconds(static_cast<double>(leaseSeconds_)));
        Text(take, "LeaseKey", key);
        take.Execute();
        t.Commit();
        return Claim::Claimed;
    } catch (const std::exception& e) {
        Log().LogError(std::string(kTrace) + "Take->" + key + "->", e);
    }
    return Claim::Failed;
}

// Returns the number of rows changed, or -1 after a logged error. An empty key addresses all
// leases of this instance. The holder condition protects a lease that another instance took after
// it ran out.
long Leases::ChangeOwn(const char* what, const std::string& set, const std::string& key,
                       const std::function<void(db::Command&)>& bind) {
    try {
        db::Command cmd(con_, "UPDATE " + TableName() + " SET " + set + " WHERE " +
                                  (key.empty() ? "" : "LeaseKey = ? AND ") + "Holder = ?;");
        // The placeholders are positional: those of the SET part come first, then the key and the
        // holder.
        bind(cmd);
        if (!key.empty()) Text(cmd, "LeaseKey", key);
        Text(cmd, "Holder", identity_);
        return cmd.Execute();
    } catch (const std::exception& e) {
        Log().LogError(std::string(kTrace) + what + "->" + key + "->", e);
    }
    return -1;
}

// False both when the lease is no longer held and when the database failed.
bool Leases::Renew(const std::string& key) {
    if (!shared_) return true;
    return ChangeOwn("Renew", "Expires = ?", key, [&](db::Command& cmd) {
               Date(cmd, "Expires", ServerNow().AddSeconds(static_cast<double>(leaseSeconds_)));
           }) > 0;
}

// Frees the lease and stamps LastDone in one statement, so no instance can see it free while the
// work still looks due.
bool Leases::Done(const std::string& key) {
    if (!shared_) return true;
    return ChangeOwn("Done",
                     "Holder = NULL, Since = NULL, Expires = NULL, LastDone = ?, LastHolder = ?",
                     key, [&](db::Command& cmd) {
                         Date(cmd, "LastDone", ServerNow());
                         Text(cmd, "LastHolder", identity_);
                     }) > 0;
}

// A lease given back and not renewed runs out on its own when the database refuses.
void Leases::Release(const std::string& key) {
    // LastDone stays as it was, so the work remains due and can be claimed again at once.
    if (shared_) ChangeOwn("Release", kFree, key, [](db::Command&) {});
}

void Leases::ReleaseAll() {
    if (shared_ && con_.IsOpen()) ChangeOwn("ReleaseAll", kFree, "", [](db::Command&) {});
}

// Only reads, and works on any engine; without the table the result has no rows and the program's
// own time.
LeaseTable ReadLeases(db::Connection& con) {
    LeaseTable table;
    table.serverNow = platform::Now();
    if (!con.HasTable(TableName())) return table;
    // the server's clock decides; a database file has but the one machine's
    if (con.GetEngine() == db::Engine::PostgreSQL)
        table.serverNow = con.OpenRecordset("SELECT Now() AS T;")->Field("T").ToDate();
    auto rs =
        con.OpenRecordset("SELECT LeaseKey, Holder, Since, Expires, LastDone, LastHolder FROM " +
                          TableName() + " ORDER BY LeaseKey;");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        LeaseRow r;
        r.key = rs->Field("LeaseKey").ToStringOrEmpty();
        r.holder = rs->Field("Holder").ToStringOrEmpty();
        r.since = OptionalDate(rs->Field("Since"));
        r.expires = OptionalDate(rs->Field("Expires"));
        r.lastDone = OptionalDate(rs->Field("LastDone"));
        r.lastHolder = rs->Field("LastHolder").ToStringOrEmpty();
        // Uses the same strict comparison as Take: a lease that expires exactly now still counts
        // as held.
        r.expired = !r.holder.empty() && r.expires && *r.expires < table.serverNow;
        table.rows.push_back(std::move(r));
    }
    return table;
}

} // namespace leases
