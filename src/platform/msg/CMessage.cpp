// CMessage.cpp - message object: values, deep copies, serialisation cache.
#include "CMessage.h"

#include <algorithm>
#include <utility>

#include "CMsgSerializer.h"
#include "MsgLimits.h"
#include "ORVA_Msg.h"

namespace orva_msg {

void MessageAddRef(CMessage* pMessage) noexcept { pMessage->AddRef(); }
void MessageRelease(CMessage* pMessage) noexcept { pMessage->Release(); }

CMessage::CMessage(uint32_t uiNameID, uint32_t uiLevel, std::shared_ptr<CTreeStamp> pStamp) noexcept
    : m_uiLevel(uiLevel), m_pStamp(std::move(pStamp)), m_uiNameID(uiNameID) {}

CMessage* CMessage::CreateRoot(uint32_t uiNameID) {
    auto pStamp = std::make_shared<CTreeStamp>();
    return new CMessage(uiNameID, 0, std::move(pStamp));
}

CMessageRef CMessage::CreateNested(uint32_t uiNameID, uint32_t uiLevel, std::shared_ptr<CTreeStamp> pStamp,
                                   CFieldTable&& fields) {
    CMessage* pMessage = new CMessage(uiNameID, uiLevel, std::move(pStamp));
    pMessage->m_Fields = std::move(fields);
    return CMessageRef::Adopt(pMessage);
}

void CMessage::Release() noexcept {
    // acq_rel: every change made through other references happens before the
    // delete on the thread that drops the last one.
    if (m_uiRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int32_t CMessage::Append(uint32_t uiFieldID, CValue&& value) {
    if (CMsgSerializer::ValueSize(value) > kMaxSerialisedBytes) return ORVA_MSG_E_TOO_LARGE;
    if (!m_Fields.Append(uiFieldID, std::move(value), kMaxValuesPerField)) return ORVA_MSG_E_TOO_LARGE;
    MarkChanged();
    return ORVA_MSG_OK;
}

uint32_t CMessage::Height() const noexcept {
    uint32_t uiHeight = 0;
    for (const CField& field : m_Fields.Fields()) {
        for (const CValue& value : field.m_Values) {
            if (const CMessageRef* pChild = std::get_if<CMessageRef>(&value)) {
                uiHeight = std::max(uiHeight, 1 + (*pChild)->Height());
            }
        }
    }
    return uiHeight;
}

CFieldTable CMessage::CopyFields(uint32_t uiLevel, const std::shared_ptr<CTreeStamp>& pStamp) const {
    CFieldTable copy;
    copy.Reserve(m_Fields.Count());
    for (const CField& field : m_Fields.Fields()) {
        CField fieldCopy;
        fieldCopy.m_uiFieldID = field.m_uiFieldID;
        fieldCopy.m_Values.reserve(field.m_Values.size());
        for (const CValue& value : field.m_Values) {
            if (const CMessageRef* pChild = std::get_if<CMessageRef>(&value)) {
                const CMessage& child = **pChild;
                fieldCopy.m_Values.emplace_back(CreateNested(child.m_uiNameID, uiLevel + 1, pStamp,
                                                             child.CopyFields(uiLevel + 1, pStamp)));
            } else {
                fieldCopy.m_Values.push_back(value);
            }
        }
        (void)copy.AddNew(std::move(fieldCopy)); // cannot be refused: IDs are unique in the source
    }
    return copy;
}

void CMessage::ReplaceContent(uint32_t uiNameID, CFieldTable&& fields) noexcept {
    m_uiNameID = uiNameID;
    std::swap(m_Fields, fields);
    MarkChanged();
    // The old content dies with `fields` in the caller's frame, after this
    // message is consistent again (it may hold the caller's source).
}

int32_t CMessage::Serialised(const std::vector<uint8_t>** ppBytes) {
    const uint64_t ullStamp = m_pStamp->m_ullValue.load(std::memory_order_relaxed);
    if (m_ullCachedStamp != ullStamp) {
        std::vector<uint8_t> bytes;
        int32_t iRet = CMsgSerializer::Serialise(*this, &bytes);
        if (iRet < 0) return iRet;
        m_Serialised.swap(bytes);
        m_ullCachedStamp = ullStamp;
    }
    *ppBytes = &m_Serialised;
    return ORVA_MSG_OK;
}

} // namespace orva_msg
