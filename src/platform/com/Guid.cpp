/*
 * Defines the layer's interface identifiers and the C routines that parse, print and compare
 * GUIDs, handing the work to the C++ helpers of Guid.h.
 */
#include "platform/com/Guid.h"

extern "C" {

const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

} // extern "C"

extern "C" {

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    auto g = com::ParseGuid(text ? text : "");
    // A failed parse returns before the assignment, so the caller's clsid keeps its old value.
    if (!g) return CO_E_CLASSSTRING;
    *clsid = *g;
    return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
    const std::string t = com::GuidText(guid);
    // GuidText gives 38 characters, so the buffer needs 39 bytes with the zero; a smaller one is
    // left unwritten.
    if (!buffer || size < static_cast<int>(t.size()) + 1) return 0;
    std::memcpy(buffer, t.c_str(), t.size() + 1);
    return static_cast<int>(t.size()) + 1;
}

int IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}

} // extern "C"
