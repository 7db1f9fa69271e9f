// The class factory of an in-process server: one static object per class
// whose references, like LockServer, keep the server loaded.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Object.h"
#include "platform/com/Ole.h"

#include <exception>

namespace com {

// The factory is never deleted. It keeps no count of its own: AddRef and LockServer raise the same
// server-wide counter.
template <class T> class ClassFactory final : public IClassFactory {
public:
    static ClassFactory& Instance() {
        static ClassFactory factory;
        return factory;
    }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = iid == IID_IUnknown || iid == IID_IClassFactory ? static_cast<IClassFactory*>(this)
                                                               : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++ServerCounts::Locks()); }
    // never below zero, however often a caller releases
    ULONG Release() override {
        // A failed exchange reloads n, so the zero test is repeated before each attempt. If two
        // threads release at a count of 1, one stores 0 and the other then sees 0 and leaves it.
        long n = ServerCounts::Locks().load();
        do {
            if (n <= 0) return 0;
        } while (!ServerCounts::Locks().compare_exchange_weak(n, n - 1));
        return static_cast<ULONG>(n - 1);
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // No C++ exception may cross the interface, so failures become HRESULTs; bad_alloc derives
        // from std::exception and must be caught first.
        try {
            ComPtr<T> object = T::Create();
            // QueryInterface adds the caller's reference. If it fails, the ComPtr holds the last
            // one and the object goes with it.
            return object->QueryInterface(iid, out);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (const std::exception&) {
            return E_FAIL;
        }
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            AddRef();
        else
            Release();
        return S_OK;
    }

private:
    ClassFactory() = default;
};

// DllGetClassObject for a server of one class.
template <class T>
HRESULT GetClassObject(REFCLSID served, REFCLSID wanted, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The out pointer is already null here, so a refused class leaves nothing stale behind.
    if (!(served == wanted)) return CLASS_E_CLASSNOTAVAILABLE;
    return ClassFactory<T>::Instance().QueryInterface(iid, out);
}

} // namespace com
