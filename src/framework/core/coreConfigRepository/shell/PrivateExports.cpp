// PrivateExports.cpp - the direct exports for sibling modules
// (PrivateInterface.h says what each one answers).
//
// Every call builds its stores on the caller's folder, uses them and lets
// them go before it returns; none of the plug-in's long-lived objects is
// touched, so the exports work whether or not the plug-in was initialised.
// The one thing that outlives a call is the process's configuration ID
// mapping (OrvaConfigIdMap), created by whichever request comes first.
//
// Invariants:
//  1. A read writes nothing. Its stores are made without an own file (a
//     file name, or a folder text, that no caller can give), so loading
//     through them never maps the save generation, creates no lock file and
//     clears no temporary file: the caller's folder stays as it was, byte
//     for byte and in its modification times.
//  2. A change holds the changed file's cross-process lock (OsFileLock on
//     StoreFile::LockPath) from before its load or copy to after its
//     rename, and bumps the save generation after the rename, so the
//     plug-in's long-lived stores (which hold the same lock around their own
//     load-change-save) neither overwrite it nor miss it.
//  3. Every temporary store is released (Uninitialize, then destruction) on
//     every way out, an exception out of a callback included; a callback
//     runs before its store is released, and the value it is handed lives
//     until the callback returns.
//  4. No exception leaves an export: each ends in its own failure code.
//
// Locks: the file lock of invariant 2 is the only one taken here; the
// component information lock is taken inside ComponentInfoManager. A
// callback is called with no lock held.
#include "shell/PrivateInterface.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "LogRecord.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "OrvaInstall.h"
#include "OrvaResult.h"
#include "OsError.h"
#include "OsFileLock.h"
#include "feature/ComponentInfoManager.h"
#include "feature/ComponentInfoMessage.h"
#include "scanoption/ScanOptionManager.h"
#include "shell/PluginExport.h"
#include "store/ConfigIdMapping.h"
#include "store/StoreFile.h"
#include "sysconfig/SysConfigManager.h"

