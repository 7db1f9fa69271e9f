// A value of any of the system's basic types, tagged with its OLE VARTYPE
// number. Used by the log's procedure traces and by fields read from the database.
#pragma once

#include "platform/DateTime.h"
#include "platform/Money.h"

#include <cstdint>
#include <string>
#include <variant>

namespace vt {
constexpr int Empty = 0, Null = 1, I2 = 2, I4 = 3, R4 = 4, R8 = 5, CY = 6, Date = 7, BSTR = 8,
              Dispatch = 9, Bool = 11, UI1 = 17, I8 = 20, Array = 8192;
}

// Stands for an object or an array in a trace: only its type name and its
// VARTYPE number are shown.
struct TypeTag {
    std::string typeName;
    int vartype = vt::Dispatch;
    bool operator==(const TypeTag&) const = default;
};

struct NullValue {
    bool operator==(const NullValue&) const = default;
};

class Variant {
public:
    using Storage = std::variant<std::monostate, NullValue, int16_t, int32_t, float, double, Money,
                                 DateTime, std::string, TypeTag, bool, uint8_t, int64_t>;

    Variant() = default;
    Variant(NullValue n) : v_(n) {}
    Variant(int16_t x) : v_(x) {}
    Variant(int32_t x) : v_(x) {}
    Variant(int64_t x) : v_(x) {}
    Variant(long long x) : v_(static_cast<int64_t>(x)) {}
    Variant(uint8_t x) : v_(x) {}
    Variant(float x) : v_(x) {}
    Variant(double x) : v_(x) {}
    Variant(Money x) : v_(x) {}
    Variant(DateTime x) : v_(x) {}
    Variant(bool x) : v_(x) {}
    Variant(std::string x) : v_(std::move(x)) {}
    Variant(const char* x) : v_(std::string(x)) {}
    Variant(TypeTag t) : v_(std::move(t)) {}

    static Variant Null() { return Variant(NullValue{}); }

    int VarType() const;
    bool IsEmpty() const { return v_.index() == 0; }
    bool IsNull() const { return v_.index() == 1; }
    bool IsText() const { return std::holds_alternative<std::string>(v_); }
    const Storage& Raw() const { return v_; }

    // VB conversion rules: Null raises 94, a text that is no number raises 13,
    // a value beyond the target's range raises 6. Empty converts to 0 / "".
    std::string ToString() const;
    int32_t ToLong() const;    // rounds half to even, as CLng
    int16_t ToInt() const;     // rounds half to even, as CInt
    uint8_t ToByte() const;
    int64_t ToInt64() const;
    double ToDouble() const;
    Money ToMoney() const;
    bool ToBool() const;       // non-zero numbers and "True" are true
    DateTime ToDate() const;

    // Text with a null given as empty text (the system's usual null guard).
    std::string ToStringOrEmpty() const { return IsNull() ? std::string() : ToString(); }
    // A text handed over without a copy (the Variant holds empty text then);
    // any other value as ToString gives it.
    std::string TakeText() {
        if (auto* text = std::get_if<std::string>(&v_)) return std::move(*text);
        return ToString();
    }

    bool operator==(const Variant& o) const;

private:
    Storage v_;
};
