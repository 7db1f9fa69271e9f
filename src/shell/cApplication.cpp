/*
 * Loads the program's settings and writes the scheduling ones back at the end. The constructor
 * fixes the folders and the INI path; a caller that wants another INI file or a default selection
 * sets it before Init. Init then reads the keys, opens the database through DBInit and parses the
 * selection, in that order. Four read flags record how far it got, and SaveSettings writes only
 * the groups they cover, so an Init that stops early does not replace stored values with defaults.
 * The price-service addresses and the market are read from the file at each call instead.
 */
#include "shell/cApplication.h"

#include "platform/Files.h"
#include "platform/Hooks.h"
#include "platform/Ini.h"
#include "platform/RuntimeError.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace {

const char* const kTrace = "cApplication:";

[[noreturn]] void Raise(long number, const std::string& description) {
    throw RuntimeError(number, appdefaults::kAppName, description);
}

// A byte setting; a larger value overflows, as storing it in a byte would.
uint8_t ToByte(int32_t v) {
    if (v < 0 || v > 255) Raise(errnum::Overflow, "Overflow");
    return static_cast<uint8_t>(v);
}

// The leading number of a text, 0 when there is none: blanks anywhere are
// passed over, then a sign, digits, a decimal point and an exponent are read.
double LeadingNumber(const std::string& raw) {
    std::string s;
    for (char c : raw)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s += c;
    size_t i = 0;
    std::string num;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) num += s[i++];
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        num += s[i++], digits = true;
    if (i < s.size() && s[i] == '.') {
        num += s[i++];
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            num += s[i++], digits = true;
    }
    if (!digits) return 0.0;
    // The exponent counts only when a digit follows it, and d is turned into e because strtod does
    // not read d: "1 2d1x" gives 12e1, which is 120, and "12e" gives 12.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        std::string exp = "e";
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
        size_t start = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            exp += s[j++];
        if (j > start) num += exp;
    }
    return std::strtod(num.c_str(), nullptr);
}

// A 32-bit integer rounded half to even; out of range overflows.
int32_t ToLong(double d) {
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    double r = std::nearbyint(d);
    // Written as a negated range test so that NaN, for which both comparisons are false, raises as
    // well.
    if (!(r >= INT32_MIN && r <= INT32_MAX)) Raise(errnum::Overflow, "Overflow");
    return static_cast<int32_t>(r);
}

// Empty pieces are kept: "1||2" gives three parts, and an empty text gives one empty part.
// ParseUpdateChars relies on this to reject a stray '|'.
std::vector<std::string> Split(const std::string& text, char delimiter) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        size_t at = text.find(delimiter, pos);
        parts.push_back(text.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos) break;
        pos = at + 1;
    }
    return parts;
}

bool Blank(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

} // namespace

cApplication::cApplication() {
    dataFolder_ = DefaultDataFolder();
    files::EnsureFolder(dataFolder_);
    iniPath_ = files::AddBackslash(dataFolder_) + appdefaults::kIniFileName;
    logFolder_ =
        files::AddBackslash(files::AddBackslash(dataFolder_) + appdefaults::kLogFolderName);
    files::EnsureFolder(logFolder_);
    Log().SetLogPath(logFolder_);
    startupDateTime_ = platform::Now();
    api_.userAgent = AppNameVersion();
    api_.contact = appdefaults::DeveloperContact;
}

cApplication::~cApplication() {
    try {
        if (DBCon.IsOpen()) DBCon.Close();
    } catch (...) {
        // closing errors are of no consequence at the end of the run
    }
    if (saveOnRelease_) SaveSettings();
}

std::string cApplication::DefaultDataFolder() {
    // without a known application-data folder the data folder is relative
    // to the working folder rather than the file-system root
    std::string base = files::GetSpecialFolderPath(files::SpecialFolder::CommonAppData);
    return base.empty() ? std::string(appdefaults::kDataFolderName)
                        : files::AddBackslash(base) + appdefaults::kDataFolderName;
}

std::string cApplication::AppVersion() {
    return std::to_string(appdefaults::kVersionMajor) + "." +
           std::to_string(appdefaults::kVersionMinor) + "." +
           std::to_string(appdefaults::kVersionRevision);
}

std::string cApplication::AppNameVersion() {
    return std::string(appdefaults::kAppName) + " " + AppVersion();
}

// Reads the link that Linux keeps to the running program. readlink adds no terminating null, so
// the buffer is cut to the returned length. A failure gives an empty text, and a program in the
// root folder gives "/".
std::string cApplication::AppPath() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "";
    buf.resize(static_cast<size_t>(n));
    size_t slash = buf.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : buf.substr(0, slash);
}

