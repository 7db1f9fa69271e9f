/*
 * Runs one download round at a time from the task timer: the characters, then the price and
 * reference steps, then the wealth snapshots. TaskTick decides whether a round may begin,
 * MainGetAPI carries it out, and CountStep tallies the steps and their failures. Units of work are
 * claimed through Shares first and given back afterwards, so that several instances can split
 * them. Events are let in while a round runs, so ticks and clicks can arrive in its middle:
 * Run().State keeps a second round from starting, and Run().Command holds a Pause or Exit until
 * EndCycle acts on it.
 */
#include "cycle/UpdateCycle.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "accounts/modAccounts.h"
#include "api/ApiCodes.h"
#include "api/cXMLCacheFile.h"
#include "cycle/Leases.h"
#include "cycle/MainView.h"
#include "cycle/MainWindowTexts.h"
#include "cycle/cEventHandler.h"
#include "esi/Balances.h"
#include "esi/EsiSettings.h"
#include "esi/EsiTokens.h"
#include "esi/Session.h"
#include "history/WealthHistory.h"
#include "platform/Hooks.h"
#include "platform/Ini.h"
#include "platform/Memory.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"
#include "shell/modApp.h"

#include <algorithm>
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

// A missing reading stays missing instead of becoming a sum of nothing, so the balance list can
// show it as unreadable and not as an amount.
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

// What the timer renewals of a unit's leases met on the database (they go on).
void LogRenewalErrors(leases::Renewal& renewal) {
    for (const std::string& error : renewal.TakeErrors())
        Log().WriteLog(logevent::DBError, error);
}

} // namespace

// The session is built on the tokens object, so tokens must stay declared first: members are
// constructed in declaration order and destroyed in reverse.
struct UpdateCycle::EsiLink {
    explicit EsiLink(const esi::EsiSettings& settings, esi::Settings client)
        : tokens(App().DBCon, settings), session(App().DBCon, std::move(client), tokens) {}
    esi::SsoAccessTokens tokens;
    esi::Session session;
};

// Built at the first use and then kept, so the settings are read once; a later cycle only tells
// the existing session that a new cycle begins. A run without ESI characters never builds it.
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

// Defined here because EsiLink is complete only in this file, and the owning pointer needs the
// complete type to delete it.
UpdateCycle::~UpdateCycle() = default;

UpdateCycle::UpdateCycle(MainView& view, std::vector<UpdateKind> kinds,
                         std::vector<ReferenceStep> referenceSteps)
    : view_(view), kinds_(std::move(kinds)), referenceSteps_(std::move(referenceSteps)) {}

// Counts clock-hour boundaries crossed, not elapsed hours: 10:59 to 11:01 gives 1, 10:00 to 11:59
// also gives 1, and 10:59 to 12:00 gives 2. The day number carries the count over midnight, so
// 23:30 to 00:10 is 1.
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
    // The timer keeps ticking while a round lets events run; without this check such a tick would
    // start a second round inside the first.
    if (run.State == RunState::Busy) return;
    if (ChangeLogOnNewDay()) DeleteStaleCacheCopies();
    // The pause counts from the end of the last round, and the comparison is strict: with a pause
    // of 5 minutes and an end at 10:00:00, a tick at exactly 10:05:00 still waits.
    if (!(lastCycleEnd_.AddMinutes(App().QueryPause()) < platform::Now())) return;

    run.State = RunState::Busy;
    closedProgram_ = false;
    MainGetAPI();
    // The close callback has already asked the window to close, so the idle texts are not written
    // to it any more.
    if (closedProgram_) return;

    lastCycleEnd_ = platform::Now();
    const std::string idle =
        kNextUpdate + lastCycleEnd_.AddMinutes(App().QueryPause()).FormatGeneral();
    view_.SetCharText(idle);
    view_.SetAPIText(idle);
}

