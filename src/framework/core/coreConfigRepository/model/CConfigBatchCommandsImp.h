// CConfigBatchCommandsImp.h - the content of a command batch: the caller's
// context record, the manager the batch is for, and the commands keyed by
// configuration ID (at most one per ID, iterated in ascending ID).
//
// Invariants:
//   1. The manager ID and the context are fixed at construction.
//   2. The first command added for a configuration ID stays; later ones are
//      dropped.
// A batch has no lock: it belongs to the one thread that handles the request.
#ifndef ORVA_CCONFIG_BATCH_COMMANDS_IMP_H
#define ORVA_CCONFIG_BATCH_COMMANDS_IMP_H

#include <cstdint>
#include <map>

#include "model/IConfigCommand.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"

class CConfigBatchCommandsImp {
public:
    using CommandMap = std::map<uint32_t, ConfigCommandPtr>;

    // A local batch: zeroed context, the given manager, no commands.
    explicit CConfigBatchCommandsImp(uint32_t uiManagerID);
    // Decodes a received batch (its name ID is not examined): manager ID,
    // context group, then every command group in order (a command group that
    // cannot be fetched or names no configuration ID is skipped). Absent
    // elements leave their fields zero; an empty handle gives an empty batch.
    // Throws std::bad_alloc only (the owner turns that into "no batch").
    explicit CConfigBatchCommandsImp(MsgDataHandle hBatch);
    virtual ~CConfigBatchCommandsImp();
    CConfigBatchCommandsImp(const CConfigBatchCommandsImp&) = delete;
    CConfigBatchCommandsImp& operator=(const CConfigBatchCommandsImp&) = delete;

    // Takes the command over. Returns 0x20FF0000 (also when its configuration
    // ID was already present; the new command is then dropped), or 0xE0FF0007
    // for an empty pointer or when memory is short.
    [[nodiscard]] int32_t AddCommand(ConfigCommandPtr spCommand);

    // Writes the batch message (ID_GROUP_CONFIG_BATCH: manager ID, context
    // group, one command group per command in ascending ID) and makes `out`
    // designate it (out's previous content is released). Returns 0x20FF0000,
    // or the code of the last command whose WriteTo failed (its group is
    // still written, empty); 0xE0190016 with `out` untouched when no message
    // can be created.
    [[nodiscard]] int32_t Encode(ORVA_DataHandleWrapper& out) const;

    const ORVA_Context& GetContext() const { return m_Context; }
    uint32_t GetManagerID() const { return m_uiManagerID; }
    const CommandMap& GetCommands() const { return m_Commands; }

private:
    ORVA_Context m_Context;
    uint32_t m_uiManagerID;
    CommandMap m_Commands;
};

#endif // ORVA_CCONFIG_BATCH_COMMANDS_IMP_H
