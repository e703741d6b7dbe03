/*
 * Tells a store whether its file was replaced by comparing two remembered marks, a shared save
 * counter and the file's identity, with their current values. Loading and saving refresh the
 * marks; the check only compares them, cheap counter first, file query second.
 */
#include "store/StoreFreshness.h"

#include <chrono>
#include <new>

#include "store/StoreFile.h"

namespace {

// Steady time, so setting the system clock neither stretches nor cuts the interval between
// identity checks.
int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void StoreFreshness::NoteLoading() {
    if (!m_bGenerationOpen.load(std::memory_order_acquire)) {
        // Two threads may both have seen the flag false; IsOpen is asked again under the mutex so
        // that only one opens the mapping.
        std::lock_guard<std::mutex> lock(m_openMutex);
        // A generation that cannot be mapped stays closed: identities are
        // compared at every check instead.
        if (!m_generation.IsOpen() && m_generation.Open(StoreFile::LockPath(m_wstrFilePath)))
            m_bGenerationOpen.store(true, std::memory_order_release);
    }
    m_uiSeenGeneration.store(Generation(), std::memory_order_relaxed);
    OsFileIdentity identity;
    if (!OsGetFileIdentity(m_wstrFilePath, identity)) identity = OsFileIdentity();
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        m_identity = identity;
    }
    m_iLastIdentityCheckNs.store(SteadyNowNs(), std::memory_order_relaxed);
}

void StoreFreshness::NoteSaved() {
    OsFileIdentity identity;
    if (!OsGetFileIdentity(m_wstrFilePath, identity)) identity = OsFileIdentity();
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        m_identity = identity;
    }
    // Keeping the bumped value as seen stops the next IsChanged from taking this store's own save
    // for a foreign one.
    if (m_bGenerationOpen.load(std::memory_order_acquire))
        m_uiSeenGeneration.store(m_generation.Bump(), std::memory_order_relaxed);
}

uint64_t StoreFreshness::Generation() const {
    return m_bGenerationOpen.load(std::memory_order_acquire) ? m_generation.Current() : 0;
}

bool StoreFreshness::IsChanged(bool bFull) const {
    if (m_bGenerationOpen.load(std::memory_order_acquire)) {
        if (m_generation.Current() != m_uiSeenGeneration.load(std::memory_order_relaxed)) return true;
        const int64_t iNow = SteadyNowNs();
        // With the 100 ms interval, a call 40 ms after the last check returns here, while one
        // after 120 ms queries the file.
        if (!bFull && iNow - m_iLastIdentityCheckNs.load(std::memory_order_relaxed) < kIdentityCheckIntervalNs)
            return false;
        m_iLastIdentityCheckNs.store(iNow, std::memory_order_relaxed);
    }
    try {
        OsFileIdentity identity;
        if (!OsGetFileIdentity(m_wstrFilePath, identity)) return false;
        std::lock_guard<std::mutex> lock(m_identityMutex);
        return identity != m_identity;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
