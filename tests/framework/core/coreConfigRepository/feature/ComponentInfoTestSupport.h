// ComponentInfoTestSupport.h - records, encrypted fixture files and the file
// text of the component information tests.
#ifndef ORVA_COMPONENT_INFO_TEST_SUPPORT_H
#define ORVA_COMPONENT_INFO_TEST_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "feature/ComponentInfo.h"
#include "util_OrvaDataCrypto.h"

namespace component_info_test {

// The line break is CRLF, and ReadDecrypted hands back file bytes unconverted, so an expected text
// built from this declaration has to keep both characters to compare equal.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
constexpr char16_t kSourceName[] = u"ComponentInfoManager";

// Fills in the same source name that StoreRecords filters by, so a comparison of expected with
// captured records comes down to level and text.
inline Rec R(uint32_t uiLevel, const std::u16string& wstrText) { return Rec{uiLevel, kSourceName, wstrText}; }

// The records of the store (source "ComponentInfoManager").
inline std::vector<Rec> StoreRecords(const LogCapture& capture) { return CcrRecords(capture, kSourceName); }

// The ciphertext can hold zero bytes, so the result takes its length from uiSize and not from a
// terminator. A failed encryption is reported through EXPECT_TRUE, which marks the test as failed
// but does not stop it.
inline std::string Encrypt(const std::string& strPlain) {
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    EXPECT_TRUE(EncryptData(nullptr, strPlain.data(), static_cast<uint32_t>(strPlain.size()), spOut, uiSize));
    return std::string(reinterpret_cast<const char*>(spOut.get()), uiSize);
}

inline void WriteEncrypted(const std::filesystem::path& path, const std::string& strPlain) {
    TestWorkDir::WriteBytes(path, Encrypt(strPlain));
}

// The decrypted content of an encrypted file ("" when it is missing).
inline std::string ReadDecrypted(const std::filesystem::path& path) {
    // A missing file and a file whose plain text is empty both give an empty string. A test that
    // has to tell them apart must check for the file itself.
    if (!std::filesystem::exists(path)) return std::string();
    std::vector<uint8_t> vecBytes = TestWorkDir::ReadBytes(path);
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    EXPECT_TRUE(DecryptData(nullptr, vecBytes.data(), static_cast<uint32_t>(vecBytes.size()), spOut, uiSize));
    // The explicit length keeps zero bytes inside the plain text, so a comparison with the
    // expected text covers the whole content.
    return std::string(reinterpret_cast<const char*>(spOut.get()), uiSize);
}

// The component of the first example: class 3, type 1, installed, module ID
// 9, module type 1, status 1, current version 1.0.
inline ComponentInfo ExampleComponent() {
    // What is not assigned here stays at the defaults of ComponentInfo, which kExampleItem spells
    // out as 0 or as empty elements, the whole latest block included. A value changed here has to
    // be changed in that text too.
    ComponentInfo info;
    info.bInstalled = true;
    info.auKlass = 3;
    info.auType = 1;
    info.orvaModuleID = 9;
    info.orvaType = 1;
    info.status = 1;
    info.current.version = u"1.0";
    return info;
}

// Its item as the file holds it.
constexpr char kExampleItem[] =
    "<item><component_info.bInstalled>1</component_info.bInstalled>"
    "<component_info.auKlass>3</component_info.auKlass>"
    "<component_info.auType>1</component_info.auType>"
    "<component_info.auLanguage>0</component_info.auLanguage>"
    "<component_info.auPlatform>0</component_info.auPlatform>"
    "<component_info.auRegion>0</component_info.auRegion>"
    "<component_info.auOem>0</component_info.auOem>"
    "<component_info.orvaModuleID>9</component_info.orvaModuleID>"
    "<component_info.orvaType>1</component_info.orvaType>"
    "<component_info.status>1</component_info.status>"
    "<component_info.current><component_property.method>0</component_property.method>"
    "<component_property.priority>0</component_property.priority>"
    "<component_property.wstrWorkingFolder></component_property.wstrWorkingFolder>"
    "<component_property.wstrFilePath></component_property.wstrFilePath>"
    "<component_property.wstrFileName></component_property.wstrFileName>"
    "<component_property.version>1.0</component_property.version>"
    "<component_property.createTime>0</component_property.createTime></component_info.current>"
    "<component_info.latest><component_property.method>0</component_property.method>"
    "<component_property.priority>0</component_property.priority>"
    "<component_property.wstrWorkingFolder></component_property.wstrWorkingFolder>"
    "<component_property.wstrFilePath></component_property.wstrFilePath>"
    "<component_property.wstrFileName></component_property.wstrFileName>"
    "<component_property.version></component_property.version>"
    "<component_property.createTime>0</component_property.createTime></component_info.latest></item>";

// A component with every field set, texts included.
inline ComponentInfo FullComponent(int32_t iSeed) {
    ComponentInfo info;
    // Even seeds give an installed component and odd ones a component that is not installed, so
    // two neighbouring seeds cover both values.
    info.bInstalled = iSeed % 2 == 0;
    info.auKlass = iSeed;
    // The opposite sign to auKlass makes a mix-up of the two fields show: seed 5 gives class 5 and
    // type -5.
    info.auType = -iSeed;
    info.auLanguage = 1033;
    info.auPlatform = 64;
    info.auRegion = 7;
    info.auOem = -1;
    // The value lies above the range of a signed 32-bit integer, so a signed conversion on the way
    // to the file and back would show. Seed 5 gives 0xFFFFFFF5, and seed 15 gives 0xFFFFFFFF
    // without wrapping round.
    info.orvaModuleID = 0xFFFFFFF0u + static_cast<uint32_t>(iSeed % 16);
    info.orvaType = 3;
    info.status = 2;
    // The LL suffix makes the addition 64 bits wide, so a large seed cannot overflow it. Seed 5
    // gives the time 1700000005.
    info.current = {1, 2, u"C:\\Orva", u"engine\\x64", u"eng.dll", u"6.6.6743", 1700000000LL + iSeed};
    // Every value differs from its counterpart in current, so swapped blocks are noticed. The
    // leading zeros of the version survive only if it is handled as text, and the time covers a
    // negative number.
    info.latest = {3, 4, u"C:\\Orva\\new", u"engine", u"eng2.dll", u"6.7.0001", -5};
    return info;
}

} // namespace component_info_test

#endif // ORVA_COMPONENT_INFO_TEST_SUPPORT_H
