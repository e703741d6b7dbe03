// OsUtf.h - the one UTF-8 / UTF-16 codec of the platform.
//
// Every conversion between the two forms in the tree goes through these
// functions, so all of them agree on what is malformed:
//   - UTF-8: a byte that cannot lead a sequence (0x80..0xC1, 0xF5..0xFF), a
//     lead byte without all of its continuation bytes (a wrong byte or the end
//     of the buffer), an overlong form, a surrogate code point (U+D800..
//     U+DFFF) and anything above U+10FFFF.
//   - UTF-16: a high surrogate not followed by a low one, and a low surrogate
//     not preceded by a high one.
// Two modes:
//   - Strict: the first malformed sequence fails the whole conversion and
//     leaves the output as it was.
//   - Replace: each malformed piece becomes one U+FFFD and the conversion
//     goes on. A UTF-8 piece is the longest start of a sequence that could
//     still have become valid (so "\xE2\x82" followed by "x" is one U+FFFD and
//     "x", but "\xE0\x80" is two: no valid sequence starts that way); in
//     UTF-16 each unpaired surrogate is one piece.
//
// No function reads at or past the length it was given, and none needs a
// terminator; U+0000 is an ordinary character. Nothing here touches the
// thread's last error (OsError.h): callers with an error contract set it.
#ifndef ORVA_OS_UTF_H
#define ORVA_OS_UTF_H

#include "OsApi.h"

#include <cstddef>
#include <string>
#include <string_view>

constexpr char32_t OS_UTF_REPLACEMENT_CHAR = 0xFFFD;
constexpr char32_t OS_UTF_MAX_CODE_POINT = 0x10FFFF;

enum class OsUtfMode {
    Strict,  // malformed input fails the conversion
    Replace, // malformed input becomes U+FFFD
};

// ---- one code point ----

// Decodes the UTF-8 sequence at pSrc[uiPos].
// On success: true, cpOut holds the code point, uiPos is past the sequence.
// On malformed input: false, cpOut is U+FFFD and uiPos is past the malformed
// piece (at least one byte), so a loop that goes on replaces piece by piece.
// With uiPos >= uiLength: false, cpOut is U+FFFD, uiPos unchanged.
// REQUIRES: pSrc points to uiLength readable bytes (or uiLength == 0).
[[nodiscard]] ORVA_OS_API bool OsUtf8DecodeOne(const char* pSrc, size_t uiLength, size_t& uiPos, char32_t& cpOut);

// Decodes the UTF-16 code point at pSrc[uiPos] (one unit, or a surrogate
// pair). Results as for OsUtf8DecodeOne; an unpaired surrogate is one unit.
// REQUIRES: pSrc points to uiLength readable units (or uiLength == 0).
[[nodiscard]] ORVA_OS_API bool OsUtf16DecodeOne(const char16_t* pSrc, size_t uiLength, size_t& uiPos,
                                                char32_t& cpOut);

// Writes the UTF-8 form of cp to acOut; returns the byte count (1..4), or 0
// (nothing written) when cp is a surrogate or above U+10FFFF.
[[nodiscard]] ORVA_OS_API size_t OsUtf8EncodeOne(char32_t cp, char (&acOut)[4]);

// Writes the UTF-16 form of cp to awcOut; returns the unit count (1 or 2), or
// 0 (nothing written) when cp is a surrogate or above U+10FFFF.
[[nodiscard]] ORVA_OS_API size_t OsUtf16EncodeOne(char32_t cp, char16_t (&awcOut)[2]);

// Byte count of cp in UTF-8 (1..4); 0 when cp is a surrogate or above U+10FFFF.
[[nodiscard]] ORVA_OS_API size_t OsUtf8Length(char32_t cp);

// ---- whole texts ----

// UTF-8 -> UTF-16 of all of svSrc.
// Strict: true with wstrOut replaced by the conversion; false on malformed
// input, wstrOut untouched.
// Replace: wstrOut is always replaced by the conversion; the result says
// whether the input was well-formed (false: something was replaced).
// May throw std::bad_alloc (wstrOut is then untouched).
[[nodiscard]] ORVA_OS_API bool OsUtf8ToUtf16(std::string_view svSrc, std::u16string& wstrOut, OsUtfMode eMode);

// UTF-16 -> UTF-8 of all of wsvSrc; results as for OsUtf8ToUtf16.
[[nodiscard]] ORVA_OS_API bool OsUtf16ToUtf8(std::u16string_view wsvSrc, std::string& strOut, OsUtfMode eMode);

// The Replace-mode conversions as values, for callers that always want text.
// May throw std::bad_alloc.
[[nodiscard]] ORVA_OS_API std::u16string OsUtf8ToUtf16Replacing(std::string_view svSrc);
[[nodiscard]] ORVA_OS_API std::string OsUtf16ToUtf8Replacing(std::u16string_view wsvSrc);

#endif // ORVA_OS_UTF_H