namespace {

const char16_t kSource[] = u"coreConfigRepository";
const char16_t kSysConfigFileName[] = u"system_config.cfg";

// The own folder of a scan option store that must have none (invariant 1):
// a C string cannot hold a NUL character, so no caller's folder equals it.
const std::u16string& NoOwnFolder() {
    static const std::u16string s_wstrNone(1, u'\0');
    return s_wstrNone;
}

// Releases a temporary system configuration store when the call leaves its
// scope, whichever way.
class SysConfigRelease {
public:
    explicit SysConfigRelease(SysConfigManager& store) : m_store(store) {}
    ~SysConfigRelease() { (void)m_store.Uninitialize(); } // always true: it only drops the document
    SysConfigRelease(const SysConfigRelease&) = delete;
    SysConfigRelease& operator=(const SysConfigRelease&) = delete;

private:
    SysConfigManager& m_store;
};

class ScanOptionRelease {
public:
    explicit ScanOptionRelease(ScanOptionManager& store) : m_store(store) {}
    ~ScanOptionRelease() { m_store.Uninitialize(); }
    ScanOptionRelease(const ScanOptionRelease&) = delete;
    ScanOptionRelease& operator=(const ScanOptionRelease&) = delete;

private:
    ScanOptionManager& m_store;
};

// The configuration path of uiConfigID in the process's mapping, requested
// for wstrFolder (which loads it only when no earlier request did).
// 0x20FF0000, or 0xE016000F when the ID has no path (also when the mapping
// could not be allocated: then nothing is mapped). Throws std::bad_alloc.
[[nodiscard]] int32_t MappedPath(const std::u16string& wstrFolder, uint32_t uiConfigID, std::u16string& wstrPath) {
    const OrvaConfigIdMap* pMap = OrvaConfigIdMap::Instance(wstrFolder);
    if (pMap == nullptr) return ORVA_E_ID_NOT_MAPPED;
    // One path of a published object: a search, no table built, no lock.
    std::u16string wstrFound = pMap->FindPath(uiConfigID);
    if (wstrFound.empty()) return ORVA_E_ID_NOT_MAPPED;
    wstrPath.swap(wstrFound);
    return ORVA_S_OK;
}

// Takes the cross-process lock of a store file; false with a level 5 record.
[[nodiscard]] bool LockFile(OsFileLock& lock, const std::u16string& wstrLockPath) {
    if (lock.Lock(wstrLockPath)) return true;
    ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"can not lock " << wstrLockPath << u", errno = " << OsGetLastError();
    return false;
}

// Tells every long-lived store of the file (in any process) that a new
// version is in place. One that cannot be told compares the file's identity.
void BumpGeneration(const std::u16string& wstrLockPath) {
    OsSaveGeneration generation;
    if (generation.Open(wstrLockPath)) (void)generation.Bump(); // the new number is nobody's business here
}

// The component information file of a folder as the store writes it
// (".\" for the empty folder).
std::u16string ComponentInfoPath(const std::u16string& wstrFolder) {
    return (wstrFolder.empty() ? std::u16string(u".\\") : wstrFolder + u"\\") + kComponentInfoFileName;
}

// Text of a context record field that ends with a NUL inside the field; the
// whole field when it does not (a record is never read past its field).
std::string FieldText(const char* pszField, size_t uiFieldSize) {
    size_t uiLength = 0;
    while (uiLength < uiFieldSize && pszField[uiLength] != '\0') ++uiLength;
    return std::string(pszField, uiLength);
}
std::u16string FieldText(const char16_t* pwszField, size_t uiFieldSize) {
    size_t uiLength = 0;
    while (uiLength < uiFieldSize && pwszField[uiLength] != u'\0') ++uiLength;
    return std::u16string(pwszField, uiLength);
}

// The lookup of a scan option at the level the context ID chooses (its first
// eight characters), as PrivateInterface.h lists it. The store's code.
[[nodiscard]] int32_t LookUpScanOption(const ScanOptionManager& store, const std::string& strContextID,
                         const std::u16string& wstrProductID, const std::u16string& wstrName,
                         std::vector<std::u16string>& vecValues) {
    if (strContextID.compare(0, 8, "00000000") == 0) {
        // An empty name would select the container itself.
        if (wstrName.empty()) return ORVA_E_SCAN_OPTION_NOT_FOUND;
        return store.getOptionValues(ScanOptionPath::GlobalDefault(wstrName), vecValues);
    }
    if (strContextID.compare(0, 8, "00000001") == 0) {
        if (wstrName.empty()) return ORVA_E_SCAN_OPTION_NOT_FOUND;
        const int32_t iRetCode =
            store.getOptionValues(ScanOptionPath::ProductDefault(wstrProductID, wstrName), vecValues);
        if (OrvaSucceeded(iRetCode)) return iRetCode;
        return store.getOptionValues(ScanOptionPath::GlobalDefault(wstrName), vecValues);
    }
    if (strContextID.compare(0, 8, "00000002") == 0)
        return store.GetScanOption(std::u16string(), strContextID, wstrName, vecValues);
    return store.GetScanOption(wstrProductID, strContextID, wstrName, vecValues);
}

// Steps of Private_Interface_SetSysConfig after the mapping; ORVA_S_OK or
// ORVA_E_FAIL. Throws std::bad_alloc (the store is released on the way).
[[nodiscard]] int32_t WriteSysConfig(const std::u16string& wstrFolder, const std::u16string& wstrPath,
                       const std::u16string& wstrValue) {
    std::u16string wstrGroup, wstrName;
    if (!SplitConfigPath(wstrPath, wstrGroup, wstrName)) return ORVA_E_FAIL;
    // The store's own file is the caller's file: its load notes the save
    // generation and its save bumps it (invariant 2).
    SysConfigManager store(wstrFolder, kSysConfigFileName);
    OsFileLock fileLock;
    if (!LockFile(fileLock, store.OwnLockPath())) return ORVA_E_FAIL;
    SysConfigRelease release(store);
    const auto tpStarted = std::chrono::system_clock::now();
    if (!store.loadFile(wstrFolder, kSysConfigFileName)) return ORVA_E_FAIL;
    // A value the file cannot hold (0xE0FF0007) fails like a missing one.
    if (OrvaFailed(store.SetSysConfig(wstrGroup, wstrName, wstrValue))) return ORVA_E_FAIL;
    if (!store.saveFile(wstrFolder, kSysConfigFileName, false)) return ORVA_E_FAIL;
    // Still under the lock: no cooperating writer is mid-save.
    (void)store.RemoveStaleTempFiles(tpStarted); // how many went is of no interest
    return ORVA_S_OK;
}

// Steps of Private_Interface_GetSysConfig after the mapping; ORVA_S_OK or
// ORVA_E_FAIL. Throws std::bad_alloc.
[[nodiscard]] int32_t ReadSysConfig(const ORVA_SysConfigRequest& request, const std::u16string& wstrFolder,
                      const std::u16string& wstrPath) {
    std::u16string wstrGroup, wstrName;
    if (!SplitConfigPath(wstrPath, wstrGroup, wstrName)) return ORVA_E_FAIL;
    // No own file (invariant 1): the file name "" is never the one loaded.
    SysConfigManager store(wstrFolder, std::u16string());
    SysConfigRelease release(store);
    if (!store.loadFile(wstrFolder, kSysConfigFileName)) return ORVA_E_FAIL;
    std::u16string wstrValue;
    if (OrvaFailed(store.GetSysConfig(wstrGroup, wstrName, wstrValue))) return ORVA_E_FAIL;
    try {
        request.pfnCallback(request.uiConfigID, wstrValue.c_str(), request.pContext);
    } catch (...) {
        return ORVA_E_FAIL;
    }
    return ORVA_S_OK;
}

// Steps of Private_Interface_GetScanOption after the mapping; ORVA_S_OK or
// ORVA_E_FAIL. Throws std::bad_alloc.
[[nodiscard]] int32_t ReadScanOption(const ORVA_ScanOptionRequest& request, const std::u16string& wstrFolder,
                       const std::u16string& wstrName) {
    const ORVA_Context& context = *request.pContext;
    const std::string strContextID = FieldText(context.szContextID, sizeof(context.szContextID));
    const std::u16string wstrProductID =
        FieldText(context.wszProductID, sizeof(context.wszProductID) / sizeof(context.wszProductID[0]));
    ScanOptionManager store(NoOwnFolder());
    ScanOptionRelease release(store);
    store.loadFile(wstrFolder);
    if (!store.IsLoaded()) return ORVA_E_FAIL;
    std::vector<std::u16string> vecValues;
    if (OrvaFailed(LookUpScanOption(store, strContextID, wstrProductID, wstrName, vecValues)) || vecValues.empty())
        return ORVA_E_FAIL;
    try {
        request.pfnCallback(request.pContext, request.uiConfigID, vecValues.front().c_str(), request.pUserData);
    } catch (...) {
        return ORVA_E_FAIL;
    }
    return ORVA_S_OK;
}

// The framework builder's path in list 0 of the folder's component
// information; false when the file does not load or holds no such
// component. Throws std::bad_alloc.
[[nodiscard]] bool FindBuilderPath(const std::u16string& wstrFolder, std::u16string& wstrPath) {
    ComponentInfoManager store(wstrFolder);
    if (!store.loadFile(wstrFolder)) return false;
    ComponentInfoList list;
    (void)store.GetComponents(0, list); // no list 0: the empty list, which holds no builder
    ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"got components info size = " << static_cast<uint32_t>(list.size());
    for (const ComponentInfo& info : list) {
        if (info.orvaType != 3 || info.orvaModuleID != 1) continue;
        const ComponentProperty& copy = info.status == 2 ? info.latest : info.current;
        wstrPath = copy.wstrWorkingFolder + u"\\" + copy.wstrFileName;
        ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"got frameworkbuilder path = " << wstrPath;
        return true;
    }
    return false;
}

} // namespace

