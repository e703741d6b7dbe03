// ScanOptionHandler.cpp - the scan option domain (interface 53).
#include "scanoption/ScanOptionHandler.h"

#include <chrono>
#include <cstring>
#include <new>

#include "LogRecord.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "OrvaResult.h"
#include "OsError.h"
#include "OsFile.h"
#include "OsFileLock.h"
#include "model/CConfigBatchCommands.h"
#include "module/ConfigRepositoryIds.h"
#include "module/WorkFolderOnce.h"
#include "module/ModuleIdentity.h"
#include "scanoption/ScanOptionCmdHandler.h"
#include "scanoption/ScanOptionManager.h"

namespace {

// The folder of every object of this class (fixed by the first).
WorkFolderOnce& Folder() {
    static WorkFolderOnce s_Folder(WorkFolderOnce::Retry::Never);
    return s_Folder;
}

// The record's texts, each ending at its terminator or at the end of its
// field, so a record without terminator is never read beyond it.
std::string ContextIdOf(const ORVA_Context& context) {
    return std::string(context.szContextID, strnlen(context.szContextID, sizeof(context.szContextID)));
}

std::u16string ProductIdOf(const ORVA_Context& context) {
    constexpr size_t kMax = sizeof(context.wszProductID) / sizeof(context.wszProductID[0]);
    size_t uiLength = 0;
    while (uiLength < kMax && context.wszProductID[uiLength] != u'\0') ++uiLength;
    return std::u16string(context.wszProductID, uiLength);
}

// Takes the store file's lock; false with a record when it cannot be taken.
bool LockStoreFile(OsFileLock& fileLock, const ScanOptionManager& store) {
    if (fileLock.Lock(store.OwnLockPath())) return true;
    ORVA_LOG(5, LOG_MODULE_CCR, u"ScanOptionHandler")
        << u"can not lock " << store.OwnLockPath() << u", errno = " << OsGetLastError();
    return false;
}

} // namespace

std::u16string CScanOptionHandler::WorkFolder() { return Folder().Get(); }

void CScanOptionHandler::ResetWorkFolderForTest() { Folder().Reset(); }

CScanOptionHandler::CScanOptionHandler() {
    try {
        const std::u16string& wstrFolder = WorkFolder();
        m_pStore.reset(new (std::nothrow) ScanOptionManager(wstrFolder));
        // Readiness is asked of the store on every request.
        if (m_pStore != nullptr) m_pStore->loadFile(wstrFolder);
    } catch (...) {
        // Without a store every request answers 0xE01C0006.
        m_pStore.reset();
    }
}

CScanOptionHandler::~CScanOptionHandler() {
    if (m_pStore != nullptr) m_pStore->Uninitialize();
}

uint32_t CScanOptionHandler::GetModuleID() { return OrvaGetModuleID(); }

uint32_t CScanOptionHandler::GetInterfaceID() { return ORVA_IID_SCAN_OPTION; }

void CScanOptionHandler::GetVersion(uint32_t* puiVersion) { OrvaGetModuleVersion(puiVersion); }

