#include "ToolSession.h"

#include "accounts/cEVEAPIKeys.h"
#include "platform/Files.h"
#include "platform/db/ConnectionString.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"

#include <cstdio>

ToolSession::ToolSession(const ToolEnv& env) {
    Ctx().status = &status_;
    if (!files::FileExists(env.iniPath)) {
        problem_ = "there is no configuration file " + env.iniPath + " (run tarnlog-db init)";
        return;
    }
    app_ = std::make_unique<cApplication>();
    Ctx().app = app_.get();
    // the scheduling keys belong to the program; an admin command leaves them alone
    app_->SetSaveSettingsOnRelease(false);
    app_->SetINIPath(env.iniPath);
    switch (app_->Init()) {
    case cApplication::InitOK:
        break;
    case cApplication::InitNoDatabase:
        problem_ = "the database named in " + env.iniPath +
                   " cannot be opened (run tarnlog-db init; the log has the cause)";
        break;
    default:
        problem_ = "the settings in " + env.iniPath + " cannot be read (see the log)";
    }
}

ToolSession::~ToolSession() {
    app_.reset();
    Ctx().app = nullptr;
    Ctx().status = nullptr;
}

db::Connection& ToolSession::Con() {
    return app_->DBCon;
}

std::string ToolSession::DatabaseName() const {
    if (!app_) return "";
    db::detail::ConnectionString cs(app_->Connection());
    return cs.Has("Data Source") ? cs.Get("Data Source") : cs.Masked();
}

std::string ToolSession::LoadEveryKey(cEVEAPIKeys& keys) {
    if (!keys.GetEVEAPIKeys("", ""))
        return "the API keys in " + DatabaseName() + " cannot be read (see the log)";
    if (keys.Collection().Empty())
        return "there is no API key in " + DatabaseName() + " (add one with tarnlog-db add-key)";
    return "";
}

bool TakesNoArguments(const std::string& command, const std::vector<std::string>& args) {
    if (args.empty()) return true;
    std::fprintf(stderr, "tarnlog-db %s: takes no arguments\n", command.c_str());
    return false;
}

int CommandFailed(const std::string& command, const std::string& why) {
    const std::string line = "tarnlog-db " + command + ": " + why;
    std::fprintf(stderr, "%s\n", line.c_str());
    Log().WriteLog(logevent::InfoMsg, line);
    return 1;
}

void CommandOutcome(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    Log().WriteLog(logevent::InfoMsg, "tarnlog-db: " + line);
}
