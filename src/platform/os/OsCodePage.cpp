// OsCodePage.cpp - strict UTF-8 <-> UTF-16 conversion behind the Windows-like
// code-page contract of OsCodePage.h.
//
// Each conversion is two passes over the source: a validating pass that
// counts the output units, then (only when the caller gave room for all of
// them) a writing pass. The cost of walking the text twice buys two
// invariants that callers rely on:
//   1. A malformed source never writes anything, so a failed conversion
//      leaves the destination as it was.
//   2. The writing pass cannot overrun: it writes exactly the counted units
//      and the count was checked against the capacity first.
// Runs of ASCII are copied unit for unit without the decoder.
#include "OsCodePage.h"

#include "OsError.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsKnownCodePage(uint32_t uiCodePage)
{
    return uiCodePage == CP_ACP || uiCodePage == CP_UTF8;
}

int Fail(uint32_t uiError)
{
    OsSetLastError(uiError);
    return 0;
}

// Decodes one UTF-8 sequence starting at pSrc[i] (i < n). On success stores
// the code point and advances i past the sequence. Rejects bad lead bytes,
// missing or bad continuation bytes, overlong forms, encoded surrogates and
// values above U+10FFFF. Never reads at or past pSrc[n].
bool DecodeUtf8(const unsigned char* pSrc, size_t n, size_t& i, char32_t& cp)
{
    const unsigned char b0 = pSrc[i];
    size_t nTrail;
    char32_t cpMin;
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) { // 0xC0/0xC1 only start overlong forms
        nTrail = 1;
        cp = b0 & 0x1F;
        cpMin = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        nTrail = 2;
        cp = b0 & 0x0F;
        cpMin = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) { // 0xF5.. only start values > U+10FFFF
        nTrail = 3;
        cp = b0 & 0x07;
        cpMin = 0x10000;
    } else {
        return false; // lone continuation byte or invalid lead
    }
    if (n - i - 1 < nTrail)
        return false; // truncated sequence
    for (size_t k = 1; k <= nTrail; ++k) {
        const unsigned char b = pSrc[i + k];
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < cpMin || cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += nTrail + 1;
    return true;
}

// Decodes one UTF-16 code point starting at pSrc[i] (i < n); rejects unpaired
// surrogates. Never reads at or past pSrc[n].
bool DecodeUtf16(const char16_t* pSrc, size_t n, size_t& i, char32_t& cp)
{
    const char16_t u0 = pSrc[i];
    if (u0 < 0xD800 || u0 > 0xDFFF) {
        cp = u0;
        ++i;
        return true;
    }
    if (u0 >= 0xDC00 || i + 1 >= n)
        return false; // low surrogate first, or high surrogate at the end
    const char16_t u1 = pSrc[i + 1];
    if (u1 < 0xDC00 || u1 > 0xDFFF)
        return false;
    cp = 0x10000 + ((static_cast<char32_t>(u0 - 0xD800) << 10) | (u1 - 0xDC00));
    i += 2;
    return true;
}

size_t Utf8Length(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Resolves the source length; -1 means "terminated, terminator included".
bool ResolveLength(int iSrcLength, size_t nTerminated, size_t& n)
{
    if (iSrcLength == -1) {
        n = nTerminated + 1;
        return true;
    }
    if (iSrcLength <= 0)
        return false;
    n = static_cast<size_t>(iSrcLength);
    return true;
}

size_t WideLength(const char16_t* p)
{
    size_t n = 0;
    while (p[n] != 0)
        ++n;
    return n;
}

} // namespace

uint32_t OsGetACP()
{
    return CP_UTF8;
}

