// Tests of the file cipher: the RC4 and MD5 building blocks against their
// published vectors, the piecewise transform against one RC4 pass, the
// records of each step, interoperability with a standard RC4 tool, and the
// default password with its environment override.
#include "util_OrvaDataCrypto.h"

#include "LogCapture.h"
#include "LogRecord.h"

#include "TestWorkDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

using OrvaCryptoDetail::kKeySize;

std::vector<uint8_t> FromHex(const std::string& strHex) {
    std::vector<uint8_t> vec;
    for (size_t i = 0; i + 1 < strHex.size(); i += 2) vec.push_back(static_cast<uint8_t>(std::stoul(strHex.substr(i, 2), nullptr, 16)));
    return vec;
}

std::string ToHex(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string str;
    for (size_t i = 0; i < n; ++i) {
        str.push_back(kDigits[p[i] >> 4]);
        str.push_back(kDigits[p[i] & 15]);
    }
    return str;
}

std::vector<uint8_t> Pattern(size_t uiSize) {
    std::vector<uint8_t> vec(uiSize);
    for (size_t i = 0; i < uiSize; ++i) vec[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    return vec;
}

// One RC4 pass with the MD5 digest of the password as key: what any
// standard RC4 produces for a configuration file.
std::vector<uint8_t> ReferenceCipher(const char* pszPassword, const std::vector<uint8_t>& vecInput) {
    uint8_t key[kKeySize];
    OrvaCryptoDetail::DeriveKey(pszPassword, key);
    std::vector<uint8_t> vecOut(vecInput.size());
    OrvaCryptoDetail::Rc4Pass(key, kKeySize, vecInput.data(), vecOut.data(), vecInput.size());
    return vecOut;
}

std::vector<uint8_t> Transform(bool bEncrypt, const char* pszPassword, const std::vector<uint8_t>& vecInput) {
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiOutSize = 12345;
    EXPECT_TRUE(OrvaDataCrypto(bEncrypt, pszPassword, vecInput.data(), static_cast<uint32_t>(vecInput.size()), spOut,
                               uiOutSize));
    EXPECT_NE(nullptr, spOut.get());
    return std::vector<uint8_t>(spOut.get(), spOut.get() + uiOutSize);
}

// ---------------------------------------------------------------- building blocks

TEST(OrvaCryptoDetailTest, Rc4PassMatchesRfc6229) {
    struct Case {
        const char* pszKey;
        size_t uiOffset;
        const char* pszStream;
    } cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
        {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
        {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszKey) + " @" + std::to_string(c.uiOffset));
        std::vector<uint8_t> vecKey = FromHex(c.pszKey);
        std::vector<uint8_t> vecZeros(c.uiOffset + 16, 0);
        std::vector<uint8_t> vecOut(vecZeros.size());
        OrvaCryptoDetail::Rc4Pass(vecKey.data(), vecKey.size(), vecZeros.data(), vecOut.data(), vecZeros.size());
        EXPECT_EQ(c.pszStream, ToHex(vecOut.data() + c.uiOffset, 16));
    }
}

TEST(OrvaCryptoDetailTest, KeyIsTheMd5DigestOfThePassword) {
    struct Case {
        const char* pszPassword;
        const char* pszDigest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszPassword);
        uint8_t key[kKeySize];
        OrvaCryptoDetail::DeriveKey(c.pszPassword, key);
        EXPECT_EQ(c.pszDigest, ToHex(key, kKeySize));
    }
}

TEST(OrvaCryptoDetailTest, DefaultPasswordOverrideAndBuiltIn) {
    std::string strBuiltIn, strAgain, strOverride, strEmptyOverride;
    ASSERT_TRUE(OrvaCryptoDetail::BuildDefaultPassword(nullptr, strBuiltIn));
    ASSERT_TRUE(OrvaCryptoDetail::BuildDefaultPassword(nullptr, strAgain));
    EXPECT_EQ(36u, strBuiltIn.size());
    EXPECT_EQ(strBuiltIn, strAgain);
    ASSERT_TRUE(OrvaCryptoDetail::BuildDefaultPassword("from setting", strOverride));
    EXPECT_EQ("from setting", strOverride);
    ASSERT_TRUE(OrvaCryptoDetail::BuildDefaultPassword("", strEmptyOverride)); // empty: not set
    EXPECT_EQ(strBuiltIn, strEmptyOverride);
}

// ---------------------------------------------------------------- the routine

// The 1000-byte pieces must join into one key stream: a fresh key per piece
// or a dropped tail would differ from the single pass.
TEST(OrvaDataCryptoTest, PiecesGiveOneRc4Pass) {
    const char* pszPassword = "piecewise";
    for (size_t uiSize : {size_t(1), size_t(999), size_t(1000), size_t(1001), size_t(2000), size_t(2001), size_t(5000)}) {
        SCOPED_TRACE(uiSize);
        std::vector<uint8_t> vecPlain = Pattern(uiSize);
        std::vector<uint8_t> vecCipher = Transform(true, pszPassword, vecPlain);
        EXPECT_EQ(ReferenceCipher(pszPassword, vecPlain), vecCipher);
        EXPECT_EQ(vecCipher, Transform(false, pszPassword, vecPlain)); // one transformation both ways
        EXPECT_EQ(vecPlain, Transform(false, pszPassword, vecCipher));
    }
}