int32_t cApplication::ReadInt(const char* section, const char* key, int32_t def) const {
    return ini::ReadInt(section, key, def, iniPath_);
}

std::string cApplication::ReadText(const char* section, const char* key,
                                   const std::string& def) const {
    return ini::ReadText(section, key, def, iniPath_);
}

TimeOuts cApplication::ReadTimeOuts(int32_t receiveDefault) const {
    TimeOuts t;
    const auto read = [&](const char* key, int32_t fallback) {
        std::string note;
        // TimeOutSetting gets the raw text beside the number and may fill note. Init runs this for
        // four peers over the same keys, so one note can be logged four times.
        const int32_t value = TimeOutSetting(key, ReadText("EVEApi", key, ""),
                                             ReadInt("EVEApi", key, fallback), fallback, note);
        if (!note.empty()) Log().WriteLog(logevent::InfoMsg, note);
        return value;
    };
    t.resolve = read("XMLResolveTO", 0);
    t.connect = read("XMLConnectTO", 60);
    t.send = read("XMLSendTO", 300);
    t.receive = read("XMLReceiveTO", receiveDefault);
    return t;
}

// Returns InitOK only when the settings, the database and the selection are all in place. A
// missing connection text or database path, or a failed open, gives InitNoDatabase with the
// settings already loaded; a standard exception is logged and gives InitUnexpected.
int16_t cApplication::Init() {
    const std::string trace = std::string(kTrace) + "Init->";
    Log().Trace(trace.c_str());
    try {
        Log().WriteLog(logevent::InfoMsg, "Application started. Initializing ...");
        Log().WriteLog(logevent::InfoMsg, "Application version: " + AppVersion());
        Log().WriteLog(logevent::InfoMsg, "Application path: " + AppPath());
        Log().WriteLog(logevent::InfoMsg, "INI file: " + iniPath_);

        traceLevel_ = ReadInt("General", "TraceLevel", 0);
        Log().SetTraceLevel(traceLevel_);
        logType_ = ReadInt("General", "LogType", 0);
        api_.eveApiBaseURL = ReadText("EVEApi", "EVEApiBaseURL", appdefaults::kEVEApiBaseURL);
        // one set of keys, three peers: only the receive defaults differ
        api_.apiTimeOuts = ReadTimeOuts(3600);
        api_.ecTimeOuts = ReadTimeOuts(1200);
        api_.emTimeOuts = ReadTimeOuts(1200);
        api_.priceTimeOuts = ReadTimeOuts(1200);
        moImportActiveOnly_ = ReadInt("WalletOptions", "MOImportActiveOnly", 0) != 0;
        wtImportFilter_ = ReadInt("WalletOptions", "WTImportFilter", 1);
        // A value above 255 raises here and ends Init before a read flag is set, so SaveSettings
        // then writes nothing.
        minimizeToSystemTray_ = ToByte(ReadInt("Tarnfetch", "MinimizeToSystemTray", 0));
        api_.proxy.use = ToByte(ReadInt("Proxy", "ProxyUse", 0));
        api_.proxy.server = ReadText("Proxy", "ProxyServer", "");
        api_.proxy.authUse = ToByte(ReadInt("Proxy", "ProxyAuthUse", 0));
        api_.proxy.user = ReadText("Proxy", "ProxyUser", "");
        api_.proxy.password = ReadText("Proxy", "ProxyPW", "");
        itemValueType_ = ReadInt("AssetOptions", "ItemValueType", 3);
        itemValueSource_ = ReadInt("AssetOptions", "ItemValueSource", 0);
        api_.databaseVersion = ReadInt("Database", "Version", 0);
        // 0 (or a negative number, which the INI reader gives as 0) is the default
        api_.maxAnswerMB = ReadInt("EVEApi", "MaxAnswerMB", 256);
        if (api_.maxAnswerMB <= 0) api_.maxAnswerMB = 256;
        versionBaseURL_ = ReadText("Update", "VersionBaseURL", appdefaults::kVersionBaseURL);
        versionFile_ = ReadText("Update", "VersionFile", appdefaults::kVersionFile);

        int32_t interval = std::abs(ReadInt("Tarnfetch", "QueryInterval", 60));
        // Out of range means the default, not the nearest bound: 0 and 90 both give 60, while 30
        // stays.
        queryInterval_ = interval >= 1 && interval <= 60 ? interval : 60;
        intervalRead_ = true;
        int32_t pause = std::abs(ReadInt("Tarnfetch", "QueryPause", 5));
        queryPause_ = pause < 5 ? 5 : pause;
        pauseRead_ = true;
        // the file SaveSettings creates on the first start starts with the flags of a new file
        const bool newFile = !files::FileExists(iniPath_);
        for (int i = 0; i < kUpdateFlagCount; ++i)
            updateFlags_[i] = ReadInt("Tarnfetch", ("UpdateFlag" + std::to_string(i)).c_str(),
                                      newFile ? NewFileUpdateFlag(i) : 1);
        flagsRead_ = true;

        connection_ = ReadText("Database", "Connection", "");
        // A return from here on leaves selectionRead_ false, so SaveSettings does not overwrite
        // the stored UpdateChars key.
        if (connection_.empty()) return InitNoDatabase;
        std::string dbPath = ReadText("Database", "DatabasePath", "");
        if (dbPath.empty()) return InitNoDatabase;
        databaseFolder_ = files::AddBackslash(dbPath);
        if (!DBInit()) return InitNoDatabase;

        std::string chars = ReadText("Tarnfetch", "UpdateChars", "");
        // A default counts as read once it is parsed, so SaveSettings stores it like a selection
        // from the file.
        if (Blank(chars)) chars = defaultUpdateChars_ ? defaultUpdateChars_() : std::string();
        ParseUpdateChars(chars);

        Log().WriteLog(logevent::InfoMsg, "QueryInterval: " + std::to_string(queryInterval_));
        Log().WriteLog(logevent::InfoMsg, "QueryPause: " + std::to_string(queryPause_));
        return InitOK;
    } catch (const RuntimeError& e) {
        Log().LogError(trace, e);
    } catch (const std::exception& e) {
        Log().LogError(trace, e);
    }
    return InitUnexpected;
}

