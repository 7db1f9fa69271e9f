// The --character=NAME option of the tarnlog-db commands that report on one
// character: the stored character of that name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace db {
class Connection;
}

struct StoredCharacter {
    int32_t characterID = 0;
    int32_t corpID = 0;
    std::string name;     // as stored
    std::string corpName; // as stored
};

// The stored character of that name (names compare without regard to case, a
// real character before a virtual one); nothing when none is stored. Database
// errors are raised.
std::optional<StoredCharacter> FindStoredCharacter(db::Connection& con, const std::string& name);

class ToolSession;

// The character that --character names into `character` (left empty without
// the option). False, with a message on standard error, when no stored
// character has that name. Database errors are raised.
bool CharacterOption(const std::string& name, bool given, ToolSession& session,
                     const std::string& command, std::optional<StoredCharacter>& character);
