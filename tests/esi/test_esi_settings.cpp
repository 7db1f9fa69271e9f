// The [ESI] and [Proxy] keys as the login reads them.
#include "esi/EsiSettings.h"
#include "esi/SsoClient.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "support/WireServer.h"

#include <gtest/gtest.h>

namespace {

// The first test writes an ini file twice and reads it back: once without the login's sections, to
// see the defaults, and once with them filled in. The second test skips the file, sets the proxy
// by hand and checks the raw request that a key fetch sends to it.
TEST(EsiSettings, DefaultsForMissingKeysAndBaseAddressesWithoutTrailingSlash) {
    TempDir dir;
    const std::string ini = (dir / "Tarnlog.ini").string();
    WriteFileText(ini, "[General]\nTraceLevel=0\n");
    esi::EsiSettings d = esi::ReadEsiSettings(ini);
    EXPECT_EQ(d.clientID, "");
    EXPECT_EQ(d.callbackURL, "http://127.0.0.1:2221/callback");
    EXPECT_EQ(d.ssoBaseURL, "https://login.eveonline.com");
    EXPECT_EQ(d.esiBaseURL, "https://esi.evetech.net");
    EXPECT_EQ(d.compatibilityDate, "2026-08-04");
    EXPECT_TRUE(d.DefaultSSO());
    EXPECT_EQ(d.proxy.use, 0);

    WriteFileText(ini,
                  "[esi]\nclientid=abc\nSSOBaseURL=http://127.0.0.1:9/\nESIBaseURL=http://127.0."
                  "0.1:9//\nCompatibilityDate=2027-01-01\n[Proxy]\nProxyUse=1\nProxyServer="
                  "proxy.lan:3128\nProxyAuthUse=1\nProxyUser=me\nProxyPW=pw\n");
    esi::EsiSettings s = esi::ReadEsiSettings(ini);
    // The file spells the section and key as [esi] and clientid; they are found whatever their
    // case.
    EXPECT_EQ(s.clientID, "abc");
    EXPECT_EQ(s.ssoBaseURL, "http://127.0.0.1:9");
    // Written with two slashes at the end; both are cut, not just one.
    EXPECT_EQ(s.esiBaseURL, "http://127.0.0.1:9");
    EXPECT_EQ(s.compatibilityDate, "2027-01-01");
    EXPECT_FALSE(s.DefaultSSO());
    EXPECT_TRUE(s.proxy.use != 0 && s.proxy.authUse != 0);
    EXPECT_EQ(s.proxy.server, "proxy.lan:3128");
    EXPECT_EQ(s.proxy.user, "me");
}

TEST(EsiSettings, TheLoginsRequestsGoThroughTheConfiguredProxy) {
    WireServer proxy("{}");
    esi::EsiSettings s;
    s.ssoBaseURL = "http://127.0.0.1:1"; // nothing listens there: only the proxy can answer
    s.proxy.use = 1;
    s.proxy.server = proxy.Url("").substr(std::string("http://").size());
    std::string why;
    EXPECT_FALSE(esi::SsoClient(s).Keys(why)); // "{}" holds no keys
    // rfind with position 0 tests for a prefix. A proxy is sent the whole address in the request
    // line, where a direct request would carry only the path.
    EXPECT_EQ(proxy.Received().rfind("GET http://127.0.0.1:1/oauth/jwks HTTP/1.1\r\n", 0), 0u)
        << proxy.Received();
}

} // namespace
