// An owned VARIANT (cleared when it goes) and the conversions between VARIANTs
// and the system's own Variant.
#pragma once

#include "platform/Variant.h"
#include "platform/com/Ole.h"

#include <string>
#include <string_view>

namespace com {

class Var {
public:
    Var() { VariantInit(&v_); }
    ~Var() { VariantClear(&v_); }
    Var(Var&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
    Var& operator=(Var&& o) noexcept {
        if (this != &o) {
            VariantClear(&v_);
            v_ = o.v_;
            VariantInit(&o.v_);
        }
        return *this;
    }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;

    static Var Text(std::string_view s);
    static Var Long(int32_t n);
    static Var Bool(bool b);
    // Takes a reference of its own (a null object is Nothing).
    static Var Object(IDispatch* d);
    static Var ByRef(int32_t* n);
    // Empty, numbers, currency, dates, texts and Booleans; other values raise 13.
    static Var From(const ::Variant& v);

    const VARIANT& Get() const { return v_; }
    VARIANT* Ptr() { return &v_; }
    // For a routine that fills a VARIANT* out argument: what it held is cleared first.
    VARIANT* Out() {
        VariantClear(&v_);
        return &v_;
    }
    // Hands the value to a caller's VARIANT (which must be empty or cleared).
    void MoveTo(VARIANT* dest);
    VARTYPE Type() const { return v_.vt; }

private:
    VARIANT v_;
};

// The value a VARIANT holds (a by-reference one is read through), as the
// system's Variant; objects and unknown types raise 13 (type mismatch).
::Variant ToVariant(const VARIANT& v);
// The VARIANT behind a by-reference variant (VT_VARIANT | VT_BYREF), else v itself.
const VARIANT& Deref(const VARIANT& v);

} // namespace com
