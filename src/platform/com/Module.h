// Where a library's own code lies, and the registry entries of an in-process
// server.
#pragma once

#include "platform/com/Ole.h"

#include <string>

namespace com {

// The path of the library (or program) that holds the address; empty when unknown.
std::string ModulePathOf(const void* address);

struct ServerRegistration {
    CLSID clsid;
    std::string progId;
    std::string description; // the class's name, the key's default value
    GUID typeLib;
    std::string typeLibName, typeLibHelp, typeLibVersion;
    std::string serverPath;
};

// Writes CLSID\{clsid} (InProcServer32, ProgID, TypeLib), the ProgID's CLSID
// and TypeLib\{typeLib}\version; SELFREG_E_CLASS when the file cannot be written.
HRESULT RegisterServer(const ServerRegistration& r);
// Removes those keys; S_OK also when they were not there.
HRESULT UnregisterServer(const ServerRegistration& r);

} // namespace com
