// Access tokens: the JWT checks against a key list, the refresh with a
// rotated refresh token committed before the access token is handed out,
// a refused refresh that marks the login and asks nothing more, and tokens
// kept out of the log at the highest trace level.
#include "EsiLoginFixture.h"
#include "support/RefuseRows.h"

#include "esi/EsiCharacters.h"
#include "esi/EsiLogins.h"
#include "esi/EsiTokens.h"
#include "esi/SsoCrypto.h"
#include "esi/SsoJwt.h"

#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace esitest;
using json = nlohmann::json;

namespace {

// An RSA key of the test's own, its JWKS and tokens signed with it.
class TestSigner {
public:
    // Each signer makes its own key pair, so two signers disagree on signatures even though both
    // use the same default key id.
    TestSigner() : key_(EVP_RSA_gen(2048)) {}
    ~TestSigner() { EVP_PKEY_free(key_); }

    // Publishes only the modulus and the exponent, the public half. The default kid equals the one
    // in Sign's default header, which is how a token finds its key in the list.
    std::string Jwks(const std::string& kid = "JWT-Signature-Key") const {
        return json{{"keys", json::array({{{"kty", "RSA"},
                                           {"alg", "RS256"},
                                           {"kid", kid},
                                           {"n", Number(OSSL_PKEY_PARAM_RSA_N)},
                                           {"e", Number(OSSL_PKEY_PARAM_RSA_E)}}})}}
            .dump();
    }
    // The header is free to say anything, but the signature is RSA with SHA-256 whatever it says.
    // A token headed "none" or "HS256" thus still carries a real signature, and only the
    // algorithm's name can get it refused.
    std::string Sign(const json& payload, const json& header = {{"alg", "RS256"},
                                                                {"kid", "JWT-Signature-Key"},
                                                                {"typ", "JWT"}}) const {
        // The signature covers this exact text, both encoded parts and the dot between them, and
        // the token repeats it unchanged.
        const std::string part =
            esi::Base64UrlEncode(header.dump()) + "." + esi::Base64UrlEncode(payload.dump());
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t len = 0;
        // An RSA key signs with PKCS #1 v1.5 padding unless told otherwise, which is what RS256
        // asks for.
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_);
        // With no output buffer this call only reports the room a signature may need, 256 bytes
        // for a 2048-bit key; the second call signs.
        EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(part.data()),
                       part.size());
        std::string sig(len, '\0');
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(part.data()), part.size());
        EVP_MD_CTX_free(ctx);
        // The second call sets len to the bytes really written; anything beyond would be encoded
        // as part of the signature.
        sig.resize(len);
        return part + "." + esi::Base64UrlEncode(sig);
    }

private:
    std::string Number(const char* name) const {
        BIGNUM* bn = nullptr;
        // Given a null pointer, OpenSSL allocates the number itself, and the caller has to free
        // it.
        EVP_PKEY_get_bn_param(key_, name, &bn);
        // Sized without leading zero bytes, as a JWK wants its numbers. The usual exponent 65537
        // becomes the bytes 01 00 01 and then "AQAB".
        std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
        BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
        BN_free(bn);
        return esi::Base64UrlEncode(bytes);
    }
    EVP_PKEY* key_;
};

// A payload that passes every check for the client "my-client" between iat and exp, 1200 seconds
// apart. The tests change one claim of it at a time.
json GoodPayload() {
    return {{"scp", {"esi-wallet.read_character_wallet.v1"}},
            {"sub", "CHARACTER:EVE:91830001"},
            {"aud", {"my-client", "EVE Online"}},
            {"name", "Ilsa Tarn"},
            {"owner", "owner-hash"},
            {"exp", 2000000000},
            {"iat", 1999998800},
            {"iss", "login.eveonline.com"}};
}

