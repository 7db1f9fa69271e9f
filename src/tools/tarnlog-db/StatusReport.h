// What tarnlog-db status reports: for each real character and data kind when
// it was last downloaded, how many rows its table holds, until when the
// stored document is valid and the last error the log holds for it; the same
// for the downloads made for all characters at once.
#pragma once

#include "cycle/Leases.h"
#include "platform/DateTime.h"
#include "shell/AppLogReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {
class Connection;
}

struct KindStatus {
    std::string step;  // the cycle's step text, "Wallet transactions - Personal"
    int32_t queryType; // of its cached documents
    std::string table; // empty for a kind without a table of its own
    long rows = 0;
    int documents = 0;                   // stored documents
    std::optional<DateTime> downloaded;  // the latest document's download, local time
    std::optional<DateTime> cachedUntil; // when the latest document expires
    std::optional<LogRecord> lastError;  // the last error logged during this step
};

struct CharacterStatus {
    std::string name, corporation, hexID;
    int32_t characterID = 0;
    // added with the game's login: whether it must be done again, and why
    bool esiLogin = false, loginNeeded = false;
    std::string loginProblem;
    // only kinds with a document, rows or an error
    std::vector<KindStatus> kinds;
};

// A lease of the instances that share a server database.
struct LeaseStatus {
    std::string unit; // "Ilsa Tarn, Tarn Mercantile Exchange", "All characters - EVE Central"
    leases::LeaseRow lease;
};

struct StatusReport {
    std::vector<CharacterStatus> characters;
    std::vector<KindStatus> allCharacters; // reference data and prices
    // the characters' leases in the characters' order, then the hourly steps'
    std::vector<LeaseStatus> leases;
    DateTime leaseTime; // the server's time the leases were read at
};

// Reads the report from the database (characters, keys, cache, tables) and
// the log files of logFolder. Database errors are raised.
StatusReport ReadStatus(db::Connection& con, const std::string& logFolder);
