// coreConfigRepository.cpp - the plug-in entry points and the lifecycle of
// the process-wide objects (see coreConfigRepository.h).
//
// States, and the export that enters each:
//   loaded               library load: nothing exists
//   initialised          Initialize: host, repository, and (mapping loaded)
//                        the command dispatch and domain handlers
//   commands registered  PostInitialize
//   managers registered  OnNotify(0x12171)
//   managers withdrawn   OnNotify(0x12172)
//   commands withdrawn   PreUninitialize
//   uninitialised        Uninitialize: nothing exists
// The library entry point has nothing to do on this platform (there are no
// per-thread attach notifications to switch off).
#include "shell/coreConfigRepository.h"

#include <new>
#include <string>

#include "LogRecord.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "OsFile.h"
#include "PluginInterfaceClass.h"
#include "util_OrvaDataCrypto.h"
#include "feature/FeatureConfigHandler.h"
#include "model/MsgWriter.h"
#include "module/ConfigRepositoryIds.h"
#include "module/ModuleIdentity.h"
#include "module/PluginGlobals.h"
#include "repository/ConfigCommandHandler.h"
#include "repository/ConfigRepository.h"
#include "scanoption/ScanOptionHandler.h"
#include "shell/NotificationReplies.h"
#include "store/ConfigIdMapping.h"
#include "sysconfig/ComponentUpdateHelper.h"
#include "sysconfig/SysConfigHandler.h"

