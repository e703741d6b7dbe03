// batch_decode_fuzz.cpp - a command batch decoded from arbitrary message
// bytes, run against a handler that answers every command, encoded, and
// decoded again.
//
// The bytes are loaded with ORVA_Msg_Load; a message that loads is decoded
// as a received batch. Checked on every input, beside "no crash, no leak, no
// read out of bounds":
//  - decoding, running and encoding only read the received message;
//  - each command with a value and a command type 1..6 reaches the handler
//    slot of its type exactly once, in ascending configuration ID, and keeps
//    what the slot returned as its result (0xE0FF0001 when the slot threw);
//    a command of another type keeps 0xE0FF0001 without reaching a slot, and
//    a command without value keeps the result it came with;
//  - while a command holds a failed result, every getter answers exactly
//    that result and leaves its output alone;
//  - the batch result is 0x20160004 exactly when a command other than a get
//    succeeded, else 0x20FF0000;
//  - Encode answers 0xE0FF0007 exactly when some command has no value;
//  - the reply decodes to the same manager, context and commands (those with
//    a value: configuration ID, command type, value type, result and the
//    value's bytes), with one group per command (empty for a command
//    without value); when every command has a value, encoding the decoded
//    reply again gives the same bytes (with ORVA_FUZZ_STRICT set; see
//    Strict() for the known exception).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"

namespace {

std::string Bytes(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetStartAddress(h, &pStart) != ORVA_MSG_OK || ORVA_Msg_GetDataLen(h, &uiLength) != ORVA_MSG_OK)
        std::abort();
    return std::string(static_cast<const char*>(pStart), uiLength);
}

// A command's slot answer depends only on its ID, so the expected result of
// every command is known before the batch runs. Some IDs succeed, some fail,
// some make the slot throw (a domain out of memory).
enum class Answer { Succeed, Fail, Throw };
Answer AnswerFor(uint32_t uiConfigID) {
    switch (uiConfigID % 5) {
    case 0:
    case 1: return Answer::Succeed;
    case 2:
    case 3: return Answer::Fail;
    default: return Answer::Throw;
    }
}
int32_t SlotCode(int iSlot, bool bSucceed) {
    return static_cast<int32_t>((bSucceed ? 0x20AB0000u : 0xE0AB0000u) | static_cast<uint32_t>(iSlot));
}

struct SlotCall {
    uint32_t uiConfigID;
    int iSlot;
    int32_t iReturned; // what the slot returned; meaningless when it threw
    bool bThrew;
};

// While a command's result is a failure, a getter must answer that result and
// leave its output as it was; otherwise it answers success or a refusal.
template <typename T, typename Getter>
void ProbeGetter(IConfigCommand& command, Getter getter, const T& sentinel) {
    T out = sentinel;
    const int32_t iResult = command.GetResult();
    const int32_t iGot = (command.*getter)(out);
    if (OrvaFailed(iResult)) {
        if (iGot != iResult || !(out == sentinel)) std::abort();
    } else if (iGot != ORVA_S_OK && iGot != ORVA_E_REFUSED) {
        std::abort();
    } else if (iGot != ORVA_S_OK && !(out == sentinel)) {
        std::abort();
    }
}

