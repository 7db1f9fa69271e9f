// The entry routine of qbTNLDataThd: the texts it records, the split of its
// own path, the rich-edit library it finds on the library path (in a process
// of its own), and the library itself, which loads and exports nothing.
#include "threadwindow/ThreadWindowEntry.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>

namespace {

// A slash, a backslash and a colon each count as a separator, and the last one of any kind
// decides. It stays with the folder, so folder and file name joined give the path again; either
// part may be empty.
TEST(ThreadWindowEntry, SplitsAPathAfterItsLastSeparator) {
    const struct {
        const char* path;
        const char* folder;
        const char* file;
    } cases[] = {
        {"/usr/lib/tarnfetch/libqbTNLDataThd.so", "/usr/lib/tarnfetch/", "libqbTNLDataThd.so"},
        {"C:\\Programme\\Tarnlog\\qbTNLDataThd.dll", "C:\\Programme\\Tarnlog\\",
         "qbTNLDataThd.dll"},
        {"C:qbTNLDataThd.dll", "C:", "qbTNLDataThd.dll"},
        {"/mixed\\sep/arators\\qb.so", "/mixed\\sep/arators\\", "qb.so"},
        {"qbTNLDataThd.so", "", "qbTNLDataThd.so"},
        {"", "", ""},
        {"/lib/", "/lib/", ""},
    };
    for (const auto& c : cases) {
        const threadwindow::PathParts p = threadwindow::SplitModulePath(c.path);
        EXPECT_EQ(p.folder, c.folder) << c.path;
        EXPECT_EQ(p.fileName, c.file) << c.path;
    }
}

class EntryProbeTest : public ::testing::Test {
protected:
    // The entry's lines, run with a library path holding the rich-edit
    // libraries of these names.
    std::vector<std::string> Run(const std::vector<std::string>& richEditNames) {
        // A new folder for each call (libs1, libs2 and so on), so that libraries installed for an
        // earlier case are not found in a later one.
        const std::filesystem::path libs = dir / ("libs" + std::to_string(++runs));
        std::filesystem::create_directories(libs);
        // The same file is copied under each name, so only the name can make a difference to the
        // class reported.
        for (const std::string& name : richEditNames)
            std::filesystem::copy_file(FAKE_RICHEDIT, libs / name);
        // The dynamic loader reads LD_LIBRARY_PATH when a process starts; changing it inside the
        // running test would come too late.
        ProgramResult r = RunToEnd({ENTRY_PROBE, "/opt/tarnlog/lib/libqbTNLDataThd.so"},
                                   {{"LD_LIBRARY_PATH", libs.string()}}, dir / "out");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        // An empty text still prints its newline and so gives an empty entry, which keeps the
        // later texts at their positions.
        size_t start = 0;
        for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(r.out.substr(start, nl - start));
        return lines;
    }
    TempDir dir;
    int runs = 0;
};

TEST_F(EntryProbeTest, RecordsTheApplicationTextsAndItsOwnFolderAndName) {
    // No rich-edit library is installed here, so the sixth text, the rich-edit class, is empty.
    EXPECT_EQ(Run({}), (std::vector<std::string>{"Quillbyte", "Tarnlog threaded data processing",
                                                 "qbTNLDataThd", "Threaded data processing",
                                                 "FORM_qbTNLDataThd__CLASS", "",
                                                 "/opt/tarnlog/lib/", "libqbTNLDataThd.so"}));
}

TEST_F(EntryProbeTest, TheRichEditClassComesFromTheLibraryThatLoads) {
    // With both libraries present the class is that of RICHED20, so it takes precedence over
    // RICHED32.
    const struct {
        std::vector<std::string> installed;
        const char* className;
    } cases[] = {
        {{}, ""},
        {{"RICHED32.Dll"}, "RICHEDIT"},
        {{"RICHED20.Dll"}, "RICHEDIT20A"},
        {{"RICHED20.Dll", "RICHED32.Dll"}, "RICHEDIT20A"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = Run(c.installed);
        // Has to stop the test on failure, because index 5 is read next.
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[5], c.className) << c.installed.size();
    }
}

TEST(ThreadWindowLibrary, LoadsAndUnloadsAndExportsNothing) {
    // RTLD_NOW resolves the symbols at once, so a missing one fails here and not at a later call.
    void* lib = ::dlopen(QBTNLDATATHD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    // dlsym looks for these plain names only; a C++ function exported under its mangled name would
    // show up in the nm listing below.
    for (const char* name : {"EntryRoutine", "Texts", "SplitModulePath", "DllMain", "LIBMAIN"})
        EXPECT_EQ(::dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(::dlclose(lib), 0);

    TempDir dir;
    ProgramResult nm =
        RunToEnd({"/usr/bin/nm", "-D", "--defined-only", QBTNLDATATHD_LIBRARY}, {}, dir / "nm");
    ASSERT_EQ(nm.status, 0) << nm.err;
    // nm lists the defined dynamic symbols one a line, so empty output means that there are none.
    EXPECT_EQ(nm.out, "");
}

} // namespace
