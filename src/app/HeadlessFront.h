// The front without windows: status messages on standard output, message
// boxes on standard error; SIGINT and SIGTERM end the run cleanly.
#pragma once

#include "app/Front.h"
#include "shell/StatusSink.h"

class HeadlessFront : public Front, private StatusSink {
public:
    int Run(AppSession& session, const cCmdLine& options) override;

private:
    void ShowMainStatus(const std::string& text) override;
    void Beep() override {}
    void StartStatusClearTimer() override {}
};
