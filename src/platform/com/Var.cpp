/*
 * Builds owned VARIANTs from plain values and converts between VARIANT and the system's Variant.
 * The factories fill a fresh Var, whose destructor later clears what it owns; From picks the
 * VARIANT type from the type held in the Variant. ToVariant goes the other way, first through
 * Deref and then through a by-reference pointer if there is one. Both raise a type mismatch for
 * values they cannot carry.
 */
#include "platform/com/Var.h"

#include "platform/RuntimeError.h"
#include "platform/com/Bstr.h"

#include <type_traits>

namespace com {
namespace {
// Being noreturn, it can end a branch of ToVariant that has no value to return.
[[noreturn]] void Mismatch() {
    throw RuntimeError(errnum::TypeMismatch, "Automation", "Type mismatch");
}
} // namespace

Var Var::Text(std::string_view s) {
    Var r;
    r.v_.vt = VT_BSTR;
    // Detach gives the string to the Var, whose destructor frees it.
    r.v_.bstrVal = Bstr(s).Detach();
    return r;
}

Var Var::Long(int32_t n) {
    Var r;
    r.v_.vt = VT_I4;
    r.v_.lVal = n;
    return r;
}

Var Var::Bool(bool b) {
    Var r;
    r.v_.vt = VT_BOOL;
    r.v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
}

Var Var::Object(IDispatch* d) {
    Var r;
    r.v_.vt = VT_DISPATCH;
    r.v_.pdispVal = d;
    // The Var's destructor releases one reference, so it needs one of its own.
    if (d) d->AddRef();
    return r;
}

// Stores only the address: the number must outlive the Var, and clearing the Var leaves it alone.
Var Var::ByRef(int32_t* n) {
    Var r;
    r.v_.vt = VT_I4 | VT_BYREF;
    r.v_.plVal = n;
    return r;
}

Var Var::From(const ::Variant& v) {
    Var r;
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            VARIANT& o = r.v_;
            if constexpr (std::is_same_v<T, std::monostate>) {
                o.vt = VT_EMPTY;
            } else if constexpr (std::is_same_v<T, NullValue>) {
                o.vt = VT_NULL;
            } else if constexpr (std::is_same_v<T, int16_t>) {
                o.vt = VT_I2;
                o.iVal = x;
            } else if constexpr (std::is_same_v<T, int32_t>) {
                o.vt = VT_I4;
                // Both widths become VT_R8, so a float comes back from ToVariant as a double.
                o.lVal = x;
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                o.vt = VT_R8;
                o.dblVal = x;
            } else if constexpr (std::is_same_v<T, Money>) {
                o.vt = VT_CY;
                // The raw integer crosses unscaled, and ToVariant hands it to FromRaw the same
                // way.
                o.cyVal.int64 = x.Raw();
            } else if constexpr (std::is_same_v<T, DateTime>) {
                o.vt = VT_DATE;
                o.date = x.Value();
            } else if constexpr (std::is_same_v<T, std::string>) {
                o.vt = VT_BSTR;
                o.bstrVal = Bstr(x).Detach();
            } else if constexpr (std::is_same_v<T, bool>) {
                o.vt = VT_BOOL;
                o.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
            } else if constexpr (std::is_same_v<T, uint8_t>) {
                o.vt = VT_UI1;
                o.bVal = x;
            } else if constexpr (std::is_same_v<T, int64_t>) {
                o.vt = VT_I8;
                o.llVal = x;
            } else {
                Mismatch();
            }
        },
        v.Raw());
    return r;
}

void Var::MoveTo(VARIANT* dest) {
    if (!dest) return;
    *dest = v_;
    // Reset without clearing, because dest now owns the string or reference and it must not be
    // released twice.
    VariantInit(&v_);
}

// Follows one level only. The result refers to the caller's storage and is valid only as long as
// that is.
const VARIANT& Deref(const VARIANT& v) {
    if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) return *v.pvarVal;
    return v;
}

::Variant ToVariant(const VARIANT& given) {
    const VARIANT& v = Deref(given);
    const bool ref = (v.vt & VT_BYREF) != 0;
    // This also catches a VT_VARIANT reference with a null pointer, which Deref returns unchanged.
    if (ref && !v.byref) Mismatch();
    switch (v.vt & ~VT_BYREF) {
    case VT_EMPTY:
        return {};
    case VT_NULL:
        return ::Variant::Null();
    case VT_I2:
        return ref ? *v.piVal : v.iVal;
    case VT_I4:
        return ref ? *v.plVal : v.lVal;
    case VT_R8:
        return ref ? *v.pdblVal : v.dblVal;
    case VT_CY:
        return Money::FromRaw(ref ? static_cast<CY*>(v.byref)->int64 : v.cyVal.int64);
    case VT_DATE:
        return DateTime(ref ? *static_cast<double*>(v.byref) : v.date);
    case VT_BSTR:
        return ToString(ref ? *v.pbstrVal : v.bstrVal);
    case VT_BOOL:
        // Any value other than zero counts as true, so 1 works as well as VARIANT_TRUE (-1).
        return (ref ? *v.pboolVal : v.boolVal) != VARIANT_FALSE;
    case VT_UI1:
        return ref ? *static_cast<uint8_t*>(v.byref) : v.bVal;
    case VT_I8:
        return ref ? *static_cast<int64_t*>(v.byref) : v.llVal;
    // A second level of VT_VARIANT reference ends here too, as do objects and error codes.
    default:
        Mismatch();
    }
}

} // namespace com
