#include "xmlfetch/modXMLFetch.h"

#include "platform/Database.h"
#include "platform/Ini.h"
#include "platform/RuntimeError.h"
#include "platform/com/Bstr.h"
#include "platform/db/ConnectionString.h"
#include "platform/http/Request.h"
#include "shell/ApiSettings.h"
#include "shell/cApplication.h"

#include <thread>

namespace xmlfetch {
namespace {

constexpr int kWaits = 6;

void Show(const FetchOutput& out, const std::string& text) {
    if (out.message) out.message(text);
}

// A byte switch of the INI file; a larger value overflows as it does when the
// main program reads the same file, so 256 cannot turn the proxy off.
uint8_t AsByte(int32_t n) {
    if (n < 0 || n > 255) throw RuntimeError(errnum::Overflow, "modXMLFetch", "Overflow");
    return static_cast<uint8_t>(n);
}

// Opens and closes a connection with the INI's connection text and shows what
// the connection reports; no connection is kept.
void CheckDatabase(const std::string& connection, const FetchOutput& out) {
    db::Connection con;
    try {
        con.Open(connection);
    } catch (const RuntimeError& e) {
        Show(out, "Error: " + std::to_string(e.Number()));
    }
    Show(out, "CommandTimeout: " + std::to_string(con.CommandTimeout()));
    Show(out, "ConneczionTimeOut: " + std::to_string(con.ConnectionTimeout()));
    // the connection reports its string with any password masked, also unopened
    Show(out, "Connection: " + (con.IsOpen() ? con.ConnectionString()
                                             : db::detail::ConnectionString(connection).Masked()));
    con.Close();
}

} // namespace

FetchSettings& Settings() {
    static FetchSettings settings;
    return settings;
}

int32_t ReadSettings(const std::string& iniPath, FetchSettings& s, const FetchOutput& out) {
    s.proxyUse = AsByte(ini::ReadInt("Proxy", "ProxyUse", 0, iniPath));
    s.proxyAuthUse = AsByte(ini::ReadInt("Proxy", "ProxyAuthUse", 0, iniPath));
    // texts are kept only when the file gave at least one character
    auto keep = [&](const char* key, std::string& into) {
        std::string v = ini::ReadText("Proxy", key, "", iniPath);
        if (!v.empty()) into = v;
    };
    keep("ProxyServer", s.proxyServer);
    keep("ProxyUser", s.proxyUser);
    keep("ProxyPW", s.proxyPW);
    const auto timeOut = [&](const char* key, int32_t fallback) {
        std::string note;
        const int32_t value =
            TimeOutSetting(key, ini::ReadText("EVEApi", key, "", iniPath),
                           ini::ReadInt("EVEApi", key, fallback, iniPath), fallback, note);
        if (!note.empty()) Show(out, note);
        return value;
    };
    s.resolveTO = timeOut("XMLResolveTO", 0);
    s.connectTO = timeOut("XMLConnectTO", 60);
    s.sendTO = timeOut("XMLSendTO", 300);
    s.receiveTO = timeOut("XMLReceiveTO", 3600);
    const std::string connection = ini::ReadText("Database", "Connection", "", iniPath);
    if (!connection.empty()) CheckDatabase(connection, out);
    return 0;
}

int32_t GetXML(const std::string& url, const std::string& params, std::string& xmlText,
               const FetchSettings& s, const FetchOutput& out) {
    try {
        http::Request request;
        // seconds in the INI file, as the main program reads the same keys
        request.SetTimeouts(s.resolveTO * 1000L, s.connectTO * 1000L, s.sendTO * 1000L,
                            s.receiveTO * 1000L);
        // the whole answer, not only each pause in it: a server that sends a
        // byte now and then cannot hold the caller
        request.SetAnswerLimit(s.receiveTO * 1000L);
        request.Open("GET", url, false);
        if (s.proxyUse) {
            request.SetProxy(http::ProxyNamed, s.proxyServer);
            if (s.proxyAuthUse) request.SetProxyCredentials(s.proxyUser, s.proxyPW);
        }
        request.SetRequestHeader("USER-AGENT", "Tarnlog");
        request.SetRequestHeader("X-Developer-Contact", appdefaults::DeveloperContact);
        request.SetRequestHeader("X-Application-Info", "Tarnlog");
        if (out.probe) Show(out, "Vor Send");
        request.Send(params);
        if (out.probe) Show(out, "Nach Send");

        // the request is synchronous: these waits matter only for one that has not finished
        for (int i = 0; i < kWaits && request.ReadyState() < http::HeadersReceived; ++i) {
            std::this_thread::yield();
            request.WaitForResponse(s.connectTO);
        }
        for (int i = 0; i < kWaits && request.ReadyState() < http::Done; ++i) {
            std::this_thread::yield();
            request.WaitForResponse(s.receiveTO);
            if (i == kWaits - 1) Show(out, "Receive timed out: " + url);
        }
        if (request.Status() == 200) xmlText = request.ResponseText();
    } catch (const RuntimeError& e) {
        if (out.probe) Show(out, "Error: " + std::to_string(e.Number()) + " at line 0");
    }
    return 0;
}

int32_t GetXMLExport(BSTR url, BSTR params, BSTR* xmlText, const FetchOutput& out) {
    if (!xmlText) return 0;
    try {
        const std::string before = com::ToString(*xmlText);
        std::string text = before;
        GetXML(com::ToString(url), com::ToString(params), text, Settings(), out);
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

void SetData(uint32_t selector) {
    switch (selector) {
    case 0:
    case 4096:
    case 100:
    default:
        break;
    }
}

} // namespace xmlfetch
