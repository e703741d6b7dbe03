// ScanOptionCmdHandler.h - executes configuration commands against the scan
// option store.
//
// One handler lives for one batch, on the thread that runs the batch, and
// carries the context ID and product ID of the batch's context record. The
// first eight characters of the context ID choose the level every command of
// the batch works at:
//   "00000000"     the global defaults
//   "00000001"     the defaults of the handler's product
//   "00000002"     the options of context <context ID> without a product
//                  (product ID "")
//   anything else  the options of context <context ID> of the handler's
//                  product
// A context ID shorter than eight characters selects the last row.
//
// The option's name is the whole configuration path of the command's
// configuration ID (ConfigIdMapping.h); the store refuses a name that is not
// an XML element name (0xE01C0002), so a path with a backslash names no
// option.
//
// Text forms: a complex value (CFG_VALUE_COMPLEX) is stored as the base64
// text of its serialised message (MsgTextHelpers.h); every other value as the
// text the value gives (GetWString) and reads back through SetWString, which
// converts into the command's own value type (0xE0FF0007 when the text does
// not fit it).
//
// Locks. Every store operation takes the store's reader/writer lock by
// itself. Other processes write the same file: before its first add, set or
// remove the handler takes the store file's lock (OsFileLock on the store's
// OwnLockPath) and reloads the store when another writer replaced the file,
// so no acknowledged change of theirs is overwritten by the batch's save. It
// keeps the file lock until ReleaseFileLock or destruction, which the owner
// lets happen only after the batch's save. Lock order: the file lock, then
// the store's locks. A file lock that cannot be taken fails the command
// (0xE0FF0001) and changes nothing.
//
// No operation throws; out of memory answers 0xE0190016.
#ifndef ORVA_SCAN_OPTION_CMD_HANDLER_H
#define ORVA_SCAN_OPTION_CMD_HANDLER_H

#include <cstdint>
#include <string>

#include "OsFileLock.h"
#include "model/IConfigCommandHandler.h"

class ScanOptionManager;

class CScanOptionCmdHandler : public IConfigCommandHandler {
public:
    // The store level a context ID selects.
    enum class Level { GlobalDefaults, ProductDefaults, ContextWithoutProduct, ProductContext };
    [[nodiscard]] static Level LevelOf(const std::string& strContextID);

    // pStore: the handler object's store, not owned; it must outlive this
    // handler. REQUIRES: pStore != nullptr.
    CScanOptionCmdHandler(ScanOptionManager* pStore, const std::string& strContextID,
                          const std::u16string& wstrProductID);
    ~CScanOptionCmdHandler() override;

    // Slot 1 (CFG_CMD_ADD): AddDefaultOption / AddProductDefaultOption /
    // AddScanOption by level; the store's code. Slot 2 (CFG_CMD_SET):
    // setOptionValue on the global or the product's default option /
    // SetScanOption; the store's code. Both: 0xE016000F when the ID is not
    // in the mapping; 0xE016000C for a complex value that cannot be written
    // as base64 text; the code of a failing GetWString or GetComplex, with
    // nothing written (a value the command cannot hand out must not replace
    // the stored one).
    [[nodiscard]] int32_t HandleAdd(IConfigCommand* pCommand) override;
    [[nodiscard]] int32_t HandleSet(IConfigCommand* pCommand) override;
    // Slot 3: RemoveDefaultOption / RemoveProductDefaultOption /
    // RemoveScanOption by level; the store's code. 0xE016000F: ID not mapped.
    [[nodiscard]] int32_t HandleRemove(IConfigCommand* pCommand) override;
    // Slot 4: the first text of the option at the level (the product
    // defaults fall back to the global default; the context levels fall
    // back as GetScanOption does), delivered with SetWString or, for a
    // complex value, decoded from base64 and delivered with SetComplex; the
    // setter's code. 0xE016000F: ID not mapped; 0xE01C0002: no such option;
    // 0xE016000D: stored text that is not the base64 form of a message.
    [[nodiscard]] int32_t HandleGet(IConfigCommand* pCommand) override;
    // Slots 5 and 6: accepted without effect, 0x20FF0000.
    [[nodiscard]] int32_t HandleType5(IConfigCommand* pCommand) override;
    [[nodiscard]] int32_t HandleType6(IConfigCommand* pCommand) override;

    // true once an add, set or remove succeeded; the batch then ends with a
    // save.
    [[nodiscard]] bool IsChanged() const { return m_bChanged; }
    // Releases the file lock taken by the first change (nothing when none
    // was taken). Call after the batch's save.
    void ReleaseFileLock() { m_fileLock.Unlock(); }

private:
    // Add (bAdd) or set: the shared steps of slots 1 and 2.
    [[nodiscard]] int32_t WriteValue(IConfigCommand* pCommand, bool bAdd);
    // Takes the file lock at the first change and reloads a store whose file
    // another writer replaced. false when the lock cannot be taken.
    [[nodiscard]] bool BeginChange();

    ScanOptionManager* const m_pStore;  // not owned; constant
    const std::string m_strContextID;   // constant
    const std::u16string m_wstrProductID; // constant
    const Level m_eLevel;               // constant, from m_strContextID
    bool m_bChanged = false;            // this thread only
    OsFileLock m_fileLock;              // held from the first change on
};

#endif // ORVA_SCAN_OPTION_CMD_HANDLER_H
