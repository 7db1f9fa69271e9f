// One inventory flag of the static table invFlags (the slot or hangar an
// asset sits in): its name and text.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <string>

class cEVEFlags {
public:
    explicit cEVEFlags(db::Connection& con) : con_(con) {}

    // Reads the flag (id -1: the one held); false when it is missing or on an error (logged).
    bool Load(int32_t id = -1);
    // The flag's name; empty text when it cannot be loaded.
    std::string GetFlagName(int32_t id);

    int32_t flagID = 0;
    std::string flagName; // as stored, not trimmed
    std::string flagText; // as stored, not trimmed

private:
    db::Connection& con_;
};
