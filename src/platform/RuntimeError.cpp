/*
 * Wraps a caught exception; a RuntimeError is copied with its own number and source.
 */
#include "platform/RuntimeError.h"

RuntimeError RuntimeError::From(const std::exception& e, const std::string& source) {
    if (auto* re = dynamic_cast<const RuntimeError*>(&e)) return *re;
    return RuntimeError(errnum::AutomationError, source, e.what());
}
