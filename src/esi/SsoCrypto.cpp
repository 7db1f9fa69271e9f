/*
 * Turns raw bytes into base64url text and back, and builds login tokens on top of that.
 * RandomToken and S256Challenge both get their bytes from OpenSSL and pass them through
 * Base64UrlEncode, so their results can stand in a URL as they are. The functions share no state.
 */
#include "esi/SsoCrypto.h"

#include "platform/RuntimeError.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <vector>

namespace esi {

std::string Base64UrlEncode(const std::string& bytes) {
    // Four characters for every three bytes begun, plus the NUL that EVP_EncodeBlock appends: 32
    // bytes need 4 * 11 + 1 = 45. The count it returns leaves the NUL out.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    std::string text(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

std::optional<std::string> Base64UrlDecode(const std::string& text) {
    std::string b64 = text;
    while (!b64.empty() && b64.back() == '=')
        b64.pop_back();
    for (char& c : b64) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (c == '+' || c == '/')
            return std::nullopt; // plain base64 is no base64url
    }
    // One character left over carries six bits, too few for a byte.
    if (b64.size() % 4 == 1) return std::nullopt;
    const size_t padding = (4 - b64.size() % 4) % 4;
    b64.append(padding, '=');
    std::vector<unsigned char> out(b64.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                                  static_cast<int>(b64.size()));
    // EVP_DecodeBlock counts padding as zero bytes, so they are taken off here: QQ becomes QQ==, n
    // is 3 and one byte remains.
    if (n < 0 || static_cast<size_t>(n) < padding) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n) - padding);
}

std::string RandomToken(int bytes) {
    std::string raw(static_cast<size_t>(bytes), '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1)
        throw RuntimeError(errnum::InvalidProcedureCall, "esi::RandomToken",
                           "The random number generator failed");
    return Base64UrlEncode(raw);
}

std::string S256Challenge(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    unsigned int len = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr) != 1)
        throw RuntimeError(errnum::InvalidProcedureCall, "esi::S256Challenge", "SHA-256 failed");
    return Base64UrlEncode(std::string(reinterpret_cast<const char*>(digest), len));
}

} // namespace esi
