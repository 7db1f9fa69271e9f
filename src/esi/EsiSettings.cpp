/*
 * Fills one EsiSettings value from the [ESI] and [Proxy] sections of an INI file and tells whether
 * its login address is the default one, with trailing slashes left out of both the stored
 * addresses and the comparison.
 */
#include "esi/EsiSettings.h"

#include "platform/Ini.h"

namespace esi {

namespace {

std::string WithoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

} // namespace

bool EsiSettings::DefaultSSO() const {
    // The field is public and can be set without ReadEsiSettings, so the slashes are dropped here
    // too; the comparison is exact, letter case included.
    return WithoutTrailingSlash(ssoBaseURL) == kDefaultSSOBaseURL;
}

EsiSettings ReadEsiSettings(const std::string& iniPath) {
    EsiSettings s;
    const char* const section = "ESI";
    s.clientID = ini::ReadText(section, "ClientID", "", iniPath);
    s.callbackURL = ini::ReadText(section, "CallbackURL", kDefaultCallbackURL, iniPath);
    s.ssoBaseURL =
        WithoutTrailingSlash(ini::ReadText(section, "SSOBaseURL", kDefaultSSOBaseURL, iniPath));
    s.esiBaseURL =
        WithoutTrailingSlash(ini::ReadText(section, "ESIBaseURL", kDefaultESIBaseURL, iniPath));
    s.compatibilityDate =
        ini::ReadText(section, "CompatibilityDate", kDefaultCompatibilityDate, iniPath);
    s.proxy.server = ini::ReadText("Proxy", "ProxyServer", "", iniPath);
    // A number other than 0 is stored as 1.
    s.proxy.use = ini::ReadInt("Proxy", "ProxyUse", 0, iniPath) != 0 ? 1 : 0;
    s.proxy.authUse = ini::ReadInt("Proxy", "ProxyAuthUse", 0, iniPath) != 0 ? 1 : 0;
    s.proxy.user = ini::ReadText("Proxy", "ProxyUser", "", iniPath);
    s.proxy.password = ini::ReadText("Proxy", "ProxyPW", "", iniPath);
    return s;
}

} // namespace esi
