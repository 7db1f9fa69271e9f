// status: what tarnfetch has downloaded, from the database and the log folder,
// as lines for people or (--json) one JSON document for scripts.
#include "CommandOptions.h"
#include "DatabaseCommands.h"
#include "StatusReport.h"
#include "ToolSession.h"

#include "platform/Files.h"
#include "platform/Hooks.h"
#include "shell/Schema.h"
#include "shell/cApplication.h"

#include <cmath>
#include <cstdio>

namespace {

// Whole minutes from now until when, a part minute counted whole; 0 when it
// has passed.
long MinutesUntil(DateTime when, DateTime now) {
    // DateTime values count in days, hence the 86400 seconds. Rounding to whole seconds first
    // keeps a tiny floating point excess from adding a minute: 300 seconds give 5 minutes, 301
    // give 6.
    const long long seconds = std::llround((when.Value() - now.Value()) * 86400.0);
    return seconds <= 0 ? 0 : static_cast<long>((seconds + 59) / 60);
}

std::string NextDownload(const KindStatus& k, DateTime now) {
    // A missing cache time and one that has passed both end up as 0, which reads as possible now.
    // Above an hour the minutes are split, so 125 becomes "2 h 5 min".
    const long minutes = k.cachedUntil ? MinutesUntil(*k.cachedUntil, now) : 0;
    if (minutes == 0) return "next download possible now";
    if (minutes < 60) return "next download possible in " + std::to_string(minutes) + " min";
    return "next download possible in " + std::to_string(minutes / 60) + " h " +
           std::to_string(minutes % 60) + " min";
}

// Text without a line break is returned whole, because the search then yields npos and substr
// takes everything.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

void PrintKind(const KindStatus& k, DateTime now) {
    std::string line = "  " + k.step + ":";
    // A kind without a table of its own has no row count, so the number is left out rather than
    // shown as 0.
    if (!k.table.empty()) line += " " + std::to_string(k.rows) + (k.rows == 1 ? " row," : " rows,");
    // The number of documents decides whether the kind was downloaded, not the rows: a download
    // may well have brought none.
    if (k.documents == 0)
        line += " not downloaded";
    else
        line += " downloaded " +
                (k.downloaded ? k.downloaded->Format() : std::string("(time unknown)")) + ", " +
                NextDownload(k, now);
    std::printf("%s\n", PrintableText(line).c_str());
    // The message is cut to its first line to keep the list compact; the JSON form carries it in
    // full.
    if (k.lastError)
        std::printf("    last error %s: %s\n", k.lastError->when.c_str(),
                    PrintableText(FirstLine(k.lastError->message)).c_str());
}

// A JSON string literal.
std::string Json(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned char so that bytes from 0x80 up are not negative and mistaken for control
    // characters. They pass through unchanged, which keeps UTF-8 text intact.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// A missing date becomes a bare null without quotes, so that a script can tell it from text.
std::string JsonDate(const std::optional<DateTime>& when) {
    return when ? Json(when->Format()) : "null";
}

// The indent is that of the line on which the array begins; it affects only the layout and lets
// one function serve the lists of the characters and the one for all characters.
std::string JsonKinds(const std::vector<KindStatus>& kinds, DateTime now,
                      const std::string& indent) {
    std::string out = "[";
    for (size_t i = 0; i < kinds.size(); ++i) {
        const KindStatus& k = kinds[i];
        // The comma goes in front of each entry but the first, so none trails at the end. Rows are
        // null for a kind without a table, and nextDownloadInMinutes is null without documents,
        // whereas 0 means that a download is possible now.
        out += (i ? ",\n" : "\n") + indent + "  {\"kind\": " + Json(k.step) +
               ", \"queryType\": " + std::to_string(k.queryType) +
               ", \"table\": " + (k.table.empty() ? "null" : Json(k.table)) +
               ", \"rows\": " + (k.table.empty() ? "null" : std::to_string(k.rows)) +
               ", \"documents\": " + std::to_string(k.documents) +
               ", \"lastDownloaded\": " + JsonDate(k.downloaded) +
               ", \"cachedUntil\": " + JsonDate(k.cachedUntil) + ", \"nextDownloadInMinutes\": " +
               (k.documents ? std::to_string(k.cachedUntil ? MinutesUntil(*k.cachedUntil, now) : 0)
                            : "null") +
               ", \"lastError\": " +
               (k.lastError ? "{\"time\": " + Json(k.lastError->when) +
                                  ", \"event\": " + std::to_string(k.lastError->event) +
                                  ", \"message\": " + Json(k.lastError->message) + "}"
                            : "null") +
               "}";
    }
    return out + (kinds.empty() ? "]" : "\n" + indent + "]");
}

// Who holds the lease and since when, or when it was last done and by whom.
std::string LeaseText(const leases::LeaseRow& l) {
    // A holder is tested first, so a lease in use is described by who has it even if it was done
    // before. The last completion is shown only for a free lease.
    if (!l.holder.empty()) {
        std::string text = "held by " + l.holder + " since " +
                           (l.since ? l.since->Format() : std::string("(unknown)"));
        // Without an expiry the text ends after the start time. An expired lease keeps its
        // holder's name in the text, since the row still carries it.
        if (l.expires)
            text += l.expired ? ", lease ran out at " + l.expires->Format() +
                                    " (another instance takes it up)"
                              : ", lease until " + l.expires->Format();
        return text;
    }
    if (l.lastDone) return "free, last done " + l.lastDone->Format() + " by " + l.lastHolder;
    return "free, not done yet";
}

// Without leases even the heading is left out, whereas the JSON form writes an empty array so that
// the key is always present.
void PrintLeases(const StatusReport& report) {
    if (report.leases.empty()) return;
    std::printf("Leases of the instances sharing the database (server time %s)\n",
                report.leaseTime.Format().c_str());
    for (const LeaseStatus& l : report.leases)
        std::printf("  %s: %s\n", PrintableText(l.unit).c_str(),
                    PrintableText(LeaseText(l.lease)).c_str());
}

std::string JsonLeases(const StatusReport& report) {
    std::string out = "[";
    for (size_t i = 0; i < report.leases.size(); ++i) {
        const LeaseStatus& s = report.leases[i];
        const leases::LeaseRow& l = s.lease;
        // An empty holder or last holder becomes null, so a script can test for a free lease
        // without comparing strings.
        auto text = [](const std::string& t) { return t.empty() ? std::string("null") : Json(t); };
        out += std::string(i ? "," : "") + "\n    {\"unit\": " + Json(s.unit) +
               ", \"key\": " + Json(l.key) + ", \"holder\": " + text(l.holder) +
               ", \"since\": " + JsonDate(l.since) + ", \"expires\": " + JsonDate(l.expires) +
               ", \"expired\": " + (l.expired ? "true" : "false") +
               ", \"lastDone\": " + JsonDate(l.lastDone) +
               ", \"lastHolder\": " + text(l.lastHolder) + "}";
    }
    return out + (report.leases.empty() ? "]" : "\n  ]");
}

// Builds the complete document before writing it. The moment comes from the caller, so the "now"
// field and the minutes of each kind refer to the same instant.
void PrintJson(const StatusReport& report, const std::string& database, int version, DateTime now) {
    std::string out = "{\n  \"database\": " + Json(database) +
                      ",\n  \"schemaVersion\": " + std::to_string(version) +
                      ",\n  \"now\": " + Json(now.Format()) + ",\n  \"characters\": [";
    for (size_t i = 0; i < report.characters.size(); ++i) {
        const CharacterStatus& c = report.characters[i];
        // The login field has three values: null for a character without an EVE login, "login
        // needed" when it must be renewed, and "EVE login" otherwise.
        out += std::string(i ? "," : "") + "\n    {\"name\": " + Json(c.name) +
               ", \"corporation\": " + Json(c.corporation) +
               ", \"characterID\": " + std::to_string(c.characterID) +
               ", \"hexID\": " + Json(c.hexID) + ", \"login\": " +
               (c.esiLogin ? std::string(c.loginNeeded ? "\"login needed\"" : "\"EVE login\"")
                           : "null") +
               ",\n     \"kinds\": " + JsonKinds(c.kinds, now, "     ") + "}";
    }
    out += std::string(report.characters.empty() ? "]" : "\n  ]") +
           ",\n  \"allCharacters\": " + JsonKinds(report.allCharacters, now, "  ") +
           ",\n  \"leaseTime\": " + Json(report.leaseTime.Format()) +
           ",\n  \"leases\": " + JsonLeases(report) + "\n}\n";
    std::fputs(out.c_str(), stdout);
}

} // namespace

// Reads everything into a StatusReport first and then prints it in one of two forms. Returns 2 for
// a usage error and CommandFailed's result when the session or the tables cannot be read.
int RunStatus(ToolEnv& env, const std::vector<std::string>& args) {
    CommandOptions options(args, {}, {"json"});
    std::string problem = options.Problem();
    if (problem.empty() && !options.Words().empty()) problem = "takes no arguments but --json";
    if (!problem.empty()) {
        std::fprintf(stderr, "tarnlog-db status: %s\n", problem.c_str());
        return 2;
    }
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("status", session.Problem());
    StatusReport report;
    int version = 0;
    try {
        // Both reads come before any output, so a failure leaves stdout without a half-finished
        // listing or broken JSON.
        version = schema::SchemaVersion(session.Con());
        report = ReadStatus(session.Con(), session.App().LogFolder());
    } catch (const std::exception& e) {
        return CommandFailed("status", "the tables of " + session.DatabaseName() +
                                           " cannot be read: " + e.what());
    }
    // Taken once, after the reads, so that the waiting times of all kinds are measured from the
    // same moment.
    const DateTime now = platform::Now();
    // Returns before the lines for people, so this function adds nothing to stdout around the JSON
    // document.
    if (options.Has("json")) {
        PrintJson(report, session.DatabaseName(), version, now);
        return 0;
    }
    std::printf("Database %s, schema version %d, %s\n", session.DatabaseName().c_str(), version,
                now.Format().c_str());
    if (report.characters.empty())
        std::puts("No character yet (tarnlog-db add-key, then tarnlog-db refresh-chars).");
    for (const CharacterStatus& c : report.characters) {
        std::printf("%s, %s (character %d)%s\n", PrintableText(c.name).c_str(),
                    PrintableText(c.corporation).c_str(), c.characterID,
                    !c.esiLogin     ? ""
                    : c.loginNeeded ? ", EVE login: login needed (tarnlog-db add-esi-character "
                                      "logs in again)"
                                    : ", EVE login");
        // The reason is printed only while a login is needed, so one left from earlier does not
        // show beside a working login.
        if (c.loginNeeded && !c.loginProblem.empty())
            std::printf("  %s\n", PrintableText(c.loginProblem).c_str());
        if (c.kinds.empty()) std::puts("  nothing downloaded yet");
        for (const KindStatus& k : c.kinds)
            PrintKind(k, now);
    }
    // The heading depends on the list having entries; the loop below then simply does nothing for
    // an empty one.
    if (!report.allCharacters.empty()) std::puts("All characters");
    for (const KindStatus& k : report.allCharacters)
        PrintKind(k, now);
    PrintLeases(report);
    return 0;
}
