// PluginSession.cpp - the real plug-in inside the host framework.
#include "PluginSession.h"

#include "ORVA_Context.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "model/ConfigModelIDs.h"
#include "model/OrvaContextMsg.h"
#include "module/ConfigRepositoryIds.h"

namespace cfgrepo {

namespace {

// Drives the plug-in through m_Host. Open loads and starts it and has to succeed before the other
// calls are useful; Stop ends it. Batches and transfers go through the host's command channel,
// records and readiness queries straight to an interface that is fetched and released around the
// call, and component updates go out as a notification. Requests are built in local handle owners,
// so an early return needs no cleanup code of its own. Events raised since the start of Open wait
// in the host until TakeEvents collects them.
constexpr uint32_t kModuleID = 5;
// The update notification record inside the 0x1014 argument.
constexpr uint32_t kUpdateRecordName = 0x100B5;
// NotifyComponentUpdated puts the class and AUID as signed 32-bit integers and the version as a
// wide string.
constexpr uint32_t kUpdateFieldClass = 1;
constexpr uint32_t kUpdateFieldAUID = 2;
constexpr uint32_t kUpdateFieldVersion = 17;

// Owns one message handle for the length of a call.
class CScopedMsg {
public:
    // A failed creation is only remembered, so callers must ask Ok() before they use Get().
    explicit CScopedMsg(uint32_t uiNameID) { m_iCreate = ORVA_Msg_CreateDataHandle(uiNameID, &m_h); }
    ~CScopedMsg() { ORVA_Msg_DestroyDataHandle(&m_h); }
    // A copy would destroy the same handle a second time.
    CScopedMsg(const CScopedMsg&) = delete;
    CScopedMsg& operator=(const CScopedMsg&) = delete;
    bool Ok() const { return m_iCreate == ORVA_MSG_OK; }
    // The handle is lent: it is valid only while this object lives.
    MsgDataHandle Get() const { return m_h; }

private:
    MsgDataHandle m_h{};
    int32_t m_iCreate;
};

// The batch message as CConfigBatchCommands::Encode writes it, but with the
// given context record.
int32_t EncodeWithContext(const CConfigBatchCommands& batch, const ORVA_Context& context, ORVA_DataHandleWrapper& out) {
    // Built in a local wrapper, so a failure halfway leaves out untouched.
    ORVA_DataHandleWrapper message;
    if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &message.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
    int32_t iRetCode = ORVA_Msg_PutUInt32(message.m_hData, ID_DATA_CONFIG_MANAGER_ID, batch.GetManagerID());
    if (iRetCode < 0) return iRetCode;
    if (OrvaFailed(iRetCode = PutOrvaContextGroup(message.m_hData, ID_GROUP_BATCH_CONTEXT, context))) return iRetCode;
    for (const auto& entry : batch.GetCommands()) {
        // Each command gets a fresh group of its own, filled by WriteTo and then put into the
        // message.
        ORVA_DataHandleWrapper group;
        if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
        if (OrvaFailed(iRetCode = entry.second->WriteTo(group))) return iRetCode;
        if ((iRetCode = ORVA_Msg_PutData(message.m_hData, group.m_hData)) < 0) return iRetCode;
    }
    // Ownership moves to out; emptying the local wrapper keeps the handle from having two owners.
    // out should come in empty, since its former handle is simply overwritten.
    out.m_hData = message.m_hData;
    message.m_hData = MsgDataHandle{};
    return ORVA_S_OK;
}

} // namespace

CDecodedBatch::CDecodedBatch(MsgDataHandle hMessage) {
    // The member must hold the handle before the next line, which decodes the batch from it.
    m_Message.m_hData = hMessage;
    m_upBatch = std::make_unique<CConfigBatchCommands>(m_Message);
}

int32_t CPluginSession::Open(const std::string& strPluginPath, std::string& strError) {
    // A second Open skips the loading and only runs the start steps again.
    if (!m_Host.IsPluginLoaded()) {
        int32_t iLoad = m_Host.LoadPlugin(strPluginPath);
        if (OrvaFailed(iLoad)) {
            strError = "cannot load the plug-in " + strPluginPath + ": " + m_Host.LoadError();
            return iLoad;
        }
    }
    // Report and events are reset before Start, so neither shows an earlier run, and events raised
    // during the start itself are kept.
    m_StartReport = PluginLifecycleReport();
    m_Host.Events().Clear();
    // Each step's result is in the report: Initialize and PostInitialize
    // decide below, a failed manager registration is only recorded.
    (void)m_Host.Start(&m_StartReport);
    // Checked in this order, so when both steps failed the error names Initialize.
    for (EPluginStep eStep : {EPluginStep::Initialize, EPluginStep::PostInitialize}) {
        int32_t iStep = m_StartReport.ResultOf(eStep);
        if (OrvaFailed(iStep)) {
            strError = std::string("plug-in step ") + PluginStepName(eStep) + " failed";
            return iStep;
        }
    }
    return ORVA_S_OK;
}

int32_t CPluginSession::Stop(PluginLifecycleReport* pReport) { return m_Host.Stop(pReport); }

int32_t CPluginSession::SendBatch(uint32_t nFuncID, const CConfigBatchCommands& batch,
                                  std::unique_ptr<CDecodedBatch>& upReply, const ORVA_Context* pContext) {
    ORVA_DataHandleWrapper request;
    // Without a context the batch encodes itself; with one, the given record takes the place of
    // the batch's own.
    int32_t iRetCode = pContext == nullptr ? batch.Encode(request) : EncodeWithContext(batch, *pContext, request);
    if (OrvaFailed(iRetCode)) {
        // Callers read the reply whatever the result: nothing was sent, so
        // it is the empty batch.
        upReply = std::make_unique<CDecodedBatch>(MsgDataHandle{});
        return iRetCode;
    }
    // This blank record is only the command's own argument; pContext already travels inside the
    // message.
    ORVA_Context context{};
    MsgDataHandle hReply{};
    iRetCode = m_Host.Commands().SendCommand(nFuncID, context, request.m_hData, &hReply, nullptr);
    // Wrapped before the result is looked at, so upReply is set on every return and the reply
    // handle has an owner even when the command failed.
    upReply = std::make_unique<CDecodedBatch>(hReply);
    return iRetCode;
}

int32_t CPluginSession::SendRecord(uint32_t uiInterfaceID, uint32_t nFuncID, const ORVA_Context& context) {
    ICommonPluginInterface* pInterface = m_Host.GetInterface(MakeInterfaceKey(kModuleID, uiInterfaceID));
    // This result stands when the interface cannot be obtained.
    int32_t iRetCode = ORVA_E_INTERFACE_NOT_OBTAINABLE;
    // The handler reads the record itself; the output must be present and
    // is not written.
    ORVA_Context input = context;
    // CallFunc gets the address of a local copy, so the caller's const record is not passed on for
    // writing.
    ORVA_Context unused{};
    if (pInterface != nullptr) iRetCode = m_Host.CallFunc(pInterface, nFuncID, &input, &unused);
    m_Host.ReleaseInterface(pInterface);
    return iRetCode;
}

int32_t CPluginSession::SendTransfer(uint32_t nFuncID, const std::u16string& wstrFolder,
                                     const std::vector<uint32_t>& vecManagers, int32_t iModeOrScope,
                                     const ORVA_Context* pContext) {
    // Any function ID other than import is built as an export.
    const bool bImport = nFuncID == ORVA_FUNC_IMPORT;
    CScopedMsg request(bImport ? ID_DATA_CONFIG_PARAM_IMPORT : ID_DATA_CONFIG_PARAM_EXPORT);
    if (!request.Ok()) return ORVA_E_OUT_OF_MEMORY;
    MsgDataHandle h = request.Get();
    int32_t iPut =
        ORVA_Msg_PutWString(h, ID_DATA_CONFIG_FOLDER_PATH, wstrFolder.data(), static_cast<uint32_t>(wstrFolder.size()));
    // One field with the same ID is added per manager, and an empty list adds none. After a failed
    // put the later ones are skipped, so iPut still holds the first error.
    for (uint32_t uiManager : vecManagers)
        if (iPut == ORVA_MSG_OK) iPut = ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_MANAGER_ID, uiManager);
    if (iPut == ORVA_MSG_OK)
        iPut = ORVA_Msg_PutInt32(h, bImport ? ID_DATA_CONFIG_IMPORT_MODE : ID_DATA_CONFIG_SCOPE, iModeOrScope);
    // A context passed along with an import is ignored.
    if (iPut == ORVA_MSG_OK && pContext != nullptr && !bImport) {
        const int32_t iGroup = PutOrvaContextGroup(h, ID_GROUP_ORVA_CONTEXT, *pContext);
        if (OrvaFailed(iGroup)) return iGroup;
    }
    // A request that lacks a field would ask for another transfer.
    if (iPut != ORVA_MSG_OK) return iPut;
    ORVA_Context context{};
    // The fan-out's output message carries nothing the tool reads.
    return m_Host.Commands().SendCommand(nFuncID, context, h, nullptr, nullptr);
}

