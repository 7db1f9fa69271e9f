/* The automation layer the companion libraries speak to their callers: system
 * strings, GUIDs, HRESULTs, VARIANTs, IUnknown/IDispatch/IClassFactory and the
 * type information interfaces, class creation through a per-user registry file.
 * Plain C layouts (C++ callers see the same interfaces as abstract classes), so
 * that C programs and foreign-function callers use the libraries directly.
 *
 * Text is UTF-8: an OLECHAR is one byte and a system string holds bytes. The
 * routines use the platform's C calling convention. */
#ifndef TARNLOG_OLE_H
#define TARNLOG_OLE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define OLE_EXTERN_C extern "C"
#define OLE_BEGIN_C extern "C" {
#define OLE_END_C }
#else
#define OLE_EXTERN_C
#define OLE_BEGIN_C
#define OLE_END_C
#endif

/* Marks a routine or datum that a library exports by name; everything else
 * stays inside its library. */
#define OLE_EXPORT __attribute__((visibility("default")))
#define STDAPI OLE_EXTERN_C OLE_EXPORT HRESULT

OLE_BEGIN_C

typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t BOOL;
typedef uint32_t LCID;
typedef int32_t DISPID;
typedef int32_t MEMBERID;
typedef DWORD HREFTYPE;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef double DATE;

typedef char OLECHAR;
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

typedef struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#if defined(__cplusplus)
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
#else
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
#endif

/* HRESULT values */
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006L)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007L)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)
#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000EL)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000FL)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802BL)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_READREGDB ((HRESULT)0x80040150L)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200L)

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

/* Class contexts: only in-process servers exist here. */
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_ALL 0x17

/* VARIANT types; VT_BYREF combines with the others. */
enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_I8 = 20,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF
};

typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
typedef struct IClassFactory IClassFactory;
typedef struct ITypeInfo ITypeInfo;
typedef struct ITypeLib ITypeLib;

/* Currency: a 64-bit integer scaled by 10,000. */
typedef struct CY {
    int64_t int64;
} CY;

typedef struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        int64_t llVal;
        int32_t lVal;
        int16_t iVal;
        uint8_t bVal;
        double dblVal;
        DATE date;
        CY cyVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        int32_t* plVal;
        int16_t* piVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IDispatch** ppdispVal;
        struct VARIANT* pvarVal;
        void* byref;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } brecVal;
    };
} VARIANT;
typedef VARIANT VARIANTARG;

/* Arguments of IDispatch::Invoke, in reverse order of the call. */
typedef struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

/* What a member that failed reports (DISP_E_EXCEPTION). */
typedef struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    SCODE scode;
} EXCEPINFO;

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define MEMBERID_NIL DISPID_UNKNOWN

/* Type information. TYPEATTR, FUNCDESC and TLIBATTR carry the fields that the
 * libraries here describe; the rest of the interfaces' slots keep their order. */
typedef enum TYPEKIND {
    TKIND_ENUM,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION
} TYPEKIND;

typedef enum INVOKEKIND {
    INVOKE_FUNC = DISPATCH_METHOD,
    INVOKE_PROPERTYGET = DISPATCH_PROPERTYGET,
    INVOKE_PROPERTYPUT = DISPATCH_PROPERTYPUT,
    INVOKE_PROPERTYPUTREF = DISPATCH_PROPERTYPUTREF
} INVOKEKIND;

#define TYPEFLAG_FAPPOBJECT 0x1
#define TYPEFLAG_FCANCREATE 0x2
#define TYPEFLAG_FHIDDEN 0x10
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FDISPATCHABLE 0x1000
#define IMPLTYPEFLAG_FDEFAULT 0x1
#define IMPLTYPEFLAG_FSOURCE 0x2

typedef struct TYPEATTR {
    GUID guid;
    LCID lcid;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
} TYPEATTR;

typedef struct FUNCDESC {
    MEMBERID memid;
    INVOKEKIND invkind;
    int16_t cParams;
    int16_t cParamsOpt;
    int16_t oVft; /* byte offset of the member's slot in a dual interface's table */
    VARTYPE vtReturn;
} FUNCDESC;

typedef struct TLIBATTR {
    GUID guid;
    LCID lcid;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
} TLIBATTR;

OLE_END_C

#if defined(__cplusplus)

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) = 0;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
    virtual HRESULT GetTypeComp(void** comp) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
    virtual HRESULT GetVarDesc(UINT index, void** desc) = 0;
    virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) = 0;
    virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name,
                                WORD* ordinal) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
    virtual HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) = 0;
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT GetMops(MEMBERID id, BSTR* mops) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
    virtual void ReleaseVarDesc(void* desc) = 0;
};

struct ITypeLib : IUnknown {
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
    virtual HRESULT GetTypeComp(void** comp) = 0;
    virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;
    virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids,
                             uint16_t* found) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
};

#else /* C: the same tables, spelled out */

