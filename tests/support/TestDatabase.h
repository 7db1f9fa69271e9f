// A real SQLite database file with the whole schema in a test's folder, and a
// connection open on it.
#pragma once

#include "platform/Database.h"
#include "support/TempDir.h"

#include <string>

class TestDatabase {
public:
    explicit TestDatabase(const TempDir& dir, const std::string& fileName = "Tarnlog.db",
                          bool withSchema = true);
    db::Connection& Con() { return con_; }
    const std::string& Path() const { return path_; }
    std::string ConnectionString() const { return db::ConnectionStringForFile(path_); }

private:
    std::string path_;
    db::Connection con_;
};
