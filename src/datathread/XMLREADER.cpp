/*
 * A COM object that reads a connection text from an INI file, opens an ADO connection with it and
 * offers that connection to its client. Early-bound clients call the interface methods directly;
 * late-bound ones go through the dispatch table, whose entries call the same methods and turn
 * failed results into exceptions. The table also supplies the member list of the type library,
 * which is built in memory. The object keeps the connection until its destructor closes it, and
 * nearly every call is recorded in one shared trace file.
 */
#include "datathread/XMLREADER.h"

#include "platform/Files.h"
#include "platform/Ini.h"
#include "platform/RuntimeError.h"
#include "platform/com/AdoObjects.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/Guid.h"
#include "platform/com/TypeLibrary.h"

namespace datathread {
namespace {

constexpr const char* kCaption = "qbDataThread";

// The caller waits until the box is closed, so Initialize stands still at each one.
void Show(const std::string& text) {
    MessageBox(text.c_str(), kCaption, MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
}

// A failed member of the table raises what a late-bound caller sees.
void Check(HRESULT hr) {
    // Success codes other than S_OK pass as well; only a failure code throws.
    if (FAILED(hr)) throw com::ErrorOfHResult(hr, nullptr, "TNLData.XMLREADER");
}

} // namespace

// One trace file serves every reader in the process and is created at the first use.
com::TraceFile& Trace() {
    static com::TraceFile trace("qbDataThread.tra");
    return trace;
}

XMLREADER::XMLREADER() {
    // The trace starts before the scope that writes to it.
    Trace().Start();
    com::TraceFile::Scope scope(Trace(), "XMLREADER:Class_Initialize", {});
}

XMLREADER::~XMLREADER() {
    {
        // The inner block ends this scope before Stop, so the trace is still running when the
        // scope finishes.
        com::TraceFile::Scope scope(Trace(), "XMLREADER:Class_Terminate", {});
        // The connection is closed, not merely released: a client that still holds the object from
        // DBCON finds it closed afterwards. Without a connection there is nothing to close.
        if (db::Connection* c = com::ado::ConnectionOf(dbcon_.Get())) c->Close();
        dbcon_.Reset();
    }
    Trace().Stop();
}

// Both identifiers lead to the same pointer because the interface is dual and extends IDispatch.
// The cast matters: the result is an untyped pointer, so it must already address the interface
// part of the object.
void* XMLREADER::FindInterface(REFIID iid) {
    return iid == IID_IDispatch || iid == IID_IXMLREADER ? static_cast<IXMLREADER*>(this) : nullptr;
}

HRESULT XMLREADER::GetTypeInfoCount(UINT* count) {
    if (!count) return E_INVALIDARG;
    *count = 1;
    return S_OK;
}

// The output is cleared before anything can fail, so index 1 gives DISP_E_BADINDEX and a null
// pointer. On success the caller owns a reference and must release it.
HRESULT XMLREADER::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    // The library is built afresh for each request.
    com::ComPtr<ITypeInfo> t = com::TypeInfoOf(TypeLibrary().Get(), IID_IXMLREADER);
    if (!t) return TYPE_E_ELEMENTNOTFOUND;
    *info = t.Detach();
    return S_OK;
}

HRESULT XMLREADER::NDispatch(IDispatch* object) {
    // takes an object and lets it go again; nothing changes
    com::TraceFile::Scope scope(Trace(), "XMLREADER:NDispatch",
                                com::TraceArgs(static_cast<const void*>(object)));
    return S_OK;
}

// The caller receives its own copy of the text and has to free it.
HRESULT XMLREADER::get_INIFile(BSTR* value) {
    com::TraceFile::Scope scope(Trace(), "XMLREADER:INIFile Get", {});
    if (!value) return E_POINTER;
    *value = com::Bstr(iniFile_).Detach();
    return S_OK;
}

// Only stores the name; no file is read until Initialize, which replaces it with its own path.
HRESULT XMLREADER::put_INIFile(BSTR value) {
    iniFile_ = com::ToString(value);
    com::TraceFile::Scope scope(Trace(), "XMLREADER:INIFile Let", com::TraceArgs(iniFile_));
    return S_OK;
}

HRESULT XMLREADER::get_CONNECTION(BSTR* value) {
    com::TraceFile::Scope scope(Trace(), "XMLREADER:CONNECTION Get", {});
    if (!value) return E_POINTER;
    *value = com::Bstr(connection_).Detach();
    return S_OK;
}

// Takes effect at the next Initialize, and only if the INI file gives no connection text. A
// connection already open is not touched.
HRESULT XMLREADER::put_CONNECTION(BSTR value) {
    // the connection text may hold a password: it is not traced
    com::TraceFile::Scope scope(Trace(), "XMLREADER:CONNECTION Let", {});
    connection_ = com::ToString(value);
    return S_OK;
}

// Copying the pointer adds a reference, which Detach hands to the caller. The result is null while
// no connection has been set or created.
HRESULT XMLREADER::get_DBCON(IDispatch** value) {
    com::TraceFile::Scope scope(Trace(), "XMLREADER:DBCON Get", {});
    if (!value) return E_POINTER;
    *value = com::ComPtr<IDispatch>(dbcon_).Detach();
    return S_OK;
}

// Null clears the connection. An object that is no ADO connection is refused with E_NOINTERFACE,
// and the one held before stays, because the member is assigned only after the query succeeds.
HRESULT XMLREADER::put_DBCON(IDispatch* value) {
    com::TraceFile::Scope scope(Trace(), "XMLREADER:DBCON Set",
                                com::TraceArgs(static_cast<const void*>(value)));
    com::ComPtr<IDispatch> connection;
    if (value && FAILED(value->QueryInterface(com::ado::IID_Connection, connection.OutVoid())))
        return E_NOINTERFACE;
    dbcon_ = connection;
    return S_OK;
}

// Two kinds of failure are kept apart. A connection that can't be opened still returns S_OK, with
// the error number in the result; an exception that gets past Init returns E_FAIL and leaves the
// result unset. A path that matches no file gives S_OK and 0 without calling Init.
HRESULT XMLREADER::Initialize(BSTR SINIFILE, LONG* result) {
    const std::string path = com::ToString(SINIFILE);
    if (!Trace().On()) Trace().Start();
    com::TraceFile::Scope scope(Trace(), "XMLREADER:Initialize", com::TraceArgs(path));
    int32_t r = 0;
    try {
        Show(path);
        // a file, as a directory search for the path finds it (no folders)
        if (!files::FindFiles(path).empty()) r = Init(path);
    } catch (const std::exception& e) {
        // Exceptions must not cross a COM call, so the text goes to the trace and the client sees
        // only a code.
        Trace().Line(std::string("Error in XMLREADER:Initialize: ") + e.what());
        return E_FAIL;
    }
    if (result) *result = r;
    scope.Result(r);
    return S_OK;
}

// Returns 0 when the connection opened, otherwise the error number. Boxes appear for both
// timeouts, preceded by the error number if opening failed.
int32_t XMLREADER::Init(const std::string& path) {
    com::TraceFile::Scope scope(Trace(), "XMLREADER:Init", com::TraceArgs(path));
    iniFile_ = path;
    const std::string connection = ini::ReadText("Database", "Connection", "", path);
    // Text set earlier through CONNECTION survives when the file has none.
    if (!connection.empty()) connection_ = connection;
    // The new connection replaces the held one before it is opened and stays even if opening
    // fails, so the timeouts below can be read either way.
    dbcon_ = com::ado::CreateConnection();
    long number = 0;
    try {
        com::ado::Open(dbcon_.Get(), connection_);
    } catch (const RuntimeError& e) {
        // Only a RuntimeError becomes a number; other exceptions go on to Initialize.
        number = e.Number();
    }
    if (number != 0) Show(std::to_string(number));
    const db::Connection* c = com::ado::ConnectionOf(dbcon_.Get());
    Show(std::to_string(c->CommandTimeout()));
    Show(std::to_string(c->ConnectionTimeout()));
    Trace().WriteChainFile("qbDataThread.stk");
    scope.Result(number);
    return static_cast<int32_t>(number);
}

// The slots are positions in the interface's function table. IUnknown takes 0 to 2 and IDispatch 3
// to 6, so the first own method is 7 and Initialize, the eighth, is 14. They must follow the
// declaration order of the interface: a method inserted in the middle shifts all later ones.
const com::DispatchTable<XMLREADER>& XMLREADER::Table() {
    static const com::DispatchTable<XMLREADER> table(
        "TNLData.XMLREADER",
        {
            {.name = "NDispatch",
             .id = DISPID_XMLREADER_NDISPATCH,
             .params = {"OBJ"},
             .call = [](XMLREADER& x, const com::DispArgs& a,
                        com::Var&) { Check(x.NDispatch(a.Object(0).Get())); },
             .callSlot = 7},
            {.name = "INIFile",
             .id = DISPID_XMLREADER_INIFILE,
             .get =
                 [](XMLREADER& x, const com::DispArgs&, com::Var& r) {
                     // The local string owns the text that the getter hands out and frees it when
                     // the entry ends.
                     com::Bstr value;
                     Check(x.get_INIFile(value.Out()));
                     r = com::Var::Text(value.Str());
                 },
             .put = [](XMLREADER& x, const com::DispArgs& a,
                       com::Var&) { Check(x.put_INIFile(com::Bstr(a.PutText()).Get())); },
             .getSlot = 8,
             .putSlot = 9},
            {.name = "CONNECTION",
             .id = DISPID_XMLREADER_CONNECTION,
             .get =
                 [](XMLREADER& x, const com::DispArgs&, com::Var& r) {
                     com::Bstr value;
                     Check(x.get_CONNECTION(value.Out()));
                     r = com::Var::Text(value.Str());
                 },
             .put = [](XMLREADER& x, const com::DispArgs& a,
                       com::Var&) { Check(x.put_CONNECTION(com::Bstr(a.PutText()).Get())); },
             .getSlot = 10,
             .putSlot = 11},
            {.name = "DBCON",
             .id = DISPID_XMLREADER_DBCON,
             .get =
                 [](XMLREADER& x, const com::DispArgs&, com::Var& r) {
                     // Takes over the reference that get_DBCON adds, so it is released here.
                     com::ComPtr<IDispatch> value;
                     Check(x.get_DBCON(value.Out()));
                     r = com::Var::Object(value.Get());
                 },
             .put = [](XMLREADER& x, const com::DispArgs& a,
                       com::Var&) { Check(x.put_DBCON(a.PutObject().Get())); },
             .getSlot = 12,
             .putSlot = 13},
            {.name = "Initialize",
             .id = DISPID_XMLREADER_INITIALIZE,
             .params = {"SINIFILE", "LRESULT"},
             .call =
                 [](XMLREADER& x, const com::DispArgs& a, com::Var&) {
                     // The result travels back through the second argument, not as a return value.
                     // Check comes first, so a failed call leaves the caller's variable as it was.
                     LONG result = 0;
                     Check(x.Initialize(com::Bstr(a.Text(0)).Get(), &result));
                     a.SetLong(1, result);
                 },
             .callSlot = 14},
        });
    return table;
}

// Describes the dispatch interface, its event interface and the creatable class, then builds a new
// library from them.
com::ComPtr<ITypeLib> TypeLibrary() {
    com::LibraryDescription lib;
    lib.guid = LIBID_TNLData;
    lib.name = "TNLData";
    lib.doc = "Tarnlog Threaded Data Services";
    lib.major = 1;
    lib.minor = 0;

    com::TypeDescription reader;
    reader.guid = IID_IXMLREADER;
    reader.name = "IXMLREADER";
    reader.kind = TKIND_DISPATCH;
    reader.flags = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE;
    // Taking the members from the dispatch table keeps names, ids and slots the same for early and
    // late binding.
    reader.members = XMLREADER::Table().Members();

    com::TypeDescription events;
    events.guid = DIID_IXMLREADEREVENT;
    events.name = "IXMLREADEREVENT";
    events.kind = TKIND_DISPATCH;
    // Both events are methods with the single parameter LTEST and differ only in name and id.
    for (auto [name, id] : {std::pair{"BeforeTest", DISPID_XMLREADEREVENT_BEFORETEST},
                            std::pair{"AfterTest", DISPID_XMLREADEREVENT_AFTERTEST}}) {
        com::MemberInfo m;
        m.name = name;
        m.id = id;
        m.params = {"LTEST"};
        m.call = true;
        events.members.push_back(m);
    }

    com::TypeDescription coclass;
    coclass.guid = CLSID_XMLREADER;
    coclass.name = "XMLREADER";
    coclass.kind = TKIND_COCLASS;
    coclass.flags = TYPEFLAG_FCANCREATE;
    // The first numbers are indexes into lib.types: 0 is the reader interface, 1 the event
    // interface, marked as a source because the object calls it and the client implements it.
    coclass.implemented = {{0, IMPLTYPEFLAG_FDEFAULT},
                           {1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};

    // This order has to match those indexes; swapping the first two would make the event interface
    // the one clients call.
    lib.types = {reader, events, coclass};
    return com::BuildTypeLibrary(std::move(lib));
}

} // namespace datathread
