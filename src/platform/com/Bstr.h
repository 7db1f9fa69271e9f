// An owned system string: freed when it goes, handed out to a caller with
// Detach. Text is UTF-8 bytes.
#pragma once

#include "platform/com/Ole.h"

#include <string>
#include <string_view>
#include <utility>

namespace com {

// The bytes of a system string (a null one is empty).
inline std::string ToString(BSTR s) {
    return s ? std::string(s, SysStringByteLen(s)) : std::string();
}

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view text)
        : s_(SysAllocStringByteLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(s_); }
    Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Bstr& operator=(Bstr&& o) noexcept {
        if (this != &o) {
            SysFreeString(s_);
            s_ = std::exchange(o.s_, nullptr);
        }
        return *this;
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    // Takes ownership of a string allocated elsewhere.
    static Bstr Adopt(BSTR s) {
        Bstr b;
        b.s_ = s;
        return b;
    }

    BSTR Get() const { return s_; }
    // For a routine that fills a BSTR* out argument: what it held is freed first.
    BSTR* Out() {
        SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }
    BSTR Detach() { return std::exchange(s_, nullptr); }
    std::string Str() const { return ToString(s_); }

private:
    BSTR s_ = nullptr;
};

} // namespace com
