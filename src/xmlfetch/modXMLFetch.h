// The XML fetch code shared by the qbEVE library and the XMLProbe1 console
// program: the settings read from the INI file with the database check, and
// the fetch routine GetXML.
#pragma once

#include "platform/com/Ole.h"

#include <cstdint>
#include <functional>
#include <string>

namespace xmlfetch {

// The settings of the fetch routine; empty (no proxy, no time-outs) until the
// settings routine fills them. Time-outs in seconds, as the INI file holds them.
struct FetchSettings {
    uint8_t proxyUse = 0;
    uint8_t proxyAuthUse = 0;
    std::string proxyServer, proxyUser, proxyPW;
    int32_t resolveTO = 0, connectTO = 0, sendTO = 0, receiveTO = 0;
};

// What the two builds of this code do differently. The library shows its
// debug messages as message boxes; the probe writes them, "Vor Send" and
// "Nach Send" around the send, and the error line of a failed step to the
// console.
struct FetchOutput {
    bool probe = false;
    std::function<void(const std::string&)> message;
};

// The settings of this process (one set, shared by every call).
FetchSettings& Settings();

// tnlInit: reads the proxy and time-out keys and "Connection" of "Database"
// from the INI file (defaults for a file that is missing or unreadable) and,
// when a connection text is there, runs the database check: "Error: " with the
// number when the open fails, then "CommandTimeout: ", "ConneczionTimeOut: "
// and "Connection: " (any password not shown). Always 0. A proxy switch above
// 255 raises the overflow (RuntimeError 6) as the main program's start does;
// the settings read before it stay.
int32_t ReadSettings(const std::string& iniPath, FetchSettings& settings, const FetchOutput& out);

// GET of url with params as the body, through the proxy of the settings, with
// their time-outs. xmlText is replaced only by the body of an answer with
// status 200; any failure leaves it as it was. Always 0.
int32_t GetXML(const std::string& url, const std::string& params, std::string& xmlText,
               const FetchSettings& settings, const FetchOutput& out);

// GetXML with this process's settings as an export takes it: the arguments
// are system strings, and the caller's text is replaced (its old string
// freed) only when the fetch replaced it. Nothing leaves it; always 0.
int32_t GetXMLExport(BSTR url, BSTR params, BSTR* xmlText, const FetchOutput& out);

// tnlSetData: the selectors known (0, 4096, 100) carry no action.
void SetData(uint32_t selector);

} // namespace xmlfetch