int OsMultiByteToWideChar(uint32_t uiCodePage, const char* pszSrc, int iSrcLength,
                          char16_t* pwszDst, int iDstCapacity)
{
    if (!IsKnownCodePage(uiCodePage) || pszSrc == nullptr || iDstCapacity < 0 ||
        (iDstCapacity > 0 && pwszDst == nullptr) || iSrcLength == 0 || iSrcLength < -1)
        return Fail(OS_ERROR_INVALID_PARAMETER);
    size_t n = 0;
    if (!ResolveLength(iSrcLength, iSrcLength == -1 ? std::strlen(pszSrc) : 0, n))
        return Fail(OS_ERROR_INVALID_PARAMETER);

    const auto* pSrc = reinterpret_cast<const unsigned char*>(pszSrc);
    size_t nNeeded = 0;
    for (size_t i = 0; i < n;) {
        if (pSrc[i] < 0x80) {
            ++i;
            ++nNeeded;
            continue;
        }
        char32_t cp;
        if (!DecodeUtf8(pSrc, n, i, cp))
            return Fail(OS_ERROR_NO_UNICODE_TRANSLATION);
        nNeeded += cp >= 0x10000 ? 2 : 1;
    }
    // Every output unit needs at least one input byte, and n fits in an int
    // (or is strlen + 1 of a text that does); guard anyway for the -1 case.
    if (nNeeded > static_cast<size_t>(INT32_MAX))
        return Fail(OS_ERROR_INVALID_PARAMETER);
    if (iDstCapacity == 0)
        return static_cast<int>(nNeeded);
    if (nNeeded > static_cast<size_t>(iDstCapacity))
        return Fail(OS_ERROR_INSUFFICIENT_BUFFER);

    size_t o = 0;
    for (size_t i = 0; i < n;) {
        if (pSrc[i] < 0x80) {
            pwszDst[o++] = pSrc[i++];
            continue;
        }
        char32_t cp = 0;
        DecodeUtf8(pSrc, n, i, cp); // validated above
        if (cp >= 0x10000) {
            cp -= 0x10000;
            pwszDst[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            pwszDst[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            pwszDst[o++] = static_cast<char16_t>(cp);
        }
    }
    return static_cast<int>(o);
}

int OsWideCharToMultiByte(uint32_t uiCodePage, const char16_t* pwszSrc, int iSrcLength,
                          char* pszDst, int iDstCapacity)
{
    if (!IsKnownCodePage(uiCodePage) || pwszSrc == nullptr || iDstCapacity < 0 ||
        (iDstCapacity > 0 && pszDst == nullptr) || iSrcLength == 0 || iSrcLength < -1)
        return Fail(OS_ERROR_INVALID_PARAMETER);
    size_t n = 0;
    if (!ResolveLength(iSrcLength, iSrcLength == -1 ? WideLength(pwszSrc) : 0, n))
        return Fail(OS_ERROR_INVALID_PARAMETER);

    size_t nNeeded = 0;
    for (size_t i = 0; i < n;) {
        if (pwszSrc[i] < 0x80) {
            ++i;
            ++nNeeded;
            continue;
        }
        char32_t cp;
        if (!DecodeUtf16(pwszSrc, n, i, cp))
            return Fail(OS_ERROR_NO_UNICODE_TRANSLATION);
        nNeeded += Utf8Length(cp);
    }
    // Up to three bytes per unit: a long source can exceed the int range.
    if (nNeeded > static_cast<size_t>(INT32_MAX))
        return Fail(OS_ERROR_INSUFFICIENT_BUFFER);
    if (iDstCapacity == 0)
        return static_cast<int>(nNeeded);
    if (nNeeded > static_cast<size_t>(iDstCapacity))
        return Fail(OS_ERROR_INSUFFICIENT_BUFFER);

    size_t o = 0;
    for (size_t i = 0; i < n;) {
        if (pwszSrc[i] < 0x80) {
            pszDst[o++] = static_cast<char>(pwszSrc[i++]);
            continue;
        }
        char32_t cp = 0;
        DecodeUtf16(pwszSrc, n, i, cp); // validated above
        if (cp < 0x800) {
            pszDst[o++] = static_cast<char>(0xC0 | (cp >> 6));
            pszDst[o++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            pszDst[o++] = static_cast<char>(0xE0 | (cp >> 12));
            pszDst[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            pszDst[o++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            pszDst[o++] = static_cast<char>(0xF0 | (cp >> 18));
            pszDst[o++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            pszDst[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            pszDst[o++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return static_cast<int>(o);
}
