// FeatureConfigHandler.cpp - the feature domain (interface 55).
#include "feature/FeatureConfigHandler.h"

#include <new>
#include <string>
#include <vector>

#include "LogRecord.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "OrvaResult.h"
#include "OsError.h"
#include "OsFile.h"
#include "OsFileLock.h"
#include "feature/FeatureConfigCmdHandler.h"
#include "feature/FeatureConfigManager.h"
#include "model/CConfigBatchCommands.h"
#include "module/ConfigRepositoryIds.h"
#include "module/WorkFolderOnce.h"
#include "module/ModuleIdentity.h"

namespace {

const char16_t kSource[] = u"FeatureConfigHandler";

// The readiness answer when a load failed. The code's row in the result
// table is named for its other use (a handler that could not be created).
constexpr int32_t kFeatureNotReady = ORVA_E_HANDLER_CREATE; // 0xE0160002

// The folder of every object of this class (fixed by the first).
WorkFolderOnce& Folder() {
    static WorkFolderOnce s_Folder(WorkFolderOnce::Retry::WhileEmpty);
    return s_Folder;
}

// The cross-process locks of the store's three files, taken in the store's
// order and released together. A request that may write one of the files
// holds them from its freshness check to its last rename, so another
// process's save (a second plug-in, the tool, a sibling module's export)
// and this one's never overwrite each other.
class OwnFilesLock {
public:
    [[nodiscard]] bool Lock(const FeatureConfigManager& store) {
        const std::vector<std::u16string> vecPaths = store.OwnLockPaths();
        for (size_t i = 0; i < vecPaths.size() && i < kFiles; ++i) {
            if (!m_locks[i].Lock(vecPaths[i])) {
                ORVA_LOG(5, LOG_MODULE_CCR, kSource)
                    << u"can not lock " << vecPaths[i] << u", errno = " << OsGetLastError();
                return false; // the destructors release what was taken
            }
        }
        m_bLocked = true;
        return true;
    }
    bool IsLocked() const { return m_bLocked; }

private:
    static constexpr size_t kFiles = 3;
    bool m_bLocked = false;
    OsFileLock m_locks[kFiles];
};

// Whether a batch has a command that may write a file: any but a get, and a
// get on the mapping.
bool MayWrite(const CConfigBatchCommands& batch) {
    for (const auto& entry : batch.GetCommands()) {
        if (entry.second->GetCommandType() != CFG_CMD_GET || entry.second->GetConfigID() == ORVA_CFG_ID_FEATURE_MAPPING)
            return true;
    }
    return false;
}

} // namespace

std::u16string CFeatureConfigHandler::WorkFolder() { return Folder().Get(); }

void CFeatureConfigHandler::ResetWorkFolderForTest() { Folder().Reset(); }

CFeatureConfigHandler::CFeatureConfigHandler() {
    try {
        // The store loads its files on construction.
        m_pStore.reset(new (std::nothrow) FeatureConfigManager(WorkFolder()));
    } catch (...) {
        // Without a store every request answers 0xE0FF0001.
        m_pStore.reset();
    }
}

CFeatureConfigHandler::~CFeatureConfigHandler() = default;

uint32_t CFeatureConfigHandler::GetModuleID() { return OrvaGetModuleID(); }

uint32_t CFeatureConfigHandler::GetInterfaceID() { return ORVA_IID_FEATURE_CONFIG; }

void CFeatureConfigHandler::GetVersion(uint32_t* puiVersion) { OrvaGetModuleVersion(puiVersion); }

