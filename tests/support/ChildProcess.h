// Runs one of the real programs for an end-to-end test: its own environment
// additions, no standard input, standard output and error caught in files.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class ChildProcess {
public:
    using Env = std::vector<std::pair<std::string, std::string>>;

    // Starts args[0] (a path) with the arguments; `env` is set on top of the
    // test's own environment; the output files go into outputFolder. A
    // fileSizeLimit above 0 lets no file of the program grow beyond that many
    // bytes (a write past it fails as on a full disk).
    ChildProcess(const std::vector<std::string>& args, const Env& env,
                 const std::filesystem::path& outputFolder, long long fileSizeLimit = 0);
    ~ChildProcess(); // kills a program still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the end at most timeoutMs: the exit status, -1 when a signal
    // ended it, -2 when it still runs.
    int Wait(int timeoutMs = 30000);
    // Sends the signal, then Wait.
    int Stop(int signal, int timeoutMs = 10000);
    // True once standard output holds text (false after timeoutMs or when the
    // program ended without it).
    bool WaitForOutput(const std::string& text, int timeoutMs = 20000);

    std::string Out() const;
    std::string Err() const;

    // A program of the build tree.
    static std::string BinPath(const std::string& name);

private:
    pid_t pid_ = -1;
    int status_ = -2;
    std::filesystem::path out_, err_;
};

struct ProgramResult {
    int status;
    std::string out, err;
};

// Runs a program to its end (see ChildProcess).
ProgramResult RunToEnd(const std::vector<std::string>& args, const ChildProcess::Env& env,
                       const std::filesystem::path& outputFolder, int timeoutMs = 30000);
