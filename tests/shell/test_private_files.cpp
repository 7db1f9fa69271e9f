// The files that hold the API keys or lead to them are the owner's only,
// whatever the umask lets others read: the data folder, the database with
// its WAL and SHM files, the log and a new INI file.
#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/Ini.h"
#include "shell/cAppLog.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }

private:
    mode_t previous_;
};

TEST(PrivateFiles, WhatHoldsTheKeysIsCreatedForTheOwnerOnly) {
    UmaskScope umask(022);
    TempDir dir;
    const fs::path data = dir.Path() / "share" / "Tarnlog";
    files::EnsureFolder((data / "LOGS").string());

    const fs::path database = data / "Tarnlog.db";
    ASSERT_TRUE(db::CreateDatabaseFile(database.string()));
    db::Connection con;
    con.Open(db::ConnectionStringForFile(database.string()));
    con.ExecuteNative("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);");

    cAppLog log;
    log.SetLogPath((data / "LOGS").string());
    log.WriteLog(logevent::InfoMsg, "a record");

    const fs::path newIni = data / "Tarnlog.ini";
    ASSERT_TRUE(ini::WriteText("Database", "DatabasePath", data.string(), newIni.string()));
    const fs::path ownIni = dir.Path() / "own.ini";
    WriteFileText(ownIni, "[Tarnfetch]\n");
    fs::permissions(ownIni, fs::perms(0644));
    ASSERT_TRUE(ini::WriteText("Tarnfetch", "QueryPause", "5", ownIni.string()));

    struct Case {
        fs::path path;
        mode_t mode;
    };
    const std::vector<Case> cases = {
        {data, 0700},
        {data / "LOGS", 0700},
        {database, 0600},
        {fs::path(database.string() + "-wal"), 0600},
        {fs::path(database.string() + "-shm"), 0600},
        {data / "LOGS" / log.LogFileName(), 0600},
        {newIni, 0600},
        {ownIni, 0644}, // an existing INI file keeps its mode
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModeOf(c.path), c.mode) << c.path;
}

} // namespace
