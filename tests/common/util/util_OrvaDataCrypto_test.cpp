// Tests of the file cipher: the RC4 and MD5 building blocks against their
// published vectors, the piecewise transform against one RC4 pass, the
// records of each step, interoperability with a standard RC4 tool, the
// default password with its environment override, and the key-stream cache
// (identical bytes for every size, the bound, eviction and wiping, threads).
#include "util_OrvaDataCrypto.h"

#include "LogCapture.h"
#include "LogRecord.h"

#include "TestWorkDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using OrvaCryptoDetail::kKeySize;
using OrvaCryptoDetail::kKeyStreamGrain;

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

// The password a null argument stands for.
std::string DefaultPassword() {
    std::string strPassword;
    EXPECT_TRUE(OrvaCryptoDetail::BuildDefaultPassword(std::getenv("ORVA_CFG_PASSWORD"), strPassword));
    return strPassword;
}

size_t RoundUpToGrain(size_t uiSize) { return (uiSize + kKeyStreamGrain - 1) / kKeyStreamGrain * kKeyStreamGrain; }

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

// The key stream cache is invisible in the records: a call that builds a
// stream, one that finds it, one that extends it, one past the bound and
// one with caching off all leave the same six notes.
TEST(OrvaDataCryptoTest, SuccessWritesTheStepNotes) {
    struct Case {
        const char* pszName;
        const char* pszPassword;
        size_t uiSize;
        size_t uiBound;
    } cases[] = {
        {"given, new stream", "secret-password", 10, OrvaCryptoDetail::kKeyStreamBound},
        {"given, stream found", "secret-password", 10, OrvaCryptoDetail::kKeyStreamBound},
        {"given, stream extended", "secret-password", 3 * kKeyStreamGrain, OrvaCryptoDetail::kKeyStreamBound},
        {"default, new stream", nullptr, 10, OrvaCryptoDetail::kKeyStreamBound},
        {"default, stream found", nullptr, 10, OrvaCryptoDetail::kKeyStreamBound},
        {"past the bound", "secret-password", 3 * kKeyStreamGrain, kKeyStreamGrain},
        {"caching off", nullptr, 10, 0},
    };
    const std::u16string expected[] = {
        u"A cryptographic provider has been acquired.",
        u"A hash object has been created.",
        u"The password has been added to the hash.",
        u"An encryption key is derived from the password hash.",
        u"Memory has been allocated for the buffer.",
        u"Memory has been allocated for output buffer.",
    };
    OrvaDataCryptoReleaseKeyStreams();
    LogCapture capture;
    size_t uiBound = OrvaCryptoDetail::kKeyStreamBound;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        if (c.uiBound != uiBound) (void)OrvaCryptoDetail::SetKeyStreamBound(uiBound = c.uiBound); // answers the old bound
        capture.SetDefaultLevel(2);
        capture.Clear();
        Transform(false, c.pszPassword, Pattern(c.uiSize));
        std::vector<CapturedLogRecord> records = capture.Records(LOG_MODULE_UTIL_COMMON);
        ASSERT_EQ(std::size(expected), records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(2u, records[i].uiLevel);
            EXPECT_EQ(u"util_OrvaDataCrypto", records[i].wstrSource);
            EXPECT_EQ(expected[i], records[i].wstrText);
        }
        capture.SetDefaultLevel(3); // the notes are level 2 only
        capture.Clear();
        Transform(false, c.pszPassword, Pattern(c.uiSize));
        EXPECT_TRUE(capture.Records().empty());
    }
    (void)OrvaCryptoDetail::SetKeyStreamBound(OrvaCryptoDetail::kKeyStreamBound); // answers the old bound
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

// ---------------------------------------------------------------- key streams

// Sizes around the piece size, the 8-byte and vector steps of the XOR, the
// stream's grain and beyond; the order mixes a new stream, extensions and
// prefixes of what is already there.
std::vector<size_t> CipherSizes() {
    std::vector<size_t> vec = {1000, 1, 0, 7, 8, 65537, 999, 4095, 4096, 4097, 1001, (size_t{1} << 20) + 3, 63, 64, 65};
    std::mt19937 random(20240615); // fixed: a failure names its size and repeats
    for (int i = 0; i < 4; ++i) vec.push_back(std::uniform_int_distribution<size_t>(1, 300000)(random));
    return vec;
}

struct PasswordCase {
    const char* pszName;
    const char* pszPassword; // null: the default
};
const PasswordCase kPasswords[] = {{"default", nullptr}, {"given", "a given password"}};

