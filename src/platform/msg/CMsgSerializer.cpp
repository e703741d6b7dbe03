// CMsgSerializer.cpp - size pass and write pass of the serialised form.
#include "CMsgSerializer.h"

#include <cstring>

#include "CMessage.h"
#include "MsgByteOrder.h"
#include "MsgLimits.h"
#include "ORVA_Msg.h"

namespace orva_msg {

uint64_t CMsgSerializer::BodySize(const CMessage& message) noexcept {
    const CMsgStore& store = message.Store();
    uint64_t ullSize = kBodyHeadBytes + kFieldHeadBytes * static_cast<uint64_t>(store.FieldCount()) +
                       store.ValueBytes();
    if (!store.HasLiveChildren()) return ullSize;
    for (size_t i = 0; i < store.Count(); ++i) {
        const CEntry& entry = store.EntryAt(i);
        // Past the limit the exact count no longer matters: no descent then.
        if (entry.IsLiveMessage() && ullSize <= kMaxSerialisedBytes) ullSize += 1 + BodySize(*entry.m_pChild);
    }
    return ullSize;
}

uint8_t* CMsgSerializer::WriteBody(const CMessage& message, uint8_t* pOut) noexcept {
    const CMsgStore& store = message.Store();
    pOut = StoreU32(pOut, message.NameID());
    pOut = StoreU32(pOut, store.FieldCount());
    store.ForEachCanonical(
        [&](uint32_t uiFieldID, uint32_t uiCount) {
            pOut = StoreU32(pOut, uiFieldID);
            pOut = StoreU32(pOut, uiCount);
        },
        [&](const CEntry& entry) {
            *pOut++ = static_cast<uint8_t>(entry.m_eKind);
            switch (entry.m_eKind) {
            case EValueKind::Int32:
            case EValueKind::UInt32:
                pOut = StoreU32(pOut, entry.m_uiValue);
                break;
            case EValueKind::String:
            case EValueKind::Binary:
            case EValueKind::WString: {
                // Count word and payload, exactly as the form writes them.
                const uint8_t* pRecord = store.RecordFrom(entry);
                const size_t nBytes = 4 + static_cast<size_t>(RecordPayloadBytes(entry.m_eKind, LoadU32(pRecord)));
                std::memcpy(pOut, pRecord, nBytes);
                pOut += nBytes;
                break;
            }
            case EValueKind::Message:
                if ((entry.m_uiFlags & kEntryFrozen) != 0) {
                    // A body kept as bytes: the payload without its count word.
                    const size_t nBytes = store.RecordCount(entry);
                    std::memcpy(pOut, store.RecordData(entry), nBytes);
                    pOut += nBytes;
                } else {
                    pOut = WriteBody(*entry.m_pChild, pOut);
                }
                break;
            }
        });
    return pOut;
}

int32_t CMsgSerializer::Serialise(const CMessage& message, std::vector<uint8_t>* pBytes) {
    const uint64_t ullTotal = kHeaderBytes + BodySize(message);
    if (ullTotal > kMaxSerialisedBytes) return ORVA_MSG_E_TOO_LARGE;
    const size_t nTotal = static_cast<size_t>(ullTotal);
    if (pBytes->capacity() > 2 * nTotal + 4096) {
        // Far too large a buffer for what the message now is: a fresh one.
        std::vector<uint8_t> fresh;
        fresh.reserve(nTotal);
        pBytes->swap(fresh);
    }
    pBytes->resize(nTotal); // strong guarantee: a failure leaves it as it was
    WriteBody(message, WriteHeader(pBytes->data(), static_cast<uint32_t>(ullTotal)));
    return ORVA_MSG_OK;
}

uint8_t* CMsgSerializer::WriteHeader(uint8_t* pOut, uint32_t uiTotal) noexcept {
    std::memcpy(pOut, kMagic, sizeof(kMagic));
    pOut = StoreU16(pOut + sizeof(kMagic), kFormatVersion);
    pOut = StoreU16(pOut, 0);
    return StoreU32(pOut, uiTotal);
}

} // namespace orva_msg
