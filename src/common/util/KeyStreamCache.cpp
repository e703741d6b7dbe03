// KeyStreamCache.cpp - the RC4 key streams of the file cipher's recent keys
// (see KeyStreamCache.h for the invariants and the locking).
#include "KeyStreamCache.h"

#include <nettle/arcfour.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string.h> // explicit_bzero

namespace OrvaCryptoDetail {

namespace {

size_t PageSize() noexcept {
    static const size_t s_uiPage = [] {
        const long lPage = ::sysconf(_SC_PAGESIZE);
        return lPage > 0 ? static_cast<size_t>(lPage) : size_t{4096};
    }();
    return s_uiPage;
}

size_t RoundUp(size_t uiValue, size_t uiGrain) noexcept { return (uiValue + uiGrain - 1) / uiGrain * uiGrain; }

// Test hooks (util_OrvaDataCrypto.h).
std::atomic<KeyStreamWipeObserver> g_pfnWipeObserver{nullptr};
std::atomic<uint64_t> g_ullReleased{0};
std::atomic<uint64_t> g_ullWipedBytes{0};

} // namespace

// 16 bytes of key and 258 of RC4 state: the first page of the mapping, so
// they share the stream's protection (not dumped, locked where allowed).
struct KeyStream::Secret {
    uint8_t aucKey[kKeySize];
    arcfour_ctx state;
};

namespace {

// The XOR runs four vectors per round: 32-byte AVX2 vectors where the
// processor has them, 16-byte SSE2 vectors (the x86-64 baseline) otherwise.
// memcpy moves the unaligned bytes in and out of the vectors; the compiler
// turns it into plain vector loads and stores. All loads of a round come
// before its stores, so pSrc == pDst is safe.
typedef uint8_t Vec16 __attribute__((vector_size(16)));
#if defined(__x86_64__)
typedef uint8_t Vec32 __attribute__((vector_size(32)));
#endif

template <typename Vec>
__attribute__((always_inline)) inline size_t XorRounds(const uint8_t* pSrc, const uint8_t* pStream, uint8_t* pDst,
                                                       size_t uiSize) noexcept {
    constexpr size_t kW = sizeof(Vec);
    size_t i = 0;
    for (; i + 4 * kW <= uiSize; i += 4 * kW) {
        Vec a0, a1, a2, a3, k0, k1, k2, k3;
        std::memcpy(&a0, pSrc + i, kW);
        std::memcpy(&a1, pSrc + i + kW, kW);
        std::memcpy(&a2, pSrc + i + 2 * kW, kW);
        std::memcpy(&a3, pSrc + i + 3 * kW, kW);
        std::memcpy(&k0, pStream + i, kW);
        std::memcpy(&k1, pStream + i + kW, kW);
        std::memcpy(&k2, pStream + i + 2 * kW, kW);
        std::memcpy(&k3, pStream + i + 3 * kW, kW);
        a0 ^= k0;
        a1 ^= k1;
        a2 ^= k2;
        a3 ^= k3;
        std::memcpy(pDst + i, &a0, kW);
        std::memcpy(pDst + i + kW, &a1, kW);
        std::memcpy(pDst + i + 2 * kW, &a2, kW);
        std::memcpy(pDst + i + 3 * kW, &a3, kW);
    }
    return i;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t XorRoundsAvx2(const uint8_t* pSrc, const uint8_t* pStream, uint8_t* pDst,
                                                     size_t uiSize) noexcept {
    return XorRounds<Vec32>(pSrc, pStream, pDst, uiSize);
}

bool HasAvx2() noexcept {
    static const bool s_bAvx2 = [] {
        __builtin_cpu_init(); // in case the first call comes from a static constructor
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return s_bAvx2;
}
#endif

} // namespace

void XorBytes(const uint8_t* pSrc, const uint8_t* pStream, uint8_t* pDst, size_t uiSize) noexcept {
#if defined(__x86_64__)
    size_t i = HasAvx2() ? XorRoundsAvx2(pSrc, pStream, pDst, uiSize) : XorRounds<Vec16>(pSrc, pStream, pDst, uiSize);
#else
    size_t i = XorRounds<Vec16>(pSrc, pStream, pDst, uiSize);
#endif
    for (; i + 8 <= uiSize; i += 8) {
        uint64_t a, k;
        std::memcpy(&a, pSrc + i, 8);
        std::memcpy(&k, pStream + i, 8);
        a ^= k;
        std::memcpy(pDst + i, &a, 8);
    }
    for (; i < uiSize; ++i) pDst[i] = static_cast<uint8_t>(pSrc[i] ^ pStream[i]);
}

// ---------------------------------------------------------------- KeyStream

KeyStream::KeyStream(uint8_t* pMap, size_t uiMapSize, size_t uiBound) noexcept
    : m_pMap(pMap), m_uiMapSize(uiMapSize), m_pSecret(reinterpret_cast<Secret*>(pMap)),
      m_pStream(pMap + PageSize()), m_uiBound(uiBound) {}

std::shared_ptr<KeyStream> KeyStream::Create(const uint8_t (&key)[kKeySize], size_t uiBound) noexcept {
    static_assert(sizeof(Secret) <= 4096, "the secret fits the first page");
    const size_t uiPage = PageSize();
    const size_t uiMapSize = uiPage + RoundUp(uiBound, uiPage);
    // MAP_NORESERVE: the bound is reserved address space; only the pages
    // that get generated are ever touched.
    void* pMap = ::mmap(nullptr, uiMapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pMap == MAP_FAILED) return nullptr;
    // Best effort, both: a kernel without MADV_DONTDUMP or a memory-lock
    // limit of zero still gets the right bytes, only less protection.
    (void)::madvise(pMap, uiMapSize, MADV_DONTDUMP);
    (void)::mlock(pMap, uiPage);

    Secret* pSecret = new (pMap) Secret;
    std::memcpy(pSecret->aucKey, key, kKeySize);
    arcfour_set_key(&pSecret->state, kKeySize, key);

    KeyStream* pStream = new (std::nothrow) KeyStream(static_cast<uint8_t*>(pMap), uiMapSize, uiBound);
    if (pStream == nullptr) {
        explicit_bzero(pSecret, sizeof(Secret));
        ::munmap(pMap, uiMapSize);
        return nullptr;
    }
    try {
        return std::shared_ptr<KeyStream>(pStream); // deletes pStream (wipe, unmap) if this throws
    } catch (...) {
        return nullptr;
    }
}

KeyStream::~KeyStream() {
    // The last holder: no other thread can reach this stream any more.
    const size_t uiLength = m_uiLength.load(std::memory_order_relaxed);
    // Only the generated prefix was ever written (invariant 2); wiping more
    // would fault in untouched pages for nothing.
    explicit_bzero(m_pStream, uiLength);
    explicit_bzero(m_pSecret, sizeof(Secret));
    if (KeyStreamWipeObserver pfn = g_pfnWipeObserver.load(std::memory_order_acquire)) pfn(m_pStream, uiLength);
    g_ullWipedBytes.fetch_add(uiLength, std::memory_order_relaxed);
    g_ullReleased.fetch_add(1, std::memory_order_relaxed);
    ::munmap(m_pMap, m_uiMapSize); // also drops the page locks
}

bool KeyStream::HasKey(const uint8_t (&key)[kKeySize]) const noexcept {
    return std::memcmp(m_pSecret->aucKey, key, kKeySize) == 0;
}

void KeyStream::Extend(size_t uiNeed) noexcept {
    std::lock_guard<std::mutex> lock(m_ExtendMutex);
    const size_t uiHave = m_uiLength.load(std::memory_order_relaxed); // only written under this lock
    if (uiHave >= uiNeed || uiHave >= m_uiBound) return;              // another caller got there first
    // Whole grains: a file that grows by a few bytes per save does not come
    // back here on every save.
    const size_t uiTarget = std::min(m_uiBound, RoundUp(uiNeed, kKeyStreamGrain));
    if (!m_bLockRefused) {
        // Lock before writing: a stream byte lands only in a page the kernel
        // has already agreed not to swap out (while the limit allows).
        const size_t uiLockEnd = RoundUp(uiTarget, PageSize());
        if (::mlock(m_pStream + m_uiLockedEnd, uiLockEnd - m_uiLockedEnd) == 0)
            m_uiLockedEnd = uiLockEnd;
        else
            m_bLockRefused = true; // over the limit (or not permitted): the rest stays unlocked
    }
    // RC4 over zero bytes (invariant 2) writes the key stream itself.
    arcfour_crypt(&m_pSecret->state, uiTarget - uiHave, m_pStream + uiHave, m_pStream + uiHave);
    m_uiLength.store(uiTarget, std::memory_order_release);
}

void KeyStream::Apply(const uint8_t* pSrc, uint8_t* pDst, size_t uiSize) noexcept {
    const size_t uiCached = std::min(uiSize, m_uiBound);
    if (m_uiLength.load(std::memory_order_acquire) < uiCached) Extend(uiCached);
    XorBytes(pSrc, m_pStream, pDst, uiCached);
    if (uiSize == uiCached) return;
    // Past the bound: RC4 continues from the state at the bound (invariant
    // 3), on a copy so that callers do not share one running state.
    arcfour_ctx tail;
    {
        std::lock_guard<std::mutex> lock(m_ExtendMutex);
        tail = m_pSecret->state;
    }
    arcfour_crypt(&tail, uiSize - uiCached, pDst + uiCached, pSrc + uiCached);
    explicit_bzero(&tail, sizeof(tail));
}

// ---------------------------------------------------------------- KeyStreamCache

std::shared_ptr<KeyStream> KeyStreamCache::Find(const uint8_t (&key)[kKeySize]) noexcept {
    std::shared_ptr<KeyStream> spEvicted; // released after the lock, outside it
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bClosed || m_uiBound == 0) return nullptr; // closed, or caching turned off
    for (size_t i = 0; i < kKeyStreamSlots; ++i) {
        if (m_Slots[i] && m_Slots[i]->HasKey(key)) {
            std::rotate(m_Slots, m_Slots + i, m_Slots + i + 1); // to the front
            return m_Slots[0];
        }
    }
    // The first call without a stream is served by plain RC4 and leaves
    // none: a process that ciphers one file (a direct export, a tool run)
    // would pay for a second buffer of the file's size, its lock and its
    // wipe, and never use it again. From the second call on streams are made.
    if (!m_bServedWithout) {
        m_bServedWithout = true;
        return nullptr;
    }
    std::shared_ptr<KeyStream> spNew = KeyStream::Create(key, m_uiBound);
    if (!spNew) return nullptr;
    spEvicted = std::move(m_Slots[kKeyStreamSlots - 1]);
    std::move_backward(m_Slots, m_Slots + kKeyStreamSlots - 1, m_Slots + kKeyStreamSlots);
    m_Slots[0] = spNew;
    return spNew;
}

void KeyStreamCache::Release() noexcept {
    std::shared_ptr<KeyStream> aspDropped[kKeyStreamSlots]; // released after the lock
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (size_t i = 0; i < kKeyStreamSlots; ++i) aspDropped[i] = std::move(m_Slots[i]);
    m_bServedWithout = false; // a fresh start, as at the first call
}

void KeyStreamCache::Close() noexcept {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bClosed = true;
    }
    Release();
}

size_t KeyStreamCache::SetBound(size_t uiBound) noexcept {
    size_t uiPrevious;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        uiPrevious = m_uiBound;
        m_uiBound = uiBound;
    }
    Release();
    return uiPrevious;
}

