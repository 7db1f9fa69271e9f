// MD5 digests of texts and files, as upper-case hexadecimal.
#include "api/cCryptoAPI.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class CryptoTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.SetLogPath(dir.Str());
        ctx.log = &log;
        previous = InstallContext(&ctx);
    }
    void TearDown() override { InstallContext(previous); }

    TempDir dir;
    cAppLog log;
    Context ctx;
    Context* previous = nullptr;
    cCryptoAPI crypto;
};

// Bytes 0..255 nine times: longer than two pieces of 1024, with every byte value.
std::string EveryByte() {
    std::string s;
    for (int r = 0; r < 9; ++r)
        for (int b = 0; b < 256; ++b)
            s += static_cast<char>(b);
    return s;
}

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
    const std::string path = (dir / "data.bin").string();
    std::ofstream(path, std::ios::binary) << EveryByte();
    EXPECT_EQ(crypto.DigestFileToHexStr(path), "136654676B4AED7ED5DFFFF8AD58EF36");
    const std::string empty = (dir / "empty.bin").string();
    std::ofstream(empty, std::ios::binary).flush();
    EXPECT_EQ(crypto.DigestFileToHexStr(empty), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(crypto.DigestFileToHexStr((dir / "missing.bin").string()), "");
    EXPECT_EQ(crypto.DigestFileToHexStr(dir.Str()), ""); // a folder has no bytes to digest
}

TEST_F(CryptoTest, TheDigestedTextIsNotTraced) {
    log.SetTraceLevel(2);
    crypto.DigestStringToHexStr("my-secret-password");
    log.CloseLog();
    std::ifstream in(log.LogPath() + log.LogFileName());
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("cCryptoAPI:DigestStringToHexStr->"), std::string::npos);
    EXPECT_EQ(all.find("my-secret-password"), std::string::npos);
}

} // namespace
