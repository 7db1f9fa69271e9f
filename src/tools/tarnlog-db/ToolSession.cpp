/*
 * Sets up the application context a command runs in, and holds the helpers that report its result.
 * The constructor does not throw for a missing file or a failed Init; it leaves a text in
 * problem_, and the session should be used only when there is none. Messages are escaped for the
 * terminal but logged as they are.
 */
#include "ToolSession.h"

#include "accounts/cEVEAPIKeys.h"
#include "accounts/modDefaults.h"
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
    // The context must point to the application before Init runs, so that code reaching it through
    // Ctx() finds it.
    Ctx().app = app_.get();
    // the scheduling keys belong to the program; an admin command leaves them alone
    app_->SetSaveSettingsOnRelease(false);
    app_->SetINIPath(env.iniPath);
    app_->SetDefaultUpdateChars(GetDefaultUpdateChars);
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
    // The application is destroyed while the context still holds its pointers, and these are
    // cleared afterwards. After an early return from the constructor the reset does nothing.
    app_.reset();
    Ctx().app = nullptr;
    Ctx().status = nullptr;
}

db::Connection& ToolSession::Con() {
    // Needs an application: without a configuration file app_ is null and this must not be called.
    return app_->DBCon;
}

std::string ToolSession::DatabaseName() const {
    if (!app_) return "";
    db::detail::ConnectionString cs(app_->Connection());
    // Without a "Data Source" entry the masked connection string stands in as the name.
    return cs.Has("Data Source") ? cs.Get("Data Source") : cs.Masked();
}

std::string ToolSession::LoadEveryKey(cEVEAPIKeys& keys) {
    // An empty result means success; otherwise it is the message to show.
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

std::string PrintableText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    char buf[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(text[++i]));
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Returns 1 so that a command can end with it directly as its exit status.
int CommandFailed(const std::string& command, const std::string& why) {
    const std::string line = "tarnlog-db " + command + ": " + why;
    std::fprintf(stderr, "%s\n", PrintableText(line).c_str());
    Log().WriteLog(logevent::InfoMsg, line);
    return 1;
}

void CommandOutcome(const std::string& line) {
    std::printf("%s\n", PrintableText(line).c_str());
    std::fflush(stdout);
    Log().WriteLog(logevent::InfoMsg, "tarnlog-db: " + line);
}
