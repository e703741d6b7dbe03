// SysConfigHandler.cpp - the system configuration domain (interface 54).
#include "sysconfig/SysConfigHandler.h"

#include <chrono>
#include <new>
#include <string>

#include "LogRecord.h"
#include "ORVA_DataHandleWrapper.h"
#include "OrvaResult.h"
#include "model/CConfigBatchCommands.h"
#include "module/ConfigRepositoryIds.h"
#include "module/WorkFolderOnce.h"
#include "module/ModuleIdentity.h"
#include "store/StoreLockHold.h"
#include "sysconfig/SysConfigLock.h"
#include "sysconfig/SysConfigManager.h"
#include "sysconfig/SysOptionCmdHandler.h"

namespace {

const char16_t kSource[] = u"SysConfigHandler";
const char16_t kConfigFileName[] = u"system_config.cfg";

// The folder of every object of this class (fixed by the first).
WorkFolderOnce& Folder() {
    static WorkFolderOnce s_Folder(WorkFolderOnce::Retry::Never);
    return s_Folder;
}

// The save step of a group (GroupCommit.h). Runs on the elected batch's
// thread, which is in the store's file-lock hold.
class CoveringSave final : public GroupCommit::ISaveStep {
public:
    CoveringSave(SysConfigManager& store, const GroupCommit& commit) : m_store(store), m_commit(commit) {}

    bool Save(uint64_t& uiCoveredSeq) override {
        const auto tpStarted = std::chrono::system_clock::now();
        std::string strText;
        {
            // Shared: gets go on; changes (exclusive) wait for the print
            // only, so the number read here is exactly what the text holds.
            SysConfigSharedLock lock(SysConfigLock());
            uiCoveredSeq = m_commit.ChangeSeq();
            if (!m_store.PrintOwnFile(strText)) return false;
        }
        if (!m_store.SavePrintedOwnFile(strText, false)) return false;
        // The hold keeps every cooperating writer out, so no save is in the
        // middle of its write: what older saves left behind can go.
        (void)m_store.RemoveStaleTempFiles(tpStarted); // how many went is of no interest
        return true;
    }

private:
    SysConfigManager& m_store;
    const GroupCommit& m_commit;
};

// Gives an exclusive hold back at the end of a scope.
class ExclusiveHold {
public:
    explicit ExclusiveHold(StoreLockHold& hold) : m_hold(hold) {}
    ~ExclusiveHold() { m_hold.UnlockExclusive(); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    StoreLockHold& m_hold;
};

} // namespace

std::u16string CSysConfigHandler::WorkFolder() { return Folder().Get(); }

void CSysConfigHandler::ResetWorkFolderForTest() { Folder().Reset(); }

CSysConfigHandler::CSysConfigHandler() {
    try {
        m_pStore.reset(new (std::nothrow) SysConfigManager(WorkFolder(), kConfigFileName));
        if (m_pStore != nullptr) m_pHold.reset(new (std::nothrow) StoreLockHold(m_pStore->OwnLockPath()));
        if (m_pHold == nullptr) m_pStore.reset();
        if (m_pStore != nullptr) {
            SysConfigExclusiveLock lock(SysConfigLock());
            // Readiness is asked of the store on every request.
            (void)m_pStore->Initialize();
        }
    } catch (...) {
        // Without a store every request answers 0xE01D0003.
        m_pStore.reset();
        m_pHold.reset();
    }
}

CSysConfigHandler::~CSysConfigHandler() {
    if (m_pStore != nullptr) {
        SysConfigExclusiveLock lock(SysConfigLock());
        (void)m_pStore->Uninitialize(); // always true
    }
}

uint32_t CSysConfigHandler::GetModuleID() { return OrvaGetModuleID(); }

uint32_t CSysConfigHandler::GetInterfaceID() { return ORVA_IID_SYS_CONFIG; }

void CSysConfigHandler::GetVersion(uint32_t* puiVersion) { OrvaGetModuleVersion(puiVersion); }

bool CSysConfigHandler::IsStoreReady() const {
    SysConfigSharedLock lock(SysConfigLock());
    return m_pStore->IsConfigReady();
}

int32_t CSysConfigHandler::CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) {
    if (m_pStore == nullptr) return ORVA_E_SYS_NOT_READY;

    int32_t iRetCode = ORVA_E_FAIL;
    try {
        switch (nFuncID) {
        case ORVA_FUNC_BATCH_GET:
        case ORVA_FUNC_BATCH_SET:
        case ORVA_FUNC_BATCH_CHANGE:
            iRetCode = ApplyBatch(pInput, pOutput);
            break;
        case ORVA_FUNC_IMPORT:
            iRetCode = Import(pInput);
            break;
        case ORVA_FUNC_EXPORT:
            iRetCode = Export(pInput, pOutput);
            break;
        case ORVA_FUNC_MANAGER_READY:
            iRetCode = IsStoreReady() ? ORVA_S_DOMAIN_READY : ORVA_E_SYS_NOT_READY;
            break;
        default:
            iRetCode = ORVA_E_NOT_THIS_DOMAIN;
            break;
        }
    } catch (const std::bad_alloc&) {
        iRetCode = ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        iRetCode = ORVA_E_FAIL;
    }
    if (OrvaFailed(iRetCode)) {
        ORVA_LOG(2, LOG_MODULE_CCR, kSource)
            << u"<== CSysConfigHandler::CallFunc,nFuncID = " << nFuncID << u", iRetCode = " << iRetCode;
    }
    return iRetCode;
}

