#include "cycle/UpdateCycle.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "accounts/modAccounts.h"
#include "api/ApiCodes.h"
#include "api/cXMLCacheFile.h"
#include "cycle/MainView.h"
#include "cycle/MainWindowTexts.h"
#include "cycle/cEventHandler.h"
#include "esi/Balances.h"
#include "esi/EsiSettings.h"
#include "esi/EsiTokens.h"
#include "esi/Session.h"
#include "history/WealthHistory.h"
#include "platform/Hooks.h"
#include "platform/Memory.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"
#include "shell/modApp.h"

#include <memory>
#include <sched.h>

using namespace updatesteps;

namespace {

const char* const kMainGetAPI = "frmMainHelper:MainGetAPI->";

bool Stop() {
    return Run().StopCheck();
}

bool FlagSet(int index) {
    return App().UpdateFlag(index) != 0;
}

// The update flag of the asset downloads.
constexpr int kAssetFlag = 0;

std::optional<Money> Sum(const std::optional<std::vector<Money>>& wallets) {
    if (!wallets) return std::nullopt;
    Money sum;
    for (const Money& m : *wallets)
        sum += m;
    return sum;
}

std::string CharText(const cEVEChar& chr) {
    return chr.EVECharName() + ", " + chr.EVECorpName();
}

// The daily clean-up of the cache; a failure (a lock) waits for the next day.
void DeleteStaleCacheCopies() {
    try {
        cXMLCacheFile::DeleteStaleCopies(App().DBCon);
    } catch (const std::exception& e) {
        Log().LogError("cXMLCacheFile:DeleteStaleCopies->", e);
    }
}

} // namespace

struct UpdateCycle::EsiLink {
    explicit EsiLink(const esi::EsiSettings& settings, esi::Settings client)
        : tokens(App().DBCon, settings), session(App().DBCon, std::move(client), tokens) {}
    esi::SsoAccessTokens tokens;
    esi::Session session;
};

esi::Session& UpdateCycle::Esi() {
    if (!esi_) {
        const cApplication& app = App();
        const esi::EsiSettings settings = esi::ReadEsiSettings(app.INIPath());
        esi::Settings client;
        client.baseURL = settings.esiBaseURL;
        client.compatibilityDate = settings.compatibilityDate;
        client.userAgent = cApplication::AppNameVersion();
        client.contact = appdefaults::DeveloperContact;
        client.useProxy = app.ProxyUse() != 0;
        client.proxyServer = app.ProxyServer();
        client.proxyCredentials = app.ProxyAuthUse() != 0;
        client.proxyUser = app.ProxyUser();
        client.proxyPassword = app.ProxyPW();
        const TimeOuts& timeOuts = app.APITimeOuts();
        client.connectSeconds = timeOuts.connect;
        client.receiveSeconds = timeOuts.receive;
        esi_ = std::make_unique<EsiLink>(settings, std::move(client));
    }
    return esi_->session;
}

UpdateCycle::~UpdateCycle() = default;

UpdateCycle::UpdateCycle(MainView& view, std::vector<UpdateKind> kinds,
                         std::vector<ReferenceStep> referenceSteps)
    : view_(view), kinds_(std::move(kinds)), referenceSteps_(std::move(referenceSteps)) {}

long long UpdateCycle::HourChanges(const DateTime& from, const DateTime& to) {
    auto hour = [](const DateTime& t) { return t.DayNumber() * 24LL + t.Hour(); };
    return hour(to) - hour(from);
}

void UpdateCycle::TaskTick() {
    RunControl& run = Run();
    if (run.Command == RunCommand::Exit) {
        view_.SetTimerEnabled(ViewTimer::Task, false);
        view_.SetTimerEnabled(ViewTimer::Main, false);
        return;
    }
    if (run.State == RunState::Busy) return;
    if (ChangeLogOnNewDay()) DeleteStaleCacheCopies();
    if (!(lastCycleEnd_.AddMinutes(App().QueryPause()) < platform::Now())) return;

    run.State = RunState::Busy;
    closedProgram_ = false;
    MainGetAPI();
    if (closedProgram_) return;

    lastCycleEnd_ = platform::Now();
    const std::string idle =
        kNextUpdate + lastCycleEnd_.AddMinutes(App().QueryPause()).FormatGeneral();
    view_.SetCharText(idle);
    view_.SetAPIText(idle);
}

template <class Step> auto UpdateCycle::CountStep(Step&& step) {
    const long failuresBefore = Run().DownloadFailures;
    const long errorsBefore = Log().ErrorsWritten();
    auto result = step();
    ++downloads_.total;
    // a step that a Pause or Exit cut short has not failed
    if ((!result && !Stop()) || Run().DownloadFailures > failuresBefore) {
        if (++downloads_.failed == 1) {
            // one line: the log's record may go on with the address and the form
            const std::string& error = Log().LastError();
            downloads_.firstFailure =
                currentStep_ + ": " +
                (Log().ErrorsWritten() > errorsBefore ? error.substr(0, error.find_first_of("\r\n"))
                                                      : "no error logged");
        }
    }
    return result;
}