typedef struct IUnknownVtbl {
    HRESULT (*QueryInterface)(IUnknown* self, REFIID riid, void** object);
    ULONG (*AddRef)(IUnknown* self);
    ULONG (*Release)(IUnknown* self);
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

typedef struct IDispatchVtbl {
    HRESULT (*QueryInterface)(IDispatch* self, REFIID riid, void** object);
    ULONG (*AddRef)(IDispatch* self);
    ULONG (*Release)(IDispatch* self);
    HRESULT (*GetTypeInfoCount)(IDispatch* self, UINT* count);
    HRESULT (*GetTypeInfo)(IDispatch* self, UINT index, LCID lcid, ITypeInfo** info);
    HRESULT(*GetIDsOfNames)
    (IDispatch* self, REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
    HRESULT(*Invoke)
    (IDispatch* self, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
     VARIANT* result, EXCEPINFO* excep, UINT* argErr);
} IDispatchVtbl;
struct IDispatch {
    const IDispatchVtbl* lpVtbl;
};

typedef struct IClassFactoryVtbl {
    HRESULT (*QueryInterface)(IClassFactory* self, REFIID riid, void** object);
    ULONG (*AddRef)(IClassFactory* self);
    ULONG (*Release)(IClassFactory* self);
    HRESULT (*CreateInstance)(IClassFactory* self, IUnknown* outer, REFIID riid, void** object);
    HRESULT (*LockServer)(IClassFactory* self, BOOL lock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};

#endif

OLE_BEGIN_C

/* Interface identifiers of the layer. */
extern OLE_EXPORT const IID IID_NULL;
extern OLE_EXPORT const IID IID_IUnknown;
extern OLE_EXPORT const IID IID_IDispatch;
extern OLE_EXPORT const IID IID_IClassFactory;
extern OLE_EXPORT const IID IID_ITypeInfo;
extern OLE_EXPORT const IID IID_ITypeLib;

/* System strings: a 32-bit byte length stands before the first byte and a zero
 * after the last. Any library may free what another allocated. A null BSTR is
 * the empty string. */
OLE_EXPORT BSTR SysAllocString(LPCOLESTR text);
OLE_EXPORT BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
OLE_EXPORT BSTR SysAllocStringByteLen(const char* bytes, UINT length);
OLE_EXPORT UINT SysStringLen(BSTR s);
OLE_EXPORT UINT SysStringByteLen(BSTR s);
OLE_EXPORT void SysFreeString(BSTR s);

OLE_EXPORT void VariantInit(VARIANT* v);
/* Frees what the variant owns (its string, its object reference) and makes it
 * empty; by-reference variants own nothing. */
OLE_EXPORT HRESULT VariantClear(VARIANT* v);
OLE_EXPORT HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);

/* "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and back; CLSIDFromString takes the
 * braces optional. */
OLE_EXPORT HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
OLE_EXPORT int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);
OLE_EXPORT int IsEqualGUID(REFGUID a, REFGUID b);

/* Class creation through the registry file: a ProgID names a class id, the
 * class id names its in-process server, which is loaded and asked for the
 * class factory (DllGetClassObject). */
OLE_EXPORT HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
OLE_EXPORT HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid,
                                    void** object);
OLE_EXPORT HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                                    void** object);

/* The registry file: $XDG_CONFIG_HOME/Tarnlog/Registry.ini (else
 * ~/.config/Tarnlog). A key is a section ("CLSID\{...}"), a value a line in it.
 * RegGetString copies at most size - 1 bytes and a zero; it answers
 * REGDB_E_READREGDB when the value is missing. RegDeleteTree removes the key
 * and every key below it. */
OLE_EXPORT HRESULT RegSetString(const char* key, const char* name, const char* value);
OLE_EXPORT HRESULT RegGetString(const char* key, const char* name, char* buffer, UINT size);
OLE_EXPORT HRESULT RegDeleteTree(const char* key);
/* The registry file's path into buffer (as RegGetString); its length. */
OLE_EXPORT UINT RegFilePath(char* buffer, UINT size);

/* Message boxes of the companion libraries: task-modal, in the foreground. The
 * host that has a window system installs a handler; without one the text goes
 * to standard error as one line. The result is the button pressed (1 OK). */
#define MB_OK 0x0
#define MB_TASKMODAL 0x2000
#define MB_SETFOREGROUND 0x10000
typedef int (*MessageBoxHandler)(const char* text, const char* caption, UINT type);
OLE_EXPORT int MessageBox(const char* text, const char* caption, UINT type);
/* Installs the handler (a null one restores standard error); the previous one. */
OLE_EXPORT MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

/* What an in-process server exports. */
typedef HRESULT (*DllGetClassObjectFn)(REFCLSID clsid, REFIID riid, void** object);
typedef HRESULT (*DllCanUnloadNowFn)(void);
typedef HRESULT (*DllRegisterServerFn)(void);

OLE_END_C

#endif /* TARNLOG_OLE_H */
