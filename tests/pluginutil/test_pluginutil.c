/* The plug-in helper from C, as the desktop application's host uses it: loads
 * libTNLPluginUtil.so by name, binds the exports by name, calls plug-in
 * routines through it and reads its trace file. PluginApp gets an automation
 * object written here in C, its messages a handler installed in the
 * automation layer. Exit status 0 when every check holds. */
#include "pluginutil/TNLPluginUtil.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Raised by CHECK, which lets the run go on, so one run reports all failed checks; main turns the
   count into the exit status. */
static int failures;
#define CHECK(cond, what)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "FAIL: %s (%s:%d)\n", what, __FILE__, __LINE__);                       \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* ---- the host's handler and a plug-in's routines */

static int initReturned;
static int handlerCalls;
static int32_t handlerArgs[3];
/* The value of initReturned at the moment of the call. main sets it to 1 before PluginInit and
   Init sets it to 0, so 0 here proves that the routine ran before the handler. */
static int handlerSawInitReturned;

static int32_t MainEventHandler(int32_t a, int32_t b, int32_t c) {
    ++handlerCalls;
    handlerArgs[0] = a;
    handlerArgs[1] = b;
    handlerArgs[2] = c;
    handlerSawInitReturned = initReturned;
    /* No check expects 99, so a handler result passed on as the result of PluginInit would be
       noticed. */
    return 99;
}

static int32_t initArgs[4];
static int32_t Init(int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
    initArgs[0] = p1;
    initArgs[1] = p2;
    initArgs[2] = p3;
    initArgs[3] = p4;
    initReturned = 0;
    return 4711;
}
/* Returns the same value the helper gives for a trapped error. The two cases differ in the
   notification: after this routine the handler is still called. */
static int32_t InitMinusOne(int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
    (void)p1, (void)p2, (void)p3, (void)p4;
    return -1;
}
static int32_t Dispose(void) {
    return 17;
}
static int32_t eventArgs[2];
static int32_t Event(int32_t p1, int32_t p2) {
    eventArgs[0] = p1;
    eventArgs[1] = p2;
    /* A difference and not a sum, so exchanged arguments change the result. */
    return p1 - p2;
}

/* ---- an automation object in C with one property, TESTPROP */

typedef BSTR (*AllocFn)(const char*);
/* Set by main from the library before any object is used. ObjInvoke needs it because a BSTR has to
   come from the automation layer's own allocator. */
static AllocFn Alloc;

typedef struct TestObject {
    /* Must stay the first member: the methods receive an IDispatch pointer and cast it to
       TestObject. */
    IDispatch dispatch;
    ULONG refs;
    const char* value; /* the text of TESTPROP; NULL: the object has no such member */
} TestObject;