void ProbeAllGetters(IConfigCommand& command) {
    ProbeGetter(command, &IConfigCommand::GetWString, std::u16string(u"\u2603sentinel"));
    ProbeGetter<uint64_t>(command, &IConfigCommand::GetUInt64, 0xA5A5A5A5A5A5A5A5ull);
    ProbeGetter<uint32_t>(command, &IConfigCommand::GetUInt32, 0xA5A5A5A5u);
    ProbeGetter<uint16_t>(command, &IConfigCommand::GetUInt16, 0xA5A5);
    ProbeGetter<uint8_t>(command, &IConfigCommand::GetUInt8, 0xA5);
    ProbeGetter<int64_t>(command, &IConfigCommand::GetInt64, -0x5A5A5A5A5A5A5A5All);
    ProbeGetter<int32_t>(command, &IConfigCommand::GetInt32, -0x5A5A5A5A);
    ProbeGetter<int16_t>(command, &IConfigCommand::GetInt16, -0x5A5A);
    ProbeGetter<char>(command, &IConfigCommand::GetInt8, 'Z');
    // A bool sentinel cannot tell "untouched" from a written value equal to
    // it, so only the result is checked.
    bool bOut = true;
    const int32_t iGot = command.GetBool(bOut);
    if (OrvaFailed(command.GetResult()) ? iGot != command.GetResult() : (iGot != ORVA_S_OK && iGot != ORVA_E_REFUSED))
        std::abort();
    // The complex getter may hand back an alias into the received message:
    // read it (serialise it), never change it.
    ORVA_DataHandleWrapper complex;
    const int32_t iComplex = command.GetComplex(complex);
    if (OrvaFailed(command.GetResult()) && iComplex != command.GetResult()) std::abort();
    if (complex.m_hData.ullRef != 0) (void)Bytes(complex.m_hData);
}

class AnsweringHandler : public IConfigCommandHandler {
public:
    int32_t HandleAdd(IConfigCommand* p) override { return Answered(p, CFG_CMD_ADD); }
    int32_t HandleSet(IConfigCommand* p) override { return Answered(p, CFG_CMD_SET); }
    int32_t HandleRemove(IConfigCommand* p) override { return Answered(p, CFG_CMD_REMOVE); }
    int32_t HandleType5(IConfigCommand* p) override { return Answered(p, CFG_CMD_TYPE5); }
    int32_t HandleType6(IConfigCommand* p) override { return Answered(p, CFG_CMD_TYPE6); }
    // A get delivers its answer through a setter, as the domains do; the
    // setter's code is the command's result.
    int32_t HandleGet(IConfigCommand* p) override {
        ProbeAllGetters(*p);
        const uint32_t uiID = p->GetConfigID();
        int32_t iCode = ORVA_E_FAIL;
        switch (uiID % 4) {
        case 0: iCode = p->SetUInt32(uiID); break;
        case 1: {
            const std::string str = std::to_string(uiID);
            iCode = p->SetWString(std::u16string(str.begin(), str.end()));
            break;
        }
        case 2: iCode = p->SetBool((uiID & 4) != 0); break;
        default: iCode = p->SetInt64(-static_cast<int64_t>(uiID)); break;
        }
        m_Calls.push_back(SlotCall{uiID, CFG_CMD_GET, iCode, false});
        return iCode;
    }

    const std::vector<SlotCall>& Calls() const { return m_Calls; }

private:
    int32_t Answered(IConfigCommand* p, int iSlot) {
        ProbeAllGetters(*p);
        const uint32_t uiID = p->GetConfigID();
        const Answer eAnswer = AnswerFor(uiID);
        m_Calls.push_back(SlotCall{uiID, iSlot, 0, eAnswer == Answer::Throw});
        if (eAnswer == Answer::Throw) throw std::bad_alloc();
        m_Calls.back().iReturned = SlotCode(iSlot, eAnswer == Answer::Succeed);
        return m_Calls.back().iReturned;
    }

    std::vector<SlotCall> m_Calls;
};

template <size_t N>
bool SameText(const char (&a)[N], const char (&b)[N]) {
    return strnlen(a, N) == strnlen(b, N) && std::memcmp(a, b, strnlen(a, N)) == 0;
}
template <size_t N>
size_t WideLength(const char16_t (&a)[N]) {
    size_t n = 0;
    while (n < N && a[n] != u'\0') ++n;
    return n;
}
template <size_t N>
bool AllZero(const uint8_t (&a)[N]) {
    for (uint8_t b : a)
        if (b != 0) return false;
    return true;
}

