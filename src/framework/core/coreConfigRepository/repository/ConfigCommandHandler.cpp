// ConfigCommandHandler.cpp - the command dispatch handler (see the header).
#include "repository/ConfigCommandHandler.h"

#include <cstring>
#include <new>

#include "LogRecord.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "module/ConfigRepositoryIds.h"
#include "module/ModuleIdentity.h"
#include "repository/ConfigRepository.h"

namespace {

const char16_t kSource[] = u"ConfigCommandHandler";
const char kBroadcastContext[] = "00000003";

bool IsRecordFunction(uint32_t uiID) {
    return uiID == ORVA_FUNC_BROADCAST_2003 || uiID == ORVA_FUNC_BROADCAST_200D ||
           uiID == ORVA_FUNC_BROADCAST_200E;
}
bool IsContextChecked(uint32_t uiID) { return uiID == ORVA_FUNC_BROADCAST_200D || uiID == ORVA_FUNC_BROADCAST_200E; }
bool IsMessageFunction(uint32_t uiID) { return uiID >= ORVA_FUNC_BATCH_GET && uiID <= ORVA_FUNC_EXPORT; }

} // namespace

ConfigCommandHandler::ConfigCommandHandler(CConfigRepository* pRepository) : m_pRepository(pRepository) {}

ConfigCommandHandler::~ConfigCommandHandler() = default;

uint32_t ConfigCommandHandler::GetModuleID() { return OrvaGetModuleID(); }
uint32_t ConfigCommandHandler::GetInterfaceID() { return ORVA_IID_COMMAND_HANDLER; }
void ConfigCommandHandler::GetVersion(uint32_t* puiVersion) { OrvaGetModuleVersion(puiVersion); }

int32_t ConfigCommandHandler::CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) {
    if (pInput == nullptr || pOutput == nullptr) return ORVA_E_FAIL;
    auto* pRequest = static_cast<ORVA_CommandRequest*>(pInput);
    auto* pReply = static_cast<ORVA_CommandReply*>(pOutput);
    try {
        if (IsRecordFunction(nFuncID)) {
            // The check also covers a request whose command ID names a checked
            // function, so 0x2003 is no way around it.
            if (IsContextChecked(nFuncID) || IsContextChecked(pRequest->uiCommandID)) {
                const char* pszContext = pRequest->context.szContextID;
                if (std::strncmp(pszContext, kBroadcastContext, 8) != 0) {
                    size_t uiLength = strnlen(pszContext, sizeof(pRequest->context.szContextID));
                    ORVA_LOG(5, LOG_MODULE_CCR, kSource)
                        << u"Can not handle command, cmd id=[" << pRequest->uiCommandID << u"], context id =["
                        << LogNarrow(pszContext, uiLength) << u"].";
                    return ORVA_E_WRONG_CONTEXT;
                }
            }
            return ForwardRequestRecord(pRequest, pReply);
        }
        if (IsMessageFunction(nFuncID)) return ForwardRequestMessage(pRequest, pReply);
        return ORVA_E_FAIL;
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

int32_t ConfigCommandHandler::ForwardRequestRecord(ORVA_CommandRequest* pRequest, ORVA_CommandReply* pReply) {
    if (m_pRepository == nullptr) return ORVA_S_OK;
    if (pRequest == nullptr || pReply == nullptr || !IsRecordFunction(pRequest->uiCommandID)) return ORVA_E_FAIL;
    return m_pRepository->CallFunc(pRequest->uiCommandID, pRequest, pReply);
}

int32_t ConfigCommandHandler::ForwardRequestMessage(ORVA_CommandRequest* pRequest, ORVA_CommandReply* pReply) {
    if (m_pRepository == nullptr) return ORVA_S_OK;
    if (pRequest == nullptr || pReply == nullptr || !IsMessageFunction(pRequest->uiCommandID)) return ORVA_E_FAIL;

    // The input shares the caller's message (no copy). An empty request
    // handle is passed on empty, and the repository rejects it by its name
    // like any other wrong message. A handle that is not empty but not a live
    // message either (forged, or already destroyed) is the caller's error;
    // any other failure to share is a shortage of memory. Neither reaches the
    // repository, and the reply stays untouched.
    ORVA_DataHandleWrapper input;
    if (pRequest->hRequest.ullRef != 0) {
        int32_t iShare = ORVA_Msg_ShareDataHandle(pRequest->hRequest, &input.m_hData);
        if (iShare == ORVA_MSG_E_INVALIDARG) return ORVA_E_FAIL;
        if (iShare < 0) return ORVA_E_OUT_OF_MEMORY;
    }
    ORVA_DataHandleWrapper output;
    if (ORVA_Msg_CreateDataHandle(0, &output.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;

    int32_t iRetCode = m_pRepository->CallFunc(pRequest->uiCommandID, &input, &output);

    // The reply is filled whatever the result. When the output no longer
    // holds a live message (a manager destroyed it) or the copy fails, the
    // reply gets name ID 0 and an empty handle; the result stays the
    // repository's, since the request itself was carried out. The caller
    // gets a message nobody else sees: the output's own when nothing else
    // holds it (the usual case: the batch encoder made it), else a copy.
    uint32_t uiNameID = 0;
    if (ORVA_Msg_GetNameID(output.m_hData, &uiNameID) < 0) uiNameID = 0;
    MsgDataHandle hReply{};
    if (ORVA_Msg_TakeDataHandle(&output.m_hData, &hReply) < 0) hReply = MsgDataHandle{};
    pReply->uiNameID = uiNameID;
    pReply->hReply = hReply;
    return iRetCode;
}
