// A context of its own for each shell test: the data folder, runtime folder
// and log in a temporary folder, a clock the test sets, a run control.
#pragma once

#include "platform/Files.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"

#include "support/FileText.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

class ShellTest : public ::testing::Test {
protected:
    ShellTest() {
        std::filesystem::create_directories(logFolder_);
        log_.SetLogPath(logFolder_.string());
        ctx_.log = &log_;
        ctx_.run = &run_;
        previous_ = InstallContext(&ctx_);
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
        log_.CloseLog();
        InstallContext(previous_);
    }

    // Every record written so far, all log files in name order.
    std::string LogText() {
        log_.CloseLog();
        std::string all;
        for (const std::string& f : files::FindFiles(files::AddBackslash(log_.LogPath()) + "*.txt"))
            all += ReadFileText(f);
        return all;
    }

    struct Box {
        std::string title, text;
        msgbox::Icon icon;
    };

    TempDir dir_;
    ScopedEnv dataHome_{"XDG_DATA_HOME", dir_.Str()};
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", (dir_ / "run").string()};
    std::filesystem::path logFolder_ = dir_ / "testlogs";
    DateTime now_ = DateTime::FromParts(2011, 12, 31, 23, 59, 59);
    cAppLog log_;
    RunControl run_;
    Context ctx_;
    Context* previous_ = nullptr;
    std::vector<Box> boxes_;
};
