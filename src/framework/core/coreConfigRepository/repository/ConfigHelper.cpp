// ConfigHelper.cpp - configuration requests of the plug-in to itself.
#include "repository/ConfigHelper.h"

#include <new>

#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "PluginInterfaceClass.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/CConfigValue.h"
#include "model/IConfigCommand.h"
#include "module/ConfigRepositoryIds.h"
#include "module/ModuleIdentity.h"
#include "module/PluginGlobals.h"

namespace {

// Calls the getter of a value kind into *pOut; the getter's code, or
// ORVA_S_OK without a call for a kind outside 1..11 (bKnown false).
int32_t CallGetter(IConfigCommand& command, int32_t iValueKind, void* pOut, bool& bKnown) {
    // The casts below are unchecked, so pOut must point to a variable of exactly the type
    // iValueKind names. For gets the GetConfig overloads fix that pairing, for sets
    // ReadIntoTemporary does.
    bKnown = true;
    switch (iValueKind) {
    case CFG_VALUE_COMPLEX:
        return command.GetComplex(*static_cast<ORVA_DataHandleWrapper*>(pOut));
    case CFG_VALUE_BOOL:
        return command.GetBool(*static_cast<bool*>(pOut));
    case CFG_VALUE_INT8:
        return command.GetInt8(*static_cast<char*>(pOut));
    case CFG_VALUE_INT16:
        return command.GetInt16(*static_cast<int16_t*>(pOut));
    case CFG_VALUE_INT32:
        return command.GetInt32(*static_cast<int32_t*>(pOut));
    case CFG_VALUE_INT64:
        return command.GetInt64(*static_cast<int64_t*>(pOut));
    case CFG_VALUE_UINT8:
        return command.GetUInt8(*static_cast<uint8_t*>(pOut));
    case CFG_VALUE_UINT16:
        return command.GetUInt16(*static_cast<uint16_t*>(pOut));
    case CFG_VALUE_UINT32:
        return command.GetUInt32(*static_cast<uint32_t*>(pOut));
    case CFG_VALUE_UINT64:
        return command.GetUInt64(*static_cast<uint64_t*>(pOut));
    case CFG_VALUE_WSTR:
        return command.GetWString(*static_cast<std::u16string*>(pOut));
    default:
        // The ORVA_S_OK returned here comes from no getter, so clearing bKnown makes Distribute
        // leave the caller's result variable as it is.
        bKnown = false;
        return ORVA_S_OK;
    }
}

// The outcome of a set is read the same way as a get's, into a temporary of
// the kind's type that is then dropped.
int32_t ReadIntoTemporary(IConfigCommand& command, int32_t iValueKind, bool& bKnown) {
    switch (iValueKind) {
    // The getter reads the reply's message into one that pOut already holds, so the temporary gets
    // a message before the call.
    case CFG_VALUE_COMPLEX: {
        ORVA_DataHandleWrapper temp;
        ORVA_Msg_CreateDataHandle(0, &temp.m_hData);
        return CallGetter(command, iValueKind, &temp, bKnown);
    }
    // Text needs a constructed string object to assign to; the plain 64-bit storage of the default
    // case would not do.
    case CFG_VALUE_WSTR: {
        std::u16string wstrTemp;
        return CallGetter(command, iValueKind, &wstrTemp, bKnown);
    }
    default: {
        // Wide enough and aligned for every scalar kind.
        uint64_t ullTemp = 0;
        return CallGetter(command, iValueKind, &ullTemp, bKnown);
    }
    }
}

} // namespace

// The host pointer is read once, at construction, so a later change in PluginGlobals does not
// reach this helper.
ConfigHelper::ConfigHelper(int32_t* piCreateResult) : ConfigHelper(PluginGlobals().pHost, piCreateResult) {}

ConfigHelper::ConfigHelper(IPluginHost* pHost, int32_t* piCreateResult) : m_pHost(pHost) {
    // A failed allocation leaves m_spBatch null instead of throwing. SetConfig, GetConfig and
    // Submit each test for that first and answer ORVA_E_OUT_OF_MEMORY, so a caller that passed no
    // piCreateResult still learns of it.
    m_spBatch.reset(new (std::nothrow) CConfigBatchCommands(ORVA_MANAGER_SYS_CONFIG));
    if (piCreateResult != nullptr) *piCreateResult = m_spBatch != nullptr ? ORVA_S_OK : ORVA_E_OUT_OF_MEMORY;
}

// Defined here because the header only forward-declares CConfigBatchCommands, and the unique_ptr
// needs the complete type to delete it.
ConfigHelper::~ConfigHelper() = default;

