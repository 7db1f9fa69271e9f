/*
 * Translates errors in both directions between RuntimeError and the HRESULT and EXCEPINFO pair of
 * a dispatch call. The called side uses FillExcepInfo, the calling side ErrorOfHResult, and small
 * error numbers survive the round trip.
 */
#include "platform/com/ComError.h"

#include "platform/com/Bstr.h"

#include <cstdio>
#include <cstring>

namespace com {
namespace {
constexpr uint32_t kControlFacility = 0x800A0000u;
} // namespace

HRESULT HResultOfNumber(long number) {
    if (number < 0) return static_cast<HRESULT>(number);
    // For example 13 becomes 0x800A000D, and NumberOfHResult turns that back into 13.
    return static_cast<HRESULT>(kControlFacility | (static_cast<uint32_t>(number) & 0xFFFFu));
}

long NumberOfHResult(HRESULT hr) {
    const auto u = static_cast<uint32_t>(hr);
    if ((u & 0xFFFF0000u) == kControlFacility) return static_cast<long>(u & 0xFFFFu);
    return hr;
}

void FillExcepInfo(EXCEPINFO* excep, const RuntimeError& e) {
    if (!excep) return;
    // Old contents are overwritten, not freed, so the structure must not own strings on entry.
    std::memset(excep, 0, sizeof *excep);
    // Detach passes ownership on; otherwise the temporary would free the string at the end of the
    // statement.
    excep->bstrSource = Bstr(e.Source()).Detach();
    excep->bstrDescription = Bstr(e.Description()).Detach();
    excep->scode = HResultOfNumber(e.Number());
}

RuntimeError ErrorOfHResult(HRESULT hr, const EXCEPINFO* excep, const std::string& source) {
    switch (hr) {
    case DISP_E_EXCEPTION:
        // An scode of 0 carries no error number, so the general automation error is used instead.
        if (excep && excep->scode != 0)
            return RuntimeError(NumberOfHResult(excep->scode),
                                excep->bstrSource ? ToString(excep->bstrSource) : source,
                                ToString(excep->bstrDescription));
        return RuntimeError(errnum::AutomationError, source, "Automation error");
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND:
        return RuntimeError(438, source, "Object doesn't support this property or method");
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
        return RuntimeError(450, source,
                            "Wrong number of arguments or invalid property assignment");
    case DISP_E_TYPEMISMATCH:
        return RuntimeError(errnum::TypeMismatch, source, "Type mismatch");
    case DISP_E_OVERFLOW:
        return RuntimeError(errnum::Overflow, source, "Overflow");
    case E_NOINTERFACE:
        return RuntimeError(errnum::TypeMismatch, source, "Type mismatch");
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Automation error %08X",
                      static_cast<unsigned>(static_cast<uint32_t>(hr)));
        // The HRESULT itself is the number: E_FAIL gives the text "Automation error 80004005".
        return RuntimeError(hr, source, text);
    }
    }
}

} // namespace com
