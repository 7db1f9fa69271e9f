// qbDataThread: the server exports. Registration writes the class's keys into
// the registry file with this library's own path; loading it does nothing else.
#include "datathread/XMLREADER.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/Module.h"

namespace {

com::ServerRegistration Registration() {
    return {CLSID_XMLREADER, TNLDATA_XMLREADER_PROGID,
            "XMLREADER",     LIBID_TNLData,
            "TNLData",       "Tarnlog Threaded Data Services",
            "1.0",           com::ModulePathOf(reinterpret_cast<const void*>(&Registration))};
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return com::GetClassObject<datathread::XMLREADER>(CLSID_XMLREADER, clsid, riid, object);
}

STDAPI DllCanUnloadNow() {
    return com::ServerCounts::CanUnload() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    return com::RegisterServer(Registration());
}

STDAPI DllUnregisterServer() {
    return com::UnregisterServer(Registration());
}
