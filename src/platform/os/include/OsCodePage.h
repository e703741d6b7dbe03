// OsCodePage.h - conversions between code-page text and UTF-16.
//
// The process's ANSI code page is UTF-8 (65001) on this platform; CP_ACP
// selects it. Conversions are strict: invalid UTF-8 (bad lead or continuation
// bytes, overlong forms, surrogates encoded in UTF-8, values above U+10FFFF)
// and unpaired UTF-16 surrogates fail with OS_ERROR_NO_UNICODE_TRANSLATION.
// They never read past the given length nor write past the given capacity.
#ifndef ORVA_OS_CODEPAGE_H
#define ORVA_OS_CODEPAGE_H

#include "OsApi.h"

#include <cstdint>

constexpr uint32_t CP_ACP = 0;
constexpr uint32_t CP_UTF8 = 65001;

// The ANSI code page of the process (always CP_UTF8 here).
ORVA_OS_API uint32_t OsGetACP();

// Same contract as the Windows services of the same shape:
//  - iSrcLength -1: the source is terminated and the terminator is converted
//    and counted too; otherwise exactly iSrcLength units are converted.
//  - iDstCapacity 0: nothing is written, the result is the needed size.
//  - Result: units written (or needed); 0 on failure with the last error set
//    (OS_ERROR_NO_UNICODE_TRANSLATION, OS_ERROR_INSUFFICIENT_BUFFER,
//    OS_ERROR_INVALID_PARAMETER for null pointers or an unknown code page).
//  - Code pages: CP_ACP and CP_UTF8. A source of length 0 fails with
//    OS_ERROR_INVALID_PARAMETER, as the system does.
[[nodiscard]] ORVA_OS_API int OsMultiByteToWideChar(uint32_t uiCodePage, const char* pszSrc, int iSrcLength,
                          char16_t* pwszDst, int iDstCapacity);
[[nodiscard]] ORVA_OS_API int OsWideCharToMultiByte(uint32_t uiCodePage, const char16_t* pwszSrc, int iSrcLength,
                          char* pszDst, int iDstCapacity);

#endif // ORVA_OS_CODEPAGE_H
