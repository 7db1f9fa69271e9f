#include "cycle/AppSession.h"

#include "accounts/cObjectDescription.h"
#include "accounts/modDefaults.h"
#include "platform/Files.h"
#include "platform/Hooks.h"
#include "shell/DBUtil.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"
#include "shell/cCmdLine.h"
#include "shell/modApp.h"

#include <cstdio>

namespace {

const char* const kInitFailed = "Initialisation failed";

// A word as a POSIX shell reads it back: quoted unless it is plain.
std::string ShellWord(const std::string& word) {
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789-_./=:@%+,") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What a user needs after "Error accessing database at": which INI file was
// read and the command that creates the database it names.
std::string NoDatabaseHint(const cApplication& app) {
    const std::string defaultIni =
        files::AddBackslash(cApplication::DefaultDataFolder()) + appdefaults::kIniFileName;
    const std::string command =
        app.INIPath() == defaultIni
            ? "tarnlog-db init"
            : "tarnlog-db " + ShellWord("--config=" + app.INIPath()) + " init";
    return "The database is named by Connection and DatabasePath in section [Database] of " +
           app.INIPath() + "; create it with: " + command;
}

} // namespace

AppSession::AppSession() {
    previous_ = InstallContext(&context_);
}

AppSession::~AppSession() {
    // the reverse of start-up: the lock goes at shut-down, the application
    // object then closes the database and writes the settings, the log last
    context_.descriptions = nullptr;
    descriptions_.reset();
    lock_.reset();
    ReleaseApp();
    context_.cmdLine = nullptr;
    cmdLine_.reset();
    if (log_) log_->CloseLog();
    context_.log = nullptr;
    log_.reset();
    InstallContext(previous_);
}

void AppSession::ReleaseApp() {
    // the current records use the application's connection
    account_.reset();
    app_.reset();
    context_.app = nullptr;
}

bool Main(AppSession& s, const std::string& commandLine, const std::string& paramDelimiter) {
    // 1. one instance at a time
    s.lock_ = std::make_unique<InstanceLock>(
        InstanceLock::RuntimeFolder(cApplication::DefaultDataFolder()), "Tarnlog");
    if (s.lock_->HeldElsewhere()) {
        s.lock_.reset();
        msgbox::Show("Tarnfetch",
                     "The TNL autodownloader is already running. If in doubt, use task manager to "
                     "shut down the other instance.\r\nThis instance will exit after you click OK.",
                     msgbox::Icon::Information);
        return false;
    }

    // 2. to 4. the log, the command line, the application object
    s.log_ = std::make_unique<cAppLog>();
    s.context_.log = s.log_.get();
    s.context_.run = &s.run_;
    s.cmdLine_ = std::make_unique<cCmdLine>();
    s.cmdLine_->SetParamDelimiter(paramDelimiter);
    s.context_.cmdLine = s.cmdLine_.get();
    // a command line that does not parse leaves no options: defaults apply
    s.cmdLine_->Init(commandLine);
    s.app_ = std::make_unique<cApplication>();
    s.context_.app = s.app_.get();
    cApplication& app = *s.app_;
    app.SetDefaultUpdateChars(GetDefaultUpdateChars);

    // 5. another INI file
    std::string config;
    try {
        config = TrimBlanks(s.cmdLine_->GetValueByName("config", false).ToString());
    } catch (const std::exception&) {
        config.clear();
    }
    if (!config.empty()) {
        if (!files::FileExists(config)) {
            Log().WriteLog(logevent::InfoMsg, "INI not found: " + config);
            msgbox::Show(kInitFailed,
                         "Configuration file not found: " + config +
                             ". Application will now terminate.",
                         msgbox::Icon::Error);
            s.ReleaseApp();
            return false;
        }
        app.SetINIPath(config);
    }

    // 6. configuration and database
    int16_t result = app.Init();
    if (result == cApplication::InitNoDatabase) {
        const std::string text = "Error accessing database at " + app.DatabaseFolder();
        Log().WriteLog(logevent::InfoMsg, text);
        msgbox::Show(kInitFailed, text + ". Application will now terminate.", msgbox::Icon::Error);
        const std::string hint = NoDatabaseHint(app);
        Log().WriteLog(logevent::InfoMsg, hint);
        std::fprintf(stderr, "%s\n", hint.c_str());
        s.ReleaseApp();
        return false;
    }
    if (result != cApplication::InitOK) {
        Log().WriteLog(logevent::InfoMsg,
                       "An unknown error occurred while loading this application.");
        msgbox::Show(kInitFailed,
                     "An unknown error occurred while loading this application. Check the log "
                     "file for further information.",
                     msgbox::Icon::Error);
        s.ReleaseApp();
        return false;
    }

    // 7. to 9.
    int32_t deleted = DeleteOldLogs();
    Log().WriteLog(logevent::InfoMsg, std::to_string(deleted) + " old log files deleted.");
    Log().WriteLog(logevent::InfoMsg, "Init success.");
    app.SetDebug(s.cmdLine_->IsFlagSet("Debug"));

    // 10. and 11. the value descriptions and the default key and character;
    // neither outcome stops the start
    s.descriptions_ = CreateObjectDescriptions();
    s.context_.descriptions = s.descriptions_.get();
    s.account_ = std::make_unique<CurrentAccount>(app.DBCon);
    s.account_->LoadDefaults();
    return true;
}
