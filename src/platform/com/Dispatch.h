// IDispatch from a table of members: names and dispatch ids, argument counts,
// and the property get, property put and method handler of each member. The
// table checks the call (member, kind, argument count, named arguments) and
// turns a run-time error of a handler into DISP_E_EXCEPTION with its number
// and text. CallByName is the other side: a late-bound call by member name.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "platform/com/Ole.h"
#include "platform/com/Var.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace com {

// The arguments of one call in the caller's order (DISPPARAMS holds them in
// reverse). A conversion that fails raises BadArgument, which the table
// answers with DISP_E_TYPEMISMATCH and the argument's position.
class DispArgs {
public:
    struct BadArgument {
        UINT position; // index into rgvarg
    };

    DispArgs(const DISPPARAMS& params, bool withPutValue);

    size_t Count() const { return count_; }
    // True for an argument the caller left out (beyond the count, or a
    // VT_ERROR "parameter not found").
    bool Missing(size_t i) const;
    const VARIANT& At(size_t i) const;
    std::string Text(size_t i) const;
    int32_t Long(size_t i) const;
    // An object argument (Nothing, Empty and Null give null).
    ComPtr<IDispatch> Object(size_t i) const;
    // Writes a number back through a by-reference argument; a by-value one
    // keeps the caller's value.
    void SetLong(size_t i, int32_t n) const;

    // The value a property put assigns.
    const VARIANT& PutValue() const;
    std::string PutText() const;
    int32_t PutLong() const;
    ComPtr<IDispatch> PutObject() const;

private:
    UINT Position(size_t i) const { return static_cast<UINT>(params_.cArgs - 1 - i); }
    const DISPPARAMS& params_;
    size_t count_;
};

// One member of a dispatch interface. A handler missing for a kind means the
// member does not answer that kind. Slots are the positions in a dual
// interface's table (-1 when the member has none there).
inline constexpr size_t kMaxArguments = 4;

template <class T> struct DispMember {
    using Handler = void (*)(T& self, const DispArgs& args, Var& result);
    const char* name = "";
    DISPID id = 0;
    // argument names of get and method, as many as the member takes
    std::array<const char*, kMaxArguments> params = {};
    int optional = 0; // how many of the last params may be left out
    Handler get = nullptr, put = nullptr, call = nullptr;
    short getSlot = -1, putSlot = -1, callSlot = -1;
};

// What the table knows of a member without its handlers (the type information
// is built from it).
struct MemberInfo {
    std::string name;
    DISPID id = 0;
    std::vector<std::string> params;
    int optional = 0;
    bool get = false, put = false, call = false;
    short getSlot = -1, putSlot = -1, callSlot = -1;
};

enum class CallKind { Get, Put, Method };

// GetIDsOfNames over members: the member's id for names[0] and its argument
// positions for the rest, names matched without regard to case.
HRESULT IDsOfNames(const std::vector<MemberInfo>& members, LPOLESTR* names, UINT count,
                   DISPID* ids);

// The handler-free part of the table.
class DispatchTableBase {
public:
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
        return IDsOfNames(members_, names, count, ids);
    }
    const std::vector<MemberInfo>& Members() const { return members_; }

protected:
    using Runner = std::function<void(size_t member, CallKind kind, const DispArgs&, Var&)>;
    HRESULT Run(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                UINT* argErr, const std::string& source, const Runner& run) const;
    std::vector<MemberInfo> members_;
};

template <class T> class DispatchTable : public DispatchTableBase {
public:
    DispatchTable(std::string source, std::vector<DispMember<T>> members)
        : source_(std::move(source)), handlers_(std::move(members)) {
        for (const DispMember<T>& m : handlers_) {
            MemberInfo info;
            info.name = m.name;
            info.id = m.id;
            for (const char* p : m.params)
                if (p) info.params.push_back(p);
            info.optional = m.optional;
            info.get = m.get != nullptr;
            info.put = m.put != nullptr;
            info.call = m.call != nullptr;
            info.getSlot = m.getSlot;
            info.putSlot = m.putSlot;
            info.callSlot = m.callSlot;
            members_.push_back(std::move(info));
        }
    }

    HRESULT Invoke(T& self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) const {
        return Run(id, flags, params, result, excep, argErr, source_,
                   [&](size_t i, CallKind kind, const DispArgs& args, Var& r) {
                       const DispMember<T>& m = handlers_[i];
                       (kind == CallKind::Get   ? m.get
                        : kind == CallKind::Put ? m.put
                                                : m.call)(self, args, r);
                   });
    }

private:
    std::string source_;
    std::vector<DispMember<T>> handlers_;
};

// An object whose IDispatch answers from its class's table (a static
// Derived::Table()). It offers no type information unless the class overrides
// GetTypeInfoCount and GetTypeInfo, and answers IID_IDispatch unless the class
// has a FindInterface of its own.
template <class Derived, class Interface = IDispatch>
class DispatchObject : public Object<Derived, Interface> {
public:
    void* FindInterface(REFIID iid) {
        return iid == IID_IDispatch ? static_cast<IDispatch*>(this) : nullptr;
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_INVALIDARG;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return Derived::Table().GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        return Derived::Table().Invoke(static_cast<Derived&>(*this), id, flags, params, result,
                                       excep, argErr);
    }
};

// A late-bound call: the member by name, then Invoke with the arguments in the
// caller's order. Raises the RuntimeError a late-bound caller would see
// (ErrorOfHResult).
Var CallByName(IDispatch* object, const std::string& name, WORD flags,
               const std::vector<const VARIANT*>& args = {});

} // namespace com
