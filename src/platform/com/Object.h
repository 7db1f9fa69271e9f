// The reference counting every object of the layer shares: created with one
// reference, destroyed when the last one goes; QueryInterface asks the class
// which of its interfaces answers an IID.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/Ole.h"

#include <atomic>
#include <memory>
#include <utility>

namespace com {

// The objects alive in this library and the locks its callers hold, for
// DllCanUnloadNow.
struct ServerCounts {
    static std::atomic<long>& Objects() {
        static std::atomic<long> n{0};
        return n;
    }
    static std::atomic<long>& Locks() {
        static std::atomic<long> n{0};
        return n;
    }
    static bool CanUnload() { return Objects() == 0 && Locks() == 0; }
};

// Derived lists its interfaces as bases and answers FindInterface(iid) with
// the matching base pointer (or null); IUnknown is answered by the first.
template <class Derived, class First, class... Rest> class Object : public First, public Rest... {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = iid == IID_IUnknown ? static_cast<First*>(this)
                                   : static_cast<Derived*>(this)->FindInterface(iid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    // A count already at zero stays there: releasing a static or dying object
    // once too often does nothing.
    ULONG Release() override {
        ULONG n = refs_.load();
        do {
            if (n == 0) return 0;
        } while (!refs_.compare_exchange_weak(n, n - 1));
        if (n == 1) std::unique_ptr<Derived> last(static_cast<Derived*>(this));
        return n - 1;
    }

    // A new object with its first reference.
    template <class... Args> static ComPtr<Derived> Create(Args&&... args) {
        auto p = std::make_unique<Derived>(std::forward<Args>(args)...);
        return ComPtr<Derived>::Adopt(p.release());
    }

protected:
    Object() { ++ServerCounts::Objects(); }
    virtual ~Object() { --ServerCounts::Objects(); }

private:
    std::atomic<ULONG> refs_{1};
};

} // namespace com
