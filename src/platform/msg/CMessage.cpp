// CMessage.cpp - message object: appends, copies, nested messages made live,
// serialisation cache.
#include "CMessage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "CMsgLoader.h"
#include "CMsgSerializer.h"
#include "MsgByteOrder.h"
#include "MsgLimits.h"
#include "ORVA_Msg.h"

namespace orva_msg {

void MessageAddRef(CMessage* pMessage) noexcept { pMessage->AddRef(); }
void MessageRelease(CMessage* pMessage) noexcept { pMessage->Release(); }

CMessage::CMessage(uint32_t uiNameID, uint32_t uiLevel, CTreeStamp* pStamp) noexcept
    : m_uiLevel(uiLevel), m_uiNameID(uiNameID), m_pStamp(pStamp) {}

CMessage::~CMessage() {
    if (m_pStamp != nullptr) m_pStamp->Release();
}

CMessage* CMessage::CreateRoot(uint32_t uiNameID) { return new CMessage(uiNameID, 0, nullptr); }

void CMessage::Release() noexcept {
    // acq_rel: every change made through other references happens before the
    // delete on the thread that drops the last one.
    if (m_uiRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void CMessage::MarkChanged() noexcept {
    if (m_pStamp != nullptr) {
        m_pStamp->m_ullValue.fetch_add(1, std::memory_order_relaxed);
    } else {
        ++m_ullOwnStamp;
    }
}

int32_t CMessage::AppendNumber(uint32_t uiFieldID, EValueKind eKind, uint32_t uiBits) {
    if (!m_Store.AppendNumber(uiFieldID, eKind, uiBits)) return ORVA_MSG_E_TOO_LARGE;
    MarkChanged();
    return ORVA_MSG_OK;
}

int32_t CMessage::AppendBytes(uint32_t uiFieldID, EValueKind eKind, uint32_t uiCount, const void* pData,
                              size_t nBytes) {
    // Kind byte and count word come with the payload in the serialised form.
    if (5 + static_cast<uint64_t>(nBytes) > kMaxSerialisedBytes) return ORVA_MSG_E_TOO_LARGE;
    if (!m_Store.AppendRecord(uiFieldID, eKind, uiCount, pData, nBytes)) return ORVA_MSG_E_TOO_LARGE;
    MarkChanged();
    return ORVA_MSG_OK;
}

int32_t CMessage::AppendCopyOf(const CMessage& source) {
    const uint64_t ullBody = CMsgSerializer::BodySize(source);
    if (1 + ullBody > kMaxSerialisedBytes) return ORVA_MSG_E_TOO_LARGE;
    const size_t nBody = static_cast<size_t>(ullBody);
    const uint8_t uiHeight = static_cast<uint8_t>(source.Height());
    // Written straight into the free part of this store: when the source is
    // an ancestor it reads this message's content, which the free part is
    // not, and the room is made before anything is read.
    uint8_t* pPayload = m_Store.PrepareRecord(nBody);
    CMsgSerializer::WriteBody(source, pPayload);
    if (!m_Store.CommitRecord(source.NameID(), EValueKind::Message, static_cast<uint32_t>(nBody), nBody, uiHeight)) {
        return ORVA_MSG_E_TOO_LARGE;
    }
    MarkChanged();
    return ORVA_MSG_OK;
}

int32_t CMessage::AppendBody(const uint8_t* pBody, size_t nBody, uint8_t uiHeight) {
    if (1 + static_cast<uint64_t>(nBody) > kMaxSerialisedBytes) return ORVA_MSG_E_TOO_LARGE;
    if (!m_Store.AppendRecord(LoadU32(pBody), EValueKind::Message, static_cast<uint32_t>(nBody), pBody, nBody,
                              uiHeight)) {
        return ORVA_MSG_E_TOO_LARGE;
    }
    MarkChanged();
    return ORVA_MSG_OK;
}

void CMessage::Reset(uint32_t uiNameID) noexcept {
    CMsgStore old;
    if (!m_Store.ClearForReuse()) std::swap(m_Store, old); // released below, once this message is consistent
    m_uiNameID = uiNameID;
    MarkChanged();
}

void CMessage::Reserve(size_t nValues, size_t nBytes) {
    // Numbers need no pool room and records a count word each: room for a
    // count word per value is enough whatever their kinds.
    m_Store.Reserve(nValues, nBytes + 4 * nValues);
}

uint64_t CMessage::NestedSerialisedSize(const CEntry& entry) const noexcept {
    const uint64_t ullBody = entry.IsLiveMessage() ? CMsgSerializer::BodySize(*entry.m_pChild)
                                                   : m_Store.RecordCount(entry);
    return kHeaderBytes + ullBody;
}

void CMessage::WriteNestedSerialised(const CEntry& entry, uint8_t* pOut) const noexcept {
    const uint64_t ullTotal = NestedSerialisedSize(entry);
    pOut = CMsgSerializer::WriteHeader(pOut, static_cast<uint32_t>(ullTotal));
    if (entry.IsLiveMessage()) {
        CMsgSerializer::WriteBody(*entry.m_pChild, pOut);
    } else {
        std::memcpy(pOut, m_Store.RecordData(entry), static_cast<size_t>(ullTotal) - kHeaderBytes);
    }
}

uint32_t CMessage::Height() const noexcept {
    uint32_t uiHeight = 0;
    for (size_t i = 0; i < m_Store.Count(); ++i) {
        const CEntry& entry = m_Store.EntryAt(i);
        if (entry.m_eKind != EValueKind::Message) continue;
        const uint32_t uiBelow = entry.IsLiveMessage() ? entry.m_pChild->Height() : entry.m_uiHeight;
        uiHeight = std::max(uiHeight, 1 + uiBelow);
    }
    return uiHeight;
}

int32_t CMessage::CopyContent(CMsgStore* pOut) const {
    const size_t nEntries = m_Store.Count();
    uint64_t ullPool = m_Store.LivePoolBytes();
    for (size_t i = 0; i < nEntries; ++i) {
        const CEntry& entry = m_Store.EntryAt(i);
        if (!entry.IsLiveMessage()) continue;
        const uint64_t ullBody = CMsgSerializer::BodySize(*entry.m_pChild);
        if (1 + ullBody > kMaxSerialisedBytes) return ORVA_MSG_E_TOO_LARGE;
        ullPool += 4 + ullBody;
    }
    CMsgStore copy;
    copy.Reserve(nEntries, static_cast<size_t>(ullPool));
    // The appends cannot be refused: the copy holds no more values per field
    // than this message does.
    for (size_t i = 0; i < nEntries; ++i) {
        const CEntry& entry = m_Store.EntryAt(i);
        if (entry.IsLiveMessage()) {
            const CMessage& child = *entry.m_pChild;
            const size_t nBody = static_cast<size_t>(CMsgSerializer::BodySize(child));
            CMsgSerializer::WriteBody(child, copy.PrepareRecord(nBody));
            (void)copy.CommitRecord(entry.m_uiFieldID, EValueKind::Message, static_cast<uint32_t>(nBody), nBody,
                                    static_cast<uint8_t>(child.Height()));
        } else if (entry.HasRecord()) {
            const uint32_t uiCount = m_Store.RecordCount(entry);
            (void)copy.AppendRecord(entry.m_uiFieldID, entry.m_eKind, uiCount, m_Store.RecordData(entry),
                                    static_cast<size_t>(RecordPayloadBytes(entry.m_eKind, uiCount)),
                                    entry.m_uiHeight);
        } else {
            (void)copy.AppendNumber(entry.m_uiFieldID, entry.m_eKind, entry.m_uiValue);
        }
    }
    *pOut = std::move(copy);
    return ORVA_MSG_OK;
}

void CMessage::ReadFrozen(const CEntry& entry, uint32_t uiLevel, uint32_t* puiNameID, CMsgStore* pOut) const {
    // The record is a body this library wrote or a load checked, and the
    // level leaves room for its height: the parse cannot be refused.
    (void)CMsgLoader::ReadBody(m_Store.RecordData(entry), m_Store.RecordCount(entry), uiLevel, puiNameID, pOut);
}

void CMessage::ReplaceWithFrozen(const CMessage& parent, const CEntry& entry) {
    uint32_t uiNameID = 0;
    // In place only when the record is not in this message's own buffer and
    // emptying it releases nothing (a live child could be the parent).
    if (&parent != this && !m_Store.HasLiveChildren()) {
        CMsgStore& store = m_Store;
        (void)CMsgLoader::ReadBody(parent.m_Store.RecordData(entry), parent.m_Store.RecordCount(entry), m_uiLevel,
                                   &uiNameID, &store, true);
        // Either refilled in place or replaced by a new store: the content
        // is the copy either way.
        m_uiNameID = uiNameID;
        MarkChanged();
        return;
    }
    CMsgStore copy;
    parent.ReadFrozen(entry, m_uiLevel, &uiNameID, &copy);
    ReplaceContent(uiNameID, copy);
}

CMessage* CMessage::LiveChild(CEntry& entry) {
    if (entry.IsLiveMessage()) return entry.m_pChild;
    uint32_t uiNameID = 0;
    CMsgStore store;
    ReadFrozen(entry, m_uiLevel + 1, &uiNameID, &store);
    // From now on changes below this message must reach its cache.
    if (m_pStamp == nullptr) m_pStamp = new CTreeStamp(m_ullOwnStamp);
    CMessage* pChild = new CMessage(uiNameID, m_uiLevel + 1, m_pStamp);
    m_pStamp->AddRef();
    pChild->m_Store = std::move(store);
    // Same bytes, other form: no change to mark.
    m_Store.MakeLive(entry, pChild);
    return pChild;
}

void CMessage::ReplaceContent(uint32_t uiNameID, CMsgStore& store) noexcept {
    m_uiNameID = uiNameID;
    std::swap(m_Store, store);
    MarkChanged();
}

int32_t CMessage::Serialised(const std::vector<uint8_t>** ppBytes) {
    const uint64_t ullStamp = CurrentStamp();
    if (!m_pCache || m_pCache->m_ullStamp != ullStamp) {
        if (!m_pCache) m_pCache = std::make_unique<CSerialCache>();
        // Written over the stale bytes (the pointer handed out for them is
        // void since the change), so that a message serialised again and
        // again reuses one buffer.
        const int32_t iRet = CMsgSerializer::Serialise(*this, &m_pCache->m_Bytes);
        if (iRet < 0) return iRet;
        m_pCache->m_ullStamp = ullStamp;
    }
    *ppBytes = &m_pCache->m_Bytes;
    return ORVA_MSG_OK;
}

int32_t CMessage::SerialisedSize(uint32_t* puiBytes) const {
    if (m_pCache && m_pCache->m_ullStamp == CurrentStamp()) {
        *puiBytes = static_cast<uint32_t>(m_pCache->m_Bytes.size());
        return ORVA_MSG_OK;
    }
    const uint64_t ullTotal = kHeaderBytes + CMsgSerializer::BodySize(*this);
    if (ullTotal > kMaxSerialisedBytes) return ORVA_MSG_E_TOO_LARGE;
    *puiBytes = static_cast<uint32_t>(ullTotal);
    return ORVA_MSG_OK;
}

} // namespace orva_msg
