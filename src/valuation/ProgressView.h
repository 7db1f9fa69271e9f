// The progress window as the item value calculation drives it: a caption, a
// label above a progress bar, and the bar's maximum and value. The window has
// no behaviour of its own; the Qt dialog and the terminal bar implement it.
#pragma once

#include <cstdint>
#include <string>

class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void SetCaption(const std::string& text) = 0;
    // lblCaption
    virtual void SetLabel(const std::string& text) = 0;
    // prgStatus
    virtual void SetMax(int32_t max) = 0;
    virtual void SetValue(int32_t value) = 0;
};
