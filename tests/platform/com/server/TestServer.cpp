/*
 * Builds a small COM server as a loadable library, so that tests can create and call an object
 * that lives in another module. A request for the class enters through DllGetClassObject, and
 * calls on the object then go through its dispatch table to a lambda working on that object.
 * Registering and unregistering use the same record, so both name the same class and type library.
 * The remaining exports allocate, measure and free system strings on this side of the boundary and
 * report the live object count.
 */
#include "server/TestServer.h"

#include "platform/RuntimeError.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Module.h"

namespace {

// A text property, a method with an argument and one that raises an error.
class TestObject final : public com::DispatchObject<TestObject> {
public:
    // The table is built on the first call and then shared by all objects, so the lambdas capture
    // nothing and get their object as an argument. Argument positions start at 0: Twice with 21
    // gives 42.
    static const com::DispatchTable<TestObject>& Table() {
        static const com::DispatchTable<TestObject> table(
            "TestServer", {
                              {.name = "Name",
                               .id = 1,
                               .get = [](TestObject& o, const com::DispArgs&,
                                         com::Var& r) { r = com::Var::Text(o.name_); },
                               .put = [](TestObject& o, const com::DispArgs& a,
                                         com::Var&) { o.name_ = a.PutText(); }},
                              {.name = "Twice",
                               .id = 2,
                               .params = {"Number"},
                               .call = [](TestObject&, const com::DispArgs& a,
                                          com::Var& r) { r = com::Var::Long(2 * a.Long(0)); }},
                              {.name = "Fail",
                               .id = 3,
                               .call =
                                   [](TestObject&, const com::DispArgs&, com::Var&) {
                                       throw RuntimeError(errnum::InvalidProcedureCall,
                                                          "TestServer",
                                                          "Invalid procedure call or argument");
                                   }},
                          });
        return table;
    }

private:
    std::string name_ = "test object";
};

// ModulePathOf gets the address of a function in this library, so that the registered path is that
// of the library and not of the program that loaded it.
com::ServerRegistration Registration() {
    static const GUID kTypeLib = {
        0x06AAB256, 0x6DA5, 0x496B, {0x9A, 0xA6, 0x25, 0xCE, 0x2D, 0xC9, 0x71, 0xF9}};
    return {kTestObjectClsid,
            kTestObjectProgId,
            "TestObject",
            kTypeLib,
            "TarnlogTest",
            "Tarnlog test server",
            "1.0",
            com::ModulePathOf(reinterpret_cast<const void*>(&Registration))};
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return com::GetClassObject<TestObject>(kTestObjectClsid, clsid, riid, object);
}
STDAPI DllCanUnloadNow() {
    // S_FALSE tells COM to keep the library loaded, as unloading it would pull the code from under
    // objects still in use.
    return com::ServerCounts::CanUnload() ? S_OK : S_FALSE;
}
STDAPI DllRegisterServer() {
    return com::RegisterServer(Registration());
}
STDAPI DllUnregisterServer() {
    return com::UnregisterServer(Registration());
}

extern "C" {
OLE_EXPORT BSTR TestAllocString(const char* text) {
    return SysAllocString(text);
}
OLE_EXPORT UINT TestStringBytes(BSTR s) {
    // Reads the length stored with the string, in bytes and without the terminator.
    return SysStringByteLen(s);
}
OLE_EXPORT void TestFreeString(BSTR s) {
    SysFreeString(s);
}
OLE_EXPORT long TestLiveObjects() {
    return com::ServerCounts::Objects();
}
}