// Runs one step and adds it to the cycle's tally. The result is tested for truth, so a bool and an
// optional both work. A step also counts as failed when it returned a value but the download
// failure counter rose meanwhile, which is why callers compare downloads_.failed before and after
// instead of trusting the result alone. currentStep_ must be set beforehand, as it names the first
// failure.
template <class Step> auto UpdateCycle::CountStep(Step&& step) {
    const long failuresBefore = Run().DownloadFailures;
    // Compared after the step so that an error logged by an earlier step is not quoted as the
    // cause of this one.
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
    // Read once per cycle, so that all snapshots of the cycle are valued by the same source and
    // type even if the settings change while it runs.
    values_ = {App().ItemValueSource(), App().ItemValueType()};
    try {
        const bool walked = WalkCharacters();
        downloads_.walked = walked;
        if (walked && downloads_.characters == 0 && downloads_.elsewhere == 0 &&
            !toldNoCharacters_) {
            // once a run: a service would otherwise say it every few minutes
            Log().WriteLog(logevent::InfoMsg, kNoCharactersToUpdate);
            toldNoCharacters_ = true;
        }
        if (walked && leases_ && leases_->Shared())
            Log().WriteLog(logevent::InfoMsg,
                           std::to_string(downloads_.characters) + " characters claimed here, " +
                               std::to_string(downloads_.elsewhere) +
                               " held by another instance or done within the pause");
        if (walked && !Stop()) ReferenceSection();
    } catch (const RuntimeError& e) {
        Log().LogError(kMainGetAPI, e);
    } catch (const std::exception& e) {
        Log().LogError(kMainGetAPI, e);
    }
    // nothing stays held between cycles; a unit whose end was not recorded
    // (the database failed) is due again at once
    if (leases_) leases_->ReleaseAll();
    // Also reached after a stop or an exception: characters that were finished before it still get
    // their snapshots.
    RecordWealth();
    // what the cycle's downloads and imports freed goes back to the system
    platform::ReturnFreeMemory();
    // Has to come last: it sets the state back to Idle, which lets the next tick start a round,
    // and on Exit it closes the program.
    EndCycle();
}

// Call this before CountStep: the text kept here is what a failure of the step is reported under.
void UpdateCycle::ShowStep(const std::string& charText, const std::string& step) {
    currentStep_ = charText + " - " + step; // as the log names it
    view_.SetCharText(charText);
    view_.SetAPIText(step);
    Log().WriteLog(logevent::InfoMsg, charText + " - " + step);
}

// Created by the first cycle that needs it and kept, so the lease time is read once and the two
// messages below are logged once, not every cycle.
leases::Leases& UpdateCycle::Shares() {
    if (!leases_) {
        const long seconds =
            ini::ReadInt("Database", "LeaseSeconds",
                         static_cast<int32_t>(leases::kDefaultLeaseSeconds), App().INIPath());
        leases_ = std::make_unique<leases::Leases>(App().DBCon, seconds);
        if (leases_->Shared())
            Log().WriteLog(logevent::InfoMsg,
                           "Instance " + leases_->Identity() +
                               ": characters and hourly steps are claimed through leases of " +
                               std::to_string(leases_->LeaseSeconds()) + " s");
        if (leases_->MissingTable())
            Log().WriteLog(logevent::ApplicationError,
                           "UpdateCycle:Shares->the database has no lease table (run tarnlog-db "
                           "init): this instance works as if it were the only one");
    }
    return *leases_;
}

