// IConfigCommandHandler.h - how a domain executes one configuration command.
//
// IConfigCommand::Execute calls the slot whose number equals the command
// type and stores what it returns as the command's result. A handler that
// reads (CFG_CMD_GET) delivers what it read through the command's setters, so
// the type of the value in the request decides the type of the answer.
//
// A handler object is created by its domain for one batch and used by the
// thread that runs the batch; the command pointer is valid for the call only
// and is never null.
#ifndef ORVA_ICONFIG_COMMAND_HANDLER_H
#define ORVA_ICONFIG_COMMAND_HANDLER_H

#include <cstdint>

class IConfigCommand;

class IConfigCommandHandler {
public:
    // Slot 0.
    virtual ~IConfigCommandHandler() = default;

    // Slots 1 to 6, for command types 1 to 6. Each returns the command's
    // result code (non-negative on success).
    [[nodiscard]] virtual int32_t HandleAdd(IConfigCommand* pCommand) = 0;    // 1 CFG_CMD_ADD
    [[nodiscard]] virtual int32_t HandleSet(IConfigCommand* pCommand) = 0;    // 2 CFG_CMD_SET
    [[nodiscard]] virtual int32_t HandleRemove(IConfigCommand* pCommand) = 0; // 3 CFG_CMD_REMOVE
    [[nodiscard]] virtual int32_t HandleGet(IConfigCommand* pCommand) = 0;    // 4 CFG_CMD_GET
    [[nodiscard]] virtual int32_t HandleType5(IConfigCommand* pCommand) = 0;  // 5 CFG_CMD_TYPE5
    [[nodiscard]] virtual int32_t HandleType6(IConfigCommand* pCommand) = 0;  // 6 CFG_CMD_TYPE6

protected:
    IConfigCommandHandler() = default;
    IConfigCommandHandler(const IConfigCommandHandler&) = delete;
    IConfigCommandHandler& operator=(const IConfigCommandHandler&) = delete;
};

#endif // ORVA_ICONFIG_COMMAND_HANDLER_H
