/*
 * Runs the INI reader and writer against a real file in a temporary folder. The reading tests put
 * chosen bytes into the file and check the number or text that comes back, including when the
 * default takes over. The writing tests change one key and then compare the whole file, so
 * comments, spacing, line ends and a byte-order mark must come through unaltered. Every test has
 * its own fixture object and starts without a file until it writes one.
 */
#include "platform/Ini.h"

#include "support/FileText.h"
#include "support/TempDir.h"

#include <climits>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class IniFile : public ::testing::Test {
protected:
    std::string Write(const std::string& content) {
        WriteFileText(path_, content);
        return path_;
    }
    std::string Read() const { return ReadFileText(path_); }

    TempDir dir_;
    // Must stay below dir_: members are initialised in declaration order, and this path is built
    // from dir_.
    std::string path_ = (dir_ / "Tarnlog.ini").string();
};

} // namespace

TEST_F(IniFile, IntegerKeysFollowTheProfileRules) {
    Write("[Tarnfetch]\r\n"
          "Plain=12\r\nTrailing=12abc\r\nLetters=abc\r\nNegative=-5\r\nEmpty=\r\n"
          "Padded=   7   \r\nPlus=+3\r\nQuoted=\"15\"\r\nHuge=99999999999\r\nNoEquals\r\n");
    // A number is read up to the first character that cannot belong to it, so 12abc gives 12 and
    // abc gives 0. Negative values also give 0, and 99999999999 stops at INT32_MAX. The default 42
    // is for absent keys alone: Empty and NoEquals are present without a value and give 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"Plain", 12},       {"Trailing", 12}, {"Letters", 0}, {"Negative", 0},
        {"Empty", 0},        {"Padded", 7},    {"Plus", 3},    {"Quoted", 15},
        {"Huge", INT32_MAX}, {"NoEquals", 0},  {"Missing", 42}};
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(ini::ReadInt("Tarnfetch", key, 42, path_), expected) << key;
}

TEST_F(IniFile, NamesMatchWithoutRegardToCase) {
    Write("[tarnFETCH]\nqueryinterval=15\n[Other]\nQueryPause=9\n");
    EXPECT_EQ(ini::ReadInt("Tarnfetch", "QueryInterval", 60, path_), 15);
    EXPECT_EQ(ini::ReadInt("TARNFETCH", "QUERYINTERVAL", 60, path_), 15);
    // a key of another section is not found
    EXPECT_EQ(ini::ReadInt("Tarnfetch", "QueryPause", 5, path_), 5);
}

// Editors that save UTF-8 with a byte-order mark must not hide the first section.
TEST_F(IniFile, AByteOrderMarkBeforeTheFirstSectionIsSkippedAndKept) {
    Write("\xEF\xBB\xBF[Database]\r\nConnection=Data Source=/x.db\r\n");
    // Only the first equals sign separates key and value; the second one belongs to the value.
    EXPECT_EQ(ini::ReadText("Database", "Connection", "", path_), "Data Source=/x.db");
    ASSERT_TRUE(ini::WriteText("Database", "Version", "14", path_));
    EXPECT_EQ(Read(), "\xEF\xBB\xBF[Database]\r\nConnection=Data Source=/x.db\r\nVersion=14\r\n");
}

TEST_F(IniFile, TextDefaultsApplyOnlyToMissingKeys) {
    Write("; shared with the desktop application\n"
          "[EVEApi]\nEVEApiBaseURL=\nPadded =  https://x.test/a  \nQuoted='a b'\n"
          "Long=" +
          std::string(300, 'x') + "\n");
    // A key that is present with an empty value wins over the default.
    EXPECT_EQ(ini::ReadText("EVEApi", "EVEApiBaseURL", "default", path_), "");
    EXPECT_EQ(ini::ReadText("EVEApi", "Missing", "default", path_), "default");
    EXPECT_EQ(ini::ReadText("EVEApi", "Padded", "", path_), "https://x.test/a");
    EXPECT_EQ(ini::ReadText("EVEApi", "Quoted", "", path_), "a b");
    // A text result is cut to 259 characters, and the next check shows that the same limit holds
    // for a default of 300.
    EXPECT_EQ(ini::ReadText("EVEApi", "Long", "", path_).size(), 259u);
    EXPECT_EQ(ini::ReadText("EVEApi", "Missing", std::string(300, 'd'), path_).size(), 259u);
    EXPECT_TRUE(ini::KeyExists("eveapi", "evEApiBaseUrl", path_));
    EXPECT_FALSE(ini::KeyExists("EVEApi", "Missing", path_));
}

