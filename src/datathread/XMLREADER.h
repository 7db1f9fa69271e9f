// The class XMLREADER of qbDataThread: an INI path and a connection string,
// and the database connection that Initialize opens from them (DBCON).
// Early-bound callers use the dual interface's table, late-bound ones
// IDispatch; both run the same members.
#pragma once

#include "datathread/qbDataThread.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TraceFile.h"

#include <string>

namespace datathread {

// The server's trace file qbDataThread.tra, created anew with each object.
com::TraceFile& Trace();

// The type library TNLData: IXMLREADER, IXMLREADEREVENT and the class.
com::ComPtr<ITypeLib> TypeLibrary();

class XMLREADER final : public com::DispatchObject<XMLREADER, IXMLREADER> {
public:
    XMLREADER();
    ~XMLREADER() override;

    void* FindInterface(REFIID iid);

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;

    HRESULT NDispatch(IDispatch* object) override;
    HRESULT get_INIFile(BSTR* value) override;
    HRESULT put_INIFile(BSTR value) override;
    HRESULT get_CONNECTION(BSTR* value) override;
    HRESULT put_CONNECTION(BSTR value) override;
    HRESULT get_DBCON(IDispatch** value) override;
    HRESULT put_DBCON(IDispatch* value) override;
    HRESULT Initialize(BSTR SINIFILE, LONG* result) override;

    // The members as IDispatch and the type information see them.
    static const com::DispatchTable<XMLREADER>& Table();

private:
    // Reads the connection text of the INI file and opens a new connection with
    // it; the error number of the open, 0 when it opened.
    int32_t Init(const std::string& path);

    std::string iniFile_;
    std::string connection_;
    com::ComPtr<IDispatch> dbcon_;
};

} // namespace datathread
