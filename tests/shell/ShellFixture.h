// A context of its own for each shell test: the test context (temporary
// folder and log, untraced) with the data and runtime folders in that folder,
// a clock the test sets, a run control and a recording message-box sink.
#pragma once

#include "platform/Hooks.h"
#include "shell/RunControl.h"

#include "support/FileText.h"
#include "support/LogFiles.h"
#include "support/ScopedEnv.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

class ShellTest : public ::testing::Test {
protected:
    ShellTest() {
        ctx_.run = &run_;
        platform::SetClock([this] { return now_; });
        msgbox::SetSink([this](const std::string& title, const std::string& text, msgbox::Icon icon,
                               msgbox::Buttons) {
            boxes_.push_back({title, text, icon});
            return msgbox::OK;
        });
    }
    ~ShellTest() override {
        msgbox::SetSink({});
        platform::SetClock({});
        ctx_.run = nullptr;
    }

    // Every record written so far, all log files in name order.
    std::string LogText() {
        log_.CloseLog();
        return LogFilesText(log_.LogPath());
    }

    struct Box {
        std::string title, text;
        msgbox::Icon icon;
    };

    TestContext test_{0};
    const TempDir& dir_ = test_.Dir();
    ScopedEnv dataHome_{"XDG_DATA_HOME", dir_.Str()};
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", (dir_ / "run").string()};
    const std::filesystem::path logFolder_ = test_.LogFolder();
    DateTime now_ = DateTime::FromParts(2011, 12, 31, 23, 59, 59);
    cAppLog& log_ = test_.AppLog();
    RunControl run_;
    Context& ctx_ = test_.Get();
    std::vector<Box> boxes_;
};
