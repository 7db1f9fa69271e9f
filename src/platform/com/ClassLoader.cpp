// Class creation: the registry file names a class's in-process server, which
// is loaded by path and asked for the class factory. Servers stay loaded for
// the rest of the process, so no object outlives its code.
#include "platform/com/Guid.h"
#include "platform/com/Ole.h"
#include "platform/com/Registry.h"

#include <dlfcn.h>

extern "C" {

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    if (!progId || !*progId) return CO_E_CLASSSTRING;
    auto text = com::registry::Get(progId, "CLSID");
    auto guid = text ? com::ParseGuid(*text) : std::nullopt;
    if (!guid) return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*reserved*/, REFIID riid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    auto path = com::registry::Get("CLSID\\" + com::GuidText(clsid), "InProcServer32");
    if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
    void* library = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return CO_E_DLLNOTFOUND;
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(::dlsym(library, "DllGetClassObject"));
    if (!getClassObject) return CO_E_ERRORINDLL;
    return getClassObject(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(nullptr, riid, object);
    factory->Release();
    return hr;
}

} // extern "C"
