/*
 * Checks the file helpers and the instance lock against the real file system and environment.
 * Tests that need files build them in a TempDir and compare full paths, while those about
 * environment rules set the variables through ScopedEnv and look only at the returned string.
 * Paths under /proc stand for folders that cannot be created, which is how the failure branches
 * are reached.
 */
#include "platform/Files.h"
#include "platform/InstanceLock.h"

#include "support/FileText.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(Files, TheApplicationDataFolderFollowsTheBaseDirectoryRules) {
    {
        // The trailing slash must be gone from the result: "/srv/data/" comes back as "/srv/data".
        ScopedEnv data("XDG_DATA_HOME", "/srv/data/");
        EXPECT_EQ(files::GetSpecialFolderPath(files::SpecialFolder::CommonAppData), "/srv/data");
    }
    ScopedEnv home("HOME", "/home/pilot");
    // An unset variable and a relative path take the same fallback below HOME, since the base
    // directory rules have relative values ignored.
    for (std::optional<std::string> unusable :
         {std::optional<std::string>(), std::optional<std::string>("relative/dir")}) {
        ScopedEnv data("XDG_DATA_HOME", unusable);
        EXPECT_EQ(files::GetSpecialFolderPath(files::SpecialFolder::CommonAppData),
                  "/home/pilot/.local/share");
    }
}

TEST(Files, AddBackslashAppendsTheSeparatorOnce) {
    EXPECT_EQ(files::AddBackslash("/data"), "/data/");
    EXPECT_EQ(files::AddBackslash("/data/"), "/data/");
    // An empty folder name turns into the root, not into an empty or relative path.
    EXPECT_EQ(files::AddBackslash(""), "/");
}

TEST(Files, WildcardsMatchAsOnTheSystemTheyComeFrom) {
    // "*.*" has to match "README" although it has no dot, which a plain shell-style matcher would
    // refuse. "a*b*c" fails on "axxbyy" because no "c" follows the "b".
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"*.txt", "TRNFD20111231235959.txt", true},
        {"*.txt", "notes.txt.bak", false},
        {"TRNFD*.txt", "TRNFD1.txt", true},
        {"TRNFD*.txt", "other.txt", false},
        {"?.ini", "a.ini", true},
        {"?.ini", "ab.ini", false},
        {"*.*", "README", true},
        {"*", "", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
    };
    for (const auto& [pattern, name, expected] : cases)
        EXPECT_EQ(files::WildcardMatch(pattern, name), expected) << pattern << " ~ " << name;
}

TEST(Files, FileExistsFindsFilesAndFoldersByNameOrPattern) {
    TempDir dir;
    fs::create_directory(dir / "LOGS");
    WriteFileText(dir / "LOGS" / "TRNFD1.txt", "x");
    // A pattern may match a folder too, as "LOG?" does with LOGS. A pattern below a missing folder
    // gives false instead of an error.
    const std::pair<std::string, bool> cases[] = {
        {(dir / "LOGS").string(), true},
        {(dir / "LOGS" / "TRNFD1.txt").string(), true},
        {(dir / "LOGS" / "*.txt").string(), true},
        {(dir / "LOGS" / "TRNFD?.txt").string(), true},
        {(dir / "LOG?").string(), true},
        {(dir / "LOGS" / "*.ini").string(), false},
        {(dir / "missing.ini").string(), false},
        {(dir / "missing" / "*").string(), false},
        {"", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(files::FileExists(path), expected) << path;
}

TEST(Files, EnsureFolderCreatesEveryMissingParent) {
    TempDir dir;
    files::EnsureFolder((dir / "a" / "b" / "c").string());
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    files::EnsureFolder((dir / "a" / "b" / "c").string() + "/"); // already there: no harm
    // Nothing is asserted here: an exception leaving the call would fail the test.
    files::EnsureFolder("/proc/no/such/folder");                 // cannot be made: ignored
}

TEST(Files, FindFilesListsMatchingFilesInNameOrder) {
    TempDir dir;
    // Written out of name order, so creation order cannot pass for sorting.
    for (const char* name : {"b.txt", "a.txt", "c.log"})
        WriteFileText(dir / name, name);
    fs::create_directory(dir / "d.txt"); // a folder is no file
    std::vector<std::string> found = files::FindFiles((dir / "*.txt").string());
    EXPECT_EQ(found,
              (std::vector<std::string>{(dir / "a.txt").string(), (dir / "b.txt").string()}));
    ASSERT_TRUE(files::DeleteFile(found[0]));
    EXPECT_FALSE(files::FileExists(found[0]));
    EXPECT_FALSE(files::DeleteFile(found[0]));
}

TEST(Files, LastModifiedIsTheLocalChangeTime) {
    TempDir dir;
    WriteFileText(dir / "f.txt", "x");
    // The local time goes out through time_t and comes back as local time, so the expected text
    // holds in any time zone.
    DateTime when = DateTime::FromParts(2011, 3, 15, 14, 30, 0);
    fs::last_write_time(dir / "f.txt", fs::file_time_type::clock::from_sys(
                                           std::chrono::system_clock::from_time_t(when.ToTimeT())));
    std::optional<DateTime> got = files::LastModified((dir / "f.txt").string());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Format(), "2011-03-15 14:30:00");
    EXPECT_FALSE(files::LastModified((dir / "none").string()));
}

TEST(InstanceLock, ASecondHolderFailsUntilTheFirstIsGone) {
    TempDir dir;
    {
        InstanceLock first(dir.Str(), "Tarnlog");
        ASSERT_TRUE(first.Held());
        EXPECT_EQ(first.Path(), (dir / "Tarnlog").string());
        // Both holders live in one process, so the lock must belong to the object; a per-process
        // lock such as an fcntl record lock would let the second one in.
        InstanceLock second(dir.Str(), "Tarnlog");
        EXPECT_FALSE(second.Held());
        EXPECT_TRUE(second.HeldElsewhere());
    }
    // The block above has destroyed both objects, so the same folder and name can be locked again.
    InstanceLock again(dir.Str(), "Tarnlog");
    EXPECT_TRUE(again.Held());
}

TEST(InstanceLock, LivesInTheRuntimeFolderWhenThereIsOne) {
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(InstanceLock::RuntimeFolder("/data/Tarnlog"), "/run/user/1000");
    }
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(InstanceLock::RuntimeFolder("/data/Tarnlog"), "/data/Tarnlog");
}

TEST(InstanceLock, AnUnusableFolderIsNotTakenForAnotherInstance) {
    // Held() alone cannot tell a failed lock from a running instance; HeldElsewhere() makes that
    // difference.
    InstanceLock lock("/proc/no-such-folder", "Tarnlog");
    EXPECT_FALSE(lock.Held());
    EXPECT_FALSE(lock.HeldElsewhere());
}
