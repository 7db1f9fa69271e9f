// The PostgreSQL server of the tests. Under CTest one cluster serves the whole
// run (in the build folder's pg-cluster, or where TARNFETCH_PG_CLUSTER says);
// a test program started by hand without it starts one of its own on first
// use and stops it when it ends. Each test
// works in a database of its own. TARNFETCH_TEST_ENGINE=postgresql makes the
// tests of the database layer and of the importers run on the server.
#pragma once

#include "support/TempDir.h"

#include <memory>
#include <string>

// True when the tests run on PostgreSQL rather than on a SQLite file.
bool TestsUsePostgres();

class PgCluster {
public:
    // The cluster of this test run, started on first use.
    static PgCluster& Shared();
    // A cluster of the caller's own (tests that restart or stop the server).
    static std::unique_ptr<PgCluster> StartPrivate();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Folder() const { return folder_; }
    std::string ConnectionString(const std::string& database) const;
    // A libpq conninfo text for the maintenance database or another.
    std::string ConnInfo(const std::string& database = "postgres") const;

    // A new empty database with a name of its own.
    std::string CreateDatabase();
    void DropDatabase(const std::string& name);
    // Runs statements on a database as the cluster's superuser; throws on failure.
    void Run(const std::string& database, const std::string& sql) const;

    // Restarts the server in place (its clients lose their connections).
    void Restart();
    // Stops the server; Start brings it back on the same port.
    void Stop();
    void Start();

private:
    PgCluster() = default;
    void ReadClusterFile();
    std::unique_ptr<TempDir> own_; // the folder of a cluster this object started
    std::string folder_;
    std::string host_ = "127.0.0.1";
    int port_ = 0;
    std::string user_ = "tarnfetch";
    bool started_ = false;
};

// A database on the shared cluster for one test, dropped when the object goes.
class PgTestDatabase {
public:
    PgTestDatabase();
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;
    const std::string& Name() const { return name_; }
    std::string ConnectionString() const { return PgCluster::Shared().ConnectionString(name_); }

private:
    std::string name_;
};

// Skips the current test where the engine under test is not SQLite (file
// copies, journal files, disk-full doubles).
#define SKIP_UNLESS_SQLITE()                                                                       \
    do {                                                                                           \
        if (TestsUsePostgres()) GTEST_SKIP() << "a test of the SQLite file";                       \
    } while (false)
