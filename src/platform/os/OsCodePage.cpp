// OsCodePage.cpp - strict UTF-8 <-> UTF-16 conversion behind the Windows-like
// code-page contract of OsCodePage.h, over the codec of OsUtf.h.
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
#include "OsUtf.h"

#include <cstddef>
#include <cstring>

namespace {

bool IsKnownCodePage(uint32_t uiCodePage)
{
    return uiCodePage == CP_ACP || uiCodePage == CP_UTF8;
}

int Fail(uint32_t uiError)
{
    OsSetLastError(uiError);
    return 0;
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
        if (!OsUtf8DecodeOne(pszSrc, n, i, cp))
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
        char32_t cp;
        if (!OsUtf8DecodeOne(pszSrc, n, i, cp))
            return Fail(OS_ERROR_NO_UNICODE_TRANSLATION); // not reached: validated above
        char16_t awcUnits[2];
        const size_t uiUnits = OsUtf16EncodeOne(cp, awcUnits);
        for (size_t k = 0; k < uiUnits; ++k)
            pwszDst[o++] = awcUnits[k];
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
        if (!OsUtf16DecodeOne(pwszSrc, n, i, cp))
            return Fail(OS_ERROR_NO_UNICODE_TRANSLATION);
        nNeeded += OsUtf8Length(cp);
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
        char32_t cp;
        if (!OsUtf16DecodeOne(pwszSrc, n, i, cp))
            return Fail(OS_ERROR_NO_UNICODE_TRANSLATION); // not reached: validated above
        char acBytes[4];
        const size_t uiBytes = OsUtf8EncodeOne(cp, acBytes);
        for (size_t k = 0; k < uiBytes; ++k)
            pszDst[o++] = acBytes[k];
    }
    return static_cast<int>(o);
}
