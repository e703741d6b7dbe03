// CConfigCommand.cpp - one configuration command.
#include "model/CConfigCommand.h"

#include <exception>
#include <new>

#include "model/ConfigModelIDs.h"
#include "model/ConfigValueFactory.h"
#include "model/IConfigCommandHandler.h"
#include "model/ModelMsgFields.h"
#include "OrvaResult.h"

// Builds a command, locally or from a received group, passes it to the handler slot its type
// selects, and writes it back as a group. The typed work is done by the value object; Forward and
// ForwardSet sit in front of it and add the command's own rules, such as a failed result hiding
// the value. Execute stores the handler's code as the result, which the getters then test and
// WriteTo sends. Without a value both Execute and WriteTo refuse, so a setter or the decoder has
// to supply one first.
CConfigCommand::CConfigCommand(int32_t iCommandType, uint32_t uiConfigID)
    : m_iCommandType(iCommandType), m_uiConfigID(uiConfigID), m_iResult(ORVA_S_OK) {}

// The result starts as a failure, so a received command that brought none answers its getters with
// 0xE0FF0001 until Execute or SetResult replaces it.
CConfigCommand::CConfigCommand(CDecodingTag) : m_iCommandType(0), m_uiConfigID(0), m_iResult(ORVA_E_FAIL) {}

CConfigCommand::~CConfigCommand() = default;

std::shared_ptr<CConfigCommand> CConfigCommand::Decode(MsgDataHandle hCommand) {
    ORVA_DataHandleWrapper scratch;
    return Decode(hCommand, scratch);
}

std::shared_ptr<CConfigCommand> CConfigCommand::Decode(MsgDataHandle hCommand, ORVA_DataHandleWrapper& scratch) {
    // With a null flag the complex-value exit in DecodeCopy cannot be taken, so hCommand has to be
    // the request's own group and not a scratch copy.
    return DecodeCopy(hCommand, scratch, nullptr);
}

