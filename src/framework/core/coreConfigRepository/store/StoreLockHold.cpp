// StoreLockHold.cpp - one shared hold of a store file's lock (see
// StoreLockHold.h).
#include "store/StoreLockHold.h"

bool StoreLockHold::Join(IOnLocked& onLocked) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_bExclusive || m_iExclusiveWaiting > 0 || m_bTaking) {
            m_cv.wait(lock);
            continue;
        }
        if (m_iHolders == 0) break; // no burst: this batch starts one
        if (!m_bClosed && Clock::now() - m_tpBurstStarted >= m_maxHold) m_bClosed = true;
        if (m_bClosed) {
            m_cv.wait(lock);
            continue;
        }
        ++m_iHolders;
        m_iActive.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }

    // First of a burst. m_bTaking makes m_fileLock this thread's and keeps
    // everyone else out until the freshness step is done.
    m_bTaking = true;
    ++m_iHolders;
    m_iActive.fetch_add(1, std::memory_order_acq_rel);
    lock.unlock();
    const bool bLocked = m_fileLock.Lock(m_wstrLockPath);
    if (bLocked) {
        try {
            onLocked.OnLocked();
        } catch (...) {
            // The step reloads at best; without it the store keeps what it
            // held, as after a file that could not be read.
        }
    }
    lock.lock();
    m_bTaking = false;
    if (bLocked) {
        m_tpBurstStarted = Clock::now();
        m_bClosed = false;
    } else {
        --m_iHolders;
        m_iActive.fetch_sub(1, std::memory_order_acq_rel);
    }
    m_cv.notify_all();
    return bLocked;
}

bool StoreLockHold::TakesNewBatches() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bExclusive || m_iExclusiveWaiting > 0 || m_bTaking) return false;
    return m_iHolders == 0 || (!m_bClosed && Clock::now() - m_tpBurstStarted < m_maxHold);
}

void StoreLockHold::Leave() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_iHolders <= 0) return; // not joined: a caller error, nothing to release
    if (--m_iHolders == 0) {
        m_fileLock.Unlock();
        m_bClosed = false;
        m_cv.notify_all();
    }
    m_iActive.fetch_sub(1, std::memory_order_acq_rel);
}

bool StoreLockHold::LockExclusive() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_iExclusiveWaiting;
    m_cv.wait(lock, [this] { return m_iHolders == 0 && !m_bTaking && !m_bExclusive; });
    --m_iExclusiveWaiting;
    m_bExclusive = true;
    m_iActive.fetch_add(1, std::memory_order_acq_rel);
    lock.unlock();
    const bool bLocked = m_fileLock.Lock(m_wstrLockPath);
    lock.lock();
    if (!bLocked) {
        m_bExclusive = false;
        m_iActive.fetch_sub(1, std::memory_order_acq_rel);
        m_cv.notify_all();
    }
    return bLocked;
}

void StoreLockHold::UnlockExclusive() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bExclusive) return;
    m_fileLock.Unlock();
    m_bExclusive = false;
    m_iActive.fetch_sub(1, std::memory_order_acq_rel);
    m_cv.notify_all();
}
