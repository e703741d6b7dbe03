// SaveCfgHelper.cpp - encrypt once, save crash-safe (see SaveCfgHelper.h).
//
// The platform's original writer truncated the target and wrote it in place,
// so a crash or a full disk during the write left a truncated, undecryptable
// configuration. The save goes through OsWriteFileAtomic instead; the records
// keep their texts: "CreateFile Fail." for a temporary file that cannot be
// created, "WriteFile Fail." for a failed write, flush or rename. A link
// refused by the save's link rule adds one record that says so.
#include "SaveCfgHelper.h"

#include "LogRecord.h"
#include "OsFile.h"
#include "OsError.h"
#include "util_OrvaDataCrypto.h"

namespace {
const char16_t kSource[] = u"SaveCfgHelper";
const char16_t kName[] = u"SaveCfgHelper::Save";

void LogDetail(const std::u16string& wstrFilePath, uint32_t uiError, uint32_t uiAttributes) {
    ORVA_LOG(5, LOG_MODULE_CCR, kSource) << kName << u". wstrFilePath: " << wstrFilePath << u". GetLastError(): "
                                         << uiError << u". dwFileAttribute: " << uiAttributes << u". Return: false";
}
} // namespace

SaveCfgHelper::SaveCfgHelper(const void* pPlain, uint32_t uiSize) {
    m_bEncrypted = EncryptData(nullptr, pPlain, uiSize, m_spData, m_uiSize);
}

SaveCfgHelper::SaveCfgHelper(const std::string& strPlain) {
    if (strPlain.size() > UINT32_MAX) return; // not encrypted: Save() refuses
    m_bEncrypted = EncryptData(nullptr, strPlain.data(), static_cast<uint32_t>(strPlain.size()), m_spData, m_uiSize);
}

bool SaveCfgHelper::Save(const std::u16string& wstrFilePath, bool bWriteThrough) const {
    return Save(wstrFilePath, bWriteThrough, SaveCfgOptions());
}

bool SaveCfgHelper::Save(const std::u16string& wstrFilePath, bool bWriteThrough,
                         const SaveCfgOptions& options) const {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, kName)
        << u"pwszFolderPath = " << wstrFilePath << u". bWriteThrough = " << bWriteThrough;
    if (!m_bEncrypted) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << wstrFilePath << u" encryption fail.";
        return false;
    }
    // The attribute value the in-place writer opened the file with; the
    // detail record reports it, and write-through means a flushed folder.
    const uint32_t uiAttributes = bWriteThrough ? OS_FILE_FLAG_WRITE_THROUGH : OS_FILE_ATTRIBUTE_NORMAL;

    OsWriteOptions writeOptions;
    writeOptions.eLinkRule = options.eLinkRule;
    writeOptions.wstrBase = options.wstrBase;
    writeOptions.bFlushFolder = options.bFlushFolder;
    size_t uiBytesWritten = 0;
    OsOp eFailedOp = OsOp::OpenWrite;
    bool bLinkRefused = false;
    if (!OsWriteFileAtomic(wstrFilePath, m_spData.get(), m_uiSize, bWriteThrough, &uiBytesWritten, &eFailedOp,
                           writeOptions, &bLinkRefused)) {
        const uint32_t uiError = OsGetLastError(); // before any record is built
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << (eFailedOp == OsOp::OpenWrite ? u"CreateFile Fail." : u"WriteFile Fail.");
        LogDetail(wstrFilePath, uiError, uiAttributes);
        // The system's code alone (ELOOP, EACCES) reads like a loop or a
        // permission problem; a planted link is worth saying plainly.
        if (bLinkRefused)
            ORVA_LOG(5, LOG_MODULE_CCR, kSource)
                << kName << u" refused a symbolic link. wstrFilePath: " << wstrFilePath;
        return false;
    }
    // The writer reports success only after writing everything; the check
    // stays as the last line of defence against a short write going unseen.
    if (uiBytesWritten != m_uiSize) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"WriteFile() fail" << u". dwBytesWritten: "
                                             << static_cast<uint32_t>(uiBytesWritten)
                                             << u" != uiEncrytionSrcLen: " << m_uiSize;
        return false;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, kName) << u"Return true";
    return true;
}
