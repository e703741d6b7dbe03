// ConfigCommandHandler.cpp - the command dispatch handler (see the header).
#include "ConfigCommandHandler.h"

#include <cstring>
#include <new>

#include "ConfigRepository.h"
#include "ConfigRepositoryIds.h"
#include "LogRecord.h"
#include "ModuleIdentity.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"

namespace {

const char16_t kSource[] = u"ConfigCommandHandler";
// Only the first eight characters of a request's context ID are compared with this text; a shorter
// ID differs at its terminator and is refused.
const char kBroadcastContext[] = "00000003";

bool IsRecordFunction(uint32_t uiID) {
    return uiID == ORVA_FUNC_BROADCAST_2003 || uiID == ORVA_FUNC_BROADCAST_200D ||
           uiID == ORVA_FUNC_BROADCAST_200E;
}
bool IsContextChecked(uint32_t uiID) { return uiID == ORVA_FUNC_BROADCAST_200D || uiID == ORVA_FUNC_BROADCAST_200E; }
// A range test, so it relies on the numeric order of the IDs: a value added between the two bounds
// is accepted here without further change.
bool IsMessageFunction(uint32_t uiID) { return uiID >= ORVA_FUNC_BATCH_GET && uiID <= ORVA_FUNC_EXPORT; }

} // namespace

ConfigCommandHandler::ConfigCommandHandler(CConfigRepository* pRepository) : m_pRepository(pRepository) {}

ConfigCommandHandler::~ConfigCommandHandler() = default;

uint32_t ConfigCommandHandler::GetModuleID() { return OrvaGetModuleID(); }
uint32_t ConfigCommandHandler::GetInterfaceID() { return ORVA_IID_COMMAND_HANDLER; }
void ConfigCommandHandler::GetVersion(uint32_t* puiVersion) { OrvaGetModuleVersion(puiVersion); }

// nFuncID only picks the path, record or message; the forwarders send on the request's own
// uiCommandID, after testing that it belongs to the same family. A call with 0x2003 whose request
// names 0x200E thus passes the context check and reaches the repository as 0x200E. Exceptions are
// turned into result codes here, so the forwarders need no handlers.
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
                    // The length is bounded by the field size, so a context ID that fills its
                    // field without a terminator is not read past its end for the record.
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
    // Without a repository the call counts as success and the reply stays as the caller passed it.
    if (m_pRepository == nullptr) return ORVA_S_OK;
    if (pRequest == nullptr || pReply == nullptr || !IsRecordFunction(pRequest->uiCommandID)) return ORVA_E_FAIL;
    // The request and reply records go through as they are; the message path wraps its data in
    // handles instead.
    return m_pRepository->CallFunc(pRequest->uiCommandID, pRequest, pReply);
}

int32_t ConfigCommandHandler::ForwardRequestMessage(ORVA_CommandRequest* pRequest, ORVA_CommandReply* pReply) {
    if (m_pRepository == nullptr) return ORVA_S_OK;
    if (pRequest == nullptr || pReply == nullptr || !IsMessageFunction(pRequest->uiCommandID)) return ORVA_E_FAIL;

    // The input shares the caller's message (no copy); an empty request
    // handle leaves it empty and the repository rejects it by name.
    ORVA_DataHandleWrapper input;
    ORVA_Msg_ShareDataHandle(pRequest->hRequest, &input.m_hData);
    ORVA_DataHandleWrapper output;
    ORVA_Msg_CreateDataHandle(0, &output.m_hData);

    // The result is not tested before the reply is filled, so a failed call also hands back its
    // output message and name ID along with the code.
    int32_t iRetCode = m_pRepository->CallFunc(pRequest->uiCommandID, &input, &output);

    uint32_t uiNameID = 0;
    ORVA_Msg_GetNameID(output.m_hData, &uiNameID);
    MsgDataHandle hReply{};
    // The output wrapper is local and ends with this call, so the reply gets a duplicated handle
    // instead of the wrapper's own.
    ORVA_Msg_DuplicateDataHandle(output.m_hData, &hReply);
    pReply->uiNameID = uiNameID;
    pReply->hReply = hReply;
    return iRetCode;
}
