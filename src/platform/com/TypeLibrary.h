// Type information built into a library from descriptions of its types: the
// member names, dispatch ids, invoke kinds and table slots, the GUIDs and the
// help texts, answered through ITypeLib and ITypeInfo.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Ole.h"

#include <string>
#include <vector>

namespace com {

struct TypeDescription {
    GUID guid{};
    std::string name, doc;
    TYPEKIND kind = TKIND_DISPATCH;
    WORD flags = 0;
    // dispatch ids and names; each kind a member answers is one function
    std::vector<MemberInfo> members;
    // a coclass's interfaces: positions in the library's types, with IMPLTYPEFLAG_*
    struct Implemented {
        size_t type;
        INT flags;
    };
    std::vector<Implemented> implemented;
};

struct LibraryDescription {
    GUID guid{};
    std::string name, doc;
    WORD major = 1, minor = 0;
    std::vector<TypeDescription> types;
};

ComPtr<ITypeLib> BuildTypeLibrary(LibraryDescription description);

// The library's type information for a GUID (null when it has none).
ComPtr<ITypeInfo> TypeInfoOf(ITypeLib* library, const GUID& guid);

} // namespace com
