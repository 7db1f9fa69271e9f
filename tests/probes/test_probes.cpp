// Golden-output tests of the console probes: each program runs as a child
// process and its standard output is compared with a file in golden/ (where
// "@DATABASE@" stands for the test's database path).
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"
#include "support/TestApplication.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

// Replaces the mark once, at its first occurrence. A golden file without the mark comes back
// unchanged, so tests that use no database leave out the second argument.
std::string Golden(const std::string& name, const std::string& database = "") {
    std::string text = ReadFileText(std::string(PROBES_TEST_DIR) + "/golden/" + name);
    const std::string mark = "@DATABASE@";
    if (size_t at = text.find(mark); at != std::string::npos)
        text.replace(at, mark.size(), database);
    return text;
}

std::string Fixture(const std::string& name) {
    return std::string(PROBES_TEST_DIR) + "/fixtures/" + name;
}

class ProbeTest : public ::testing::Test {
protected:
    // The program's path goes first and the arguments follow it. Locale and time zone are fixed
    // because the output is compared character for character, and neither may come from the
    // machine running the test.
    ProgramResult Run(const std::string& program, const std::vector<std::string>& args = {}) {
        std::vector<std::string> all{ChildProcess::BinPath(program)};
        all.insert(all.end(), args.begin(), args.end());
        return RunToEnd(all, {{"LC_ALL", "C.UTF-8"}, {"TZ", "UTC"}}, dir / "out");
    }
    TempDir dir;
};

TEST_F(ProbeTest, DomProbePrintsTheFirstRowWithItsAttributes) {
    ProgramResult r = Run("DomProbe", {Fixture("Characters.xml")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Golden("DomProbe-Characters.txt"));
}

TEST_F(ProbeTest, DomProbePrintsNothingWithoutARowOrAFile) {
    // This text breaks off inside an attribute, so it is not well-formed XML. It joins a document
    // without rows and a path that does not exist; all three must give the same output and status
    // 0.
    WriteFileText(dir / "broken.xml", "<eveapi><result><rowset><row name=");
    for (const std::string& file :
         {Fixture("NoRows.xml"), (dir / "missing.xml").string(), (dir / "broken.xml").string()}) {
        ProgramResult r = Run("DomProbe", {file});
        EXPECT_EQ(r.status, 0) << file;
        EXPECT_EQ(r.out, Golden("DomProbe-Nothing.txt")) << file;
    }
}

TEST_F(ProbeTest, ThreadProbePrintsTheValueOfItsDataObject) {
    // the program waits for its worker, so the line is there on every run
    for (int i = 0; i < 20; ++i) {
        ProgramResult r = Run("ThreadProbe");
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.out, Golden("ThreadProbe.txt")) << "run " << i;
    }
}

class XMLProbe1Test : public ProbeTest {
protected:
    // The INI file in a folder with a blank, given as two quoted arguments.
    ProgramResult RunWith(std::vector<IniSetting> settings) {
        // The path is cut at its blank, so each argument carries one of the two quote characters:
        // "<dir>/Tar and nlog/Tarnlog.ini". Joined with one blank they form a single quoted path
        // again.
        std::filesystem::create_directories(dir / "Tar nlog");
        const std::filesystem::path ini = dir / "Tar nlog" / "Tarnlog.ini";
        settings.push_back({"EVEApi", "XMLReceiveTO", "5"});
        WriteFileText(ini, TestApplication::IniText(settings));
        return Run("XMLProbe1", {"\"" + (dir / "Tar").string(), "nlog/Tarnlog.ini\""});
    }
    LocalHttpServer server{[](httplib::Server& s) {
        s.Get("/Tarnlog/test.xml", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<eveapi version=\"2\"><result/></eveapi>", "text/xml");
        });
    }};
    // Has to stay below server: members are initialised in the order of declaration, and this one
    // already calls server.BaseUrl().
    IniSetting testUrl{"XMLProbe1", "TestURL", server.BaseUrl() + "/Tarnlog/test.xml"};
};

TEST_F(XMLProbe1Test, FetchesItsTestDocument) {
    ProgramResult r = RunWith({testUrl});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Golden("XMLProbe1.txt"));
}

TEST_F(XMLProbe1Test, PrintsTheDatabaseCheckOfTheConnectionKey) {
    // The connection string and the path put into the golden text come from the same object, so
    // the printed path can match.
    TestDatabase database(dir);
    ProgramResult r = RunWith({testUrl, {"Database", "Connection", database.ConnectionString()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Golden("XMLProbe1-Connection.txt", database.Path()));
}

TEST_F(XMLProbe1Test, PrintsTheErrorLineOfAFetchThatFails) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // without leaving the machine. The status stays 0; only the printed line shows the failure.
    ProgramResult r = RunWith({{"XMLProbe1", "TestURL", "http://127.0.0.1:1/Tarnlog/test.xml"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Golden("XMLProbe1-Unreachable.txt"));
}

TEST_F(XMLProbe1Test, ExportsItsOwnFetchRoutineAndNothingOfTheCodeBelow) {
    ProgramResult r =
        RunToEnd({"/usr/bin/nm", "-D", "--defined-only", ChildProcess::BinPath("XMLProbe1")}, {},
                 dir / "nm");
    ASSERT_EQ(r.status, 0) << r.err;
    // The type letter and the line end make this an exact match of an exported function. The loop
    // below is stricter: a name fails if it turns up even as part of a longer symbol.
    EXPECT_NE(r.out.find(" T tnlGetXML\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" T tnlSetData\n"), std::string::npos) << r.out;
    for (const char* inner : {"xmlfetch", "tnlInit", "ReadSettings", "http7Request"})
        EXPECT_EQ(r.out.find(inner), std::string::npos) << inner;
}

} // namespace
