/*
 * Builds the status report by joining three sources: the cached documents, the product tables and
 * the log files. ReadStatus loads the cache and the row counts once, then walks the characters and
 * picks out for each kind and mode what belongs to it. While doing so it collects the exact step
 * lines the log may hold, and these later drive the single pass over the log files. Errors are
 * attached by that same text, and entries with nothing to show are removed last. Database reads
 * share one connection; the log is read straight from its folder.
 */
#include "StatusReport.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "accounts/modAccounts.h"
#include "api/ApiCodes.h"
#include "api/cXMLCacheFile.h"
#include "cycle/UpdateSteps.h"
#include "esi/EsiLogins.h"
#include "platform/Database.h"
#include "platform/Files.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace {

// One data kind of the cycle: its update flag (the step texts are the
// cycle's, which its log lines carry), query types and table.
struct KindInfo {
    int updateFlag; // -1: the balances
    int32_t personalType, corporationType;
    const char* table; // base name; empty: no table of its own
};

// In the order the cycle runs them, the balances first.
const KindInfo kKinds[] = {
    {-1, querytype::kCharBalance, querytype::kCorpBalance, ""},
    {1, querytype::kCharTransactions, querytype::kCorpTransactions, "tWalletTransactions"},
    {2, querytype::kCharJournal, querytype::kCorpJournal, "tWalletJournal"},
    {3, querytype::kCharOrders, querytype::kCorpOrders, "tMarketOrders"},
    {0, querytype::kCharAssets, querytype::kCorpAssets, "tAssets"},
};

// The cycle's step text of the kind for mode 1 (personal) or 2 (corporation).
std::string StepText(const KindInfo& kind, int mode) {
    // The balances have no update flag to look up, so their texts come straight from updatesteps.
    // Other kinds are searched by flag in UpdateKinds(), and a flag not found there gives an empty
    // text.
    if (kind.updateFlag < 0)
        return mode == ownerkind::kCharacter ? updatesteps::kBalancePersonal
                                             : updatesteps::kBalanceCorporation;
    for (const UpdateKind& k : UpdateKinds())
        if (k.updateFlag == kind.updateFlag)
            return mode == ownerkind::kCharacter ? k.personalStep : k.corporationStep;
    return "";
}

// The steps of the price and reference section, by their update flag.
struct ReferenceInfo {
    // Several steps can share one table; the condition then separates their rows. The four price
    // steps all count in tItemValue, each with its own ValueSource, while tRefType is counted
    // whole. With an empty table name the row count stays 0, so the outposts step is listed only
    // for a document or an error.
    int updateFlag;
    int32_t type;
    const char* table;     // base name; empty: no rows to show
    const char* condition; // which of its rows, empty for all
};
const ReferenceInfo kReference[] = {
    {6, querytype::kEVECentral, "tItemValue", "ValueSource = 1"},
    {7, querytype::kEVEMarketdata, "tItemValue", "ValueSource = 2"},
    {8, querytype::kMarketAggregates, "tItemValue", "ValueSource = 3"},
    {9, querytype::kESIMarketPrices, "tItemValue", "ValueSource = 4"},
    {5, querytype::kRefTypes, "tRefType", ""},
    {4, querytype::kOutposts, "", ""},
};

// The text must be the one the cycle logs, since ReadStatus looks for it in the log and matches
// errors by it. It is therefore taken from ReferenceSteps() by flag instead of being repeated
// here.
std::string StepText(const ReferenceInfo& ref) {
    for (const ReferenceStep& step : ReferenceSteps())
        if (step.updateFlag == ref.updateFlag) return step.text;
    return "";
}

using updatesteps::kAllCharacters;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 0x7f can have.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of one field of the request text's query ("keyID=1&vCode=..."),
// 0 when it is missing or no number.
long long QueryNumber(const std::string& url, const std::string& field) {
    // For "x?keyID=12&characterID=34" and the field "characterID", the query is cut into
    // "keyID=12" and "characterID=34"; the second starts with "characterid=" once lowered, and
    // strtoll reads 34 from behind the "=". The first matching pair wins.
    const size_t q = url.find('?');
    if (q == std::string::npos) return 0;
    const std::string query = url.substr(q + 1), wanted = Lower(field) + "=";
    // When no further "&" is found, e is the query's length and b becomes one more, which ends the
    // loop. An empty query gets one pass with an empty pair and matches nothing.
    for (size_t b = 0; b <= query.size();) {
        size_t e = query.find('&', b);
        if (e == std::string::npos) e = query.size();
        const std::string pair = query.substr(b, e - b);
        // Comparing from the start of the pair and including the "=" keeps a field whose name
        // merely contains or begins with the wanted one from matching.
        if (Lower(pair.substr(0, wanted.size())) == wanted)
            return std::strtoll(pair.c_str() + wanted.size(), nullptr, 10);
        b = e + 1;
    }
    return 0;
}

