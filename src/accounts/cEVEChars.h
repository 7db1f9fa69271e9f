// The characters that a query selects, keyed by "CHAR" + game character id,
// with the requests made per character: wallet balances, the account status,
// and the refresh of an account's characters from the game's character list.
#pragma once

#include "accounts/ListImportResult.h"
#include "accounts/cEVEChar.h"
#include "platform/DateTime.h"
#include "platform/Money.h"
#include "shell/KeyedCollection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ApiSettings;
namespace db {
class Connection;
}

// The character list of a key ("/account/Characters.xml.aspx", query type 0)
// from the game API of settings through the XML cache on con; charsXML
// receives the document (also the expired stored copy when the download
// fails). Failures are logged, never raised.
bool GetCharsAsXML(db::Connection& con, const ApiSettings& settings, int32_t KeyID,
                   const std::string& VCode, std::string& charsXML);

class cEVEAPIKey;

// What a refresh of an account's character list did.
struct CharacterListResult : ListImportResult {
    std::string newDefaultChar; // the character made the account's default, if any
};

// The account status read from "/account/AccountStatus.xml.aspx"; dates are
// server time as the API writes them, beside their value.
struct AccountStatus {
    std::string paidUntilText, createDateText;
    DateTime paidUntil, createDate;
    int32_t logonCount = 0;
    int32_t logonMinutes = 0;
};

class cEVEChars {
public:
    // apiBaseURL: the game API's base URL; without one the configured
    // "EVEApiBaseURL" is used when a request is made.
    explicit cEVEChars(db::Connection& con, std::optional<std::string> apiBaseURL = std::nullopt)
        : con_(&con), apiBaseURL_(std::move(apiBaseURL)) {}

    // Replaces the content by the characters that match (complete clauses or
    // empty). A character that does not load stops the walk with false; the
    // characters loaded before it stay.
    bool GetEVEChars(const std::string& where, const std::string& orderBy);
    void EVECharsClear() { chars_.Clear(); }

    KeyedCollection<cEVEChar>& Collection() { return chars_; }
    const KeyedCollection<cEVEChar>& Collection() const { return chars_; }

    // The balance of one wallet through the XML cache: charOrCorp 2 the
    // corporation wallet accountKey (1000 to 1006), else the personal wallet.
    // 0 for no key, no character, a virtual character or no balance.
    Money GetWalletBalance(const cEVEAPIKey* key, const cEVEChar* chr, int32_t charOrCorp,
                           int32_t accountKey);
    // The balance of accountKey in a balance document; 0 when it is not there.
    Money ParseXML(const std::string& xml, int32_t accountKey);

    // The balance the update cycle shows, read completely or not at all: the
    // personal wallet (charOrCorp 1, accountKey 1000) or the sum of the
    // corporation's seven divisions (charOrCorp 2), all read from one answer.
    // Nothing when there is no key or character, no balance document could be
    // had, or it lacks a wallet.
    std::optional<Money> ReadBalance(const cEVEAPIKey* key, const cEVEChar* chr,
                                     int32_t charOrCorp);
    // The same wallets one by one: the personal wallet, or the corporation's
    // divisions in accountKey order.
    std::optional<std::vector<Money>> ReadWallets(const cEVEAPIKey* key, const cEVEChar* chr,
                                                  int32_t charOrCorp);

    // Fetches the key's character list ("/account/Characters.xml.aspx") with
    // GetCharsAsXML (through the XML cache, on the application's connection
    // and configured base URL) and stores it with ImportCharacterList.
    CharacterListResult RefreshCharacters(const cEVEAPIKey& key);
    // Inserts or updates one character row per list row (name, id,
    // corporation) under the key's account number, in one transaction; the
    // first character of the list becomes the account's default character
    // when the account has none.
    CharacterListResult ImportCharacterList(const cEVEAPIKey& key, const std::string& xml);

    // The account status of a real character's account; false for a virtual
    // character or when no status document could be read.
    bool GetAccountStatus(const cEVEAPIKey& key, const cEVEChar& chr, AccountStatus& out);

    std::string APIBaseURL() const;

private:
    // The balance document of a wallet through the cache: whatever it holds
    // (fresh, stored, expired or nothing). Database failures are raised.
    std::string BalanceDocument(const cEVEAPIKey& key, const cEVEChar& chr, int32_t charOrCorp);

    db::Connection* con_;
    std::optional<std::string> apiBaseURL_;
    KeyedCollection<cEVEChar> chars_;
};
