// OsError.cpp - thread-local last error and message texts (see OsError.h).
#include "OsError.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {
thread_local uint32_t t_uiLastError = 0;


// The message texts are ASCII (the C library's messages in the "C" locale,
// and our own), so widening byte by byte is exact; any other byte is kept as
// its Latin-1 code point rather than dropped.
std::u16string Widen(const char* psz) {
    std::u16string wstr;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(psz); *p != 0; ++p)
        wstr.push_back(static_cast<char16_t>(*p));
    return wstr;
}
} // namespace

uint32_t OsGetLastError() { return t_uiLastError; }

void OsSetLastError(uint32_t uiError) { t_uiLastError = uiError; }

std::u16string OsFormatMessage(uint32_t uiError) {
    try {
        char szBuffer[256] = {};
        // GNU strerror_r: returns the text, which may or may not be szBuffer;
        // unknown codes give "Unknown error N". errno is left as it was.
        int iSavedErrno = errno;
        const char* pszText = ::strerror_r(static_cast<int>(uiError), szBuffer, sizeof(szBuffer));
        errno = iSavedErrno;
        if (pszText == nullptr || *pszText == '\0') return Widen("Unknown error");
        return Widen(pszText);
    } catch (const std::bad_alloc&) {
        return std::u16string();
    }
}
