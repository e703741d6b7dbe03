// SysConfigTestSupport.h - encrypted fixture files and record filters for the
// system configuration store tests.
#ifndef ORVA_SYS_CONFIG_TEST_SUPPORT_H
#define ORVA_SYS_CONFIG_TEST_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "LogRecord.h"
#include "TestWorkDir.h"
#include "util_OrvaDataCrypto.h"
#include "util_TextConvert.h"

namespace sysconfig_test {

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

// (level, UTF-8 text) of the records one source wrote under the plug-in's
// module, in order.
using RecordList = std::vector<std::pair<uint32_t, std::string>>;
inline RecordList RecordsOf(const LogCapture& capture, const std::u16string& wstrSource = u"SysConfigManager") {
    RecordList list;
    for (const CapturedLogRecord& record : capture.Records(LOG_MODULE_CCR)) {
        if (record.wstrSource == wstrSource) list.emplace_back(record.uiLevel, record.Utf8Text());
    }
    return list;
}

// true when any record of any module contains strNeedle.
inline bool AnyRecordContains(const LogCapture& capture, const std::string& strNeedle) {
    for (const CapturedLogRecord& record : capture.Records()) {
        if (record.Utf8Text().find(strNeedle) != std::string::npos) return true;
    }
    return false;
}

} // namespace sysconfig_test

#endif // ORVA_SYS_CONFIG_TEST_SUPPORT_H
