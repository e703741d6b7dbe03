// ConfigRepository.cpp - the repository core (see ConfigRepository.h).
//
// Every call into a manager follows the same pattern: obtain its interface
// from the host with a PluginInterfaceClass, call through the host, release
// when the holder goes out of scope. Where the table lock is held for a
// call, the holder is declared after the lock, so the interface is released
// before the lock is.
#include "repository/ConfigRepository.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "LogRecord.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "OsFile.h"
#include "PluginInterfaceClass.h"
#include "module/ConfigRepositoryIds.h"
#include "module/ModuleIdentity.h"

namespace {

const char16_t kSource[] = u"ConfigRepository";

// A 32-bit field read as unsigned. The platform's writers put these numbers
// as signed or unsigned values (the registration messages use signed ones),
// so a signed value is taken with its bits unchanged. Absent or unreadable:
// uiPreset.
uint32_t ReadUInt32(MsgDataHandle hMsg, uint32_t uiFieldID, uint32_t uiIndex, uint32_t uiPreset) {
    uint32_t uiValue = uiPreset;
    int32_t iRet = ORVA_Msg_GetUInt32At(hMsg, uiFieldID, uiIndex, &uiValue);
    if (iRet == ORVA_MSG_E_TYPE_MISMATCH) {
        int32_t iValue = static_cast<int32_t>(uiPreset);
        if (ORVA_Msg_GetInt32At(hMsg, uiFieldID, uiIndex, &iValue) >= 0) return static_cast<uint32_t>(iValue);
        return uiPreset;
    }
    return iRet >= 0 ? uiValue : uiPreset;
}

uint32_t NameOf(MsgDataHandle hMsg) {
    uint32_t uiNameID = 0;
    if (ORVA_Msg_GetNameID(hMsg, &uiNameID) < 0) return 0;
    return uiNameID;
}

std::u16string Decimal(uint32_t uiValue) {
    std::string str = std::to_string(uiValue);
    return std::u16string(str.begin(), str.end());
}

} // namespace

CConfigRepository::CConfigRepository(IPluginHost* pHost) : m_pHost(pHost) {}

CConfigRepository::~CConfigRepository() = default;

uint32_t CConfigRepository::GetModuleID() { return OrvaGetModuleID(); }
uint32_t CConfigRepository::GetInterfaceID() { return ORVA_IID_CONFIG_REPOSITORY; }
void CConfigRepository::GetVersion(uint32_t* puiVersion) { OrvaGetModuleVersion(puiVersion); }

