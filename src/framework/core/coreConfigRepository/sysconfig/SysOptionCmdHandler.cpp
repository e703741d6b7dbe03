// SysOptionCmdHandler.cpp - configuration commands on the system
// configuration store.
#include "sysconfig/SysOptionCmdHandler.h"

#include <new>
#include <string>

#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "OsError.h"
#include "model/CConfigValue.h"
#include "model/IConfigCommand.h"
#include "store/ConfigIdMapping.h"
#include "sysconfig/SysConfigLock.h"
#include "sysconfig/SysConfigManager.h"

namespace {

// Group and configuration name of a command's item: the mapping's own
// texts (it lives as long as the library), so a lookup copies nothing.
enum class PathLookup { Found, NotMapped, NoSeparator };

PathLookup LookUpPath(const IConfigCommand& command, const std::u16string*& pGroup, const std::u16string*& pName) {
    switch (FindConfigItemById(command.GetConfigID(), &pGroup, &pName)) {
    case ConfigItemLookup::NotMapped:
        return PathLookup::NotMapped;
    case ConfigItemLookup::NoSeparator:
        return PathLookup::NoSeparator;
    case ConfigItemLookup::Found:
        break;
    }
    return PathLookup::Found;
}

// The group and name of a command that must name a stored item (remove,
// get): 0x20FF0000, 0xE016000F when the ID is not mapped, 0xE0FF0001 when
// the path does not split.
int32_t ResolveItem(const IConfigCommand& command, const std::u16string*& pGroup, const std::u16string*& pName) {
    switch (LookUpPath(command, pGroup, pName)) {
    case PathLookup::NotMapped:
        return ORVA_E_ID_NOT_MAPPED;
    case PathLookup::NoSeparator:
        return ORVA_E_FAIL;
    case PathLookup::Found:
        break;
    }
    return ORVA_S_OK;
}

// The text a command's value is stored as. Returns 0x20FF0000, or the code
// that ends the operation (nothing may be written then).
int32_t ValueText(IConfigCommand& command, std::u16string& wstrText) {
    if (command.GetValueType() != CFG_VALUE_COMPLEX) return command.GetWString(wstrText);

    ORVA_DataHandleWrapper value;
    if (ORVA_Msg_CreateDataHandle(0, &value.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
    const int32_t iRetCode = command.GetComplex(value);
    if (OrvaFailed(iRetCode)) return iRetCode;
    if (!EncodeDataHandle(value, wstrText)) return ORVA_E_ENCODE_COMPLEX;
    return ORVA_S_OK;
}

// The freshness step of the first batch of a burst: the file lock is held,
// so the full check (identity too) sees every writer that came before, those
// that do not bump the generation included.
class ReloadWhenReplaced final : public StoreLockHold::IOnLocked {
public:
    explicit ReloadWhenReplaced(SysConfigManager& store) : m_store(store) {}
    void OnLocked() override {
        SysConfigExclusiveLock lock(SysConfigLock());
        (void)m_store.ReloadIfChanged(true); // whether it reloaded does not matter here
    }

private:
    SysConfigManager& m_store;
};

} // namespace

CSysOptionCmdHandler::CSysOptionCmdHandler(SysConfigManager* pStore, const SysConfigWriters& writers)
    : m_pStore(pStore), m_writers(writers) {}

CSysOptionCmdHandler::~CSysOptionCmdHandler() = default;

int32_t CSysOptionCmdHandler::WriteValue(IConfigCommand* pCommand, bool bAdd) {
    try {
        const std::u16string* pGroup = nullptr;
        const std::u16string* pName = nullptr;
        const PathLookup eLookup = LookUpPath(*pCommand, pGroup, pName);
        if (eLookup == PathLookup::NotMapped) return ORVA_E_ID_NOT_MAPPED;

        std::u16string wstrText;
        const int32_t iRetCode = ValueText(*pCommand, wstrText);
        if (OrvaFailed(iRetCode)) return iRetCode;
        // Reported as a failure: success here would count as a change in the
        // batch result although nothing was written.
        if (eLookup == PathLookup::NoSeparator) return ORVA_E_FAIL;

        if (!BeginChange()) return ORVA_E_FAIL;
        SysConfigExclusiveLock lock(SysConfigLock());
        // Noted first, so that a store call that throws half-way is still
        // saved; no print can come in between: it needs the lock.
        m_bChanged = true;
        m_writers.commit.NoteChange(m_ticket);
        return bAdd ? m_pStore->AddSysConfig(*pGroup, *pName, wstrText)
                    : m_pStore->SetSysConfig(*pGroup, *pName, wstrText);
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

bool CSysOptionCmdHandler::BeginChange() {
    if (m_hold.IsJoined()) return true;
    ReloadWhenReplaced reload(*m_pStore);
    if (!m_hold.Join(m_writers.hold, reload)) {
        ORVA_LOG(5, LOG_MODULE_CCR, u"SysOptionCmdHandler")
            << u"can not lock " << m_writers.hold.LockPath() << u", errno = " << OsGetLastError();
        return false;
    }
    return true;
}

int32_t CSysOptionCmdHandler::HandleAdd(IConfigCommand* pCommand) { return WriteValue(pCommand, true); }

int32_t CSysOptionCmdHandler::HandleSet(IConfigCommand* pCommand) { return WriteValue(pCommand, false); }

int32_t CSysOptionCmdHandler::HandleRemove(IConfigCommand* pCommand) {
    try {
        const std::u16string* pGroup = nullptr;
        const std::u16string* pName = nullptr;
        const int32_t iLookup = ResolveItem(*pCommand, pGroup, pName);
        if (OrvaFailed(iLookup)) return iLookup;
        if (!BeginChange()) return ORVA_E_FAIL;
        SysConfigExclusiveLock lock(SysConfigLock());
        m_bChanged = true;
        m_writers.commit.NoteChange(m_ticket);
        return m_pStore->RemoveSysConfig(*pGroup, *pName);
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

int32_t CSysOptionCmdHandler::HandleGet(IConfigCommand* pCommand) {
    try {
        const std::u16string* pGroup = nullptr;
        const std::u16string* pName = nullptr;
        const int32_t iLookup = ResolveItem(*pCommand, pGroup, pName);
        if (OrvaFailed(iLookup)) return iLookup;
        std::u16string wstrText;
        {
            SysConfigSharedLock lock(SysConfigLock());
            const int32_t iRetCode = m_pStore->GetSysConfig(*pGroup, *pName, wstrText);
            if (OrvaFailed(iRetCode)) return iRetCode;
        }
        // The text is a copy: the command is filled after the lock is gone,
        // so a slow conversion never holds up writers.
        if (pCommand->GetValueType() != CFG_VALUE_COMPLEX) return pCommand->SetWString(wstrText);

        ORVA_DataHandleWrapper value;
        if (ORVA_Msg_CreateDataHandle(0, &value.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
        if (!DecodeDataHandle(value, wstrText)) return ORVA_E_DECODE_COMPLEX;
        return pCommand->SetComplex(value);
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

int32_t CSysOptionCmdHandler::HandleType5(IConfigCommand*) { return ORVA_S_OK; }

int32_t CSysOptionCmdHandler::HandleType6(IConfigCommand*) { return ORVA_S_OK; }
