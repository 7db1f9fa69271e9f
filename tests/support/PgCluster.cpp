/*
 * Gives tests a PostgreSQL server, either one already running or one started through the
 * pg-cluster script, and databases on it. Both ways end in ReadClusterFile, which supplies the
 * host, port and user that the connection texts are built from. started_ separates them: only a
 * cluster this object started is stopped by the destructor. Databases are created and dropped
 * through short libpq connections to the "postgres" database.
 */
#include "support/PgCluster.h"

#include <libpq-fe.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string Script() {
    return std::string(TARNFETCH_SCRIPTS) + "/pg-cluster";
}

void RunScript(const std::string& command, const std::string& folder) {
    const std::string cmd = "'" + Script() + "' " + command + " '" + folder + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("pg-cluster " + command + " failed for " + folder);
}

} // namespace

bool TestsUsePostgres() {
    const char* e = std::getenv("TARNFETCH_TEST_ENGINE");
    return e && (std::string(e) == "postgresql" || std::string(e) == "postgres");
}

PgCluster& PgCluster::Shared() {
    // Made once, on the first call, and destroyed at program exit, which is when a private cluster
    // stops.
    static std::unique_ptr<PgCluster> shared = [] {
        // the cluster CTest started for the run, when it answers; only the
        // tests that run on it wait for it and keep it running until they end
        const char* env = std::getenv("TARNFETCH_PG_CLUSTER");
        const std::string dir = env && *env ? env : TARNFETCH_PG_CLUSTER_DIR;
        if (TestsUsePostgres() && std::ifstream(dir + "/cluster")) {
            std::unique_ptr<PgCluster> c(new PgCluster);
            c->folder_ = dir;
            c->ReadClusterFile();
            // started_ is still false here, so the server outlives this object; without an answer
            // the object is dropped and a private cluster takes its place.
            if (PQping(c->ConnInfo().c_str()) == PQPING_OK) return c;
        }
        return StartPrivate();
    }();
    return *shared;
}

std::unique_ptr<PgCluster> PgCluster::StartPrivate() {
    std::unique_ptr<PgCluster> c(new PgCluster);
    c->own_ = std::make_unique<TempDir>();
    c->folder_ = c->own_->Str();
    RunScript("start", c->folder_);
    // Set before the file is read: if that throws, the destructor still stops the server.
    c->started_ = true;
    c->ReadClusterFile();
    return c;
}

PgCluster::~PgCluster() {
    if (started_) {
        try {
            RunScript("stop", folder_);
        } catch (const std::exception&) {
            // the folder goes with the object either way
        }
    }
}

void PgCluster::ReadClusterFile() {
    std::ifstream in(folder_ + "/cluster");
    if (!(in >> host_ >> port_ >> user_))
        throw std::runtime_error("no running test cluster in " + folder_);
}

std::string PgCluster::ConnectionString(const std::string& database) const {
    return "Provider=PostgreSQL;Host=" + host_ + ";Port=" + std::to_string(port_) +
           ";Database=" + database + ";User=" + user_;
}

std::string PgCluster::ConnInfo(const std::string& database) const {
    return "host=" + host_ + " port=" + std::to_string(port_) + " user=" + user_ +
           " dbname=" + database;
}

void PgCluster::Run(const std::string& database, const std::string& sql) const {
    PGconn* con = PQconnectdb(ConnInfo(database).c_str());
    if (PQstatus(con) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(con);
        PQfinish(con);
        throw std::runtime_error("cannot reach the test cluster: " + msg);
    }
    PGresult* r = PQexec(con, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    // Copied because PQclear frees the text along with the result.
    std::string msg = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(con);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error("the test cluster refused '" + sql + "': " + msg);
}

std::string PgCluster::CreateDatabase() {
    static int counter = 0;
    // Process 4711 gets tf_4711_1, then tf_4711_2, so test programs sharing the cluster do not
    // collide.
    const std::string name = "tf_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    Run("postgres", "CREATE DATABASE " + name);
    return name;
}

void PgCluster::DropDatabase(const std::string& name) {
    // FORCE ends sessions still open on the database, which would otherwise make the drop fail; IF
    // EXISTS lets a test drop it earlier itself.
    Run("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

void PgCluster::Restart() {
    RunScript("restart", folder_);
}

void PgCluster::Stop() {
    RunScript("stop", folder_);
}

void PgCluster::Start() {
    // The cluster file is not read again, so host_ and port_ keep their values from before the
    // stop.
    RunScript("restart", folder_);
}

PgTestDatabase::PgTestDatabase() : name_(PgCluster::Shared().CreateDatabase()) {}

PgTestDatabase::~PgTestDatabase() {
    try {
        PgCluster::Shared().DropDatabase(name_);
    } catch (const std::exception&) {
        // a database left behind goes with the cluster
    }
}
