/*
 * Gives the static data tests their own copy of the excerpt, imports it on request, and lets them
 * damage files, count rows and read the log. The helpers share the copied folder, the connection
 * and the log mark.
 */
#include "StaticDataFixture.h"

#include "staticdata/SdeImport.h"
#include "support/FileText.h"

namespace fs = std::filesystem;

StaticDataTest::StaticDataTest() {
    CopyExcerpt();
}

void StaticDataTest::CopyExcerpt() {
    // The old folder must go first: fs::copy without an overwrite option fails on existing files,
    // and extra files would stay.
    fs::remove_all(Sde());
    fs::copy(fs::path(TARNFETCH_FIXTURES) / "sde", Sde(), fs::copy_options::recursive);
}

void StaticDataTest::ImportExcerpt() {
    // A failed ASSERT leaves only this helper. Called from SetUp it also skips the test body, but
    // called from a test the test runs on.
    for (const auto& r : SdeImport(con_, Sde()).Run())
        ASSERT_TRUE(r.imported) << r.message;
}

std::vector<long> StaticDataTest::LoggedEvents() const {
    std::vector<long> events;
    const auto all = ctx_.EventsBesidesTraces();
    for (size_t i = logMark_; i < all.size(); ++i)
        events.push_back(all[i].id);
    return events;
}

std::string StaticDataTest::LogText() const {
    std::string text;
    for (const LoggedEvent& e : ctx_.Events())
        text += e.message + "\n";
    return text;
}

void StaticDataTest::Edit(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = ReadFileText(Sde() / file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << file;
    WriteFileText(Sde() / file, text.replace(at, from.size(), to));
}

void StaticDataTest::CutAfter(const std::string& file, const std::string& marker) {
    const std::string text = ReadFileText(Sde() / file);
    const auto at = text.find(marker);
    ASSERT_NE(at, std::string::npos) << marker << " not in " << file;
    WriteFileText(Sde() / file, text.substr(0, at + marker.size()));
}

long StaticDataTest::Count(const std::string& fromClause) {
    auto rs = con_.OpenRecordset("SELECT COUNT(*) AS n FROM " + fromClause + ";");
    return rs->Field("n").ToLong();
}
