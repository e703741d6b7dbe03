// ConfigValueFactory.cpp - creation and decoding of configuration values.
#include "model/ConfigValueFactory.h"

#include <new>

#include "model/CConfigValueBool.h"
#include "model/CConfigValueComplex.h"
#include "model/CConfigValueInt.h"
#include "model/CConfigValueWstr.h"
#include "model/ConfigModelIDs.h"
#include "model/ModelMsgFields.h"

namespace {

// The object of the class of iType, without a value handle; empty for an
// unknown code or on allocation failure.
ConfigValuePtr ConstructValue(int32_t iType) {
    try {
        switch (iType) {
        case CFG_VALUE_COMPLEX: return std::make_shared<CConfigValueComplex>();
        case CFG_VALUE_BOOL: return std::make_shared<CConfigValueBool>();
        case CFG_VALUE_INT8: return std::make_shared<CConfigValueInt<char>>();
        case CFG_VALUE_INT16: return std::make_shared<CConfigValueInt<short>>();
        case CFG_VALUE_INT32: return std::make_shared<CConfigValueInt<int>>();
        case CFG_VALUE_INT64: return std::make_shared<CConfigValueInt<int64_t>>();
        case CFG_VALUE_UINT8: return std::make_shared<CConfigValueInt<unsigned char>>();
        case CFG_VALUE_UINT16: return std::make_shared<CConfigValueInt<unsigned short>>();
        case CFG_VALUE_UINT32: return std::make_shared<CConfigValueInt<unsigned int>>();
        case CFG_VALUE_UINT64: return std::make_shared<CConfigValueInt<uint64_t>>();
        case CFG_VALUE_WSTR: return std::make_shared<CConfigValueWstr>();
        default: return ConfigValuePtr();
        }
    } catch (const std::bad_alloc&) {
        return ConfigValuePtr();
    }
}

} // namespace

ConfigValuePtr CreateConfigValue(int32_t iType) { return ConstructValue(iType); }

ConfigValuePtr ReadConfigValue(MsgDataHandle hCommand) {
    ORVA_DataHandleWrapper scratch;
    return ReadConfigValue(hCommand, scratch);
}

ConfigValuePtr ReadConfigValue(MsgDataHandle hCommand, ORVA_DataHandleWrapper& scratch) {
    return ReadConfigValue(hCommand, scratch, nullptr);
}

ConfigValuePtr ReadConfigValue(MsgDataHandle hCommand, ORVA_DataHandleWrapper& scratch, bool* pbComplex) {
    int32_t iType = 0;
    // No type field reads as type 0, which constructs no value.
    (void)orva_model::ReadInt32Field(hCommand, ID_DATA_CONFIG_VALUE_TYPE, 0, iType);
    if (pbComplex != nullptr) {
        *pbComplex = iType == CFG_VALUE_COMPLEX;
        if (*pbComplex) return ConfigValuePtr();
    }
    ConfigValuePtr spValue = ConstructValue(iType);
    if (!spValue) return spValue;

    if (iType == CFG_VALUE_COMPLEX) {
        // GetComplex hands out the nested message inside the request itself.
        ORVA_DataHandleWrapper fetched;
        // No value message came: the value stays never set.
        if (!orva_model::FetchNested(hCommand, ID_DATA_CONFIG_VALUE, 0, fetched)) return spValue;
        spValue->ShareData(fetched.m_hData);
        uint32_t uiNestedNameID = 0;
        // Without one the nested name is 0, and GetComplex finds nothing.
        (void)orva_model::ReadUInt32Field(fetched.m_hData, ID_DATA_CONFIG_VALUE, 0, uiNestedNameID);
        static_cast<CConfigValueComplex*>(spValue.get())->SetNestedNameID(uiNestedNameID);
        return spValue;
    }

    // A copy into the scratch message: the command's own nested message is
    // only read, and stays kept as bytes inside it.
    if (scratch.m_hData.ullRef == 0) {
        if (ORVA_Msg_CreateDataHandle(0, &scratch.m_hData) < 0) return ConfigValuePtr();
        // Room for a value handle with a short text, which later values
        // reuse (a hint).
        (void)ORVA_Msg_Reserve(scratch.m_hData, 1, 64);
    }
    if (ORVA_Msg_ReadDataAt(hCommand, ID_DATA_CONFIG_VALUE, 0, &scratch.m_hData) < 0) {
        return spValue; // no value message (or not a message): never set
    }
    if (!spValue->TakeReceived(scratch.m_hData)) return ConfigValuePtr();
    return spValue;
}