ORVA_PLUGIN_EXPORT int32_t Private_Interface_GetDefaultSetting(const ORVA_WCHAR* pwszFolder, MsgDataHandle* phMessage) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Private_Interface_GetDefaultSetting") << __func__;
    int32_t iRetCode = ORVA_E_COMPONENT_INFO;
    try {
        ORVA_DataHandleWrapper target;
        if (pwszFolder != nullptr && phMessage != nullptr &&
            ORVA_Msg_ShareDataHandle(*phMessage, &target.m_hData) >= 0) {
            const std::u16string wstrFolder(pwszFolder);
            ComponentInfoManager store(wstrFolder);
            ComponentInfoList list;
            if (store.loadFile(wstrFolder) && OrvaSucceeded(store.GetComponents(0, list)) &&
                OrvaSucceeded(WriteComponentInfoList(target, list)))
                iRetCode = ORVA_S_OK;
        }
    } catch (...) {
        iRetCode = ORVA_E_COMPONENT_INFO;
    }
    if (OrvaFailed(iRetCode)) ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Private_Interface_GetDefaultSetting");
    return iRetCode;
}

ORVA_PLUGIN_EXPORT int32_t Private_Interface_RestoreComponentInfo(const ORVA_WCHAR* pwszSourceFolder,
                                                                  const ORVA_WCHAR* pwszTargetFolder) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Private_Interface_RestoreComponentInfo") << __func__;
    int32_t iRetCode = ORVA_E_REFUSED;
    try {
        // A null target is refused rather than taken as the current
        // directory: the caller named no place to write to.
        if (pwszSourceFolder != nullptr && *pwszSourceFolder != u'\0' && pwszTargetFolder != nullptr) {
            const std::u16string wstrSource(pwszSourceFolder);
            const std::u16string wstrTarget(pwszTargetFolder);
            const std::u16string wstrLockPath =
                StoreFile::LockPath(CoordinateBackSlash(wstrTarget) + kComponentInfoFileName);
            OsFileLock fileLock;
            if (!LockFile(fileLock, wstrLockPath)) {
                iRetCode = ORVA_E_COPY_FAILED;
            } else {
                ComponentInfoManager store(wstrSource);
                iRetCode = store.CopyInfoFile(wstrSource, wstrTarget);
                if (OrvaSucceeded(iRetCode)) BumpGeneration(wstrLockPath);
            }
        }
    } catch (...) {
        iRetCode = ORVA_E_COPY_FAILED;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Private_Interface_RestoreComponentInfo");
    return iRetCode;
}

