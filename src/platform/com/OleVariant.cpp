// VARIANT lifetime: what a variant owns is its string or its object reference.
#include "platform/com/Ole.h"

#include <cstring>

namespace {

// VT_BYREF is masked off, so a by-reference type is known when its base type is. VT_ARRAY is not,
// so an array matches no case and is refused.
bool KnownType(VARTYPE vt) {
    switch (vt & ~VT_BYREF) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_UI1:
    case VT_I8:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" {

void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (!KnownType(v->vt)) return DISP_E_BADVARTYPE;
    // A by-reference variant only borrows its target, so nothing is freed for it.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt == VT_BSTR)
            SysFreeString(v->bstrVal);
        else if ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && v->punkVal)
            v->punkVal->Release();
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
    if (!dest || !source) return E_INVALIDARG;
    if (!KnownType(source->vt)) return DISP_E_BADVARTYPE;
    if (dest == source) return S_OK;
    // The copy gets its own string or reference before dest is cleared, as clearing could release
    // the last object that keeps the source's value alive. Running out of memory thus leaves dest
    // untouched.
    VARIANT copy = *source;
    if (source->vt == VT_BSTR && source->bstrVal) {
        // Copying by byte length keeps zeros inside the text.
        copy.bstrVal = SysAllocStringByteLen(source->bstrVal, SysStringByteLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && source->punkVal) {
        source->punkVal->AddRef();
    }
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        // dest has an unknown type and stays as it was; the new string or reference is given back.
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

} // extern "C"
