// PrivateExportsClient.h - the plug-in's direct exports (Private_Interface_*)
// as the tool calls them: the library opened with dlopen and nothing else,
// so no lifecycle runs, no domain registers, and a read leaves the working
// folder and its backup exactly as they were.
//
// One thread; not copyable. The library stays open until destruction.
#ifndef CFGREPO_PRIVATE_EXPORTS_CLIENT_H
#define CFGREPO_PRIVATE_EXPORTS_CLIENT_H

#include <cstdint>
#include <string>

#include "ORVA_Context.h"
#include "feature/ComponentInfo.h"
#include "shell/PrivateInterface.h"

namespace cfgrepo {

class CPrivateExports {
public:
    CPrivateExports() = default;
    ~CPrivateExports();
    CPrivateExports(const CPrivateExports&) = delete;
    CPrivateExports& operator=(const CPrivateExports&) = delete;

    // Opens the plug-in library at strPath and finds the seven exports.
    // false with strError ("cannot load the plug-in <path>: <reason>", or
    // the export it lacks).
    [[nodiscard]] bool Open(const std::string& strPath, std::string& strError);

    // The export's result; on success wstrValue is the value it handed to
    // its callback.
    [[nodiscard]] int32_t GetSysConfig(const std::u16string& wstrFolder, uint32_t uiConfigID,
                                       std::u16string& wstrValue) const;
    [[nodiscard]] int32_t GetScanOption(const std::u16string& wstrFolder, const ORVA_Context& context,
                                        uint32_t uiConfigID, std::u16string& wstrValue) const;
    // List 0 of the folder's component information. The export's result;
    // ORVA_E_OUT_OF_MEMORY when no message could be made, ORVA_E_FAIL when
    // the answer held no readable list.
    [[nodiscard]] int32_t GetDefaultSetting(const std::u16string& wstrFolder, ComponentInfoList& list) const;
    // Saves list as the folder's list 0 (and its backup). The export's
    // result; the message library's code when the list could not be put
    // into a message (nothing is sent then).
    [[nodiscard]] int32_t SaveComponentInfo(const std::u16string& wstrFolder, const ComponentInfoList& list) const;
    [[nodiscard]] int32_t RestoreComponentInfo(const std::u16string& wstrSource,
                                               const std::u16string& wstrTarget) const;
    // The framework builder's path (empty when the export found none).
    [[nodiscard]] std::u16string BuilderPath(const std::u16string& wstrFolder) const;

private:
    void* m_pLibrary = nullptr;
    PFN_Private_Interface_GetSysConfig m_pfnGetSysConfig = nullptr;
    PFN_Private_Interface_GetScanOption m_pfnGetScanOption = nullptr;
    PFN_Private_Interface_GetDefaultSetting m_pfnGetDefaultSetting = nullptr;
    PFN_Private_Interface_SaveComponentInfo m_pfnSaveComponentInfo = nullptr;
    PFN_Private_Interface_RestoreComponentInfo m_pfnRestoreComponentInfo = nullptr;
    PFN_Private_Interface_GetCurrentFrameworkBuilderPath m_pfnBuilderPath = nullptr;
};

} // namespace cfgrepo

#endif // CFGREPO_PRIVATE_EXPORTS_CLIENT_H