// A context read from a message is terminated in every text field and zero
// in the bytes that do not travel.
void CheckDecodedContext(const ORVA_Context& c) {
    if (strnlen(c.szContextID, sizeof(c.szContextID)) == sizeof(c.szContextID)) std::abort();
    if (strnlen(c.szText1, sizeof(c.szText1)) == sizeof(c.szText1)) std::abort();
    if (strnlen(c.szText2, sizeof(c.szText2)) == sizeof(c.szText2)) std::abort();
    if (WideLength(c.wszProductID) == 128) std::abort();
    if (!AllZero(c.abReserved37) || !AllZero(c.abReserved114) || !AllZero(c.abReserved388)) std::abort();
}

// Texts travel up to their first terminator, numbers whole.
bool SameContext(const ORVA_Context& a, const ORVA_Context& b) {
    const size_t uiWide = WideLength(a.wszProductID);
    return SameText(a.szContextID, b.szContextID) && SameText(a.szText1, b.szText1) &&
           SameText(a.szText2, b.szText2) && uiWide == WideLength(b.wszProductID) &&
           std::memcmp(a.wszProductID, b.wszProductID, uiWide * sizeof(char16_t)) == 0 &&
           a.uiNumber1 == b.uiNumber1 && a.uiNumber2 == b.uiNumber2 && a.uiNumber3 == b.uiNumber3 &&
           a.uiNumber4 == b.uiNumber4;
}

std::string ValueBytes(const IConfigCommand& command) {
    const auto& spValue = static_cast<const CConfigCommand&>(command).Value();
    if (!spValue || spValue->Data().m_hData.ullRef == 0) return std::string();
    return Bytes(spValue->Data().m_hData);
}

// ORVA_Msg_Load accepts a nested message whose own name differs from the
// field it is stored under, a message no put can build (findings/README.md).
// A value message received that way is re-encoded under its own name and
// reads as never set in the reply. Such values are exempt from the
// byte-for-byte comparisons unless ORVA_FUZZ_STRICT is set, so the search
// goes on past that known fault; the reproducer runs with it set.
bool Strict() {
    static const bool s_bStrict = std::getenv("ORVA_FUZZ_STRICT") != nullptr;
    return s_bStrict;
}

bool ValueNamedAsItsField(const IConfigCommand& command) {
    const auto& spValue = static_cast<const CConfigCommand&>(command).Value();
    if (!spValue || spValue->Data().m_hData.ullRef == 0) return true;
    uint32_t uiName = 0;
    if (ORVA_Msg_GetNameID(spValue->Data().m_hData, &uiName) != ORVA_MSG_OK) std::abort();
    if (uiName == ID_DATA_CONFIG_VALUE) return true;
    // A value that came without a message holds an empty one named 0.
    static const std::string s_strEmpty = [] {
        ORVA_DataHandleWrapper empty;
        if (ORVA_Msg_CreateDataHandle(0, &empty.m_hData) != ORVA_MSG_OK) std::abort();
        return Bytes(empty.m_hData);
    }();
    return Bytes(spValue->Data().m_hData) == s_strEmpty;
}