ORVA_PLUGIN_EXPORT int32_t Private_Interface_SaveComponentInfo(const ORVA_WCHAR* pwszFolder,
                                                               const MsgDataHandle* phMessage) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Private_Interface_SaveComponentInfo") << __func__;
    int32_t iRetCode = ORVA_E_FAIL;
    try {
        ORVA_DataHandleWrapper source;
        ComponentInfoList list;
        // A message without a list is refused: saving the empty list would
        // wipe every component of the folder.
        if (pwszFolder != nullptr && phMessage != nullptr &&
            ORVA_Msg_ShareDataHandle(*phMessage, &source.m_hData) >= 0 && ReadComponentInfoList(source, list)) {
            const std::u16string wstrFolder(pwszFolder);
            const std::u16string wstrFilePath = ComponentInfoPath(wstrFolder);
            const std::u16string wstrLockPath = StoreFile::LockPath(wstrFilePath);
            OsFileLock fileLock;
            if (LockFile(fileLock, wstrLockPath)) {
                const auto tpStarted = std::chrono::system_clock::now();
                // The file is not read: it will hold the caller's list alone.
                ComponentInfoManager store(wstrFolder);
                if (OrvaSucceeded(store.SetComponents(0, list)) && store.saveFile(wstrFolder, true, false)) {
                    BumpGeneration(wstrLockPath);
                    (void)StoreFile::RemoveStaleTempFiles(wstrFilePath, tpStarted); // the count does not matter
                    iRetCode = ORVA_S_OK;
                }
            }
        }
    } catch (...) {
        iRetCode = ORVA_E_FAIL;
    }
    if (OrvaFailed(iRetCode)) ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Private_Interface_SaveComponentInfo");
    return iRetCode;
}