namespace {

const char16_t kSource[] = u"coreConfigRepository";

// The announcement of interface 52's function IDs to host interface (2, 21).
int32_t SendCommandIDs(uint32_t nHostFunc, const int32_t* piFuncIDs, size_t uiCount) {
    ORVA_DataHandleWrapper message;
    if (ORVA_Msg_CreateDataHandle(0, &message.m_hData) < 0) return ORVA_E_FAIL;
    MsgWriter writer(message.m_hData);
    // Every ID is written under the same field ID, so the message carries that field repeated, in
    // array order. The withdrawal list of five IDs gives five such fields, followed by one module
    // ID and one interface ID.
    for (size_t i = 0; i < uiCount; ++i) writer.Int32(ORVA_HOST_FIELD_FUNCTION_ID, piFuncIDs[i]);
    writer.Int32(ID_DATA_MODULE_ID, static_cast<int32_t>(ORVA_CCR_MODULE_ID))
        .Int32(ID_DATA_INTERFACE_ID, static_cast<int32_t>(ORVA_IID_COMMAND_HANDLER));
    // The writes above are not checked one by one; this single test stands for them, and a message
    // that fails it is never sent.
    if (!writer.Ok()) return ORVA_E_FAIL;
    PluginInterfaceClass registry(PluginGlobals().pHost, ORVA_HOST_MODULE_COMMANDS, ORVA_HOST_INTERFACE_COMMANDS);
    if (!registry.IsValid()) return ORVA_E_FAIL;
    return registry.CallFunc(nHostFunc, &message, nullptr);
}

// Registers (0x12171) or withdraws (0x12172) the three domain managers with
// the repository, reached through the host as (5, 51).
int32_t SendManagerRegistrations(uint32_t nFuncID) {
    struct ManagerRow {
        uint32_t uiEventID;
        uint32_t uiManagerID;
        uint32_t uiInterfaceID;
        int32_t iFailure;
    };
    // Row order matters to the result: it decides which failure a registration reports and whose
    // code a withdrawal returns. The iFailure column is used for registration only.
    static const ManagerRow kRows[] = {
        {ORVA_EVENT_SCAN_OPTION_CHANGED, ORVA_MANAGER_SCAN_OPTION, ORVA_IID_SCAN_OPTION, ORVA_E_REGISTER_SCAN_OPTIONS},
        {ORVA_EVENT_SYS_CONFIG_CHANGED, ORVA_MANAGER_SYS_CONFIG, ORVA_IID_SYS_CONFIG, ORVA_E_REGISTER_SYS_CONFIG},
        {ORVA_EVENT_FEATURE_CONFIG_CHANGED, ORVA_MANAGER_FEATURE_CONFIG, ORVA_IID_FEATURE_CONFIG,
         ORVA_E_REGISTER_FEATURES},
    };
    IPluginHost* pHost = PluginGlobals().pHost;
    if (pHost == nullptr) return ORVA_E_FAIL;
    PluginInterfaceClass repository(pHost, ORVA_CCR_MODULE_ID, ORVA_IID_CONFIG_REPOSITORY);
    if (!repository.IsValid()) return ORVA_E_FAIL;

    // The same loop serves both directions; nFuncID goes to the repository as it is, and this flag
    // only selects how the results are combined.
    bool bRegister = nFuncID == ORVA_FUNC_REGISTER_MANAGER;
    int32_t iResult = ORVA_S_OK;
    int32_t iLast = ORVA_E_FAIL;
    for (const ManagerRow& row : kRows) {
        ORVA_DataHandleWrapper message;
        // Preset for the two cases in which no call is made: the message cannot be created, or a
        // field cannot be written.
        int32_t iRetCode = ORVA_E_OUT_OF_MEMORY;
        if (ORVA_Msg_CreateDataHandle(0, &message.m_hData) >= 0) {
            MsgWriter writer(message.m_hData);
            writer.Int32(ID_DATA_CONFIG_EVENT_ID, static_cast<int32_t>(row.uiEventID))
                .Int32(ID_DATA_CONFIG_MANAGER_ID, static_cast<int32_t>(row.uiManagerID))
                .Int32(ID_DATA_MODULE_ID, static_cast<int32_t>(ORVA_CCR_MODULE_ID))
                .Int32(ID_DATA_INTERFACE_ID, static_cast<int32_t>(row.uiInterfaceID));
            if (writer.Ok()) iRetCode = repository.CallFunc(nFuncID, &message, nullptr);
        }
        // A later failure replaces an earlier one.
        if (bRegister && OrvaFailed(iRetCode)) iResult = row.iFailure;
        iLast = iRetCode;
    }
    // Registration succeeds only if no row failed. If the scan option and feature rows both fail,
    // the answer is ORVA_E_REGISTER_FEATURES, the later one. Withdrawal returns the code of the
    // last row, the feature configuration, whatever the earlier rows gave.
    return bRegister ? iResult : iLast;
}

// Exceptions are left to travel up to Plugin_Interface_OnNotify, which turns them into result
// codes. pArg is used by the component update alone, pReply by the descriptor and module info
// requests alone.
int32_t Dispatch(uint32_t uiNotifyID, void* pArg, ORVA_DataHandleWrapper* pReply) {
    switch (uiNotifyID) {
    case ORVA_FUNC_REGISTER_MANAGER:
    case ORVA_FUNC_UNREGISTER_MANAGER:
        return SendManagerRegistrations(uiNotifyID);
    case ORVA_NOTIFY_DESCRIPTORS:
        return WriteDescriptorList(pReply);
    case ORVA_NOTIFY_MODULE_INFO:
        return WriteModuleInfo(pReply);
    case ORVA_NOTIFY_COMPONENT_UPDATED:
        return ComponentUpdateHelper::doUpdate(pArg);
    case ORVA_NOTIFY_ACK_1008:
    case ORVA_NOTIFY_ACK_1009:
    case ORVA_NOTIFY_ACK_100B:
    case ORVA_NOTIFY_ACK_1015:
        // These four are known but need no work; their code differs from the one for an unknown
        // notification, so the sender can tell the two apart.
        return ORVA_S_NOTIFY_IGNORED;
    default:
        return ORVA_E_NOTIFY_NOT_HANDLED;
    }
}

// Takes the pointer by reference so that the global itself becomes null. Deleting null does
// nothing, so this also suits handlers that Initialize never created and a second Uninitialize.
template <typename T>
void DestroyObject(T*& pObject) {
    delete pObject;
    pObject = nullptr;
}

} // namespace