bool SameValue(const IConfigCommand& back, const IConfigCommand& sent) {
    if (!Strict() && !ValueNamedAsItsField(sent)) return true;
    return ValueBytes(back) == ValueBytes(sent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    if (uiSize > (1u << 20)) return -1;
    const std::vector<uint8_t> vecInput(pData, pData + uiSize); // exact size: overreads are caught
    static const uint8_t kNone = 0;
    ORVA_DataHandleWrapper received;
    if (ORVA_Msg_CreateDataHandle(0, &received.m_hData) != ORVA_MSG_OK) std::abort();
    if (ORVA_Msg_Load(received.m_hData, vecInput.empty() ? &kNone : vecInput.data(),
                      static_cast<uint32_t>(uiSize)) != ORVA_MSG_OK)
        return 0;
    const std::string strReceived = Bytes(received.m_hData);

    ORVA_DataHandleWrapper reply;
    {
        CConfigBatchCommands batch(received);
        if (!batch.IsValid()) std::abort();
        CheckDecodedContext(batch.GetContext());

        // What each command must hold after the run.
        std::map<uint32_t, int32_t> mapBefore;
        size_t uiWithoutValue = 0;
        for (const auto& entry : batch.GetCommands()) {
            if (entry.first != entry.second->GetConfigID()) std::abort();
            mapBefore[entry.first] = entry.second->GetResult();
            if (entry.second->GetValueType() == 0) ++uiWithoutValue;
        }

        AnsweringHandler handler;
        const int32_t iRun = batch.RunCommands(handler);

        size_t uiCall = 0;
        bool bChanged = false;
        for (const auto& entry : batch.GetCommands()) {
            IConfigCommand& command = *entry.second;
            const int32_t iType = command.GetCommandType();
            int32_t iExpected = mapBefore[entry.first];
            if (command.GetValueType() != 0) {
                if (iType >= CFG_CMD_ADD && iType <= CFG_CMD_TYPE6) {
                    if (uiCall >= handler.Calls().size()) std::abort();
                    const SlotCall& call = handler.Calls()[uiCall++];
                    if (call.uiConfigID != entry.first || call.iSlot != iType) std::abort();
                    iExpected = call.bThrew ? ORVA_E_FAIL : call.iReturned;
                } else {
                    iExpected = ORVA_E_FAIL;
                }
                if (OrvaSucceeded(iExpected) && iType != CFG_CMD_GET) bChanged = true;
            }
            if (command.GetResult() != iExpected) std::abort();
        }
        if (uiCall != handler.Calls().size()) std::abort();
        if (iRun != (bChanged ? ORVA_S_BATCH_CHANGED : ORVA_S_OK)) std::abort();

        const int32_t iEncode = batch.Encode(reply);
        if (iEncode != (uiWithoutValue != 0 ? ORVA_E_REFUSED : ORVA_S_OK)) std::abort();
        if (Bytes(received.m_hData) != strReceived) std::abort();

        uint32_t uiName = 0;
        if (ORVA_Msg_GetNameID(reply.m_hData, &uiName) != ORVA_MSG_OK || uiName != ID_GROUP_CONFIG_BATCH)
            std::abort();

        CConfigBatchCommands again(reply);
        if (!again.IsValid()) std::abort();
        if (again.GetManagerID() != batch.GetManagerID()) std::abort();
        CheckDecodedContext(again.GetContext());
        if (!SameContext(again.GetContext(), batch.GetContext())) std::abort();
        bool bRenamedValue = false;
        for (const auto& entry : batch.GetCommands())
            if (!ValueNamedAsItsField(*entry.second)) bRenamedValue = true;
        auto itAgain = again.GetCommands().begin();
        for (const auto& entry : batch.GetCommands()) {
            const IConfigCommand& command = *entry.second;
            if (command.GetValueType() == 0) continue;
            if (itAgain == again.GetCommands().end()) std::abort();
            const IConfigCommand& back = *itAgain->second;
            if (itAgain->first != entry.first || back.GetConfigID() != command.GetConfigID() ||
                back.GetCommandType() != command.GetCommandType() ||
                back.GetValueType() != command.GetValueType() || back.GetResult() != command.GetResult() ||
                !SameValue(back, command))
                std::abort();
            ++itAgain;
        }
        if (itAgain != again.GetCommands().end()) std::abort();

        // One group per command; the group of a command without value is
        // written empty, so only a reply without such groups is reproduced
        // byte for byte.
        uint32_t uiGroups = 0;
        if (ORVA_Msg_GetSizeOf(reply.m_hData, ID_GROUP_CONFIG_COMMAND, &uiGroups) != ORVA_MSG_OK ||
            uiGroups != batch.GetCommands().size() || uiGroups - again.GetCommands().size() != uiWithoutValue)
            std::abort();
        ORVA_DataHandleWrapper second;
        if (again.Encode(second) != ORVA_S_OK) std::abort();
        if (uiWithoutValue == 0 && !bRenamedValue && Bytes(second.m_hData) != Bytes(reply.m_hData)) std::abort();
    }
    if (Bytes(received.m_hData) != strReceived) std::abort();
    return 0;
}
