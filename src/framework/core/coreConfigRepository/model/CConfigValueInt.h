// CConfigValueInt.h - integer configuration values, one class per integer type:
//
//   T               code  element that holds the value
//   char             3    binary, 1 byte
//   short            4    binary, 2 bytes (little-endian, as the platform)
//   int              5    signed 32-bit
//   int64_t          6    binary, 8 bytes
//   unsigned char    7    binary, 1 byte
//   unsigned short   8    binary, 2 bytes
//   unsigned int     9    unsigned 32-bit
//   uint64_t        10    binary, 8 bytes
//
// Conversions: every integer getter and setter is a range-checked conversion
// (boost::numeric_cast; an overflow refuses). GetBool is "not zero", SetBool
// stores 1 or 0. GetWString renders the decimal text, except for the two
// 8-bit types, which render as the one character of that code. SetWString
// parses the decimal text of T and refuses always for the 8-bit types.
// GetComplex/SetComplex refuse. See CConfigValue.h for the invariants.
#ifndef ORVA_CCONFIG_VALUE_INT_H
#define ORVA_CCONFIG_VALUE_INT_H

#include <cstdint>
#include <type_traits>

#include "model/CConfigValue.h"

static_assert(std::is_signed<char>::value, "CFG_VALUE_INT8 is held in a signed char");

// The type code of CConfigValueInt<T>; 0 for types that have no class.
template <typename T>
[[nodiscard]] constexpr int32_t ConfigValueIntTypeCode() {
    if (std::is_same<T, char>::value) return CFG_VALUE_INT8;
    if (std::is_same<T, short>::value) return CFG_VALUE_INT16;
    if (std::is_same<T, int>::value) return CFG_VALUE_INT32;
    if (std::is_same<T, int64_t>::value) return CFG_VALUE_INT64;
    if (std::is_same<T, unsigned char>::value) return CFG_VALUE_UINT8;
    if (std::is_same<T, unsigned short>::value) return CFG_VALUE_UINT16;
    if (std::is_same<T, unsigned int>::value) return CFG_VALUE_UINT32;
    if (std::is_same<T, uint64_t>::value) return CFG_VALUE_UINT64;
    return 0;
}

template <typename T>
class CConfigValueInt : public CConfigValue {
    static_assert(ConfigValueIntTypeCode<T>() != 0, "no configuration value class for this type");

public:
    // An empty value (never set); the factory gives it a value handle.
    CConfigValueInt();
    ~CConfigValueInt() override;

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
    // The held number; 0 when never set.
    T Load() const;
    [[nodiscard]] int32_t Store(T value);
    template <typename U>
    [[nodiscard]] int32_t GetAs(U& out);
    template <typename U>
    [[nodiscard]] int32_t SetFrom(const U& in);
};

extern template class CConfigValueInt<char>;
extern template class CConfigValueInt<short>;
extern template class CConfigValueInt<int>;
extern template class CConfigValueInt<int64_t>;
extern template class CConfigValueInt<unsigned char>;
extern template class CConfigValueInt<unsigned short>;
extern template class CConfigValueInt<unsigned int>;
extern template class CConfigValueInt<uint64_t>;

#endif // ORVA_CCONFIG_VALUE_INT_H
