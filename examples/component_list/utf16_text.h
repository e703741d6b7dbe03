/*
 * utf16_text.h - the platform's wide texts (UTF-16, ORVA_WCHAR) to and from
 * the UTF-8 of the command line and the terminal.
 *
 * Both conversions are strict: malformed input (an invalid, truncated or
 * overlong UTF-8 sequence, an encoded surrogate, an unpaired UTF-16
 * surrogate) is refused, never replaced, so a path is never silently
 * changed on its way to the repository.
 */
#ifndef COMPONENT_LIST_UTF16_TEXT_H
#define COMPONENT_LIST_UTF16_TEXT_H

#include <stddef.h>

#include "PrivateInterface.h"

/* A new NUL-terminated UTF-16 copy of the UTF-8 text pszText; the caller
 * frees it. NULL when pszText is NULL or malformed, or memory runs out. */
ORVA_WCHAR* Utf8ToUtf16(const char* pszText);

/* A new NUL-terminated UTF-8 copy of the UTF-16 text pwszText; the caller
 * frees it. NULL when pwszText is NULL or malformed, or memory runs out. */
char* Utf16ToUtf8(const ORVA_WCHAR* pwszText);

#endif /* COMPONENT_LIST_UTF16_TEXT_H */