int32_t CFeatureConfigHandler::CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) {
    try {
        switch (nFuncID) {
        case ORVA_FUNC_BROADCAST_2003:
            return RemoveProduct(pInput, pOutput);
        case ORVA_FUNC_BATCH_GET:
        case ORVA_FUNC_BATCH_SET:
        case ORVA_FUNC_BATCH_CHANGE:
            return ApplyBatch(pInput, pOutput);
        case ORVA_FUNC_IMPORT:
        case ORVA_FUNC_EXPORT: {
            if (pInput == nullptr || pOutput == nullptr || m_pStore == nullptr) return ORVA_E_FAIL;
            OwnFilesLock lock;
            if (!lock.Lock(*m_pStore)) return ORVA_E_EXPORT_FAILED; // the request's failure code, 0xE0160004
            (void)m_pStore->RefreshOwnFiles(); // how many were reloaded does not matter here
            auto* pParam = static_cast<ORVA_DataHandleWrapper*>(pInput);
            return nFuncID == ORVA_FUNC_IMPORT ? m_pStore->ImportFeatureConfig(pParam)
                                               : m_pStore->ExportFeatureConfig(pParam);
        }
        case ID_MSG_PRODUCT_COMMAND_QUERY_PRODUCT_CLASS:
            return QueryProductClass(pOutput);
        case ORVA_FUNC_MANAGER_READY:
            return QueryReadiness();
        default:
            return ORVA_E_NOT_THIS_DOMAIN;
        }
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

int32_t CFeatureConfigHandler::RemoveProduct(const void* pInput, const void* pOutput) {
    if (pInput == nullptr || pOutput == nullptr || m_pStore == nullptr) return ORVA_E_FAIL;
    const ORVA_Context& context = *static_cast<const ORVA_Context*>(pInput);
    // The removal stays in memory until the next save; it starts from the
    // newest file all the same, so that save writes no stale products.
    OwnFilesLock lock;
    if (!lock.Lock(*m_pStore)) return ORVA_E_FAIL;
    (void)m_pStore->RefreshOwnFiles(); // how many were reloaded does not matter here
    return m_pStore->RemoveProductStatus(CFeatureConfigCmdHandler::ProductIdOf(context));
}

int32_t CFeatureConfigHandler::ApplyBatch(void* pInput, void* pOutput) {
    if (pInput == nullptr || m_pStore == nullptr) return ORVA_E_FAIL;

    // The model's runner cannot be used as a whole: the save has to come
    // between running the commands and encoding the reply.
    CConfigBatchCommands batch(*static_cast<ORVA_DataHandleWrapper*>(pInput));
    int32_t iRetCode = ORVA_E_REFUSED;
    // A batch that may write holds the files' locks (a get on the mapping
    // may too: it merges, matches and saves). Gets of product statuses and
    // component lists only read: they never wait for another writer, and
    // see its last completed save (a rename is atomic).
    OwnFilesLock lock;
    if (batch.IsValid() && MayWrite(batch) && !lock.Lock(*m_pStore)) {
        iRetCode = ORVA_E_FAIL;
    } else if (batch.IsValid()) {
        // A batch of reads takes the cheap check (the shared generation; the
        // identity at most every 100 ms), a writer under the locks the full.
        (void)m_pStore->RefreshOwnFiles(lock.IsLocked()); // how many were reloaded does not matter here
        CFeatureConfigCmdHandler handler(m_pStore.get(), batch.GetContext());
        iRetCode = batch.RunCommands(handler);
        if (handler.IsChanged() && !m_pStore->saveFile(m_pStore->FolderPath())) iRetCode = ORVA_E_FAIL;
    }
    // The batch's result stands even when the reply cannot be encoded: the
    // commands ran and the files may be saved already. A batch without
    // content leaves the output alone.
    if (pOutput != nullptr) (void)batch.Encode(*static_cast<ORVA_DataHandleWrapper*>(pOutput));
    return iRetCode;
}

int32_t CFeatureConfigHandler::QueryProductClass(void* pOutput) {
    if (pOutput == nullptr) return ORVA_E_FAIL;
    const int32_t iProductClass = m_pStore != nullptr ? m_pStore->QueryProductClass() : 0;
    *static_cast<int32_t*>(pOutput) = iProductClass;
    if (iProductClass != 0) return ORVA_S_OK;
    ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"case:ID_MSG_PRODUCT_COMMAND_QUERY_PRODUCT_CLASS pOutput = null ";
    return ORVA_E_FAIL;
}

int32_t CFeatureConfigHandler::QueryReadiness() {
    if (m_pStore == nullptr) return ORVA_E_FAIL;
    return m_pStore->IsReady() ? ORVA_S_DOMAIN_READY : kFeatureNotReady;
}
