// ConfigValueText.cpp - rendering and parsing of value texts.
//
// Both directions are written out by hand over the digits (parsing) and
// std::to_chars (rendering) rather than a stream-based cast: streams consult
// the process's global locale, and a host that installs one with digit
// grouping would otherwise make 1234567 render as "1,234,567" and "1,234"
// parse as a number. Nothing here reads a locale.
#include "model/ConfigValueText.h"

#include <charconv>
#include <limits>
#include <new>
#include <type_traits>

namespace orva_model {

template <typename T>
bool ParseIntegerText(const std::u16string& wstrText, T& out) {
    static_assert(sizeof(T) > 1, "8-bit types are characters; parse a wider type");
    static_assert(std::is_integral<T>::value, "integer types only");
    using Magnitude = typename std::make_unsigned<T>::type;
    constexpr Magnitude kMax = std::numeric_limits<Magnitude>::max();

    size_t uiPos = 0;
    bool bNegative = false;
    if (!wstrText.empty() && (wstrText[0] == u'+' || wstrText[0] == u'-')) {
        bNegative = wstrText[0] == u'-';
        uiPos = 1;
    }
    if (uiPos == wstrText.size()) return false; // "", "+", "-": no digits

    // The magnitude must fit the unsigned form of T, leading zeros included
    // ("0000000000000000000001" is 1).
    Magnitude magnitude = 0;
    for (; uiPos < wstrText.size(); ++uiPos) {
        const char16_t wc = wstrText[uiPos];
        if (wc < u'0' || wc > u'9') return false;
        const Magnitude digit = static_cast<Magnitude>(wc - u'0');
        if (magnitude > (kMax - digit) / 10) return false;
        magnitude = static_cast<Magnitude>(magnitude * 10 + digit);
    }

    if (std::is_unsigned<T>::value) {
        // A leading "-" negates modulo 2^width: "-1" is the largest value.
        out = static_cast<T>(bNegative ? static_cast<Magnitude>(Magnitude(0) - magnitude) : magnitude);
        return true;
    }
    // Signed: the magnitude reaches one further below zero than above it.
    const Magnitude limit = static_cast<Magnitude>(std::numeric_limits<T>::max());
    if (!bNegative) {
        if (magnitude > limit) return false;
        out = static_cast<T>(magnitude);
    } else {
        if (magnitude > static_cast<Magnitude>(limit + 1)) return false;
        // -(magnitude - 1) - 1 stays in range even for the most negative value.
        out = magnitude == 0 ? T(0) : static_cast<T>(-static_cast<T>(magnitude - 1) - 1);
    }
    return true;
}

template bool ParseIntegerText<short>(const std::u16string&, short&);
template bool ParseIntegerText<int>(const std::u16string&, int&);
template bool ParseIntegerText<int64_t>(const std::u16string&, int64_t&);
template bool ParseIntegerText<unsigned short>(const std::u16string&, unsigned short&);
template bool ParseIntegerText<unsigned int>(const std::u16string&, unsigned int&);
template bool ParseIntegerText<uint64_t>(const std::u16string&, uint64_t&);

bool ParseBoolText(const std::u16string& wstrText, bool& out) {
    const size_t uiLength = wstrText.size();
    if (uiLength == 0) return false;
    const char16_t wcLast = wstrText[uiLength - 1];
    if (wcLast != u'0' && wcLast != u'1') return false;
    size_t uiFirst = 0;
    if (uiLength > 1) {
        if (wstrText[0] == u'+') {
            uiFirst = 1;
        } else if (wstrText[0] == u'-') {
            if (wcLast != u'0') return false;
            uiFirst = 1;
        }
    }
    for (size_t i = uiFirst; i + 1 < uiLength; ++i) {
        if (wstrText[i] != u'0') return false;
    }
    out = wcLast == u'1';
    return true;
}

template <typename T>
bool RenderIntegerText(T value, std::u16string& out) {
    static_assert(sizeof(T) > 1, "8-bit types render as characters");
    // 20 digits and a sign cover every 64-bit value.
    char szDigits[24];
    const std::to_chars_result result = std::to_chars(szDigits, szDigits + sizeof(szDigits), value);
    if (result.ec != std::errc()) return false;
    try {
        out.assign(szDigits, result.ptr);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

template bool RenderIntegerText<short>(short, std::u16string&);
template bool RenderIntegerText<int>(int, std::u16string&);
template bool RenderIntegerText<int64_t>(int64_t, std::u16string&);
template bool RenderIntegerText<unsigned short>(unsigned short, std::u16string&);
template bool RenderIntegerText<unsigned int>(unsigned int, std::u16string&);
template bool RenderIntegerText<uint64_t>(uint64_t, std::u16string&);

bool RenderCharacterText(unsigned char ucByte, std::u16string& out) {
    try {
        out.assign(1, static_cast<char16_t>(ucByte));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RenderBoolText(bool bValue, std::u16string& out) {
    try {
        out.assign(1, bValue ? u'1' : u'0');
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orva_model
