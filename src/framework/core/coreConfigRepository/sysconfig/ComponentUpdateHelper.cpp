// ComponentUpdateHelper.cpp - update of the updatable system configuration.
#include "sysconfig/ComponentUpdateHelper.h"

#include <new>
#include <string>
#include <vector>

#include "IPluginHost.h"
#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "OsError.h"
#include "OsFile.h"
#include "module/PluginGlobals.h"
#include "repository/ConfigHelper.h"
#include "store/ConfigIdMapping.h"
#include "sysconfig/SysConfigManager.h"
#include "sysconfig/SysConfigRecord.h"

namespace {

const char16_t kSource[] = u"ComponentUpdateHelper";
const char16_t kDeliveredFileName[] = u"system_config_AU.cfg";

// The update record (nested message 0x100B5 of the notification).
constexpr uint32_t ID_MSG_UPDATE_RECORD = 0x100B5;
constexpr uint32_t ID_DATA_UPDATE_KLASS = 1;
constexpr uint32_t ID_DATA_UPDATE_AUID = 2;
constexpr uint32_t ID_DATA_UPDATE_VERSION = 17;

// The updatable system configuration component, as the plug-in's second
// descriptor (notification 0x100C) reports it.
constexpr int32_t kUpdatableKlass = 3;
constexpr int32_t kUpdatableAUID = 0x48040128;

// IDs whose bits 16 to 19 hold 8 name complex values, kept as base64 text.
constexpr uint32_t kValueKindMask = 0xF0000;
constexpr uint32_t kComplexKind = 0x80000;

// Result of editing a record whose name has no configuration ID.
constexpr int32_t kNoConfigID = ORVA_E_NOTIFY_NOT_HANDLED;  // 0xE0FF0002

struct UpdateRecord {
    int32_t iKlass = 0;
    int32_t iAUID = 0;
    std::u16string wstrVersion;
};

// Reads the next unread update record of the argument; a record that cannot
// be read leaves klass and AUID 0.
UpdateRecord ReadUpdateRecord(ORVA_DataHandleWrapper& argument) {
    UpdateRecord record;
    ORVA_DataHandleWrapper message;
    if (ORVA_Msg_CreateDataHandle(0, &message.m_hData) < 0) return record;
    if (argument.ReadNext(ID_MSG_UPDATE_RECORD, &message.m_hData) < 0) return record;
    ORVA_Msg_GetInt32At(message.m_hData, ID_DATA_UPDATE_KLASS, 0, &record.iKlass);
    ORVA_Msg_GetInt32At(message.m_hData, ID_DATA_UPDATE_AUID, 0, &record.iAUID);
    (void)GetMsgWString(message, ID_DATA_UPDATE_VERSION, record.wstrVersion); // no version: empty
    return record;
}

// The host's pattern folder cut at its last backslash, with one backslash
// appended; empty without host or answer.
std::u16string PatternFolder() {
    IPluginHost* pHost = PluginGlobals().pHost;
    if (pHost == nullptr) return std::u16string();
    const char16_t* pwszAnswer = pHost->GetPatternFolder();
    if (pwszAnswer == nullptr) return std::u16string();
    std::u16string wstrFolder(pwszAnswer);
    const size_t uiLast = wstrFolder.rfind(u'\\');
    if (uiLast != std::u16string::npos) wstrFolder.erase(uiLast);
    wstrFolder += u'\\';
    return wstrFolder;
}

// Loads the delivered file's values; false when it could not be loaded.
bool LoadDeliveredRecords(const std::u16string& wstrPtnDir, std::vector<SysConfigRecord>& vecRecords) {
    SysConfigManager store(wstrPtnDir, kDeliveredFileName);
    bool bLoaded = store.loadFile(wstrPtnDir, kDeliveredFileName);
    if (!bLoaded) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource)
            << u"Failed to initialize SysConfigManager from system_config_AU.cfg, wstrPtnDir=" << wstrPtnDir;
    } else {
        // A document without groups lists nothing, and that still counts as
        // loaded: there is simply nothing to apply.
        (void)store.GetAllSysConfigs(vecRecords);
    }
    (void)store.Uninitialize(); // always true
    return bLoaded;
}

