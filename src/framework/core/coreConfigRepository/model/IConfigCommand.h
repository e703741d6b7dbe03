// IConfigCommand.h - one request to add, change, remove or read one
// configuration item, as the domains see it.
//
// A command names its item by configuration ID, says what to do by its
// command type, carries at most one typed value (CConfigValue) and a result
// code. Getters and setters forward to the value:
//   - getter: no value -> 0xE0FF0007; a failure result -> that result (the
//     value is not read); otherwise the value's own conversion.
//   - setter: no value -> a value of the setter's own type is created first;
//     an existing value converts the input into its type or refuses (its type
//     never changes). The result field is not consulted.
// Commands are shared through std::shared_ptr and never copied. A command has
// no lock: it belongs to the thread that decodes, runs and encodes its batch.
#ifndef ORVA_ICONFIG_COMMAND_H
#define ORVA_ICONFIG_COMMAND_H

#include <cstdint>
#include <memory>
#include <string>

#include "ORVA_DataHandleWrapper.h"

class IConfigCommandHandler;

// Command types; every type except CFG_CMD_GET counts as a change.
enum ORVA_CFG_COMMAND_TYPE : int32_t {
    CFG_CMD_ADD = 1,
    CFG_CMD_SET = 2,
    CFG_CMD_REMOVE = 3,
    CFG_CMD_GET = 4,
    CFG_CMD_TYPE5 = 5,
    CFG_CMD_TYPE6 = 6,
};

class IConfigCommand {
public:
    // Slot 0: releases the value.
    virtual ~IConfigCommand() = default;

    virtual uint32_t GetConfigID() const = 0;               // 1
    [[nodiscard]] virtual int32_t GetCommandType() const = 0;             // 2
    // 3: the value's type code; 0 when the command holds no value.
    [[nodiscard]] virtual int32_t GetValueType() const = 0;
    [[nodiscard]] virtual int32_t GetResult() const = 0;                  // 4
    [[nodiscard]] virtual int32_t SetResult(const int32_t& iResult) = 0;  // 5: returns 0x20FF0000

    // 6..16: forwarded getters (rule above); the output is touched only on
    // success.
    [[nodiscard]] virtual int32_t GetWString(std::u16string& wstrOut) = 0;
    [[nodiscard]] virtual int32_t GetUInt64(uint64_t& ullOut) = 0;
    [[nodiscard]] virtual int32_t GetUInt32(uint32_t& uiOut) = 0;
    [[nodiscard]] virtual int32_t GetUInt16(uint16_t& usOut) = 0;
    [[nodiscard]] virtual int32_t GetUInt8(uint8_t& ucOut) = 0;
    [[nodiscard]] virtual int32_t GetInt64(int64_t& llOut) = 0;
    [[nodiscard]] virtual int32_t GetInt32(int32_t& iOut) = 0;
    [[nodiscard]] virtual int32_t GetInt16(int16_t& sOut) = 0;
    [[nodiscard]] virtual int32_t GetInt8(char& cOut) = 0;
    [[nodiscard]] virtual int32_t GetBool(bool& bOut) = 0;
    // `out` is made to designate the nested message itself, not a copy: an
    // alias of the value's data and, for a command decoded from a received
    // batch, of the nested message inside the request. A caller reads it and
    // must not change it (putting or removing items would change the value
    // and the request behind it); copy it first to build on it.
    [[nodiscard]] virtual int32_t GetComplex(ORVA_DataHandleWrapper& out) = 0;

    // 17..27: forwarded setters (rule above); 0xE0FF0007 when no value can
    // be created or the value refuses.
    [[nodiscard]] virtual int32_t SetWString(const std::u16string& wstrIn) = 0;
    [[nodiscard]] virtual int32_t SetUInt64(const uint64_t& ullIn) = 0;
    [[nodiscard]] virtual int32_t SetUInt32(const uint32_t& uiIn) = 0;
    [[nodiscard]] virtual int32_t SetUInt16(const uint16_t& usIn) = 0;
    [[nodiscard]] virtual int32_t SetUInt8(const uint8_t& ucIn) = 0;
    [[nodiscard]] virtual int32_t SetInt64(const int64_t& llIn) = 0;
    [[nodiscard]] virtual int32_t SetInt32(const int32_t& iIn) = 0;
    [[nodiscard]] virtual int32_t SetInt16(const int16_t& sIn) = 0;
    [[nodiscard]] virtual int32_t SetInt8(const char& cIn) = 0;
    [[nodiscard]] virtual int32_t SetBool(const bool& bIn) = 0;
    [[nodiscard]] virtual int32_t SetComplex(const ORVA_DataHandleWrapper& in) = 0;

    // 28: appends ID_DATA_CONFIG_COMMAND_TYPE, ID_DATA_CONFIG_ID,
    // ID_DATA_CONFIG_RESULT, ID_DATA_CONFIG_VALUE_TYPE and the value handle
    // to the target, in this order. Returns 0x20FF0000, or 0xE0FF0007 with
    // nothing written when the command holds no value.
    [[nodiscard]] virtual int32_t WriteTo(ORVA_DataHandleWrapper& target) = 0;

    // 29: runs the command in a domain: calls handler slot <command type>
    // (types 1..6) and stores what it returns as the result, or stores
    // 0xE0FF0001 for any other type; returns the stored result. A null handler
    // or a command without value gives 0xE0FF0007 and leaves the result.
    [[nodiscard]] virtual int32_t Execute(IConfigCommandHandler* pHandler) = 0;

protected:
    IConfigCommand() = default;
    IConfigCommand(const IConfigCommand&) = delete;
    IConfigCommand& operator=(const IConfigCommand&) = delete;
};

using ConfigCommandPtr = std::shared_ptr<IConfigCommand>;

#endif // ORVA_ICONFIG_COMMAND_H
