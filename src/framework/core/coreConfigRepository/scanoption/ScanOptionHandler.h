// ScanOptionHandler.h - the scan option domain (interface 53).
//
// CScanOptionHandler owns the process's long-lived ScanOptionManager on
// "scan_options.cfg" in the working folder and answers:
//   0x2003                  remove every option of the product of the input
//                           context record (ORVA_Context, read only; output
//                           required but not written; store loaded).
//   0x200E                  remove the options of the record's context of its
//                           product (as 0x2003).
//                           Both: the store's code, after a save of the
//                           document (0xE01C0005 when that save failed).
//   0x2011, 0x2012, 0x2013  a command batch (input: batch message, required;
//                           store loaded; output: the batch with each
//                           command's result, optional). 0x20160004 when a
//                           command other than a get succeeded, else
//                           0x20FF0000; 0xE01C0005 when the batch changed the
//                           store and the save failed; 0xE0FF0007 when the
//                           batch cannot be allocated.
//   0x2014                  import (input and output required, the store need
//                           not be loaded): the store's import code; on
//                           success the store is saved into its own folder,
//                           0xE01C0005 when that failed.
//   0x2015                  export (input and output required, store loaded):
//                           the store's export code.
//   0x21600001              readiness: 0x20160001 loaded, else 0xE01C0006.
//   anything else           0xE016000E.
// A missing required input or output, or a store that is not loaded,
// answers 0xE0FF0001. Without a store every call answers 0xE01C0006.
// Outputs are never written except the batch reply.
//
// A batch is applied command by command (ascending configuration ID) without
// rollback; if any add, set or remove succeeded, the document is saved once
// afterwards (crash-safe, so a failed save leaves the old file; the change
// stays in memory and the next successful save writes it).
//
// Other processes share the file. Before every batch and export the store
// is reloaded when another process replaced the file (the fast check). Every
// save (after a batch, a removal or an import) happens under the store
// file's lock (OsFileLock on OwnLockPath), taken before the change and held
// through the save, with a full freshness check (ReloadIfChanged(true))
// right after taking it; what crashed saves left behind is removed after a
// successful save, still under that lock.
//
// Threads and locks: CallFunc may run on several host threads at once. The
// handler itself takes no lock of its own: every store operation takes the
// store's reader/writer lock by itself, after the file lock when both are
// held. m_pStore is constant between construction and destruction;
// destruction must not overlap a running CallFunc.
//
// The folder is the process's working folder when the first handler of the
// process is constructed; later handlers reuse it.
#ifndef ORVA_SCAN_OPTION_HANDLER_H
#define ORVA_SCAN_OPTION_HANDLER_H

#include <cstdint>
#include <memory>
#include <string>

#include "ICommonPluginInterface.h"

class ScanOptionManager;

class CScanOptionHandler : public ICommonPluginInterface {
public:
    // Creates the store on the process's folder and loads it; the handler
    // exists whether or not the load succeeded (no store at all only when it
    // could not be allocated). Never throws.
    CScanOptionHandler();
    // Drops the store's document, then destroys the store.
    ~CScanOptionHandler() override;
    CScanOptionHandler(const CScanOptionHandler&) = delete;
    CScanOptionHandler& operator=(const CScanOptionHandler&) = delete;

    uint32_t GetModuleID() override;                 // 5
    uint32_t GetInterfaceID() override;              // 53
    void GetVersion(uint32_t* puiVersion) override;  // 6, 6, 6743

    // See the table above. The caller keeps input and output. Never throws.
    [[nodiscard]] int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) override;

    // The folder all handlers of the process use (read on first use).
    static std::u16string WorkFolder();
    // For tests of the impl library only: the next WorkFolder() reads the
    // working folder again. REQUIRES: no handler exists and no other thread
    // calls WorkFolder().
    static void ResetWorkFolderForTest();

private:
    // 0x2003 (bProduct) and 0x200E.
    [[nodiscard]] int32_t RemoveOptions(const void* pInput, bool bProduct);
    [[nodiscard]] int32_t ApplyBatch(void* pInput, void* pOutput);
    [[nodiscard]] int32_t Import(void* pInput);
    [[nodiscard]] int32_t Export(void* pInput);
    // Reloads the store when another process replaced its file.
    void RefreshStore();
    // Saves the store into its own folder (no write-through) and removes
    // what crashed saves left; true when saved.
    // REQUIRES: the caller holds the store file's lock.
    [[nodiscard]] bool SaveLocked();

    // Owned; null only when it could not be allocated. Constant after
    // construction; its content is guarded by the store's own locks.
    std::unique_ptr<ScanOptionManager> m_pStore;
};

#endif // ORVA_SCAN_OPTION_HANDLER_H