void CSysConfigHandler::RefreshStore() {
    // While this process holds the file lock no cooperating writer can have
    // replaced the file, and the document may hold changes that a running
    // save has not written (or that save may be between its rename and
    // noting it), which a reload would throw away.
    if (m_pHold->IsHeld()) return;
    // One stat per batch when nothing changed; the reload needs the lock
    // exclusively, the check only shared.
    {
        SysConfigSharedLock lock(SysConfigLock());
        if (!m_pStore->IsOwnFileChanged()) return;
    }
    SysConfigExclusiveLock lock(SysConfigLock());
    // Asked again under the exclusive lock: a batch joins the hold before it
    // changes anything and leaves after its save, and changes need this
    // lock, so a hold not held now means nothing unsaved is in the document.
    if (m_pHold->IsHeld()) return; // the burst's first batch checks under the file lock
    (void)m_pStore->ReloadIfChanged(); // another thread may have reloaded first
}

int32_t CSysConfigHandler::ApplyBatch(void* pInput, void* pOutput) {
    if (pInput == nullptr) return ORVA_E_FAIL;
    // Gets see what other processes saved; changes check again under the
    // file lock (CSysOptionCmdHandler::BeginChange).
    RefreshStore();
    if (!IsStoreReady()) return ORVA_E_FAIL;

    // The model's runner cannot be used as a whole: the save has to come
    // between running the commands and encoding the reply.
    CConfigBatchCommands batch(*static_cast<ORVA_DataHandleWrapper*>(pInput));
    if (!batch.IsValid()) return ORVA_E_REFUSED;

    CSysOptionCmdHandler handler(m_pStore.get(), SysConfigWriters{*m_pHold, m_commit});
    int32_t iRetCode = batch.RunCommands(handler);
    if (handler.IsChanged()) {
        CoveringSave save(*m_pStore, m_commit);
        if (!m_commit.WaitDurable(handler.Ticket(), save)) iRetCode = ORVA_E_FAIL;
        // Decided: other processes may have the file lock once the burst is
        // over, before this batch's reply is encoded.
        handler.EndChange();
    }
    // The batch's result stands even when the reply cannot be encoded: the
    // commands ran and the file may be saved already.
    if (pOutput != nullptr) (void)batch.Encode(*static_cast<ORVA_DataHandleWrapper*>(pOutput));
    return iRetCode;
}

int32_t CSysConfigHandler::Import(void* pInput) {
    if (pInput == nullptr) return ORVA_E_FAIL;
    // The import replaces the own file: a writer like any other (file lock
    // first, then the system configuration lock). It takes the hold alone:
    // it replaces the whole document, so it must not land between a group's
    // print and its write, and the batches of this process share the one
    // file lock it needs (a lock of its own would wait for them anyway).
    if (!m_pHold->LockExclusive()) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"can not lock " << m_pStore->OwnLockPath();
        return ORVA_E_SYS_IMPORT_SAVE;
    }
    ExclusiveHold hold(*m_pHold);
    SysConfigExclusiveLock lock(SysConfigLock());
    const auto tpStarted = std::chrono::system_clock::now();
    int32_t iRetCode = m_pStore->ImportConfig(static_cast<ORVA_DataHandleWrapper*>(pInput));
    if (OrvaSucceeded(iRetCode)) {
        if (!m_pStore->saveFile(m_pStore->FolderPath(), m_pStore->ConfigFileName(), false))
            iRetCode = ORVA_E_SYS_IMPORT_SAVE;
        else
            (void)m_pStore->RemoveStaleTempFiles(tpStarted);
    }
    return iRetCode;
}

int32_t CSysConfigHandler::Export(void* pInput, void* pOutput) {
    if (pInput == nullptr || pOutput == nullptr) return ORVA_E_FAIL;
    // Readiness and the export under one hold of the lock, so an import
    // cannot empty the store in between.
    SysConfigSharedLock lock(SysConfigLock());
    if (!m_pStore->IsConfigReady()) return ORVA_E_FAIL;
    return m_pStore->ExportConfig(static_cast<ORVA_DataHandleWrapper*>(pInput));
}
