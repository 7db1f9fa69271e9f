/*
 * Implements both ends of a late-bound call. On the called side IDsOfNames turns names into ids,
 * and Run finds the member, checks the flags and argument count, and hands a DispArgs to the
 * runner. What the runner throws is turned into an HRESULT there, so the accessors of DispArgs may
 * simply throw. On the caller's side CallByName packs the arguments, makes the two IDispatch calls
 * and turns a failed HRESULT back into a RuntimeError.
 */
#include "platform/com/Dispatch.h"

#include "platform/RuntimeError.h"
#include "platform/com/ComError.h"

#include <strings.h>

namespace com {
namespace {

const DISPPARAMS kNoArguments{nullptr, nullptr, 0, 0};

// The reset to null pointers keeps a second call from freeing the same strings again.
void FreeExcepInfo(EXCEPINFO& e) {
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrHelpFile);
    e = EXCEPINFO{};
}

} // namespace

// ---- arguments

DispArgs::DispArgs(const DISPPARAMS& params, bool withPutValue)
    : params_(params), count_(params.cArgs - (withPutValue && params.cArgs > 0 ? 1 : 0)) {}

// An argument can be left out in two ways: the list is too short, or its place holds the error
// value DISP_E_PARAMNOTFOUND, as when a caller skips one in the middle.
bool DispArgs::Missing(size_t i) const {
    if (i >= count_) return true;
    const VARIANT& v = At(i);
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// Arguments arrive last first, and Position maps the declared order onto that. There is no range
// check, so i must be below count_.
const VARIANT& DispArgs::At(size_t i) const {
    return params_.rgvarg[Position(i)];
}

std::string DispArgs::Text(size_t i) const {
    if (Missing(i)) return "";
    try {
        return ToVariant(At(i)).ToString();
    } catch (const RuntimeError&) {
        // Carries the index within rgvarg, not the declared one, because that is what Run reports
        // through argErr.
        throw BadArgument{Position(i)};
    }
}

int32_t DispArgs::Long(size_t i) const {
    if (Missing(i)) return 0;
    try {
        return ToVariant(At(i)).ToLong();
    } catch (const RuntimeError&) {
        throw BadArgument{Position(i)};
    }
}

namespace {
// Empty and Null count as no object and give a null pointer; a value that is neither these nor an
// object raises BadArgument.
ComPtr<IDispatch> ObjectOf(const VARIANT& given, UINT position) {
    const VARIANT& v = Deref(given);
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return nullptr;
    case VT_DISPATCH:
        return ComPtr<IDispatch>(v.pdispVal);
    case VT_DISPATCH | VT_BYREF:
        return ComPtr<IDispatch>(v.ppdispVal ? *v.ppdispVal : nullptr);
    case VT_UNKNOWN: {
        if (!v.punkVal) return nullptr;
        ComPtr<IDispatch> d;
        // QueryInterface has already added the reference that d holds, so none is added here.
        if (SUCCEEDED(v.punkVal->QueryInterface(IID_IDispatch, d.OutVoid()))) return d;
        break;
    }
    default:
        break;
    }
    throw DispArgs::BadArgument{position};
}
} // namespace

ComPtr<IDispatch> DispArgs::Object(size_t i) const {
    if (Missing(i)) return nullptr;
    return ObjectOf(At(i), Position(i));
}

// Writes only through a by-reference Long or Variant. Any other argument is silently left as it
// is, so a caller not interested in the result may pass a plain value.
void DispArgs::SetLong(size_t i, int32_t n) const {
    if (i >= count_) return;
    const VARIANT& v = At(i);
    if (v.vt == (VT_I4 | VT_BYREF) && v.plVal) {
        *v.plVal = n;
    } else if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) {
        // Clearing first releases a string or object the caller's variant still holds, which
        // overwriting would leak.
        VariantClear(v.pvarVal);
        v.pvarVal->vt = VT_I4;
        v.pvarVal->lVal = n;
    }
}

// Run lets a property put through only with exactly one argument, so the new value is at index 0.
const VARIANT& DispArgs::PutValue() const {
    return params_.rgvarg[0];
}

std::string DispArgs::PutText() const {
    try {
        return ToVariant(PutValue()).ToString();
    } catch (const RuntimeError&) {
        throw BadArgument{0};
    }
}

int32_t DispArgs::PutLong() const {
    try {
        return ToVariant(PutValue()).ToLong();
    } catch (const RuntimeError&) {
        throw BadArgument{0};
    }
}

ComPtr<IDispatch> DispArgs::PutObject() const {
    return ObjectOf(PutValue(), 0);
}

