// eveapi-sandbox: serves fixture documents in place of the game's XML API and
// the price services, for the demo and the end-to-end tests.
#include "SandboxOptions.h"
#include "SandboxServer.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv) {
    SandboxOptions options;
    std::string error;
    if (!SandboxOptions::Parse(argc, argv, options, error)) {
        std::cerr << "eveapi-sandbox: " << error << " (see --help)\n";
        return 2;
    }
    if (options.help) {
        std::cout << SandboxOptions::Usage();
        return 0;
    }
    if (options.version) {
        std::cout << "eveapi-sandbox " TARNFETCH_VERSION "\n";
        return 0;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(options.root, ec)) {
        std::cerr << "eveapi-sandbox: not a folder: " << options.root.string() << '\n';
        return 2;
    }

    // The stop signals are taken by sigwait below; every thread started
    // afterwards inherits the blocked mask. A peer that goes away mid-answer
    // must not end the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    SandboxServer server(options);
    std::string problem;
    int port = server.Bind(problem);
    if (port <= 0) {
        std::cerr << "eveapi-sandbox: cannot listen on 127.0.0.1:" << options.port << ": "
                  << problem << '\n';
        return 1;
    }
    std::cout << port << std::endl;

    bool failed = false;
    pthread_t mainThread = pthread_self();
    std::thread listener([&] {
        if (!server.Run()) {
            failed = true;
            pthread_kill(mainThread, SIGTERM);
        }
    });
    int received = 0;
    sigwait(&stopSignals, &received);
    server.Stop();
    listener.join();
    return failed ? 1 : 0;
}