static HRESULT ObjQueryInterface(IDispatch* self, REFIID riid, void** out) {
    (void)riid;
    *out = self;
    /* The caller gets a reference of its own and has to release it; main checks that the count
       ends where it began. */
    self->lpVtbl->AddRef(self);
    return S_OK;
}
static ULONG ObjAddRef(IDispatch* self) {
    return ++((TestObject*)self)->refs;
}
static ULONG ObjRelease(IDispatch* self) {
    /* Nothing is freed at zero, because the objects are local variables of main. */
    return --((TestObject*)self)->refs;
}
static HRESULT ObjGetTypeInfoCount(IDispatch* self, UINT* count) {
    (void)self;
    *count = 0;
    return S_OK;
}
static HRESULT ObjGetTypeInfo(IDispatch* self, UINT index, LCID lcid, ITypeInfo** info) {
    (void)self, (void)index, (void)lcid, (void)info;
    return DISP_E_BADINDEX;
}
static HRESULT ObjGetIDsOfNames(IDispatch* self, REFIID riid, LPOLESTR* names, UINT count,
                                LCID lcid, DISPID* ids) {
    (void)riid, (void)lcid;
    /* Answers for a single name in exactly this spelling. An object whose value is NULL denies the
       name as well, which leads PluginApp to its error message. */
    if (count != 1 || !((TestObject*)self)->value || strcmp(names[0], "TESTPROP") != 0) {
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    ids[0] = 1;
    return S_OK;
}
static HRESULT ObjInvoke(IDispatch* self, DISPID id, REFIID riid, LCID lcid, WORD flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    (void)riid, (void)lcid, (void)params, (void)excep, (void)argErr;
    /* 1 is the id handed out by ObjGetIDsOfNames, and the property can only be read. */
    if (id != 1 || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    memset(result, 0, sizeof *result);
    result->vt = VT_BSTR;
    /* A new string for each call, which the receiver of the result has to free. */
    result->bstrVal = Alloc(((TestObject*)self)->value);
    return S_OK;
}
/* The entries are matched by position, so their order must be that of the IDispatch table. */
static const IDispatchVtbl kObjVtbl = {
    ObjQueryInterface, ObjAddRef,        ObjRelease, ObjGetTypeInfoCount,
    ObjGetTypeInfo,    ObjGetIDsOfNames, ObjInvoke};

static char boxes[8][128];
static int boxCount;
static int Box(const char* text, const char* caption, UINT type) {
    (void)caption, (void)type;
    /* Texts beyond the eighth are dropped and long ones are cut to 127 characters, so unexpected
       messages cannot write past the array. */
    if (boxCount < 8) snprintf(boxes[boxCount++], sizeof boxes[0], "%s", text);
    return 1;
}

static int Contains(const char* file, const char* text) {
    FILE* f = fopen(file, "r");
    /* A file that cannot be opened counts as not containing the text. */
    if (!f) return 0;
    static char all[65536];
    size_t n = fread(all, 1, sizeof all - 1, f);
    all[n] = '\0';
    fclose(f);
    return strstr(all, text) != NULL;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: test_pluginutil THROWER_LIBRARY\n");
        return 2;
    }
    /* An array and not a pointer to a literal, because mkdtemp writes the final name over the six
       X characters. */
    char state[] = "/tmp/pluginutil-test-XXXXXX";
    if (!mkdtemp(state)) return 1;
    /* Has to come before dlopen: the library creates its trace file while it is being loaded and
       finds the folder through this variable. */
    setenv("XDG_STATE_HOME", state, 1);
    char folder[256], trace[300];
    snprintf(folder, sizeof folder, "%s/Tarnlog", state);
    snprintf(trace, sizeof trace, "%s/TNLPluginUtil.tra", folder);
    mkdir(folder, 0700);
    /* Gives the load an older trace to replace, which is checked further down. */
    FILE* old = fopen(trace, "w");
    fputs("a trace of an earlier run\n", old);
    fclose(old);

    /* RTLD_LOCAL keeps the library's names out of the global scope, so they are reached through
       dlsym alone. */
    void* lib = dlopen("libTNLPluginUtil.so", RTLD_NOW | RTLD_LOCAL);
    void* thrower = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib || !thrower) {
        fprintf(stderr, "FAIL: a library does not load: %s\n", dlerror());
        return 1;
    }
    void (*setHandler)(MainEventHandlerFn) =
        (void (*)(MainEventHandlerFn))dlsym(lib, "SetMainEventHandler");
    int32_t (*init)(PluginInitFn, int32_t, int32_t, int32_t, int32_t) =
        (int32_t(*)(PluginInitFn, int32_t, int32_t, int32_t, int32_t))dlsym(lib, "PluginInit");
    int32_t (*dispose)(PluginDisposeFn) = (int32_t(*)(PluginDisposeFn))dlsym(lib, "PluginDispose");
    int32_t (*event)(PluginEventFn, int32_t, int32_t) =
        (int32_t(*)(PluginEventFn, int32_t, int32_t))dlsym(lib, "PluginEventHandler");
    void (*app)(IDispatch*) = (void (*)(IDispatch*))dlsym(lib, "PluginApp");
    BOOL(*libmain)
    (void*, uint32_t, void*) = (BOOL(*)(void*, uint32_t, void*))dlsym(lib, "LIBMAIN");
    MessageBoxHandler (*setBox)(MessageBoxHandler) =
        (MessageBoxHandler(*)(MessageBoxHandler))dlsym(lib, "SetMessageBoxHandler");
    Alloc = (AllocFn)dlsym(lib, "SysAllocString");
    PluginInitFn throwingInit = (PluginInitFn)dlsym(thrower, "ThrowingInit");
    PluginDisposeFn throwingDispose = (PluginDisposeFn)dlsym(thrower, "ThrowingDispose");
    PluginEventFn throwingEvent = (PluginEventFn)dlsym(thrower, "ThrowingEvent");
    if (!setHandler || !init || !dispose || !event || !app || !libmain || !setBox || !Alloc ||
        !throwingInit || !throwingDispose || !throwingEvent) {
        fprintf(stderr, "FAIL: a routine is not exported by name\n");
        return 1;
    }
    CHECK(!Contains(trace, "an earlier run"), "the trace file is created anew on load");
    CHECK(libmain(NULL, TNL_THREAD_ATTACH, NULL) == 1 &&
              libmain(NULL, TNL_THREAD_DETACH, NULL) == 1,
          "LIBMAIN answers true for the thread reasons");

    /* before the host set a handler: the notification is skipped */
    initReturned = 1;
    /* Belongs before setHandler: it is the only call made while no handler is set. */
    CHECK(init(Init, 5, 6, 7, 8) == 4711,
          "PluginInit without a handler returns the routine's value");
    CHECK(handlerCalls == 0, "no handler: nothing is notified");

    setHandler(MainEventHandler);
    /* Set again because the previous Init left it at 0, and the order check would then pass
       whatever the order. */
    initReturned = 1;
    CHECK(init(Init, 11, 22, 33, 44) == 4711, "PluginInit returns the routine's value");
    CHECK(initArgs[0] == 11 && initArgs[1] == 22 && initArgs[2] == 33 && initArgs[3] == 44,
          "the routine gets p1 to p4 in order");
    CHECK(handlerCalls == 1 && handlerArgs[0] == 11 && handlerArgs[1] == 1 && handlerArgs[2] == 1,
          "the main handler gets (p1, 1, 1)");
    CHECK(handlerSawInitReturned == 0, "the handler is called after the routine returned");
    /* The count of 2 includes the call made by the previous PluginInit. */
    CHECK(init(InitMinusOne, 3, 0, 0, 0) == -1 && handlerCalls == 2,
          "a routine's own -1 is its result, and the handler is notified");

    handlerCalls = 0;
    /* The exception has to be caught inside the helper, because this C code has no means to catch
       it. */
    CHECK(init(throwingInit, 1, 2, 3, 4) == -1, "a throwing routine gives -1");
    CHECK(init(NULL, 1, 2, 3, 4) == -1, "no routine gives -1");
    CHECK(handlerCalls == 0, "a trapped error skips the notification");

    CHECK(event(Event, 100, 30) == 70 && eventArgs[0] == 100 && eventArgs[1] == 30,
          "PluginEventHandler passes p1 and p2 in order and returns the result");
    CHECK(event(throwingEvent, 1, 2) == -1 && event(NULL, 1, 2) == -1,
          "a failing event routine gives -1");
    CHECK(dispose(Dispose) == 17, "PluginDispose returns the routine's value");
    CHECK(dispose(throwingDispose) == -1 && dispose(NULL) == -1, "a failing dispose gives -1");

    setBox(Box);
    TestObject withProp = {{&kObjVtbl}, 1, "abc"};
    app(&withProp.dispatch);
    /* The first box is the type number of the value, 8 for the VT_BSTR set by ObjInvoke; then come
       the length of abc and the text itself. */
    CHECK(boxCount == 3 && strcmp(boxes[0], "8") == 0 && strcmp(boxes[1], "Len: 3") == 0 &&
              strcmp(boxes[2], "abc") == 0,
          "PluginApp shows 8, \"Len: 3\" and abc");
    CHECK(withProp.refs == 1, "PluginApp leaves the object's count as it was");
    /* Box appends, so the count goes back to 0 before each case to make its first text boxes[0]
       again. */
    boxCount = 0;
    app(NULL);
    CHECK(boxCount == 1 && strcmp(boxes[0], "No object.") == 0, "no object: \"No object.\" only");
    boxCount = 0;
    /* Without a value the lookup of TESTPROP fails, and ObjInvoke is not needed for the outcome. */
    TestObject withoutProp = {{&kObjVtbl}, 1, NULL};
    app(&withoutProp.dispatch);
    CHECK(boxCount == 2 && strcmp(boxes[0], "438") == 0 &&
              strcmp(boxes[1], "Object doesn't support this property or method") == 0,
          "an object without TESTPROP: the error's number, then its text");
    setBox(NULL);

    /* Read while the library is still loaded, so the entries must reach the file as they are made
       and not only at unload. */
    CHECK(Contains(trace, "> PluginInit(0x"), "the trace holds the entry with the arguments");
    CHECK(Contains(trace, ", 11, 22, 33, 44)"), "the trace holds the argument values");
    /* The notification runs inside PluginInit, so both routines are active at that point. */
    CHECK(Contains(trace, "Chain: PluginInit > CallMainEventHandler"),
          "the trace holds the chain of active routines");
    CHECK(Contains(trace, "< PluginInit = 4711"), "the trace holds the exit with the result");
    CHECK(Contains(trace, "Error trapped in PluginInit: the plug-in failed to start"),
          "the trace names the trapped error");

    dlclose(thrower);
    dlclose(lib);
    /* Only possible after dlclose, since this entry is written during the unload. The end of the
       text is the reason 0 and a null pointer. */
    CHECK(Contains(trace, "LIBMAIN(0x") && Contains(trace, ", 0, 0x0)"),
          "unloading runs the detach of the library entry");
    /* From the inside out, because rmdir removes only empty folders. */
    remove(trace);
    rmdir(folder);
    rmdir(state);
    if (failures == 0) printf("TNLPluginUtil from C: all checks hold\n");
    return failures == 0 ? 0 : 1;
}
