// The application object: every setting read from the INI file, the one
// database connection, the start date/time, the update flags and the
// character selection.
#pragma once

#include "platform/Database.h"
#include "platform/DateTime.h"
#include "shell/ApiSettings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Fixed texts and defaults of the program.
namespace appdefaults {
inline constexpr int kVersionMajor = 1, kVersionMinor = 0, kVersionRevision = 20;
inline constexpr const char* kAppName = "Tarnfetch";
inline constexpr const char* kDataFolderName = "Tarnlog";
inline constexpr const char* kIniFileName = "Tarnlog.ini";
inline constexpr const char* kLogFolderName = "LOGS";
inline constexpr const char* kEVEApiBaseURL = "https://api.eveonline.com";
inline constexpr const char* kECBaseURL = "https://api.eve-central.com";
inline constexpr const char* kEMBaseURL = "https://api.eve-marketdata.com";
// The market aggregates service (a region's or a station's orders, per type),
// one of the live price sources; the other is ESI (esi/EsiSettings.h).
inline constexpr const char* kMarketAggregatesURL = "https://market.fuzzwork.co.uk/aggregates/";
inline constexpr int32_t kMarketRegionID = 10000002; // The Forge
// ESI's base address and API version, as the login reads them (esi/EsiSettings.h).
inline constexpr const char* kESIBaseURL = "https://esi.evetech.net";
inline constexpr const char* kESICompatibilityDate = "2026-08-04";
inline constexpr const char* kVersionBaseURL = "https://tarnlog.example.org";
inline constexpr const char* kVersionFile = "/download/Tarnlog/Tarnlog2.txt";
// Sent to the game API and the price services so their operators can reach us.
inline constexpr const char* DeveloperContact = "tarnfetch-developers@example.org";
} // namespace appdefaults

// One entry of the character selection: the character's row ID and what to
// update for it (1 personal data, 2 corporation data, 3 both).
// The update flags: 0 assets, 1 wallet transactions, 2 wallet journal, 3
// market orders, 4 outposts, 5 reference types, 6 EVE Central, 7 EVE
// Marketdata, 8 market aggregates, 9 ESI market prices.
inline constexpr int kUpdateFlagCount = 10;
// The value of a flag in an INI file that the program or tarnlog-db init
// creates: the two retired price services (6 and 7) off, everything else on.
// A file that exists keeps what it says; a flag it lacks counts as on.
int32_t NewFileUpdateFlag(int index);

struct UpdateCharEntry {
    int32_t rowID = 0;
    int32_t flags = 0;
};

class cApplication {
public:
    // Chooses the data folder, the default INI path and the log folder (creating
    // the folders) and points the application log at the log folder.
    cApplication();
    // Closes the connection and writes the scheduling settings back.
    ~cApplication();
    cApplication(const cApplication&) = delete;
    cApplication& operator=(const cApplication&) = delete;

    // The common application-data folder + "/Tarnlog".
    static std::string DefaultDataFolder();

    enum InitResult : int16_t { InitOK = 0, InitNoDatabase = 1, InitUnexpected = 255 };
    // Reads the INI file and opens the database.
    int16_t Init();
    // Opens DBCon with the connection string; true when it is open.
    bool DBInit();
    // The character selection Init makes when the INI file holds none (or a
    // blank one), asked once the database is open; start-up sets it (the
    // stored accounts lie above this layer). None: an empty selection.
    void SetDefaultUpdateChars(std::function<std::string()> query) {
        defaultUpdateChars_ = std::move(query);
    }
    // Writes the scheduling keys back, only those that Init has read.
    void SaveSettings();
    // Whether releasing the object runs SaveSettings (true unless a caller
    // that only reads the settings, such as tarnlog-db, says otherwise).
    void SetSaveSettingsOnRelease(bool save) { saveOnRelease_ = save; }

    static std::string AppVersion();
    static std::string AppNameVersion();
    // The folder of the program file, without a trailing separator.
    static std::string AppPath();

    const std::string& DataFolder() const { return dataFolder_; }
    const std::string& LogFolder() const { return logFolder_; }
    const std::string& INIPath() const { return iniPath_; }
    void SetINIPath(const std::string& path) { iniPath_ = path; }

    DateTime StartupDateTime() const { return startupDateTime_; }
    void SetStartupDateTime(DateTime when) { startupDateTime_ = when; }
    bool Debug() const { return debug_; }
    void SetDebug(bool on) { debug_ = on; }

    db::Connection DBCon;

