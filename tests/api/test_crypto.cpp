// MD5 digests of texts and files, as upper-case hexadecimal.
#include "api/cCryptoAPI.h"

#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class CryptoTest : public ::testing::Test {
protected:
    TestContext ctx{0};
    cCryptoAPI crypto;
};

// Bytes 0..255 nine times: longer than two pieces of 1024, with every byte value.
std::string EveryByte() {
    std::string s;
    // 9 * 256 gives 2304 bytes, so a reader working in pieces of 1024 gets two full ones and a
    // remainder of 256.
    for (int r = 0; r < 9; ++r)
        for (int b = 0; b < 256; ++b)
            s += static_cast<char>(b);
    return s;
}

// The empty text has a digest of its own, which keeps it distinct from the empty string returned
// for a file that cannot be read.
TEST_F(CryptoTest, TextDigestIsTheStandardMd5InUpperCaseHex) {
    struct Case {
        std::string text;
        const char* md5;
    };
    for (const auto& [text, md5] : {
             Case{"", "D41D8CD98F00B204E9800998ECF8427E"},
             Case{"The quick brown fox jumps over the lazy dog",
                  "9E107D9D372BB6826BD81D3542A419D6"},
             Case{EveryByte(), "136654676B4AED7ED5DFFFF8AD58EF36"},
         }) {
        EXPECT_EQ(crypto.DigestStringToHexStr(text), md5) << text.size();
    }
}

TEST_F(CryptoTest, FileDigestCoversEveryByteAndMissingFilesGiveEmpty) {
    const std::string path = ctx.PathOf("data.bin");
    // Binary mode keeps line-end bytes unchanged on every platform. The temporary stream closes at
    // the end of the statement, so the file is complete before it is digested.
    std::ofstream(path, std::ios::binary) << EveryByte();
    EXPECT_EQ(crypto.DigestFileToHexStr(path), "136654676B4AED7ED5DFFFF8AD58EF36");
    const std::string empty = ctx.PathOf("empty.bin");
    std::ofstream(empty, std::ios::binary).flush();
    EXPECT_EQ(crypto.DigestFileToHexStr(empty), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(crypto.DigestFileToHexStr(ctx.PathOf("missing.bin")), "");
    EXPECT_EQ(crypto.DigestFileToHexStr(ctx.Dir().Str()), ""); // a folder has no bytes to digest
}

TEST_F(CryptoTest, TheDigestedTextIsNotTraced) {
    ctx.AppLog().SetTraceLevel(2);
    crypto.DigestStringToHexStr("my-secret-password");
    const std::vector<LoggedEvent> logged = ctx.Events();
    ASSERT_EQ(logged.size(), 1u);
    // The comparison is for the whole message: any part of the text after the arrow would fail it.
    EXPECT_EQ(logged[0].message, "cCryptoAPI:DigestStringToHexStr->");
}

} // namespace
