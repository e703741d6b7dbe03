// FeatureConfigManagerImport.cpp - the product class query and the import
// and export of the feature configuration.
//
// The class query reads the system configuration through the host, which
// re-enters this plug-in (repository core, system configuration handler) on
// the same thread; no lock of this store may be held across that call.
#include "feature/FeatureConfigManager.h"

#include <new>
#include <string>

#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "feature/ComponentInfoManager.h"
#include "feature/FeatureMapping.h"
#include "module/ConfigRepositoryIds.h"
#include "repository/ConfigHelper.h"

namespace {

constexpr char16_t kSource[] = u"FeatureConfigManager";

bool HasMessageNamed(const ORVA_DataHandleWrapper* pParam, uint32_t uiNameID) {
    uint32_t uiActual = 0;
    return pParam != nullptr && ORVA_Msg_GetNameID(pParam->m_hData, &uiActual) >= 0 && uiActual == uiNameID;
}

// Which files a feature scope names.
struct FeatureScope {
    bool bProductStatus;
    bool bMapping;
};

// Absent: both; 10: the product feature status; 11: the mapping; any other
// value (also one that is not a 32-bit number): neither.
FeatureScope ReadFeatureScope(const ORVA_DataHandleWrapper& param) {
    uint32_t uiCount = 0;
    if (ORVA_Msg_GetSizeOf(param.m_hData, kFieldFeatureScope, &uiCount) < 0 || uiCount == 0) return {true, true};
    int32_t iScope = 0;
    if (ORVA_Msg_GetInt32At(param.m_hData, kFieldFeatureScope, 0, &iScope) < 0) return {false, false};
    return {iScope == kFeatureScopeProductStatus, iScope == kFeatureScopeMapping};
}

// The request's folder; false (with the level 5 record of the request) when
// it is missing or empty - an empty folder would name the working folder.
bool ReadFolder(const ORVA_DataHandleWrapper& param, const char16_t* pwszGroup, std::u16string& wstrFolder) {
    if (GetMsgWString(param, ID_DATA_CONFIG_FOLDER_PATH, wstrFolder) >= 0 && !wstrFolder.empty()) return true;
    ORVA_LOG(5, LOG_MODULE_CCR, kSource)
        << u"invalid parameter: group id = [" << pwszGroup << u"],item id = [ID_DATA_CONFIG_FOLDER_PATH]";
    return false;
}

} // namespace

int32_t FeatureConfigManager::QueryProductClass() {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::QueryProductClass");
    int32_t iCreate = ORVA_E_FAIL;
    ConfigHelper helper(&iCreate);
    if (iCreate < 0) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"QueryProductClass: Fail to init config helper, nRet = " << iCreate;
        return ProductClass();
    }
    int32_t iSystemClass = 0;
    int32_t iQueryResult = ORVA_E_FAIL;
    // A failed queue or submit leaves the result variable at its failure
    // value, which the check below reports.
    if (helper.GetConfig(kConfigIdProductClass, &iSystemClass, &iQueryResult) >= 0) (void)helper.Submit();
    if (iQueryResult < 0) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u" QueryProductClass: Query cfgHelper failed. " << iQueryResult;
        iSystemClass = 0;
    }
    int32_t iStatusClass = 0;
    int32_t iProductClass = 0;
    {
        std::unique_lock<std::shared_mutex> lock(m_lockFeatureStatus);
        iStatusClass = m_iProductClass;
        if (m_iProductClass == 0) m_iProductClass = iSystemClass;
        iProductClass = m_iProductClass;
    }
    if (iStatusClass != iSystemClass) {
        ORVA_LOG_UNGATED(4, LOG_MODULE_CCR, kSource)
            << u" Different product class values. Product_fs.cfg = " << iStatusClass
            << u" and system_config.cfg = " << iSystemClass << u" . Return Product Class = " << iProductClass;
        ORVA_LOG(6, LOG_MODULE_CCR, kSource)
            << u" Different product class values. Product_fs.cfg = " << iStatusClass
            << u" and system_config.cfg = " << iSystemClass << u" . Return Product Class = " << iProductClass;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::QueryProductClass")
        << u"Return Product Class = " << iProductClass;
    return iProductClass;
}

int32_t FeatureConfigManager::ImportFeatureConfig(ORVA_DataHandleWrapper* pInput) {
    if (!HasMessageNamed(pInput, ID_DATA_CONFIG_PARAM_IMPORT)) return ORVA_E_IMPORT_NAME;
    bool bOk = true;
    try {
        std::u16string wstrFolder;
        if (!ReadFolder(*pInput, u"ID_DATA_CONFIG_PARAM_IMPORT", wstrFolder)) return ORVA_E_EXPORT_FAILED;
        const FeatureScope scope = ReadFeatureScope(*pInput);
        if (scope.bProductStatus) {
            // The load replaces the products under the feature status lock;
            // the save takes it again by itself.
            bOk = loadFeatureStatus(wstrFolder);
            if (bOk) {
                bOk = saveFeatureStatus(m_wstrFolderPath, false);
                if (!bOk) ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"saveFeatureStatus failed!!";
            }
        }
        if (scope.bMapping) {
            std::unique_lock<std::shared_mutex> lock(m_lockMapping);
            if (!loadFeatureComponentLocked(wstrFolder)) {
                bOk = false;
            } else {
                // The import merged the folder's mapping into the store's:
                // the own file gets the text of that whole merge. The
                // imported file's own text would hold only its products, so
                // every product the store alone named would be gone after
                // the next start.
                BuildMappingText(m_vecMapping, m_wstrMappingText);
                if (!saveFeatureComponent(m_wstrFolderPath, m_wstrMappingText, false)) {
                    ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"saveFeatureComponent failed.";
                    bOk = false;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        bOk = false;
    }
    return bOk ? ORVA_S_EXPORT_DONE : ORVA_E_EXPORT_FAILED;
}

int32_t FeatureConfigManager::ExportFeatureConfig(ORVA_DataHandleWrapper* pInput) {
    if (!HasMessageNamed(pInput, ID_DATA_CONFIG_PARAM_EXPORT)) return ORVA_E_EXPORT_NAME;
    bool bOk = true;
    try {
        std::u16string wstrFolder;
        if (!ReadFolder(*pInput, u"ID_DATA_CONFIG_PARAM_EXPORT", wstrFolder)) return ORVA_E_EXPORT_FAILED;
        const FeatureScope scope = ReadFeatureScope(*pInput);
        if (scope.bProductStatus) bOk = saveFeatureStatus(wstrFolder, true);
        if (scope.bMapping) {
            std::shared_lock<std::shared_mutex> lock(m_lockMapping);
            // Written even when the status file failed: each file stands
            // alone.
            const bool bMappingSaved = saveFeatureComponent(wstrFolder, m_wstrMappingText, true);
            bOk = bOk && bMappingSaved;
        }
        // Component information goes with every export; its result is not
        // part of the export's.
        if (m_pComponentInfo) (void)m_pComponentInfo->saveFile(wstrFolder, false, true);
    } catch (const std::bad_alloc&) {
        bOk = false;
    }
    return bOk ? ORVA_S_EXPORT_DONE : ORVA_E_EXPORT_FAILED;
}