// Records a set whose command the caller has already tried to add; iAddResult is the outcome of
// that attempt. A refused command changes nothing here, so a helper holding only gets stays
// read-only. The callers have reserved the slot, so push_back does not allocate.
int32_t ConfigHelper::QueueSet(uint32_t uiConfigID, int32_t iValueKind, int32_t* piResult, int32_t iAddResult) {
    if (OrvaFailed(iAddResult)) return iAddResult;
    m_Requests.push_back(Request{uiConfigID, CFG_CMD_SET, iValueKind, piResult, nullptr});
    m_bReadOnly = false;
    return ORVA_S_OK;
}

int32_t ConfigHelper::SetConfig(uint32_t uiConfigID, const std::u16string& wstrValue, int32_t* piResult) {
    if (m_spBatch == nullptr) return ORVA_E_OUT_OF_MEMORY;
    try {
        // Room first: once the command is in the batch the request must be
        // recorded too.
        m_Requests.reserve(m_Requests.size() + 1);
        // The command is added while the arguments are evaluated, before QueueSet's body runs, and
        // therefore after the reserve above.
        return QueueSet(uiConfigID, CFG_VALUE_WSTR, piResult,
                        m_spBatch->AddTextCommand(CFG_CMD_SET, uiConfigID, wstrValue));
    } catch (const std::bad_alloc&) {
        // As the batch answers a command it cannot allocate.
        return ORVA_E_REFUSED;
    }
}

int32_t ConfigHelper::SetConfig(uint32_t uiConfigID, const ORVA_DataHandleWrapper& value, int32_t* piResult) {
    if (m_spBatch == nullptr) return ORVA_E_OUT_OF_MEMORY;
    try {
        m_Requests.reserve(m_Requests.size() + 1);
        // Recording CFG_VALUE_COMPLEX makes Distribute read this set's outcome through a message
        // wrapper instead of a string.
        return QueueSet(uiConfigID, CFG_VALUE_COMPLEX, piResult,
                        m_spBatch->AddComplexCommand(CFG_CMD_SET, uiConfigID, value));
    } catch (const std::bad_alloc&) {
        return ORVA_E_REFUSED;
    }
}

// T, iValueKind and setter must describe the same type, because pOut is stored as void* and
// iValueKind alone selects the getter later. For example, the int16_t overload passes
// CFG_VALUE_INT16 and SetInt16, and CallGetter then uses GetInt16 and writes an int16_t.
template <typename T, typename Setter>
int32_t ConfigHelper::QueueGet(uint32_t uiConfigID, int32_t iValueKind, T* pOut, int32_t* piResult, Setter setter) {
    if (m_spBatch == nullptr) return ORVA_E_OUT_OF_MEMORY;
    if (pOut == nullptr || !m_spBatch->IsValid()) return ORVA_E_REFUSED;
    try {
        m_Requests.reserve(m_Requests.size() + 1);
        std::shared_ptr<CConfigCommand> spCommand = std::make_shared<CConfigCommand>(CFG_CMD_GET, uiConfigID);
        // The initial value gives the command its value type; its setter's
        // own result does not matter here (a refused value shows up as the
        // command's failure in the reply).
        ((*spCommand).*setter)(*pOut);
        const int32_t iRetCode = m_spBatch->AddCommand(spCommand);
        // Returning before the push_back keeps a refused command from leaving a request behind
        // that Submit would try to answer.
        if (OrvaFailed(iRetCode)) return iRetCode;
        m_Requests.push_back(Request{uiConfigID, CFG_CMD_GET, iValueKind, piResult, pOut});
        return ORVA_S_OK;
    } catch (const std::bad_alloc&) {
        return ORVA_E_REFUSED;
    }
}