// ---- the table

HRESULT IDsOfNames(const std::vector<MemberInfo>& members, LPOLESTR* names, UINT count,
                   DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // Set for all names beforehand, so after a partial failure the caller can see which ones were
    // not found.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    const MemberInfo* member = nullptr;
    for (const MemberInfo& m : members)
        if (names[0] && strcasecmp(m.name.c_str(), names[0]) == 0) member = &m;
    if (!member) return DISP_E_UNKNOWNNAME;
    ids[0] = member->id;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
        // A parameter's id is its index in declared order: for ConnectionString, UserID, Password,
        // Options the name Password gives 2.
        for (size_t p = 0; p < member->params.size(); ++p)
            if (names[i] && strcasecmp(member->params[p].c_str(), names[i]) == 0)
                ids[i] = static_cast<DISPID>(p);
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispatchTableBase::Run(DISPID id, WORD flags, DISPPARAMS* given, VARIANT* result,
                               EXCEPINFO* excep, UINT* argErr, const std::string& source,
                               const Runner& run) const {
    const DISPPARAMS& params = given ? *given : kNoArguments;
    if (params.cArgs > 0 && !params.rgvarg) return E_INVALIDARG;
    // The size of the list stands for "not found", as no member has that index.
    size_t index = members_.size();
    for (size_t i = 0; i < members_.size(); ++i)
        if (members_[i].id == id) index = i;
    if (index == members_.size()) return DISP_E_MEMBERNOTFOUND;
    const MemberInfo& m = members_[index];

    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    CallKind kind;
    if (put) {
        if (!m.put) return DISP_E_MEMBERNOTFOUND;
        // By the IDispatch convention the new value of a property comes as a named argument with
        // the id DISPID_PROPERTYPUT.
        if (params.cNamedArgs != 1 || !params.rgdispidNamedArgs ||
            params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
        if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
        kind = CallKind::Put;
    } else {
        if (params.cNamedArgs != 0) return DISP_E_NONAMEDARGS;
        // Late-bound callers often set the method and get flags together; a method is then
        // preferred, and a bare method flag also reaches a property.
        if ((flags & DISPATCH_METHOD) && m.call)
            kind = CallKind::Method;
        else if ((flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) && m.get)
            kind = CallKind::Get;
        else
            return DISP_E_MEMBERNOTFOUND;
        const size_t most = m.params.size();
        // With 3 parameters of which 2 are optional, 1 to 3 arguments pass.
        const size_t least = most - static_cast<size_t>(m.optional);
        if (params.cArgs > most || params.cArgs < least) return DISP_E_BADPARAMCOUNT;
    }

    DispArgs args(params, put);
    Var r;
    try {
        run(index, kind, args, r);
    } catch (const DispArgs::BadArgument& bad) {
        if (argErr) *argErr = bad.position;
        return DISP_E_TYPEMISMATCH;
    } catch (const RuntimeError& e) {
        FillExcepInfo(excep, e);
        return DISP_E_EXCEPTION;
    } catch (const std::exception& e) {
        FillExcepInfo(excep, RuntimeError::From(e, source));
        return DISP_E_EXCEPTION;
    }
    // the caller's result variant is uninitialised memory by contract: written, not cleared
    if (result) r.MoveTo(result);
    return S_OK;
}

// ---- the caller's side

Var CallByName(IDispatch* object, const std::string& name, WORD flags,
               const std::vector<const VARIANT*>& args) {
    if (!object) throw RuntimeError(91, name, "Object variable or With block variable not set");
    // GetIDsOfNames takes a pointer to non-const text, hence the copy.
    std::string text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) throw ErrorOfHResult(hr, nullptr, name);

    // These are shallow copies in the reversed order that rgvarg needs. The caller's variants
    // still own their contents, so the copies must not be cleared.
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        reversed.push_back(**it);
    DISPID putId = DISPID_PROPERTYPUT;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    DISPPARAMS params{reversed.data(), put ? &putId : nullptr, static_cast<UINT>(reversed.size()),
                      put ? 1u : 0u};
    Var result;
    EXCEPINFO excep{};
    UINT argErr = 0;
    hr = object->Invoke(id, IID_NULL, 0, flags, &params, put ? nullptr : result.Ptr(), &excep,
                        &argErr);
    if (FAILED(hr)) {
        // The error copies the texts out of excep, so it has to be built before the strings are
        // freed.
        RuntimeError e = ErrorOfHResult(hr, &excep, name);
        FreeExcepInfo(excep);
        throw e;
    }
    FreeExcepInfo(excep);
    return result;
}

} // namespace com
