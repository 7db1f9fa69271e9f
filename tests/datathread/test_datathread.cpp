// qbDataThread as a C++ caller sees it: registered in a registry file of the
// test's own, created by ProgID through the automation layer, and used through
// its dual interface and through IDispatch, with a real SQLite file.
#include "datathread/qbDataThread.h"

#include "platform/Ini.h"
#include "platform/RuntimeError.h"
#include "platform/com/AdoObjects.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Registry.h"

#include "support/ErrorNumber.h"
#include "support/FileText.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestApplication.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Each test loads the server library, registers it through its own export and then works on
// objects created from it. Message boxes are diverted into gBoxes, which is emptied during set-up,
// so a test can compare the exact boxes that Initialize raised and their order. The tests follow
// an object from opening its connection through replacing and releasing it, then cover late-bound
// calls, type information and unregistration. Some also read the trace files that the server
// writes below the test's temporary folder.
std::vector<std::string> gBoxes;
// Keeps the text alone and returns 1, the value of IDOK, as if the user had pressed OK.
int RecordBox(const char* text, const char*, UINT) {
    gBoxes.push_back(text);
    return 1;
}

class DataThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL
        // keeps the library's symbols out of the global scope, so the tests reach its exports
        // through this handle.
        server_ = ::dlopen(QBDATATHREAD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(server_, nullptr) << ::dlerror();
        // Has to come before Create, which looks the ProgID up in the registry.
        ASSERT_EQ(Export<DllRegisterServerFn>("DllRegisterServer")(), S_OK);
        SetMessageBoxHandler(RecordBox);
        gBoxes.clear();
    }
    // Runs after the test body's locals are gone, so their interface pointers are released while
    // the library's code is still loaded. An interface pointer kept as a fixture member would
    // outlive the dlclose.
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        ::dlclose(server_);
    }
    // The cast checks nothing: F must match the export's real signature. DllUnregisterServer is
    // fetched with DllRegisterServerFn because the two share one.
    template <class F> F Export(const char* name) {
        return reinterpret_cast<F>(::dlsym(server_, name));
    }

    // Goes the way of a client that knows only the ProgID: name to CLSID, then CLSID to object.
    // The checks are EXPECTs, since gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    com::ComPtr<IXMLREADER> Create() {
        CLSID clsid;
        EXPECT_EQ(CLSIDFromProgID(TNLDATA_XMLREADER_PROGID, &clsid), S_OK);
        com::ComPtr<IXMLREADER> reader;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLREADER,
                                   reader.OutVoid()),
                  S_OK);
        return reader;
    }
    std::string WriteIni(const std::vector<IniSetting>& settings, const std::string& name) {
        const std::string path = (dir / name).string();
        WriteFileText(path, TestApplication::IniText(settings));
        return path;
    }
    LONG Initialize(IXMLREADER* reader, const std::string& path) {
        // A start value that no test expects, so a call that leaves the result unwritten shows up.
        // The HRESULT is S_OK even when the connection does not open; the error number comes back
        // through this parameter.
        LONG result = -99;
        EXPECT_EQ(reader->Initialize(com::Bstr(path).Get(), &result), S_OK);
        return result;
    }
    // Gives an empty pointer while the reader has no connection. Otherwise the caller gets a
    // reference of its own, which keeps the connection object alive after the reader is gone.
    com::ComPtr<IDispatch> Dbcon(IXMLREADER* reader) {
        com::ComPtr<IDispatch> con;
        EXPECT_EQ(reader->get_DBCON(con.Out()), S_OK);
        return con;
    }
    std::string State(const std::string& file) {
        return ReadFileText(dir / "state/Tarnlog" / file);
    }

    // Must stay the first of these members: the environment paths and the database are built from
    // it, and members are destroyed in reverse order, so the folder goes last.
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv state{"XDG_STATE_HOME", (dir / "state").string()};
    TestDatabase database{dir};
    void* server_ = nullptr;
};

