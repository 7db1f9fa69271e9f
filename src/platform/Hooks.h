// The seams between the core and whichever front runs it: letting pending
// events run, message boxes, and the clock. The front (or a test) installs them.
#pragma once

#include "platform/DateTime.h"

#include <functional>
#include <string>

namespace platform {

// Let pending window events run (DoEvents). Does nothing until a front installs a hook.
void Pump();
void SetPumpHook(std::function<void()> hook);

// Gives up the rest of the calling thread's time slice to the threads and
// programs waiting for the processor, at most once a scheduler tick: a call
// within the tick of the previous yield returns at once (false). The
// scheduler hands the processor on at tick boundaries whatever the thread
// does, so a loop that yields after every short step gives the others no
// more time, only a system call each step. True when it yielded.
bool YieldTimeSlice();

// The current local date/time. Tests may replace the source.
DateTime Now();
void SetClock(std::function<DateTime()> source); // empty function: the system clock
DateTime SystemNow();

} // namespace platform

namespace msgbox {

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { OK, OKCancel, YesNo, YesNoCancel };
enum Result { OK = 1, Cancel = 2, Yes = 6, No = 7 };

using Sink = std::function<int(const std::string& title, const std::string& text, Icon, Buttons)>;

// Shows a message box through the installed sink; without one, writes
// "title: text" (the text alone without a title) as one line to standard
// error and answers OK (or Yes).
int Show(const std::string& title, const std::string& text, Icon icon,
         Buttons buttons = Buttons::OK);
void SetSink(Sink sink);
int StderrSink(const std::string& title, const std::string& text, Icon, Buttons buttons);

} // namespace msgbox