int32_t CPluginSession::NotifyComponentUpdated(int32_t iClass, int32_t iAUID, const std::u16string& wstrVersion) {
    CScopedMsg record(kUpdateRecordName);
    if (!record.Ok()) return ORVA_E_OUT_OF_MEMORY;
    int32_t iPut = ORVA_Msg_PutInt32(record.Get(), kUpdateFieldClass, iClass);
    if (iPut == ORVA_MSG_OK) iPut = ORVA_Msg_PutInt32(record.Get(), kUpdateFieldAUID, iAUID);
    if (iPut == ORVA_MSG_OK)
        iPut = ORVA_Msg_PutWString(record.Get(), kUpdateFieldVersion, wstrVersion.data(),
                                   static_cast<uint32_t>(wstrVersion.size()));
    if (iPut != ORVA_MSG_OK) return iPut;
    // The record is not sent bare: it is nested in an outer message, and the notification gets the
    // address of that message's wrapper. Both owners live until Notify has returned.
    ORVA_DataHandleWrapper argument;
    if (ORVA_Msg_CreateDataHandle(0, &argument.m_hData) != ORVA_MSG_OK) return ORVA_E_OUT_OF_MEMORY;
    if ((iPut = ORVA_Msg_PutData(argument.m_hData, record.Get())) != ORVA_MSG_OK) return iPut;
    return m_Host.Notify(ORVA_NOTIFY_COMPONENT_UPDATED, &argument, nullptr);
}