TEST_F(DataThreadTest, InitializeOpensTheConnectionOfTheIniFile) {
    const std::string ini =
        WriteIni({{"Database", "Connection", database.ConnectionString()}}, "Tarnlog.ini");
    com::ComPtr<IXMLREADER> reader = Create();
    EXPECT_EQ(Initialize(reader.Get(), ini), 0);
    EXPECT_EQ(gBoxes, (std::vector<std::string>{ini, "30", "15"}));

    com::ComPtr<IDispatch> con = Dbcon(reader.Get());
    // An ASSERT, because the next line dereferences the result.
    ASSERT_NE(com::ado::ConnectionOf(con.Get()), nullptr);
    EXPECT_TRUE(com::ado::ConnectionOf(con.Get())->IsOpen());
    com::Bstr text;
    EXPECT_EQ(reader->get_INIFile(text.Out()), S_OK);
    EXPECT_EQ(text.Str(), ini);
    EXPECT_EQ(reader->get_CONNECTION(text.Out()), S_OK);
    EXPECT_EQ(text.Str(), database.ConnectionString());

    // the connection answers through its object
    com::Var sql = com::Var::Text("SELECT COUNT(*) FROM qbnav_tEVEChar");
    // Late-bound form of Execute(sql).Fields(0).Value. Each result stays in a named variable
    // because the next call works on its raw pdispVal. The new database holds no characters, so
    // the count is 0.
    com::Var rs = com::CallByName(con.Get(), "Execute", DISPATCH_METHOD, {&sql.Get()});
    com::Var fields = com::CallByName(rs.Get().pdispVal, "Fields", DISPATCH_PROPERTYGET);
    com::Var zero = com::Var::Long(0);
    com::Var field =
        com::CallByName(fields.Get().pdispVal, "Item", DISPATCH_PROPERTYGET, {&zero.Get()});
    EXPECT_EQ(
        com::ToVariant(com::CallByName(field.Get().pdispVal, "Value", DISPATCH_PROPERTYGET).Get()),
        ::Variant(int32_t{0}));

    // A > line in the trace marks the entry to a member; the stack file shows Init running inside
    // Initialize.
    EXPECT_NE(State("qbDataThread.tra").find("> XMLREADER:Initialize(\"" + ini + "\")"),
              std::string::npos);
    EXPECT_NE(State("qbDataThread.stk").find("XMLREADER:Initialize > XMLREADER:Init"),
              std::string::npos);
}

TEST_F(DataThreadTest, ReleasingTheObjectClosesItsConnection) {
    const std::string ini =
        WriteIni({{"Database", "Connection", database.ConnectionString()}}, "Tarnlog.ini");
    com::ComPtr<IXMLREADER> reader = Create();
    ASSERT_EQ(Initialize(reader.Get(), ini), 0);
    com::ComPtr<IDispatch> con = Dbcon(reader.Get());
    // Detach hands over the reference without releasing it, so the counts below are exact: one
    // held, AddRef makes 2, and the two releases give 1 and 0. The last one runs Class_Terminate,
    // which the trace shows.
    IXMLREADER* raw = reader.Detach();
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(raw->Release(), 0u);
    // the caller's own reference to the connection object stays, closed
    EXPECT_FALSE(com::ado::ConnectionOf(con.Get())->IsOpen());
    EXPECT_EQ(com::CallByName(con.Get(), "State", DISPATCH_PROPERTYGET).Get().lVal,
              com::ado::kStateClosed);
    EXPECT_NE(State("qbDataThread.tra").find("< XMLREADER:Class_Terminate"), std::string::npos);
    EXPECT_EQ(Export<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_FALSE); // the connection object
    // Drops the last object that still comes from the library; only now may it report that it can
    // be unloaded.
    con.Reset();
    EXPECT_EQ(Export<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_OK);
}

