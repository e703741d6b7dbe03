// KeyStreamCache.h - the RC4 key streams of the file cipher's recent keys
// (private to src/common/util; the tests reach it through the hooks in
// util_OrvaDataCrypto.h).
//
// For a fixed key RC4 is one fixed byte stream XORed onto the data, and every
// configuration file starts that stream afresh at its first byte. So instead
// of running RC4 for every file, the cipher keeps the stream of the keys it
// has used recently, as long as the longest file it has sealed or opened,
// and seals and opens by XOR with the stream's first N bytes. The output is
// byte for byte what one RC4 pass gives. The first file after the cache was
// made or released is ciphered by plain RC4 and leaves no stream: a process
// that ciphers one file never needs one.
//
// Invariants of a KeyStream:
//   1. Bytes [0, length) of the stream are RC4's key stream of its key.
//      length only grows, by whole grains, never past the bound; it is
//      published (release) after its bytes are written, so a reader that
//      has seen a length (acquire) may read that prefix without a lock.
//   2. Bytes at and past length are zero (fresh anonymous pages, never
//      written), so generating more is RC4 run in place over them.
//   3. The RC4 state in the secret page is the state after `length` bytes.
//      Once length == bound it never changes again; data past the bound is
//      ciphered by a copy of it (RC4 continued), so no size is refused.
//   4. Key, state and stream live in one private anonymous mapping: marked
//      not to be dumped, locked against swap where the memory-lock limit
//      allows (failure is silent), never written to any file. The last
//      holder's release wipes the written bytes and unmaps it; nobody frees
//      it while a caller holds its shared_ptr.
//
// The cache holds at most kKeyStreamSlots streams (most recently used first)
// and evicts the least recently used for a new key. Two slots cover the
// default password plus one given password, or a password that changes
// once, without a stream per password that was ever seen.
//
// Locking: KeyStreamCache::m_Mutex guards the slots, the bound for new
// streams and the closed flag; it is held for a lookup (and to map a new
// key's stream), never while bytes are generated or XORed. KeyStream::m_ExtendMutex serialises the
// writers of one stream. Order: m_Mutex is never held while taking
// m_ExtendMutex (a lookup returns before any extension starts).
#ifndef ORVA_KEY_STREAM_CACHE_H
#define ORVA_KEY_STREAM_CACHE_H

#include "util_OrvaDataCrypto.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace OrvaCryptoDetail {

// dst[i] = src[i] ^ stream[i] for i < uiSize; src may equal dst (not overlap
// otherwise).
void XorBytes(const uint8_t* pSrc, const uint8_t* pStream, uint8_t* pDst, size_t uiSize) noexcept;

// The key stream of one RC4 key. Not copyable; shared through shared_ptr.
class KeyStream {
public:
    // A stream of length 0 for key, with room for uiBound bytes. null when
    // the mapping or the object cannot be made (the caller then runs RC4).
    static std::shared_ptr<KeyStream> Create(const uint8_t (&key)[kKeySize], size_t uiBound) noexcept;
    ~KeyStream();
    KeyStream(const KeyStream&) = delete;
    KeyStream& operator=(const KeyStream&) = delete;

    // Whether this is the stream of key. REQUIRES: the caller holds the
    // cache's m_Mutex or its own reference (the key is constant).
    bool HasKey(const uint8_t (&key)[kKeySize]) const noexcept;

    // pDst[i] = pSrc[i] ^ RC4 stream[i] for i < uiSize (pSrc may equal
    // pDst): generates what is missing up to the bound first, continues RC4
    // past it. Safe from any number of threads at once.
    void Apply(const uint8_t* pSrc, uint8_t* pDst, size_t uiSize) noexcept;

    // Bytes generated so far.
    size_t Length() const noexcept { return m_uiLength.load(std::memory_order_acquire); }

private:
    struct Secret; // the key and the RC4 state, on the mapping's first page

    KeyStream(uint8_t* pMap, size_t uiMapSize, size_t uiBound) noexcept;
    // Makes length >= min(uiNeed, bound).
    void Extend(size_t uiNeed) noexcept;

    // Constant after construction.
    uint8_t* const m_pMap;
    const size_t m_uiMapSize;
    Secret* const m_pSecret;
    uint8_t* const m_pStream;
    const size_t m_uiBound;

    // Written only under m_ExtendMutex; read without it (invariant 1).
    std::atomic<size_t> m_uiLength{0};

    // Guards m_pSecret->state, the stream bytes at and past m_uiLength,
    // m_uiLockedEnd and m_bLockRefused.
    std::mutex m_ExtendMutex;
    size_t m_uiLockedEnd = 0;    // stream bytes [0, m_uiLockedEnd) are mlock'ed
    bool m_bLockRefused = false; // mlock failed once: not tried again
};

// The process's streams of its most recent keys.
class KeyStreamCache {
public:
    KeyStreamCache() = default;
    KeyStreamCache(const KeyStreamCache&) = delete;
    KeyStreamCache& operator=(const KeyStreamCache&) = delete;

    // The stream of key, made (and the least recently used one evicted) when
    // the cache has none - except at the first such call since the cache
    // was made or released, which gets null and makes nothing. null also
    // when the cache is closed, the bound is 0 or the stream cannot be
    // made; the caller then runs plain RC4.
    std::shared_ptr<KeyStream> Find(const uint8_t (&key)[kKeySize]) noexcept;

    // Drops every stream; each is wiped and unmapped when its last user
    // finishes. Later calls make new ones.
    void Release() noexcept;
    // Release, and make no stream any more (process exit).
    void Close() noexcept;
    // Bound of the streams made from now on; releases the current ones.
    // Answers the previous bound.
    size_t SetBound(size_t uiBound) noexcept;
    KeyStreamCacheStats Stats() const noexcept;

private:
    mutable std::mutex m_Mutex;
    std::shared_ptr<KeyStream> m_Slots[kKeyStreamSlots]; // guarded by m_Mutex; most recently used first
    size_t m_uiBound = kKeyStreamBound;                  // guarded by m_Mutex
    bool m_bClosed = false;                              // guarded by m_Mutex
    // A call has been served without a stream since the cache was made or
    // released (Find). Guarded by m_Mutex.
    bool m_bServedWithout = false;
};

// The one cache of the process (of this copy of the library). Made at first
// use, never destroyed; closed at process exit (or when the module that
// holds it is unloaded), after which calls run plain RC4.
KeyStreamCache& TheKeyStreamCache() noexcept;

} // namespace OrvaCryptoDetail

#endif // ORVA_KEY_STREAM_CACHE_H
