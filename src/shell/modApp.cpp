/*
 * Starts a new log file when the calendar day changes and clears out old ones. ChangeLogOnNewDay
 * compares the stored start date with today and moves that date on as its last step, so that
 * further calls on the same day do nothing.
 */
#include "shell/modApp.h"

#include "platform/Files.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"

std::string TimeStamp(const DateTime& when) {
    Log().Trace("modApp:TimeStamp->", when);
    return when.TimeStamp();
}

int32_t DeleteOldLogs() {
    Log().Trace("modApp:DeleteOldLogs->");
    // A log last changed on the 1st at 23:59 counts as 14 days old on the 15th at 00:01.
    const long today = platform::Now().DayNumber();
    int32_t count = 0;
    // "X.TXT" is a log file too, as on the system the logs come from
    for (const std::string& file : files::FindFiles(Log().LogPath() + "*.txt", true)) {
        std::optional<DateTime> changed = files::LastModified(file);
        // A file whose change time cannot be read is kept.
        if (!changed) continue;
        // whole calendar days: the times of day do not count
        if (today - changed->DayNumber() >= 14 && files::DeleteFile(file)) ++count;
    }
    return count;
}

bool ChangeLogOnNewDay() {
    const DateTime now = platform::Now();
    if (App().StartupDateTime().DayNumber() == now.DayNumber()) return false;
    Log().WriteLog(logevent::InfoMsg, "Date change detected, closing down log.");
    Log().CloseLog();
    Log().SetLogFileName("");
    int32_t deleted = DeleteOldLogs();
    Log().WriteLog(logevent::InfoMsg, std::to_string(deleted) + " old log files deleted.");
    App().SetStartupDateTime(platform::Now());
    return true;
}
