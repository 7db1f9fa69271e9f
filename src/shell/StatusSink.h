// Where status messages go: the front's status line (a status bar in the
// window, standard output when headless). The core writes through this seam only.
#pragma once

#include <string>

// A status bar other than the main one that a caller may name as the target.
class StatusBarTarget {
public:
    virtual ~StatusBarTarget() = default;
    // True when the bar shows one simple text instead of panels.
    virtual bool IsSimple() const = 0;
    virtual void SetSimpleText(const std::string& text) = 0;
    virtual void SetPanelText(int panel, const std::string& text) = 0;
};

class StatusSink {
public:
    virtual ~StatusSink() = default;
    // Panel 1 of the main window's status bar.
    virtual void ShowMainStatus(const std::string& text) = 0;
    // The system beep.
    virtual void Beep() = 0;
    // Switches on the timer that clears the message again.
    virtual void StartStatusClearTimer() = 0;
};
