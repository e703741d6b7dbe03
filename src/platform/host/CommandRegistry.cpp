// CommandRegistry.cpp - host interface (2, 21): command announcement and
// delivery.
#include "CommandRegistry.h"

#include <cstring>
#include <utility>

#include "HostIds.h"
#include "ORVA_DataHandleWrapper.h"
#include "OrvaResult.h"
#include "PluginInterfaceClass.h"

namespace {

// Announcements write their numbers with ORVA_Msg_PutInt32; a sender that
// used the unsigned put is read as well.
bool ReadNumber(MsgDataHandle hMessage, uint32_t uiFieldID, uint32_t uiIndex, uint32_t* puiValue) {
    int32_t iValue = 0;
    // The signed get is tried first, and the cast keeps the bit pattern, so a stored -1 comes back
    // as 4294967295. A failed get leaves iValue unused.
    if (ORVA_Msg_GetInt32At(hMessage, uiFieldID, uiIndex, &iValue) >= 0) {
        *puiValue = static_cast<uint32_t>(iValue);
        return true;
    }
    return ORVA_Msg_GetUInt32At(hMessage, uiFieldID, uiIndex, puiValue) >= 0;
}

} // namespace

uint32_t CCommandRegistry::GetModuleID() { return HOST_MODULE_COMMAND_REGISTRY; }

uint32_t CCommandRegistry::GetInterfaceID() { return HOST_INTERFACE_COMMAND_REGISTRY; }

void CCommandRegistry::GetVersion(uint32_t* puiVersion) {
    if (puiVersion == nullptr) return;
    puiVersion[0] = HOST_VERSION_MAJOR;
    puiVersion[1] = HOST_VERSION_MINOR;
    puiVersion[2] = HOST_VERSION_BUILD;
}

int32_t CCommandRegistry::CallFunc(uint32_t nFuncID, void* pInput, void* /*pOutput*/) {
    if (nFuncID != HOST_FUNC_ANNOUNCE_COMMANDS && nFuncID != HOST_FUNC_WITHDRAW_COMMANDS) return ORVA_E_FAIL;
    if (pInput == nullptr) return ORVA_E_FAIL;
    // Apply allocates memory, and an exception must not cross the interface boundary, so a throw
    // becomes a plain failure code.
    try {
        return Apply(nFuncID, static_cast<ORVA_DataHandleWrapper*>(pInput)->m_hData);
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

int32_t CCommandRegistry::Apply(uint32_t nFuncID, MsgDataHandle hMessage) {
    // Read the whole announcement before touching the table, so a message
    // that cannot be read changes nothing.
    uint32_t uiModuleID = 0;
    uint32_t uiInterfaceID = 0;
    if (!ReadNumber(hMessage, HOST_FIELD_MODULE_ID, 0, &uiModuleID) ||
        !ReadNumber(hMessage, HOST_FIELD_INTERFACE_ID, 0, &uiInterfaceID))
        return ORVA_E_FAIL;
    uint32_t uiCount = 0;
    // The number of function IDs decides the loop below. A count of zero is accepted: the table
    // stays as it is and the answer is success.
    if (ORVA_Msg_GetSizeOf(hMessage, HOST_FIELD_FUNCTION_ID, &uiCount) < 0) return ORVA_E_FAIL;
    std::vector<uint32_t> functionIDs;
    functionIDs.reserve(uiCount);
    for (uint32_t i = 0; i < uiCount; ++i) {
        uint32_t uiFuncID = 0;
        if (!ReadNumber(hMessage, HOST_FIELD_FUNCTION_ID, i, &uiFuncID)) return ORVA_E_FAIL;
        functionIDs.push_back(uiFuncID);
    }

    const uint64_t ullKey = MakeInterfaceKey(uiModuleID, uiInterfaceID);
    // Held over the whole batch, so no lookup runs between two entries of the same message.
    std::unique_lock<std::shared_mutex> lock(m_Mutex);
    for (uint32_t uiFuncID : functionIDs) {
        if (nFuncID == HOST_FUNC_ANNOUNCE_COMMANDS) {
            // The latest announcement wins. If one interface announced command 7 and another
            // announces it later, 7 is delivered to the second one.
            m_Owners[uiFuncID] = ullKey;
        } else {
            auto it = m_Owners.find(uiFuncID);
            // Only the current owner can withdraw a command. The first interface of the example
            // above may still withdraw 7 without taking it from the second.
            if (it != m_Owners.end() && it->second == ullKey) m_Owners.erase(it);
        }
    }
    return ORVA_S_OK;
}

int32_t CCommandRegistry::SendCommand(uint32_t nFuncID, const ORVA_Context& context, MsgDataHandle hRequest,
                                      MsgDataHandle* phReply, uint32_t* puiReplyNameID) {
    // Both outputs are cleared before the first return, so a caller sees an empty handle and 0
    // when no target is reached.
    if (phReply != nullptr) *phReply = MsgDataHandle{};
    if (puiReplyNameID != nullptr) *puiReplyNameID = 0;

    uint64_t ullKey = 0;
    if (!FindOwner(nFuncID, &ullKey)) return ORVA_E_INTERFACE_UNAVAILABLE;

    // No registry lock is held from here on: the target may announce or
    // withdraw commands from inside the call.
    PluginInterfaceClass target(m_pHost, InterfaceKeyModule(ullKey), InterfaceKeyInterface(ullKey));
    if (!target.IsValid()) return ORVA_E_INTERFACE_NOT_OBTAINABLE;

    ORVA_CommandRequest request{};
    std::memcpy(&request.context, &context, sizeof(ORVA_Context));
    request.uiCommandID = nFuncID;
    request.hRequest = hRequest;
    ORVA_CommandReply reply{};

    // The reply starts zeroed, so a target that returns without filling it yields name ID 0 and an
    // empty handle.
    int32_t iRetCode = target.CallFunc(nFuncID, &request, &reply);

    if (puiReplyNameID != nullptr) *puiReplyNameID = reply.uiNameID;
    // The reply is passed on whatever iRetCode says, and its handle then belongs to the caller.
    // Without a place to put it, it is destroyed here, or it would leak.
    if (phReply != nullptr)
        *phReply = reply.hReply;
    else if (reply.hReply.ullRef != 0)
        ORVA_Msg_DestroyDataHandle(&reply.hReply);
    return iRetCode;
}

std::vector<uint32_t> CCommandRegistry::AnnouncedFunctions(uint64_t ullKey) const {
    std::vector<uint32_t> functionIDs;
    std::shared_lock<std::shared_mutex> lock(m_Mutex);
    // The table is keyed by command, so finding the commands of one interface takes a scan of all
    // entries.
    for (const auto& owner : m_Owners)
        if (owner.second == ullKey) functionIDs.push_back(owner.first); // map order: ascending
    return functionIDs;
}

bool CCommandRegistry::FindOwner(uint32_t nFuncID, uint64_t* pullKey) const {
    std::shared_lock<std::shared_mutex> lock(m_Mutex);
    auto it = m_Owners.find(nFuncID);
    if (it == m_Owners.end()) return false;
    // A null pullKey turns the lookup into a plain existence test. On a miss the caller's value is
    // left untouched.
    if (pullKey != nullptr) *pullKey = it->second;
    return true;
}

size_t CCommandRegistry::Count() const {
    std::shared_lock<std::shared_mutex> lock(m_Mutex);
    return m_Owners.size();
}
