#include "shell/Context.h"

#include "platform/RuntimeError.h"

namespace {
Context gEmpty;
Context* gCurrent = &gEmpty;

// A missing object is a fault of the caller; in every build it raises the
// run-time error its handler logs, instead of dereferencing nothing.
template <class T> T& Required(T* object, const char* what) {
    if (!object)
        throw RuntimeError(errnum::ObjectRequired, "Tarnfetch",
                           std::string("Object required: no ") + what + " is installed");
    return *object;
}
} // namespace

Context& Ctx() {
    return *gCurrent;
}

Context* InstallContext(Context* ctx) {
    Context* old = gCurrent;
    gCurrent = ctx ? ctx : &gEmpty;
    return old;
}

cAppLog& Log() {
    return Required(gCurrent->log, "application log");
}

cApplication& App() {
    return Required(gCurrent->app, "application object");
}

RunControl& Run() {
    return Required(gCurrent->run, "run control");
}
