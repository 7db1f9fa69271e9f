#include "StaticDataFixture.h"

#include "shell/Schema.h"
#include "staticdata/SdeImport.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
void WriteAll(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}
} // namespace

void StaticDataTest::SetUp() {
    log_.SetLogPath(tmp_.Str());
    log_.SetLogFileName("test.log");
    log_.SetTraceLevel(2);
    ctx_.log = &log_;
    previous_ = InstallContext(&ctx_);
    con_.Open("Provider=SQLite;Data Source=" + (tmp_ / "Tarnlog.db").string());
    CreateSchema(con_);
    fs::copy(fs::path(TARNFETCH_FIXTURES) / "sde", Sde(), fs::copy_options::recursive);
}

void StaticDataTest::TearDown() {
    con_.Close();
    log_.CloseLog();
    InstallContext(previous_);
}

void StaticDataTest::ImportExcerpt() {
    for (const auto& r : SdeImport(con_, Sde()).Run())
        ASSERT_TRUE(r.imported) << r.message;
}

std::string StaticDataTest::LogText() const {
    const fs::path p = tmp_ / "test.log";
    return fs::exists(p) ? ReadAll(p) : std::string();
}

std::vector<long> StaticDataTest::LoggedEvents() const {
    std::vector<long> events;
    std::istringstream in(LogText());
    std::string line;
    const std::string tag = "EventID  : ";
    while (std::getline(in, line))
        if (line.rfind(tag, 0) == 0) {
            const long e = std::stol(line.substr(tag.size()));
            if (e != logevent::Trace) events.push_back(e);
        }
    return events;
}

void StaticDataTest::Edit(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = ReadAll(Sde() / file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << file;
    WriteAll(Sde() / file, text.replace(at, from.size(), to));
}

void StaticDataTest::CutAfter(const std::string& file, const std::string& marker) {
    std::string text = ReadAll(Sde() / file);
    const auto at = text.find(marker);
    ASSERT_NE(at, std::string::npos) << marker << " not in " << file;
    WriteAll(Sde() / file, text.substr(0, at + marker.size()));
}

long StaticDataTest::Count(const std::string& sqlFrom) {
    auto rs = con_.OpenRecordset("SELECT COUNT(*) AS n FROM " + sqlFrom + ";");
    return rs->Field("n").ToLong();
}
