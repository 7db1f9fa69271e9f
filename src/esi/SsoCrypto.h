// The pieces of the login's cryptography that OpenSSL provides: random
// tokens, the PKCE challenge (S256) and the unpadded base64url coding that
// tokens and keys are written in.
#pragma once

#include <optional>
#include <string>

namespace esi {

// Unpadded base64url of the bytes.
std::string Base64UrlEncode(const std::string& bytes);
// The bytes of an unpadded (or padded) base64url text; nothing when it is none.
std::optional<std::string> Base64UrlDecode(const std::string& text);

// base64url of `bytes` random bytes from OpenSSL's generator (32 bytes give
// the 43 characters a PKCE verifier needs); raises RuntimeError when the
// generator fails.
std::string RandomToken(int bytes);
// The S256 code challenge of a PKCE verifier: base64url(SHA-256(verifier)).
std::string S256Challenge(const std::string& verifier);

} // namespace esi
