// FeatureConfigCmdHandler.cpp - configuration commands on the feature store.
#include "feature/FeatureConfigCmdHandler.h"

#include <new>

#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "feature/ComponentInfo.h"
#include "feature/ComponentInfoManager.h"
#include "feature/ComponentInfoMessage.h"
#include "feature/FeatureConfigManager.h"
#include "feature/ProductStatusMessage.h"
#include "model/IConfigCommand.h"

namespace {

// true when the message holds at least one value under the field.
bool HasField(const ORVA_DataHandleWrapper& message, uint32_t uiFieldID) {
    uint32_t uiCount = 0;
    return ORVA_Msg_GetSizeOf(message.m_hData, uiFieldID, &uiCount) >= 0 && uiCount > 0;
}

// Element 0x70017 of the input; 0 when absent (or not a 32-bit number).
int32_t ComponentsIdOf(const ORVA_DataHandleWrapper& input) {
    int32_t iComponentsID = 0;
    if (ORVA_Msg_GetInt32At(input.m_hData, kFieldComponentsID, 0, &iComponentsID) < 0) return 0;
    return iComponentsID;
}

} // namespace

std::u16string CFeatureConfigCmdHandler::ProductIdOf(const ORVA_Context& context) {
    constexpr size_t kMax = sizeof(context.wszProductID) / sizeof(context.wszProductID[0]);
    size_t uiLength = 0;
    while (uiLength < kMax && context.wszProductID[uiLength] != u'\0') ++uiLength;
    return std::u16string(context.wszProductID, uiLength);
}

CFeatureConfigCmdHandler::CFeatureConfigCmdHandler(FeatureConfigManager* pStore, const ORVA_Context& context)
    : m_pStore(pStore), m_Context(context), m_wstrProductID(ProductIdOf(context)) {}

CFeatureConfigCmdHandler::~CFeatureConfigCmdHandler() = default;

int32_t CFeatureConfigCmdHandler::HandleAdd(IConfigCommand* pCommand) {
    if (pCommand == nullptr) return ORVA_E_FAIL;
    const int32_t iRetCode = RunCommand(pCommand);
    m_bChanged = true;
    return iRetCode;
}

int32_t CFeatureConfigCmdHandler::HandleSet(IConfigCommand* pCommand) {
    if (pCommand == nullptr) return ORVA_E_FAIL;
    const int32_t iRetCode = RunCommand(pCommand);
    m_bChanged = true;
    return iRetCode;
}

int32_t CFeatureConfigCmdHandler::HandleRemove(IConfigCommand* pCommand) {
    if (pCommand == nullptr) return ORVA_E_FAIL;
    const int32_t iRetCode = RunCommand(pCommand);
    m_bChanged = true;
    return iRetCode;
}

int32_t CFeatureConfigCmdHandler::HandleGet(IConfigCommand* pCommand) {
    if (pCommand == nullptr) return ORVA_E_FAIL;
    return RunCommand(pCommand);
}

int32_t CFeatureConfigCmdHandler::HandleType5(IConfigCommand* pCommand) {
    if (pCommand == nullptr) return ORVA_E_FAIL;
    const int32_t iRetCode = RunCommand(pCommand);
    m_bChanged = true;
    return iRetCode;
}

int32_t CFeatureConfigCmdHandler::HandleType6(IConfigCommand*) { return ORVA_S_OK; }