int32_t CScanOptionHandler::CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) {
    if (m_pStore == nullptr) return ORVA_E_SCAN_OPTION_NO_STORE;
    try {
        const bool bLoaded = m_pStore->IsLoaded();
        switch (nFuncID) {
        case ORVA_FUNC_MANAGER_READY:
            return bLoaded ? ORVA_S_DOMAIN_READY : ORVA_E_SCAN_OPTION_NO_STORE;
        case ORVA_FUNC_BROADCAST_2003:
        case ORVA_FUNC_BROADCAST_200E:
            if (pInput == nullptr || pOutput == nullptr || !bLoaded) return ORVA_E_FAIL;
            return RemoveOptions(pInput, nFuncID == ORVA_FUNC_BROADCAST_2003);
        case ORVA_FUNC_BATCH_GET:
        case ORVA_FUNC_BATCH_SET:
        case ORVA_FUNC_BATCH_CHANGE:
            if (pInput == nullptr) return ORVA_E_FAIL;
            return ApplyBatch(pInput, pOutput);
        case ORVA_FUNC_IMPORT:
            if (pInput == nullptr || pOutput == nullptr) return ORVA_E_FAIL;
            return Import(pInput);
        case ORVA_FUNC_EXPORT:
            if (pInput == nullptr || pOutput == nullptr || !bLoaded) return ORVA_E_FAIL;
            return Export(pInput);
        default:
            return ORVA_E_NOT_THIS_DOMAIN;
        }
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

void CScanOptionHandler::RefreshStore() {
    // One check of the shared save counter per request when nothing changed;
    // the store takes its lock exclusively only when it reloads.
    if (m_pStore->IsOwnFileChanged()) (void)m_pStore->ReloadIfChanged();
}

bool CScanOptionHandler::SaveLocked() {
    const auto tpStarted = std::chrono::system_clock::now();
    if (!m_pStore->saveFile(m_pStore->FolderPath(), false)) return false;
    // The caller holds the file lock: no other writer is mid-save, so what
    // older saves left behind can go.
    (void)m_pStore->RemoveStaleTempFiles(tpStarted);
    return true;
}

int32_t CScanOptionHandler::RemoveOptions(const void* pInput, bool bProduct) {
    const ORVA_Context& context = *static_cast<const ORVA_Context*>(pInput);
    const std::u16string wstrProductID = ProductIdOf(context);
    OsFileLock fileLock;
    if (!LockStoreFile(fileLock, *m_pStore)) return ORVA_E_FAIL;
    // Under the file lock: the removal works on what the file holds now, so
    // the save cannot overwrite another process's change.
    (void)m_pStore->ReloadIfChanged(true);
    if (!m_pStore->IsLoaded()) return ORVA_E_FAIL;
    int32_t iRetCode = bProduct ? m_pStore->RemoveProductOptions(wstrProductID)
                                : m_pStore->RemoveContextOptions(wstrProductID, ContextIdOf(context));
    if (OrvaSucceeded(iRetCode) && !SaveLocked()) iRetCode = ORVA_E_SCAN_OPTION_SAVE;
    return iRetCode;
}

int32_t CScanOptionHandler::ApplyBatch(void* pInput, void* pOutput) {
    // Gets see what other processes saved; changes check again under the
    // file lock (CScanOptionCmdHandler::BeginChange).
    RefreshStore();
    if (!m_pStore->IsLoaded()) return ORVA_E_FAIL;

    // The model's runner cannot be used as a whole: the save has to come
    // between running the commands and encoding the reply.
    CConfigBatchCommands batch(*static_cast<ORVA_DataHandleWrapper*>(pInput));
    // A batch without content reads as a zeroed context.
    const ORVA_Context& context = batch.GetContext();
    CScanOptionCmdHandler handler(m_pStore.get(), ContextIdOf(context), ProductIdOf(context));
    int32_t iRetCode = ORVA_E_REFUSED;
    if (batch.IsValid()) {
        iRetCode = batch.RunCommands(handler);
        // The handler still holds the file lock taken at the first change.
        if (handler.IsChanged() && !SaveLocked()) iRetCode = ORVA_E_SCAN_OPTION_SAVE;
    }
    handler.ReleaseFileLock();
    // The batch's result stands even when the reply cannot be encoded: the
    // commands ran and the file may be saved already.
    if (pOutput != nullptr) (void)batch.Encode(*static_cast<ORVA_DataHandleWrapper*>(pOutput));
    return iRetCode;
}

int32_t CScanOptionHandler::Import(void* pInput) {
    // The import changes the store and saves it: a writer like any other.
    OsFileLock fileLock;
    if (!LockStoreFile(fileLock, *m_pStore)) return ORVA_E_FAIL;
    // A merge goes into what the file holds now, not into a stale copy.
    (void)m_pStore->ReloadIfChanged(true);
    int32_t iRetCode = m_pStore->ImportConfig(static_cast<ORVA_DataHandleWrapper*>(pInput));
    if (OrvaSucceeded(iRetCode) && !SaveLocked()) iRetCode = ORVA_E_SCAN_OPTION_SAVE;
    return iRetCode;
}

int32_t CScanOptionHandler::Export(void* pInput) {
    RefreshStore();
    // The store may have reloaded a file that does not load.
    if (!m_pStore->IsLoaded()) return ORVA_E_FAIL;
    return m_pStore->ExportConfig(static_cast<ORVA_DataHandleWrapper*>(pInput));
}
