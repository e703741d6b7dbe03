// CConfigCommand.h - the implementation of IConfigCommand.
//
// Fields: command type and configuration ID (constant after construction),
// result (0x20FF0000 for a command built locally; for a received command the
// result that came with it, or 0xE0FF0001 when none came; replaced by
// Execute), and an optional value.
#ifndef ORVA_CCONFIG_COMMAND_H
#define ORVA_CCONFIG_COMMAND_H

#include <memory>

#include "model/CConfigValue.h"
#include "model/IConfigCommand.h"

class CConfigCommand : public IConfigCommand {
public:
    // A command built locally: result 0x20FF0000, no value (a setter creates
    // one).
    CConfigCommand(int32_t iCommandType, uint32_t uiConfigID);
    ~CConfigCommand() override;

    // Decodes a received command from its group (ID_GROUP_CONFIG_COMMAND):
    // command type (0 when absent), configuration ID, result (0xE0FF0001
    // when absent) and value (none for an unknown value type). Each element
    // is read by name at index 0. Returns an empty pointer when the group
    // names no configuration ID (a command that names no item cannot be
    // keyed, executed or answered) or when memory is short.
    static std::shared_ptr<CConfigCommand> Decode(MsgDataHandle hCommand);
    // The same, reading the value through a scratch message the caller keeps
    // across commands (see ReadConfigValue).
    static std::shared_ptr<CConfigCommand> Decode(MsgDataHandle hCommand, ORVA_DataHandleWrapper& scratch);
    // The same from a scratch copy of the command's group (see
    // ReadConfigValue). A complex value must share the request's own nested
    // message, which the copy does not hold: then returns an empty pointer
    // with *pbComplex set, and the caller decodes that command from the
    // request's group with Decode.
    static std::shared_ptr<CConfigCommand> DecodeCopy(MsgDataHandle hCommandCopy, ORVA_DataHandleWrapper& scratch,
                                                      bool* pbComplex);

    uint32_t GetConfigID() const override;
    [[nodiscard]] int32_t GetCommandType() const override;
    [[nodiscard]] int32_t GetValueType() const override;
    [[nodiscard]] int32_t GetResult() const override;
    [[nodiscard]] int32_t SetResult(const int32_t& iResult) override;

    [[nodiscard]] int32_t GetWString(std::u16string& wstrOut) override;
    [[nodiscard]] int32_t GetUInt64(uint64_t& ullOut) override;
    [[nodiscard]] int32_t GetUInt32(uint32_t& uiOut) override;
    [[nodiscard]] int32_t GetUInt16(uint16_t& usOut) override;
    [[nodiscard]] int32_t GetUInt8(uint8_t& ucOut) override;
    [[nodiscard]] int32_t GetInt64(int64_t& llOut) override;
    [[nodiscard]] int32_t GetInt32(int32_t& iOut) override;
    [[nodiscard]] int32_t GetInt16(int16_t& sOut) override;
    [[nodiscard]] int32_t GetInt8(char& cOut) override;
    [[nodiscard]] int32_t GetBool(bool& bOut) override;
    [[nodiscard]] int32_t GetComplex(ORVA_DataHandleWrapper& out) override;

    [[nodiscard]] int32_t SetWString(const std::u16string& wstrIn) override;
    [[nodiscard]] int32_t SetUInt64(const uint64_t& ullIn) override;
    [[nodiscard]] int32_t SetUInt32(const uint32_t& uiIn) override;
    [[nodiscard]] int32_t SetUInt16(const uint16_t& usIn) override;
    [[nodiscard]] int32_t SetUInt8(const uint8_t& ucIn) override;
    [[nodiscard]] int32_t SetInt64(const int64_t& llIn) override;
    [[nodiscard]] int32_t SetInt32(const int32_t& iIn) override;
    [[nodiscard]] int32_t SetInt16(const int16_t& sIn) override;
    [[nodiscard]] int32_t SetInt8(const char& cIn) override;
    [[nodiscard]] int32_t SetBool(const bool& bIn) override;
    [[nodiscard]] int32_t SetComplex(const ORVA_DataHandleWrapper& in) override;

    [[nodiscard]] int32_t WriteTo(ORVA_DataHandleWrapper& target) override;
    // The same, building the value handle in hValueScratch when the value
    // holds its content directly (CConfigValue::WriteTo); for encoders of
    // many commands.
    [[nodiscard]] int32_t WriteTo(ORVA_DataHandleWrapper& target, MsgDataHandle hValueScratch);
    [[nodiscard]] int32_t Execute(IConfigCommandHandler* pHandler) override;

    // The value, shared; empty when the command holds none. For tests and
    // the codec.
    const ConfigValuePtr& Value() const { return m_spValue; }

private:
    // Only Decode names it: the decoding state below is no public state.
    struct CDecodingTag {
        explicit CDecodingTag() = default;
    };

public:
    // Decoding state: type 0, result 0xE0FF0001, no value. Public for
    // std::make_shared (command and count in one allocation) only.
    explicit CConfigCommand(CDecodingTag);

private:

    // The getter forwarding rule, around one value getter.
    template <typename Out, typename Getter>
    [[nodiscard]] int32_t Forward(Out& out, Getter getter);
    // The setter forwarding rule: creates a value of iOwnType when there is
    // none, then calls the value's setter.
    template <typename In, typename Setter>
    [[nodiscard]] int32_t ForwardSet(int32_t iOwnType, const In& in, Setter setter);

    int32_t m_iCommandType;
    uint32_t m_uiConfigID;
    int32_t m_iResult;
    ConfigValuePtr m_spValue;
};

#endif // ORVA_CCONFIG_COMMAND_H
