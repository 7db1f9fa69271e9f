// The number of the RuntimeError that a call raises, 0 when it raises none.
#pragma once

#include "platform/RuntimeError.h"

#include <functional>

inline long ErrorNumberOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}
