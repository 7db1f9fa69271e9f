// The fixture of the update cycle tests: the sandbox with the demo account, an
// application over a real database holding that account's key and two
// characters, the start module with a recording window, and a clock the test
// walks. The data kinds are a table of the test's own whose downloads fetch
// the kinds' documents through the XML cache.
#pragma once

#include "cycle/RecordingView.h"
#include "support/ApiFixture.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "api/cXMLCacheFile.h"
#include "cycle/MainController.h"
#include "cycle/cEventHandler.h"
#include "platform/Database.h"
#include "shell/cApplication.h"
#include "support/TestApi.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CycleTest : public ApiTest {
public:
    // Runs inside every download of the test's kinds, with the path requested.
    static inline std::function<void(const std::string& path)> onDownload;

protected:
    ~CycleTest() override {
        controller_.reset();
        onDownload = {};
    }

    // Starts sandbox and application; the characters are in the database,
    // the start module has not run yet.
    void Prepare(const std::string& updateChars, std::vector<IniSetting> settings = {},
                 const std::string& faults = "") {
        now_ = HourStart().AddSeconds(30);
        platform::SetClock([this] { return now_; });
        StartSandbox(faults);
        settings.push_back({"Tarnfetch", "QueryPause", "5"});
        settings.push_back({"Tarnfetch", "UpdateChars", updateChars});
        StartApplication(sandbox_->BaseUrl(), settings);
        Con().Execute("INSERT INTO qbnav_tEVEAPIKeys (EVEuserID, DefaultAccount, AccountName, "
                      "vCodeChar, keyIDChar, vCodeCorp, keyIDCorp) VALUES (7001, 1, 'Demo', '" +
                      std::string(kVCode) + "', " + kKeyID + ", '" + kCorpVCode + "', " +
                      kCorpKeyID + ");");
        AddCharacter("Ilsa Tarn", kCharacter1, 1);
        AddCharacter("Beren Coldwater", kCharacter2, 0);
    }

    // Prepare, then the start module's Init with the test's kinds.
    void Start(const std::string& updateChars, std::vector<IniSetting> settings = {},
               bool notActive = false) {
        Prepare(updateChars, std::move(settings));
        Init(notActive);
    }

    void Init(bool notActive = false) {
        controller_ = std::make_unique<MainController>(view_, loop_, TestKinds());
        controller_->Start(nullptr, notActive);
        eventsAtStart_ = ctx_.Events().size();
    }

    void AddCharacter(const std::string& name, const std::string& id, int defaultChar,
                      int isVirtual = 0) {
        Con().Execute("INSERT INTO qbnav_tEVEChar (EVEuserID, EVECharName, EVEcharID, "
                      "DefaultChar, EVECorpName, EVECorpID, IsVirtual) VALUES (7001, '" +
                      name + "', " + id + ", " + std::to_string(defaultChar) +
                      ", 'Tarn Mercantile Exchange', 98123456, " + std::to_string(isVirtual) +
                      ");");
    }

    // The start of the current hour of the system clock: the sandbox's
    // documents stay valid for an hour from now, so the test clock starts a
    // little after that point and walks forward from there.
    static DateTime HourStart() {
        const DateParts p = platform::SystemNow().Parts();
        return DateTime::FromParts(p.year, p.month, p.day, p.hour);
    }

    // One timTask tick at the given time.
    void TickAt(const DateTime& when) {
        now_ = when;
        controller_->OnTaskTick();
    }

    UpdateCycle& Cycle() { return controller_->Cycle(); }

    // The window as SetActive leaves it.
    void ExpectActive(bool on) const {
        EXPECT_EQ(view_.caption, on ? "&Pause" : "&Continue");
        EXPECT_EQ(view_.TimerEnabled(ViewTimer::Task), on);
        EXPECT_EQ(view_.TimerEnabled(ViewTimer::LED), on);
        EXPECT_EQ(view_.extrasEnabled, !on);
    }

    // The test's data kinds: the program's texts, each download fetching the
    // kind's document of the demo account through the XML cache.
    static std::vector<UpdateKind> TestKinds();

    static constexpr const char* kCorpKeyID = "2345678";
    static constexpr const char* kCorpVCode =
        "Hq4Lw8Nc2Vx6Rb0Tz3Mk7Pf1Jd5Gs9YaEu4Io8Ct2Wn6Xh0Qm3Lv7Bp1Kr5Fz9Sj";
    static constexpr const char* kIlsa = "Ilsa Tarn, Tarn Mercantile Exchange";
    static constexpr const char* kBeren = "Beren Coldwater, Tarn Mercantile Exchange";

    DateTime now_;
    RecordingView view_;
    RecordingLoop loop_;
    std::unique_ptr<MainController> controller_;
};

inline bool FetchKind(const cEVEAPIKey* key, const cEVEChar& chr, bool corporation,
                      const std::string& path, int32_t queryType) {
    if (CycleTest::onDownload) CycleTest::onDownload(path);
    if (!key) return false;
    const std::string params =
        corporation ? key->CorpKeyParams()
                    : key->CharKeyParams() + "&characterID=" + std::to_string(chr.EVEcharID());
    cXMLCacheFile cache(App().DBCon, TestApi());
    return cache.GetXML(App().EVEApiBaseURL() + path, params, queryType);
}

inline std::vector<UpdateKind> CycleTest::TestKinds() {
    using R = cEventHandler;
    using K = const cEVEAPIKey*;
    return {
        {1, "Wallet transactions - Personal", "Wallet transactions - Corporation",
         "frmMainHelper:MainCharAPIWalletTransaction->", " - Wallet transaction - Personal ...",
         " - Wallet transaction - Corporation ...",
         [](R&, K k, cEVEChar& c) {
             return FetchKind(k, c, false, "/char/WalletTransactions.xml.aspx", 5);
         },
         [](R&, K k, cEVEChar& c) {
             return FetchKind(k, c, true, "/corp/WalletTransactions.xml.aspx", 6);
         }},
        {2, "Wallet journal - Personal", "Wallet journal - Corporation",
         "frmMainHelper:MainCharAPIWalletJournal->", " - Wallet journal - Personal ...",
         " - Wallet journal - Corporation ...",
         [](R&, K k, cEVEChar& c) {
             return FetchKind(k, c, false, "/char/WalletJournal.xml.aspx", 3);
         },
         [](R&, K k, cEVEChar& c) {
             return FetchKind(k, c, true, "/corp/WalletJournal.xml.aspx", 4);
         }},
        {3, "Market orders - Personal", "Market orders - Corporation",
         "frmMainHelper:MainCharAPIMarketOrder->", " - Market orders - Personal ...",
         " - Market orders - Corporation ...",
         [](R&, K k, cEVEChar& c) {
             return FetchKind(k, c, false, "/char/MarketOrders.xml.aspx", 9);
         },
         [](R&, K k, cEVEChar& c) {
             return FetchKind(k, c, true, "/corp/MarketOrders.xml.aspx", 10);
         }},
        {0, "Assets - Personal", "Assets - Corporation", "frmMainHelper:MainCharAPIAsset->",
         " - Assets - Personal ...", " - Assets - Corporation ...",
         [](R&, K k, cEVEChar& c) {
             return FetchKind(k, c, false, "/char/AssetList.xml.aspx", 13);
         },
         [](R&, K k, cEVEChar& c) {
             return FetchKind(k, c, true, "/corp/AssetList.xml.aspx", 14);
         }},
    };
}