TEST(EsiAccessToken, IsAcceptedOnlyWithItsSignatureIssuerAudienceExpiryAndCharacter) {
    const TestSigner signer, stranger;
    std::string why;
    std::optional<esi::SigningKeys> keys = esi::SigningKeys::Parse(signer.Jwks(), why);
    ASSERT_TRUE(keys) << why;
    esi::EsiSettings game; // the game's own login service
    game.clientID = "my-client";
    // Differs from game only in the login service's address, which decides the issuer that is
    // accepted.
    esi::EsiSettings other = game;
    other.ssoBaseURL = "http://127.0.0.1:4321";
    // Handed to the check in place of the real time: 200 seconds after iat and 1000 before exp, so
    // the result does not depend on the day the test runs.
    const int64_t now = 1999999000;

    auto with = [](const char* name, json value) {
        json p = GoodPayload();
        p[name] = std::move(value);
        return p;
    };
    const std::string good = signer.Sign(GoodPayload());
    // The fifth character behind the dot is a "d" that becomes an "e". Decoded, the key "aud" then
    // reads "ayd", while the signature still belongs to the old text.
    std::string tampered = good;
    tampered[tampered.find('.') + 5] ^= 1; // one bit of the payload

    // The problem column holds a word that the reason must contain, so a token refused on the
    // wrong ground fails the test too. The expired row ends at 1999998999, one second before now.
    const struct {
        const char* what;
        std::string token;
        const esi::EsiSettings& settings;
        const char* problem; // nullptr: accepted
    } cases[] = {
        {"valid", good, game, nullptr},
        {"issuer with scheme", signer.Sign(with("iss", "https://login.eveonline.com")), game,
         nullptr},
        {"another service's own address", signer.Sign(with("iss", "http://127.0.0.1:4321")), other,
         nullptr},
        {"game issuer at another service", good, other, "issuer"},
        {"misspelt issuer", signer.Sign(with("iss", "logineveonline.com")), game, "issuer"},
        {"signed by another key", stranger.Sign(GoodPayload()), game, "signature"},
        {"payload changed after signing", tampered, game, nullptr},
        {"another application", signer.Sign(with("aud", {"their-client", "EVE Online"})), game,
         "audience"},
        {"audience without EVE Online", signer.Sign(with("aud", "my-client")), game, "audience"},
        {"expired", signer.Sign(with("exp", now - 1)), game, "expired"},
        {"no character", signer.Sign(with("sub", "CORPORATION:EVE:98123456")), game, "character"},
        {"unsigned", signer.Sign(GoodPayload(), {{"alg", "none"}}), game, "RS256"},
        {"HMAC", signer.Sign(GoodPayload(), {{"alg", "HS256"}}), game, "RS256"},
        {"unknown key id", signer.Sign(GoodPayload(), {{"alg", "RS256"}, {"kid", "next-key"}}),
         game, "key"},
        {"no JWT", "not.a-token", game, "JWT"},
    };
    for (const auto& c : cases) {
        esi::TokenCheck check = esi::ValidateAccessToken(c.token, *keys, c.settings, now);
        // Has to come before the test for a null problem, since this row has none either and would
        // be taken for a token to accept.
        if (std::string(c.what) == "payload changed after signing") {
            EXPECT_FALSE(check.claims) << c.what; // broken JSON or a failed signature
            continue;
        }
        if (!c.problem) {
            ASSERT_TRUE(check.claims) << c.what << ": " << check.problem;
            EXPECT_EQ(check.claims->characterID, 91830001) << c.what;
            EXPECT_EQ(check.claims->ownerHash, "owner-hash") << c.what;
            continue;
        }
        EXPECT_FALSE(check.claims) << c.what;
        EXPECT_NE(check.problem.find(c.problem), std::string::npos)
            << c.what << ": " << check.problem;
        // The reason must not quote the token, or it would carry the token wherever the reason is
        // shown.
        EXPECT_EQ(check.problem.find(c.token), std::string::npos) << c.what;
    }
}

