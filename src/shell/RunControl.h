// The run control that carries the user's Pause and Exit requests into every
// long operation, the status line routine, and small shared date helpers.
#pragma once

#include "platform/DateTime.h"

#include <string>

class StatusBarTarget;

enum class RunState : int { None = 0, Idle = 1, Busy = 2 };
enum class RunCommand : int { None = 0, Run = 1, Pause = 3, Exit = 4 };

struct RunControl {
    RunState State = RunState::None;
    RunCommand Command = RunCommand::None;

    // The stop check of every long loop: true for Pause and Exit.
    bool StopCheck() const { return static_cast<int>(Command) > 2; }
    // Downloads and imports that failed since the start (not those that a
    // Pause or Exit stopped): the cache and the imports count them, the update
    // cycle tells its steps' outcome from the count.
    long DownloadFailures = 0;
};

// Counts one failed download or import in the run control in force (none: nothing).
void CountDownloadFailure();

// The stop check of the run control in force; false when none is installed.
bool StopRequested();

// Shows text in the status line: in `control` when it is given, else in the
// main status bar. A beep sounds and lets pending events run; without it no
// events run. Switches on the timer that clears the message.
void StatusMsg(const std::string& text, StatusBarTarget* control = nullptr, bool beep = false);

// The start (00:00:00) of the calendar day of `when`, moved back by n days.
DateTime DaysBack(long n, const DateTime& when);
