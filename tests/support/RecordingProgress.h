// An import's progress handed to a function of the test: the count events of
// whichever kind the import is.
#pragma once

#include "api/ImportProgress.h"

#include <cstdint>
#include <functional>

struct RecordingProgress : ImportProgress {
    std::function<void(int32_t eType, int32_t lValue)> onCount;
    void Count(Kind, int32_t eType, int32_t lValue) override {
        if (onCount) onCount(eType, lValue);
    }
};