    // The settings of the remote peers as one value, as read by Init (the
    // price services' base URLs left empty) ...
    const ApiSettings& Api() const { return api_; }
    // ... and with the price services' base URLs, read from the INI file at
    // this call, for the valuation.
    ApiSettings ValuationApi() const;

    // The settings, as read by Init.
    int32_t TraceLevel() const { return traceLevel_; }
    int32_t LogType() const { return logType_; }
    const std::string& EVEApiBaseURL() const { return api_.eveApiBaseURL; }
    const TimeOuts& APITimeOuts() const { return api_.apiTimeOuts; }
    const TimeOuts& ECTimeOuts() const { return api_.ecTimeOuts; }
    const TimeOuts& EMTimeOuts() const { return api_.emTimeOuts; }
    bool MOImportActiveOnly() const { return moImportActiveOnly_; }
    int32_t WTImportFilter() const { return wtImportFilter_; }
    uint8_t MinimizeToSystemTray() const { return minimizeToSystemTray_; }
    uint8_t ProxyUse() const { return api_.proxy.use; }
    const std::string& ProxyServer() const { return api_.proxy.server; }
    uint8_t ProxyAuthUse() const { return api_.proxy.authUse; }
    const std::string& ProxyUser() const { return api_.proxy.user; }
    const std::string& ProxyPW() const { return api_.proxy.password; }
    int32_t ItemValueType() const { return itemValueType_; }
    int32_t ItemValueSource() const { return itemValueSource_; }
    int32_t DBVersion() const { return api_.databaseVersion; }
    const std::string& VersionBaseURL() const { return versionBaseURL_; }
    const std::string& VersionFile() const { return versionFile_; }
    // The task timer interval in milliseconds (held in seconds, 1 to 60).
    int32_t QueryInterval() const { return queryInterval_ * 1000; }
    int32_t QueryIntervalSeconds() const { return queryInterval_; }
    // The pause between update cycles in minutes (at least 5).
    int32_t QueryPause() const { return queryPause_; }
    const std::string& Connection() const { return connection_; }
    // The database folder with a trailing separator (empty until read).
    const std::string& DatabaseFolder() const { return databaseFolder_; }

    // Price-service base URLs, read when their clients are created.
    std::string ECBaseURL() const;
    std::string EMBaseURL() const;
    // The market aggregates service: its address ("MarketAggregatesURL") and
    // the market it is asked about: a station when "MarketStationID" is not
    // 0, else the region "MarketRegionID".
    std::string MarketAggregatesURL() const;
    int32_t MarketRegionID() const;
    int64_t MarketStationID() const;

    // The update flags 0..kUpdateFlagCount-1; 0 (and no change) outside that range.
    int32_t UpdateFlag(int index) const;
    void SetUpdateFlag(int index, int32_t value);

    // The character selection.
    int32_t UpdateCharCount() const { return static_cast<int32_t>(updateChars_.size()); }
    int32_t FindUpdateChar(int32_t rowID) const; // index, -1 when absent
    // which: 0 row ID, 1 flags; 0 when index or which is out of range.
    int32_t GetUpdateCharValue(int32_t index, int which) const;
    void SetUpdateCharFlags(int32_t rowID, int32_t flags);
    void AddUpdateChar(int32_t rowID, int32_t flags);
    // The selection as SaveSettings writes it: entries with flags > 0.
    std::string UpdateCharsText() const;

private:
    int32_t ReadInt(const char* section, const char* key, int32_t def) const;
    std::string ReadText(const char* section, const char* key, const std::string& def) const;
    TimeOuts ReadTimeOuts(int32_t receiveDefault) const;
    void ParseUpdateChars(const std::string& text);

    std::string dataFolder_, iniPath_, logFolder_;
    DateTime startupDateTime_;
    bool debug_ = false;

    int32_t traceLevel_ = 0, logType_ = 0;
    ApiSettings api_;
    bool moImportActiveOnly_ = false;
    int32_t wtImportFilter_ = 1;
    uint8_t minimizeToSystemTray_ = 0;
    int32_t itemValueType_ = 3, itemValueSource_ = 0;
    std::string versionBaseURL_, versionFile_;
    int32_t queryInterval_ = 60, queryPause_ = 5;
    int32_t updateFlags_[kUpdateFlagCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::string connection_, databaseFolder_;
    std::vector<UpdateCharEntry> updateChars_;

    bool saveOnRelease_ = true;
    // What Init got as far as reading; SaveSettings writes only those.
    bool intervalRead_ = false, pauseRead_ = false, flagsRead_ = false, selectionRead_ = false;
    std::function<std::string()> defaultUpdateChars_;
};
