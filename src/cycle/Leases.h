// The shares of the work when several instances use one server database: a
// unit of work (a character, a step of the price and reference section) is
// claimed through the lease table before it is done, renewed while it goes on
// and given back, marked done, when it is finished. A lease runs out after its
// time; an instance that stopped without giving its leases back loses them
// then, and another takes the work up. On a database file one instance works
// alone: every claim succeeds and the table is not written.
#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {
class Command;
class Connection;
} // namespace db

namespace leases {

// The lease time when the INI file sets none ([Database] LeaseSeconds).
inline constexpr long kDefaultLeaseSeconds = 600;

// Who this running instance is: host, process id and start time, as the log
// and the lease table show it ("host pid 4711 started 2026-05-01 10:00:00").
const std::string& InstanceIdentity();

// The key of a character's lease (its row in the character table) and of a
// step of the price and reference section (its text).
std::string CharacterKey(int32_t characterRow);
std::string HourlyKey(const std::string& stepText);
// The documents of a corporation: by its key (the game API's documents) or by
// the corporation (those of an EVE login).
std::string CorporationKey(int64_t id, bool byLogin);

// When a unit is due again: it is due when it was never done or last done
// before the moment this gives for the server's time now.
using DueRule = std::function<DateTime(DateTime serverNow)>;
// Due once its last run lies more than `seconds` back.
DueRule DoneWithin(double seconds);
// Due once more than one clock-hour change lies behind its last run.
DueRule DoneSincePreviousHour();

class Keeper;

// The renewal of some leases on a timer while their work goes on (a download
// may outlast the lease time): every third of the lease time, on a connection
// of the keeper's own. It ends when the object goes, and a renewal in flight
// has ended by then. An empty object (a database file) renews nothing.
class Renewal {
public:
    Renewal() = default;
    ~Renewal();
    Renewal(Renewal&&) noexcept = default;
    Renewal& operator=(Renewal&&) = delete;
    Renewal(const Renewal&) = delete;
    Renewal& operator=(const Renewal&) = delete;

    // A renewal found one of the leases no longer this instance's.
    bool Lost() const;
    // The database errors of renewals since the last call (the renewal goes
    // on: the lease may still be this instance's), to be logged by the caller.
    std::vector<std::string> TakeErrors();

    struct Watch;

private:
    friend class Leases;
    Renewal(std::shared_ptr<Keeper> keeper, std::shared_ptr<Watch> watch);
    std::shared_ptr<Keeper> keeper_;
    std::shared_ptr<Watch> watch_;
};

enum class Claim {
    Claimed,   // this instance does it now
    Elsewhere, // another instance holds it, or did it recently
    Failed,    // the database refused the claim (logged)
};

class Leases {
public:
    // The leases of this instance on the connection's database; shared on a
    // server database only.
    Leases(db::Connection& con, long leaseSeconds,
           const std::string& identity = InstanceIdentity());
    ~Leases();
    Leases(const Leases&) = delete;
    Leases& operator=(const Leases&) = delete;

    bool Shared() const { return shared_; }
    // A server database without the lease table (tarnlog-db init adds it):
    // the instance works as if it were alone.
    bool MissingTable() const { return missingTable_; }
    long LeaseSeconds() const { return leaseSeconds_; }
    const std::string& Identity() const { return identity_; }

    // Claims the unit when nobody holds it (or its holder's lease ran out) and
    // it is due; a row another instance is claiming at the same moment is
    // skipped, not waited for.
    Claim Take(const std::string& key, const DueRule& due);
    // Moves the lease's end a lease time ahead; false when it is no longer
    // this instance's (it ran out and another instance took it) or the
    // database refused (logged).
    bool Renew(const std::string& key);
    // The unit is finished: the lease is given back and the unit marked done.
    // False when the lease was no longer this instance's.
    bool Done(const std::string& key);
    // Gives the lease back without marking the unit done (a stop in the middle).
    void Release(const std::string& key);
    // Gives back every lease this instance holds (the end of a run).
    void ReleaseAll();
    // Renews the leases of the keys (empty ones left out) while the returned
    // object lives: on a timer, whatever the work does meanwhile.
    Renewal RenewWhileWorking(const std::vector<std::string>& keys);

private:
    DateTime ServerNow() const; // from the offset measured at the last claim
    // Changes this instance's own row of the key (every own row when the key
    // is empty): the rows changed, -1 when the database refused (logged).
    long ChangeOwn(const char* what, const std::string& set, const std::string& key,
                   const std::function<void(db::Command&)>& bind);
    bool EnsureRow(const std::string& key);

    db::Connection& con_;
    long leaseSeconds_;
    std::string identity_;
    bool shared_;
    bool missingTable_ = false;
    double clockOffsetDays_ = 0; // the server's time minus the machine's
    bool offsetMeasured_ = false;
    std::vector<std::string> knownRows_;
    std::shared_ptr<Keeper> keeper_; // started by the first renewal on a timer
};

// One row of the lease table, as tarnlog-db status shows it.
struct LeaseRow {
    std::string key;
    std::string holder;                     // empty when free
    std::optional<DateTime> since, expires; // of the current holder
    std::optional<DateTime> lastDone;       // when it was last finished
    std::string lastHolder;                 // by whom
    bool expired = false;                   // held, but the lease ran out
};
struct LeaseTable {
    DateTime serverNow;
    std::vector<LeaseRow> rows; // by key
};
// Reads the table (a database without it gives no rows). Database errors are raised.
LeaseTable ReadLeases(db::Connection& con);

} // namespace leases
