// CConfigValueBool.cpp - boolean configuration value.
#include "model/CConfigValueBool.h"

#include "model/ConfigValueText.h"
#include "OrvaResult.h"

// Implements a value held as one signed 32-bit number, written as 1 or 0 and read back as a truth
// value. Getters go through Load and turn the result into a number or a text; setters reduce their
// input to 1 or 0 and return what StoreInt32 reports.
CConfigValueBool::CConfigValueBool() : CConfigValue(CFG_VALUE_BOOL) {}
CConfigValueBool::~CConfigValueBool() = default;

// Nonzero counts as true, so a received element holding 5 reads as true; a value never set reads
// as false.
bool CConfigValueBool::Load() const { return ReadInt32() != 0; }

// Yields exactly 1 or 0, which fits each requested type, so this path has no range check and no
// refusal.
template <typename U>
int32_t CConfigValueBool::GetNumber(U& out) {
    out = Load() ? U(1) : U(0);
    return ORVA_S_OK;
}

int32_t CConfigValueBool::GetWString(std::u16string& wstrOut) {
    return orva_model::RenderBoolText(Load(), wstrOut) ? ORVA_S_OK : ORVA_E_REFUSED;
}
int32_t CConfigValueBool::GetUInt64(uint64_t& ullOut) { return GetNumber(ullOut); }
int32_t CConfigValueBool::GetUInt32(uint32_t& uiOut) { return GetNumber(uiOut); }
int32_t CConfigValueBool::GetUInt16(uint16_t& usOut) { return GetNumber(usOut); }
int32_t CConfigValueBool::GetUInt8(uint8_t& ucOut) { return GetNumber(ucOut); }
int32_t CConfigValueBool::GetInt64(int64_t& llOut) { return GetNumber(llOut); }
int32_t CConfigValueBool::GetInt32(int32_t& iOut) { return GetNumber(iOut); }
int32_t CConfigValueBool::GetInt16(int16_t& sOut) { return GetNumber(sOut); }
int32_t CConfigValueBool::GetInt8(char& cOut) { return GetNumber(cOut); }
int32_t CConfigValueBool::GetBool(bool& bOut) { return GetNumber(bOut); }

int32_t CConfigValueBool::SetWString(const std::u16string& wstrIn) {
    // Parsing into a local keeps refused text away from StoreInt32, so the stored value stays as
    // it was.
    bool bValue = false;
    if (!orva_model::ParseBoolText(wstrIn, bValue)) return ORVA_E_REFUSED;
    return StoreInt32(bValue ? 1 : 0);
}
// The comparison runs at full width before narrowing: 0x100000000 stores 1, where a cast to 32
// bits would store 0.
int32_t CConfigValueBool::SetUInt64(const uint64_t& ullIn) { return StoreInt32(ullIn != 0 ? 1 : 0); }
int32_t CConfigValueBool::SetUInt32(const uint32_t& uiIn) { return StoreInt32(uiIn != 0 ? 1 : 0); }
int32_t CConfigValueBool::SetUInt16(const uint16_t& usIn) { return StoreInt32(usIn != 0 ? 1 : 0); }
int32_t CConfigValueBool::SetUInt8(const uint8_t& ucIn) { return StoreInt32(ucIn != 0 ? 1 : 0); }
int32_t CConfigValueBool::SetInt64(const int64_t& llIn) { return StoreInt32(llIn != 0 ? 1 : 0); }
int32_t CConfigValueBool::SetInt32(const int32_t& iIn) { return StoreInt32(iIn != 0 ? 1 : 0); }
int32_t CConfigValueBool::SetInt16(const int16_t& sIn) { return StoreInt32(sIn != 0 ? 1 : 0); }
int32_t CConfigValueBool::SetInt8(const char& cIn) { return StoreInt32(cIn != 0 ? 1 : 0); }
int32_t CConfigValueBool::SetBool(const bool& bIn) { return StoreInt32(bIn ? 1 : 0); }
