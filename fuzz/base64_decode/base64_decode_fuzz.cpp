// Fuzz target: arbitrary text, read as UTF-16 (two bytes per unit, little
// endian), decoded as the base64 text of a message. Decoding must never
// crash, read out of bounds or leak; when a text decodes, its message must
// survive encode -> decode unchanged, and the lenient decoder must give back
// any bytes the encoder wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base64Text.h"
#include "MsgTextHelpers.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"

namespace {

std::vector<uint8_t> Serialised(const ORVA_DataHandleWrapper& wrapper) {
    const void* pStart = nullptr;
    uint32_t uiCount = 0;
    if (ORVA_Msg_GetStartAddress(wrapper.m_hData, &pStart) < 0 || ORVA_Msg_GetDataLen(wrapper.m_hData, &uiCount) < 0)
        std::abort();
    const auto* p = static_cast<const uint8_t*>(pStart);
    return std::vector<uint8_t>(p, p + uiCount);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    std::u16string wstrText(uiSize / 2, u'\0');
    for (size_t i = 0; i < wstrText.size(); ++i)
        wstrText[i] = static_cast<char16_t>(pData[2 * i] | (pData[2 * i + 1] << 8));

    ORVA_DataHandleWrapper wrapper;
    if (ORVA_Msg_CreateDataHandle(0, &wrapper.m_hData) < 0) return 0;
    if (DecodeDataHandle(wrapper, wstrText)) {
        std::u16string wstrAgain;
        if (!EncodeDataHandle(wrapper, wstrAgain)) std::abort();
        ORVA_DataHandleWrapper copy;
        if (ORVA_Msg_CreateDataHandle(0, &copy.m_hData) < 0) return 0;
        if (!DecodeDataHandle(copy, wstrAgain)) std::abort();
        if (Serialised(copy) != Serialised(wrapper)) std::abort();
    }

    // The byte level on the raw input as narrow text.
    std::vector<uint8_t> vBytes;
    if (!Base64DecodeLenient(reinterpret_cast<const char*>(pData), uiSize, vBytes)) return 0;
    std::string strText;
    if (!Base64EncodeLines(vBytes.data(), vBytes.size(), strText)) return 0;
    if (strText.size() != Base64EncodedLength(vBytes.size())) std::abort();
    std::vector<uint8_t> vBack;
    if (!Base64DecodeLenient(strText.data(), strText.size(), vBack) || vBack != vBytes) std::abort();
    return 0;
}
