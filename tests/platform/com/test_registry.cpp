// The registry file and class creation through it: a server registers itself,
// a caller finds its class by ProgID, loads it by path and creates objects.
#include "platform/Ini.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Registry.h"
#include "server/TestServer.h"

#include "support/FileText.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Gives each test an empty registry of its own by pointing the configuration folder at a temporary
// one.
class RegistryTest : public ::testing::Test {
protected:
    TempDir dir;
    // Must stay below dir, whose path it needs when it is constructed. It is also destroyed before
    // dir.
    ScopedEnv config{"XDG_CONFIG_HOME", dir.Str()};
    std::string File() const { return (dir / "Tarnlog/Registry.ini").string(); }
};

TEST_F(RegistryTest, KeysAreSectionsOfAnIniFileInTheConfigurationFolder) {
    EXPECT_EQ(com::registry::FilePath(), File());
    ASSERT_EQ(RegSetString("CLSID\\{1}", "ProgID", "A.B"), S_OK);
    ASSERT_EQ(RegSetString("CLSID\\{1}\\Sub", "Name", "below"), S_OK);
    // The name differs from the key deleted below just after the "{1", so a careless comparison of
    // beginnings would take it along.
    ASSERT_EQ(RegSetString("CLSID\\{12}", "ProgID", "beside"), S_OK);
    EXPECT_EQ(ReadFileText(File()), "[CLSID\\{1}]\nProgID=A.B\n\n[CLSID\\{1}\\Sub]\nName=below\n\n"
                                    "[CLSID\\{12}]\nProgID=beside\n");
    char buffer[8];
    // Keys and names are found without regard to case, while the file keeps them as they were
    // first written.
    EXPECT_EQ(RegGetString("clsid\\{1}", "progid", buffer, sizeof buffer), S_OK);
    EXPECT_STREQ(buffer, "A.B");
    EXPECT_EQ(RegGetString("CLSID\\{1}", "Missing", buffer, sizeof buffer), REGDB_E_READREGDB);

    // the tree goes, the key beside it stays
    EXPECT_EQ(RegDeleteTree("CLSID\\{1}"), S_OK);
    // Deleting a key takes the keys below it along, here the one ending in Sub.
    EXPECT_EQ(ReadFileText(File()), "[CLSID\\{12}]\nProgID=beside\n");
    // Deleting a key that is no longer there counts as success.
    EXPECT_EQ(RegDeleteTree("CLSID\\{1}"), S_OK);
}

TEST_F(RegistryTest, ValuesThatWouldChangeTheFilesLayoutAreRefused) {
    // A line break in a value would let its rest be read as a new section, a ']' would end the
    // section name early, and a '=' would move the border between name and value.
    for (auto [key, name, value] :
         {std::tuple{"K", "N", "line\n[Injected]"}, std::tuple{"K]", "N", "v"},
          std::tuple{"K", "N=1", "v"}, std::tuple{"", "N", "v"}})
        EXPECT_EQ(RegSetString(key, name, value), REGDB_E_WRITEREGDB) << key << name << value;
    EXPECT_EQ(RegSetString("K", "N", nullptr), E_INVALIDARG);
    // The refused writes have not left so much as a section behind.
    EXPECT_TRUE(ini::SectionNames(File()).empty());
}