// The server's time of the answer ("//eveapi/currentTime", UTC) as local time.
std::optional<DateTime> AnswerTime(const std::string& document) {
    // The element is found by plain text search, without parsing the XML. With the opening tag at
    // 10 and the closing tag at 42, the text starts at 10 + 13 = 23 and is 42 - 10 - 13 = 19
    // characters long, the size of "yyyy-mm-dd hh:nn:ss". A missing tag or a text that is no date
    // gives nothing.
    const std::string open = "<currentTime>", close = "</currentTime>";
    const size_t b = document.find(open);
    if (b == std::string::npos) return std::nullopt;
    const size_t e = document.find(close, b);
    DateTime when;
    if (e == std::string::npos ||
        !DateTime::TryParse(document.substr(b + open.size(), e - b - open.size()), when))
        return std::nullopt;
    return when.UtcToLocal();
}

// One row of the cache table, reduced to what matching needs. The two IDs come from the request
// URL and are 0 when it does not carry them.
struct CachedDocument {
    int32_t type;
    long long characterID, keyID;
    DateTime cachedUntil;
    std::optional<DateTime> downloaded;
};

// Reads the whole cache table once, so that ReadStatus can match documents to every character and
// step in memory without a query for each.
std::vector<CachedDocument> ReadCache(db::Connection& con) {
    std::vector<CachedDocument> docs;
    auto rs = con.OpenRecordset("SELECT URL, XMLQueryType, DateCachedUntil, XMLFile FROM " +
                                schema::Table("tXMLCache") + ";");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        CachedDocument d;
        const std::string url = rs->Field("URL").ToStringOrEmpty();
        d.type = rs->Field("XMLQueryType").IsNull() ? -1 : rs->Field("XMLQueryType").ToLong();
        d.characterID = QueryNumber(url, "characterID");
        d.keyID = QueryNumber(url, "keyID");
        Variant until = rs->Field("DateCachedUntil");
        d.cachedUntil = until.IsNull() ? DateTime() : until.ToDate();
        // From type 100 up, the download time is worked back from the expiry by the fixed lifetime
        // kPriceDocumentHours, at 3600 seconds to the hour. Other documents, including those with
        // a Null type, are searched for the server's time.
        if (d.type >= 100)
            d.downloaded = d.cachedUntil.AddSeconds(-cXMLCacheFile::kPriceDocumentHours * 3600.0);
        else
            d.downloaded = AnswerTime(rs->Field("XMLFile").ToStringOrEmpty());
        docs.push_back(d);
    }
    rs->Close();
    return docs;
}

// The two maxima are kept independently, so the latest expiry and the latest download may come
// from different documents. A document without a download time still counts and can still move the
// expiry.
void AddDocument(KindStatus& k, const CachedDocument& d) {
    ++k.documents;
    if (!k.cachedUntil || *k.cachedUntil < d.cachedUntil) k.cachedUntil = d.cachedUntil;
    if (d.downloaded && (!k.downloaded || *k.downloaded < *d.downloaded))
        k.downloaded = d.downloaded;
}

// Rows per (HexID, CharOrCorp) of one product table.
std::map<std::pair<std::string, long>, long> RowsPerOwner(db::Connection& con,
                                                          const std::string& table) {
    // An owner without rows has no entry, so a lookup must treat a missing key as 0. Rows with a
    // Null CharOrCorp are filed under 0, which the lookups for modes 1 and 2 do not reach.
    std::map<std::pair<std::string, long>, long> rows;
    auto rs = con.OpenRecordset("SELECT HexID, CharOrCorp, COUNT(*) AS RecCount FROM " +
                                schema::Table(table) + " GROUP BY HexID, CharOrCorp;");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const long charOrCorp =
            rs->Field("CharOrCorp").IsNull() ? 0 : rs->Field("CharOrCorp").ToLong();
        rows[{rs->Field("HexID").ToStringOrEmpty(), charOrCorp}] = rs->Field("RecCount").ToLong();
    }
    rs->Close();
    return rows;
}

