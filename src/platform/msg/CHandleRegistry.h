// CHandleRegistry.h - table of live handles, so that a forged, stale or
// twice-destroyed handle is answered ORVA_MSG_E_INVALIDARG instead of being
// dereferenced. Internal to orva_msg.
//
// Every filled handle owns one slot; its ullRef (the key) is
//   (generation << 32) | (slot index + 1)
// The generation of a slot changes each time the slot is freed, so an old key
// never matches a reused slot. Keys are never 0 (0 is the empty handle).
//
// Slots live in chunks that are allocated on demand and never freed, so a
// slot address stays valid for the life of the process: Find reads a slot
// without a lock (two acquire loads), which keeps the per-call cost of the
// hundreds of gets of a routed batch at a few nanoseconds. Register and
// Unregister (create, share, duplicate, destroy) take m_Mutex.
//
// Locking: m_Mutex guards m_uiFreeHead, m_uiSlotCount, every slot's
// m_uiGeneration and m_uiNextFree, and the publication of chunks and keys.
// Slot keys and message pointers are atomics written under m_Mutex and read
// without it. Nothing else is locked while m_Mutex is held.
//
// The registry is created on first use and deliberately never destroyed, so
// that handles released from static destructors of other modules still find
// it.
#ifndef ORVA_MSG_CHANDLEREGISTRY_H
#define ORVA_MSG_CHANDLEREGISTRY_H

#include <atomic>
#include <cstdint>
#include <mutex>

namespace orva_msg {

class CMessage;

class CHandleRegistry {
public:
    static CHandleRegistry& Instance();

    CHandleRegistry(const CHandleRegistry&) = delete;
    CHandleRegistry& operator=(const CHandleRegistry&) = delete;

    // Stores one reference on pMessage (the caller's, handed over on success)
    // and returns its new key, or 0 when no slot can be had (out of memory or
    // kMaxSlots live handles); the reference then stays with the caller.
    uint64_t Register(CMessage* pMessage) noexcept;

    // The message of a live key, nullptr for any other value. The message
    // stays alive for as long as the caller's handle does (REQUIRES: the
    // handle is not destroyed concurrently).
    CMessage* Find(uint64_t ullKey) const noexcept;

    // Frees the key's slot and hands its reference to the caller; nullptr
    // when the key is not live (also when another thread freed it first).
    CMessage* Unregister(uint64_t ullKey) noexcept;

private:
    static constexpr uint32_t kChunkBits = 10;
    static constexpr uint32_t kChunkSize = 1u << kChunkBits;
    static constexpr uint32_t kMaxChunks = 1u << 14;
    static constexpr uint32_t kMaxSlots = kChunkSize * kMaxChunks; // 16M live handles
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

    struct CSlot {
        std::atomic<uint64_t> m_ullKey{0};            // 0 while free
        std::atomic<CMessage*> m_pMessage{nullptr};
        uint32_t m_uiGeneration = 1;                   // guarded by m_Mutex
        uint32_t m_uiNextFree = kNoSlot;               // guarded by m_Mutex
    };

    CHandleRegistry() = default;
    ~CHandleRegistry() = default;

    CSlot* SlotAt(uint32_t uiIndex) const noexcept;

    std::atomic<CSlot*> m_Chunks[kMaxChunks] = {};
    mutable std::mutex m_Mutex;
    uint32_t m_uiFreeHead = kNoSlot; // guarded by m_Mutex
    uint32_t m_uiSlotCount = 0;      // guarded by m_Mutex; slots ever handed out
};

} // namespace orva_msg

#endif // ORVA_MSG_CHANDLEREGISTRY_H