void UpdateCycle::MainGetAPI() {
    Log().Trace(kMainGetAPI);
    downloads_ = {};
    if (esi_) esi_->session.NewCycle();
    snapshots_.clear();
    values_ = {App().ItemValueSource(), App().ItemValueType()};
    try {
        const bool walked = WalkCharacters();
        downloads_.walked = walked;
        if (walked && downloads_.characters == 0 && !toldNoCharacters_) {
            // once a run: a service would otherwise say it every few minutes
            Log().WriteLog(logevent::InfoMsg, kNoCharactersToUpdate);
            toldNoCharacters_ = true;
        }
        if (walked && !Stop()) ReferenceSection();
    } catch (const RuntimeError& e) {
        Log().LogError(kMainGetAPI, e);
    } catch (const std::exception& e) {
        Log().LogError(kMainGetAPI, e);
    }
    RecordWealth();
    // what the cycle's downloads and imports freed goes back to the system
    platform::ReturnFreeMemory();
    EndCycle();
}

void UpdateCycle::ShowStep(const std::string& charText, const std::string& step) {
    currentStep_ = charText + " - " + step; // as the log names it
    view_.SetCharText(charText);
    view_.SetAPIText(step);
    Log().WriteLog(logevent::InfoMsg, charText + " - " + step);
}

// The character loop; false when a stop check held.
bool UpdateCycle::WalkCharacters() {
    cEVEChars* all = Ctx().chars;
    if (!all) return true;
    cEVEChars balances(App().DBCon, App().EVEApiBaseURL());
    // by position: the balance list addresses rows by the character's place
    for (size_t position = 1; position <= all->Collection().Count(); ++position) {
        cEVEChar& chr = all->Collection().Item(position);
        if (chr.IsVirtual()) continue;
        ++downloads_.characters;
        const std::string text = CharText(chr);
        const auto row = static_cast<int32_t>(position);
        // what the wealth snapshots of this character and its corporation
        // take; a failed balance or asset download leaves the owner out
        OwnerReadings readings;
        {
            const std::unique_ptr<cEVEAPIKey> key = GetAPIKeyForChar(chr);
            const bool login = chr.HasEsiLogin();
            auto wallets = [&](int32_t mode) {
                return login ? esi::ReadWallets(Esi(), chr.EVEcharID(), chr.EVECorpID(), mode)
                             : balances.ReadWallets(key.get(), &chr, mode);
            };
            ShowStep(text, kBalancePersonal);
            long failedBefore = downloads_.failed;
            readings.personal = CountStep([&] { return wallets(1); });
            if (downloads_.failed > failedBefore) readings.personal.reset();
            view_.UpdateBalanceRow(row, text, Sum(readings.personal), 1);
            if (Stop()) return false;

            // the seven divisions come from one answer: one request per character
            ShowStep(text, kBalanceCorporation);
            failedBefore = downloads_.failed;
            readings.corporation = CountStep([&] { return wallets(2); });
            if (downloads_.failed > failedBefore) readings.corporation.reset();
            view_.UpdateBalanceRow(row, text, Sum(readings.corporation), 2);
        }
        if (Stop()) return false;

        const int32_t entry = App().FindUpdateChar(chr.ID());
        if (entry >= 0) {
            const int32_t flags = App().GetUpdateCharValue(entry, 1);
            const bool personal = flags == 1 || flags == 3;
            const bool corporation = flags == 2 || flags == 3;
            for (const UpdateKind& kind : kinds_) {
                if (FlagSet(kind.updateFlag)) {
                    if (personal && !KindStep(kind, chr, text, 1) && kind.updateFlag == kAssetFlag)
                        readings.personal.reset();
                    if (Stop()) return false;
                    if (corporation && !KindStep(kind, chr, text, 2) &&
                        kind.updateFlag == kAssetFlag)
                        readings.corporation.reset();
                }
                if (Stop()) return false;
            }
        }
        if (readings.personal)
            snapshots_.push_back({{history::OwnerKind::Character, chr.EVEcharID(),
                                   chr.EVECharName(), chr.EVEuserID()},
                                  *readings.personal});
        if (readings.corporation && chr.EVECorpID() > 0)
            snapshots_.push_back({{history::OwnerKind::Corporation, chr.EVECorpID(),
                                   chr.EVECorpName(), chr.EVEuserID()},
                                  *readings.corporation});
    }
    return true;
}

// After the walk and the price section, so that the assets are valued at the
// prices this cycle fetched; a character whose steps a stop cut short has none.
void UpdateCycle::RecordWealth() {
    static const char* const kTrace = "UpdateCycle:RecordWealth->";
    if (snapshots_.empty()) return;
    history::WealthRecorder recorder(App().DBCon, values_);
    const DateTime now = platform::Now();
    for (const PendingSnapshot& s : snapshots_) {
        try {
            recorder.Record(s.owner, s.wallets, now);
        } catch (const std::exception& e) {
            Log().LogError(kTrace, e);
        }
    }
    snapshots_.clear();
}