TEST(OrvaDataCryptoTest, EmptyInputGivesEmptyOutput) {
    for (bool bEncrypt : {true, false}) {
        SCOPED_TRACE(bEncrypt);
        std::shared_ptr<uint8_t> spOut;
        uint32_t uiOutSize = 7;
        EXPECT_TRUE(OrvaDataCrypto(bEncrypt, "pw", nullptr, 0, spOut, uiOutSize));
        EXPECT_EQ(0u, uiOutSize);
    }
}

TEST(OrvaDataCryptoTest, DifferentPasswordsGiveDifferentCipherText) {
    std::vector<uint8_t> vecPlain = Pattern(64);
    EXPECT_NE(Transform(true, "one", vecPlain), Transform(true, "two", vecPlain));
    EXPECT_NE(Transform(true, nullptr, vecPlain), Transform(true, "", vecPlain));
}

TEST(OrvaDataCryptoTest, DefaultPasswordIsTheSettledOne) {
    std::string strPassword;
    ASSERT_TRUE(OrvaCryptoDetail::BuildDefaultPassword(std::getenv("ORVA_CFG_PASSWORD"), strPassword));
    std::vector<uint8_t> vecPlain = Pattern(3000);
    EXPECT_EQ(ReferenceCipher(strPassword.c_str(), vecPlain), Transform(true, nullptr, vecPlain));
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiOutSize = 0;
    ASSERT_TRUE(EncryptData(nullptr, vecPlain.data(), 3000, spOut, uiOutSize));
    std::shared_ptr<uint8_t> spBack;
    uint32_t uiBackSize = 0;
    ASSERT_TRUE(DecryptData(nullptr, spOut.get(), uiOutSize, spBack, uiBackSize));
    EXPECT_EQ(vecPlain, std::vector<uint8_t>(spBack.get(), spBack.get() + uiBackSize));
}

// Files written by earlier builds must stay readable: the built-in password
// is pinned by the cipher text of a known document.
TEST(OrvaDataCryptoTest, BuiltInPasswordIsStable) {
    const char* pszSetting = std::getenv("ORVA_CFG_PASSWORD");
    if (pszSetting != nullptr && *pszSetting != '\0') GTEST_SKIP() << "ORVA_CFG_PASSWORD is set";
    const std::string strPlain = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
    std::vector<uint8_t> vecCipher = Transform(true, nullptr, std::vector<uint8_t>(strPlain.begin(), strPlain.end()));
    EXPECT_EQ("fb18e165cb515554d2dff8c28094b1ca20168230756b0969f536b729f940d4b0c85d2c7578281d",
              ToHex(vecCipher.data(), vecCipher.size()));
}

// In place gives the bytes and the records of the allocating form, for
// sizes around the piece size, and empty input.
TEST(OrvaDataCryptoTest, InPlaceMatchesTheAllocatingForm) {
    LogCapture capture;
    capture.SetDefaultLevel(2);
    for (size_t uiSize : {size_t{0}, size_t{1}, size_t{999}, size_t{1000}, size_t{1001}, size_t{4321}}) {
        SCOPED_TRACE(uiSize);
        const std::vector<uint8_t> vecPlain = Pattern(uiSize);
        capture.Clear();
        const std::vector<uint8_t> vecExpected = Transform(true, "secret-password", vecPlain);
        std::vector<std::u16string> vecExpectedNotes;
        for (const CapturedLogRecord& r : capture.Records(LOG_MODULE_UTIL_COMMON)) vecExpectedNotes.push_back(r.wstrText);
        capture.Clear();
        std::vector<uint8_t> vecData = vecPlain;
        ASSERT_TRUE(OrvaDataCryptoInPlace(true, "secret-password", vecData.empty() ? nullptr : vecData.data(),
                                          static_cast<uint32_t>(vecData.size())));
        EXPECT_EQ(vecExpected, vecData);
        std::vector<std::u16string> vecNotes;
        for (const CapturedLogRecord& r : capture.Records(LOG_MODULE_UTIL_COMMON)) vecNotes.push_back(r.wstrText);
        EXPECT_EQ(vecExpectedNotes, vecNotes);
        ASSERT_TRUE(OrvaDataCryptoInPlace(false, "secret-password", vecData.empty() ? nullptr : vecData.data(),
                                          static_cast<uint32_t>(vecData.size())));
        EXPECT_EQ(vecPlain, vecData);
    }
    EXPECT_FALSE(OrvaDataCryptoInPlace(true, "secret-password", nullptr, 3));
}

