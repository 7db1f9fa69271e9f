// The message boxes of the companion libraries, one process-wide handler for
// every library loaded, as the window system's own message box would be.
#include "platform/Hooks.h"
#include "platform/com/Ole.h"

#include <atomic>

namespace {
std::atomic<MessageBoxHandler> gHandler{nullptr};
}

extern "C" {

int MessageBox(const char* text, const char* caption, UINT type) {
    if (MessageBoxHandler h = gHandler.load())
        return h(text ? text : "", caption ? caption : "", type);
    return msgbox::StderrSink(caption ? caption : "", text ? text : "", msgbox::Icon::None,
                              msgbox::Buttons::OK);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return gHandler.exchange(handler);
}

} // extern "C"