// Reads "12,3|15,1" as row 12 with flags 3 and row 15 with flags 1. Parts after the second are
// ignored; a piece without a comma, such as the empty one after a final '|', raises. The list is
// built apart and moved in at the end, so a bad text leaves the present selection and
// selectionRead_ as they were.
void cApplication::ParseUpdateChars(const std::string& text) {
    std::vector<UpdateCharEntry> entries;
    // an empty selection (no character qualifies) is a valid one
    if (!text.empty()) {
        for (const std::string& piece : Split(text, '|')) {
            std::vector<std::string> parts = Split(piece, ',');
            if (parts.size() < 2) Raise(errnum::SubscriptOutOfRange, "Subscript out of range");
            entries.push_back({ToLong(LeadingNumber(parts[0])), ToLong(LeadingNumber(parts[1]))});
        }
    }
    updateChars_ = std::move(entries);
    selectionRead_ = true;
}

// True only when Open raised nothing and the error collection is empty. Entries left by an open
// that did not throw also count as failure: they are logged and the connection is closed.
bool cApplication::DBInit() {
    const std::string trace = std::string(kTrace) + "DBInit->";
    Log().Trace(trace.c_str());
    auto closeQuietly = [this] {
        try {
            if (DBCon.IsOpen()) DBCon.Close();
        } catch (...) {
            // the connection is given up either way
        }
    };
    try {
        DBCon.Open(connection_, "", "");
    } catch (const std::exception& ex) {
        // A RuntimeError keeps its own number, source and description; other exceptions are
        // converted first.
        RuntimeError e = dynamic_cast<const RuntimeError*>(&ex)
                             ? *dynamic_cast<const RuntimeError*>(&ex)
                             : RuntimeError::From(ex);
        closeQuietly();
        // the exception carries what the collection holds; it is reported once
        DBCon.GetErrors().Clear();
        Log().LogError(trace, e);
        return false;
    }
    db::Errors& errors = DBCon.GetErrors();
    if (errors.Count() == 0) return true;
    for (const db::Error& err : errors)
        Log().WriteLog(logevent::ApplicationError, trace + std::to_string(err.number) + ", " +
                                                       err.source + ", " + err.description);
    closeQuietly();
    errors.Clear();
    return false;
}

void cApplication::SaveSettings() {
    Log().Trace("cApplication:SaveSettings->");
    // write failures are ignored: the settings are only scheduling hints
    auto write = [this](const std::string& key, const std::string& value) {
        ini::WriteText("Tarnfetch", key, value, iniPath_);
    };
    // Writes the field in seconds, not QueryInterval(), which gives milliseconds: a 30 stored as
    // 30000 would be read back as 60.
    if (intervalRead_) write("QueryInterval", std::to_string(queryInterval_));
    if (pauseRead_) write("QueryPause", std::to_string(queryPause_));
    if (flagsRead_)
        for (int i = 0; i < kUpdateFlagCount; ++i)
            write("UpdateFlag" + std::to_string(i), std::to_string(updateFlags_[i]));
    if (selectionRead_) write("UpdateChars", UpdateCharsText());
}

