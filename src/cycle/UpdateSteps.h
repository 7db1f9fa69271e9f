// The steps of the update cycle as tables: the data kinds downloaded per
// character (with their wrapper's texts and downloads) and the steps of the
// price and reference section, each in the order the cycle runs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class cEVEAPIKey;
class cEVEChar;
class cEventHandler;
namespace esi {
class Session;
}

namespace updatesteps {

inline constexpr const char* kBalancePersonal = "Wallet balance - Personal";
inline constexpr const char* kBalanceCorporation = "Wallet balance - Corporation";
inline constexpr const char* kAllCharacters = "All characters";
inline constexpr const char* kNextUpdate = "Idle ... next update at ";

} // namespace updatesteps

// One data kind of the per-character downloads and its wrapper (MainCharAPI...).
struct UpdateKind {
    // The kind's index among the update flags.
    int updateFlag;
    // The step texts of the window, the log and the history (mode 1 / mode 2).
    const char* personalStep;
    const char* corporationStep;
    // The wrapper's name in its trace, e.g. "frmMainHelper:MainCharAPIAsset->".
    const char* traceName;
    // Appended to "Downloading " + character text in the status line.
    const char* personalStatus;
    const char* corporationStatus;
    // The downloads of the relay's collection; true when download and import
    // succeeded. The key is null when the character's key row did not load.
    using Download = bool (*)(cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr);
    Download personal;
    Download corporation;
    // The same kind for a character added by an EVE login, from ESI (mode 1
    // personal, 2 corporation).
    using EsiDownload = bool (*)(cEventHandler& relay, esi::Session& session, cEVEChar& chr,
                                 int32_t mode);
    EsiDownload esi = nullptr;
};

// One step of the price and reference section, for all characters at once.
struct ReferenceStep {
    int updateFlag;
    // The text of the API text box, the log and the history.
    const char* text;
    // Whether a stop check comes between the history entry and the download.
    bool stopCheckBeforeRun;
    void (*run)();
};

// The program's data kinds in cycle order: wallet transactions, wallet journal,
// market orders (the purge of old orders after a successful download), assets.
const std::vector<UpdateKind>& UpdateKinds();
// The price and reference section in order: EVE Central, EVE Marketdata,
// market aggregates, ESI market prices, reference types, outposts.
const std::vector<ReferenceStep>& ReferenceSteps();