// Reads in binary mode, so line ends arrive unchanged. A file that cannot be opened gives an empty
// text, not an error.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsError(long event) {
    return event == logevent::DBError || event == logevent::XMLError ||
           event == logevent::ApplicationError;
}

// The last error logged during each step, by "character text - step text".
// A step runs from its 9001 line up to the next step line; each file starts
// outside any step.
std::map<std::string, LogRecord> LastErrorPerStep(const std::string& logFolder,
                                                  const std::vector<std::string>& stepLines) {
    // With the lines "A - step 1", error X, error Y, "A - step 2", error Z, the result is Y for
    // step 1 and Z for step 2. Later errors overwrite earlier ones, so the result depends on files
    // and records coming oldest first.
    std::map<std::string, LogRecord> last;
    for (const std::string& file : LogFilesInOrder(logFolder)) {
        std::string current;
        for (LogRecord& r : ReadLogRecords(FileText(file))) {
            // A message opens a step only if it equals an entry of stepLines character for
            // character. Errors before the first such line of a file are dropped, because current
            // is still empty.
            if (r.event == logevent::InfoMsg &&
                std::find(stepLines.begin(), stepLines.end(), r.message) != stepLines.end())
                current = r.message;
            else if (IsError(r.event) && !current.empty())
                last[current] = std::move(r);
        }
    }
    return last;
}

} // namespace