// Queues a set for one delivered value. 0x20FF0000; 0xE0FF0002 when its
// name has no configuration ID; another failure when it cannot be queued.
int32_t EditConfig(const SysConfigRecord& record, ConfigHelper& helper) {
    OrvaConfigStrMap* pMap = OrvaConfigStrMap::Instance();
    if (pMap == nullptr) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"Fail to get the instance of OrvaConfigStrMap";
        return ORVA_E_FAIL;
    }
    const uint32_t uiConfigID = GetConfigIdByName(record.wstrConfigName.c_str());
    if (uiConfigID == 0) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"Fail to get the config ID of " << record.wstrConfigName;
        return kNoConfigID;
    }
    // The value is not logged: it may be one of the passwords.
    ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"Ready to Edit config. wstrGroupName = " << record.wstrGroupName
                                         << u", wstrConfigName = " << record.wstrConfigName
                                         << u", Config ID = " << uiConfigID;
    int32_t asEditResult = ORVA_S_OK;
    if ((uiConfigID & kValueKindMask) == kComplexKind) {
        ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"Edit as complex value";
        ORVA_DataHandleWrapper value;
        if (ORVA_Msg_CreateDataHandle(0, &value.m_hData) < 0) {
            asEditResult = ORVA_E_OUT_OF_MEMORY;
        } else {
            // Text that is not base64 leaves the message empty; the empty
            // complex value is still sent.
            (void)DecodeDataHandle(value, record.wstrValue);
            asEditResult = helper.SetConfig(uiConfigID, value, nullptr);
        }
    } else {
        ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"Edit as normal value";
        asEditResult = helper.SetConfig(uiConfigID, record.wstrValue, nullptr);
    }
    if (OrvaFailed(asEditResult))
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"Failed to edit config, asEditResult=" << asEditResult;
    return asEditResult;
}

// Sends every delivered value as one batch of sets. The single sets' results
// are not examined: a value missing from the live configuration is simply
// not changed.
int32_t ApplyRecords(const std::vector<SysConfigRecord>& vecRecords) {
    int32_t eError = ORVA_S_OK;
    ConfigHelper helper(&eError);
    if (OrvaFailed(eError)) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"Fail to init config helper, eError = " << eError;
        return eError;
    }
    for (const SysConfigRecord& record : vecRecords) {
        const int32_t iRetCode = EditConfig(record, helper);
        if (iRetCode == kNoConfigID) {
            ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"Ignore this config. Can't find ID for "
                                                 << record.wstrConfigName;
        } else if (OrvaFailed(iRetCode)) {
            ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"Fail to editConfig, eError = " << ORVA_E_SUBMIT_FAILED;
            return ORVA_E_SUBMIT_FAILED;
        }
    }
    eError = helper.Submit();
    if (OrvaFailed(eError)) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"Failed to submit config, eError=" << eError;
        return ORVA_E_SUBMIT_FAILED;
    }
    ORVA_LOG_UNGATED(4, LOG_MODULE_CCR, kSource) << u"Successfully update config";
    return eError;
}

void DeleteDeliveredFile(const std::u16string& wstrPtnDir) {
    const std::u16string wstrPath = wstrPtnDir + kDeliveredFileName;
    if (!OsDeleteFile(wstrPath)) {
        const uint32_t uiError = OsGetLastError();
        ORVA_LOG(5, LOG_MODULE_CCR, kSource)
            << u"Failed to delete au config: " << wstrPath << u", Windows error code=" << uiError;
    }
}

int32_t DoUpdate(ORVA_DataHandleWrapper& argument) {
    const UpdateRecord update = ReadUpdateRecord(argument);
    ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"ComponentUpdateHelper::doUpdate klass = " << update.iKlass
                                         << u", AUID = " << update.iAUID << u", version = " << update.wstrVersion;
    if (update.iKlass != kUpdatableKlass || update.iAUID != kUpdatableAUID) return ORVA_S_OK;

    ORVA_LOG_UNGATED(4, LOG_MODULE_CCR, kSource)
        << u"AUable System Config is about to be updated. new version = " << update.wstrVersion;

    const std::u16string wstrPtnDir = PatternFolder();
    if (wstrPtnDir.empty()) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"Failed to get pattern folder";
        return ORVA_E_FAIL;
    }
    std::vector<SysConfigRecord> vecRecords;
    if (!LoadDeliveredRecords(wstrPtnDir, vecRecords)) return ORVA_E_LOAD_DELIVERED_FAILED;

    // The delivered file goes after every successful load, whatever applying
    // it gave, so nothing that fails while applying may skip the delete.
    int32_t iRetCode = ORVA_S_OK;
    try {
        if (!vecRecords.empty()) iRetCode = ApplyRecords(vecRecords);
    } catch (const std::bad_alloc&) {
        iRetCode = ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        iRetCode = ORVA_E_FAIL;
    }
    DeleteDeliveredFile(wstrPtnDir);
    return iRetCode;
}

} // namespace

int32_t ComponentUpdateHelper::doUpdate(void* pArg) {
    if (pArg == nullptr) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"ComponentUpdateHelper::doUpdate pInputParam==NULL";
        return ORVA_E_FAIL;
    }
    try {
        return DoUpdate(*static_cast<ORVA_DataHandleWrapper*>(pArg));
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}