std::string ReferencePassword(const PasswordCase& c) {
    return c.pszPassword != nullptr ? std::string(c.pszPassword) : DefaultPassword();
}

// Released streams as the wipe observer saw them.
struct WipedStream {
    size_t uiLength;
    bool bAllZero;
};
std::mutex g_WipedMutex;
std::vector<WipedStream> g_vecWiped;

void RecordWipe(const uint8_t* pStream, size_t uiLength) {
    const bool bAllZero = std::all_of(pStream, pStream + uiLength, [](uint8_t b) { return b == 0; });
    std::lock_guard<std::mutex> lock(g_WipedMutex);
    g_vecWiped.push_back({uiLength, bAllZero});
}

// Every case starts with no streams and leaves the cache as it found it.
class OrvaDataCryptoKeyStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        OrvaDataCryptoReleaseKeyStreams();
        std::lock_guard<std::mutex> lock(g_WipedMutex);
        g_vecWiped.clear();
    }
    void TearDown() override {
        OrvaCryptoDetail::SetKeyStreamWipeObserver(nullptr);
        (void)OrvaCryptoDetail::SetKeyStreamBound(OrvaCryptoDetail::kKeyStreamBound); // answers the old bound
    }
    static std::vector<WipedStream> Wiped() {
        std::lock_guard<std::mutex> lock(g_WipedMutex);
        return g_vecWiped;
    }
    // Seals, opens and opens in place vecPlain and compares each with one
    // Nettle RC4 pass.
    static void ExpectRc4Bytes(const PasswordCase& c, const std::vector<uint8_t>& vecPlain) {
        const std::vector<uint8_t> vecExpected = ReferenceCipher(ReferencePassword(c).c_str(), vecPlain);
        EXPECT_EQ(vecExpected, Transform(true, c.pszPassword, vecPlain));
        EXPECT_EQ(vecPlain, Transform(false, c.pszPassword, vecExpected));
        std::vector<uint8_t> vecData = vecPlain;
        EXPECT_TRUE(OrvaDataCryptoInPlace(true, c.pszPassword, vecData.empty() ? nullptr : vecData.data(),
                                          static_cast<uint32_t>(vecData.size())));
        EXPECT_EQ(vecExpected, vecData);
    }
};

TEST_F(OrvaDataCryptoKeyStreamTest, BytesAreRc4ForEverySize) {
    const std::vector<size_t> vecSizes = CipherSizes();
    for (const PasswordCase& c : kPasswords) {
        SCOPED_TRACE(c.pszName);
        for (size_t uiSize : vecSizes) {
            SCOPED_TRACE(uiSize);
            ExpectRc4Bytes(c, Pattern(uiSize));
        }
    }
    // One stream per key, as long as the longest call rounded to the grain.
    const OrvaCryptoDetail::KeyStreamCacheStats stats = OrvaCryptoDetail::GetKeyStreamCacheStats();
    EXPECT_EQ(2u, stats.uiStreams);
    EXPECT_EQ(RoundUpToGrain(*std::max_element(vecSizes.begin(), vecSizes.end())), stats.uiLongest);
}

// Past the bound the stream stops growing and RC4 continues from its end; a
// bound of 0 turns the cache off. Bounds on and off the grain.
TEST_F(OrvaDataCryptoKeyStreamTest, PastTheBoundBytesStayRc4) {
    struct Case {
        size_t uiBound;
        std::vector<size_t> vecSizes;
        size_t uiStreams; // streams held afterwards (the two passwords)
    } cases[] = {
        {2 * kKeyStreamGrain, {100, 2 * kKeyStreamGrain - 1, 2 * kKeyStreamGrain, 2 * kKeyStreamGrain + 1, 20000, 5}, 2},
        {10000, {9999, 10000, 10001, 30001, 4096, 1}, 2},
        {0, {1, 1001, 5000}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiBound);
        (void)OrvaCryptoDetail::SetKeyStreamBound(c.uiBound); // answers the old bound
        for (const PasswordCase& password : kPasswords) {
            SCOPED_TRACE(password.pszName);
            for (size_t uiSize : c.vecSizes) {
                SCOPED_TRACE(uiSize);
                ExpectRc4Bytes(password, Pattern(uiSize));
            }
        }
        const OrvaCryptoDetail::KeyStreamCacheStats stats = OrvaCryptoDetail::GetKeyStreamCacheStats();
        EXPECT_EQ(c.uiStreams, stats.uiStreams);
        EXPECT_EQ(c.uiBound, stats.uiLongest);
    }
}