// ORVA_E_FAIL stands until the repository exists and the mapping is loaded. A failure does not
// undo what was already created; those objects stay in the globals until Uninitialize. The
// pointers are overwritten without a delete, so a second call must come after an Uninitialize.
ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_Initialize(IPluginHost* pHost) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Plugin_Interface_Initialize") << __func__;
    int32_t iRetCode = ORVA_E_FAIL;
    try {
        OrvaPluginGlobals& globals = PluginGlobals();
        globals.pHost = pHost;
        // Created before the mapping is looked at, so the repository exists even when Initialize
        // fails for want of a mapping.
        globals.pRepository = new (std::nothrow) CConfigRepository(pHost);
        if (globals.pRepository != nullptr) {
            std::u16string wstrWorkDir;
            // Clearing drops anything a failed lookup may have left in the text. In the platform's
            // path form an empty folder means the current directory.
            if (!OsGetCurrentDirectory(wstrWorkDir)) wstrWorkDir.clear();
            // The mapping is read once per process. If a direct export has already loaded it from
            // another folder, that mapping is used here and wstrWorkDir has no effect.
            OrvaConfigIdMap* pMap = OrvaConfigIdMap::Instance(wstrWorkDir);
            // Without the mapping no handler is created: none of them could
            // name a configuration item.
            if (pMap != nullptr && pMap->loaded) {
                // Success is set first and each failed creation below replaces it; nothing sets it
                // back, so one missing handler is enough to report ORVA_E_HANDLER_CREATE.
                iRetCode = ORVA_S_DOMAIN_READY;
                globals.pCommandHandler = new (std::nothrow) ConfigCommandHandler(globals.pRepository);
                if (globals.pCommandHandler == nullptr) {
                    ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"can not create ConfigCommandHandler.";
                    iRetCode = ORVA_E_HANDLER_CREATE;
                }
                // The domain handlers follow, each created with a non-throwing
                // allocation; a failure logs and sets ORVA_E_HANDLER_CREATE
                // without stopping the sequence.
                globals.pScanOptionHandler = new (std::nothrow) CScanOptionHandler;
                if (globals.pScanOptionHandler == nullptr) {
                    ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"CScanOptionHandler is not ready.";
                    iRetCode = ORVA_E_HANDLER_CREATE;
                }
                globals.pSysConfigHandler = new (std::nothrow) CSysConfigHandler;
                if (globals.pSysConfigHandler == nullptr) {
                    ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"CSysConfigHandler is not ready.";
                    iRetCode = ORVA_E_HANDLER_CREATE;
                }
                globals.pFeatureConfigHandler = new (std::nothrow) CFeatureConfigHandler;
                if (globals.pFeatureConfigHandler == nullptr) {
                    ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"CFeatureConfigHandler is not ready.";
                    iRetCode = ORVA_E_HANDLER_CREATE;
                }
            }
        }
    } catch (...) {
        // Also replaces a code set before the exception, for example when a handler's constructor
        // throws after others were created.
        iRetCode = ORVA_E_FAIL;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Plugin_Interface_Initialize");
    return iRetCode;
}

ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_PostInitialize() {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Plugin_Interface_PostInitialize") << __func__;
    // The count is taken from the array, here 32 / 4 = 8, so a new ID needs no second edit in this
    // function.
    static const int32_t kAnnounced[] = {0x2012, 0x2011, 0x2013, 0x2014, 0x2015, 0x200D, 0x200E, 0x2003};
    int32_t iRetCode = ORVA_E_FAIL;
    try {
        const OrvaPluginGlobals& globals = PluginGlobals();
        // Both pointers are set by Initialize. If either is null nothing is sent and ORVA_E_FAIL
        // is returned.
        if (globals.pRepository != nullptr && globals.pHost != nullptr)
            iRetCode = SendCommandIDs(ORVA_HOST_FUNC_ANNOUNCE, kAnnounced, sizeof(kAnnounced) / sizeof(kAnnounced[0]));
    } catch (...) {
        iRetCode = ORVA_E_FAIL;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Plugin_Interface_PostInitialize");
    return iRetCode;
}

ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_PreUninitialize() {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Plugin_Interface_PreUninitialize") << __func__;
    // Only the batch, import and export functions are withdrawn; 0x2003,
    // 0x200D and 0x200E are not listed.
    static const int32_t kWithdrawn[] = {0x2012, 0x2011, 0x2013, 0x2014, 0x2015};
    int32_t iRetCode = ORVA_E_FAIL;
    try {
        // Must run before Uninitialize, which clears the host pointer this call needs.
        if (PluginGlobals().pHost != nullptr)
            iRetCode = SendCommandIDs(ORVA_HOST_FUNC_WITHDRAW, kWithdrawn, sizeof(kWithdrawn) / sizeof(kWithdrawn[0]));
    } catch (...) {
        iRetCode = ORVA_E_FAIL;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Plugin_Interface_PreUninitialize");
    return iRetCode;
}

// ConfigCommandHandler was constructed with the repository pointer but is deleted after the
// repository, so its destructor must not use it.
ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_Uninitialize() {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Plugin_Interface_Uninitialize") << __func__;
    OrvaPluginGlobals& globals = PluginGlobals();
    DestroyObject(globals.pScanOptionHandler);
    DestroyObject(globals.pSysConfigHandler);
    DestroyObject(globals.pFeatureConfigHandler);
    DestroyObject(globals.pRepository);
    DestroyObject(globals.pCommandHandler);
    // Cleared after the deletions, so destructors can still find the host in the globals. From
    // here on, announcements and manager registrations answer ORVA_E_FAIL until the next
    // Initialize.
    globals.pHost = nullptr;
    // The cipher's key streams are key material: a stopped plug-in keeps
    // none (the direct exports build them again when called).
    OrvaDataCryptoReleaseKeyStreams();
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Plugin_Interface_Uninitialize");
    return ORVA_S_OK;
}

ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_OnNotify(uint32_t uiNotifyID, void* pArg, ORVA_DataHandleWrapper* pReply) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"Plugin_Interface_OnNotify") << u"uiNotifyID = " << uiNotifyID;
    int32_t eError = ORVA_E_FAIL;
    try {
        eError = Dispatch(uiNotifyID, pArg, pReply);
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the catch-all, which would otherwise take the exception
        // and lose the out-of-memory code.
        eError = ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        eError = ORVA_E_FAIL;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"Plugin_Interface_OnNotify") << u"eError = " << eError;
    return eError;
}

