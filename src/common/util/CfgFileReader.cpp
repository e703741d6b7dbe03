// CfgFileReader.cpp - the stores' shared read and write sequences (see
// CfgFileReader.h).
#include "CfgFileReader.h"

#include "OsError.h"
#include "OsFile.h"
#include "SaveCfgHelper.h"
#include "util_OrvaDataCrypto.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

std::u16string CfgFileReader::BuildPath(const std::u16string& wstrFolder, const std::u16string& wstrFileName) {
    if (wstrFolder.empty()) return wstrFileName;
    return wstrFolder + u"\\" + wstrFileName;
}

CfgReadResult CfgFileReader::Read(const std::u16string& wstrFilePath, std::string& strPlainText) {
    strPlainText.clear();
    try {
        if (OsAccess(wstrFilePath, 0) != 0) return CfgReadResult::NotFound;
        std::vector<uint8_t> vecCipher;
        OsOp eFailedOp = OsOp::OpenRead;
        if (!OsReadWholeFile(wstrFilePath, vecCipher, &eFailedOp))
            return eFailedOp == OsOp::OpenRead ? CfgReadResult::OpenFailed : CfgReadResult::ReadFailed;
        if (vecCipher.size() > UINT32_MAX) {
            OsSetLastError(EFBIG);
            return CfgReadResult::ReadFailed;
        }
        std::shared_ptr<uint8_t> spPlain;
        uint32_t uiPlainSize = 0;
        if (!DecryptData(nullptr, vecCipher.data(), static_cast<uint32_t>(vecCipher.size()), spPlain, uiPlainSize))
            return CfgReadResult::DecryptFailed;
        strPlainText.assign(reinterpret_cast<const char*>(spPlain.get()), uiPlainSize);
        return CfgReadResult::Ok;
    } catch (...) {
        // Only memory exhaustion can get here (the string or the vector).
        strPlainText.clear();
        OsSetLastError(ENOMEM);
        return CfgReadResult::ReadFailed;
    }
}

CfgReadResult CfgFileReader::Read(const std::u16string& wstrFolder, const std::u16string& wstrFileName,
                                  std::string& strPlainText) {
    try {
        return Read(BuildPath(wstrFolder, wstrFileName), strPlainText);
    } catch (...) {
        strPlainText.clear();
        OsSetLastError(ENOMEM);
        return CfgReadResult::ReadFailed;
    }
}

bool CfgFileReader::Write(const std::u16string& wstrFilePath, const std::string& strPlainText, bool bWriteThrough) {
    try {
        SaveCfgHelper helper(strPlainText);
        return helper.Save(wstrFilePath, bWriteThrough);
    } catch (...) {
        return false;
    }
}
