/*
 * Starts a program by fork and execv with its output sent to two files, then follows it by
 * polling. The value -2 in status_ means that no end has been recorded; Wait is the one place that
 * replaces it, and Stop, WaitForOutput and the destructor all go through Wait. Once an end is
 * recorded it is final, since the process can be collected only once. Out and Err read the files
 * afresh at each call, so they also work while the program runs.
 */
#include "support/ChildProcess.h"

#include "support/FileText.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
int gRunCounter = 0;
}

std::string ChildProcess::BinPath(const std::string& name) {
    return std::string(TARNFETCH_BIN_DIR) + "/" + name;
}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const Env& env,
                           const std::filesystem::path& outputFolder, long long fileSizeLimit) {
    if (args.empty() || access(args[0].c_str(), X_OK) != 0)
        throw std::runtime_error((args.empty() ? std::string("?") : args[0]) + " is not built");
    std::filesystem::create_directories(outputFolder);
    // The process id keeps test programs that share a folder apart, the counter the runs within
    // one: the second run of process 4711 writes stdout-4711-2.txt.
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++gRunCounter);
    out_ = outputFolder / ("stdout-" + tag + ".txt");
    err_ = outputFolder / ("stderr-" + tag + ".txt");
    // everything the child needs is made before the fork
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [n, v] : env)
            replaced = replaced || n == name;
        if (!replaced) envText.push_back(entry);
    }
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = args;
    std::vector<char*> argv;
    for (std::string& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit leaves the child without running the exit handlers or flushing the stream buffers
        // it inherited from the test; Wait then reports 126.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        // Both the ignored signal and the limit survive execv, so they hold for the started
        // program.
        if (fileSizeLimit > 0) {
            // the write fails (EFBIG) instead of the signal ending the program
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit),
                               static_cast<rlim_t>(fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails, as it does not return otherwise.
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && status_ == -2) Stop(SIGKILL, 5000);
}

int ChildProcess::Wait(int timeoutMs) {
    // After the process is collected its id may be given to another, so waitpid must not be asked
    // again.
    if (status_ != -2) return status_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int raw = 0;
        pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) return status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        if (r < 0 && errno != EINTR) return status_ = -1;
        // Checked after waitpid, so a timeout of 0 still asks once. status_ stays -2 and a later
        // call can go on waiting.
        if (std::chrono::steady_clock::now() > deadline) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ChildProcess::Stop(int signal, int timeoutMs) {
    if (status_ == -2) kill(pid_, signal);
    return Wait(timeoutMs);
}

bool ChildProcess::WaitForOutput(const std::string& text, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Out().find(text) != std::string::npos) return true;
        // The program may have written the text between the read above and its end, so the file is
        // read once more.
        if (Wait(0) != -2) return Out().find(text) != std::string::npos;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ChildProcess::Out() const {
    return ReadFileText(out_);
}
std::string ChildProcess::Err() const {
    return ReadFileText(err_);
}

ProgramResult RunToEnd(const std::vector<std::string>& args, const ChildProcess::Env& env,
                       const std::filesystem::path& outputFolder, int timeoutMs) {
    ChildProcess p(args, env, outputFolder);
    int status = p.Wait(timeoutMs);
    // A killed run reports -1, or its own exit status if it ended just before the signal.
    if (status == -2) status = p.Stop(SIGKILL);
    return {status, p.Out(), p.Err()};
}