// The character loop; false when a stop check held. On a shared database only
// the characters this instance claims are walked; the others are another
// instance's or were done recently.
bool UpdateCycle::WalkCharacters() {
    cEVEChars* all = Ctx().chars;
    // Without a character list the walk counts as complete, so the price section still runs.
    if (!all) return true;
    cEVEChars balances(App().DBCon, App().EVEApiBaseURL());
    leases::Leases& shares = Shares();
    // The pause is in minutes and the rule takes seconds: a pause of 5 makes a character due again
    // once its last run lies more than 300 seconds back, whichever instance made it.
    const leases::DueRule due = leases::DoneWithin(App().QueryPause() * 60.0);
    // by position: the balance list addresses rows by the character's place
    for (size_t position = 1; position <= all->Collection().Count(); ++position) {
        cEVEChar& chr = all->Collection().Item(position);
        // Skipped characters still use up their position, so the rows of the balance list may have
        // gaps in their numbers.
        if (chr.IsVirtual()) continue;
        const std::string key = leases::CharacterKey(chr.ID());
        const std::string text = CharText(chr);
        const leases::Claim claim = shares.Take(key, due);
        if (claim == leases::Claim::Elsewhere) {
            ++downloads_.elsewhere;
            continue;
        }
        // Counted before the failed claim is looked at, so a database error does not pass for a
        // cycle that had no characters to update.
        ++downloads_.characters;
        if (claim == leases::Claim::Failed) {
            // the claim's error is logged; the character waits for the next cycle
            currentStep_ = text + " - claim";
            // A step that does nothing but fail enters the failed claim in the tally under the
            // name set above.
            CountStep([] { return false; });
            continue;
        }
        // the corporation's documents are shared by its members: one instance does them
        const std::string corpKey = CorporationLease(chr);
        // An empty key means that no lease is needed, and the corporation steps run. With a key
        // they run only if the claim succeeds; a corporation held elsewhere is skipped while the
        // character's own downloads go on. heldCorp is set only in the claimed case, so whatever
        // is renewed or given back below is really held.
        bool corporation = true;
        if (!corpKey.empty()) {
            const leases::Claim corp = shares.Take(corpKey, due);
            corporation = corp == leases::Claim::Claimed;
            if (corp == leases::Claim::Failed) {
                currentStep_ = text + " - claim";
                CountStep([] { return false; });
            }
        }
        const std::string heldCorp = corporation ? corpKey : std::string();
        Held held{key, heldCorp, corporation};
        Walk walk = Walk::Finished;
        {
            // also renewed on a timer: a single download may outlast the lease
            leases::Renewal renewal = shares.RenewWhileWorking({key, heldCorp});
            // Lent to CharacterSteps so that it can see a loss found by the timer, and taken back
            // before the object goes. The inner block ends the timer's renewals before the leases
            // are given back below; otherwise a renewal could meet a lease already returned and
            // take it for lost.
            held.renewal = &renewal;
            walk = CharacterSteps(chr, position, held, text, balances);
            held.renewal = nullptr;
            LogRenewalErrors(renewal);
        }
        switch (walk) {
        case Walk::Finished:
            // Done can fail although every step went through, when the lease ran out after the
            // last renewal; the unit then counts as a failure here.
            if (!shares.Done(key)) LeaseLost(text);
            if (!heldCorp.empty()) {
                // a member that did not get (or was not chosen for) every
                // corporation download leaves them to the next member
                if (!held.corporationComplete)
                    shares.Release(heldCorp);
                else if (!shares.Done(heldCorp))
                    LeaseLost(text);
            }
            break;
        // The loss is already logged and counted by CharacterSteps. If it was the corporation's
        // lease that went, the character's own is still held and goes back with ReleaseAll at the
        // end of the cycle. The walk goes on with the next character.
        case Walk::LeaseLost:
            if (!heldCorp.empty()) shares.Release(heldCorp);
            break;
        // Released and not marked done, so the next cycle finds the character due again and
        // repeats all its steps.
        case Walk::Stopped:
            shares.Release(key);
            if (!heldCorp.empty()) shares.Release(heldCorp);
            return false;
        }
    }
    return true;
}

// Gives the lease key for the corporation's documents, or an empty string when none is needed: on
// an unshared database, or when no positive corporation or key id is known. Members read through a
// login and members read through an API key get different leases even for one corporation, since
// their documents come from different sources.
std::string UpdateCycle::CorporationLease(cEVEChar& chr) {
    if (!Shares().Shared()) return "";
    if (chr.HasEsiLogin())
        return chr.EVECorpID() > 0 ? leases::CorporationKey(chr.EVECorpID(), true) : "";
    const std::unique_ptr<cEVEAPIKey> key = GetAPIKeyForChar(chr);
    return key && key->keyIDCorp() > 0 ? leases::CorporationKey(key->keyIDCorp(), false) : "";
}

// Besides the log entry, the loss is counted as a failed step, so the cycle's tally does not look
// complete.
void UpdateCycle::LeaseLost(const std::string& charText) {
    Log().WriteLog(logevent::ApplicationError,
                   "UpdateCycle:WalkCharacters->" + charText +
                       ": the lease ran out and another instance took the character over; its "
                       "downloads stop here for this cycle");
    currentStep_ = charText + " - lease";
    CountStep([] { return false; });
}

