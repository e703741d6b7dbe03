// ScanOptionTestSupport.h - encrypted fixture files, the document as the
// store saves it, and the store's records, for the scan option store tests.
#ifndef ORVA_SCAN_OPTION_TEST_SUPPORT_H
#define ORVA_SCAN_OPTION_TEST_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "scanoption/ScanOptionManager.h"
#include "util_OrvaDataCrypto.h"
#include "util_TextConvert.h"

namespace scanoption_test {

// The store writes this in front of every document.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// Writes strPlain encrypted with the default password, as the stores do.
inline void WriteEncrypted(const std::filesystem::path& path, const std::string& strPlain) {
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    ASSERT_TRUE(EncryptData(nullptr, strPlain.data(), static_cast<uint32_t>(strPlain.size()), spOut, uiSize));
    TestWorkDir::WriteBytes(path, std::string(reinterpret_cast<const char*>(spOut.get()), uiSize));
}

// The decrypted content of an encrypted file ("" when it is missing).
inline std::string ReadDecrypted(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return std::string();
    std::vector<uint8_t> vecBytes = TestWorkDir::ReadBytes(path);
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    EXPECT_TRUE(DecryptData(nullptr, vecBytes.data(), static_cast<uint32_t>(vecBytes.size()), spOut, uiSize));
    return std::string(reinterpret_cast<const char*>(spOut.get()), uiSize);
}

inline std::string Utf8(const std::u16string& wstr) {
    std::string str;
    EXPECT_GE(WideToUtf8(wstr, str), 0);
    return str;
}

inline std::u16string Wide(const std::string& str) {
    std::u16string wstr;
    EXPECT_GE(NarrowToWide(str, wstr, CP_UTF8), 0);
    return wstr;
}

// The records of the store (source "ScanOptionManager").
inline std::vector<Rec> StoreRecords(const LogCapture& capture) { return CcrRecords(capture, u"ScanOptionManager"); }

// The store's document as a save writes it, without the declaration line
// ("" when the save is refused). Saves into the sub-folder "probe" of
// the working folder, made when missing.
inline std::string DocText(const ScanOptionManager& store, const TestWorkDir& wd) {
    std::filesystem::create_directories(wd / "probe");
    std::filesystem::remove(wd / "probe" / "scan_options.cfg");
    if (!store.saveFile(wd.WPath() + u"\\probe", false)) return std::string();
    const std::string str = ReadDecrypted(wd / "probe" / "scan_options.cfg");
    EXPECT_EQ(str.compare(0, std::string(kDecl).size(), kDecl), 0) << str;
    return str.substr(std::string(kDecl).size());
}

// The first value of a lookup, or "<code>" in hexadecimal when it failed.
inline std::string Answer(int32_t iResult, const std::vector<std::u16string>& vecValues) {
    if (iResult < 0 || vecValues.empty()) {
        char szCode[16];
        std::snprintf(szCode, sizeof(szCode), "<%08x>", static_cast<uint32_t>(iResult));
        return szCode;
    }
    return Utf8(vecValues.front());
}

} // namespace scanoption_test

#endif // ORVA_SCAN_OPTION_TEST_SUPPORT_H