// Adds a registered server to the empty registry. The test opens the same path that class creation
// later loads. The loader gives both one instance of the library, so the counters read through
// handle_ also cover objects made by CoCreateInstance.
class ClassCreationTest : public RegistryTest {
protected:
    void SetUp() override {
        handle_ = ::dlopen(COM_TEST_SERVER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        auto reg = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle_, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        // The members of the base class are constructed before SetUp runs, so the server already
        // writes to the temporary registry.
        ASSERT_EQ(reg(), S_OK);
    }
    void TearDown() override { ::dlclose(handle_); }
    template <class F> F Get(const char* name) {
        return reinterpret_cast<F>(::dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

TEST_F(ClassCreationTest, AClassRegisteredByItsServerIsCreatedByProgID) {
    // Registration leaves two entries to follow: from the ProgID to the CLSID, and from the CLSID
    // to the path of the library.
    EXPECT_EQ(com::registry::Get("CLSID\\" + com::GuidText(kTestObjectClsid), "InProcServer32"),
              std::optional<std::string>(COM_TEST_SERVER));
    EXPECT_EQ(com::registry::Get(kTestObjectProgId, "CLSID"), com::GuidText(kTestObjectClsid));

    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(kTestObjectProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, kTestObjectClsid);
    com::ComPtr<IDispatch> object;
    ASSERT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.OutVoid()),
        S_OK);
    EXPECT_EQ(com::CallByName(object.Get(), "Name", DISPATCH_PROPERTYGET).Get().vt, VT_BSTR);
    com::Var two = com::Var::Long(21);
    // The argument 21 doubled.
    EXPECT_EQ(com::CallByName(object.Get(), "Twice", DISPATCH_METHOD, {&two.Get()}).Get().lVal, 42);

    // the server counts its objects: it may go once the last one is released
    auto live = Get<TestLiveObjectsFn>("TestLiveObjects");
    auto canUnload = Get<DllCanUnloadNowFn>("DllCanUnloadNow");
    // The object is still held, so the server counts one and asks to stay loaded.
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(canUnload(), S_FALSE);
    // Releases the last reference while the library is still loaded, as TearDown closes it.
    object.Reset();
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(ClassCreationTest, TheClassFactoryCountsLocksAndSurvivesTooManyReleases) {
    com::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(kTestObjectClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.OutVoid()),
              S_OK);
    auto canUnload = Get<DllCanUnloadNowFn>("DllCanUnloadNow");
    EXPECT_EQ(canUnload(), S_FALSE);
    // Takes the pointer out of the ComPtr, which would otherwise release it once more at the end.
    IClassFactory* raw = factory.Detach();
    EXPECT_EQ(raw->Release(), 0u);
    // The count stays at 0 instead of falling below it, and the factory is not destroyed: the
    // calls below go on using raw.
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(canUnload(), S_OK);
    EXPECT_EQ(raw->LockServer(1), S_OK);
    // A lock keeps the server loaded even with no object and no reference to the factory.
    EXPECT_EQ(canUnload(), S_FALSE);
    EXPECT_EQ(raw->LockServer(0), S_OK);
    // Any outer object that is not null asks for aggregation, so the factory itself will do.
    IUnknown* outer = raw;
    void* out = nullptr;
    EXPECT_EQ(raw->CreateInstance(outer, IID_IDispatch, &out), CLASS_E_NOAGGREGATION);
    // The class lacks this interface. What was made for the attempt must be gone again, or the
    // server could not be unloaded below.
    EXPECT_EQ(raw->CreateInstance(nullptr, IID_ITypeLib, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(ClassCreationTest, WhatCannotBeCreatedSaysWhy) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID("Tarnlog.Nothing", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), CO_E_CLASSSTRING);
    // Not null, so that the failed creation is seen to clear it.
    void* out = &clsid;
    // An interface id serves as a class id that nobody registered.
    EXPECT_EQ(CoCreateInstance(IID_IDispatch, nullptr, CLSCTX_ALL, IID_IDispatch, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoCreateInstance(kTestObjectClsid, nullptr, CLSCTX_ALL, IID_IDispatch, nullptr),
              E_POINTER);

    const std::string key = "CLSID\\" + com::GuidText(kTestObjectClsid);
    // The class stays registered, but its path leads nowhere. That is a different error from a
    // class that is not registered.
    ASSERT_EQ(RegSetString(key.c_str(), "InProcServer32", (dir / "gone.so").c_str()), S_OK);
    EXPECT_EQ(CoCreateInstance(kTestObjectClsid, nullptr, CLSCTX_ALL, IID_IDispatch, &out),
              CO_E_DLLNOTFOUND);

    // Both entry points have the same signature, so one function type serves for the two.
    auto unreg = Get<DllRegisterServerFn>("DllUnregisterServer");
    EXPECT_EQ(unreg(), S_OK);
    EXPECT_EQ(CLSIDFromProgID(kTestObjectProgId, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CoCreateInstance(kTestObjectClsid, nullptr, CLSCTX_ALL, IID_IDispatch, &out),
              REGDB_E_CLASSNOTREG);
    // Unregistering also removes the key whose path was changed above.
    EXPECT_TRUE(ini::SectionNames(File()).empty());
}

} // namespace
