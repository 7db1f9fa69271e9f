/* TNLPluginUtil: the routines through which the desktop application's plug-in
 * host calls a plug-in's entry points, and the one notification it relays back
 * to the host's main event handler. C linkage; bound by name. */
#ifndef TARNLOG_TNLPLUGINUTIL_H
#define TARNLOG_TNLPLUGINUTIL_H

#include "platform/com/Ole.h"

OLE_BEGIN_C

/* The host's main event handler and the plug-in's routines. */
typedef int32_t (*MainEventHandlerFn)(int32_t a, int32_t b, int32_t c);
typedef int32_t (*PluginInitFn)(int32_t p1, int32_t p2, int32_t p3, int32_t p4);
typedef int32_t (*PluginDisposeFn)(void);
typedef int32_t (*PluginEventFn)(int32_t p1, int32_t p2);

/* The library entry, run by the loader when the library is loaded (reason 1)
 * and unloaded (reason 0); always true. */
#define TNL_PROCESS_DETACH 0
#define TNL_PROCESS_ATTACH 1
#define TNL_THREAD_ATTACH 2
#define TNL_THREAD_DETACH 3
OLE_EXPORT BOOL LIBMAIN(void* module, uint32_t reason, void* reserved);

/* Stores the handler that PluginInit notifies (a later call replaces it). */
OLE_EXPORT void SetMainEventHandler(MainEventHandlerFn handler);

/* Calls routine(p1, p2, p3, p4) and then the main event handler with
 * (p1, 1, 1); the routine's result, or -1 when the call failed (no routine,
 * or it ended with an exception), in which case the handler is not called. */
OLE_EXPORT int32_t PluginInit(PluginInitFn routine, int32_t p1, int32_t p2, int32_t p3, int32_t p4);
/* The routine's result, or -1 when the call failed. */
OLE_EXPORT int32_t PluginDispose(PluginDisposeFn routine);
OLE_EXPORT int32_t PluginEventHandler(PluginEventFn routine, int32_t p1, int32_t p2);

/* A test entry: shows the "TESTPROP" property of the object (its variant type,
 * then for a text its length and the text) as message boxes. */
OLE_EXPORT void PluginApp(IDispatch* object);

OLE_END_C

#endif /* TARNLOG_TNLPLUGINUTIL_H */