int32_t CFeatureConfigCmdHandler::RunCommand(IConfigCommand* pCommand) {
    try {
        ORVA_DataHandleWrapper input;
        ORVA_DataHandleWrapper output;
        if (ORVA_Msg_CreateDataHandle(0, &input.m_hData) < 0 || ORVA_Msg_CreateDataHandle(0, &output.m_hData) < 0)
            return ORVA_E_OUT_OF_MEMORY;
        // A command without a complex value leaves the input empty, which
        // every operation below reads as "nothing given". The input then
        // designates the request's own nested message: only read from here on.
        (void)pCommand->GetComplex(input);
        const int32_t iRetCode = Dispatch(pCommand->GetConfigID(), pCommand->GetCommandType(), input, output);
        // The reply always carries a message, an empty one when the
        // operation wrote nothing. A command whose value is not complex
        // refuses it and keeps its own value: the caller asked in that type.
        (void)pCommand->SetComplex(output);
        return iRetCode;
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

int32_t CFeatureConfigCmdHandler::Dispatch(uint32_t uiConfigID, int32_t iCommandType, ORVA_DataHandleWrapper& input,
                                           ORVA_DataHandleWrapper& output) {
    if (m_pStore == nullptr) return ORVA_E_FAIL;
    switch (uiConfigID) {
    case ORVA_CFG_ID_PRODUCT_FS:
        return DispatchProductStatus(iCommandType, input, output);
    case ORVA_CFG_ID_COMPONENT_INFO:
        return DispatchComponentInfo(iCommandType, input, output);
    case ORVA_CFG_ID_FEATURE_MAPPING:
        return DispatchMapping(iCommandType, input, output);
    default:
        return ORVA_E_FAIL;
    }
}

int32_t CFeatureConfigCmdHandler::DispatchProductStatus(int32_t iCommandType, ORVA_DataHandleWrapper& input,
                                                        ORVA_DataHandleWrapper& output) {
    switch (iCommandType) {
    case CFG_CMD_ADD:
        return m_pStore->EditProductStatus(m_wstrProductID, input, output);
    case CFG_CMD_SET:
        // A set that names an old and a new product ID renames; any other
        // set edits the context's product.
        if (HasField(input, kFieldRenameOldProductID) && HasField(input, kFieldRenameNewProductID))
            return m_pStore->EditProductIDInProductStatus(input);
        return m_pStore->EditProductStatus(m_wstrProductID, input, output);
    case CFG_CMD_REMOVE:
        return m_pStore->RemoveProductStatus(m_wstrProductID);
    case CFG_CMD_GET:
        return m_pStore->GetProductStatus(m_wstrProductID, output);
    case CFG_CMD_TYPE5:
        return ORVA_E_FAIL;
    default:
        return ORVA_E_FUNCTION_UNKNOWN;
    }
}

int32_t CFeatureConfigCmdHandler::DispatchComponentInfo(int32_t iCommandType, ORVA_DataHandleWrapper& input,
                                                        ORVA_DataHandleWrapper& output) {
    switch (iCommandType) {
    case CFG_CMD_SET: {
        ComponentInfoManager* pComponents = m_pStore->ComponentInfo();
        if (pComponents == nullptr) return ORVA_E_FAIL;
        const int32_t iComponentsID = ComponentsIdOf(input);
        ComponentInfoList list;
        // A set without a list, or with one whose count does not match its
        // records, is refused: storing an empty or padded list would replace
        // the installed components (and their backup) with what nobody sent.
        if (!ReadComponentInfoList(input, list, ComponentCount::Exact)) return ORVA_E_REFUSED;
        // A list the store refuses (a text XML cannot hold) is not echoed:
        // the reply would claim what was not stored.
        const int32_t iRetCode = pComponents->SetComponents(iComponentsID, list);
        if (OrvaFailed(iRetCode)) return iRetCode;
        const int32_t iWritten = WriteComponentInfoList(output, list);
        return OrvaFailed(iWritten) ? iWritten : ORVA_S_OK;
    }
    case CFG_CMD_GET: {
        ComponentInfoManager* pComponents = m_pStore->ComponentInfo();
        if (pComponents == nullptr) return ORVA_E_FAIL;
        ComponentInfoList list;
        const int32_t iRetCode = pComponents->GetComponents(ComponentsIdOf(input), list);
        if (OrvaFailed(iRetCode)) return iRetCode;
        const int32_t iWritten = WriteComponentInfoList(output, list);
        return OrvaFailed(iWritten) ? iWritten : iRetCode;
    }
    case CFG_CMD_REMOVE:
        return ORVA_E_FAIL;
    default:
        return ORVA_E_FUNCTION_UNKNOWN;
    }
}

int32_t CFeatureConfigCmdHandler::DispatchMapping(int32_t iCommandType, ORVA_DataHandleWrapper& input,
                                                  ORVA_DataHandleWrapper& output) {
    switch (iCommandType) {
    case CFG_CMD_GET: {
        if (HasField(input, kFieldFeatureMappingDocument)) return m_pStore->UpdateMappingFromDocument(input, output);
        ComponentInfoList list;
        // No list: the mapping is matched against no installed component,
        // which still sets the update locations and reconciles the statuses.
        (void)ReadComponentInfoList(input, list);
        const int32_t iRetCode = m_pStore->MatchComponents(list);
        const int32_t iWritten = m_pStore->WriteMapping(output);
        return OrvaFailed(iWritten) ? iWritten : iRetCode;
    }
    case CFG_CMD_ADD:
    case CFG_CMD_SET:
    case CFG_CMD_REMOVE:
    case CFG_CMD_TYPE5:
        return ORVA_E_FAIL;
    default:
        return ORVA_E_FUNCTION_UNKNOWN;
    }
}
