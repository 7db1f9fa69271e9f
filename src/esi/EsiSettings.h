// The [ESI] section of the INI file: the application registered on the game's
// developer site, the callback address the login listens on, and the login
// (SSO) and API (ESI) base addresses. Read once into a plain value and handed
// to what needs it. There is no client secret: a desktop program logs in with
// PKCE.
#pragma once

#include "shell/ApiSettings.h"

#include <string>

namespace esi {

// The API definition this code was written against (its info.version); sent
// as X-Compatibility-Date so that later changes of the API do not reach us
// unasked.
inline constexpr const char* kDefaultCompatibilityDate = "2026-08-04";
inline constexpr const char* kDefaultCallbackURL = "http://127.0.0.1:2221/callback";
inline constexpr const char* kDefaultSSOBaseURL = "https://login.eveonline.com";
inline constexpr const char* kDefaultESIBaseURL = "https://esi.evetech.net";

struct EsiSettings {
    std::string clientID; // empty: no application registered, no login possible
    std::string callbackURL = kDefaultCallbackURL;
    std::string ssoBaseURL = kDefaultSSOBaseURL; // without a trailing '/'
    std::string esiBaseURL = kDefaultESIBaseURL; // without a trailing '/'
    std::string compatibilityDate = kDefaultCompatibilityDate;
    ::ProxySettings proxy; // the [Proxy] section, as every peer is reached

    // True for the game's own login service, whose tokens name the issuer
    // "login.eveonline.com" with or without the scheme.
    bool DefaultSSO() const;
};

// The [ESI] keys of the INI file at iniPath (and its [Proxy] section); a
// missing key keeps its default, trailing '/' of the base addresses are dropped.
EsiSettings ReadEsiSettings(const std::string& iniPath);

} // namespace esi
