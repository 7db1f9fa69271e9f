/*
 * Finds the file that holds an address, and writes or removes the registry entries of an
 * in-process server. Both registration routines derive their keys from ServerRegistration, so
 * removal needs the same clsid, progId and typeLib that were registered.
 */
#include "platform/com/Module.h"

#include "platform/com/Guid.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

namespace com {

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname) return "";
    // an absolute path, so that the registry names the file wherever its reader runs
    if (char* real = ::realpath(info.dli_fname, nullptr)) {
        std::string path = real;
        std::free(real);
        return path;
    }
    // When realpath fails, the loader's own name is returned, which may be relative.
    return info.dli_fname;
}

HRESULT RegisterServer(const ServerRegistration& r) {
    const std::string classKey = "CLSID\\" + GuidText(r.clsid);
    const std::string libKey = "TypeLib\\" + GuidText(r.typeLib) + "\\" + r.typeLibVersion;
    struct Value {
        std::string key, name, value;
    } values[] = {
        {classKey, "@", r.description}, {classKey, "InProcServer32", r.serverPath},
        {classKey, "ProgID", r.progId}, {classKey, "TypeLib", GuidText(r.typeLib)},
        {r.progId, "@", r.description}, {r.progId, "CLSID", GuidText(r.clsid)},
        {libKey, "@", r.typeLibHelp},   {libKey, "Name", r.typeLibName},
        {libKey, "Path", r.serverPath},
    };
    if (r.serverPath.empty()) return SELFREG_E_CLASS;
    // Stops at the first failed write; values written before it stay in the registry.
    for (const Value& v : values)
        if (FAILED(RegSetString(v.key.c_str(), v.name.c_str(), v.value.c_str())))
            return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT UnregisterServer(const ServerRegistration& r) {
    HRESULT hr = S_OK;
    // The TypeLib key is named without its version, so every version below it goes too. A key that
    // fails does not stop the rest.
    for (const std::string& key :
         {"CLSID\\" + GuidText(r.clsid), r.progId, "TypeLib\\" + GuidText(r.typeLib)})
        if (FAILED(RegDeleteTree(key.c_str()))) hr = SELFREG_E_CLASS;
    return hr;
}

} // namespace com
