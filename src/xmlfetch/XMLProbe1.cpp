// XMLProbe1: the console build of the fetch code. It reads the settings from
// the INI file named on the command line, fetches its test document and prints
// what happened. It also exports its own tnlGetXML (three arguments) and
// tnlSetData.
#include "platform/Ini.h"
#include "platform/RuntimeError.h"
#include "platform/com/Bstr.h"
#include "platform/com/Ole.h"
#include "xmlfetch/modXMLFetch.h"

#include <cstdio>
#include <string>

namespace {

// The address of the test document: section "XMLProbe1", key "TestURL".
constexpr const char* kTestUrlDefault = "http://127.0.0.1/Tarnlog/test.xml";

const xmlfetch::FetchOutput& ConsoleOutput() {
    static const xmlfetch::FetchOutput out{true, [](const std::string& text) {
                                               std::printf("%s\n", text.c_str());
                                               std::fflush(stdout);
                                           }};
    return out;
}

} // namespace

extern "C" {

// The fetch routine itself; the response text is stored as it arrives.
OLE_EXPORT int32_t tnlGetXML(BSTR url, BSTR params, BSTR* xmlText) {
    return xmlfetch::GetXMLExport(url, params, xmlText, ConsoleOutput());
}

OLE_EXPORT void tnlSetData(uint32_t selector, int32_t /*value1*/, int32_t /*value2*/) {
    xmlfetch::SetData(selector);
}

} // extern "C"

int main(int argc, char** argv) {
    std::string iniPath;
    for (int i = 1; i < argc; ++i)
        iniPath += (i > 1 ? " " : "") + std::string(argv[i]);
    std::erase(iniPath, '"');

    int32_t result = 0;
    try {
        result = xmlfetch::ReadSettings(iniPath, xmlfetch::Settings(), ConsoleOutput());
    } catch (const RuntimeError& e) {
        // the file the main program would refuse is refused here too
        std::fprintf(stderr, "XMLProbe1: %s: Error %ld, %s\n", iniPath.c_str(), e.Number(),
                     e.Description().c_str());
        return 1;
    }
    std::printf("%d\n", result);
    std::fflush(stdout);

    com::Bstr url(ini::ReadText("XMLProbe1", "TestURL", kTestUrlDefault, iniPath));
    com::Bstr params("");
    com::Bstr xml("");
    BSTR text = xml.Detach();
    tnlGetXML(url.Get(), params.Get(), &text);
    xml = com::Bstr::Adopt(text);
    if (!xml.Str().empty()) std::printf("%s\n", xml.Str().c_str());
    return 0;
}