// The order matters: the character and reference loops must both finish before the log is read,
// because they fill stepLines, and errors must be attached before empty kinds are removed.
StatusReport ReadStatus(db::Connection& con, const std::string& logFolder) {
    StatusReport report;
    const std::vector<CachedDocument> cache = ReadCache(con);
    std::map<std::string, std::map<std::pair<std::string, long>, long>> rows;
    // Each table is grouped once for all owners; the character loop below then only looks its
    // counts up.
    for (const KindInfo& kind : kKinds)
        if (*kind.table) rows[kind.table] = RowsPerOwner(con, kind.table);

    // a database from before the logins has no table of them
    const bool loginTable = schema::SchemaVersion(con) >= 4;
    cEVEChars chars(con);
    chars.GetEVEChars("", "");
    std::vector<std::string> stepLines;
    // The collection counts from 1, so the last index equals Count(). Virtual characters are
    // skipped here and again in the lease loop.
    for (size_t i = 1; i <= chars.Collection().Count(); ++i) {
        cEVEChar& chr = chars.Collection().Item(i);
        if (chr.IsVirtual()) continue;
        CharacterStatus c;
        c.name = chr.EVECharName();
        c.corporation = chr.EVECorpName();
        c.characterID = chr.EVEcharID();
        c.hexID = chr.HexID();
        if (std::optional<esi::StoredLogin> login =
                loginTable ? esi::logins::Find(con, c.characterID) : std::nullopt) {
            c.esiLogin = true;
            c.loginNeeded = login->loginNeeded;
            c.loginProblem = login->problem;
        }
        const std::unique_ptr<cEVEAPIKey> key = GetAPIKeyForChar(chr);
        // Without a key the value is -1 and not 0, because 0 is what QueryNumber returns for a URL
        // without a keyID, and such documents must not match.
        const long long corpKey = key ? key->keyIDCorp() : -1;
        for (const KindInfo& kind : kKinds) {
            for (int mode = 1; mode <= 2; ++mode) {
                KindStatus k;
                k.step = StepText(kind, mode);
                k.queryType =
                    mode == ownerkind::kCharacter ? kind.personalType : kind.corporationType;
                if (*kind.table) {
                    k.table = schema::Table(kind.table);
                    auto& counts = rows[kind.table];
                    auto it = counts.find({c.hexID, mode});
                    k.rows = it == counts.end() ? 0 : it->second;
                }
                // Personal documents belong to a character by characterID, corporation documents
                // by the corporation key's keyID. Two characters with the same corporation key
                // therefore both show the same corporation document.
                for (const CachedDocument& d : cache)
                    if (d.type == k.queryType &&
                        (mode == ownerkind::kCharacter ? d.characterID == c.characterID
                                                       : d.keyID == corpKey))
                        AddDocument(k, d);
                c.kinds.push_back(std::move(k));
                // This is the full log line of the step, "name, corporation - step text". The
                // attach step below builds the same string as its lookup key, so both must change
                // together. The step is read back from c.kinds because k has just been moved from.
                stepLines.push_back(c.name + ", " + c.corporation + " - " + c.kinds.back().step);
            }
        }
        report.characters.push_back(std::move(c));
    }
    for (const ReferenceInfo& ref : kReference) {
        KindStatus k;
        k.step = StepText(ref);
        k.queryType = ref.type;
        if (*ref.table) {
            k.table = schema::Table(ref.table);
            // The condition goes in only when there is one: for flag 6 the statement ends in
            // "WHERE ValueSource = 1", for flag 5 it has no WHERE at all.
            auto rs = con.OpenRecordset(
                "SELECT COUNT(*) AS RecCount FROM " + k.table +
                (*ref.condition ? std::string(" WHERE ") + ref.condition : std::string()) + ";");
            k.rows = rs->IsEOF() ? 0 : rs->Field("RecCount").ToLong();
            rs->Close();
        }
        // Reference documents are matched by query type alone, as they belong to no character or
        // key.
        for (const CachedDocument& d : cache)
            if (d.type == k.queryType) AddDocument(k, d);
        stepLines.push_back(std::string(kAllCharacters) + " - " + k.step);
        report.allCharacters.push_back(std::move(k));
    }

    // the leases, by what they are of; a lease of a unit no longer there is left out
    const leases::LeaseTable table = leases::ReadLeases(con);
    report.leaseTime = table.serverNow;
    // Adds every lease row whose key matches, labelled with the readable unit. A unit without a
    // lease adds nothing, and the order of the calls gives the order of the report.
    auto leaseOf = [&](const std::string& key, const std::string& unit) {
        for (const leases::LeaseRow& row : table.rows)
            if (row.key == key) report.leases.push_back({unit, row});
    };
    // Corporation keys already handled. Several characters can share a corporation, and its lease
    // is to be listed once, under the first of them.
    std::vector<std::string> corporations;
    for (size_t i = 1; i <= chars.Collection().Count(); ++i) {
        cEVEChar& chr = chars.Collection().Item(i);
        if (chr.IsVirtual()) continue;
        leaseOf(leases::CharacterKey(chr.ID()), chr.EVECharName() + ", " + chr.EVECorpName());
        const std::unique_ptr<cEVEAPIKey> key = GetAPIKeyForChar(chr);
        const bool login = loginTable && esi::logins::Find(con, chr.EVEcharID()).has_value();
        // With a stored login the corporation's own ID identifies the unit, otherwise the keyID of
        // the corporation key. The login flag goes into CorporationKey too, since the number alone
        // does not tell which of the two it is. With neither, id is 0 and the character has no
        // corporation lease to look for.
        const int64_t id = login ? chr.EVECorpID() : key ? key->keyIDCorp() : 0;
        if (id <= 0) continue;
        const std::string corp = leases::CorporationKey(id, login);
        if (std::find(corporations.begin(), corporations.end(), corp) != corporations.end())
            continue;
        corporations.push_back(corp);
        leaseOf(corp, chr.EVECorpName() + " (" + corp + ")");
    }
    for (const ReferenceStep& step : ReferenceSteps())
        leaseOf(leases::HourlyKey(step.text), std::string(kAllCharacters) + " - " + step.text);

    // the last errors, then only what has something to show
    const std::map<std::string, LogRecord> errors = LastErrorPerStep(logFolder, stepLines);
    // Used for the characters and for the shared steps alike; charText is whatever stands before "
    // - " in the log line.
    auto attach = [&](const std::string& charText, std::vector<KindStatus>& kinds) {
        for (KindStatus& k : kinds) {
            auto it = errors.find(charText + " - " + k.step);
            if (it != errors.end()) k.lastError = it->second;
        }
        // A kind with only an error is kept, which is why lastError has to be set before this
        // runs.
        kinds.erase(std::remove_if(kinds.begin(), kinds.end(),
                                   [](const KindStatus& k) {
                                       return k.documents == 0 && k.rows == 0 && !k.lastError;
                                   }),
                    kinds.end());
    };
    for (CharacterStatus& c : report.characters)
        attach(c.name + ", " + c.corporation, c.kinds);
    attach(kAllCharacters, report.allCharacters);
    return report;
}