TEST(EsiPkce, TheChallengeIsTheUnpaddedBase64UrlSha256OfTheVerifier) {
    // the example of RFC 7636, appendix B
    EXPECT_EQ(esi::S256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const std::string verifier = esi::RandomToken(32);
    // 32 bytes are 256 bits, at 6 bits a character 43 characters; padding would make it 44. That
    // is also the shortest verifier PKCE allows.
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_NE(esi::RandomToken(32), verifier);
    // The length 4 is given because the text holds a zero byte. It encodes to "__4Aeg", which
    // covers both the URL-safe alphabet and the missing padding.
    EXPECT_EQ(esi::Base64UrlDecode(esi::Base64UrlEncode(std::string("\xff\xfe\x00z", 4))),
              std::string("\xff\xfe\x00z", 4));
}

class EsiTokens : public LoginTest {
protected:
    explicit EsiTokens(int traceLevel = 1) : LoginTest(traceLevel) {}

    // Every test starts from a finished login stored in the database, with grant_ keeping its
    // first tokens to compare later ones with.
    void SetUp() override {
        esi::LoginOutcome out = LogIn();
        ASSERT_TRUE(out.grant) << out.problem;
        grant_ = *out.grant;
        esi::AddOutcome added = esi::StoreLoggedInCharacter(db_.Con(), settings_, grant_);
        ASSERT_TRUE(added.added) << added.problem;
    }

    // What another program reading the database now sees.
    std::string CommittedRefreshToken() {
        // A connection of its own sees only what is committed; db_.Con() would also show changes
        // of its own open transaction.
        db::Connection other;
        other.Open(db_.ConnectionString());
        return esi::logins::RefreshToken(other, 91830001).value_or("");
    }

    esi::LoginGrant grant_;
    // Starts at the real time; tests move it forward to age a token without waiting.
    int64_t now_ = std::time(nullptr);
};

TEST_F(EsiTokens, ARefreshStoresTheRotatedTokenBeforeHandingOutTheAccessToken) {
    // The clock function reads now_ through this, so a later change of now_ reaches the same
    // tokens object.
    esi::SsoAccessTokens tokens(db_.Con(), settings_, [this] { return now_; });
    // The login in SetUp has already asked for a token, so the tests count from here and not from
    // zero.
    const int before = TokenRequests();
    esi::TokenResult first = tokens.ForCharacter(91830001);
    ASSERT_TRUE(first.Ok()) << first.problem;
    EXPECT_TRUE(first.HasScope("esi-assets.read_assets.v1"));
    const std::string rotated = CommittedRefreshToken();
    EXPECT_NE(rotated, grant_.refreshToken);
    EXPECT_EQ(TokenRequests(), before + 1);

    // held while it lasts; refreshed (and rotated again) once it nearly ends
    EXPECT_EQ(tokens.ForCharacter(91830001).accessToken, first.accessToken);
    EXPECT_EQ(TokenRequests(), before + 1);
    // 1169 seconds on, the same object still holds the first access token but must no longer hand
    // it out.
    now_ += 1199 - 30;
    esi::TokenResult later = tokens.ForCharacter(91830001);
    ASSERT_TRUE(later.Ok()) << later.problem;
    EXPECT_NE(later.accessToken, first.accessToken);
    EXPECT_NE(CommittedRefreshToken(), rotated);

    // a character without a login goes the XML way
    EXPECT_EQ(tokens.ForCharacter(91830002).status, esi::TokenResult::Status::NoLogin);
}

TEST_F(EsiTokens, NoAccessTokenWhenTheRotatedRefreshTokenCannotBeStored) {
    RefuseUpdatesOf(db_.Con(), "keep_token", "qbnav_tESILogin", "RefreshToken", "", "disk full");
    esi::SsoAccessTokens tokens(db_.Con(), settings_);
    esi::TokenResult r = tokens.ForCharacter(91830001);
    EXPECT_EQ(r.status, esi::TokenResult::Status::Failed);
    EXPECT_TRUE(r.accessToken.empty());
    // A database that refuses a write says nothing about the login, so the user must not be sent
    // to log in again.
    EXPECT_FALSE(esi::logins::Find(db_.Con(), 91830001)->loginNeeded);
}

TEST_F(EsiTokens, ARotatedTokenTheDatabaseRefusesIsKeptAndStoredAsSoonAsItTakesIt) {
    // the row can be written, but not with another token: as a lock taken
    // between the check before the refresh and the store after it
    const auto refuse = [&] {
        RefuseUpdatesOf(db_.Con(), "refuse_new_token", "qbnav_tESILogin", "RefreshToken",
                        "NEW.RefreshToken <> OLD.RefreshToken", "busy");
    };
    // The token in the row before the refresh. Once the service has rotated it, this one is
    // worthless, and the new one exists only in memory until the row takes it.
    const std::string spent = CommittedRefreshToken();
    {
        // One object has to live through the whole block, because it keeps the token that could
        // not be stored.
        esi::SsoAccessTokens tokens(db_.Con(), settings_);
        refuse();
        const int before = TokenRequests();
        esi::TokenResult r = tokens.ForCharacter(91830001);
        EXPECT_EQ(r.status, esi::TokenResult::Status::Failed);
        EXPECT_TRUE(r.accessToken.empty());
        // Tries to store the kept token again instead of refreshing with the spent one, which the
        // service would refuse.
        EXPECT_EQ(tokens.ForCharacter(91830001).status, esi::TokenResult::Status::Failed);
        EXPECT_EQ(CommittedRefreshToken(), spent);
        // once the database takes it: stored, and the access token handed out without a refresh
        AllowRows(db_.Con(), "refuse_new_token", "qbnav_tESILogin");
        r = tokens.ForCharacter(91830001);
        ASSERT_TRUE(r.Ok()) << r.problem;
        EXPECT_NE(CommittedRefreshToken(), spent);
        // One request covers all three calls: the first refreshed, the second failed on the store
        // and the third handed out what the first had obtained.
        EXPECT_EQ(TokenRequests(), before + 1);
    }
    // refused to the last request: stored when the program ends
    const std::string second = CommittedRefreshToken();
    {
        esi::SsoAccessTokens tokens(db_.Con(), settings_);
        refuse();
        EXPECT_EQ(tokens.ForCharacter(91830001).status, esi::TokenResult::Status::Failed);
        // Lifted inside the block, before tokens goes out of scope: its destructor makes the last
        // attempt to store, and the row must accept it by then.
        AllowRows(db_.Con(), "refuse_new_token", "qbnav_tESILogin");
    }
    EXPECT_NE(CommittedRefreshToken(), second);
    // the stored token is the live one (the service revoked the one before)
    EXPECT_TRUE(esi::SsoAccessTokens(db_.Con(), settings_).ForCharacter(91830001).Ok());
    EXPECT_FALSE(esi::logins::Find(db_.Con(), 91830001)->loginNeeded);
}

TEST_F(EsiTokens, ARefusedRefreshMarksLoginNeededAndAsksTheServiceNoMore) {
    Control("/_sandbox/sso/revoke", "91830001");
    esi::SsoAccessTokens tokens(db_.Con(), settings_);
    const int before = TokenRequests();
    esi::TokenResult r = tokens.ForCharacter(91830001);
    EXPECT_EQ(r.status, esi::TokenResult::Status::LoginNeeded);
    EXPECT_NE(r.problem.find(esi::kLoginNeededText), std::string::npos) << r.problem;
    std::optional<esi::StoredLogin> login = esi::logins::Find(db_.Con(), 91830001);
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->loginNeeded);
    // The error code OAuth defines for a refresh token that is no longer valid; the stored problem
    // keeps it.
    EXPECT_NE(login->problem.find("invalid_grant"), std::string::npos) << login->problem;

    // a new cycle, a new program: still no request until the user logs in again
    for (int i = 0; i < 3; ++i) {
        // A new object remembers nothing of the refusal, so the answer has to come from the mark
        // in the database.
        esi::SsoAccessTokens next(db_.Con(), settings_);
        EXPECT_EQ(next.ForCharacter(91830001).status, esi::TokenResult::Status::LoginNeeded);
    }
    // The one request is the refused refresh itself; the three later objects added none.
    EXPECT_EQ(TokenRequests(), before + 1);
    bool logged = false;
    for (const LoggedEvent& e : ctx_.Events())
        logged = logged || e.message.find("login needed") != std::string::npos;
    EXPECT_TRUE(logged);

    // the login again mends it
    esi::LoginOutcome again = LogIn();
    ASSERT_TRUE(again.grant) << again.problem;
    ASSERT_TRUE(esi::StoreLoggedInCharacter(db_.Con(), settings_, *again.grant).added);
    EXPECT_TRUE(esi::SsoAccessTokens(db_.Con(), settings_).ForCharacter(91830001).Ok());
}

