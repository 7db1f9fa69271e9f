// The database schema: every table the system reads or writes, the static
// tables included, with the indexes its lookups need, the saved queries and
// the seed rows. Versioned in a meta table; each step runs in one transaction.
#pragma once

#include <string>

namespace db {
class Connection;
}

namespace schema {

// Product tables carry this prefix before their base name.
inline constexpr const char* kTablePrefix = "qbnav_";
inline std::string Table(const std::string& baseName) {
    return kTablePrefix + baseName;
}

// The version CreateSchema brings a database to.
inline constexpr int kVersion = 9;

// Creates or upgrades every table; a database already at kVersion is left as
// it is. Errors pass to the caller (a failed step leaves the previous version).
void CreateSchema(db::Connection& con);

// The version recorded in the database; 0 for a database without the schema.
int SchemaVersion(db::Connection& con);

} // namespace schema
