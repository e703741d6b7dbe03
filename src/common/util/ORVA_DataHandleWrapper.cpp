// ORVA_DataHandleWrapper.cpp - owning wrapper around one message data handle.
#include "ORVA_DataHandleWrapper.h"

// Owns one message data handle, destroyed with the wrapper, and keeps a read index per name ID so
// that repeated reads step through successive entries.
ORVA_DataHandleWrapper::ORVA_DataHandleWrapper() : m_hData{} {}

ORVA_DataHandleWrapper::~ORVA_DataHandleWrapper() {
    // A zero ullRef marks an empty wrapper, which has nothing to destroy.
    if (m_hData.ullRef != 0) ORVA_Msg_DestroyDataHandle(&m_hData);
}

int32_t ORVA_DataHandleWrapper::ReadNext(uint32_t uiNameID, MsgDataHandle* phOut) {
    if (phOut == nullptr) return ORVA_MSG_E_INVALIDARG;
    auto it = m_ReadPositions.find(uiNameID);
    uint32_t uiIndex = it == m_ReadPositions.end() ? 0 : it->second;
    int32_t iRet = ORVA_Msg_ReadDataAt(m_hData, uiNameID, uiIndex, phOut);
    // Only a successful read advances the index, so a failed one is retried at the same place;
    // after successes at 0 and 1 it holds 2.
    if (iRet >= 0) m_ReadPositions[uiNameID] = uiIndex + 1;
    return iRet;
}

uint32_t ORVA_DataHandleWrapper::ReadPosition(uint32_t uiNameID) const {
    auto it = m_ReadPositions.find(uiNameID);
    return it == m_ReadPositions.end() ? 0 : it->second;
}