int32_t CConfigRepository::CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) {
    try {
        switch (nFuncID) {
        case ORVA_FUNC_BROADCAST_2003:
        case ORVA_FUNC_BROADCAST_200D:
        case ORVA_FUNC_BROADCAST_200E:
            return Broadcast(nFuncID, pInput, pOutput);
        case ORVA_FUNC_BATCH_GET:
        case ORVA_FUNC_BATCH_SET:
        case ORVA_FUNC_BATCH_CHANGE:
            if (pInput == nullptr) return ORVA_E_FAIL;
            return RouteBatch(nFuncID, pInput, pOutput);
        case ORVA_FUNC_IMPORT:
        case ORVA_FUNC_EXPORT:
            if (pInput == nullptr || pOutput == nullptr) return ORVA_E_FAIL;
            return FanOut(nFuncID, pInput, pOutput);
        case ORVA_FUNC_REGISTER_MANAGER:
        case ORVA_FUNC_UNREGISTER_MANAGER:
            if (pInput == nullptr) return ORVA_E_FAIL;
            return Register(nFuncID, pInput);
        default:
            return ORVA_E_FAIL;
        }
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

void CConfigRepository::RegisterManager(uint32_t uiManagerID, const ConfigManagerKey* pKey, uint32_t uiEventID) {
    if (pKey == nullptr) return;
    std::unique_lock<std::shared_mutex> tableLock(m_TableLock);
    m_Managers[uiManagerID] = *pKey;
    std::unique_lock<std::shared_mutex> eventLock(m_EventLock);
    m_Events[uiManagerID] = uiEventID;
}

void CConfigRepository::UnregisterManager(uint32_t uiManagerID, const ConfigManagerKey* pKey, uint32_t) {
    if (pKey == nullptr) return;
    std::unique_lock<std::shared_mutex> tableLock(m_TableLock);
    auto it = m_Managers.find(uiManagerID);
    if (it != m_Managers.end() && it->second.uiModuleID == pKey->uiModuleID &&
        it->second.uiInterfaceID == pKey->uiInterfaceID)
        m_Managers.erase(it);
}

std::vector<uint32_t> CConfigRepository::ManagerIDs() const {
    std::shared_lock<std::shared_mutex> lock(m_TableLock);
    std::vector<uint32_t> vecIDs;
    vecIDs.reserve(m_Managers.size());
    for (const auto& entry : m_Managers) vecIDs.push_back(entry.first);
    return vecIDs;
}

bool CConfigRepository::FindManager(uint32_t uiManagerID, ConfigManagerKey& key) const {
    std::shared_lock<std::shared_mutex> lock(m_TableLock);
    auto it = m_Managers.find(uiManagerID);
    if (it == m_Managers.end()) return false;
    key = it->second;
    return true;
}

int32_t CConfigRepository::RouteBatch(uint32_t nFuncID, void* pInput, void* pOutput) {
    MsgDataHandle hRequest = static_cast<ORVA_DataHandleWrapper*>(pInput)->m_hData;
    if (NameOf(hRequest) != ID_GROUP_CONFIG_BATCH) return ORVA_E_BATCH_NAME;
    uint32_t uiManagerID = ReadUInt32(hRequest, ID_DATA_CONFIG_MANAGER_ID, 0, 0);
    bool bPostsEvent = nFuncID == ORVA_FUNC_BATCH_SET || nFuncID == ORVA_FUNC_BATCH_CHANGE;

    // Shared for the whole call: a withdrawal waits until the manager and the
    // event post are done.
    std::shared_lock<std::shared_mutex> tableLock(m_TableLock);
    auto it = m_Managers.find(uiManagerID);
    if (it == m_Managers.end()) {
        if (bPostsEvent)
            ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"in m_Managers, can't find nManagerId = " << uiManagerID;
        return ORVA_E_FAIL;
    }
    PluginInterfaceClass manager(m_pHost, it->second.uiModuleID, it->second.uiInterfaceID);
    if (!manager.IsValid()) return ORVA_E_INTERFACE_UNAVAILABLE;
    int32_t iRetCode = manager.CallFunc(nFuncID, pInput, pOutput);
    if (bPostsEvent && iRetCode == ORVA_S_BATCH_CHANGED && pOutput != nullptr)
        PostChangeEvent(uiManagerID, pOutput);
    return iRetCode;
}

// REQUIRES: m_TableLock held (shared); takes m_EventLock after it.
void CConfigRepository::PostChangeEvent(uint32_t uiManagerID, void* pOutput) {
    uint32_t uiEventID = 0;
    {
        std::shared_lock<std::shared_mutex> eventLock(m_EventLock);
        auto it = m_Events.find(uiManagerID);
        if (it == m_Events.end()) return;
        uiEventID = it->second;
    }
    ORVA_ConfigChangedEvent record;
    std::memset(&record, 0, sizeof(record));
    record.uiEventID = uiEventID;
    // An event without its message would tell subscribers nothing (and they
    // would fail on the empty handle); when the reply cannot be copied (it is
    // not a live message, or memory is short) the event is not posted, and the
    // record below still reports that it failed.
    int32_t iRetCode = ORVA_Msg_DuplicateDataHandle(static_cast<ORVA_DataHandleWrapper*>(pOutput)->m_hData,
                                                    &record.hData);
    if (iRetCode >= 0) {
        iRetCode = ORVA_E_INTERFACE_UNAVAILABLE;
        PluginInterfaceClass sink(m_pHost, ORVA_HOST_MODULE_EVENTS, ORVA_HOST_INTERFACE_EVENTS);
        if (sink.IsValid()) iRetCode = sink.CallFunc(ORVA_HOST_FUNC_CONFIG_CHANGED, &record, nullptr);
    }
    if (OrvaFailed(iRetCode))
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"configuration changed event post failed. event id = \n"
                                             << uiEventID;
    if (record.hData.ullRef != 0) ORVA_Msg_DestroyDataHandle(&record.hData);
}

int32_t CConfigRepository::FanOut(uint32_t nFuncID, void* pInput, void* pOutput) {
    bool bImport = nFuncID == ORVA_FUNC_IMPORT;
    MsgDataHandle hRequest = static_cast<ORVA_DataHandleWrapper*>(pInput)->m_hData;
    if (NameOf(hRequest) != (bImport ? ID_DATA_CONFIG_PARAM_IMPORT : ID_DATA_CONFIG_PARAM_EXPORT))
        return bImport ? ORVA_E_IMPORT_NAME : ORVA_E_EXPORT_NAME;

    std::vector<uint32_t> vecIDs;
    uint32_t uiCount = 0;
    if (ORVA_Msg_GetSizeOf(hRequest, ID_DATA_CONFIG_MANAGER_ID, &uiCount) < 0) uiCount = 0;
    for (uint32_t i = 0; i < uiCount; ++i) {
        uint32_t uiManagerID = ReadUInt32(hRequest, ID_DATA_CONFIG_MANAGER_ID, i, 0);
        if (uiManagerID == 0) {
            // 0 means every registered manager, each once.
            vecIDs = ManagerIDs();
            break;
        }
        vecIDs.push_back(uiManagerID);
    }

    int32_t iResult = bImport ? ORVA_S_IMPORT_DONE : ORVA_S_EXPORT_DONE;
    for (uint32_t uiManagerID : vecIDs) {
        int32_t iRetCode;
        {
            std::shared_lock<std::shared_mutex> tableLock(m_TableLock);
            auto it = m_Managers.find(uiManagerID);
            if (it == m_Managers.end()) {
                iRetCode = ORVA_E_MANAGER_NOT_REGISTERED;
            } else {
                PluginInterfaceClass manager(m_pHost, it->second.uiModuleID, it->second.uiInterfaceID);
                iRetCode = manager.IsValid() ? manager.CallFunc(nFuncID, pInput, pOutput)
                                             : ORVA_E_INTERFACE_NOT_OBTAINABLE;
            }
        }
        if (OrvaFailed(iRetCode)) iResult = bImport ? ORVA_E_IMPORT_FAILED : ORVA_E_EXPORT_FAILED;
    }
    return iResult;
}

int32_t CConfigRepository::Broadcast(uint32_t nFuncID, void* pInput, void* pOutput) {
    std::shared_lock<std::shared_mutex> tableLock(m_TableLock);
    int32_t iResult = ORVA_S_OK;
    for (const auto& entry : m_Managers) {
        PluginInterfaceClass manager(m_pHost, entry.second.uiModuleID, entry.second.uiInterfaceID);
        if (!manager.IsValid()) {
            iResult = ORVA_E_INTERFACE_NOT_OBTAINABLE;
            continue;
        }
        int32_t iRetCode = manager.CallFunc(nFuncID, pInput, pOutput);
        // A domain that does not handle the function is not a failure.
        if (OrvaFailed(iRetCode) && iRetCode != ORVA_E_NOT_THIS_DOMAIN) iResult = iRetCode;
    }
    return iResult;
}

int32_t CConfigRepository::Register(uint32_t nFuncID, void* pInput) {
    MsgDataHandle hRequest = static_cast<ORVA_DataHandleWrapper*>(pInput)->m_hData;
    uint32_t uiEventID = ReadUInt32(hRequest, ID_DATA_CONFIG_EVENT_ID, 0, 0);
    uint32_t uiManagerID = ReadUInt32(hRequest, ID_DATA_CONFIG_MANAGER_ID, 0, 0);
    ConfigManagerKey key;
    key.uiModuleID = ReadUInt32(hRequest, ID_DATA_MODULE_ID, 0, 0);
    key.uiInterfaceID = ReadUInt32(hRequest, ID_DATA_INTERFACE_ID, 0, 0);
    if (nFuncID == ORVA_FUNC_UNREGISTER_MANAGER) {
        UnregisterManager(uiManagerID, &key, uiEventID);
        return ORVA_S_OK;
    }
    RegisterManager(uiManagerID, &key, uiEventID);
    return BackupOrRestore(uiManagerID, key);
}

int32_t CConfigRepository::BackupOrRestore(uint32_t uiManagerID, const ConfigManagerKey& key) {
    PluginInterfaceClass manager(m_pHost, key.uiModuleID, key.uiInterfaceID);
    if (!manager.IsValid()) return ORVA_E_INTERFACE_NOT_OBTAINABLE;

    // An unreadable working folder falls back to the relative "." rather
    // than to "\backup", which would name a folder at the file system root.
    std::u16string wstrWorkDir;
    if (!OsGetCurrentDirectory(wstrWorkDir) || wstrWorkDir.empty()) wstrWorkDir = u".";
    std::u16string wstrBackupRoot = wstrWorkDir + u"\\backup";
    std::u16string wstrFolder = wstrBackupRoot + u"\\" + Decimal(key.uiModuleID);
    // Both levels are made below the working folder without following a
    // link: a link planted at "backup" or at the module's folder (by whoever
    // can write the working folder) would otherwise take the domain's export,
    // secrets included, wherever it points. Such a link, or a folder of
    // another user, counts as a folder that cannot be created.
    std::vector<bool> vecCreated;
    const bool bAllReady = OsCreateDirectoryBelow(wstrWorkDir, u"backup\\" + Decimal(key.uiModuleID), &vecCreated);
    if (vecCreated.empty()) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"can not create backup folder, path=" << wstrBackupRoot;
        return ORVA_E_BACKUP_FOLDER;
    }
    const bool bRootCreated = vecCreated[0];
    const bool bFolderCreated = bAllReady && vecCreated[1];
    if (!bAllReady) ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"can not create backup folder, path=" << wstrFolder;

    int32_t iReady = manager.CallFunc(ORVA_FUNC_MANAGER_READY, nullptr, nullptr);
    bool bExport = OrvaSucceeded(iReady);
    if (!bExport && (bRootCreated || bFolderCreated)) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"do not have any recovery item. moudle id= " << key.uiModuleID
                                             << u" interface id= " << key.uiInterfaceID;
        return ORVA_E_NO_RECOVERY_ITEM;
    }

    ORVA_DataHandleWrapper request;
    ORVA_DataHandleWrapper reply;
    if (ORVA_Msg_CreateDataHandle(bExport ? ID_DATA_CONFIG_PARAM_EXPORT : ID_DATA_CONFIG_PARAM_IMPORT,
                                  &request.m_hData) < 0 ||
        ORVA_Msg_CreateDataHandle(0, &reply.m_hData) < 0)
        return ORVA_E_OUT_OF_MEMORY;
    bool bBuilt =
        ORVA_Msg_PutWString(request.m_hData, ID_DATA_CONFIG_FOLDER_PATH, wstrFolder.data(),
                            static_cast<uint32_t>(wstrFolder.size())) >= 0 &&
        ORVA_Msg_PutUInt32(request.m_hData, ID_DATA_CONFIG_MANAGER_ID, uiManagerID) >= 0 &&
        ORVA_Msg_PutInt32(request.m_hData, bExport ? ID_DATA_CONFIG_SCOPE : ID_DATA_CONFIG_IMPORT_MODE, 0) >= 0;
    if (!bBuilt) return ORVA_E_OUT_OF_MEMORY;
    return manager.CallFunc(bExport ? ORVA_FUNC_EXPORT : ORVA_FUNC_IMPORT, &request, &reply);
}