ORVA_PLUGIN_EXPORT int32_t Private_Interface_SetSysConfig(const ORVA_WCHAR* pwszFolder, uint32_t uiConfigID,
                                                          const ORVA_WCHAR* pwszValue) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Private_Interface_SetSysConfig");
    if (pwszFolder == nullptr || pwszValue == nullptr) return ORVA_E_REFUSED;
    int32_t iRetCode = ORVA_E_FAIL;
    try {
        const std::u16string wstrFolder(pwszFolder);
        std::u16string wstrPath;
        if (OrvaFailed(MappedPath(wstrFolder, uiConfigID, wstrPath))) return ORVA_E_ID_NOT_MAPPED;
        iRetCode = WriteSysConfig(wstrFolder, wstrPath, std::u16string(pwszValue));
    } catch (...) {
        iRetCode = ORVA_E_FAIL;
    }
    if (OrvaFailed(iRetCode)) ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Private_Interface_SetSysConfig");
    return iRetCode;
}

ORVA_PLUGIN_EXPORT int32_t Private_Interface_GetSysConfig(const ORVA_SysConfigRequest* pRequest) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Private_Interface_GetSysConfig");
    if (pRequest == nullptr || pRequest->pwszConfigFilePath == nullptr || pRequest->pfnCallback == nullptr)
        return ORVA_E_REFUSED;
    int32_t iRetCode = ORVA_E_FAIL;
    try {
        const std::u16string wstrFolder(pRequest->pwszConfigFilePath);
        std::u16string wstrPath;
        if (OrvaFailed(MappedPath(wstrFolder, pRequest->uiConfigID, wstrPath))) return ORVA_E_ID_NOT_MAPPED;
        iRetCode = ReadSysConfig(*pRequest, wstrFolder, wstrPath);
    } catch (...) {
        iRetCode = ORVA_E_FAIL;
    }
    if (OrvaFailed(iRetCode)) ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Private_Interface_GetSysConfig");
    return iRetCode;
}

ORVA_PLUGIN_EXPORT int32_t Private_Interface_GetScanOption(const ORVA_ScanOptionRequest* pRequest) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Private_Interface_GetScanOption");
    if (pRequest == nullptr || pRequest->pContext == nullptr || pRequest->pwszConfigFilePath == nullptr ||
        pRequest->pfnCallback == nullptr)
        return ORVA_E_REFUSED;
    int32_t iRetCode = ORVA_E_FAIL;
    try {
        const std::u16string wstrFolder(pRequest->pwszConfigFilePath);
        std::u16string wstrName;
        // The whole path is the option's name.
        if (OrvaFailed(MappedPath(wstrFolder, pRequest->uiConfigID, wstrName))) return ORVA_E_ID_NOT_MAPPED;
        iRetCode = ReadScanOption(*pRequest, wstrFolder, wstrName);
    } catch (...) {
        iRetCode = ORVA_E_FAIL;
    }
    if (OrvaFailed(iRetCode)) ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Private_Interface_GetScanOption");
    return iRetCode;
}

ORVA_PLUGIN_EXPORT uint32_t Private_Interface_GetCurrentFrameworkBuilderPath(const ORVA_WCHAR* pwszConfigFilePath,
                                                                             ORVA_WCHAR* pwszBuffer,
                                                                             uint32_t uiBufferSize) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Private_Interface_GetCurrentFrameworkBuilderPath")
        << "Private_Interface_GetCurrentFrameworkBuilderPath, pwszConfigFilePath = " << pwszConfigFilePath;
    uint32_t uiLength = 0;
    try {
        std::u16string wstrPath;
        if (pwszConfigFilePath != nullptr && FindBuilderPath(pwszConfigFilePath, wstrPath) &&
            wstrPath.size() < UINT32_MAX) {
            uiLength = static_cast<uint32_t>(wstrPath.size());
            // One character too few leaves the buffer as it was.
            if (pwszBuffer != nullptr && static_cast<uint64_t>(uiLength) + 1 <= uiBufferSize)
                std::memcpy(pwszBuffer, wstrPath.c_str(), (static_cast<size_t>(uiLength) + 1) * sizeof(ORVA_WCHAR));
        }
    } catch (...) {
        uiLength = 0;
    }
    if (uiLength == 0) ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Private_Interface_GetCurrentFrameworkBuilderPath");
    return uiLength;
}
