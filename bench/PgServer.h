// A throw-away PostgreSQL cluster for the benchmarks that run on the server:
// started by scripts/pg-cluster in a temporary folder on first use (on
// 127.0.0.1, a free port), stopped and removed when the program ends.
// TARNFETCH_BENCH_PG_LOG=all logs every statement into the cluster folder's
// data/server.log (the folder then stays). The
// cluster is the tests' one (fsync off), so what the figures compare is the
// client's work and the round trips, not the disk.
#pragma once

#include <libpq-fe.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

class PgServer {
public:
    static PgServer& Shared() {
        static PgServer server;
        return server;
    }
    ~PgServer() {
        Script("stop");
        // a statement log is read afterwards: its folder stays
        if (std::getenv("TARNFETCH_BENCH_PG_LOG")) return;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // A new empty database; its name.
    std::string CreateDatabase() {
        const std::string name = "bench_" + std::to_string(++databases_);
        Exec("postgres", "CREATE DATABASE " + name);
        return name;
    }
    std::string ConnectionString(const std::string& database) const {
        return "Provider=PostgreSQL;Host=" + host_ + ";Port=" + port_ + ";Database=" + database +
               ";User=" + user_;
    }
    std::string ConnInfo(const std::string& database) const {
        return "host=" + host_ + " port=" + port_ + " user=" + user_ + " dbname=" + database;
    }
    void Exec(const std::string& database, const std::string& sql) const {
        PGconn* con = PQconnectdb(ConnInfo(database).c_str());
        PGresult* r = PQexec(con, sql.c_str());
        const ExecStatusType st = PQresultStatus(r);
        const std::string msg = PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(con);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            throw std::runtime_error(sql + ": " + msg);
    }

private:
    PgServer() {
        char tmpl[] = "/tmp/tarnfetch-bench-pg-XXXXXX";
        dir_ = mkdtemp(tmpl);
        if (!Script("start")) throw std::runtime_error("the benchmark cluster did not start");
        std::ifstream in(dir_ + "/cluster");
        if (!(in >> host_ >> port_ >> user_))
            throw std::runtime_error("the benchmark cluster wrote no address");
        if (const char* log = std::getenv("TARNFETCH_BENCH_PG_LOG")) {
            Exec("postgres", std::string("ALTER SYSTEM SET log_statement = '") + log + "'");
            Exec("postgres", "SELECT pg_reload_conf()");
        }
    }
    bool Script(const char* command) const {
        const std::string cmd = "'" TARNFETCH_BENCH_DIR "/../scripts/pg-cluster' " +
                                std::string(command) + " '" + dir_ + "' >/dev/null";
        return std::system(cmd.c_str()) == 0;
    }
    std::string dir_, host_, port_, user_;
    int databases_ = 0;
};

// One libpq connection of a raw baseline, with the statements it prepared.
class PgRaw {
public:
    explicit PgRaw(const std::string& conninfo) : con_(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(con_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(con_));
    }
    ~PgRaw() { PQfinish(con_); }
    PgRaw(const PgRaw&) = delete;
    PgRaw& operator=(const PgRaw&) = delete;

    // Prepares sql ($n parameters) under a name of its own; the name.
    std::string Prepare(const char* sql, int params) {
        std::string name = "raw" + std::to_string(++statements_);
        Check(PQprepare(con_, name.c_str(), sql, params, nullptr));
        return name;
    }
    void Exec(const char* sql) { Check(PQexec(con_, sql)); }
    // Runs a prepared statement with text values (null for SQL NULL); the
    // first column of its first row as a number, -1 without a row.
    int64_t Run(const std::string& name, int n, const char* const* values, int column = 0) {
        PGresult* r = PQexecPrepared(con_, name.c_str(), n, values, nullptr, nullptr, 0);
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            const std::string msg = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error(msg);
        }
        int64_t v = -1;
        if (PQntuples(r) > 0 && !PQgetisnull(r, 0, column))
            v = std::strtoll(PQgetvalue(r, 0, column), nullptr, 10);
        PQclear(r);
        return v;
    }
    PGconn* Con() { return con_; }

private:
    void Check(PGresult* r) {
        const ExecStatusType st = PQresultStatus(r);
        const std::string msg = PQresultErrorMessage(r);
        PQclear(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error(msg);
    }
    PGconn* con_;
    int statements_ = 0;
};
