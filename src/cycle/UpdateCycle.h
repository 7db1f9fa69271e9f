// The update cycle, the program's main loop: the timTask tick, one cycle over
// every real character (balances, then the chosen data kinds), the hourly price
// and reference section, Pause and Continue. It writes into the main window
// only through MainView and reads the run control, settings and characters of
// the context in force.
#pragma once

#include "cycle/UpdateSteps.h"
#include "history/WealthHistory.h"
#include "platform/DateTime.h"
#include "platform/Money.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MainView;
class cEVEChar;
class cEVEChars;
namespace leases {
class Leases;
class Renewal;
} // namespace leases

// What a cycle without a character to walk says, in the log and on standard error.
inline constexpr const char* kNoCharactersToUpdate =
    "no characters to update: run tarnlog-db refresh-chars";

class UpdateCycle {
public:
    explicit UpdateCycle(MainView& view, std::vector<UpdateKind> kinds = UpdateKinds(),
                         std::vector<ReferenceStep> referenceSteps = ReferenceSteps());
    ~UpdateCycle();

    // What ends a cycle that meets a pending Exit: closes the program as
    // File > Exit does.
    void SetCloseProgram(std::function<void()> closeProgram) {
        closeProgram_ = std::move(closeProgram);
    }

    // The handler of timTask (also run directly by the first activation and
    // the close query).
    void TaskTick();
    // One cycle (MainGetAPI); ends with the end-of-cycle rules for Run, Pause and Exit.
    void MainGetAPI();
    // One download of a kind for a character: mode 1 personal, 2 corporation
    // (MainCharAPIWalletTransaction and its siblings). False on failure and
    // for any other mode.
    bool MainCharAPI(const UpdateKind& kind, cEVEChar& chr, int32_t mode);

    // Active: timTask and timLED on, Extras disabled, "&Pause"; inactive: the
    // timers off, Extras enabled, "&Continue".
    void SetActive(bool on);
    // cmdAction: "&Pause" pauses, "&Continue" continues.
    void ActionClick();
    // timLED: one step of the lights; the timers go off once the program exits.
    void LedTick();

    // When the last cycle ended and the price section last completed (the
    // zero date before the first).
    DateTime LastCycleEnd() const { return lastCycleEnd_; }
    DateTime LastPriceRun() const { return lastPriceRun_; }

    // What the steps of the last cycle came to: each balance, kind step and
    // reference step is one download; it failed when its result was false or
    // a download or import inside it failed (Pause and Exit fail nothing).
    struct Downloads {
        long total = 0, failed = 0;
        long characters = 0; // real characters walked
        long elsewhere = 0;  // real characters left to another instance (a shared database)
        bool walked = false; // the character walk ran to its end
        // the first failed step and the error the log gave for it
        std::string firstFailure;
    };
    const Downloads& LastCycleDownloads() const { return downloads_; }

    // The number of clock-hour changes from `from` to `to`.
    static long long HourChanges(const DateTime& from, const DateTime& to);

private:
    bool WalkCharacters();
    // How one character's downloads ended.
    enum class Walk { Finished, Stopped, LeaseLost };
    // The leases a character's downloads go on under: the character's, and its
    // corporation's when this instance does the corporation's downloads.
    struct Held {
        std::string character, corporation;
        bool corporationSteps = true; // false: another instance does them
        // set by the steps: the corporation's balance and every corporation
        // download the kinds ask for succeeded here, so its lease is done;
        // otherwise it is given back for the next member to try
        bool corporationComplete = false;
        // the renewal of these leases on a timer while the steps go on
        leases::Renewal* renewal = nullptr;
    };
    Walk CharacterSteps(cEVEChar& chr, size_t position, Held& held, const std::string& text,
                        cEVEChars& balances);
    // The key of the lease of the corporation documents a character's
    // downloads fetch; empty on a database file and without a corporation key.
    std::string CorporationLease(cEVEChar& chr);
    // Says that another instance took over a unit of this one and counts a failure.
    void LeaseLost(const std::string& charText);
    // This instance's share of the work: the leases (made on the first cycle).
    leases::Leases& Shares();
    std::unique_ptr<leases::Leases> leases_;
    bool ReferenceSection();
    // One download of a kind; false when it failed.
    bool KindStep(const UpdateKind& kind, cEVEChar& chr, const std::string& text, int32_t mode);
    // The wallets read for a character's owners in this cycle; none for an
    // owner whose balance or asset download failed.
    struct OwnerReadings {
        std::optional<std::vector<Money>> personal, corporation;
    };
    // Writes the wealth snapshots the walk collected.
    void RecordWealth();
    struct PendingSnapshot {
        history::Owner owner;
        std::vector<Money> wallets;
    };
    void ShowStep(const std::string& charText, const std::string& step);
    void EndCycle();
    // Runs one download step and counts its outcome.
    template <class Step> auto CountStep(Step&& step);

    // The ESI session of the characters added by an EVE login, made when the
    // first of them is downloaded and kept for the run (its error limit, the
    // names it looked up, the walks it completed).
    struct EsiLink;
    esi::Session& Esi();
    std::unique_ptr<EsiLink> esi_;

    MainView& view_;
    std::vector<UpdateKind> kinds_;
    std::vector<ReferenceStep> referenceSteps_;
    std::function<void()> closeProgram_;
    DateTime lastCycleEnd_;
    DateTime lastPriceRun_;
    bool closedProgram_ = false;
    Downloads downloads_;
    std::string currentStep_; // the step ShowStep showed last
    bool toldNoCharacters_ = false;
    history::ValueChoice values_;
    std::vector<PendingSnapshot> snapshots_;
};
