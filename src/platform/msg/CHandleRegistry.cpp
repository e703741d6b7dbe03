// CHandleRegistry.cpp - slot table of live handles.
#include "CHandleRegistry.h"

#include <new>

namespace orva_msg {

CHandleRegistry& CHandleRegistry::Instance() {
    static CHandleRegistry* s_pRegistry = new CHandleRegistry();
    return *s_pRegistry;
}

CHandleRegistry::CSlot* CHandleRegistry::SlotAt(uint32_t uiIndex) const noexcept {
    CSlot* pChunk = m_Chunks[uiIndex >> kChunkBits].load(std::memory_order_acquire);
    return pChunk == nullptr ? nullptr : pChunk + (uiIndex & (kChunkSize - 1));
}

uint64_t CHandleRegistry::Register(CMessage* pMessage) noexcept {
    std::lock_guard<std::mutex> lock(m_Mutex);
    uint32_t uiIndex = m_uiFreeHead;
    CSlot* pSlot = nullptr;
    if (uiIndex != kNoSlot) {
        pSlot = SlotAt(uiIndex);
        m_uiFreeHead = pSlot->m_uiNextFree;
    } else {
        if (m_uiSlotCount >= kMaxSlots) return 0;
        uiIndex = m_uiSlotCount;
        const uint32_t uiChunk = uiIndex >> kChunkBits;
        if (m_Chunks[uiChunk].load(std::memory_order_relaxed) == nullptr) {
            CSlot* pChunk = new (std::nothrow) CSlot[kChunkSize];
            if (pChunk == nullptr) return 0;
            m_Chunks[uiChunk].store(pChunk, std::memory_order_release);
        }
        ++m_uiSlotCount;
        pSlot = SlotAt(uiIndex);
    }
    const uint64_t ullKey = (static_cast<uint64_t>(pSlot->m_uiGeneration) << 32) | (uiIndex + 1u);
    pSlot->m_uiNextFree = kNoSlot;
    pSlot->m_pMessage.store(pMessage, std::memory_order_relaxed);
    pSlot->m_ullKey.store(ullKey, std::memory_order_release);
    return ullKey;
}

CMessage* CHandleRegistry::Find(uint64_t ullKey) const noexcept {
    const uint32_t uiLow = static_cast<uint32_t>(ullKey);
    if (uiLow == 0 || uiLow > kMaxSlots) return nullptr;
    const CSlot* pSlot = SlotAt(uiLow - 1);
    if (pSlot == nullptr || pSlot->m_ullKey.load(std::memory_order_acquire) != ullKey) return nullptr;
    return pSlot->m_pMessage.load(std::memory_order_relaxed);
}

CMessage* CHandleRegistry::Unregister(uint64_t ullKey) noexcept {
    const uint32_t uiLow = static_cast<uint32_t>(ullKey);
    if (uiLow == 0 || uiLow > kMaxSlots) return nullptr;
    std::lock_guard<std::mutex> lock(m_Mutex);
    CSlot* pSlot = SlotAt(uiLow - 1);
    if (pSlot == nullptr || pSlot->m_ullKey.load(std::memory_order_relaxed) != ullKey) return nullptr;
    CMessage* pMessage = pSlot->m_pMessage.load(std::memory_order_relaxed);
    pSlot->m_ullKey.store(0, std::memory_order_release);
    pSlot->m_pMessage.store(nullptr, std::memory_order_relaxed);
    if (++pSlot->m_uiGeneration == 0) pSlot->m_uiGeneration = 1;
    pSlot->m_uiNextFree = m_uiFreeHead;
    m_uiFreeHead = uiLow - 1;
    return pMessage;
}

} // namespace orva_msg
