// SysConfigHandler.h - the system configuration domain (interface 54).
//
// CSysConfigHandler owns the process's long-lived SysConfigManager on
// "system_config.cfg" in the working folder and answers:
//   0x2011, 0x2012, 0x2013  a command batch (input: batch message, required;
//                           output: the batch with each command's result,
//                           optional). 0x20160004 when a command other than a
//                           get succeeded (the batch runner's rule, which
//                           callers rely on for the change event: the types
//                           5 and 6 count although they change nothing), else
//                           0x20FF0000; 0xE0FF0001 without
//                           input, with a store that is not ready, or when the
//                           save after the batch failed; 0xE0FF0007 when the
//                           batch cannot be allocated.
//   0x2014                  import (input required): the store reloads from
//                           the request's folder and is saved into its own;
//                           0x20160003, 0xE01D0002 when that save failed, or
//                           the store's import code. Readiness not required.
//   0x2015                  export (input and output required, store ready,
//                           else 0xE0FF0001): the store's export code.
//   0x21600001              readiness: 0x20160001 ready, else 0xE01D0003.
//   anything else           0xE016000E.
// Without a store every call answers 0xE01D0003 at once. A negative result
// is also written as a level 2 record (source "SysConfigHandler").
//
// A batch is applied command by command (ascending configuration ID) without
// rollback; if any add, set or remove reached the store, the batch answers
// only once a save of the whole document that holds its changes renamed the
// file in place (crash-safe, so a failed save leaves the old file), or with
// 0xE0FF0001 when that save failed. A batch that changed nothing never waits.
//
// Group commit: batches that change the store while a save runs are all
// written by one following save (GroupCommit.h, m_commit). One waiting batch
// is elected to save: it prints the document under the shared lock (reading
// the newest change number with it), then encrypts, writes, flushes and
// renames with no store lock held, so other batches keep applying
// meanwhile; then it removes what crashed saves left and wakes every batch
// its print covered. Gets never wait for a save: they need the lock shared
// only, like the print.
//
// Other processes: a change batch joins the store's file-lock hold
// (StoreLockHold.h, m_pHold) before its first change and leaves it once its
// change is decided. The first batch of a burst takes the file lock and
// reloads what another process saved; later ones join it; the last one out
// releases it. While the hold is held the pre-batch refresh reloads nothing:
// no cooperating writer can have replaced the file, and the document may
// hold changes a running save has not written yet. The import takes the
// hold exclusively (it waits for the burst to drain, keeps new batches out),
// so it never races a shared save.
//
// Threads and locks: CallFunc may run on several host threads at once. The
// store (m_pStore's document and readiness) is guarded by the process-wide
// system configuration lock (SysConfigLock.h): exclusive for add, set,
// remove, import and reloads; shared for get, export, the readiness checks
// and the print of a save; the write of a save needs only the file lock.
// Lock order: the hold (file lock) first, then the system configuration
// lock, then GroupCommit's mutex (a leaf); a thread holding the system
// configuration lock never waits for the hold or for a save.
// m_pStore, m_pHold and m_commit are constant between construction and
// destruction; destruction must not overlap a running CallFunc.
//
// The folder is the process's working folder when the first handler of the
// process is constructed; later handlers reuse it.
#ifndef ORVA_SYS_CONFIG_HANDLER_H
#define ORVA_SYS_CONFIG_HANDLER_H

#include <cstdint>
#include <memory>
#include <string>

#include "ICommonPluginInterface.h"
#include "store/GroupCommit.h"

class SysConfigManager;
class StoreLockHold;

class CSysConfigHandler : public ICommonPluginInterface {
public:
    // Creates the store on the process's folder and "system_config.cfg" and
    // loads it; the handler exists whether or not the load succeeded (no
    // store at all only when it could not be allocated). Never throws.
    CSysConfigHandler();
    // Uninitializes and destroys the store.
    ~CSysConfigHandler() override;
    CSysConfigHandler(const CSysConfigHandler&) = delete;
    CSysConfigHandler& operator=(const CSysConfigHandler&) = delete;

    uint32_t GetModuleID() override;                 // 5
    uint32_t GetInterfaceID() override;              // 54
    void GetVersion(uint32_t* puiVersion) override;  // 6, 6, 6743

    // pInput / pOutput: ORVA_DataHandleWrapper* (see the table above; the
    // readiness query uses neither). The caller keeps both. Never throws.
    [[nodiscard]] int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) override;

    // The folder all handlers of the process use (read on first use).
    static std::u16string WorkFolder();
    // For tests of the impl library only: the next WorkFolder() reads the
    // working folder again. REQUIRES: no handler exists and no other thread
    // calls WorkFolder().
    static void ResetWorkFolderForTest();

private:
    [[nodiscard]] int32_t ApplyBatch(void* pInput, void* pOutput);
    // Reloads the store when another process replaced its file, unless this
    // process holds the file lock (see the class comment).
    void RefreshStore();
    [[nodiscard]] int32_t Import(void* pInput);
    [[nodiscard]] int32_t Export(void* pInput, void* pOutput);
    // The store's readiness, read under the shared lock.
    [[nodiscard]] bool IsStoreReady() const;

    // Owned; null only when it could not be allocated. Constant after
    // construction; its content is guarded by SysConfigLock().
    std::unique_ptr<SysConfigManager> m_pStore;
    // The hold of m_pStore's file lock; non-null whenever m_pStore is.
    // Constant after construction; thread-safe itself.
    std::unique_ptr<StoreLockHold> m_pHold;
    // The group commit of m_pStore's saves; thread-safe itself.
    GroupCommit m_commit;
};

#endif // ORVA_SYS_CONFIG_HANDLER_H