KeyStreamCacheStats KeyStreamCache::Stats() const noexcept {
    KeyStreamCacheStats stats;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const std::shared_ptr<KeyStream>& sp : m_Slots) {
            if (!sp) continue;
            ++stats.uiStreams;
            stats.uiLongest = std::max(stats.uiLongest, sp->Length());
        }
    }
    stats.ullReleased = g_ullReleased.load(std::memory_order_relaxed);
    stats.ullWipedBytes = g_ullWipedBytes.load(std::memory_order_relaxed);
    return stats;
}

namespace {

// The cache once made (null before); read by the closer below.
std::atomic<KeyStreamCache*> g_pMadeCache{nullptr};

// Closes the cache at exit, or when the module holding this copy of the
// library is unloaded: a static object's destructor is registered for its
// own module, where a plain atexit handler may outlive the module's code (a
// sanitizer's atexit does). Constant-initialised, so it exists before any
// call can make the cache.
struct CacheCloser {
    constexpr CacheCloser() = default;
    ~CacheCloser() {
        if (KeyStreamCache* pCache = g_pMadeCache.load(std::memory_order_acquire)) pCache->Close();
    }
};
const CacheCloser g_CacheCloser;

} // namespace

KeyStreamCache& TheKeyStreamCache() noexcept {
    // Never destroyed (only closed), so a call from another static destructor
    // at exit still finds a live cache and runs plain RC4. The storage is
    // static, not heap, so the leak checker has nothing to see.
    alignas(KeyStreamCache) static unsigned char s_aucStorage[sizeof(KeyStreamCache)];
    static KeyStreamCache* const s_pCache = [] {
        KeyStreamCache* pCache = new (s_aucStorage) KeyStreamCache();
        g_pMadeCache.store(pCache, std::memory_order_release);
        return pCache;
    }();
    return *s_pCache;
}

// ---------------------------------------------------------------- hooks

KeyStreamCacheStats GetKeyStreamCacheStats() noexcept { return TheKeyStreamCache().Stats(); }

size_t SetKeyStreamBound(size_t uiBound) noexcept { return TheKeyStreamCache().SetBound(uiBound); }

void SetKeyStreamWipeObserver(KeyStreamWipeObserver pfnObserver) noexcept {
    g_pfnWipeObserver.store(pfnObserver, std::memory_order_release);
}

} // namespace OrvaCryptoDetail

void OrvaDataCryptoReleaseKeyStreams() noexcept { OrvaCryptoDetail::TheKeyStreamCache().Release(); }