// Hands out the global's own pointer without transferring ownership: the caller must not delete it
// or use it after Uninitialize. Null means either an unknown ID or an object that does not exist
// at present, such as a handler when the mapping did not load.
ORVA_PLUGIN_EXPORT ICommonPluginInterface* Plugin_Interface_QueryInterface(uint32_t uiInterfaceID) {
    const OrvaPluginGlobals& globals = PluginGlobals();
    switch (uiInterfaceID) {
    case ORVA_IID_CONFIG_REPOSITORY:
        return globals.pRepository;
    case ORVA_IID_COMMAND_HANDLER:
        return globals.pCommandHandler;
    case ORVA_IID_SCAN_OPTION:
        return globals.pScanOptionHandler;
    case ORVA_IID_SYS_CONFIG:
        return globals.pSysConfigHandler;
    case ORVA_IID_FEATURE_CONFIG:
        return globals.pFeatureConfigHandler;
    default:
        return nullptr;
    }
}

// Frees nothing; the objects are destroyed in Plugin_Interface_Uninitialize.
ORVA_PLUGIN_EXPORT void Plugin_Interface_Release() {}

ORVA_PLUGIN_EXPORT uint32_t Plugin_Interface_GetModuleID() { return OrvaGetModuleID(); }

ORVA_PLUGIN_EXPORT void Plugin_Interface_GetModuleVersion(uint32_t* puiVersion) { OrvaGetModuleVersion(puiVersion); }

ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_CallFunc(ICommonPluginInterface* pObject, uint32_t nFuncID, void* pInput,
                                                     void* pOutput) {
    // QueryInterface can answer null, so a caller may pass its result here unchecked and gets a
    // failure code.
    if (pObject == nullptr) return ORVA_E_FAIL;
    return pObject->CallFunc(nFuncID, pInput, pOutput);
}
