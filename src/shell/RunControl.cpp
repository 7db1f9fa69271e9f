/*
 * The stop, failure and status helpers look up the context at each call and skip whichever of run
 * control, log or status sink is absent.
 */
#include "shell/RunControl.h"

#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/StatusSink.h"
#include "shell/cAppLog.h"

bool StopRequested() {
    return Ctx().run && Ctx().run->StopCheck();
}

void CountDownloadFailure() {
    if (Ctx().run) ++Ctx().run->DownloadFailures;
}

void StatusMsg(const std::string& text, StatusBarTarget* control, bool beep) {
    if (Ctx().log) Log().Trace("modApp:StatusMsg->", text, beep);
    StatusSink* sink = Ctx().status;
    if (control) {
        if (control->IsSimple())
            control->SetSimpleText(text);
        else
            control->SetPanelText(1, text);
    } else if (sink) {
        sink->ShowMainStatus(text);
    }
    // Pending events run even when no sink is there to beep.
    if (beep) {
        if (sink) sink->Beep();
        platform::Pump();
    }
    if (sink) sink->StartStatusClearTimer();
}

DateTime DaysBack(long n, const DateTime& when) {
    // The time of day is dropped before counting: n = 1 at 15:30 on 10 May gives 9 May 00:00; a
    // negative n moves forward.
    return when.DateOnly().AddDays(-static_cast<double>(n));
}