std::shared_ptr<CConfigCommand> CConfigCommand::DecodeCopy(MsgDataHandle hCommand, ORVA_DataHandleWrapper& scratch,
                                                           bool* pbComplex) {
    // Cleared before the first return: an empty pointer with the flag false tells the batch
    // decoder to skip the command, with the flag true to decode it again from the request's group.
    if (pbComplex != nullptr) *pbComplex = false;
    uint32_t uiConfigID = 0;
    if (!orva_model::ReadUInt32Field(hCommand, ID_DATA_CONFIG_ID, 0, uiConfigID)) return nullptr;
    std::shared_ptr<CConfigCommand> spCommand;
    try {
        spCommand = std::make_shared<CConfigCommand>(CDecodingTag{});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    uint32_t uiCommandType = 0;
    // Absent fields keep the decoding state: type 0, result 0xE0FF0001.
    (void)orva_model::ReadUInt32Field(hCommand, ID_DATA_CONFIG_COMMAND_TYPE, 0, uiCommandType);
    spCommand->m_iCommandType = static_cast<int32_t>(uiCommandType);
    spCommand->m_uiConfigID = uiConfigID;
    (void)orva_model::ReadInt32Field(hCommand, ID_DATA_CONFIG_RESULT, 0, spCommand->m_iResult);
    // The pointer may stay empty here; the command is still returned, and its getters, Execute and
    // WriteTo then answer 0xE0FF0007.
    spCommand->m_spValue = ReadConfigValue(hCommand, scratch, pbComplex);
    if (pbComplex != nullptr && *pbComplex) return nullptr;
    return spCommand;
}

uint32_t CConfigCommand::GetConfigID() const { return m_uiConfigID; }
int32_t CConfigCommand::GetCommandType() const { return m_iCommandType; }
int32_t CConfigCommand::GetValueType() const { return m_spValue ? m_spValue->GetType() : 0; }
int32_t CConfigCommand::GetResult() const { return m_iResult; }

// A failing code set here hides the value from the getters but does not remove it; a later
// successful result makes it readable again.
int32_t CConfigCommand::SetResult(const int32_t& iResult) {
    m_iResult = iResult;
    return ORVA_S_OK;
}

// The missing value is tested before the result, so a command without one answers 0xE0FF0007 even
// when its result is another failure. In both early returns `out` is not touched. Example: after a
// handler returned 0xE0FF0001, GetUInt32 returns 0xE0FF0001 although the value may hold a number.
template <typename Out, typename Getter>
int32_t CConfigCommand::Forward(Out& out, Getter getter) {
    if (!m_spValue) return ORVA_E_REFUSED;
    if (OrvaFailed(m_iResult)) return m_iResult;
    return ((*m_spValue).*getter)(out);
}

// The first setter on an empty command fixes the value's type: after SetUInt32 created a
// CFG_VALUE_UINT32, SetWString goes to that same value and gets its answer, no new value is made.
// The result is neither tested nor changed, so setting works on a failed command too.
template <typename In, typename Setter>
int32_t CConfigCommand::ForwardSet(int32_t iOwnType, const In& in, Setter setter) {
    if (!m_spValue) m_spValue = CreateConfigValue(iOwnType);
    if (!m_spValue) return ORVA_E_REFUSED;
    return ((*m_spValue).*setter)(in);
}

int32_t CConfigCommand::GetWString(std::u16string& wstrOut) { return Forward(wstrOut, &CConfigValue::GetWString); }
int32_t CConfigCommand::GetUInt64(uint64_t& ullOut) { return Forward(ullOut, &CConfigValue::GetUInt64); }
int32_t CConfigCommand::GetUInt32(uint32_t& uiOut) { return Forward(uiOut, &CConfigValue::GetUInt32); }
int32_t CConfigCommand::GetUInt16(uint16_t& usOut) { return Forward(usOut, &CConfigValue::GetUInt16); }
int32_t CConfigCommand::GetUInt8(uint8_t& ucOut) { return Forward(ucOut, &CConfigValue::GetUInt8); }
int32_t CConfigCommand::GetInt64(int64_t& llOut) { return Forward(llOut, &CConfigValue::GetInt64); }
int32_t CConfigCommand::GetInt32(int32_t& iOut) { return Forward(iOut, &CConfigValue::GetInt32); }
int32_t CConfigCommand::GetInt16(int16_t& sOut) { return Forward(sOut, &CConfigValue::GetInt16); }
int32_t CConfigCommand::GetInt8(char& cOut) { return Forward(cOut, &CConfigValue::GetInt8); }
int32_t CConfigCommand::GetBool(bool& bOut) { return Forward(bOut, &CConfigValue::GetBool); }
int32_t CConfigCommand::GetComplex(ORVA_DataHandleWrapper& out) { return Forward(out, &CConfigValue::GetComplex); }

int32_t CConfigCommand::SetWString(const std::u16string& wstrIn) {
    return ForwardSet(CFG_VALUE_WSTR, wstrIn, &CConfigValue::SetWString);
}
int32_t CConfigCommand::SetUInt64(const uint64_t& ullIn) {
    return ForwardSet(CFG_VALUE_UINT64, ullIn, &CConfigValue::SetUInt64);
}
int32_t CConfigCommand::SetUInt32(const uint32_t& uiIn) {
    return ForwardSet(CFG_VALUE_UINT32, uiIn, &CConfigValue::SetUInt32);
}
int32_t CConfigCommand::SetUInt16(const uint16_t& usIn) {
    return ForwardSet(CFG_VALUE_UINT16, usIn, &CConfigValue::SetUInt16);
}
int32_t CConfigCommand::SetUInt8(const uint8_t& ucIn) {
    return ForwardSet(CFG_VALUE_UINT8, ucIn, &CConfigValue::SetUInt8);
}
int32_t CConfigCommand::SetInt64(const int64_t& llIn) {
    return ForwardSet(CFG_VALUE_INT64, llIn, &CConfigValue::SetInt64);
}
int32_t CConfigCommand::SetInt32(const int32_t& iIn) {
    return ForwardSet(CFG_VALUE_INT32, iIn, &CConfigValue::SetInt32);
}
int32_t CConfigCommand::SetInt16(const int16_t& sIn) {
    return ForwardSet(CFG_VALUE_INT16, sIn, &CConfigValue::SetInt16);
}
int32_t CConfigCommand::SetInt8(const char& cIn) { return ForwardSet(CFG_VALUE_INT8, cIn, &CConfigValue::SetInt8); }
int32_t CConfigCommand::SetBool(const bool& bIn) { return ForwardSet(CFG_VALUE_BOOL, bIn, &CConfigValue::SetBool); }
int32_t CConfigCommand::SetComplex(const ORVA_DataHandleWrapper& in) {
    return ForwardSet(CFG_VALUE_COMPLEX, in, &CConfigValue::SetComplex);
}

int32_t CConfigCommand::WriteTo(ORVA_DataHandleWrapper& target) { return WriteTo(target, MsgDataHandle{}); }

int32_t CConfigCommand::WriteTo(ORVA_DataHandleWrapper& target, MsgDataHandle hValueScratch) {
    // Tested before the first put, so a refused command leaves the target as it was; the batch
    // encoder still adds that empty group to the reply.
    if (!m_spValue) return ORVA_E_REFUSED;
    ORVA_Msg_PutInt32(target.m_hData, ID_DATA_CONFIG_COMMAND_TYPE, m_iCommandType);
    ORVA_Msg_PutUInt32(target.m_hData, ID_DATA_CONFIG_ID, m_uiConfigID);
    ORVA_Msg_PutInt32(target.m_hData, ID_DATA_CONFIG_RESULT, m_iResult);
    (void)m_spValue->WriteTo(target, hValueScratch); // answers success whatever the library did
    return ORVA_S_OK;
}

int32_t CConfigCommand::Execute(IConfigCommandHandler* pHandler) {
    // This refusal is returned but not stored: a local command without a value still reports
    // 0x20FF0000 from GetResult afterwards.
    if (pHandler == nullptr || !m_spValue) return ORVA_E_REFUSED;
    int32_t iRetCode = ORVA_E_FAIL;
    // Handlers return codes, but a domain that runs out of memory inside a
    // slot must not unwind through the batch runner and the host boundary.
    try {
        switch (m_iCommandType) {
        case CFG_CMD_ADD: iRetCode = pHandler->HandleAdd(this); break;
        case CFG_CMD_SET: iRetCode = pHandler->HandleSet(this); break;
        case CFG_CMD_REMOVE: iRetCode = pHandler->HandleRemove(this); break;
        case CFG_CMD_GET: iRetCode = pHandler->HandleGet(this); break;
        case CFG_CMD_TYPE5: iRetCode = pHandler->HandleType5(this); break;
        case CFG_CMD_TYPE6: iRetCode = pHandler->HandleType6(this); break;
        // A type outside the six slots reaches no handler, and its failure is stored as the result
        // like a handler's own code.
        default: iRetCode = ORVA_E_FAIL; break;
        }
    } catch (const std::exception&) {
        // Changes the handler made before it threw are not undone here; only the code reports the
        // failure.
        iRetCode = ORVA_E_FAIL;
    }
    m_iResult = iRetCode;
    return iRetCode;
}
