/*
 * Runs the sandbox program as a child process, reads its port through a pipe on the child's
 * standard output, and ends it by signal. The constructor returns only once it has read a port, so
 * the base URL is usable from then on. Stop and the destructor share the stored process id, which
 * marks whether there is still a child to end.
 */
#include "support/SandboxProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Waits for the child's end for at most timeoutMs; its exit status or -1.
int WaitForExit(pid_t pid, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        // A value apart from -1, so that the caller can tell a child still running from one that
        // ended by a signal.
        if (std::chrono::steady_clock::now() > deadline) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

std::string SandboxProcess::ProgramPath() {
    return std::string(TARNFETCH_BIN_DIR) + "/eveapi-sandbox";
}

SandboxProcess::SandboxProcess(const std::filesystem::path& root,
                               const std::vector<std::string>& extraArgs) {
    if (access(ProgramPath().c_str(), X_OK) != 0)
        throw std::runtime_error(ProgramPath() + " is not built (cmake --build build)");
    std::vector<std::string> args = {ProgramPath(), "--root", root.string(), "--port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit leaves out the exit handlers and stream buffers
        // copied from the test process.
        _exit(127);
    }
    // With this end still open in the parent, read would not report end of file when the child
    // dies without printing.
    close(out[1]);

    // The first line of standard output is the port.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        // A constructor that throws runs no destructor, so the child has to be ended and reaped
        // here.
        Stop(SIGKILL);
        throw std::runtime_error("eveapi-sandbox printed no port: " + line);
    }
}

SandboxProcess::~SandboxProcess() {
    if (pid_ > 0 && Stop(SIGTERM) == -2) Stop(SIGKILL);
}

std::string SandboxProcess::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

int SandboxProcess::Stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = WaitForExit(pid_, 10000);
    // Kept after a timeout so that a stronger signal can follow; otherwise cleared, as the system
    // may give the number to another process.
    if (status != -2) pid_ = -1;
    return status;
}

void CopyFixtureTree(const std::filesystem::path& from, const std::filesystem::path& dest) {
    std::filesystem::create_directories(dest);
    std::filesystem::copy(from, dest,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
}

int CountSandboxRequests(const std::filesystem::path& requestLog, const std::string& path) {
    std::ifstream in(requestLog);
    int n = 0;
    // The tab ties path to the start of a field: /eve/RefTypes also counts /eve/RefTypes.xml.aspx.
    for (std::string line; std::getline(in, line);)
        if (line.find("\t" + path) != std::string::npos) ++n;
    return n;
}
