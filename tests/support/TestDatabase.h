// A real database with the whole schema, and a connection open on it: a SQLite
// file in a test's folder, or a database of its own on the test cluster when
// the tests run on PostgreSQL.
#pragma once

#include "platform/Database.h"
#include "support/PgCluster.h"
#include "support/TempDir.h"

#include <memory>

#include <string>

class TestDatabase {
public:
    explicit TestDatabase(const TempDir& dir, const std::string& fileName = "Tarnlog.db",
                          bool withSchema = true);
    db::Connection& Con() { return con_; }
    // The SQLite file; empty on PostgreSQL.
    const std::string& Path() const { return path_; }
    std::string ConnectionString() const {
        return pg_ ? pg_->ConnectionString() : db::ConnectionStringForFile(path_);
    }

private:
    std::string path_;
    std::unique_ptr<PgTestDatabase> pg_;
    db::Connection con_;
};