int32_t ConfigHelper::GetConfig(uint32_t uiConfigID, bool* pOut, int32_t* piResult) {
    return QueueGet(uiConfigID, CFG_VALUE_BOOL, pOut, piResult, &CConfigCommand::SetBool);
}
int32_t ConfigHelper::GetConfig(uint32_t uiConfigID, char* pOut, int32_t* piResult) {
    return QueueGet(uiConfigID, CFG_VALUE_INT8, pOut, piResult, &CConfigCommand::SetInt8);
}
int32_t ConfigHelper::GetConfig(uint32_t uiConfigID, int16_t* pOut, int32_t* piResult) {
    return QueueGet(uiConfigID, CFG_VALUE_INT16, pOut, piResult, &CConfigCommand::SetInt16);
}
int32_t ConfigHelper::GetConfig(uint32_t uiConfigID, int32_t* pOut, int32_t* piResult) {
    return QueueGet(uiConfigID, CFG_VALUE_INT32, pOut, piResult, &CConfigCommand::SetInt32);
}
int32_t ConfigHelper::GetConfig(uint32_t uiConfigID, int64_t* pOut, int32_t* piResult) {
    return QueueGet(uiConfigID, CFG_VALUE_INT64, pOut, piResult, &CConfigCommand::SetInt64);
}
int32_t ConfigHelper::GetConfig(uint32_t uiConfigID, uint8_t* pOut, int32_t* piResult) {
    return QueueGet(uiConfigID, CFG_VALUE_UINT8, pOut, piResult, &CConfigCommand::SetUInt8);
}
int32_t ConfigHelper::GetConfig(uint32_t uiConfigID, uint16_t* pOut, int32_t* piResult) {
    return QueueGet(uiConfigID, CFG_VALUE_UINT16, pOut, piResult, &CConfigCommand::SetUInt16);
}
int32_t ConfigHelper::GetConfig(uint32_t uiConfigID, uint32_t* pOut, int32_t* piResult) {
    return QueueGet(uiConfigID, CFG_VALUE_UINT32, pOut, piResult, &CConfigCommand::SetUInt32);
}
int32_t ConfigHelper::GetConfig(uint32_t uiConfigID, uint64_t* pOut, int32_t* piResult) {
    return QueueGet(uiConfigID, CFG_VALUE_UINT64, pOut, piResult, &CConfigCommand::SetUInt64);
}
int32_t ConfigHelper::GetConfig(uint32_t uiConfigID, std::u16string* pOut, int32_t* piResult) {
    return QueueGet(uiConfigID, CFG_VALUE_WSTR, pOut, piResult, &CConfigCommand::SetWString);
}
// The message in *pOut serves twice: as the command's initial value now, and as the target the
// reply is read into during Submit.
int32_t ConfigHelper::GetConfig(uint32_t uiConfigID, ORVA_DataHandleWrapper* pOut, int32_t* piResult) {
    return QueueGet(uiConfigID, CFG_VALUE_COMPLEX, pOut, piResult, &CConfigCommand::SetComplex);
}

// Matches by configuration ID, not by position, so the order of commands in the reply does not
// matter and two requests for one ID read the same command.
void ConfigHelper::Distribute(const Request& request, const CConfigBatchCommands& reply) {
    ConfigCommandPtr spCommand = reply.FindCommand(request.uiConfigID);
    if (spCommand == nullptr) {
        // The reply has no command for this ID: the request counts as refused, and a get's output
        // variable keeps its content.
        if (request.piResult != nullptr) *request.piResult = ORVA_E_REFUSED;
        return;
    }
    bool bKnown = false;
    // A set has a null pOutput, so its getter needs a temporary to write to. A get writes straight
    // into the caller's variable, even when piResult is null.
    const int32_t iRetCode = request.iCommandType == CFG_CMD_GET
                                 ? CallGetter(*spCommand, request.iValueKind, request.pOutput, bKnown)
                                 : ReadIntoTemporary(*spCommand, request.iValueKind, bKnown);
    if (bKnown && request.piResult != nullptr) *request.piResult = iRetCode;
}

int32_t ConfigHelper::Submit() {
    if (m_spBatch == nullptr) return ORVA_E_OUT_OF_MEMORY;
    try {
        ORVA_DataHandleWrapper input;
        ORVA_DataHandleWrapper output;
        // Both messages start with name ID 0. RouteBatch accepts the input only under
        // ID_GROUP_CONFIG_BATCH, so the batch must be encoded into it before the call.
        if (ORVA_Msg_CreateDataHandle(0, &input.m_hData) < 0 || ORVA_Msg_CreateDataHandle(0, &output.m_hData) < 0)
            return ORVA_E_OUT_OF_MEMORY;
        int32_t iRetCode = m_spBatch->Encode(input);
        if (OrvaFailed(iRetCode)) return iRetCode;

        PluginInterfaceClass repository(m_pHost, ORVA_CCR_MODULE_ID, ORVA_IID_CONFIG_REPOSITORY);
        // One set decides for the whole batch: two gets go out as ORVA_FUNC_BATCH_GET, but two
        // gets and a set go out together as ORVA_FUNC_BATCH_SET. RouteBatch posts a change event
        // only for the set and change functions.
        const uint32_t nFuncID = m_bReadOnly ? ORVA_FUNC_BATCH_GET : ORVA_FUNC_BATCH_SET;
        iRetCode = repository.IsValid() ? repository.CallFunc(nFuncID, &input, &output) : ORVA_E_INTERFACE_UNAVAILABLE;
        // Leaving before the reply is decoded keeps every caller variable untouched when the call
        // as a whole failed.
        if (OrvaFailed(iRetCode)) return iRetCode;

        CConfigBatchCommands reply(output);
        // Runs in queue order, so if two requests name the same variable, the later one's write
        // stays.
        for (const Request& request : m_Requests) Distribute(request, reply);
        // Any code that is not a failure ends as ORVA_S_OK, so the caller cannot tell from it
        // whether a value changed.
        return ORVA_S_OK;
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}
