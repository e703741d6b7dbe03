// CHandleRegistry.cpp - sharded slot table of live handles.
#include "CHandleRegistry.h"

#include <new>

namespace orva_msg {

namespace {
// The calling thread's home shard + 1; 0 until its first Register.
// initial-exec: a plain read relative to the thread pointer instead of a
// __tls_get_addr call on every Register. Four bytes of static TLS fit the
// loader's reserve also when the library arrives through dlopen.
__attribute__((tls_model("initial-exec"))) thread_local uint32_t t_uiHomeShard = 0;
} // namespace

CHandleRegistry* const CHandleRegistry::s_pInstance = new CHandleRegistry();

uint32_t CHandleRegistry::HomeShard() noexcept {
    uint32_t uiHome = t_uiHomeShard;
    if (uiHome == 0) {
        // relaxed: only the spread matters, not an order.
        uiHome = (Instance().m_uiNextHome.fetch_add(1, std::memory_order_relaxed) & (kShards - 1)) + 1;
        t_uiHomeShard = uiHome;
    }
    return uiHome - 1;
}

// always_inline: Register's common path is this body for the home shard,
// without a call of its own (a create costs a few tens of nanoseconds).
__attribute__((always_inline)) inline uint64_t CHandleRegistry::RegisterIn(uint32_t uiShard,
                                                                          CMessage* pMessage) noexcept {
    CShard& shard = m_Shards[uiShard];
    std::lock_guard<std::mutex> lock(shard.m_Mutex);
    uint32_t uiLocal = shard.m_uiFreeHead;
    CSlot* pSlot = nullptr;
    if (uiLocal != kNoSlot) {
        pSlot = SlotAt((uiShard << kLocalBits) | uiLocal);
        shard.m_uiFreeHead = pSlot->m_uiNextFree;
    } else {
        if (shard.m_uiSlotCount >= kSlotsPerShard) return 0;
        uiLocal = shard.m_uiSlotCount;
        const uint32_t uiChunk = ((uiShard << kLocalBits) | uiLocal) >> kChunkBits;
        if (m_Chunks[uiChunk].load(std::memory_order_relaxed) == nullptr) {
            CSlot* pChunk = new (std::nothrow) CSlot[kChunkSize];
            if (pChunk == nullptr) return 0;
            m_Chunks[uiChunk].store(pChunk, std::memory_order_release);
        }
        ++shard.m_uiSlotCount;
        pSlot = SlotAt((uiShard << kLocalBits) | uiLocal);
    }
    const uint32_t uiIndex = (uiShard << kLocalBits) | uiLocal;
    const uint64_t ullKey = (static_cast<uint64_t>(pSlot->m_uiGeneration) << 32) | (uiIndex + 1u);
    pSlot->m_uiNextFree = kNoSlot;
    pSlot->m_pMessage.store(pMessage, std::memory_order_relaxed);
    pSlot->m_ullKey.store(ullKey, std::memory_order_release);
    return ullKey;
}

uint64_t CHandleRegistry::Register(CMessage* pMessage) noexcept {
    const uint32_t uiHome = HomeShard();
    const uint64_t ullKey = RegisterIn(uiHome, pMessage);
    return ullKey != 0 ? ullKey : RegisterElsewhere(uiHome, pMessage);
}

__attribute__((noinline)) uint64_t CHandleRegistry::RegisterElsewhere(uint32_t uiHome, CMessage* pMessage) noexcept {
    // The home shard is full (or a chunk could not be had): any other shard
    // will do, so the capacity of the whole table stays usable.
    for (uint32_t i = 1; i < kShards; ++i) {
        const uint64_t ullKey = RegisterIn((uiHome + i) & (kShards - 1), pMessage);
        if (ullKey != 0) return ullKey;
    }
    return 0;
}

CMessage* CHandleRegistry::Unregister(uint64_t ullKey) noexcept {
    const uint32_t uiLow = static_cast<uint32_t>(ullKey);
    if (uiLow == 0 || uiLow > kMaxSlots) return nullptr;
    const uint32_t uiIndex = uiLow - 1;
    CShard& shard = m_Shards[uiIndex >> kLocalBits];
    std::lock_guard<std::mutex> lock(shard.m_Mutex);
    CSlot* pSlot = SlotAt(uiIndex);
    if (pSlot == nullptr || pSlot->m_ullKey.load(std::memory_order_relaxed) != ullKey) return nullptr;
    CMessage* pMessage = pSlot->m_pMessage.load(std::memory_order_relaxed);
    pSlot->m_ullKey.store(0, std::memory_order_release);
    pSlot->m_pMessage.store(nullptr, std::memory_order_relaxed);
    if (++pSlot->m_uiGeneration == 0) pSlot->m_uiGeneration = 1;
    pSlot->m_uiNextFree = shard.m_uiFreeHead;
    shard.m_uiFreeHead = uiIndex & (kSlotsPerShard - 1);
    return pMessage;
}

} // namespace orva_msg
