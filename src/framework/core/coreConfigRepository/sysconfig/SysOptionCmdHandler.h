// SysOptionCmdHandler.h - executes configuration commands against the system
// configuration store.
//
// One handler lives for one batch, on the thread that runs the batch. Each
// operation translates the command's configuration ID into a group and a
// configuration name (ConfigIdMapping.h), converts between the command's
// typed value and the text kept in the document, and calls the store under
// the system configuration lock (SysConfigLock.h): exclusive for add, set and
// remove, shared for get. Every operation takes and releases the lock by
// itself, so commands of concurrent batches interleave but never overlap.
//
// Other processes write the same file, and concurrent batches of this
// process share their saves (GroupCommit.h). Before its first add, set or
// remove the handler joins the store's file-lock hold (StoreLockHold.h): the
// first batch of a burst takes the store file's lock and reloads the store
// when another writer replaced the file, so no acknowledged change of theirs
// is overwritten; later batches of the burst join the hold. Each change is
// noted in the store's group commit under the exclusive system configuration
// lock, right where it is made; the handler stays in the hold until
// EndChange (or its destruction), which its owner calls after the change is
// on disk. Lock order: the hold (the file lock) first, then the system
// configuration lock. A hold that cannot be joined fails the command
// (0xE0FF0001) and changes nothing.
//
// Text forms: a complex value (CFG_VALUE_COMPLEX) is stored as the base64
// text of its serialised message (MsgTextHelpers.h); every other value as the
// text the value gives (GetWString) and reads back through SetWString, which
// converts into the command's own value type.
//
// No operation throws; out of memory answers 0xE0190016.
#ifndef ORVA_SYS_OPTION_CMD_HANDLER_H
#define ORVA_SYS_OPTION_CMD_HANDLER_H

#include <cstdint>

#include "model/IConfigCommandHandler.h"
#include "store/GroupCommit.h"
#include "store/StoreLockHold.h"

class SysConfigManager;

// What the change batches of one long-lived store share: the hold of its
// file lock and its group commit. Owned by the store's owner; outlives every
// handler that uses it.
struct SysConfigWriters {
    StoreLockHold& hold;
    GroupCommit& commit;
};

class CSysOptionCmdHandler : public IConfigCommandHandler {
public:
    // pStore: the handler object's long-lived store, and writers: its hold
    // and group commit; not owned, they must outlive this handler.
    // REQUIRES: pStore != nullptr.
    CSysOptionCmdHandler(SysConfigManager* pStore, const SysConfigWriters& writers);
    ~CSysOptionCmdHandler() override;

    // Slot 1 (CFG_CMD_ADD) and slot 2 (CFG_CMD_SET): AddSysConfig /
    // SetSysConfig with the command's value text; the store's code.
    // 0xE016000F: ID not in the mapping; 0xE016000C: a complex value that
    // cannot be written as base64 text; the code of a failing GetWString or
    // GetComplex (nothing is written: a value the command cannot hand out
    // must not replace the stored one). A mapped path without backslash
    // changes nothing and answers 0xE0FF0001.
    [[nodiscard]] int32_t HandleAdd(IConfigCommand* pCommand) override;
    [[nodiscard]] int32_t HandleSet(IConfigCommand* pCommand) override;
    // Slot 3: RemoveSysConfig; the store's code. 0xE016000F: ID not mapped;
    // 0xE0FF0001: path without backslash.
    [[nodiscard]] int32_t HandleRemove(IConfigCommand* pCommand) override;
    // Slot 4: GetSysConfig, the text delivered with SetWString (or, for a
    // complex value, decoded from base64 and delivered with SetComplex); the
    // setter's code. 0xE016000F: ID not mapped; 0xE0FF0001: path without
    // backslash, or the store's failure; 0xE016000D: stored text that is not
    // the base64 form of a message.
    [[nodiscard]] int32_t HandleGet(IConfigCommand* pCommand) override;
    // Slots 5 and 6: accepted without effect, 0x20FF0000.
    [[nodiscard]] int32_t HandleType5(IConfigCommand* pCommand) override;
    [[nodiscard]] int32_t HandleType6(IConfigCommand* pCommand) override;

    // true once an add, set or remove reached the store, whether or not the
    // store reported success; the batch then waits for a save that covers
    // Ticket() (GroupCommit::WaitDurable).
    [[nodiscard]] bool IsChanged() const { return m_bChanged; }
    GroupCommit::Ticket& Ticket() { return m_ticket; }
    // Leaves the file-lock hold. REQUIRES: the change is decided (saved or
    // failed) or abandoned; no command runs after it.
    void EndChange() { m_hold.Leave(); }

private:
    // Add (bAdd) or set: the shared steps of slots 1 and 2.
    [[nodiscard]] int32_t WriteValue(IConfigCommand* pCommand, bool bAdd);
    // Joins the hold at the first change (the first of a burst reloads a
    // store whose file another writer replaced). false when the file lock
    // cannot be taken. REQUIRES: the system configuration lock is not held.
    [[nodiscard]] bool BeginChange();

    SysConfigManager* const m_pStore;  // not owned; constant
    const SysConfigWriters m_writers;  // not owned; constant
    bool m_bChanged = false;           // this thread only
    StoreLockHoldShare m_hold;         // joined from the first change on
    // Destroyed before m_hold is left: a change is pending only while its
    // batch is in the hold.
    GroupCommit::Ticket m_ticket;      // this thread only
};

#endif // ORVA_SYS_OPTION_CMD_HANDLER_H