// The first call after a release (or of a process) is plain RC4 and keeps
// no stream, whatever its key; the next call makes the stream of its key.
TEST_F(OrvaDataCryptoKeyStreamTest, TheFirstCallKeepsNoStream) {
    const PasswordCase kOne = {"one", "one"};
    const PasswordCase kTwo = {"two", "two"};
    const std::vector<uint8_t> vecPlain = Pattern(3 * kKeyStreamGrain);
    const std::vector<uint8_t> vecExpected = ReferenceCipher("one", vecPlain);
    EXPECT_EQ(vecExpected, Transform(true, kOne.pszPassword, vecPlain));
    EXPECT_EQ(0u, OrvaCryptoDetail::GetKeyStreamCacheStats().uiStreams);
    EXPECT_EQ(vecPlain, Transform(false, kOne.pszPassword, vecExpected));
    OrvaCryptoDetail::KeyStreamCacheStats stats = OrvaCryptoDetail::GetKeyStreamCacheStats();
    EXPECT_EQ(1u, stats.uiStreams);
    EXPECT_EQ(3 * kKeyStreamGrain, stats.uiLongest);
    // Another key after the first call gets its stream at once.
    ExpectRc4Bytes(kTwo, Pattern(10));
    EXPECT_EQ(2u, OrvaCryptoDetail::GetKeyStreamCacheStats().uiStreams);

    OrvaDataCryptoReleaseKeyStreams();
    EXPECT_EQ(vecExpected, Transform(true, kOne.pszPassword, vecPlain));
    EXPECT_EQ(0u, OrvaCryptoDetail::GetKeyStreamCacheStats().uiStreams);
}

// A stream leaves memory wiped: when it is released, and when a third key
// evicts the least recently used one. An empty call makes no stream.
TEST_F(OrvaDataCryptoKeyStreamTest, ReleasedAndEvictedStreamsAreWiped) {
    OrvaCryptoDetail::SetKeyStreamWipeObserver(&RecordWipe);
    const OrvaCryptoDetail::KeyStreamCacheStats before = OrvaCryptoDetail::GetKeyStreamCacheStats();
    Transform(true, "empty", {});
    EXPECT_EQ(0u, OrvaCryptoDetail::GetKeyStreamCacheStats().uiStreams);

    // Lengths tell the streams apart: A one grain, B two, C three.
    Transform(true, "A", Pattern(kKeyStreamGrain));
    Transform(true, "B", Pattern(2 * kKeyStreamGrain - 5));
    Transform(false, "A", Pattern(10)); // A is now the most recently used
    EXPECT_TRUE(Wiped().empty());
    Transform(true, "C", Pattern(3 * kKeyStreamGrain));
    std::vector<WipedStream> vecWiped = Wiped();
    ASSERT_EQ(1u, vecWiped.size()); // B evicted, not A
    EXPECT_EQ(2 * kKeyStreamGrain, vecWiped[0].uiLength);
    EXPECT_TRUE(vecWiped[0].bAllZero);
    EXPECT_EQ(2u, OrvaCryptoDetail::GetKeyStreamCacheStats().uiStreams);

    OrvaDataCryptoReleaseKeyStreams();
    vecWiped = Wiped();
    ASSERT_EQ(3u, vecWiped.size());
    std::vector<size_t> vecLengths = {vecWiped[1].uiLength, vecWiped[2].uiLength};
    std::sort(vecLengths.begin(), vecLengths.end());
    EXPECT_EQ((std::vector<size_t>{kKeyStreamGrain, 3 * kKeyStreamGrain}), vecLengths);
    for (const WipedStream& w : vecWiped) EXPECT_TRUE(w.bAllZero);
    const OrvaCryptoDetail::KeyStreamCacheStats after = OrvaCryptoDetail::GetKeyStreamCacheStats();
    EXPECT_EQ(0u, after.uiStreams);
    EXPECT_EQ(0u, after.uiLongest);
    EXPECT_EQ(before.ullReleased + 3, after.ullReleased);
    EXPECT_EQ(before.ullWipedBytes + 6 * kKeyStreamGrain, after.ullWipedBytes);

    // B comes back as a new stream with the same bytes.
    ExpectRc4Bytes({"B", "B"}, Pattern(2 * kKeyStreamGrain + 1));
}

void ReportWipe(const uint8_t* pStream, size_t uiLength) {
    const bool bAllZero = std::all_of(pStream, pStream + uiLength, [](uint8_t b) { return b == 0; });
    std::fprintf(stderr, "wiped %zu %s\n", uiLength, bAllZero ? "zero" : "NOT ZERO");
}

