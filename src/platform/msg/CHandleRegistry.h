// CHandleRegistry.h - table of live handles, so that a forged, stale or
// twice-destroyed handle is answered ORVA_MSG_E_INVALIDARG instead of being
// dereferenced. Internal to orva_msg.
//
// Every filled handle owns one slot; its ullRef (the key) is
//   (generation << 32) | (slot index + 1),   slot index = shard << 16 | local
// The generation of a slot changes each time the slot is freed, so an old key
// never matches a reused slot. Keys are never 0 (0 is the empty handle).
//
// The table is split into kShards shards, each with its own mutex, free list
// and chunk table, each on cache lines of its own. A thread registers into
// its home shard (handed out round robin on its first Register), so threads
// that create and destroy handles at the same time take different mutexes
// and write different cache lines; a routed batch creates and destroys
// several handles per call. The shard is encoded in the key, so Unregister
// (from any thread) and Find go straight to the slot's shard. When the home
// shard is full the others are tried in turn, so the total capacity stays
// kMaxSlots.
//
// Slots live in chunks that are allocated on demand and never freed, so a
// slot address stays valid for the life of the process: Find reads a slot
// without a lock (two acquire loads), which keeps the per-call cost of the
// hundreds of gets of a routed batch at a few nanoseconds. Register and
// Unregister (create, share, duplicate, destroy) take the mutex of the slot's
// shard.
//
// Locking: CShard::m_Mutex guards that shard's m_uiFreeHead, m_uiSlotCount,
// its slots' m_uiGeneration and m_uiNextFree, and the publication of its
// chunks (its part of m_Chunks) and keys. Slot keys and message pointers are
// atomics written under their shard's mutex and read without it. At most one
// shard mutex is held at a time, and nothing else is locked while it is
// held. Two threads destroying the same key serialise on that key's shard
// mutex; the second sees the key gone and gets nullptr, so the reference is
// released once.
//
// The registry is created when the library loads (before any module that
// links the library can call it) and deliberately never destroyed, so that
// handles released from static destructors of other modules still find it.
// Instance and Find are inline: every call of the C API resolves its handles
// through them.
#ifndef ORVA_MSG_CHANDLEREGISTRY_H
#define ORVA_MSG_CHANDLEREGISTRY_H

#include <atomic>
#include <cstdint>
#include <mutex>

namespace orva_msg {

class CMessage;

class CHandleRegistry {
public:
    static CHandleRegistry& Instance() noexcept { return *s_pInstance; }

    CHandleRegistry(const CHandleRegistry&) = delete;
    CHandleRegistry& operator=(const CHandleRegistry&) = delete;

    // Stores one reference on pMessage (the caller's, handed over on success)
    // and returns its new key, or 0 when no slot can be had (out of memory or
    // kMaxSlots live handles); the reference then stays with the caller.
    uint64_t Register(CMessage* pMessage) noexcept;

    // The message of a live key, nullptr for any other value. The message
    // stays alive for as long as the caller's handle does (REQUIRES: the
    // handle is not destroyed concurrently).
    CMessage* Find(uint64_t ullKey) const noexcept {
        const uint32_t uiLow = static_cast<uint32_t>(ullKey);
        if (uiLow == 0 || uiLow > kMaxSlots) return nullptr;
        const CSlot* pSlot = SlotAt(uiLow - 1);
        if (pSlot == nullptr || pSlot->m_ullKey.load(std::memory_order_acquire) != ullKey) return nullptr;
        return pSlot->m_pMessage.load(std::memory_order_relaxed);
    }

    // Frees the key's slot and hands its reference to the caller; nullptr
    // when the key is not live (also when another thread freed it first).
    CMessage* Unregister(uint64_t ullKey) noexcept;

private:
    static constexpr uint32_t kShardBits = 8;
    static constexpr uint32_t kShards = 1u << kShardBits;
    static constexpr uint32_t kChunkBits = 10;
    static constexpr uint32_t kChunkSize = 1u << kChunkBits;
    static constexpr uint32_t kLocalBits = 16;                    // slots per shard: 64K
    static constexpr uint32_t kSlotsPerShard = 1u << kLocalBits;
    static constexpr uint32_t kChunksPerShard = kSlotsPerShard / kChunkSize;
    static constexpr uint32_t kMaxSlots = kSlotsPerShard * kShards; // 16M live handles
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
    static_assert(kShardBits + kLocalBits == 24, "a slot index must fit the low 32 bits of a key");

    // alignas: a slot on a cache line of its own, so that a handle read by
    // many threads (one shared message's, say) is not invalidated by its
    // owner creating and destroying handles in the neighbouring slots.
    struct alignas(64) CSlot {
        std::atomic<uint64_t> m_ullKey{0};            // 0 while free
        std::atomic<CMessage*> m_pMessage{nullptr};
        uint32_t m_uiGeneration = 1;                   // guarded by the shard's m_Mutex
        uint32_t m_uiNextFree = kNoSlot;               // guarded by the shard's m_Mutex; a local index
    };

    // alignas: a shard's mutex and counters never share a cache line with
    // another shard's.
    struct alignas(64) CShard {
        std::mutex m_Mutex;
        uint32_t m_uiFreeHead = kNoSlot; // guarded by m_Mutex; a local index
        uint32_t m_uiSlotCount = 0;      // guarded by m_Mutex; slots ever handed out
    };

    CHandleRegistry() = default;
    ~CHandleRegistry() = default;

    // The slot of a global index, nullptr while its chunk does not exist.
    CSlot* SlotAt(uint32_t uiIndex) const noexcept {
        CSlot* pChunk = m_Chunks[uiIndex >> kChunkBits].load(std::memory_order_acquire);
        return pChunk == nullptr ? nullptr : pChunk + (uiIndex & (kChunkSize - 1));
    }
    // Takes a free slot of shard uiShard; 0 when the shard is full or out of
    // memory.
    uint64_t RegisterIn(uint32_t uiShard, CMessage* pMessage) noexcept;
    // Register's rare path: the home shard had no slot; tries the others.
    uint64_t RegisterElsewhere(uint32_t uiHome, CMessage* pMessage) noexcept;
    // The calling thread's home shard.
    static uint32_t HomeShard() noexcept;

    // One table of chunks for all shards, indexed by slot index >> kChunkBits:
    // shard s owns entries [s * kChunksPerShard, (s + 1) * kChunksPerShard),
    // written under its mutex once per chunk. Kept apart from the shards, so
    // the lines every Find reads are not the ones Register and Unregister
    // write.
    std::atomic<CSlot*> m_Chunks[kShards * kChunksPerShard] = {};
    CShard m_Shards[kShards];
    std::atomic<uint32_t> m_uiNextHome{0}; // round robin of home shards

    static CHandleRegistry* const s_pInstance;
};

} // namespace orva_msg

#endif // ORVA_MSG_CHANDLEREGISTRY_H
