// Plug-in routines that end with a C++ exception, for the plug-in helper's
// tests: a routine written in C cannot throw.
#include "platform/com/Ole.h"

#include <stdexcept>

extern "C" {

OLE_EXPORT int32_t ThrowingInit(int32_t, int32_t, int32_t, int32_t) {
    throw std::runtime_error("the plug-in failed to start");
}
OLE_EXPORT int32_t ThrowingDispose() {
    throw 42;
}
OLE_EXPORT int32_t ThrowingEvent(int32_t, int32_t) {
    throw std::logic_error("the plug-in cannot handle the event");
}
}