int32_t CPluginSession::QueryReady(uint32_t uiInterfaceID) {
    ICommonPluginInterface* pInterface = m_Host.GetInterface(MakeInterfaceKey(kModuleID, uiInterfaceID));
    int32_t iRetCode = ORVA_E_INTERFACE_NOT_OBTAINABLE;
    // The query has neither input nor output; the handler's result is the whole answer.
    if (pInterface != nullptr) iRetCode = m_Host.CallFunc(pInterface, ORVA_FUNC_MANAGER_READY, nullptr, nullptr);
    m_Host.ReleaseInterface(pInterface);
    return iRetCode;
}

bool CPluginSession::HasInterface(uint32_t uiInterfaceID) {
    ICommonPluginInterface* pInterface = m_Host.GetInterface(MakeInterfaceKey(kModuleID, uiInterfaceID));
    m_Host.ReleaseInterface(pInterface);
    // After the release the pointer is only compared with null, not used.
    return pInterface != nullptr;
}

std::vector<std::unique_ptr<CHostEvent>> CPluginSession::TakeEvents() {
    // Pops until the queue gives null, so the queue is left drained and a later call returns only
    // newer events. The caller owns what it gets.
    std::vector<std::unique_ptr<CHostEvent>> vecEvents;
    while (auto upEvent = m_Host.Events().Pop()) vecEvents.push_back(std::move(upEvent));
    return vecEvents;
}

} // namespace cfgrepo
