// MsgTextHelpers.cpp - text fields of messages and the base64 text form of a
// whole message (see MsgTextHelpers.h).
#include "MsgTextHelpers.h"

#include <cstdint>
#include <new>
#include <vector>

#include "Base64Text.h"
#include "OsCodePage.h"
#include "OrvaResult.h"
#include "util_TextConvert.h"

namespace {

// Texts shorter than this many characters avoid the heap.
constexpr uint32_t kFixedChars = 1025;

// The message library's text getters share one protocol; this adapts the
// narrow and the wide one to a single template.
int32_t GetTextAt(MsgDataHandle h, uint32_t uiFieldID, char* pBuffer, uint32_t uiSize, uint32_t* puiLength) {
    return ORVA_Msg_GetStringAt(h, uiFieldID, 0, pBuffer, uiSize, puiLength);
}

int32_t GetTextAt(MsgDataHandle h, uint32_t uiFieldID, char16_t* pBuffer, uint32_t uiSize,
                  uint32_t* puiLength) {
    return ORVA_Msg_GetWStringAt(h, uiFieldID, 0, pBuffer, uiSize, puiLength);
}

template <typename CharT>
int32_t GetText(const ORVA_DataHandleWrapper& wrapper, uint32_t uiFieldID, std::basic_string<CharT>& strOut) {
    strOut.clear();
    uint32_t uiLength = 0;
    const int32_t iQuery = GetTextAt(wrapper.m_hData, uiFieldID, static_cast<CharT*>(nullptr), 0, &uiLength);
    if (uiLength == 0) return iQuery;

    CharT aFixed[kFixedChars];
    CharT* pHeap = nullptr;
    CharT* pBuffer = aFixed;
    if (uiLength >= kFixedChars) {
        if (uiLength == UINT32_MAX) return ORVA_E_OUT_OF_MEMORY; // length + 1 does not fit the API
        pHeap = new (std::nothrow) CharT[static_cast<size_t>(uiLength) + 1];
        if (pHeap == nullptr) return ORVA_E_OUT_OF_MEMORY;
        pBuffer = pHeap;
    }
    // The buffer ends in a terminator whatever the fetch writes, so the copy
    // below stops inside it.
    pBuffer[0] = CharT(0);
    pBuffer[uiLength] = CharT(0);
    uint32_t uiFetched = 0;
    int32_t iRetCode = GetTextAt(wrapper.m_hData, uiFieldID, pBuffer, uiLength + 1, &uiFetched);
    try {
        strOut.assign(pBuffer);
    } catch (const std::bad_alloc&) {
        strOut.clear();
        iRetCode = ORVA_E_OUT_OF_MEMORY;
    }
    delete[] pHeap;
    return iRetCode;
}

} // namespace

int32_t GetMsgString(const ORVA_DataHandleWrapper& wrapper, uint32_t uiFieldID, std::string& strOut) {
    return GetText(wrapper, uiFieldID, strOut);
}

int32_t GetMsgWString(const ORVA_DataHandleWrapper& wrapper, uint32_t uiFieldID, std::u16string& wstrOut) {
    return GetText(wrapper, uiFieldID, wstrOut);
}

bool EncodeDataHandle(const ORVA_DataHandleWrapper& wrapper, std::u16string& wstrOut) {
    wstrOut.clear();
    const void* pStart = nullptr;
    uint32_t uiByteCount = 0;
    if (ORVA_Msg_GetStartAddress(wrapper.m_hData, &pStart) < 0 ||
        ORVA_Msg_GetDataLen(wrapper.m_hData, &uiByteCount) < 0 || pStart == nullptr || uiByteCount == 0)
        return false;
    std::string strText;
    if (!Base64EncodeLines(static_cast<const uint8_t*>(pStart), uiByteCount, strText)) return false;
    if (OrvaFailed(NarrowToWide(strText, wstrOut, CP_UTF8))) {
        wstrOut.clear();
        return false;
    }
    return true;
}

bool DecodeDataHandle(ORVA_DataHandleWrapper& wrapper, const std::u16string& wstrText) {
    if (wstrText.empty() || wstrText.size() > static_cast<size_t>(INT32_MAX)) return false;
    try {
        // Converted by its length, not up to a terminator: a NUL inside a
        // group is one more character for the decoder to skip, and only the
        // decoder decides whether a NUL ends the text (where a group begins).
        const int iUnits = static_cast<int>(wstrText.size());
        const int iNeeded = OsWideCharToMultiByte(CP_UTF8, wstrText.data(), iUnits, nullptr, 0);
        if (iNeeded <= 0) return false; // unpaired surrogate
        std::vector<char> vText(static_cast<size_t>(iNeeded));
        if (OsWideCharToMultiByte(CP_UTF8, wstrText.data(), iUnits, vText.data(), iNeeded) != iNeeded)
            return false;
        std::vector<uint8_t> vBytes;
        if (!Base64DecodeLenient(vText.data(), vText.size(), vBytes)) return false;
        if (vBytes.empty() || vBytes.size() > UINT32_MAX) return false;
        return ORVA_Msg_Load(wrapper.m_hData, vBytes.data(), static_cast<uint32_t>(vBytes.size())) >= 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