TEST_F(EsiTokens, AServiceFailureIsNoRefusalTheLoginStaysAndTheNextTryWorks) {
    // The first four faults spoil the answer. The delay only makes it late, and a late answer
    // still counts as Ok.
    for (const char* fault : {"status 503", "status 500", "drop", "html", "delay 3000"}) {
        Control("/_sandbox/faults", std::string("/v2/oauth/token ") + fault + " first 1");
        // New for each fault: an object that still held an access token would answer without a
        // request and never meet the fault.
        esi::SsoAccessTokens tokens(db_.Con(), settings_);
        esi::TokenResult r = tokens.ForCharacter(91830001);
        EXPECT_EQ(r.status, std::string(fault) == "delay 3000" ? esi::TokenResult::Status::Ok
                                                               : esi::TokenResult::Status::Failed)
            << fault << ": " << r.problem;
        EXPECT_FALSE(esi::logins::Find(db_.Con(), 91830001)->loginNeeded) << fault;
        // The fault applies to one request only, so this call shows that the stored refresh token
        // is still good.
        EXPECT_TRUE(tokens.ForCharacter(91830001).Ok()) << fault;
    }
    // An answer lost after the service rotated the token leaves only a spent
    // one: the next refresh is refused and the user is asked to log in again.
    Control("/_sandbox/faults", "/v2/oauth/token truncate first 1");
    esi::SsoAccessTokens tokens(db_.Con(), settings_);
    EXPECT_EQ(tokens.ForCharacter(91830001).status, esi::TokenResult::Status::Failed);
    // The service had already rotated the token when its answer was cut off, so the row still
    // holds the old one. Only this second refusal marks the login; the broken answer before it did
    // not.
    EXPECT_EQ(tokens.ForCharacter(91830001).status, esi::TokenResult::Status::LoginNeeded);
}