// Gives text that ParseUpdateChars can read back: {12,3}, {15,0}, {20,1} become "12,3|20,1". The
// separator depends on out, not on the position, so a skipped first entry leaves no leading '|'.
std::string cApplication::UpdateCharsText() const {
    std::string out;
    for (const UpdateCharEntry& e : updateChars_) {
        if (e.flags <= 0) continue;
        if (!out.empty()) out += '|';
        out += std::to_string(e.rowID) + "," + std::to_string(e.flags);
    }
    return out;
}

ApiSettings cApplication::ValuationApi() const {
    ApiSettings settings = api_;
    settings.ecBaseURL = ECBaseURL();
    settings.emBaseURL = EMBaseURL();
    settings.marketAggregatesURL = MarketAggregatesURL();
    settings.marketRegionID = MarketRegionID();
    settings.marketStationID = MarketStationID();
    settings.esiBaseURL = ReadText("ESI", "ESIBaseURL", appdefaults::kESIBaseURL);
    // Drops all trailing slashes; the empty test guards back(), which is undefined on an empty
    // string.
    while (!settings.esiBaseURL.empty() && settings.esiBaseURL.back() == '/')
        settings.esiBaseURL.pop_back();
    settings.esiCompatibilityDate =
        ReadText("ESI", "CompatibilityDate", appdefaults::kESICompatibilityDate);
    return settings;
}

std::string cApplication::ECBaseURL() const {
    return ReadText("EVEApi", "ECBaseURL", appdefaults::kECBaseURL);
}

std::string cApplication::EMBaseURL() const {
    return ReadText("EVEApi", "EMBaseURL", appdefaults::kEMBaseURL);
}

std::string cApplication::MarketAggregatesURL() const {
    return ReadText("EVEApi", "MarketAggregatesURL", appdefaults::kMarketAggregatesURL);
}

int32_t cApplication::MarketRegionID() const {
    return ReadInt("EVEApi", "MarketRegionID", appdefaults::kMarketRegionID);
}

int64_t cApplication::MarketStationID() const {
    // a structure's id needs more than 32 bits; what is no station id means the region
    const double id = LeadingNumber(ReadText("EVEApi", "MarketStationID", "0"));
    // Below 1e15 a double holds whole numbers exactly, so the conversion loses nothing but a
    // fraction: "1000000000001" stays as it is, while "0.5", "-3" and a text without a number give
    // 0.
    return id >= 1 && id < 1e15 ? static_cast<int64_t>(id) : 0;
}

int32_t NewFileUpdateFlag(int index) {
    return index == 6 || index == 7 ? 0 : 1;
}

int32_t cApplication::UpdateFlag(int index) const {
    if (index < 0 || index >= kUpdateFlagCount) return 0;
    return updateFlags_[index];
}

void cApplication::SetUpdateFlag(int index, int32_t value) {
    if (index < 0 || index >= kUpdateFlagCount) return;
    updateFlags_[index] = value;
}

// The first match wins. The index stays valid while entries are only added; ParseUpdateChars
// replaces the whole list.
int32_t cApplication::FindUpdateChar(int32_t rowID) const {
    for (size_t i = 0; i < updateChars_.size(); ++i)
        if (updateChars_[i].rowID == rowID) return static_cast<int32_t>(i);
    return -1;
}

// Accepts the -1 that FindUpdateChar gives for an absent row and answers 0, the same as for an
// entry whose flags are 0.
int32_t cApplication::GetUpdateCharValue(int32_t index, int which) const {
    if (index < 0 || index >= UpdateCharCount()) return 0;
    const UpdateCharEntry& e = updateChars_[static_cast<size_t>(index)];
    if (which == 0) return e.rowID;
    if (which == 1) return e.flags;
    return 0;
}

// Changes each entry with this row ID, since a stored text may name a row twice; an absent row is
// not added. Flags of 0 keep the entry in memory but leave it out of UpdateCharsText.
void cApplication::SetUpdateCharFlags(int32_t rowID, int32_t flags) {
    for (UpdateCharEntry& e : updateChars_)
        if (e.rowID == rowID) e.flags = flags;
}

// Does not look for duplicates, so a caller asks FindUpdateChar first, as JoinUpdateSelection
// does. selectionRead_ is not set here, so SaveSettings stores the entry only if Init has read the
// selection.
void cApplication::AddUpdateChar(int32_t rowID, int32_t flags) {
    updateChars_.push_back({rowID, flags});
}
