#include "shell/Context.h"

#include <cassert>

namespace {
Context gEmpty;
Context* gCurrent = &gEmpty;
} // namespace

Context& Ctx() { return *gCurrent; }

Context* InstallContext(Context* ctx) {
    Context* old = gCurrent;
    gCurrent = ctx ? ctx : &gEmpty;
    return old;
}

cAppLog& Log() {
    assert(gCurrent->log);
    return *gCurrent->log;
}

cApplication& App() {
    assert(gCurrent->app);
    return *gCurrent->app;
}

RunControl& Run() {
    assert(gCurrent->run);
    return *gCurrent->run;
}
