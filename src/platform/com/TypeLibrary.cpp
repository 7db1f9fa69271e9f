/*
 * Answers ITypeLib and ITypeInfo calls from a description held in memory. TypeLibrary takes over
 * the description and makes one TypeInfo for each type, which points into it and spreads the
 * type's members into a list of functions. The infos share the library's reference count, so a
 * caller who holds one info keeps the whole library alive. Types refer to each other by position:
 * GetRefTypeOfImplType hands out a position, and GetRefTypeInfo turns it back into an info.
 */
#include "platform/com/TypeLibrary.h"

#include "platform/com/Bstr.h"
#include "platform/com/Object.h"

#include <algorithm>
#include <memory>
#include <strings.h>

namespace com {
namespace {

// Declared ahead because TypeInfo keeps a reference to it. The TypeInfo methods that call into the
// library are defined after both classes.
class TypeLibrary;

// One function of a type: a member in one of its invoke kinds.
struct Function {
    // Points into the library's description and is not owned.
    const MemberInfo* member;
    INVOKEKIND kind;
    // Position in the function table; a negative one means that there is no table entry to report.
    short slot;
};

// A type's information; its references are those of its library.
class TypeInfo final : public ITypeInfo {
public:
    TypeInfo(TypeLibrary& library, const TypeDescription& type, UINT index);

    HRESULT QueryInterface(REFIID iid, void** out) override {
        // An unknown interface sets the output to null before the error is returned.
        if (!out) return E_POINTER;
        *out =
            iid == IID_IUnknown || iid == IID_ITypeInfo ? static_cast<ITypeInfo*>(this) : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeAttr(TYPEATTR** attr) override {
        if (!attr) return E_INVALIDARG;
        // make_unique zeroes the structure, so fields not set below read as 0.
        auto a = std::make_unique<TYPEATTR>();
        a->guid = type_.guid;
        a->memidConstructor = a->memidDestructor = MEMBERID_NIL;
        a->typekind = type_.kind;
        a->cFuncs = static_cast<WORD>(functions_.size());
        a->cImplTypes = static_cast<WORD>(type_.implemented.size());
        // The table size follows from the highest slot, but is at least the 7 entries of
        // IDispatch. With 8-byte pointers, a highest slot of 9 gives 10 entries and 80 bytes;
        // slots up to 6 give 56.
        short slots = 7; // the table of IDispatch
        for (const Function& f : functions_)
            slots = std::max<short>(slots, static_cast<short>(f.slot + 1));
        a->cbSizeVft = static_cast<WORD>(slots * sizeof(void*));
        a->wTypeFlags = type_.flags;
        a->wMajorVerNum = majorVersion_;
        a->wMinorVerNum = minorVersion_;
        *attr = a.release();
        return S_OK;
    }
    // The attribute block was allocated with new and released to the caller, so it must come back
    // here to be deleted. Null does nothing.
    void ReleaseTypeAttr(TYPEATTR* attr) override { std::unique_ptr<TYPEATTR> gone(attr); }

    // The index counts functions, not members: a property that can be read and written has two
    // entries with the same memid.
    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override {
        if (!desc) return E_INVALIDARG;
        if (index >= functions_.size()) return TYPE_E_ELEMENTNOTFOUND;
        const Function& f = functions_[index];
        auto d = std::make_unique<FUNCDESC>();
        d->memid = f.member->id;
        d->invkind = f.kind;
        // A property put takes the assigned value as one more parameter, so a property with one
        // index has 1 parameter for get and 2 for put.
        d->cParams =
            static_cast<int16_t>(f.member->params.size() + (f.kind & INVOKE_PROPERTYPUT ? 1 : 0));
        d->cParamsOpt = static_cast<int16_t>(f.member->optional);
        // The offset is in bytes: slot 9 gives 72 with 8-byte pointers.
        d->oVft = static_cast<int16_t>(f.slot < 0 ? 0 : f.slot * sizeof(void*));
        d->vtReturn = VT_HRESULT;
        *desc = d.release();
        return S_OK;
    }
    void ReleaseFuncDesc(FUNCDESC* desc) override { std::unique_ptr<FUNCDESC> gone(desc); }

    // Gives the member's name first and then its parameter names, up to maxNames. With three
    // parameters and room for two names, the caller gets the member and its first parameter, and
    // count is 2. The caller owns the returned strings.
    HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override {
        if (!names || !count) return E_INVALIDARG;
        *count = 0;
        const MemberInfo* m = Find(id);
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        std::vector<std::string> all{m->name};
        all.insert(all.end(), m->params.begin(), m->params.end());
        for (const std::string& n : all) {
            if (*count >= maxNames) break;
            names[(*count)++] = Bstr(n).Detach();
        }
        return S_OK;
    }

    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        return IDsOfNames(type_.members, names, count, ids);
    }

    HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        if (!instance) return E_INVALIDARG;
        // The cast from void* adjusts nothing, so instance must be exactly the object's IDispatch
        // pointer. The call goes to the object itself, and this type's member list is not
        // consulted.
        return static_cast<IDispatch*>(instance)->Invoke(id, IID_NULL, 0, flags, params, result,
                                                         excep, argErr);
    }

    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext,
                             BSTR* helpFile) override {
        std::string n, d;
        // MEMBERID_NIL asks about the type itself. Members carry no help text here, so their doc
        // is made from an empty string.
        if (id == MEMBERID_NIL) {
            n = type_.name;
            d = type_.doc;
        } else if (const MemberInfo* m = Find(id)) {
            n = m->name;
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        // Each output is optional; strings handed out belong to the caller.
        if (name) *name = Bstr(n).Detach();
        if (doc) *doc = Bstr(d).Detach();
        if (helpContext) *helpContext = 0;
        if (helpFile) *helpFile = nullptr;
        return S_OK;
    }

    // The reference is the type's position in the library, so it means something only to infos of
    // the same library.
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
        if (!ref) return E_INVALIDARG;
        if (index >= type_.implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
        *ref = static_cast<HREFTYPE>(type_.implemented[index].type);
        return S_OK;
    }
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override {
        if (!flags) return E_INVALIDARG;
        if (index >= type_.implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
        *flags = type_.implemented[index].flags;
        return S_OK;
    }
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;

    HRESULT GetTypeComp(void**) override { return E_NOTIMPL; }
    // Properties are described as get and put functions, so there is no variable to find at any
    // index.
    HRESULT GetVarDesc(UINT, void**) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetMops(MEMBERID, BSTR* mops) override {
        if (mops) *mops = nullptr;
        return S_OK;
    }
    void ReleaseVarDesc(void*) override {}

    // Set by TypeLibrary right after construction and reported by GetTypeAttr.
    WORD majorVersion_ = 1, minorVersion_ = 0;

private:
    // If two members share an id, the first one wins. The pointer stays valid as long as the
    // library does.
    const MemberInfo* Find(MEMBERID id) const {
        for (const MemberInfo& m : type_.members)
            if (m.id == id) return &m;
        return nullptr;
    }

    TypeLibrary& library_;
    // Refers to an element of the library's type list, so that list must not change once the infos
    // exist.
    const TypeDescription& type_;
    UINT index_;
    std::vector<Function> functions_;
};

class TypeLibrary final : public Object<TypeLibrary, ITypeLib> {
public:
    explicit TypeLibrary(LibraryDescription d) : d_(std::move(d)) {
        // The infos are built from d_ and not from the parameter, whose contents have been moved
        // away.
        for (size_t i = 0; i < d_.types.size(); ++i) {
            infos_.push_back(std::make_unique<TypeInfo>(*this, d_.types[i], static_cast<UINT>(i)));
            infos_.back()->majorVersion_ = d_.major;
            infos_.back()->minorVersion_ = d_.minor;
        }
    }

    void* FindInterface(REFIID iid) {
        // The cast matters because the result travels as void*: it must be the address of the
        // ITypeLib part.
        return iid == IID_ITypeLib ? static_cast<ITypeLib*>(this) : nullptr;
    }

    UINT GetTypeInfoCount() override { return static_cast<UINT>(infos_.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *info = infos_[index].get();
        (*info)->AddRef();
        return S_OK;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_INVALIDARG;
        if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = d_.types[index].kind;
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        // The first type with the GUID wins, and GetTypeInfo adds the reference for the caller.
        for (size_t i = 0; i < d_.types.size(); ++i)
            if (d_.types[i].guid == guid) return GetTypeInfo(static_cast<UINT>(i), info);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** attr) override {
        if (!attr) return E_INVALIDARG;
        auto a = std::make_unique<TLIBATTR>();
        a->guid = d_.guid;
        a->wMajorVerNum = d_.major;
        a->wMinorVerNum = d_.minor;
        *attr = a.release();
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* attr) override { std::unique_ptr<TLIBATTR> gone(attr); }
    HRESULT GetTypeComp(void**) override { return E_NOTIMPL; }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                             BSTR* helpFile) override {
        // Index -1 stands for the library itself; the others are type positions, answered by the
        // type's own info.
        if (index == -1) {
            if (name) *name = Bstr(d_.name).Detach();
            if (doc) *doc = Bstr(d_.doc).Detach();
            if (helpContext) *helpContext = 0;
            if (helpFile) *helpFile = nullptr;
            return S_OK;
        }
        if (index < 0 || static_cast<size_t>(index) >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        return infos_[static_cast<size_t>(index)]->GetDocumentation(MEMBERID_NIL, name, doc,
                                                                    helpContext, helpFile);
    }
    // Compares without regard to letter case and covers type and member names, but not parameter
    // names.
    HRESULT IsName(LPOLESTR name, ULONG, BOOL* found) override {
        if (!name || !found) return E_INVALIDARG;
        *found = 0;
        for (const TypeDescription& t : d_.types) {
            *found |= strcasecmp(t.name.c_str(), name) == 0;
            for (const MemberInfo& m : t.members)
                *found |= strcasecmp(m.name.c_str(), name) == 0;
        }
        return S_OK;
    }
    HRESULT FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, uint16_t* found) override {
        // Callers that read the count despite the error see no matches.
        if (found) *found = 0;
        return E_NOTIMPL;
    }

    // Returns a borrowed pointer; whoever passes it on must add a reference.
    ITypeInfo* Info(size_t i) { return i < infos_.size() ? infos_[i].get() : nullptr; }

private:
    // Declared before infos_, so it is destroyed after the infos that point into it.
    LibraryDescription d_;
    std::vector<std::unique_ptr<TypeInfo>> infos_;
};

TypeInfo::TypeInfo(TypeLibrary& library, const TypeDescription& type, UINT index)
    : library_(library), type_(type), index_(index) {
    // The order here fixes the indexes of GetFuncDesc: a read-write property followed by a method
    // gives get 0, put 1 and method 2. The loop variable must stay a reference, since its address
    // is stored.
    for (const MemberInfo& m : type_.members) {
        if (m.get) functions_.push_back({&m, INVOKE_PROPERTYGET, m.getSlot});
        if (m.put) functions_.push_back({&m, INVOKE_PROPERTYPUT, m.putSlot});
        if (m.call) functions_.push_back({&m, INVOKE_FUNC, m.callSlot});
    }
}

// An info has no count of its own. The library's unique_ptr owns it, so Release never deletes the
// info alone.
ULONG TypeInfo::AddRef() {
    return library_.AddRef();
}
ULONG TypeInfo::Release() {
    return library_.Release();
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
    // A reference out of range makes Info return null, which is reported as not found.
    if (!info) return E_INVALIDARG;
    *info = library_.Info(ref);
    if (!*info) return TYPE_E_ELEMENTNOTFOUND;
    (*info)->AddRef();
    return S_OK;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    if (!lib) return E_INVALIDARG;
    *lib = &library_;
    library_.AddRef();
    if (index) *index = index_;
    return S_OK;
}

} // namespace

ComPtr<ITypeLib> BuildTypeLibrary(LibraryDescription description) {
    // The pointer moves to the interface type by Detach and Adopt, with no AddRef here.
    ComPtr<TypeLibrary> lib = TypeLibrary::Create(std::move(description));
    return ComPtr<ITypeLib>::Adopt(lib.Detach());
}

ComPtr<ITypeInfo> TypeInfoOf(ITypeLib* library, const GUID& guid) {
    ComPtr<ITypeInfo> info;
    // The result code can be ignored because a failed lookup leaves the pointer null.
    if (library) library->GetTypeInfoOfGuid(guid, info.Out());
    return info;
}

} // namespace com
