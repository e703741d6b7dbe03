/* utf16_text.c - strict UTF-8 <-> UTF-16 conversion (utf16_text.h). */
#include "utf16_text.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Converts zero-terminated text between UTF-8 and UTF-16, refusing malformed input instead of
   substituting characters. Both directions allocate for the worst case, then decode, check and
   re-encode one code point at a time. The caller releases the result with free; NULL means a NULL
   argument, a failed allocation or malformed text alike, while empty text gives an allocated empty
   string. */
ORVA_WCHAR* Utf8ToUtf16(const char* pszText) {
    if (pszText == NULL) return NULL;
    const unsigned char* p = (const unsigned char*)pszText;
    const size_t uiBytes = strlen(pszText);
    /* Every code unit comes from at least one byte: bytes + 1 units suffice. */
    ORVA_WCHAR* pwszOut = malloc((uiBytes + 1) * sizeof(ORVA_WCHAR));
    if (pwszOut == NULL) return NULL;
    size_t uiOut = 0;
    size_t i = 0;
    while (i < uiBytes) {
        uint32_t uiCode = p[i];
        size_t uiLength;
        uint32_t uiMin;
        if (uiCode < 0x80) {
            uiLength = 1;
            uiMin = 0;
        } else if ((uiCode & 0xE0) == 0xC0) {
            uiLength = 2;
            uiMin = 0x80;
            uiCode &= 0x1F;
        } else if ((uiCode & 0xF0) == 0xE0) {
            uiLength = 3;
            uiMin = 0x800;
            uiCode &= 0x0F;
        } else if ((uiCode & 0xF8) == 0xF0) {
            uiLength = 4;
            uiMin = 0x10000;
            uiCode &= 0x07;
        } else {
            /* A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence. */
            goto malformed;
        }
        /* Refuses a sequence cut off by the end of the text; i < uiBytes holds here, so the
           subtraction cannot wrap. */
        if (uiLength > uiBytes - i) goto malformed;
        for (size_t j = 1; j < uiLength; ++j) {
            if ((p[i + j] & 0xC0) != 0x80) goto malformed;
            uiCode = (uiCode << 6) | (p[i + j] & 0x3Fu);
        }
        /* uiMin catches overlong forms: C0 80 decodes to 0, below the two-byte minimum 0x80.
           Surrogate values and codes past the Unicode range are refused too. */
        if (uiCode < uiMin || uiCode > 0x10FFFF || (uiCode >= 0xD800 && uiCode <= 0xDFFF)) goto malformed;
        if (uiCode >= 0x10000) {
            /* Leaves 20 bits, ten for each surrogate: 0x1F600 becomes 0xF600, giving D83D and
               DE00. */
            uiCode -= 0x10000;
            pwszOut[uiOut++] = (ORVA_WCHAR)(0xD800 + (uiCode >> 10));
            pwszOut[uiOut++] = (ORVA_WCHAR)(0xDC00 + (uiCode & 0x3FF));
        } else {
            pwszOut[uiOut++] = (ORVA_WCHAR)uiCode;
        }
        i += uiLength;
    }
    pwszOut[uiOut] = 0;
    return pwszOut;

malformed:
    free(pwszOut);
    return NULL;
}

char* Utf16ToUtf8(const ORVA_WCHAR* pwszText) {
    if (pwszText == NULL) return NULL;
    size_t uiUnits = 0;
    while (pwszText[uiUnits] != 0) ++uiUnits;
    /* At most three bytes per unit (a pair of units makes four). */
    char* pszOut = malloc(uiUnits * 3 + 1);
    if (pszOut == NULL) return NULL;
    size_t uiOut = 0;
    for (size_t i = 0; i < uiUnits; ++i) {
        uint32_t uiCode = pwszText[i];
        /* A low surrogate is valid only after a high one, and the branch below consumes those. */
        if (uiCode >= 0xDC00 && uiCode <= 0xDFFF) goto malformed;
        if (uiCode >= 0xD800 && uiCode <= 0xDBFF) {
            const uint32_t uiLow = pwszText[i + 1]; /* the terminator when i is the last unit */
            if (uiLow < 0xDC00 || uiLow > 0xDFFF) goto malformed;
            uiCode = 0x10000 + ((uiCode - 0xD800) << 10) + (uiLow - 0xDC00);
            /* Steps over the low surrogate just used; the loop's own increment passes the high
               one. */
            ++i;
        }
        if (uiCode < 0x80) {
            pszOut[uiOut++] = (char)uiCode;
        } else if (uiCode < 0x800) {
            pszOut[uiOut++] = (char)(0xC0 | (uiCode >> 6));
            pszOut[uiOut++] = (char)(0x80 | (uiCode & 0x3F));
        } else if (uiCode < 0x10000) {
            pszOut[uiOut++] = (char)(0xE0 | (uiCode >> 12));
            pszOut[uiOut++] = (char)(0x80 | ((uiCode >> 6) & 0x3F));
            pszOut[uiOut++] = (char)(0x80 | (uiCode & 0x3F));
        } else {
            /* The pair D83D DE00, decoded to 0x1F600, comes out as F0 9F 98 80. */
            pszOut[uiOut++] = (char)(0xF0 | (uiCode >> 18));
            pszOut[uiOut++] = (char)(0x80 | ((uiCode >> 12) & 0x3F));
            pszOut[uiOut++] = (char)(0x80 | ((uiCode >> 6) & 0x3F));
            pszOut[uiOut++] = (char)(0x80 | (uiCode & 0x3F));
        }
    }
    pszOut[uiOut] = '\0';
    return pszOut;

malformed:
    free(pszOut);
    return NULL;
}
