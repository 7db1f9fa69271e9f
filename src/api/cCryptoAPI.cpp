#include "api/cCryptoAPI.h"

#include "platform/RuntimeError.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kSource = "cCryptoAPI";
constexpr std::size_t kPiece = 1024;

// The number of the library's own error when it has one, else the digest failure.
long ErrorNumber() {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    return e ? static_cast<long>(static_cast<int>(e)) : errnum::CryptoFailure;
}

struct CtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

// The digest algorithm, fetched once per object as the context was acquired once.
struct cCryptoAPI::Digest {
    EVP_MD* md = nullptr;
    Digest() : md(EVP_MD_fetch(nullptr, "MD5", nullptr)) {}
    ~Digest() { EVP_MD_free(md); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    // Feeds pieces from next(buffer) until it yields none, then returns the hex digest.
    template <class Next> std::string Run(Next next) {
        std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx(EVP_MD_CTX_new());
        if (!md || !ctx || EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1)
            throw RuntimeError(ErrorNumber(), kSource,
                               "DLL gab Error aus. Hash-Objekt kann nicht erstellt werden! "
                               "(CryptCreateHash API)");
        unsigned char buffer[kPiece];
        for (std::size_t n; (n = next(buffer)) > 0;)
            if (EVP_DigestUpdate(ctx.get(), buffer, n) != 1)
                throw RuntimeError(ErrorNumber(), kSource,
                                   "DLL-Fehler: Daten konnten nicht in den Hash geschrieben "
                                   "werden (CryptHashData API)");
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx.get(), value, &length) != 1 || length != 16)
            throw RuntimeError(ErrorNumber(), kSource, "DLL gab Fehler aus. Hash-Value ungültig!");
        static const char* const kHex = "0123456789ABCDEF";
        std::string out;
        out.reserve(32);
        for (unsigned int i = 0; i < length; ++i) {
            out += kHex[value[i] >> 4];
            out += kHex[value[i] & 0x0F];
        }
        return out;
    }
};

cCryptoAPI::cCryptoAPI() : md5_(std::make_unique<Digest>()) {}
cCryptoAPI::~cCryptoAPI() = default;

std::string cCryptoAPI::DigestStringToHexStr(const std::string& Text) {
    // the text itself stays out of the trace: what is digested is often a secret
    Log().Trace("cCryptoAPI:DigestStringToHexStr->");
    std::size_t offset = 0;
    return md5_->Run([&](unsigned char* buffer) {
        std::size_t n = std::min(kPiece, Text.size() - offset);
        std::copy_n(Text.data() + offset, n, buffer);
        offset += n;
        return n;
    });
}

std::string cCryptoAPI::DigestFileToHexStr(const std::string& FileName) {
    Log().Trace("cCryptoAPI:DigestFileToHexStr->", FileName);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(FileName.c_str(), "rb"));
    if (!file) return std::string();
    bool readError = false;
    std::string hex = md5_->Run([&](unsigned char* buffer) {
        std::size_t n = std::fread(buffer, 1, kPiece, file.get());
        if (n == 0 && std::ferror(file.get())) readError = true;
        return n;
    });
    // a file that cannot be read to its end (a folder, an I/O error) has no digest
    return readError ? std::string() : hex;
}
