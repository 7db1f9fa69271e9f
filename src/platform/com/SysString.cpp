// System strings: one allocation holds the 32-bit byte length, the bytes and a
// terminating zero; the string's address is that of its first byte.
#include "platform/com/Ole.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
// two zero bytes: a reader that expects a wide terminator stops as well
constexpr size_t kTerminator = 2;

BSTR Allocate(const char* bytes, UINT length) {
    if (length > std::numeric_limits<uint32_t>::max() - kPrefix - kTerminator) return nullptr;
    auto* block = static_cast<char*>(std::malloc(kPrefix + length + kTerminator));
    if (!block) return nullptr;
    const uint32_t size = length;
    std::memcpy(block, &size, kPrefix);
    BSTR s = block + kPrefix;
    if (bytes)
        std::memcpy(s, bytes, length);
    else
        std::memset(s, 0, length);
    std::memset(s + length, 0, kTerminator);
    return s;
}

} // namespace

extern "C" {

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    return Allocate(text, static_cast<UINT>(std::strlen(text)));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    return Allocate(text, length);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
    return Allocate(bytes, length);
}

UINT SysStringByteLen(BSTR s) {
    if (!s) return 0;
    uint32_t size;
    std::memcpy(&size, s - kPrefix, kPrefix);
    return size;
}

UINT SysStringLen(BSTR s) {
    return SysStringByteLen(s) / sizeof(OLECHAR);
}

void SysFreeString(BSTR s) {
    if (s) std::free(s - kPrefix);
}

} // extern "C"
