// Runs the real eveapi-sandbox program for a test: starts it on 127.0.0.1 and
// port 0 with a fixture folder, reads the port it prints, and stops it again
// (SIGTERM) at the latest when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

class SandboxProcess {
public:
    // Throws std::runtime_error when the program does not start or prints no port.
    explicit SandboxProcess(const std::filesystem::path& root,
                            const std::vector<std::string>& extraArgs = {});
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT", the base URL of the game API and both price services.
    std::string BaseUrl() const;
    pid_t Pid() const { return pid_; }

    // Sends the signal and waits up to 10 s for the exit: the exit status;
    // -1 when the program ended by a signal; -2 when it is still running.
    int Stop(int signal = 15);

    // The sandbox program in the build tree.
    static std::string ProgramPath();

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Copies a fixture folder to dest (made if missing), so that a test can
// change files, such as faults.txt, without touching the source tree.
void CopyFixtureTree(const std::filesystem::path& from, const std::filesystem::path& dest);

// The requests of a sandbox's request log (one line a request, the target
// after a tab) whose target holds path; 0 when there is no log yet.
int CountSandboxRequests(const std::filesystem::path& requestLog, const std::string& path);
