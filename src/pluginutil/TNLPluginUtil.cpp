// TNLPluginUtil: calls a plug-in's routines for the host, traps what goes
// wrong in them, and relays PluginInit to the host's main event handler. Every
// routine traces its entry, arguments and exit into TNLPluginUtil.tra.
#include "pluginutil/TNLPluginUtil.h"

#include "platform/RuntimeError.h"
#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TraceFile.h"

#include <atomic>
#include <dlfcn.h>
#include <exception>
#include <optional>
#include <string>

namespace {

constexpr const char* kCaption = "TNLPluginUtil";

// The library's state for the time it is loaded: its trace and the handler.
// Constructed when the loader loads the library and destroyed when it unloads
// it, which are the process attach and detach of the library entry.
class Library {
public:
    Library();
    ~Library();
    com::TraceFile trace{"TNLPluginUtil.tra"};
    std::atomic<MainEventHandlerFn> mainEventHandler{nullptr};
};

Library gLibrary;

void* ModuleHandle() {
    Dl_info info{};
    return ::dladdr(&gLibrary, &info) ? info.dli_fbase : nullptr;
}

Library::Library() {
    LIBMAIN(ModuleHandle(), TNL_PROCESS_ATTACH, nullptr);
}
Library::~Library() {
    LIBMAIN(ModuleHandle(), TNL_PROCESS_DETACH, nullptr);
}

com::TraceFile& Trace() {
    return gLibrary.trace;
}

// Calls a provided routine; none when there is no routine or it ends with an
// exception (the error is trapped).
template <class F, class... Args>
std::optional<int32_t> CallTrapped(const char* routine, F f, Args... args) {
    if (!f) {
        Trace().Line(std::string("Error trapped in ") + routine + ": no routine at address 0");
        return std::nullopt;
    }
    try {
        return f(args...);
    } catch (const std::exception& e) {
        Trace().Line(std::string("Error trapped in ") + routine + ": " + e.what());
    } catch (...) {
        Trace().Line(std::string("Error trapped in ") + routine + ": unknown exception");
    }
    return std::nullopt;
}

int32_t CallMainEventHandler(int32_t a, int32_t b, int32_t c) {
    com::TraceFile::Scope scope(Trace(), "CallMainEventHandler", com::TraceArgs(a, b, c));
    Trace().WriteChain();
    const int32_t r =
        CallTrapped("CallMainEventHandler", gLibrary.mainEventHandler.load(), a, b, c).value_or(-1);
    scope.Result(r);
    return r;
}

void Show(const std::string& text) {
    MessageBox(text.c_str(), kCaption, MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
}

// Characters, not bytes, of a UTF-8 text.
size_t Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

extern "C" {

BOOL LIBMAIN(void* module, uint32_t reason, void* reserved) {
    switch (reason) {
    case TNL_PROCESS_ATTACH:
        Trace().Start();
        Trace().Line("> LIBMAIN(" + com::TraceArg(module) + ", 1, " + com::TraceArg(reserved) +
                     ")");
        Trace().Line("< LIBMAIN = 1");
        break;
    case TNL_PROCESS_DETACH:
        Trace().Line("> LIBMAIN(" + com::TraceArg(module) + ", 0, " + com::TraceArg(reserved) +
                     ")");
        Trace().Line("< LIBMAIN = 1");
        Trace().Stop();
        break;
    default:
        break;
    }
    return 1;
}

void SetMainEventHandler(MainEventHandlerFn handler) {
    com::TraceFile::Scope scope(Trace(), "SetMainEventHandler",
                                com::TraceArgs(reinterpret_cast<const void*>(handler)));
    Trace().WriteChain();
    gLibrary.mainEventHandler = handler;
}

int32_t PluginInit(PluginInitFn routine, int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
    com::TraceFile::Scope scope(
        Trace(), "PluginInit",
        com::TraceArgs(reinterpret_cast<const void*>(routine), p1, p2, p3, p4));
    Trace().WriteChain();
    const std::optional<int32_t> r = CallTrapped("PluginInit", routine, p1, p2, p3, p4);
    if (!r) {
        scope.Result(-1);
        return -1;
    }
    // a host that set no handler is not notified (address 0 is never called)
    if (gLibrary.mainEventHandler.load())
        CallMainEventHandler(p1, 1, 1);
    else
        Trace().Line("No main event handler set: the notification is skipped");
    scope.Result(*r);
    return *r;
}

int32_t PluginDispose(PluginDisposeFn routine) {
    com::TraceFile::Scope scope(Trace(), "PluginDispose",
                                com::TraceArgs(reinterpret_cast<const void*>(routine)));
    Trace().WriteChain();
    const int32_t r = CallTrapped("PluginDispose", routine).value_or(-1);
    scope.Result(r);
    return r;
}

int32_t PluginEventHandler(PluginEventFn routine, int32_t p1, int32_t p2) {
    com::TraceFile::Scope scope(Trace(), "PluginEventHandler",
                                com::TraceArgs(reinterpret_cast<const void*>(routine), p1, p2));
    Trace().WriteChain();
    const int32_t r = CallTrapped("PluginEventHandler", routine, p1, p2).value_or(-1);
    scope.Result(r);
    return r;
}

void PluginApp(IDispatch* object) {
    com::TraceFile::Scope scope(Trace(), "PluginApp",
                                com::TraceArgs(static_cast<const void*>(object)));
    if (!object) {
        Show("No object.");
        return;
    }
    try {
        com::Var value = com::CallByName(object, "TESTPROP", DISPATCH_PROPERTYGET);
        Show(std::to_string(value.Type()));
        if (value.Type() == VT_BSTR) {
            const std::string text = com::ToString(value.Get().bstrVal);
            Show("Len: " + std::to_string(Length(text)));
            Show(text);
        }
    } catch (const RuntimeError& e) {
        Show(std::to_string(e.Number()));
        Show(e.Description());
    } catch (const std::exception& e) {
        const RuntimeError error = RuntimeError::From(e, kCaption);
        Show(std::to_string(error.Number()));
        Show(error.Description());
    }
}

} // extern "C"