// The streams do not outlive the process's orderly end unwiped: exit closes
// the cache (in a fresh process, since the closing is for good).
TEST(OrvaDataCryptoKeyStreamDeathTest, ExitWipesTheStreams) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OrvaCryptoDetail::SetKeyStreamWipeObserver(&ReportWipe);
            std::vector<uint8_t> vecPlain = Pattern(3 * kKeyStreamGrain);
            std::shared_ptr<uint8_t> spOut;
            uint32_t uiOutSize = 0;
            // The first call of a process keeps no stream; the second makes it.
            const bool bOk = EncryptData("at exit", vecPlain.data(), 3 * kKeyStreamGrain, spOut, uiOutSize) &&
                             EncryptData("at exit", vecPlain.data(), 3 * kKeyStreamGrain, spOut, uiOutSize);
            std::exit(bOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "wiped 12288 zero");
}

// Eight threads seal and open with different lengths at once while the
// streams grow, a third key keeps evicting one of the two kept, and one
// thread releases them all now and then: every result is RC4's, and no
// call reads a stream that another thread unmapped.
TEST(OrvaDataCryptoConcurrencyTest, ThreadsSealAndOpenWhileStreamsGrowAndGo) {
    OrvaDataCryptoReleaseKeyStreams();
    const std::string strDefault = DefaultPassword();
    const char* const apszPasswords[] = {nullptr, "thread password one", "thread password two"};
    constexpr int kThreads = 8;
    constexpr int kRounds = 12;
    std::atomic<int> iReady{0};
    std::atomic<int> iWrong{0};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&, t] {
            std::mt19937 random(1000 + t);
            ++iReady;
            while (iReady.load() < kThreads) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) {
                const char* pszPassword = apszPasswords[(t + r) % 3];
                const size_t uiSize = std::uniform_int_distribution<size_t>(1, 40000 + 20000 * t)(random);
                const std::vector<uint8_t> vecPlain = Pattern(uiSize);
                const std::vector<uint8_t> vecExpected =
                    ReferenceCipher(pszPassword != nullptr ? pszPassword : strDefault.c_str(), vecPlain);
                std::vector<uint8_t> vecData = vecPlain;
                bool bOk;
                if (r % 2 == 0) {
                    std::shared_ptr<uint8_t> spOut;
                    uint32_t uiOutSize = 0;
                    bOk = EncryptData(pszPassword, vecPlain.data(), static_cast<uint32_t>(uiSize), spOut, uiOutSize);
                    if (bOk) vecData.assign(spOut.get(), spOut.get() + uiOutSize);
                } else {
                    bOk = OrvaDataCryptoInPlace(false, pszPassword, vecData.data(), static_cast<uint32_t>(uiSize));
                }
                if (!bOk || vecData != vecExpected) ++iWrong;
                if (t == 0 && r % 4 == 3) OrvaDataCryptoReleaseKeyStreams();
            }
        });
    }
    for (std::thread& thread : vecThreads) thread.join();
    EXPECT_EQ(0, iWrong.load());
    EXPECT_LE(OrvaCryptoDetail::GetKeyStreamCacheStats().uiStreams, OrvaCryptoDetail::kKeyStreamSlots);
}

// Interoperability: the openssl command, keyed with the MD5 digest, gives
// byte for byte the routine's cipher text, for every size and both kinds of
// password (and so reads what the routine writes: RC4 both ways).
TEST_F(OrvaDataCryptoKeyStreamTest, StandardRc4ToolGivesTheSameBytes) {
    if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/openssl";
    if (std::system("/usr/bin/openssl list -providers -provider legacy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl has no legacy provider (RC4)";
    TestWorkDir dir;
    const std::vector<size_t> vecSizes = CipherSizes();
    for (const PasswordCase& c : kPasswords) {
        SCOPED_TRACE(c.pszName);
        uint8_t key[kKeySize];
        OrvaCryptoDetail::DeriveKey(ReferencePassword(c).c_str(), key);
        for (size_t uiSize : vecSizes) {
            SCOPED_TRACE(uiSize);
            const std::vector<uint8_t> vecPlain = Pattern(uiSize);
            TestWorkDir::WriteBytes(dir / "p.bin", std::string(vecPlain.begin(), vecPlain.end()));
            const std::string strCommand = "/usr/bin/openssl enc -rc4 -K " + ToHex(key, kKeySize) +
                                           " -nosalt -provider legacy -provider default -in p.bin -out c.bin 2>/dev/null";
            ASSERT_EQ(0, std::system(strCommand.c_str()));
            EXPECT_EQ(TestWorkDir::ReadBytes(dir / "c.bin"), Transform(true, c.pszPassword, vecPlain));
        }
    }
}

} // namespace
