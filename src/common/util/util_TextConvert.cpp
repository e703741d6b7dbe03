// util_TextConvert.cpp - conversions between narrow (code-page) text and
// UTF-16 over the OS layer's code-page services (see util_TextConvert.h).
#include "util_TextConvert.h"

#include <new>

#include "OrvaResult.h"
#include "OsError.h"

namespace {

int32_t ConversionFailure() {
    return static_cast<int32_t>(static_cast<uint32_t>(ORVA_E_CONVERSION_BASE) | (OsGetLastError() & 0xFFFFu));
}

// Whether the code page reads ASCII as itself (both code pages the OS layer
// knows: CP_ACP is UTF-8 here).
bool IsAsciiCompatible(uint32_t uiCodePage) { return uiCodePage == CP_ACP || uiCodePage == CP_UTF8; }

// Text of ASCII units only converts unit for unit in both directions; most
// store texts are such (numbers, names, paths), and this path spares them
// the size query, the scratch buffer and the copy. The result is what the
// general path gives.
template <typename From, typename To>
bool AssignIfAscii(const From* pText, To& out, int32_t& iRetCode) {
    size_t uiLength = 0;
    for (; pText[uiLength] != 0; ++uiLength) {
        if (static_cast<uint32_t>(pText[uiLength]) >= 0x80) return false;
    }
    try {
        out.resize(uiLength);
        for (size_t i = 0; i < uiLength; ++i) out[i] = static_cast<typename To::value_type>(pText[i]);
        iRetCode = ORVA_S_OK;
    } catch (const std::bad_alloc&) {
        out.clear();
        iRetCode = ORVA_E_OUT_OF_MEMORY;
    }
    return true;
}

// Sizes with the terminator, converts into a zero-filled buffer of that size
// and keeps the text up to the first terminator.
int32_t ConvertToWide(const char* pszText, std::u16string& wstrOut, uint32_t uiCodePage) {
    wstrOut.clear();
    if (pszText == nullptr) return ORVA_E_REFUSED;
    int32_t iAscii = ORVA_S_OK;
    if (IsAsciiCompatible(uiCodePage) && AssignIfAscii(pszText, wstrOut, iAscii)) return iAscii;
    const int iSize = OsMultiByteToWideChar(uiCodePage, pszText, -1, nullptr, 0);
    if (iSize <= 0) return ORVA_E_SIZE_QUERY_N2W;
    char16_t* pwszBuffer = new (std::nothrow) char16_t[static_cast<size_t>(iSize)]();
    if (pwszBuffer == nullptr) return ORVA_E_OUT_OF_MEMORY;
    int32_t iRetCode = ORVA_S_OK;
    if (OsMultiByteToWideChar(uiCodePage, pszText, -1, pwszBuffer, iSize) == 0) {
        iRetCode = ConversionFailure();
    } else {
        try {
            wstrOut.assign(pwszBuffer);
        } catch (const std::bad_alloc&) {
            iRetCode = ORVA_E_OUT_OF_MEMORY;
        }
    }
    delete[] pwszBuffer;
    return iRetCode;
}

int32_t ConvertToNarrow(const char16_t* pwszText, std::string& strOut, uint32_t uiCodePage) {
    strOut.clear();
    if (pwszText == nullptr) return ORVA_E_REFUSED;
    int32_t iAscii = ORVA_S_OK;
    if (IsAsciiCompatible(uiCodePage) && AssignIfAscii(pwszText, strOut, iAscii)) return iAscii;
    const int iSize = OsWideCharToMultiByte(uiCodePage, pwszText, -1, nullptr, 0);
    if (iSize <= 0) return ORVA_E_SIZE_QUERY_W2N;
    char* pszBuffer = new (std::nothrow) char[static_cast<size_t>(iSize)]();
    if (pszBuffer == nullptr) return ORVA_E_OUT_OF_MEMORY;
    int32_t iRetCode = ORVA_S_OK;
    if (OsWideCharToMultiByte(uiCodePage, pwszText, -1, pszBuffer, iSize) == 0) {
        iRetCode = ConversionFailure();
    } else {
        try {
            strOut.assign(pszBuffer);
        } catch (const std::bad_alloc&) {
            iRetCode = ORVA_E_OUT_OF_MEMORY;
        }
    }
    delete[] pszBuffer;
    return iRetCode;
}

} // namespace

int32_t NarrowToWide(const char* pszText, std::u16string& wstrOut, uint32_t uiCodePage) {
    return ConvertToWide(pszText, wstrOut, uiCodePage);
}

int32_t NarrowToWide(const std::string& strText, std::u16string& wstrOut, uint32_t uiCodePage) {
    return ConvertToWide(strText.c_str(), wstrOut, uiCodePage);
}

int32_t WideToNarrow(const char16_t* pwszText, std::string& strOut, uint32_t uiCodePage) {
    return ConvertToNarrow(pwszText, strOut, uiCodePage);
}

int32_t WideToNarrow(const std::u16string& wstrText, std::string& strOut, uint32_t uiCodePage) {
    return ConvertToNarrow(wstrText.c_str(), strOut, uiCodePage);
}

int32_t WideToUtf8(const char16_t* pwszText, std::string& strOut) {
    return ConvertToNarrow(pwszText, strOut, CP_UTF8);
}

int32_t WideToUtf8(const std::u16string& wstrText, std::string& strOut) {
    return ConvertToNarrow(wstrText.c_str(), strOut, CP_UTF8);
}

std::u16string AnsiToWide(const std::string& strText) {
    std::u16string wstrOut;
    if (OrvaFailed(ConvertToWide(strText.c_str(), wstrOut, OsGetACP()))) wstrOut.clear();
    return wstrOut;
}

std::string WideToAnsi(const std::u16string& wstrText) {
    std::string strOut;
    if (OrvaFailed(ConvertToNarrow(wstrText.c_str(), strOut, OsGetACP()))) strOut.clear();
    return strOut;
}
