// ConfigValueText.h - the text rules of configuration values: how numbers and
// booleans are rendered as wide text and parsed back. Internal to the model.
//
// Rules (independent of any locale the process installs):
//  - Rendering: decimal digits, "-" for negative numbers, no sign, padding or
//    grouping otherwise. The 8-bit types are characters: the byte becomes the
//    one character whose code is the byte (0x00..0xFF).
//  - Integer parsing: optional "+" or "-", then one or more decimal digits,
//    nothing else (no white space; the empty text fails). Signed targets need
//    the magnitude to fit; unsigned targets need the digits to fit and a
//    leading "-" negates modulo 2^width ("-1" as 32-bit is 4294967295).
//  - Boolean parsing: see ParseBoolText.
// No function throws.
#ifndef ORVA_CONFIG_VALUE_TEXT_H
#define ORVA_CONFIG_VALUE_TEXT_H

#include <cstdint>
#include <string>

namespace orva_model {

// Integer text -> number of type T (short, int, int64_t and their unsigned
// forms). Returns false and leaves out untouched when the text does not parse
// or does not fit.
template <typename T>
[[nodiscard]] bool ParseIntegerText(const std::u16string& wstrText, T& out);

// Boolean text: ends in "0" or "1"; a single character is that digit;
// otherwise it may begin with "+", or with "-" only when the final digit is
// "0", and everything between that sign and the final digit is "0". True when
// the final digit is "1". Returns false (out untouched) for anything else.
[[nodiscard]] bool ParseBoolText(const std::u16string& wstrText, bool& out);

// Decimal text of a number (any integer type other than the 8-bit ones).
// Returns false only when memory is short (out untouched).
template <typename T>
[[nodiscard]] bool RenderIntegerText(T value, std::u16string& out);

// The single character whose code is the byte. Returns false only when memory
// is short (out untouched).
[[nodiscard]] bool RenderCharacterText(unsigned char ucByte, std::u16string& out);

// "1" or "0".
[[nodiscard]] bool RenderBoolText(bool bValue, std::u16string& out);

} // namespace orva_model

#endif // ORVA_CONFIG_VALUE_TEXT_H
