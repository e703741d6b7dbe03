// CConfigValueWstr.h - wide-string configuration value (type code 11).
//
// Stored as a wide-string element, length in characters, no terminator.
// Conversions:
//   GetWString the stored text; signed integer getters parse the text as a
//   signed 64-bit number, unsigned ones as an unsigned 64-bit number ("-"
//   wraps), then a range-checked conversion; GetBool parses as signed 64-bit
//   and answers "not zero". SetWString stores the text; integer setters store
//   the decimal text, except SetInt8/SetUInt8, which store the one character
//   of that code; SetBool stores "1" or "0". GetComplex/SetComplex refuse.
// See CConfigValue.h for the invariants every value keeps.
#ifndef ORVA_CCONFIG_VALUE_WSTR_H
#define ORVA_CCONFIG_VALUE_WSTR_H

#include "model/CConfigValue.h"

class CConfigValueWstr : public CConfigValue {
public:
    // An empty value (never set); the factory gives it a value handle.
    CConfigValueWstr();
    ~CConfigValueWstr() override;

    [[nodiscard]] int32_t GetWString(std::u16string& wstrOut) override;
    [[nodiscard]] int32_t GetUInt64(uint64_t& ullOut) override;
    [[nodiscard]] int32_t GetUInt32(uint32_t& uiOut) override;
    [[nodiscard]] int32_t GetUInt16(uint16_t& usOut) override;
    [[nodiscard]] int32_t GetUInt8(uint8_t& ucOut) override;
    [[nodiscard]] int32_t GetInt64(int64_t& llOut) override;
    [[nodiscard]] int32_t GetInt32(int32_t& iOut) override;
    [[nodiscard]] int32_t GetInt16(int16_t& sOut) override;
    [[nodiscard]] int32_t GetInt8(char& cOut) override;
    [[nodiscard]] int32_t GetBool(bool& bOut) override;

    [[nodiscard]] int32_t SetWString(const std::u16string& wstrIn) override;
    [[nodiscard]] int32_t SetUInt64(const uint64_t& ullIn) override;
    [[nodiscard]] int32_t SetUInt32(const uint32_t& uiIn) override;
    [[nodiscard]] int32_t SetUInt16(const uint16_t& usIn) override;
    [[nodiscard]] int32_t SetUInt8(const uint8_t& ucIn) override;
    [[nodiscard]] int32_t SetInt64(const int64_t& llIn) override;
    [[nodiscard]] int32_t SetInt32(const int32_t& iIn) override;
    [[nodiscard]] int32_t SetInt16(const int16_t& sIn) override;
    [[nodiscard]] int32_t SetInt8(const char& cIn) override;
    [[nodiscard]] int32_t SetBool(const bool& bIn) override;

private:
    // Parses the stored text as signed (or unsigned) 64-bit, then narrows.
    template <typename U>
    [[nodiscard]] int32_t GetSigned(U& out);
    template <typename U>
    [[nodiscard]] int32_t GetUnsigned(U& out);
    template <typename U>
    [[nodiscard]] int32_t SetNumber(U value);
    [[nodiscard]] int32_t SetCharacter(unsigned char ucCode);
};

#endif // ORVA_CCONFIG_VALUE_WSTR_H
