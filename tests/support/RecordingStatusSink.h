// A status line for tests: keeps every text shown, in order, and lets a test
// act on each text as it appears.
#pragma once

#include "shell/StatusSink.h"

#include <functional>
#include <string>
#include <vector>

class RecordingStatusSink : public StatusSink {
public:
    void ShowMainStatus(const std::string& text) override {
        texts.push_back(text);
        if (onText) onText(text);
    }
    void Beep() override { ++beeps; }
    void StartStatusClearTimer() override {}

    std::vector<std::string> texts;
    int beeps = 0;
    std::function<void(const std::string&)> onText;
};
