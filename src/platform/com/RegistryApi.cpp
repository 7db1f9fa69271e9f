// The registry file as the exported routines offer it to callers and servers.
#include "platform/com/Ole.h"
#include "platform/com/Registry.h"

#include <algorithm>
#include <cstring>

namespace {

// Returns the full length without the terminator, even when the copy is cut short. With "abcdef"
// and size 4 the buffer gets "abc" and a zero, and the result is 6. A null buffer or size 0 only
// measures.
UINT CopyOut(const std::string& value, char* buffer, UINT size) {
    if (buffer && size > 0) {
        const size_t n = std::min<size_t>(value.size(), size - 1);
        std::memcpy(buffer, value.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<UINT>(value.size());
}

} // namespace

extern "C" {

HRESULT RegSetString(const char* key, const char* name, const char* value) {
    if (!key || !name || !value) return E_INVALIDARG;
    return com::registry::Set(key, name, value) ? S_OK : REGDB_E_WRITEREGDB;
}

// With a null buffer the result still tells whether the value exists.
HRESULT RegGetString(const char* key, const char* name, char* buffer, UINT size) {
    if (!key || !name) return E_INVALIDARG;
    auto value = com::registry::Get(key, name);
    if (!value) return REGDB_E_READREGDB;
    CopyOut(*value, buffer, size);
    return S_OK;
}

HRESULT RegDeleteTree(const char* key) {
    // An empty key is caught here, else DeleteTree's refusal would be reported as a write error.
    if (!key || !*key) return E_INVALIDARG;
    return com::registry::DeleteTree(key) ? S_OK : REGDB_E_WRITEREGDB;
}

UINT RegFilePath(char* buffer, UINT size) {
    return CopyOut(com::registry::FilePath(), buffer, size);
}

} // extern "C"
