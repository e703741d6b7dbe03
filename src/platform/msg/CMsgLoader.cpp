// CMsgLoader.cpp - bounds-checked parser of the serialised form.
#include "CMsgLoader.h"

#include <cstring>
#include <utility>

#include "CMessage.h"
#include "MsgByteOrder.h"
#include "MsgLimits.h"
#include "ORVA_Msg.h"

namespace orva_msg {

CMsgLoader::CMsgLoader(const uint8_t* pBytes, size_t nByteCount) noexcept
    : m_pCursor(pBytes), m_pEnd(pBytes + nByteCount) {}

uint32_t CMsgLoader::TakeU32() noexcept {
    const uint32_t v = LoadU32(m_pCursor);
    m_pCursor += 4;
    return v;
}

int32_t CMsgLoader::Load(uint32_t uiLevel, const std::shared_ptr<CTreeStamp>& pStamp, uint32_t* puiNameID,
                         CFieldTable* pFields) {
    const size_t nTotal = Left();
    if (nTotal > kMaxSerialisedBytes || !Have(kHeaderBytes)) return ORVA_MSG_E_BAD_FORMAT;
    if (std::memcmp(m_pCursor, kMagic, sizeof(kMagic)) != 0) return ORVA_MSG_E_BAD_FORMAT;
    if (LoadU16(m_pCursor + 4) != kFormatVersion || LoadU16(m_pCursor + 6) != 0) return ORVA_MSG_E_BAD_FORMAT;
    if (LoadU32(m_pCursor + 8) != nTotal) return ORVA_MSG_E_BAD_FORMAT;
    m_pCursor += kHeaderBytes;
    m_pStamp = pStamp;

    uint32_t uiNameID = 0;
    CFieldTable fields;
    if (!ParseBody(uiLevel, &uiNameID, &fields) || m_pCursor != m_pEnd) return ORVA_MSG_E_BAD_FORMAT;
    *puiNameID = uiNameID;
    *pFields = std::move(fields);
    return ORVA_MSG_OK;
}

bool CMsgLoader::ParseBody(uint32_t uiLevel, uint32_t* puiNameID, CFieldTable* pFields) {
    if (uiLevel > kMaxDepth || !Have(kBodyHeadBytes)) return false;
    const uint32_t uiNameID = TakeU32();
    const uint32_t uiFieldCount = TakeU32();
    if (uiFieldCount > Left() / kMinFieldBytes) return false;
    CFieldTable fields;
    fields.Reserve(uiFieldCount);
    for (uint32_t f = 0; f < uiFieldCount; ++f) {
        if (!Have(kFieldHeadBytes)) return false;
        CField field;
        field.m_uiFieldID = TakeU32();
        const uint32_t uiValueCount = TakeU32();
        if (uiValueCount == 0 || uiValueCount > Left() / kMinValueBytes) return false;
        field.m_Values.reserve(uiValueCount);
        for (uint32_t v = 0; v < uiValueCount; ++v) {
            CValue value;
            if (!ParseValue(uiLevel, &value)) return false;
            field.m_Values.push_back(std::move(value));
        }
        if (!fields.AddNew(std::move(field))) return false; // the same field ID twice
    }
    *puiNameID = uiNameID;
    *pFields = std::move(fields);
    return true;
}

bool CMsgLoader::ParseValue(uint32_t uiLevel, CValue* pValue) {
    if (!Have(1)) return false;
    const uint8_t uiKind = *m_pCursor++;
    switch (static_cast<EValueKind>(uiKind)) {
    case EValueKind::Int32:
        if (!Have(4)) return false;
        *pValue = static_cast<int32_t>(TakeU32());
        return true;
    case EValueKind::UInt32:
        if (!Have(4)) return false;
        *pValue = TakeU32();
        return true;
    case EValueKind::String:
    case EValueKind::Binary: {
        if (!Have(4)) return false;
        const uint32_t uiLength = TakeU32();
        if (!Have(uiLength)) return false;
        std::string bytes(reinterpret_cast<const char*>(m_pCursor), uiLength);
        m_pCursor += uiLength;
        if (uiKind == static_cast<uint8_t>(EValueKind::String)) {
            *pValue = CNarrowText{std::move(bytes)};
        } else {
            *pValue = CBlob{std::move(bytes)};
        }
        return true;
    }
    case EValueKind::WString: {
        if (!Have(4)) return false;
        const uint32_t uiLength = TakeU32();
        if (uiLength > Left() / 2) return false;
        std::u16string text(uiLength, u'\0');
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (uiLength != 0) std::memcpy(&text[0], m_pCursor, static_cast<size_t>(uiLength) * 2);
#else
        for (uint32_t i = 0; i < uiLength; ++i) text[i] = static_cast<char16_t>(LoadU16(m_pCursor + 2 * i));
#endif
        m_pCursor += static_cast<size_t>(uiLength) * 2;
        *pValue = std::move(text);
        return true;
    }
    case EValueKind::Message: {
        uint32_t uiNameID = 0;
        CFieldTable fields;
        if (!ParseBody(uiLevel + 1, &uiNameID, &fields)) return false;
        *pValue = CMessage::CreateNested(uiNameID, uiLevel + 1, m_pStamp, std::move(fields));
        return true;
    }
    }
    return false; // unknown kind
}

} // namespace orva_msg
