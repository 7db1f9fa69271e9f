// The start-up steps that rest on the stored accounts: the default character
// selection, the current API key and character, and the value descriptions.
#pragma once

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"

#include <memory>
#include <string>

class cObjectDescription;
namespace db {
class Connection;
}

// Every character that is not virtual and whose account has an API key, as
// "rowID,3" joined by "|"; empty when none qualifies or loading fails.
std::string GetDefaultUpdateChars();

// The current API key and character of a run: empty records on the
// application's connection until LoadDefaults fills them.
class CurrentAccount {
public:
    explicit CurrentAccount(db::Connection& con) : key_(con), char_(con) {}

    // Makes the default API key and its default character current; always false.
    bool LoadDefaults();

    cEVEAPIKey& Key() { return key_; }
    cEVEChar& Char() { return char_; }

private:
    cEVEAPIKey key_;
    cEVEChar char_;
};

// The value-to-text lookup made once start-up has succeeded, on the
// application's connection.
std::shared_ptr<cObjectDescription> CreateObjectDescriptions();
