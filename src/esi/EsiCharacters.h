// A character that a login brought: its corporation from the public API, and
// its rows stored in one transaction: the character table (the same table a
// key's characters live in, so every view, selection and report sees it) and
// the stored login.
#pragma once

#include "esi/EsiLogin.h"
#include "esi/EsiSettings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace db {
class Connection;
}

namespace esi {

struct AddedCharacter {
    int32_t rowID = 0; // the character table's ID
    int64_t characterID = 0;
    std::string name, corporationName;
    int64_t corporationID = 0;
    bool stored = false;  // the character's row was there (a key's character, or a login)
    bool relogin = false; // it had a login already: its token is replaced
};

struct AddOutcome {
    std::optional<AddedCharacter> added;
    std::string problem;
};

// Reads the corporation (ESIBaseURL/characters/<id>/, /corporations/<id>/)
// and stores the character and its login. A character stored already keeps
// its row, its account number and every downloaded row; its name and
// corporation are brought up to date and its login replaced (which mends a
// login needed). A new one gets account number 0: it has no key.
AddOutcome StoreLoggedInCharacter(db::Connection& con, const EsiSettings& settings,
                                  const LoginGrant& grant);

} // namespace esi