// One character's downloads, the lease renewed before each.
UpdateCycle::Walk UpdateCycle::CharacterSteps(cEVEChar& chr, size_t position, Held& held,
                                              const std::string& text, cEVEChars& balances) {
    // Asked before further downloads. A loss the timer found is final and skips the database;
    // otherwise both leases are moved ahead, and failing to renew either one ends the character's
    // steps, so that two instances do not go on with the same work.
    auto stillMine = [&] {
        if (held.renewal) LogRenewalErrors(*held.renewal);
        const bool lost = held.renewal && held.renewal->Lost();
        if (!lost && Shares().Renew(held.character) &&
            (held.corporation.empty() || Shares().Renew(held.corporation)))
            return true;
        LeaseLost(text);
        return false;
    };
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
        // The count is compared because wallets can come back with a value although a download
        // failed on the way. Such a reading is dropped, which shows the balance as unreadable and
        // keeps it out of the wealth history.
        long failedBefore = downloads_.failed;
        readings.personal = CountStep([&] { return wallets(1); });
        if (downloads_.failed > failedBefore) readings.personal.reset();
        view_.UpdateBalanceRow(row, text, Sum(readings.personal), 1);
        if (Stop()) return Walk::Stopped;
        if (!stillMine()) return Walk::LeaseLost;

        // the seven divisions come from one answer: one request per character
        if (held.corporationSteps) {
            ShowStep(text, kBalanceCorporation);
            failedBefore = downloads_.failed;
            readings.corporation = CountStep([&] { return wallets(2); });
            if (downloads_.failed > failedBefore) readings.corporation.reset();
            view_.UpdateBalanceRow(row, text, Sum(readings.corporation), 2);
        }
    }
    if (Stop()) return Walk::Stopped;

    // The character's entry selects whose data is fetched: 1 personal, 2 corporation, 3 both. With
    // no entry the flags stay 0 and the character gets its balances only. A value of 3 while
    // another instance holds the corporation leaves just the personal downloads.
    const int32_t entry = App().FindUpdateChar(chr.ID());
    const int32_t flags = entry >= 0 ? App().GetUpdateCharValue(entry, 1) : 0;
    const bool corporation = entry >= 0 && (flags == 2 || flags == 3) && held.corporationSteps;
    // the corporation's downloads are complete here once its balance and every
    // kind asked for came through this character
    held.corporationComplete =
        held.corporationSteps && readings.corporation.has_value() &&
        (corporation || std::none_of(kinds_.begin(), kinds_.end(), [](const UpdateKind& kind) {
             return FlagSet(kind.updateFlag);
         }));
    if (entry >= 0) {
        const bool personal = flags == 1 || flags == 3;
        for (const UpdateKind& kind : kinds_) {
            if (FlagSet(kind.updateFlag)) {
                if (!stillMine()) return Walk::LeaseLost;
                if (personal && !KindStep(kind, chr, text, 1) && kind.updateFlag == kAssetFlag)
                    readings.personal.reset();
                if (Stop()) return Walk::Stopped;
                // The personal download just before may have taken long, so the leases are renewed
                // again before the corporation's starts.
                if (corporation && !stillMine()) return Walk::LeaseLost;
                if (corporation && !KindStep(kind, chr, text, 2)) {
                    // One failed kind is enough: the caller then releases the corporation's lease
                    // without marking it done, and the next member can try.
                    held.corporationComplete = false;
                    if (kind.updateFlag == kAssetFlag) readings.corporation.reset();
                }
            }
            if (Stop()) return Walk::Stopped;
        }
    }
    // Reached only when no stop or lost lease cut the steps short, so a snapshot never rests on
    // half a character.
    if (readings.personal)
        snapshots_.push_back(
            {{history::OwnerKind::Character, chr.EVEcharID(), chr.EVECharName(), chr.EVEuserID()},
             *readings.personal});
    if (readings.corporation && chr.EVECorpID() > 0)
        snapshots_.push_back(
            {{history::OwnerKind::Corporation, chr.EVECorpID(), chr.EVECorpName(), chr.EVEuserID()},
             *readings.corporation});
    return Walk::Finished;
}

// After the walk and the price section, so that the assets are valued at the
// prices this cycle fetched; a character whose steps a stop cut short has none.
void UpdateCycle::RecordWealth() {
    static const char* const kTrace = "UpdateCycle:RecordWealth->";
    if (snapshots_.empty()) return;
    history::WealthRecorder recorder(App().DBCon, values_);
    // One time for the whole batch, so that the snapshots of a cycle line up in the history.
    const DateTime now = platform::Now();
    for (const PendingSnapshot& s : snapshots_) {
        // Caught for each owner on its own: a snapshot that fails is logged and the others are
        // still recorded.
        try {
            recorder.Record(s.owner, s.wallets, now);
        } catch (const std::exception& e) {
            Log().LogError(kTrace, e);
        }
    }
    snapshots_.clear();
}

