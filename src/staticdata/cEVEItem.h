// One item type of the static table invTypes: its name, description, group
// and market group. Only reads.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <string>

class cEVEItem {
public:
    explicit cEVEItem(db::Connection& con) : con_(con) {}

    // Reads the four details of the type (typeID -1: the one held); true only
    // when all four were read. Logs its own errors.
    bool Load(int32_t typeID = -1);

    // Detail codes: 0 group, 1 name, 2 description, 3 market group.
    bool LoadDetail(int32_t code);

    std::string Key() const { return "ITEM" + std::to_string(typeID); }

    int32_t typeID = 0;
    std::string typeName;    // trimmed of blanks
    std::string description; // trimmed of blanks
    int32_t groupID = 0;
    int32_t marketGroupID = 0; // left as it was when the type has none

private:
    db::Connection& con_;
};
