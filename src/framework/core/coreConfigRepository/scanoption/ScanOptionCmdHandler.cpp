// ScanOptionCmdHandler.cpp - configuration commands on the scan option store.
#include "scanoption/ScanOptionCmdHandler.h"

#include <new>
#include <string>
#include <vector>

#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "OsError.h"
#include "model/CConfigValue.h"
#include "model/IConfigCommand.h"
#include "scanoption/ScanOptionManager.h"
#include "scanoption/ScanOptionPath.h"
#include "store/ConfigIdMapping.h"

namespace {

// The text a command's value is stored as. Returns 0x20FF0000, or the code
// that ends the operation (nothing may be written then).
int32_t ValueText(IConfigCommand& command, std::u16string& wstrText) {
    // Non-complex values take the short path: the command writes its own text form, and whatever
    // code it returns goes back unchanged for WriteValue to test.
    if (command.GetValueType() != CFG_VALUE_COMPLEX) return command.GetWString(wstrText);

    ORVA_DataHandleWrapper value;
    if (ORVA_Msg_CreateDataHandle(0, &value.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
    // The handle must exist before this call, because the command delivers its message into it. A
    // failure code is passed on as it is, before any encoding is tried.
    const int32_t iRetCode = command.GetComplex(value);
    if (OrvaFailed(iRetCode)) return iRetCode;
    if (!EncodeDataHandle(value, wstrText)) return ORVA_E_ENCODE_COMPLEX;
    return ORVA_S_OK;
}

} // namespace

// Only the first eight characters count, so "00000002abcd" gives ContextWithoutProduct. compare(0,
// 8, ...) clamps to the string's length and position 0 is valid even for an empty string, so a
// short ID does not throw; "0000000" simply matches none of the three and ends as ProductContext.
CScanOptionCmdHandler::Level CScanOptionCmdHandler::LevelOf(const std::string& strContextID) {
    if (strContextID.compare(0, 8, "00000000") == 0) return Level::GlobalDefaults;
    if (strContextID.compare(0, 8, "00000001") == 0) return Level::ProductDefaults;
    if (strContextID.compare(0, 8, "00000002") == 0) return Level::ContextWithoutProduct;
    return Level::ProductContext;
}

CScanOptionCmdHandler::CScanOptionCmdHandler(ScanOptionManager* pStore, const std::string& strContextID,
                                             const std::u16string& wstrProductID)
    : m_pStore(pStore), m_strContextID(strContextID), m_wstrProductID(wstrProductID),
      m_eLevel(LevelOf(strContextID)) {}

CScanOptionCmdHandler::~CScanOptionCmdHandler() = default;

// The held lock doubles as the mark that the batch has already begun changing. The reload
// therefore runs once, ahead of the first change; later calls return at once, so changes made in
// memory but not yet saved are not put through another reload.
bool CScanOptionCmdHandler::BeginChange() {
    if (m_fileLock.IsLocked()) return true;
    if (!m_fileLock.Lock(m_pStore->OwnLockPath())) {
        ORVA_LOG(5, LOG_MODULE_CCR, u"ScanOptionCmdHandler")
            << u"can not lock " << m_pStore->OwnLockPath() << u", errno = " << OsGetLastError();
        return false;
    }
    // The full check: under the file lock no cooperating writer can come in
    // between, and a writer that does not bump is seen by the identity.
    (void)m_pStore->ReloadIfChanged(true); // whether it reloaded does not matter here
    return true;
}

// Runs the steps in the order of what they cost to undo: map the ID, obtain the text, take the
// file lock, change the store. An unmapped ID or a value that cannot be read thus returns before
// the lock is taken or the store is touched.
int32_t CScanOptionCmdHandler::WriteValue(IConfigCommand* pCommand, bool bAdd) {
    try {
        std::u16string wstrName;
        if (!GetConfigPathById(pCommand->GetConfigID(), wstrName)) return ORVA_E_ID_NOT_MAPPED;
        std::u16string wstrText;
        int32_t iRetCode = ValueText(*pCommand, wstrText);
        if (OrvaFailed(iRetCode)) return iRetCode;
        if (!BeginChange()) return ORVA_E_FAIL;

        // Lets the two context levels share one call below: they differ only in the product ID,
        // which is empty for ContextWithoutProduct. The default levels don't use this variable.
        const std::u16string wstrProduct =
            m_eLevel == Level::ContextWithoutProduct ? std::u16string() : m_wstrProductID;
        switch (m_eLevel) {
        case Level::GlobalDefaults:
            iRetCode = bAdd ? m_pStore->AddDefaultOption(wstrName, wstrText)
                            : m_pStore->setOptionValue(ScanOptionPath::GlobalDefault(wstrName), wstrText);
            break;
        case Level::ProductDefaults:
            iRetCode = bAdd ? m_pStore->AddProductDefaultOption(m_wstrProductID, wstrName, wstrText)
                            : m_pStore->setOptionValue(ScanOptionPath::ProductDefault(m_wstrProductID, wstrName),
                                                       wstrText);
            break;
        case Level::ContextWithoutProduct:
        case Level::ProductContext:
            iRetCode = bAdd ? m_pStore->AddScanOption(wstrProduct, m_strContextID, wstrName, wstrText)
                            : m_pStore->SetScanOption(wstrProduct, m_strContextID, wstrName, wstrText);
            break;
        }
        // Set on success and not cleared by a later failure. If one command succeeds and the next
        // fails, IsChanged() still answers true and CScanOptionHandler::ApplyBatch saves the first
        // one's change.
        if (OrvaSucceeded(iRetCode)) m_bChanged = true;
        return iRetCode;
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

int32_t CScanOptionCmdHandler::HandleAdd(IConfigCommand* pCommand) { return WriteValue(pCommand, true); }

int32_t CScanOptionCmdHandler::HandleSet(IConfigCommand* pCommand) { return WriteValue(pCommand, false); }

// Needs no value, so only the ID is checked before locking. When the store refuses the removal,
// the file lock stays held until ReleaseFileLock, but m_bChanged is left alone and this command
// causes no save.
int32_t CScanOptionCmdHandler::HandleRemove(IConfigCommand* pCommand) {
    try {
        std::u16string wstrName;
        if (!GetConfigPathById(pCommand->GetConfigID(), wstrName)) return ORVA_E_ID_NOT_MAPPED;
        if (!BeginChange()) return ORVA_E_FAIL;
        int32_t iRetCode = ORVA_E_FAIL;
        switch (m_eLevel) {
        case Level::GlobalDefaults:
            iRetCode = m_pStore->RemoveDefaultOption(wstrName);
            break;
        case Level::ProductDefaults:
            iRetCode = m_pStore->RemoveProductDefaultOption(m_wstrProductID, wstrName);
            break;
        case Level::ContextWithoutProduct:
            iRetCode = m_pStore->RemoveScanOption(std::u16string(), m_strContextID, wstrName);
            break;
        case Level::ProductContext:
            iRetCode = m_pStore->RemoveScanOption(m_wstrProductID, m_strContextID, wstrName);
            break;
        }
        if (OrvaSucceeded(iRetCode)) m_bChanged = true;
        return iRetCode;
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

// Takes no file lock and does no reload; ApplyBatch has refreshed the store before the batch runs.
// A get that follows a set in the same batch reads the same in-memory store, ahead of the save.
int32_t CScanOptionCmdHandler::HandleGet(IConfigCommand* pCommand) {
    try {
        std::u16string wstrName;
        if (!GetConfigPathById(pCommand->GetConfigID(), wstrName)) return ORVA_E_ID_NOT_MAPPED;
        std::vector<std::u16string> vecValues;
        int32_t iRetCode = ORVA_E_FAIL;
        switch (m_eLevel) {
        case Level::GlobalDefaults:
            // An empty name would address the container itself.
            iRetCode = wstrName.empty() ? ORVA_E_SCAN_OPTION_NOT_FOUND
                                        : m_pStore->getOptionValues(ScanOptionPath::GlobalDefault(wstrName), vecValues);
            break;
        case Level::ProductDefaults:
            // Tested ahead of both lookups, since the fallback to the global default would build
            // its path from the same empty name.
            if (wstrName.empty()) {
                iRetCode = ORVA_E_SCAN_OPTION_NOT_FOUND;
                break;
            }
            iRetCode = m_pStore->getOptionValues(ScanOptionPath::ProductDefault(m_wstrProductID, wstrName), vecValues);
            // Any failure of the product lookup leads here, not just a missing option, and the
            // global lookup's code then replaces the first one.
            if (OrvaFailed(iRetCode))
                iRetCode = m_pStore->getOptionValues(ScanOptionPath::GlobalDefault(wstrName), vecValues);
            break;
        case Level::ContextWithoutProduct:
            iRetCode = m_pStore->GetScanOption(std::u16string(), m_strContextID, wstrName, vecValues);
            break;
        case Level::ProductContext:
            iRetCode = m_pStore->GetScanOption(m_wstrProductID, m_strContextID, wstrName, vecValues);
            break;
        }
        if (OrvaFailed(iRetCode)) return iRetCode;
        // Only the first value is delivered: "a", "b" yields "a". A lookup that succeeds with no
        // values yields empty text instead of an error.
        const std::u16string wstrText = vecValues.empty() ? std::u16string() : vecValues.front();

        if (pCommand->GetValueType() != CFG_VALUE_COMPLEX) return pCommand->SetWString(wstrText);
        ORVA_DataHandleWrapper value;
        if (ORVA_Msg_CreateDataHandle(0, &value.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
        // Decoding goes into a fresh handle, so SetComplex is reached only with a fully decoded
        // message and bad text leaves the command's value unset by this call.
        if (!DecodeDataHandle(value, wstrText)) return ORVA_E_DECODE_COMPLEX;
        return pCommand->SetComplex(value);
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

// Neither locks the file nor sets m_bChanged, so a batch holding only such commands ends without a
// save.
int32_t CScanOptionCmdHandler::HandleType5(IConfigCommand*) { return ORVA_S_OK; }

int32_t CScanOptionCmdHandler::HandleType6(IConfigCommand*) { return ORVA_S_OK; }