// Shows, runs and records one kind for the character or its corporation. True means that no
// failure was counted, which also holds for a step cut short by a stop; callers therefore check
// for a stop afterwards before they treat the data as complete.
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

// Chooses the source by the character and the method by the mode, and turns exceptions into a
// logged false, so one broken download does not end the walk. An unknown mode, or a kind without
// an ESI reader for a character with a login, also gives false and is counted as a failure.
bool UpdateCycle::MainCharAPI(const UpdateKind& kind, cEVEChar& chr, int32_t mode) {
    Log().Trace(kind.traceName, TypeTag{"cEVEChar"}, mode);
    try {
        const std::string text = CharText(chr);
        cEventHandler relay;
        if (chr.HasEsiLogin()) {
            // a character with a login is read from ESI, also when it has a key
            if (!kind.esi || (mode != ownerkind::kCharacter && mode != ownerkind::kCorporation))
                return false;
            StatusMsg(
                "Downloading " + text +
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
// lies behind its last run; false when a stop check held. On a shared
// database each step is claimed on its own, and the last run is each step's
// (whichever instance made it).
bool UpdateCycle::ReferenceSection() {
    leases::Leases& shares = Shares();
    // An unshared database relies on the time kept in memory: after a run at 10:50, 11:58 is one
    // change on and not yet due, while 12:00 is the second and due. On a shared one this test is
    // skipped and the claim decides for each step.
    if (!shares.Shared() && HourChanges(lastPriceRun_, platform::Now()) <= 1) return true;
    const leases::DueRule due = leases::DoneSincePreviousHour();
    for (const ReferenceStep& step : referenceSteps_) {
        if (FlagSet(step.updateFlag)) {
            const std::string key = leases::HourlyKey(step.text);
            const leases::Claim claim = shares.Take(key, due);
            if (claim == leases::Claim::Elsewhere) continue;
            const std::string entry = std::string(kAllCharacters) + " - " + step.text;
            if (claim == leases::Claim::Failed) {
                currentStep_ = entry;
                CountStep([] { return false; });
                continue;
            }
            view_.SetCharText(kAllCharacters);
            view_.SetAPIText(step.text);
            view_.Refresh();
            Log().WriteLog(logevent::InfoMsg, entry);
            view_.AddHistory(entry);
            if (step.stopCheckBeforeRun && Stop()) {
                // The step was shown but not run, so its lease goes back without a done mark and
                // the step stays due.
                shares.Release(key);
                return false;
            }
            currentStep_ = entry;
            {
                leases::Renewal renewal = shares.RenewWhileWorking({key});
                // The steps return nothing, so a failure shows only through the download failure
                // counter. An exception leaves the whole section for MainGetAPI; the step is then
                // not marked done, and ReleaseAll gives its lease back.
                CountStep([&] {
                    step.run();
                    return true;
                });
                LogRenewalErrors(renewal);
            }
            if (!shares.Done(key)) LeaseLost(kAllCharacters);
        }
        if (Stop()) return false;
    }
    // Set only when the section ran to its end, so after a stop an unshared instance repeats it
    // from the first step. Steps that merely failed do not hold the time back.
    lastPriceRun_ = platform::Now();
    return true;
}

// Acts on the command that arrived during the round. On Exit the state must be Idle before the
// callback runs, because the close query refuses while it is Busy; closedProgram_ then tells
// TaskTick to leave the window alone.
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

// Switches the timers, the menu and the button together. The caption is more than a label:
// ActionClick reads it to tell whether the next click pauses or continues.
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
        // During a round this only leaves the request; the round ends at a later stop check, and
        // EndCycle then sets the state to Idle.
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
    // Exit is looked for here as well as in TaskTick, so whichever timer ticks first switches the
    // task timer off.
    if (Run().Command == RunCommand::Exit) {
        view_.SetTimerEnabled(ViewTimer::Task, false);
        view_.SetTimerEnabled(ViewTimer::LED, false);
    }
}