// Runs the same SetUp at trace level 2 instead of 1, so the login itself is traced as well and not
// only the refreshes.
class EsiTokensTraced : public EsiTokens {
protected:
    EsiTokensTraced() : EsiTokens(2) {}
};

TEST_F(EsiTokensTraced, NoTokenOrCodeReachesTheLogAtTheHighestTraceLevel) {
    esi::SsoAccessTokens tokens(db_.Con(), settings_);
    esi::TokenResult r = tokens.ForCharacter(91830001);
    ASSERT_TRUE(r.Ok()) << r.problem;
    Control("/_sandbox/sso/revoke", "91830001");
    now_ += 2000;
    // A second object without a held token, so that a refused refresh is traced along with the one
    // that worked.
    esi::SsoAccessTokens later(db_.Con(), settings_, [this] { return now_; });
    EXPECT_EQ(later.ForCharacter(91830001).status, esi::TokenResult::Status::LoginNeeded);

    // Takes what lies between "code=" (5 characters) and the first "&". With "code=" at 30 and "&"
    // at 50 that is 15 characters from 35 on. It relies on the code being the first parameter.
    const std::string code = lastCallback_.substr(
        lastCallback_.find("code=") + 5, lastCallback_.find('&') - lastCallback_.find("code=") - 5);
    std::string logs;
    for (const auto& f : std::filesystem::recursive_directory_iterator(ctx_.Dir().Path())) {
        // The database has to hold the refresh token, so it and its side files (names with ".db-")
        // are left out; every other file under the test's directory is searched.
        if (!f.is_regular_file() || f.path().extension() == ".db" ||
            f.path().string().find(".db-") != std::string::npos)
            continue;
        std::ifstream in(f.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        logs += text.str();
    }
    ASSERT_NE(logs.find("SsoAccessTokens:ForCharacter"), std::string::npos); // traced at all
    for (const std::string& secret :
         {grant_.accessToken, grant_.refreshToken, r.accessToken, CommittedRefreshToken(), code}) {
        // An empty string is found in any text and a very short one by chance, so the search means
        // something only for a real secret.
        ASSERT_GT(secret.size(), 10u);
        EXPECT_EQ(logs.find(secret), std::string::npos);
    }
}

} // namespace
