// util_TextConvert.h - conversions between narrow (code-page) text and UTF-16.
//
// Every function empties its out string before any check and never throws.
// Result codes (OrvaResult.h):
//   ORVA_S_OK (0x20FF0000)           converted
//   ORVA_E_REFUSED (0xE0FF0007)      the text pointer is null
//   ORVA_E_SIZE_QUERY_N2W (0xE019000A) / ORVA_E_SIZE_QUERY_W2N (0xE0190009)
//                                    the size query failed; also the answer
//                                    for text that is not valid in the code
//                                    page (malformed UTF-8, unpaired surrogates)
//   ORVA_E_OUT_OF_MEMORY (0xE0190016) no memory for the buffer or the result
//   ORVA_E_CONVERSION_BASE | (system error & 0xFFFF)
//                                    the conversion itself failed
// The text is converted with its terminator and copied up to the first
// terminator, so the result always ends where a C string would end. The
// std::string / std::u16string overloads therefore convert the text up to an
// embedded NUL, if any, and ignore the rest (bytes after it are not even
// checked), exactly as the terminated overloads do with c_str().
// Code pages: CP_ACP (UTF-8 on this platform) and CP_UTF8; another code page
// fails the size query.
#ifndef ORVA_UTIL_TEXT_CONVERT_H
#define ORVA_UTIL_TEXT_CONVERT_H

#include <cstdint>
#include <string>

#include "OsCodePage.h"

[[nodiscard]] int32_t NarrowToWide(const char* pszText, std::u16string& wstrOut, uint32_t uiCodePage = CP_ACP);
[[nodiscard]] int32_t NarrowToWide(const std::string& strText, std::u16string& wstrOut, uint32_t uiCodePage = CP_ACP);
[[nodiscard]] int32_t WideToNarrow(const char16_t* pwszText, std::string& strOut, uint32_t uiCodePage = CP_ACP);
[[nodiscard]] int32_t WideToNarrow(const std::u16string& wstrText, std::string& strOut, uint32_t uiCodePage = CP_ACP);

// WideToNarrow with CP_UTF8.
[[nodiscard]] int32_t WideToUtf8(const char16_t* pwszText, std::string& strOut);
[[nodiscard]] int32_t WideToUtf8(const std::u16string& wstrText, std::string& strOut);

// Conversions from and to the process's ANSI code page; the result is empty
// when the conversion fails.
std::u16string AnsiToWide(const std::string& strText);
std::string WideToAnsi(const std::u16string& wstrText);

#endif // ORVA_UTIL_TEXT_CONVERT_H
