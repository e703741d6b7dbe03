// CConfigValueInt.cpp - integer configuration values.
#include "model/CConfigValueInt.h"

#include <boost/numeric/conversion/cast.hpp>

#include "model/ConfigValueText.h"
#include "OrvaResult.h"

namespace {

// Implements the integer values for eight types from one template. Load and Store pick the element
// kind for T, and the other methods reach the content through them. Numeric getters and setters
// pass through GetAs and SetFrom, which refuse out-of-range numbers, while text and boolean access
// follow their own rules. The 8-bit types are split off here because their text form is a
// character.
template <typename T>
constexpr bool IsCharacterType() {
    return std::is_same<T, char>::value || std::is_same<T, unsigned char>::value;
}

} // namespace

template <typename T>
CConfigValueInt<T>::CConfigValueInt() : CConfigValue(ConfigValueIntTypeCode<T>()) {}

template <typename T>
CConfigValueInt<T>::~CConfigValueInt() = default;

template <typename T>
T CConfigValueInt<T>::Load() const {
    if constexpr (std::is_same<T, int>::value) {
        return ReadInt32();
    } else if constexpr (std::is_same<T, unsigned int>::value) {
        return ReadUInt32();
    } else {
        // ReadBinary fills all sizeof(T) bytes, so a missing blob gives 0. A shorter one is
        // zero-extended, not sign-extended: a received single byte 0xFF reads as 255 in a short.
        T value = 0;
        ReadBinary(&value, sizeof(T));
        return value;
    }
}

// The branches must mirror Load: an int stored as a blob would be a mistyped element to ReadInt32
// and read back as 0.
template <typename T>
int32_t CConfigValueInt<T>::Store(T value) {
    if constexpr (std::is_same<T, int>::value) {
        return StoreInt32(value);
    } else if constexpr (std::is_same<T, unsigned int>::value) {
        return StoreUInt32(value);
    } else {
        return StoreBinary(&value, sizeof(T));
    }
}

template <typename T>
template <typename U>
int32_t CConfigValueInt<T>::GetAs(U& out) {
    try {
        // numeric_cast throws before the assignment happens, so a refused read leaves the output
        // untouched: a held 300 asked for as uint8_t, or -1 as any unsigned type.
        out = boost::numeric_cast<U>(Load());
        return ORVA_S_OK;
    } catch (const boost::numeric::bad_numeric_cast&) {
        return ORVA_E_REFUSED;
    }
}

template <typename T>
template <typename U>
int32_t CConfigValueInt<T>::SetFrom(const U& in) {
    T value;
    try {
        // Conversion finishes before Store is called, so 70000 offered to a short value is refused
        // with the old content intact.
        value = boost::numeric_cast<T>(in);
    } catch (const boost::numeric::bad_numeric_cast&) {
        return ORVA_E_REFUSED;
    }
    return Store(value);
}

template <typename T>
int32_t CConfigValueInt<T>::GetWString(std::u16string& wstrOut) {
    bool bDone;
    if constexpr (IsCharacterType<T>()) {
        // char is signed here, so a held -23 is passed on as character code 233.
        bDone = orva_model::RenderCharacterText(static_cast<unsigned char>(Load()), wstrOut);
    } else {
        bDone = orva_model::RenderIntegerText(Load(), wstrOut);
    }
    return bDone ? ORVA_S_OK : ORVA_E_REFUSED;
}

template <typename T>
int32_t CConfigValueInt<T>::GetUInt64(uint64_t& ullOut) { return GetAs(ullOut); }
template <typename T>
int32_t CConfigValueInt<T>::GetUInt32(uint32_t& uiOut) { return GetAs(uiOut); }
template <typename T>
int32_t CConfigValueInt<T>::GetUInt16(uint16_t& usOut) { return GetAs(usOut); }
template <typename T>
int32_t CConfigValueInt<T>::GetUInt8(uint8_t& ucOut) { return GetAs(ucOut); }
template <typename T>
int32_t CConfigValueInt<T>::GetInt64(int64_t& llOut) { return GetAs(llOut); }
template <typename T>
int32_t CConfigValueInt<T>::GetInt32(int32_t& iOut) { return GetAs(iOut); }
template <typename T>
int32_t CConfigValueInt<T>::GetInt16(int16_t& sOut) { return GetAs(sOut); }
template <typename T>
int32_t CConfigValueInt<T>::GetInt8(char& cOut) { return GetAs(cOut); }

template <typename T>
int32_t CConfigValueInt<T>::GetBool(bool& bOut) {
    // Compares with zero instead of range-converting, so 2 and -1 both give true and no held
    // number is refused.
    bOut = Load() != 0;
    return ORVA_S_OK;
}

template <typename T>
int32_t CConfigValueInt<T>::SetWString(const std::u16string& wstrIn) {
    if constexpr (IsCharacterType<T>()) {
        // The 8-bit types are characters to the text rules, and a character
        // is no decimal number: there is nothing to parse.
        (void)wstrIn;
        // Text therefore does not round-trip for these types: a held 65 renders as "A", yet
        // setting "A" is refused.
        return ORVA_E_REFUSED;
    } else {
        T value = 0;
        if (!orva_model::ParseIntegerText(wstrIn, value)) return ORVA_E_REFUSED;
        return Store(value);
    }
}

template <typename T>
int32_t CConfigValueInt<T>::SetUInt64(const uint64_t& ullIn) { return SetFrom(ullIn); }
template <typename T>
int32_t CConfigValueInt<T>::SetUInt32(const uint32_t& uiIn) { return SetFrom(uiIn); }
template <typename T>
int32_t CConfigValueInt<T>::SetUInt16(const uint16_t& usIn) { return SetFrom(usIn); }
template <typename T>
int32_t CConfigValueInt<T>::SetUInt8(const uint8_t& ucIn) { return SetFrom(ucIn); }
template <typename T>
int32_t CConfigValueInt<T>::SetInt64(const int64_t& llIn) { return SetFrom(llIn); }
template <typename T>
int32_t CConfigValueInt<T>::SetInt32(const int32_t& iIn) { return SetFrom(iIn); }
template <typename T>
int32_t CConfigValueInt<T>::SetInt16(const int16_t& sIn) { return SetFrom(sIn); }
template <typename T>
int32_t CConfigValueInt<T>::SetInt8(const char& cIn) { return SetFrom(cIn); }

template <typename T>
int32_t CConfigValueInt<T>::SetBool(const bool& bIn) {
    // Both numbers fit every T, so no range check is needed and only Store can refuse.
    return Store(bIn ? T(1) : T(0));
}

// The member definitions live in this source file and the header declares these instantiations
// extern, so the two lists must match; a type named only in the header would fail to link.
template class CConfigValueInt<char>;
template class CConfigValueInt<short>;
template class CConfigValueInt<int>;
template class CConfigValueInt<int64_t>;
template class CConfigValueInt<unsigned char>;
template class CConfigValueInt<unsigned short>;
template class CConfigValueInt<unsigned int>;
template class CConfigValueInt<uint64_t>;