TEST(OrvaDataCryptoTest, SuccessWritesTheStepNotes) {
    LogCapture capture;
    capture.SetDefaultLevel(2);
    std::vector<uint8_t> vecPlain = Pattern(10);
    Transform(false, "secret-password", vecPlain);
    std::vector<CapturedLogRecord> records = capture.Records(LOG_MODULE_UTIL_COMMON);
    const std::u16string expected[] = {
        u"A cryptographic provider has been acquired.",
        u"A hash object has been created.",
        u"The password has been added to the hash.",
        u"An encryption key is derived from the password hash.",
        u"Memory has been allocated for the buffer.",
        u"Memory has been allocated for output buffer.",
    };
    ASSERT_EQ(std::size(expected), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(2u, records[i].uiLevel);
        EXPECT_EQ(u"util_OrvaDataCrypto", records[i].wstrSource);
        EXPECT_EQ(expected[i], records[i].wstrText);
    }
    capture.SetDefaultLevel(3); // the notes are level 2 only
    capture.Clear();
    Transform(false, "secret-password", vecPlain);
    EXPECT_TRUE(capture.Records().empty());
}

TEST(OrvaDataCryptoTest, MissingInputIsReportedAsTheTransformStep) {
    struct Case {
        bool bEncrypt;
        std::u16string wstrStep;
    } cases[] = {
        {true, u"OrvaDataCrypto error. Error during CryptEncrypt."},
        {false, u"OrvaDataCrypto error. Error during CryptDecrypt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bEncrypt);
        LogCapture capture;
        capture.SetDefaultLevel(5);
        std::shared_ptr<uint8_t> spOut;
        uint32_t uiOutSize = 0;
        EXPECT_FALSE(OrvaDataCrypto(c.bEncrypt, "pw", nullptr, 16, spOut, uiOutSize));
        std::vector<CapturedLogRecord> records = capture.Records(LOG_MODULE_UTIL_COMMON);
        ASSERT_EQ(2u, records.size());
        EXPECT_EQ(5u, records[0].uiLevel);
        EXPECT_EQ(c.wstrStep, records[0].wstrText);
        EXPECT_EQ(5u, records[1].uiLevel);
        EXPECT_EQ(u"error(0x16). Msg = \"Invalid argument\"", records[1].wstrText);
    }
}

// A password must never reach a record, whatever the level.
TEST(OrvaDataCryptoTest, NoRecordCarriesThePassword) {
    std::string strDefault;
    ASSERT_TRUE(OrvaCryptoDetail::BuildDefaultPassword(std::getenv("ORVA_CFG_PASSWORD"), strDefault));
    LogCapture capture;
    capture.SetDefaultLevel(1);
    std::vector<uint8_t> vecPlain = Pattern(1500);
    Transform(true, "Hunter2-explicit", vecPlain);
    Transform(true, nullptr, vecPlain);
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiOutSize = 0;
    EXPECT_FALSE(OrvaDataCrypto(true, nullptr, nullptr, 5, spOut, uiOutSize)); // the failure records too
    std::vector<CapturedLogRecord> records = capture.Records();
    ASSERT_FALSE(records.empty());
    for (const CapturedLogRecord& record : records) {
        EXPECT_EQ(std::string::npos, record.Utf8Text().find("Hunter2")) << record.Utf8Text();
        EXPECT_EQ(std::string::npos, record.Utf8Text().find(strDefault)) << record.Utf8Text();
    }
}

// The default password is settled once per process, so the setting is tried
// in a fresh process (a death-test child re-executes the binary).
TEST(OrvaDataCryptoDeathTest, SettingReplacesTheDefaultPassword) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("ORVA_CFG_PASSWORD", "from-the-environment", 1);
            std::vector<uint8_t> vecPlain = Pattern(1200);
            std::shared_ptr<uint8_t> spOut;
            uint32_t uiOutSize = 0;
            bool bOk = EncryptData(nullptr, vecPlain.data(), 1200, spOut, uiOutSize);
            bool bSame = bOk && std::vector<uint8_t>(spOut.get(), spOut.get() + uiOutSize) ==
                                    ReferenceCipher("from-the-environment", vecPlain);
            std::_Exit(bSame ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Interoperability: a standard RC4 tool, keyed with the MD5 digest, reads
// what the routine writes.
TEST(OrvaDataCryptoTest, StandardRc4ToolDecryptsTheOutput) {
    if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/openssl";
    TestWorkDir dir;
    const char* pszPassword = "interop password";
    std::vector<uint8_t> vecPlain = Pattern(2500);
    std::vector<uint8_t> vecCipher = Transform(true, pszPassword, vecPlain);
    TestWorkDir::WriteBytes(dir / "c.bin", std::string(vecCipher.begin(), vecCipher.end()));
    uint8_t key[kKeySize];
    OrvaCryptoDetail::DeriveKey(pszPassword, key);
    std::string strCommand = "/usr/bin/openssl enc -d -rc4 -K " + ToHex(key, kKeySize) +
                             " -nosalt -provider legacy -provider default -in c.bin -out p.bin 2>/dev/null";
    ASSERT_EQ(0, std::system(strCommand.c_str()));
    EXPECT_EQ(vecPlain, TestWorkDir::ReadBytes(dir / "p.bin"));
}

} // namespace
