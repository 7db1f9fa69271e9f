// qbEVE: the three exports an outside program binds by name. Strings come in
// as system strings; the library works on copies, and a text it hands back
// through a reference replaces the caller's string (which the caller frees).
#include "platform/RuntimeError.h"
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
    } catch (const RuntimeError& e) {
        // nothing leaves an export; the settings read so far stay, and the
        // caller is told as a failed database check is
        LibraryOutput().message("Error: " + std::to_string(e.Number()));
        return 0;
    } catch (...) {
        return 0;
    }
}

OLE_EXPORT void tnlSetData(uint32_t selector, int32_t /*value1*/, int32_t /*value2*/) {
    xmlfetch::SetData(selector);
}

// The fourth value is not used.
OLE_EXPORT int32_t tnlGetXML(BSTR url, BSTR params, BSTR* xmlText, int32_t /*unused*/) {
    return xmlfetch::GetXMLExport(url, params, xmlText, LibraryOutput());
}

} // extern "C"
