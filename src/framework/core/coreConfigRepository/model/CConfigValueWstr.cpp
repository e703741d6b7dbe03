// CConfigValueWstr.cpp - wide-string configuration value.
#include "model/CConfigValueWstr.h"

#include <boost/numeric/conversion/cast.hpp>

#include "model/ConfigValueText.h"
#include "OrvaResult.h"

// Keeps numbers, characters and booleans as wide text and converts on every access. Getters read
// the stored text into a local, parse it at 64 bits and narrow to the requested type; setters
// render text first and hand it to StoreWString, so a failed rendering stores nothing. Unreadable
// text, a failed parse and a number out of range all give ORVA_E_REFUSED.
CConfigValueWstr::CConfigValueWstr() : CConfigValue(CFG_VALUE_WSTR) {}
CConfigValueWstr::~CConfigValueWstr() = default;

template <typename U>
int32_t CConfigValueWstr::GetSigned(U& out) {
    std::u16string wstrText;
    int64_t llValue = 0;
    if (!ReadWString(wstrText) || !orva_model::ParseIntegerText(wstrText, llValue)) return ORVA_E_REFUSED;
    try {
        // numeric_cast throws before the assignment, so a refused conversion leaves out untouched:
        // "300" parses, but GetInt8 refuses it.
        out = boost::numeric_cast<U>(llValue);
        return ORVA_S_OK;
    } catch (const boost::numeric::bad_numeric_cast&) {
        return ORVA_E_REFUSED;
    }
}

// The sign wraps at 64 bits, before narrowing: "-1" becomes 18446744073709551615, which GetUInt64
// returns and GetUInt32 refuses.
template <typename U>
int32_t CConfigValueWstr::GetUnsigned(U& out) {
    std::u16string wstrText;
    uint64_t ullValue = 0;
    if (!ReadWString(wstrText) || !orva_model::ParseIntegerText(wstrText, ullValue)) return ORVA_E_REFUSED;
    try {
        out = boost::numeric_cast<U>(ullValue);
        return ORVA_S_OK;
    } catch (const boost::numeric::bad_numeric_cast&) {
        return ORVA_E_REFUSED;
    }
}

// U must be wider than 8 bits, since RenderIntegerText rejects smaller types at compile time;
// those go through SetCharacter.
template <typename U>
int32_t CConfigValueWstr::SetNumber(U value) {
    std::u16string wstrText;
    if (!orva_model::RenderIntegerText(value, wstrText)) return ORVA_E_REFUSED;
    return StoreWString(wstrText);
}

// Does not mirror the 8-bit getters, which parse digits: code 53 stores "5" and reads back as 5,
// while code 65 stores "A", which they refuse.
int32_t CConfigValueWstr::SetCharacter(unsigned char ucCode) {
    std::u16string wstrText;
    if (!orva_model::RenderCharacterText(ucCode, wstrText)) return ORVA_E_REFUSED;
    return StoreWString(wstrText);
}

int32_t CConfigValueWstr::GetWString(std::u16string& wstrOut) {
    std::u16string wstrText;
    if (!ReadWString(wstrText)) return ORVA_E_REFUSED;
    // Swapping only after a successful read keeps the caller's string unchanged on refusal.
    wstrOut.swap(wstrText);
    return ORVA_S_OK;
}

int32_t CConfigValueWstr::GetUInt64(uint64_t& ullOut) { return GetUnsigned(ullOut); }
int32_t CConfigValueWstr::GetUInt32(uint32_t& uiOut) { return GetUnsigned(uiOut); }
int32_t CConfigValueWstr::GetUInt16(uint16_t& usOut) { return GetUnsigned(usOut); }
int32_t CConfigValueWstr::GetUInt8(uint8_t& ucOut) { return GetUnsigned(ucOut); }
int32_t CConfigValueWstr::GetInt64(int64_t& llOut) { return GetSigned(llOut); }
int32_t CConfigValueWstr::GetInt32(int32_t& iOut) { return GetSigned(iOut); }
int32_t CConfigValueWstr::GetInt16(int16_t& sOut) { return GetSigned(sOut); }
int32_t CConfigValueWstr::GetInt8(char& cOut) { return GetSigned(cOut); }

// Goes through the signed parse, so "-5" and "2" are true, "00" is false, and "true" or
// 9223372036854775808 is refused with bOut untouched.
int32_t CConfigValueWstr::GetBool(bool& bOut) {
    int64_t llValue = 0;
    int32_t iRetCode = GetSigned(llValue);
    if (iRetCode >= 0) bOut = llValue != 0;
    return iRetCode;
}

int32_t CConfigValueWstr::SetWString(const std::u16string& wstrIn) { return StoreWString(wstrIn); }
int32_t CConfigValueWstr::SetUInt64(const uint64_t& ullIn) { return SetNumber(ullIn); }
int32_t CConfigValueWstr::SetUInt32(const uint32_t& uiIn) { return SetNumber(uiIn); }
int32_t CConfigValueWstr::SetUInt16(const uint16_t& usIn) { return SetNumber(usIn); }
int32_t CConfigValueWstr::SetUInt8(const uint8_t& ucIn) { return SetCharacter(ucIn); }
int32_t CConfigValueWstr::SetInt64(const int64_t& llIn) { return SetNumber(llIn); }
int32_t CConfigValueWstr::SetInt32(const int32_t& iIn) { return SetNumber(iIn); }
int32_t CConfigValueWstr::SetInt16(const int16_t& sIn) { return SetNumber(sIn); }
// The cast maps negative chars to codes 128..255, so -1 is stored as character 0xFF.
int32_t CConfigValueWstr::SetInt8(const char& cIn) { return SetCharacter(static_cast<unsigned char>(cIn)); }
int32_t CConfigValueWstr::SetBool(const bool& bIn) {
    std::u16string wstrText;
    if (!orva_model::RenderBoolText(bIn, wstrText)) return ORVA_E_REFUSED;
    return StoreWString(wstrText);
}
