// CConfigValue.cpp - base of the value classes: refusals and the value handle.
#include "model/CConfigValue.h"

#include <cstring>

#include "model/ConfigModelIDs.h"
#include "model/ModelMsgFields.h"
#include "OrvaResult.h"

CConfigValue::CConfigValue(int32_t iType) : m_iType(iType) {}

CConfigValue::~CConfigValue() = default;

int32_t CConfigValue::GetType() const { return m_iType; }

int32_t CConfigValue::GetWString(std::u16string&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetUInt64(uint64_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetUInt32(uint32_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetUInt16(uint16_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetUInt8(uint8_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetInt64(int64_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetInt32(int32_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetInt16(int16_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetInt8(char&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetBool(bool&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetComplex(ORVA_DataHandleWrapper&) { return ORVA_E_REFUSED; }

int32_t CConfigValue::SetWString(const std::u16string&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetUInt64(const uint64_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetUInt32(const uint32_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetUInt16(const uint16_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetUInt8(const uint8_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetInt64(const int64_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetInt32(const int32_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetInt16(const int16_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetInt8(const char&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetBool(const bool&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetComplex(const ORVA_DataHandleWrapper&) { return ORVA_E_REFUSED; }

int32_t CConfigValue::WriteTo(ORVA_DataHandleWrapper& target) {
    ORVA_Msg_PutInt32(target.m_hData, ID_DATA_CONFIG_VALUE_TYPE, m_iType);
    ORVA_Msg_PutData(target.m_hData, m_Data.m_hData);
    return ORVA_S_OK;
}

void CConfigValue::ShareData(MsgDataHandle hSource) {
    MsgDataHandle hShared{};
    if (hSource.ullRef != 0) ORVA_Msg_ShareDataHandle(hSource, &hShared);
    AdoptData(hShared);
}

void CConfigValue::AdoptData(MsgDataHandle& hNew) { orva_model::ReplaceHandle(m_Data, hNew); }

namespace {

// A new handle named ID_DATA_CONFIG_VALUE, or an empty one when the library
// cannot create it.
MsgDataHandle NewScalarHandle() {
    MsgDataHandle hNew{};
    if (ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &hNew) < 0) return MsgDataHandle{};
    return hNew;
}

} // namespace

int32_t CConfigValue::StoreInt32(int32_t iValue) {
    MsgDataHandle hNew = NewScalarHandle();
    if (hNew.ullRef == 0) return ORVA_E_REFUSED;
    ORVA_Msg_PutInt32(hNew, ID_DATA_CONFIG_VALUE, iValue);
    AdoptData(hNew);
    return ORVA_S_OK;
}

int32_t CConfigValue::StoreUInt32(uint32_t uiValue) {
    MsgDataHandle hNew = NewScalarHandle();
    if (hNew.ullRef == 0) return ORVA_E_REFUSED;
    ORVA_Msg_PutUInt32(hNew, ID_DATA_CONFIG_VALUE, uiValue);
    AdoptData(hNew);
    return ORVA_S_OK;
}

int32_t CConfigValue::StoreBinary(const void* pBytes, uint32_t uiByteCount) {
    MsgDataHandle hNew = NewScalarHandle();
    if (hNew.ullRef == 0) return ORVA_E_REFUSED;
    ORVA_Msg_PutBinary(hNew, ID_DATA_CONFIG_VALUE, pBytes, uiByteCount);
    AdoptData(hNew);
    return ORVA_S_OK;
}

int32_t CConfigValue::StoreWString(const std::u16string& wstrValue) {
    // The library counts in 32 bits; a longer text cannot travel.
    if (wstrValue.size() > UINT32_MAX) return ORVA_E_REFUSED;
    MsgDataHandle hNew = NewScalarHandle();
    if (hNew.ullRef == 0) return ORVA_E_REFUSED;
    ORVA_Msg_PutWString(hNew, ID_DATA_CONFIG_VALUE, wstrValue.data(), static_cast<uint32_t>(wstrValue.size()));
    AdoptData(hNew);
    return ORVA_S_OK;
}

int32_t CConfigValue::ReadInt32() const {
    int32_t iValue = 0;
    (void)orva_model::ReadInt32Field(m_Data.m_hData, ID_DATA_CONFIG_VALUE, 0, iValue); // absent reads as 0
    return iValue;
}

uint32_t CConfigValue::ReadUInt32() const {
    uint32_t uiValue = 0;
    (void)orva_model::ReadUInt32Field(m_Data.m_hData, ID_DATA_CONFIG_VALUE, 0, uiValue); // absent reads as 0
    return uiValue;
}

void CConfigValue::ReadBinary(void* pBytes, uint32_t uiByteCount) const {
    // The library writes only when the blob fits the buffer; a blob of
    // another length (a mistyped peer) leaves the zeroes.
    std::memset(pBytes, 0, uiByteCount);
    uint32_t uiCount = uiByteCount;
    ORVA_Msg_GetBinaryAt(m_Data.m_hData, ID_DATA_CONFIG_VALUE, 0, pBytes, uiByteCount, &uiCount);
}

bool CConfigValue::ReadWString(std::u16string& wstrOut) const {
    std::u16string wstrText;
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetWStringAt(m_Data.m_hData, ID_DATA_CONFIG_VALUE, 0, nullptr, 0, &uiLength) < 0 ||
        uiLength == 0) {
        wstrOut.swap(wstrText);
        return true;
    }
    if (!orva_model::ReadWStringField(m_Data.m_hData, ID_DATA_CONFIG_VALUE, wstrText)) {
        // The element exists and has characters, so only memory can be short.
        return false;
    }
    wstrOut.swap(wstrText);
    return true;
}
