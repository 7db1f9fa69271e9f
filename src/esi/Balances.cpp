/*
 * Reads wallet balances in a chain of steps, each of which ends the call with nothing when it
 * fails: a token from the session, the role check for a corporation, the document through the
 * cache, then the reading of its body. The document is handed to the cache's Store only after a
 * balance was read from it, so an answer without one is never kept.
 */
#include "esi/Balances.h"

#include "esi/Mapping.h"
#include "esi/Session.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

namespace esi {

std::optional<std::vector<Money>> ReadWallets(Session& session, int64_t characterID,
                                              int64_t corporationID, int32_t mode) {
    const std::optional<std::string> token = session.Token(characterID);
    if (!token) return std::nullopt;
    // Comes before the wallet request, so a character with neither role never causes that request.
    if (mode == 2 &&
        !session.MayAskCorporation(characterID, "Character " + std::to_string(characterID), *token,
                                   "wallet balances", {"Accountant", "Junior_Accountant"}))
        return std::nullopt;
    const CacheRequest request{mode == 1
                                   ? "/characters/" + std::to_string(characterID) + "/wallet"
                                   : "/corporations/" + std::to_string(corporationID) + "/wallets",
                               "", characterID, kBalance};
    const CachedAnswer answer = session.Cache().Get(request, *token);
    if (answer.result == Result::Forbidden) {
        session.LogOnce("Character " + std::to_string(characterID) +
                        (mode == 1 ? std::string(": ESI refused the wallet balance: the login "
                                                 "lacks its scope")
                                   : std::string(": ESI refused the corporation's wallet "
                                                 "balances: the character lacks the corporation "
                                                 "role Accountant or Junior_Accountant")));
        return std::nullopt;
    }
    if (!answer.Usable()) return std::nullopt;
    std::optional<std::vector<Money>> wallets;
    if (mode == 1) {
        if (const std::optional<Money> balance = Balance(answer.body))
            wallets = std::vector<Money>{*balance};
    } else if (const auto divisions = CorporationBalances(answer.body)) {
        // The vector starts with all seven entries and is filled by division number, so the order
        // in the answer does not matter: division 3 lands at index 2. The range check keeps
        // another number from writing outside the vector.
        wallets = std::vector<Money>(7);
        for (const auto& [division, balance] : *divisions)
            if (division >= 1 && division <= 7)
                (*wallets)[static_cast<size_t>(division - 1)] = balance;
    }
    if (!wallets) {
        Log().WriteLog(logevent::XMLError,
                       "ESI " + answer.requestText + ": no balance in the answer");
        return std::nullopt;
    }
    // shown, not imported: the copy is good as soon as it was read; one that
    // cannot be stored is asked for again next time
    try {
        // Store writes downloaded answers only; one served or renewed from the stored copy passes
        // through without a write.
        session.Cache().Store(answer);
    } catch (const std::exception& e) {
        Log().LogError("esi:ReadWallets->", e);
    }
    return wallets;
}

} // namespace esi
