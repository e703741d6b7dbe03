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
        OsOp eFailedOp = OsOp::OpenRead;
        // The cipher text is read into the result and decrypted where it
        // lies: no second copy of the file in memory.
        if (!OsReadWholeFile(wstrFilePath, strPlainText, &eFailedOp))
            return eFailedOp == OsOp::OpenRead ? CfgReadResult::OpenFailed : CfgReadResult::ReadFailed;
        if (strPlainText.size() > UINT32_MAX) {
            strPlainText.clear();
            OsSetLastError(EFBIG);
            return CfgReadResult::ReadFailed;
        }
        if (!OrvaDataCryptoInPlace(false, nullptr, &strPlainText[0], static_cast<uint32_t>(strPlainText.size()))) {
            strPlainText.clear();
            return CfgReadResult::DecryptFailed;
        }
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
