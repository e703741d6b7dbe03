// CConfigValueComplex.cpp - complex configuration value.
#include "model/CConfigValueComplex.h"

#include "model/ConfigModelIDs.h"
#include "model/ModelMsgFields.h"
#include "OrvaResult.h"

CConfigValueComplex::CConfigValueComplex() : CConfigValue(CFG_VALUE_COMPLEX) {}
CConfigValueComplex::~CConfigValueComplex() = default;

int32_t CConfigValueComplex::GetComplex(ORVA_DataHandleWrapper& out) {
    // A value without its nested message hands back `out` as it was (the
    // empty complex value); that is still a value, not a failure.
    (void)orva_model::FetchNested(HeldMessage(), m_uiNestedNameID, 0, out);
    return ORVA_S_OK;
}

int32_t CConfigValueComplex::SetComplex(const ORVA_DataHandleWrapper& in) {
    // An empty source has no name and nothing to carry; storing it would
    // report success for a value that holds nothing.
    uint32_t uiNameID = 0;
    if (in.m_hData.ullRef == 0 || ORVA_Msg_GetNameID(in.m_hData, &uiNameID) < 0) return ORVA_E_REFUSED;
    MsgDataHandle hNew{};
    if (ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &hNew) < 0) return ORVA_E_REFUSED;
    ORVA_Msg_PutUInt32(hNew, ID_DATA_CONFIG_VALUE, uiNameID);
    ORVA_Msg_PutData(hNew, in.m_hData);
    if (!AdoptData(hNew)) {
        ORVA_Msg_DestroyDataHandle(&hNew);
        return ORVA_E_REFUSED;
    }
    m_uiNestedNameID = uiNameID;
    return ORVA_S_OK;
}