TEST_F(IniFile, AMissingFileGivesTheDefaults) {
    EXPECT_EQ(ini::ReadInt("Tarnfetch", "QueryInterval", 60, path_), 60);
    EXPECT_EQ(ini::ReadText("Database", "Connection", "", path_), "");
}

TEST_F(IniFile, WritingAKeyReplacesOnlyItsValueAndKeepsEveryOtherByte) {
    const std::string before = "; Tarnlog settings\r\n"
                               "[General]\r\n"
                               "TraceLevel=2\r\n"
                               "\r\n"
                               "[Tarnfetch]\r\n"
                               "; minutes between cycles\r\n"
                               "QueryPause = 30\r\n"
                               "QueryInterval=15\r\n"
                               "\r\n"
                               "[Database]\r\n"
                               "Connection=Provider=SQLite;Data Source=/d/Tarnlog.db\r\n";
    Write(before);
    // The lower-case names find the existing key, and the file keeps its own spelling of it: only
    // 15 becomes 20.
    ASSERT_TRUE(ini::WriteText("tarnfetch", "queryinterval", "20", path_));
    ASSERT_TRUE(ini::WriteText("Tarnfetch", "QueryPause", "45", path_));
    std::string expected = before;
    // The expected text is derived from the original, so a change at any other place in the file
    // fails the comparison. The counts 16 and 15 are the lengths of the replaced lines, and the
    // spaces around the equals sign of QueryPause stay.
    expected.replace(expected.find("QueryInterval=15"), 16, "QueryInterval=20");
    expected.replace(expected.find("QueryPause = 30"), 15, "QueryPause = 45");
    EXPECT_EQ(Read(), expected);
}

TEST_F(IniFile, AMissingKeyGoesToTheEndOfItsSectionInTheFilesLineEnds) {
    Write("[Tarnfetch]\r\nQueryInterval=15\r\n\r\n[Database]\r\nVersion=3\r\n");
    ASSERT_TRUE(ini::WriteText("Tarnfetch", "UpdateChars", "12,3", path_));
    // The new key goes directly after the last key of its section, ahead of the blank line that
    // separates it from the next section.
    EXPECT_EQ(Read(), "[Tarnfetch]\r\nQueryInterval=15\r\nUpdateChars=12,3\r\n\r\n"
                      "[Database]\r\nVersion=3\r\n");

    Write("[Database]\nVersion=3"); // LF, no line end after the last line
    ASSERT_TRUE(ini::WriteText("Database", "Connection", "x", path_));
    // The unfinished last line is ended first; otherwise the new key would run on from Version=3.
    EXPECT_EQ(Read(), "[Database]\nVersion=3\nConnection=x\n");
}

TEST_F(IniFile, AMissingSectionGoesToTheEndOfTheFile) {
    Write("[General]\r\nTraceLevel=0\r\n");
    ASSERT_TRUE(ini::WriteText("Tarnfetch", "QueryPause", "5", path_));
    EXPECT_EQ(Read(), "[General]\r\nTraceLevel=0\r\n\r\n[Tarnfetch]\r\nQueryPause=5\r\n");
    EXPECT_EQ(ini::ReadInt("Tarnfetch", "QueryPause", 0, path_), 5);
}

TEST_F(IniFile, WritingCreatesAMissingFileAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(ini::WriteText("Tarnfetch", "QueryPause", "5", path_));
    // With no existing text to take line ends from, a new file gets LF, and no blank line precedes
    // its first section.
    EXPECT_EQ(Read(), "[Tarnfetch]\nQueryPause=5\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.Path()))
        ++entries;
    // The INI file itself is the one entry; a leftover temporary file would make it two.
    EXPECT_EQ(entries, 1);
}

TEST_F(IniFile, WritingKeepsTheFilesPermissions) {
    Write("[A]\nb=1\n");
    ::chmod(path_.c_str(), 0600);
    ASSERT_TRUE(ini::WriteText("A", "b", "2", path_));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFile, WritingIntoAMissingFolderFails) {
    EXPECT_FALSE(ini::WriteText("A", "b", "1", (dir_ / "no" / "such.ini").string()));
}