TEST_F(DataThreadTest, InitializeAnswersEveryIniFileItCannotUse) {
    const std::string noConnection = WriteIni({{"EVEApi", "XMLReceiveTO", "5"}}, "NoDb.ini");
    const std::string missingDb = WriteIni(
        {{"Database", "Connection", db::ConnectionStringForFile((dir / "none.db").string())}},
        "Missing.ini");
    struct Case {
        std::string what, path;
        // Tells whether Initialize gets as far as trying to open a connection, not whether that
        // succeeds: both rows marked true end with a closed one.
        bool opens;
    } cases[] = {
        {"a file that does not exist", (dir / "none.ini").string(), false},
        {"a folder", dir.Str(), false},
        {"an INI without Connection", noConnection, true},
        {"a connection that does not open", missingDb, true},
    };
    for (const Case& c : cases) {
        com::ComPtr<IXMLREADER> reader = Create();
        // The boxes pile up across cases, so each case starts from an empty list.
        gBoxes.clear();
        const LONG result = Initialize(reader.Get(), c.path);
        com::ComPtr<IDispatch> con = Dbcon(reader.Get());
        // An unusable path still returns 0, so a result of 0 alone does not prove that there is a
        // connection; the empty DBCON tells the two apart.
        if (!c.opens) {
            EXPECT_EQ(result, 0) << c.what;
            EXPECT_EQ(gBoxes, std::vector<std::string>{c.path}) << c.what;
            EXPECT_FALSE(con) << c.what;
            continue;
        }
        // the open's error number is shown and returned; DBCON holds the unopened object
        EXPECT_NE(result, 0) << c.what;
        // The box with the error number comes right after the path's, ahead of the two that a
        // successful run shows as well.
        EXPECT_EQ(gBoxes, (std::vector<std::string>{c.path, std::to_string(result), "30", "15"}))
            << c.what;
        ASSERT_TRUE(con) << c.what;
        EXPECT_FALSE(com::ado::ConnectionOf(con.Get())->IsOpen()) << c.what;
    }
}

TEST_F(DataThreadTest, ASecondInitializeReplacesTheConnection) {
    const std::string ini =
        WriteIni({{"Database", "Connection", database.ConnectionString()}}, "Tarnlog.ini");
    com::ComPtr<IXMLREADER> reader = Create();
    ASSERT_EQ(Initialize(reader.Get(), ini), 0);
    // Holding this reference keeps the first object alive, so the second cannot be given the same
    // address and the pointer comparison below means something.
    com::ComPtr<IDispatch> first = Dbcon(reader.Get());
    ASSERT_EQ(Initialize(reader.Get(), ini), 0);
    com::ComPtr<IDispatch> second = Dbcon(reader.Get());
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_TRUE(com::ado::ConnectionOf(second.Get())->IsOpen());

    // NDispatch takes any object and changes nothing; a put does not reopen
    EXPECT_EQ(reader->NDispatch(first.Get()), S_OK);
    EXPECT_EQ(reader->NDispatch(nullptr), S_OK);
    EXPECT_EQ(reader->put_CONNECTION(com::Bstr("Provider=Jet").Get()), S_OK);
    EXPECT_EQ(Dbcon(reader.Get()).Get(), second.Get());
    EXPECT_TRUE(com::ado::ConnectionOf(second.Get())->IsOpen());
    // DBCON takes only a connection object; Nothing empties it
    EXPECT_EQ(reader->put_DBCON(reader.Get()), E_NOINTERFACE);
    EXPECT_EQ(reader->put_DBCON(first.Get()), S_OK);
    EXPECT_EQ(Dbcon(reader.Get()).Get(), first.Get());
    EXPECT_EQ(reader->put_DBCON(nullptr), S_OK);
    EXPECT_FALSE(Dbcon(reader.Get()));
}

