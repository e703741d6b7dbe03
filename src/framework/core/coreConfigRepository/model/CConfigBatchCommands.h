// CConfigBatchCommands.h - a command batch as its callers hold it.
//
// A batch lives for one request: built (decoded from a message, or created
// for a manager and filled), run at most once, encoded, released. It holds a
// shared pointer to its content (CConfigBatchCommandsImp), which is empty
// when allocating or decoding the content ran out of memory; every operation
// then refuses (0xE0FF0007) and the readers answer an empty batch.
//
// Not copyable; no lock: a batch belongs to the thread that handles the
// request.
#ifndef ORVA_CCONFIG_BATCH_COMMANDS_H
#define ORVA_CCONFIG_BATCH_COMMANDS_H

#include <cstdint>
#include <memory>
#include <string>

#include "model/CConfigBatchCommandsImp.h"
#include "model/IConfigCommand.h"
#include "model/IConfigCommandHandler.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"

class CConfigBatchCommands {
public:
    using CommandMap = CConfigBatchCommandsImp::CommandMap;

    // A local batch for the manager: zeroed context, no commands.
    explicit CConfigBatchCommands(uint32_t uiManagerID);
    // Decodes the batch held by `message` (its name ID is not examined; the
    // message is only read, and the commands may share data with it).
    explicit CConfigBatchCommands(const ORVA_DataHandleWrapper& message);
    virtual ~CConfigBatchCommands();
    CConfigBatchCommands(const CConfigBatchCommands&) = delete;
    CConfigBatchCommands& operator=(const CConfigBatchCommands&) = delete;

    // False when the content could not be allocated.
    [[nodiscard]] bool IsValid() const { return static_cast<bool>(m_spImp); }

    // Takes the command over; the first command of a configuration ID wins.
    // Returns 0x20FF0000 (also for a dropped duplicate), or 0xE0FF0007 for an
    // empty pointer or a batch without content.
    [[nodiscard]] int32_t AddCommand(ConfigCommandPtr spCommand);
    // Builds a command (type, ID, result 0x20FF0000) holding a complex value
    // (a copy of `value`'s message) or a text value, and adds it. The setter's
    // own result is not examined. Returns AddCommand's result, or 0xE0FF0007
    // for a batch without content or when the command cannot be allocated.
    [[nodiscard]] int32_t AddComplexCommand(int32_t iCommandType, uint32_t uiConfigID, const ORVA_DataHandleWrapper& value);
    [[nodiscard]] int32_t AddTextCommand(int32_t iCommandType, uint32_t uiConfigID, const std::u16string& wstrValue);

    // Executes every command in ascending configuration ID against the
    // handler. Returns 0xE0FF0007 for a batch without content; otherwise
    // 0x20160004 when at least one command other than CFG_CMD_GET returned a
    // non-negative code, else 0x20FF0000. Failed commands keep their own
    // result; there is no rollback.
    [[nodiscard]] int32_t RunCommands(IConfigCommandHandler& handler);

    // Encodes the batch into `out` (see CConfigBatchCommandsImp::Encode).
    // Returns 0xE0FF0007 with `out` untouched for a batch without content.
    [[nodiscard]] int32_t Encode(ORVA_DataHandleWrapper& out) const;

    // Readers; a batch without content reads as manager 0, a zeroed context
    // and no commands.
    uint32_t GetManagerID() const;
    const ORVA_Context& GetContext() const;
    const CommandMap& GetCommands() const;
    // The command of a configuration ID, or an empty pointer.
    ConfigCommandPtr FindCommand(uint32_t uiConfigID) const;

private:
    std::shared_ptr<CConfigBatchCommandsImp> m_spImp;
};

#endif // ORVA_CCONFIG_BATCH_COMMANDS_H
