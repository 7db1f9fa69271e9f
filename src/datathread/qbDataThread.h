/* qbDataThread: the in-process server of the class XMLREADER (ProgID
 * "TNLData.XMLREADER"), which hands a caller a database connection configured
 * from the Tarnlog INI file. Its dual interface IXMLREADER, the event
 * interface IXMLREADEREVENT and the identifiers of the type library TNLData. */
#ifndef TARNLOG_QBDATATHREAD_H
#define TARNLOG_QBDATATHREAD_H

#include "platform/com/Ole.h"

/* {C2B07EBF-3713-458B-B426-FEC578DFF2A1} */
static const GUID LIBID_TNLData = {
    0xC2B07EBF, 0x3713, 0x458B, {0xB4, 0x26, 0xFE, 0xC5, 0x78, 0xDF, 0xF2, 0xA1}};
/* {6F9D4079-B0EA-40F5-8B6B-04A8983BAC4D} */
static const CLSID CLSID_XMLREADER = {
    0x6F9D4079, 0xB0EA, 0x40F5, {0x8B, 0x6B, 0x04, 0xA8, 0x98, 0x3B, 0xAC, 0x4D}};
/* {F63D3B04-629F-44E1-A6C2-EC4A498D5EA8} */
static const IID IID_IXMLREADER = {
    0xF63D3B04, 0x629F, 0x44E1, {0xA6, 0xC2, 0xEC, 0x4A, 0x49, 0x8D, 0x5E, 0xA8}};
/* {518FF434-E4F3-4A02-B9D5-2DDDA44943C9} */
static const IID DIID_IXMLREADEREVENT = {
    0x518FF434, 0xE4F3, 0x4A02, {0xB9, 0xD5, 0x2D, 0xDD, 0xA4, 0x49, 0x43, 0xC9}};

#define TNLDATA_XMLREADER_PROGID "TNLData.XMLREADER"

/* Dispatch ids of IXMLREADER and IXMLREADEREVENT. */
enum {
    DISPID_XMLREADER_NDISPATCH = 1,
    DISPID_XMLREADER_INIFILE = 2,
    DISPID_XMLREADER_CONNECTION = 3,
    DISPID_XMLREADER_DBCON = 4,
    DISPID_XMLREADER_INITIALIZE = 5,
    DISPID_XMLREADEREVENT_BEFORETEST = 1,
    DISPID_XMLREADEREVENT_AFTERTEST = 2
};

#if defined(__cplusplus)

/* The members after IDispatch's, in the order of their table slots. DBCON is
 * the connection object (an automation object with the connection interface). */
struct IXMLREADER : IDispatch {
    virtual HRESULT NDispatch(IDispatch* object) = 0;
    virtual HRESULT get_INIFile(BSTR* value) = 0;
    virtual HRESULT put_INIFile(BSTR value) = 0;
    virtual HRESULT get_CONNECTION(BSTR* value) = 0;
    virtual HRESULT put_CONNECTION(BSTR value) = 0;
    virtual HRESULT get_DBCON(IDispatch** value) = 0;
    virtual HRESULT put_DBCON(IDispatch* value) = 0;
    virtual HRESULT Initialize(BSTR SINIFILE, LONG* result) = 0;
};

/* Events a client may sink: BeforeTest(LTEST) and AfterTest(LTEST); a
 * dispatch interface without members of its own table. The class never raises
 * them. */
struct IXMLREADEREVENT : IDispatch {};

#else

typedef struct IXMLREADER IXMLREADER;
typedef struct IXMLREADERVtbl {
    HRESULT (*QueryInterface)(IXMLREADER* self, REFIID riid, void** object);
    ULONG (*AddRef)(IXMLREADER* self);
    ULONG (*Release)(IXMLREADER* self);
    HRESULT (*GetTypeInfoCount)(IXMLREADER* self, UINT* count);
    HRESULT (*GetTypeInfo)(IXMLREADER* self, UINT index, LCID lcid, ITypeInfo** info);
    HRESULT (*GetIDsOfNames)
    (IXMLREADER* self, REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
    HRESULT (*Invoke)
    (IXMLREADER* self, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
     VARIANT* result, EXCEPINFO* excep, UINT* argErr);
    HRESULT (*NDispatch)(IXMLREADER* self, IDispatch* object);
    HRESULT (*get_INIFile)(IXMLREADER* self, BSTR* value);
    HRESULT (*put_INIFile)(IXMLREADER* self, BSTR value);
    HRESULT (*get_CONNECTION)(IXMLREADER* self, BSTR* value);
    HRESULT (*put_CONNECTION)(IXMLREADER* self, BSTR value);
    HRESULT (*get_DBCON)(IXMLREADER* self, IDispatch** value);
    HRESULT (*put_DBCON)(IXMLREADER* self, IDispatch* value);
    HRESULT (*Initialize)(IXMLREADER* self, BSTR SINIFILE, LONG* result);
} IXMLREADERVtbl;
struct IXMLREADER {
    const IXMLREADERVtbl* lpVtbl;
};

#endif

#endif /* TARNLOG_QBDATATHREAD_H */