TEST_F(DataThreadTest, LateBoundCallsRunTheSameMembersAndSayWhatDoesNotFit) {
    const std::string ini =
        WriteIni({{"Database", "Connection", database.ConnectionString()}}, "Tarnlog.ini");
    com::ComPtr<IXMLREADER> reader = Create();
    // Borrowed without a reference, so it is valid only as long as reader is.
    IDispatch* d = reader.Get();
    int32_t result = -1;
    // The result parameter goes by reference, as a late-bound caller passes it, and is written
    // straight into the local variable.
    com::Var path = com::Var::Text(ini), byRef = com::Var::ByRef(&result);
    // The lower-case name is deliberate input: member names are found whatever their case.
    com::CallByName(d, "initialize", DISPATCH_METHOD, {&path.Get(), &byRef.Get()});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(com::ToVariant(com::CallByName(d, "INIFile", DISPATCH_PROPERTYGET).Get()),
              ::Variant(ini));
    EXPECT_EQ(com::CallByName(d, "DBCON", DISPATCH_PROPERTYGET).Type(), VT_DISPATCH);
    // the gets run the interface's own members, which trace themselves
    for (const char* traced : {"> XMLREADER:INIFile Get", "> XMLREADER:DBCON Get"})
        EXPECT_NE(State("qbDataThread.tra").find(traced), std::string::npos) << traced;
    com::Var text = com::Var::Text("other.ini");
    com::CallByName(d, "INIFile", DISPATCH_PROPERTYPUT, {&text.Get()});
    com::Bstr stored;
    // Read back through the dual interface to show that both routes work on the same stored value.
    reader->get_INIFile(stored.Out());
    EXPECT_EQ(stored.Str(), "other.ini");

    // Gives the number of the runtime error that a failing late-bound call raises.
    auto numberOf = [&](const char* name, WORD flags, std::vector<const VARIANT*> args) {
        return ErrorNumberOf([&] { com::CallByName(d, name, flags, args); });
    };
    // Terminate is not a member, hence 438, the runtime's number for an unsupported property or
    // method. Initialize with one of its two arguments gives 450, wrong number of arguments. A
    // text, or an object that is not a connection, is a type mismatch for DBCON.
    EXPECT_EQ(numberOf("Terminate", DISPATCH_METHOD, {}), 438);
    EXPECT_EQ(numberOf("Initialize", DISPATCH_METHOD, {&path.Get()}), 450);
    EXPECT_EQ(numberOf("DBCON", DISPATCH_PROPERTYPUTREF, {&text.Get()}), errnum::TypeMismatch);
    com::Var notAConnection = com::Var::Object(d);
    EXPECT_EQ(numberOf("DBCON", DISPATCH_PROPERTYPUTREF, {&notAConnection.Get()}),
              errnum::TypeMismatch);
}

