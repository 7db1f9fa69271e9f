/*
 * Writes time-stamped lines for routine entries and exits, and tracks the active routines of each
 * thread. Scope drives both: its constructor writes the entry and pushes the name, its destructor
 * pops it and writes the exit. The file is guarded by a mutex, while the chain is thread-local and
 * needs no lock. The chain is kept up while tracing is off too, so WriteChainFile can be used
 * without Start.
 */
#include "platform/com/TraceFile.h"

#include "platform/Files.h"

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace com {
namespace {

// The routines active on this thread. Plain values: a thread-local object with a
// destructor would keep the library loaded until the thread ends.
constexpr size_t kChainDepth = 32;
// Only the pointers are kept, so a routine name must outlive its scope, as a string literal does.
thread_local const char* tChain[kChainDepth];
thread_local size_t tDepth = 0;

std::string Stamp() {
    using namespace std::chrono;
    // Seconds and milliseconds come from one clock reading, so they belong together.
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[64];
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

// Created anew, readable by the user only (traces show paths and arguments).
std::FILE* CreateAnew(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "w");
    // When fdopen fails, the descriptor still belongs to this code and must be closed here.
    if (!f) ::close(fd);
    return f;
}

} // namespace

std::string TraceFile::Folder() {
    return files::AddBackslash(files::GetSpecialFolderPath(files::SpecialFolder::UserState)) +
           "Tarnlog";
}

std::string TraceFile::Path() const {
    return files::AddBackslash(Folder()) + fileName_;
}

void TraceFile::Start() {
    files::EnsureFolder(Folder());
    std::lock_guard<std::mutex> l(m_);
    // If the file cannot be created, file_ is null and tracing stays off without an error.
    file_.reset(CreateAnew(Path()));
}

void TraceFile::Stop() {
    std::lock_guard<std::mutex> l(m_);
    file_.reset();
}

bool TraceFile::On() const {
    std::lock_guard<std::mutex> l(m_);
    return file_ != nullptr;
}

void TraceFile::Line(const std::string& text) {
    // The mutex is not recursive, so code that holds it must not call Line.
    std::lock_guard<std::mutex> l(m_);
    if (!file_) return;
    std::fprintf(file_.get(), "%s %s\n", Stamp().c_str(), text.c_str());
    // Flushing each line keeps it in the file even if the process crashes next.
    std::fflush(file_.get());
}

std::string TraceFile::Chain() {
    std::string out;
    // Levels beyond the stored 32 appear as "...", so a depth of 34 gives 32 names and two of
    // these.
    for (size_t i = 0; i < tDepth; ++i)
        out += (i ? " > " : "") + std::string(i < kChainDepth ? tChain[i] : "...");
    return out;
}

void TraceFile::WriteChain() {
    Line("Chain: " + Chain());
}

void TraceFile::WriteChainFile(const std::string& fileName) {
    files::EnsureFolder(Folder());
    std::unique_ptr<std::FILE, Closer> f(CreateAnew(files::AddBackslash(Folder()) + fileName));
    if (!f) return;
    std::fprintf(f.get(), "%s %s\n", Stamp().c_str(), Chain().c_str());
}

TraceFile::Scope::Scope(TraceFile& file, const char* routine, const std::vector<std::string>& args)
    : file_(file), routine_(routine) {
    std::string line = std::string("> ") + routine + "(";
    for (size_t i = 0; i < args.size(); ++i)
        line += (i ? ", " : "") + args[i];
    file_.Line(line + ")");
    if (tDepth < kChainDepth) tChain[tDepth] = routine;
    // The depth counts on when the array is full, so that each destructor has one entry to take
    // back.
    ++tDepth;
}

TraceFile::Scope::~Scope() {
    if (tDepth > 0) --tDepth;
    file_.Line(std::string("< ") + routine_ + (result_.empty() ? "" : " = " + result_));
}

} // namespace com
