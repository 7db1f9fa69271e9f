// qbEVE: the three exports an outside program binds by name. Strings come in
// as system strings; the library works on copies, and a text it hands back
// through a reference replaces the caller's string (which the caller frees).
#include "platform/com/Bstr.h"
#include "platform/com/Ole.h"
#include "xmlfetch/modXMLFetch.h"

namespace {

// Debug messages: a task-modal box in the foreground with an empty caption.
const xmlfetch::FetchOutput& LibraryOutput() {
    static const xmlfetch::FetchOutput out{false, [](const std::string& text) {
                                               MessageBox(text.c_str(), "",
                                                          MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
                                           }};
    return out;
}

} // namespace

extern "C" {

OLE_EXPORT int32_t tnlInit(BSTR iniPath) {
    try {
        return xmlfetch::ReadSettings(com::ToString(iniPath), xmlfetch::Settings(),
                                      LibraryOutput());
    } catch (...) {
        // nothing leaves an export; the settings read so far stay
        return 0;
    }
}

OLE_EXPORT void tnlSetData(uint32_t selector, int32_t /*value1*/, int32_t /*value2*/) {
    // the selectors the library knows carry no action yet
    switch (selector) {
    case 0:
    case 4096:
    case 100:
    default:
        break;
    }
}

// The fourth value is not used.
OLE_EXPORT int32_t tnlGetXML(BSTR url, BSTR params, BSTR* xmlText, int32_t /*unused*/) {
    if (!xmlText) return 0;
    try {
        const std::string before = com::ToString(*xmlText);
        std::string text = before;
        xmlfetch::GetXML(com::ToString(url), com::ToString(params), text, xmlfetch::Settings(),
                         LibraryOutput());
        if (text != before) {
            com::Bstr replacement(text);
            SysFreeString(*xmlText);
            *xmlText = replacement.Detach();
        }
    } catch (...) {
        // the caller's text stays as it was
    }
    return 0;
}

} // extern "C"
