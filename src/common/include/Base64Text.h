// Base64Text.h - the base64 text form in which a whole message is stored
// inside configuration files.
//
// Alphabet A-Z a-z 0-9 + / (RFC 4648), "=" as fill. Line breaking: the text
// of the complete 3-byte groups is cut into lines of 76 characters, each
// complete line followed by CR LF; the last, shorter piece (possibly none)
// has no line break. The 2 or 3 characters of a trailing 1 or 2 bytes and
// their fill follow directly, so 57 bytes give 76 characters + CR LF and 58
// bytes 76 characters, CR LF and 4 characters.
//
// Decoding is lenient: every character outside the alphabet ("=", CR, LF,
// blanks, anything else) is skipped; a group of k < 4 characters at the end
// yields floor(6k/8) bytes. A NUL where a group begins ends the text (inside
// a group it is skipped like any other character); decoding never reads past
// the given length.
//
// Neither function throws; both are thread-safe.
#ifndef ORVA_BASE64_TEXT_H
#define ORVA_BASE64_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Length of the text for uiByteCount input bytes, line breaks included.
size_t Base64EncodedLength(size_t uiByteCount);

// Replaces strOut with the text of the bytes. Returns false (strOut empty)
// when memory cannot be had; pBytes may be null only with uiByteCount 0.
[[nodiscard]] bool Base64EncodeLines(const uint8_t* pBytes, size_t uiByteCount, std::string& strOut);

// Replaces vOut with the bytes of the first uiLength characters of pszText.
// Returns false (vOut empty) when memory
// cannot be had.
[[nodiscard]] bool Base64DecodeLenient(const char* pszText, size_t uiLength, std::vector<uint8_t>& vOut);

#endif // ORVA_BASE64_TEXT_H