bool UpdateCycle::KindStep(const UpdateKind& kind, cEVEChar& chr, const std::string& text,
                           int32_t mode) {
    const std::string step =
        mode == ownerkind::kCharacter ? kind.personalStep : kind.corporationStep;
    ShowStep(text, step);
    const long failedBefore = downloads_.failed;
    CountStep([&] { return MainCharAPI(kind, chr, mode); });
    view_.SetDownloadCount(view_.DownloadCount() + 1);
    view_.AddHistory(text + " - " + step);
    return downloads_.failed == failedBefore;
}

bool UpdateCycle::MainCharAPI(const UpdateKind& kind, cEVEChar& chr, int32_t mode) {
    Log().Trace(kind.traceName, TypeTag{"cEVEChar"}, mode);
    try {
        const std::string text = CharText(chr);
        cEventHandler relay;
        if (chr.HasEsiLogin()) {
            // a character with a login is read from ESI, also when it has a key
            if (!kind.esi || (mode != ownerkind::kCharacter && mode != ownerkind::kCorporation)) return false;
            StatusMsg("Downloading " + text +
                      (mode == ownerkind::kCharacter ? kind.personalStatus : kind.corporationStatus));
            return kind.esi(relay, Esi(), chr, mode);
        }
        const std::unique_ptr<cEVEAPIKey> key = GetAPIKeyForChar(chr);
        if (mode == ownerkind::kCharacter) {
            StatusMsg("Downloading " + text + kind.personalStatus);
            return kind.personal(relay, key.get(), chr);
        }
        if (mode == ownerkind::kCorporation) {
            StatusMsg("Downloading " + text + kind.corporationStatus);
            return kind.corporation(relay, key.get(), chr);
        }
        return false;
    } catch (const RuntimeError& e) {
        Log().LogError(kind.traceName, e);
    } catch (const std::exception& e) {
        Log().LogError(kind.traceName, e);
    }
    return false;
}

// The price and reference section, due when more than one clock-hour change
// lies behind its last run; false when a stop check held.
bool UpdateCycle::ReferenceSection() {
    if (HourChanges(lastPriceRun_, platform::Now()) <= 1) return true;
    for (const ReferenceStep& step : referenceSteps_) {
        if (FlagSet(step.updateFlag)) {
            view_.SetCharText(kAllCharacters);
            view_.SetAPIText(step.text);
            view_.Refresh();
            const std::string entry = std::string(kAllCharacters) + " - " + step.text;
            Log().WriteLog(logevent::InfoMsg, entry);
            view_.AddHistory(entry);
            if (step.stopCheckBeforeRun && Stop()) return false;
            currentStep_ = std::string(kAllCharacters) + " - " + step.text;
            CountStep([&] {
                step.run();
                return true;
            });
        }
        if (Stop()) return false;
    }
    lastPriceRun_ = platform::Now();
    return true;
}

void UpdateCycle::EndCycle() {
    RunControl& run = Run();
    if (run.Command == RunCommand::Exit) {
        run.State = RunState::Idle;
        closedProgram_ = true;
        if (closeProgram_) closeProgram_();
    } else if (run.Command == RunCommand::Pause) {
        SetActive(false);
        run.State = RunState::Idle;
        platform::Pump();
    } else {
        run.State = RunState::Idle;
        run.Command = RunCommand::Run;
    }
    platform::Pump();
}

void UpdateCycle::SetActive(bool on) {
    Log().Trace("frmMainHelper:SetActive->", on);
    view_.SetTimerEnabled(ViewTimer::Task, on);
    view_.SetTimerEnabled(ViewTimer::LED, on);
    view_.SetExtrasEnabled(!on);
    view_.SetActionCaption(on ? mainwindow::kPause : mainwindow::kContinue);
    sched_yield();
    platform::Pump();
}

void UpdateCycle::ActionClick() {
    RunControl& run = Run();
    // Exit is final: a click while the program closes must not turn it back
    // into a pause that keeps the program running.
    if (run.Command == RunCommand::Exit) return;
    const std::string caption = view_.ActionCaption();
    if (caption == mainwindow::kPause) {
        run.Command = RunCommand::Pause;
        SetActive(false);
    } else if (caption == mainwindow::kContinue) {
        run.Command = RunCommand::Run;
        SetActive(true);
        platform::Pump();
    }
}

void UpdateCycle::LedTick() {
    view_.StepLights();
    if (Run().Command == RunCommand::Exit) {
        view_.SetTimerEnabled(ViewTimer::Task, false);
        view_.SetTimerEnabled(ViewTimer::LED, false);
    }
}