TEST_F(DataThreadTest, TheTypeInformationDescribesTheLibraryAndItsInterfaces) {
    com::ComPtr<IXMLREADER> reader = Create();
    UINT count = 0;
    ASSERT_EQ(reader->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    com::ComPtr<ITypeInfo> info;
    ASSERT_EQ(reader->GetTypeInfo(0, 0, info.Out()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_IXMLREADER);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_EQ(attr->cFuncs, 8u); // NDispatch, two get/put pairs, DBCON get/put, Initialize
    // The attributes belong to the type information and must go back through this call; attr may
    // not be read afterwards. The function description and library attributes below follow the
    // same rule.
    info->ReleaseTypeAttr(attr);

    // A named string, because LPOLESTR needs a writable buffer that outlives the call.
    std::string name = "Initialize";
    LPOLESTR names[] = {name.data()};
    MEMBERID id = 0;
    ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
    EXPECT_EQ(id, DISPID_XMLREADER_INITIALIZE);
    // Room for the member's name followed by its two parameters, which is why n must come back as
    // 3.
    BSTR got[3] = {};
    UINT n = 0;
    ASSERT_EQ(info->GetNames(id, got, 3, &n), S_OK);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(com::ToString(got[0]) + " " + com::ToString(got[1]) + " " + com::ToString(got[2]),
              "Initialize SINIFILE LRESULT");
    // GetNames passes ownership of the strings to the caller.
    for (BSTR s : got)
        SysFreeString(s);
    FUNCDESC* f = nullptr;
    // Indexes start at 0, so 7 is the last of the eight functions.
    ASSERT_EQ(info->GetFuncDesc(7, &f), S_OK);
    EXPECT_EQ(f->memid, DISPID_XMLREADER_INITIALIZE);
    // Seven slots come from IUnknown (3) and IDispatch (4), and seven members of the interface
    // stand before Initialize, which makes its slot 14, or byte 112 with 8-byte pointers.
    // Reordering or inserting members would move it and break callers that use the dual interface.
    EXPECT_EQ(f->oVft, 14 * static_cast<int>(sizeof(void*)));
    info->ReleaseFuncDesc(f);

    com::ComPtr<ITypeLib> lib;
    ASSERT_EQ(info->GetContainingTypeLib(lib.Out(), nullptr), S_OK);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
    EXPECT_EQ(libAttr->guid, LIBID_TNLData);
    // Major 1 and minor 0 give 10.
    EXPECT_EQ(libAttr->wMajorVerNum * 10 + libAttr->wMinorVerNum, 10);
    lib->ReleaseTLibAttr(libAttr);
    com::Bstr libName, libDoc;
    // Member id -1 asks for the name and description of the library itself.
    ASSERT_EQ(lib->GetDocumentation(-1, libName.Out(), libDoc.Out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(libName.Str() + ": " + libDoc.Str(), "TNLData: Tarnlog Threaded Data Services");

    // the class: its default interface and its event interface
    com::ComPtr<ITypeInfo> coclass, events;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_XMLREADER, coclass.Out()), S_OK);
    INT flags = 0;
    HREFTYPE ref = 0;
    // Index 1 is the event interface. The source flag marks it as one the object calls out on, and
    // the default flag as the one a client connects to unless it asks for another.
    ASSERT_EQ(coclass->GetImplTypeFlags(1, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    // The reference handle has meaning only for the type information that gave it, so coclass must
    // resolve it too.
    ASSERT_EQ(coclass->GetRefTypeOfImplType(1, &ref), S_OK);
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, events.Out()), S_OK);
    com::Bstr eventName;
    ASSERT_EQ(events->GetDocumentation(DISPID_XMLREADEREVENT_AFTERTEST, eventName.Out(), nullptr,
                                       nullptr, nullptr),
              S_OK);
    EXPECT_EQ(eventName.Str(), "AfterTest");
}

TEST_F(DataThreadTest, RegistrationWritesAndRemovesTheClassKeys) {
    const std::string classKey = "CLSID\\" + com::GuidText(CLSID_XMLREADER);
    EXPECT_EQ(com::registry::Get(classKey, "InProcServer32"),
              std::optional<std::string>(QBDATATHREAD_LIBRARY));
    EXPECT_EQ(com::registry::Get(classKey, "ProgID"), TNLDATA_XMLREADER_PROGID);
    EXPECT_EQ(com::registry::Get(classKey, "TypeLib"), com::GuidText(LIBID_TNLData));
    EXPECT_EQ(com::registry::Get(TNLDATA_XMLREADER_PROGID, "CLSID"),
              com::GuidText(CLSID_XMLREADER));

    ASSERT_EQ(Export<DllRegisterServerFn>("DllUnregisterServer")(), S_OK);
    // Not a single section may remain, since this class was the only thing registered in the
    // test's file.
    EXPECT_TRUE(ini::SectionNames(com::registry::FilePath()).empty());
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(TNLDATA_XMLREADER_PROGID, &clsid), CO_E_CLASSSTRING);
    void* out = nullptr;
    // The library is still loaded in this process, yet creation must fail: the class is found
    // through the registry, not through what happens to be in memory.
    EXPECT_EQ(CoCreateInstance(CLSID_XMLREADER, nullptr, CLSCTX_ALL, IID_IDispatch, &out),
              REGDB_E_CLASSNOTREG);
}

} // namespace
