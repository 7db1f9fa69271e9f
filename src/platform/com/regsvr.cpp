// tnlregsvr [-u] LIBRARY: registers an in-process server in the registry file
// (DllRegisterServer), or with -u removes it again (DllUnregisterServer).
#include "platform/com/Ole.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

int main(int argc, char** argv) {
    bool unregister = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0)
            unregister = true;
        else if (library.empty())
            library = argv[i];
        else
            library.clear(), i = argc;
    }
    if (library.empty()) {
        std::fprintf(stderr, "usage: tnlregsvr [-u] LIBRARY\n");
        return 2;
    }
    // a bare name would be searched for on the library path: take it from the working folder
    if (library.find('/') == std::string::npos) library = "./" + library;
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "tnlregsvr: %s cannot be loaded: %s\n", library.c_str(), ::dlerror());
        return 1;
    }
    const char* routine = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto call = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, routine));
    if (!call) {
        std::fprintf(stderr, "tnlregsvr: %s has no %s\n", library.c_str(), routine);
        return 1;
    }
    const HRESULT hr = call();
    if (FAILED(hr)) {
        std::fprintf(stderr, "tnlregsvr: %s in %s failed: 0x%08X\n", routine, library.c_str(),
                     static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("%s in %s succeeded.\n", routine, library.c_str());
    return 0;
}
