// CMsgSerializer.cpp - size pass and write pass of the serialised form.
#include "CMsgSerializer.h"

#include <cstring>

#include "CMessage.h"
#include "MsgByteOrder.h"
#include "MsgLimits.h"
#include "ORVA_Msg.h"

namespace orva_msg {

namespace {

uint8_t* WriteWide(uint8_t* pOut, const std::u16string& text) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (!text.empty()) std::memcpy(pOut, text.data(), text.size() * 2);
    return pOut + text.size() * 2;
#else
    for (char16_t ch : text) pOut = StoreU16(pOut, static_cast<uint16_t>(ch));
    return pOut;
#endif
}

uint8_t* WriteBytes(uint8_t* pOut, const std::string& bytes) noexcept {
    pOut = StoreU32(pOut, static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(pOut, bytes.data(), bytes.size());
    return pOut + bytes.size();
}

} // namespace

uint64_t CMsgSerializer::ValueSize(const CValue& value) noexcept {
    switch (KindOf(value)) {
    case EValueKind::Int32:
    case EValueKind::UInt32:
        return 1 + 4;
    case EValueKind::String:
        return 1 + 4 + static_cast<uint64_t>(std::get<CNarrowText>(value).m_strText.size());
    case EValueKind::WString:
        return 1 + 4 + 2 * static_cast<uint64_t>(std::get<std::u16string>(value).size());
    case EValueKind::Binary:
        return 1 + 4 + static_cast<uint64_t>(std::get<CBlob>(value).m_strBytes.size());
    case EValueKind::Message:
        return 1 + BodySize(*std::get<CMessageRef>(value));
    }
    return 0;
}

uint64_t CMsgSerializer::BodySize(const CMessage& message) noexcept {
    uint64_t ullSize = kBodyHeadBytes;
    for (const CField& field : message.Fields().Fields()) {
        ullSize += kFieldHeadBytes;
        for (const CValue& value : field.m_Values) ullSize += ValueSize(value);
        // Stop early on giant trees; the caller only compares with the limit.
        if (ullSize > kMaxSerialisedBytes) return ullSize;
    }
    return ullSize;
}

uint8_t* CMsgSerializer::WriteBody(const CMessage& message, uint8_t* pOut) noexcept {
    const CFieldTable& fields = message.Fields();
    pOut = StoreU32(pOut, message.NameID());
    pOut = StoreU32(pOut, static_cast<uint32_t>(fields.Count()));
    for (const CField& field : fields.Fields()) {
        pOut = StoreU32(pOut, field.m_uiFieldID);
        pOut = StoreU32(pOut, static_cast<uint32_t>(field.m_Values.size()));
        for (const CValue& value : field.m_Values) {
            const EValueKind eKind = KindOf(value);
            *pOut++ = static_cast<uint8_t>(eKind);
            switch (eKind) {
            case EValueKind::Int32:
                pOut = StoreU32(pOut, static_cast<uint32_t>(std::get<int32_t>(value)));
                break;
            case EValueKind::UInt32:
                pOut = StoreU32(pOut, std::get<uint32_t>(value));
                break;
            case EValueKind::String:
                pOut = WriteBytes(pOut, std::get<CNarrowText>(value).m_strText);
                break;
            case EValueKind::WString: {
                const std::u16string& text = std::get<std::u16string>(value);
                pOut = StoreU32(pOut, static_cast<uint32_t>(text.size()));
                pOut = WriteWide(pOut, text);
                break;
            }
            case EValueKind::Binary:
                pOut = WriteBytes(pOut, std::get<CBlob>(value).m_strBytes);
                break;
            case EValueKind::Message:
                pOut = WriteBody(*std::get<CMessageRef>(value), pOut);
                break;
            }
        }
    }
    return pOut;
}

int32_t CMsgSerializer::Serialise(const CMessage& message, std::vector<uint8_t>* pBytes) {
    const uint64_t ullTotal = kHeaderBytes + BodySize(message);
    if (ullTotal > kMaxSerialisedBytes) return ORVA_MSG_E_TOO_LARGE;
    std::vector<uint8_t> bytes(static_cast<size_t>(ullTotal));
    uint8_t* p = bytes.data();
    std::memcpy(p, kMagic, sizeof(kMagic));
    p = StoreU16(p + sizeof(kMagic), kFormatVersion);
    p = StoreU16(p, 0);
    p = StoreU32(p, static_cast<uint32_t>(ullTotal));
    WriteBody(message, p);
    pBytes->swap(bytes);
    return ORVA_MSG_OK;
}

} // namespace orva_msg
