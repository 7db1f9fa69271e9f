// The EVE login against the sandbox's login service: a whole login with a
// real loopback callback and code exchange, the character stored beside a
// key's characters, a re-login, and the logins that must be refused.
#include "EsiLoginFixture.h"

#include "accounts/cEVEChars.h"
#include "esi/EsiCharacters.h"
#include "esi/EsiLogins.h"

#include <thread>

using namespace esitest;

namespace {

// The tests take a LoginSession from Create to its end, either by Listen and WaitAndFinish with a
// real callback or by FinishFromAddress with the address as text. ApprovedRedirect supplies that
// address with its code and state, and the tests pass it on unchanged, forge its state or cross it
// with another login. Success shows in the grant and the stored rows, refusal in an empty grant
// and the wording of the problem.
class EsiLogin : public LoginTest {};

TEST_F(EsiLogin, LogsInThroughTheCallbackAndStoresTheCharacterBesideTheKeysCharacters) {
    esi::LoginOutcome out = LogIn();
    ASSERT_TRUE(out.grant) << out.problem;
    EXPECT_EQ(out.grant->claims.characterID, 91830001);
    EXPECT_EQ(out.grant->claims.name, "Ilsa Tarn");
    // Compared as a vector, so the scopes must come back in the order LogIn asked for them.
    EXPECT_EQ(out.grant->claims.scopes,
              (std::vector<std::string>{"esi-wallet.read_character_wallet.v1",
                                        "esi-assets.read_assets.v1"}));

    esi::AddOutcome added = esi::StoreLoggedInCharacter(db_.Con(), settings_, *out.grant);
    ASSERT_TRUE(added.added) << added.problem;
    EXPECT_FALSE(added.added->relogin);
    EXPECT_EQ(added.added->corporationName, "Tarn Mercantile Exchange");

    // every view loads characters through the character table
    cEVEChars chars(db_.Con());
    ASSERT_TRUE(chars.GetEVEChars("", ""));
    ASSERT_EQ(chars.Collection().Count(), 1u);
    // The collection counts from 1; the ASSERT before it makes sure there is an item to take.
    const cEVEChar& c = chars.Collection().Item(1);
    EXPECT_EQ(c.EVECharName(), "Ilsa Tarn");
    EXPECT_EQ(c.EVECorpID(), 98123456);
    // No API key brought this character, so its key id is 0 and only the login flag tells where
    // its data comes from.
    EXPECT_EQ(c.APIKeyID(), 0);
    EXPECT_TRUE(c.HasEsiLogin());

    std::optional<esi::StoredLogin> login = esi::logins::Find(db_.Con(), 91830001);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->ownerHash, "dGFybi1kZW1vLW93bmVyLTE=");
    EXPECT_EQ(esi::logins::RefreshToken(db_.Con(), 91830001), out.grant->refreshToken);

    // a second login of the same character replaces its token and keeps its row
    esi::logins::MarkLoginNeeded(db_.Con(), 91830001, "refused");
    esi::LoginOutcome again = LogIn();
    ASSERT_TRUE(again.grant) << again.problem;
    esi::AddOutcome relogin = esi::StoreLoggedInCharacter(db_.Con(), settings_, *again.grant);
    ASSERT_TRUE(relogin.added) << relogin.problem;
    EXPECT_TRUE(relogin.added->relogin);
    EXPECT_EQ(relogin.added->rowID, added.added->rowID);
    // Without this difference the next check could not tell a replaced token from one left as it
    // was.
    EXPECT_NE(again.grant->refreshToken, out.grant->refreshToken);
    EXPECT_EQ(esi::logins::RefreshToken(db_.Con(), 91830001), again.grant->refreshToken);
    // MarkLoginNeeded set this flag above, so it is false only if the second login cleared it.
    EXPECT_FALSE(esi::logins::Find(db_.Con(), 91830001)->loginNeeded);
}

