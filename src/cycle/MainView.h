// The main window as the update cycle and the start-up see it: the texts, lists,
// lights, status line and timers they drive, and the events the window raises back.
// The Qt window and the headless front both implement it; nothing here knows Qt.
#pragma once

#include "platform/Money.h"

#include <cstdint>
#include <optional>
#include <string>

// The window's three timers.
enum class ViewTimer {
    Task, // timTask: one tick of the update cycle every QueryInterval seconds
    LED,  // timLED: one step of the running lights every second
    Main, // timMain: clears the status message five seconds after it was shown
};

// What the window reports. The cycle (or the shell) implements it; each call
// comes from the window's own thread and must not throw.
class MainViewListener {
public:
    virtual ~MainViewListener() = default;

    // timTask ticked, or the window was activated for the first time.
    virtual void OnTaskTick() = 0;
    // timLED ticked: the listener steps the lights (MainView::StepLights) and
    // switches timTask and timLED off when the program is exiting.
    virtual void OnLedTick() = 0;
    // cmdAction was pressed (click, Alt+P/Alt+C or Esc).
    virtual void OnActionClick() = 0;
    // File > Exit or the tray menu's Exit.
    virtual void OnExitRequest() = 0;
    // The window is asked to close (close button, MainView::Close). True lets it close.
    virtual bool OnCloseQuery() = 0;
    // The window has closed and removed its tray icon; shut-down follows.
    virtual void OnUnload() = 0;
};

class MainView {
public:
    virtual ~MainView() = default;

    // The listener receives the window's events; the window does not own it.
    virtual void SetListener(MainViewListener* listener) = 0;

    // txtChar and txtAPI: the character and the data kind being worked on.
    virtual void SetCharText(const std::string& text) = 0;
    virtual void SetAPIText(const std::string& text) = 0;
    // cmdAction: "&Pause" while active, "&Continue" while paused.
    virtual void SetActionCaption(const std::string& caption) = 0;
    virtual std::string ActionCaption() const = 0;
    // Extras menu: enabled only while the cycle is inactive.
    virtual void SetExtrasEnabled(bool enabled) = 0;

    // Prepends "<now, general date format>, " + text, keeping at most 32767
    // entries, refreshes the window unless minimised and lets pending events run.
    virtual void AddHistory(const std::string& text) = 0;
    // Creates the four balance columns and empties the list.
    virtual void InitBalanceList() = 0;
    // Writes one amount ("#,##0.00 ISK", or "n/a" for a balance that could
    // not be read completely) into the row of character position `position`
    // (1-based); which = 1 personal, 2 corporation. A missing row is added
    // with the position as its ID and `charText` as its character.
    virtual void UpdateBalanceRow(int32_t position, const std::string& charText,
                                  std::optional<Money> amount, int which) = 0;

    // One step of the running lights: one light runs to and fro across the fifteen.
    virtual void StepLights() = 0;

    // The per-character download counter, shown by the next timMain tick.
    virtual int32_t DownloadCount() const = 0;
    virtual void SetDownloadCount(int32_t count) = 0;

    // The status line: panel 1 the latest message, panel 2 the download count.
    // StatusMsg writes panel 1 and switches timMain on; timMain's tick clears
    // panel 1 and writes "Update attempts: " + DownloadCount into panel 2.
    virtual void SetStatusText(int panel, const std::string& text) = 0;
    // The system beep.
    virtual void Beep() = 0;

    virtual void SetTimerEnabled(ViewTimer timer, bool on) = 0;
    virtual bool TimerEnabled(ViewTimer timer) const = 0;
    // timTask's interval (QueryInterval seconds in milliseconds).
    virtual void SetTaskInterval(int milliseconds) = 0;

    virtual bool IsMinimized() const = 0;
    // Repaints now unless minimised.
    virtual void Refresh() = 0;
    // A minimised (or tray-hidden) window becomes a normal, visible one.
    virtual void Restore() = 0;
    // Adds (remove false) or removes (remove true) the minimise button; true on success.
    virtual bool SetMinimizeBox(bool remove) = 0;
    // Asks the window to close; the close query goes to the listener.
    virtual void Close() = 0;
};
