// The digest utility: MD5 of a text or of a file's bytes, written as 32
// upper-case hexadecimal digits.
#pragma once

#include <memory>
#include <string>

class cCryptoAPI {
public:
    cCryptoAPI();
    ~cCryptoAPI();
    cCryptoAPI(const cCryptoAPI&) = delete;
    cCryptoAPI& operator=(const cCryptoAPI&) = delete;

    // MD5 of the text's bytes (the empty text gives the MD5 of zero bytes).
    // A failure of the digest raises RuntimeError.
    std::string DigestStringToHexStr(const std::string& Text);
    // MD5 of the file's bytes; a file that cannot be opened gives empty text.
    std::string DigestFileToHexStr(const std::string& FileName);

private:
    struct Digest;
    std::unique_ptr<Digest> md5_;
};