TEST_F(EsiLogin, APastedAddressWithAnotherStateIsRefusedAndNothingIsExchanged) {
    std::string why;
    auto session = esi::LoginSession::Create(settings_, {"esi-assets.read_assets.v1"}, why);
    ASSERT_TRUE(session) << why;
    std::optional<std::string> back = ApprovedRedirect(sandbox_.BaseUrl(), session->LoginAddress());
    ASSERT_TRUE(back);
    std::string forged = *back;
    // Replaces everything from behind "state=" (6 characters) to the end. The code stands before
    // it and stays genuine, so only the state can be the reason for the refusal.
    forged.replace(forged.find("state=") + 6, std::string::npos, "someone-elses-state");
    esi::LoginOutcome out = session->FinishFromAddress(forged);
    EXPECT_FALSE(out.grant);
    EXPECT_NE(out.problem.find("another state"), std::string::npos) << out.problem;
    // The state must be compared before the code is spent: a code is good for one exchange, and
    // the same session still needs it below.
    EXPECT_EQ(TokenRequests(), 0);

    // the right address still works: a paste without a browser on this machine
    esi::LoginOutcome pasted = session->FinishFromAddress(*back);
    EXPECT_TRUE(pasted.grant) << pasted.problem;
}

TEST_F(EsiLogin, ACodeExchangedWithAnotherLoginsVerifierIsRefused) {
    std::string why;
    auto first = esi::LoginSession::Create(settings_, {}, why);
    auto second = esi::LoginSession::Create(settings_, {}, why);
    ASSERT_TRUE(first && second) << why;
    std::optional<std::string> back = ApprovedRedirect(sandbox_.BaseUrl(), first->LoginAddress());
    ASSERT_TRUE(back);
    // the first login's code under the second login's state: only the verifier differs
    std::string crossed = back->substr(0, back->find("state=") + 6) + second->State();
    // The state matches the second session, so the exchange does go out. The service holds the
    // challenge from the first login's address, and the second verifier does not hash to it.
    esi::LoginOutcome out = second->FinishFromAddress(crossed);
    EXPECT_FALSE(out.grant);
    EXPECT_NE(out.problem.find("refused"), std::string::npos) << out.problem;
    EXPECT_NE(out.problem.find("verifier"), std::string::npos) << out.problem;
}

TEST_F(EsiLogin, RefusesSettingsThatWouldSendTheBrowserOrATokenOffThisMachine) {
    // Each row spoils one setting and keeps the other two acceptable, so a refusal can be traced
    // to that setting.
    const struct {
        const char* what;
        std::string clientID, callback, sso;
    } cases[] = {
        {"no client id", "", settings_.callbackURL, settings_.ssoBaseURL},
        {"callback on another host", "x", "http://192.0.2.7:2221/callback", settings_.ssoBaseURL},
        {"callback over https", "x", "https://127.0.0.1:2221/callback", settings_.ssoBaseURL},
        {"callback without port", "x", "http://127.0.0.1/callback", settings_.ssoBaseURL},
        {"login service over plain http elsewhere", "x", settings_.callbackURL,
         "http://login.example.org"},
    };
    for (const auto& c : cases) {
        esi::EsiSettings s = settings_;
        s.clientID = c.clientID;
        s.callbackURL = c.callback;
        s.ssoBaseURL = c.sso;
        std::string why;
        EXPECT_FALSE(esi::LoginSession::Create(s, {}, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST_F(EsiLogin, ACallbackThatNeverComesEndsTheWaitWhenTheCallerGivesUp) {
    std::string why;
    auto session = esi::LoginSession::Create(settings_, {}, why);
    // Listen has to come before WaitAndFinish, and the && keeps it from being called on a session
    // that Create refused.
    ASSERT_TRUE(session && session->Listen(why)) << why;
    int polls = 0;
    // The function passed in says whether to go on waiting: true at polls 1 and 2, false at poll
    // 3. The wait then ends as cancelled, not as timed out.
    esi::LoginOutcome out =
        session->WaitAndFinish(std::chrono::seconds(30), [&] { return ++polls < 3; });
    EXPECT_FALSE(out.grant);
    EXPECT_NE(out.problem.find("cancelled"), std::string::npos) << out.problem;
    // the port is free again for the next login
    EXPECT_TRUE(session->Listen(why)) << why;
}

} // namespace
