// PrivateExportsClient.cpp - the plug-in's direct exports, opened with dlopen.
#include "PrivateExportsClient.h"

#include <dlfcn.h>

#include <type_traits>
#include <vector>

#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "feature/ComponentInfoMessage.h"

namespace cfgrepo {

namespace {

// Characters of the first buffer BuilderPath offers (the terminator
// included); a longer path takes a second call.
constexpr size_t kBuilderPathGuess = 1024;

// The callbacks copy the value: it is valid only while they run.
void OnValue(uint32_t, const char16_t* pwszValue, void* pContext) {
    *static_cast<std::u16string*>(pContext) = pwszValue;
}
void OnScanValue(const ORVA_Context*, uint32_t, const char16_t* pwszValue, void* pUserData) {
    *static_cast<std::u16string*>(pUserData) = pwszValue;
}

} // namespace

CPrivateExports::~CPrivateExports() {
    if (m_pLibrary != nullptr) ::dlclose(m_pLibrary);
}

bool CPrivateExports::Open(const std::string& strPath, std::string& strError) {
    // RTLD_LOCAL: the library's symbols stay its own, as under the host.
    m_pLibrary = ::dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_pLibrary == nullptr) {
        const char* pszReason = ::dlerror();
        strError = "cannot load the plug-in " + strPath + ": " + (pszReason != nullptr ? pszReason : "unknown reason");
        return false;
    }
    bool bAll = true;
    auto bind = [&](auto& pfn, const char* pszName) {
        using Pfn = std::remove_reference_t<decltype(pfn)>;
        pfn = reinterpret_cast<Pfn>(::dlsym(m_pLibrary, pszName));
        if (pfn == nullptr && bAll) {
            strError = "the plug-in " + strPath + " has no export " + pszName;
            bAll = false;
        }
    };
    bind(m_pfnGetSysConfig, "Private_Interface_GetSysConfig");
    bind(m_pfnGetScanOption, "Private_Interface_GetScanOption");
    bind(m_pfnGetDefaultSetting, "Private_Interface_GetDefaultSetting");
    bind(m_pfnSaveComponentInfo, "Private_Interface_SaveComponentInfo");
    bind(m_pfnRestoreComponentInfo, "Private_Interface_RestoreComponentInfo");
    bind(m_pfnBuilderPath, "Private_Interface_GetCurrentFrameworkBuilderPath");
    return bAll;
}

int32_t CPrivateExports::GetSysConfig(const std::u16string& wstrFolder, uint32_t uiConfigID,
                                      std::u16string& wstrValue) const {
    ORVA_SysConfigRequest request{};
    request.pwszConfigFilePath = wstrFolder.c_str();
    request.uiConfigID = uiConfigID;
    request.pfnCallback = OnValue;
    request.pContext = &wstrValue;
    return m_pfnGetSysConfig(&request);
}

int32_t CPrivateExports::GetScanOption(const std::u16string& wstrFolder, const ORVA_Context& context,
                                       uint32_t uiConfigID, std::u16string& wstrValue) const {
    ORVA_ScanOptionRequest request{};
    request.pwszConfigFilePath = wstrFolder.c_str();
    request.pContext = &context;
    request.uiConfigID = uiConfigID;
    request.pfnCallback = OnScanValue;
    request.pUserData = &wstrValue;
    return m_pfnGetScanOption(&request);
}

int32_t CPrivateExports::GetDefaultSetting(const std::u16string& wstrFolder, ComponentInfoList& list) const {
    ORVA_DataHandleWrapper answer;
    if (ORVA_Msg_CreateDataHandle(0, &answer.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
    const int32_t iRetCode = m_pfnGetDefaultSetting(wstrFolder.c_str(), &answer.m_hData);
    if (OrvaFailed(iRetCode)) return iRetCode;
    return ReadComponentInfoList(answer, list) ? iRetCode : ORVA_E_FAIL;
}

int32_t CPrivateExports::SaveComponentInfo(const std::u16string& wstrFolder, const ComponentInfoList& list) const {
    ORVA_DataHandleWrapper request;
    const int32_t iWritten = WriteComponentInfoList(request, list);
    if (OrvaFailed(iWritten)) return iWritten;
    return m_pfnSaveComponentInfo(wstrFolder.c_str(), &request.m_hData);
}

int32_t CPrivateExports::RestoreComponentInfo(const std::u16string& wstrSource,
                                              const std::u16string& wstrTarget) const {
    return m_pfnRestoreComponentInfo(wstrSource.c_str(), wstrTarget.c_str());
}

std::u16string CPrivateExports::BuilderPath(const std::u16string& wstrFolder) const {
    // Each call loads the file: one call into a buffer that holds any usual
    // path, a second one only for a longer path, into a buffer one longer
    // than the length the first call answered.
    std::vector<char16_t> vecBuffer(kBuilderPathGuess, u'\0');
    const uint32_t uiLength =
        m_pfnBuilderPath(wstrFolder.c_str(), vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()));
    if (uiLength == 0) return std::u16string();
    if (uiLength < vecBuffer.size()) return std::u16string(vecBuffer.data(), uiLength);
    vecBuffer.assign(static_cast<size_t>(uiLength) + 1, u'\0');
    const uint32_t uiAgain = m_pfnBuilderPath(wstrFolder.c_str(), vecBuffer.data(), uiLength + 1);
    // The file may have changed in between: take what the second call said.
    if (uiAgain == 0 || uiAgain > uiLength) return std::u16string();
    return std::u16string(vecBuffer.data(), uiAgain);
}

} // namespace cfgrepo
