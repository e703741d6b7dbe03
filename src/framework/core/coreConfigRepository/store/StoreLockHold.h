// StoreLockHold.h - one hold of a store file's cross-process lock, shared by
// the change batches of one long-lived store.
//
// Every writer of a store file holds its lock file (StoreFile::LockPath,
// OsFileLock) from its freshness check to its rename. When the batches of a
// long-lived store share their saves (GroupCommit.h), taking that lock per
// batch would serialise them again; instead the first batch of a burst takes
// it and, before any other batch may join, runs the store's freshness step
// (it reloads what another process saved). Later batches of the burst join
// without taking or checking anything: the lock has been held without a
// break since that check. The last batch out releases it, so other processes
// get their turn between bursts. A burst held longer than kMaxHoldNs takes no
// new batches until it has drained (those wait and start the next burst), so
// a steady stream of batches does not keep other processes out for good.
//
// One process's batches on one store must share one object: flock locks of
// two descriptors of one process exclude each other, so a second object on
// the same lock file (another store object, a direct export) simply waits
// until this hold is released, and vice versa.
//
// An exclusive hold is for a writer that must not meet a burst half-way (an
// import replaces the whole document, and its save must not race a shared
// save): it waits until no batch is in the hold, keeps new batches out
// meanwhile, and holds the lock alone.
//
// Lock order of the owner: this hold (Join, LockExclusive: they may wait)
// before the store's own lock, never while holding it; the freshness step
// runs with the file lock held and this class's mutex released, so it may
// take the store's lock. IsHeld may be asked under the store's lock.
//
// Thread safety: every member may be called from any thread. m_mutex guards
// the members below it; m_fileLock belongs to the thread that set m_bTaking
// or m_bExclusive while it locks, and otherwise is guarded by m_mutex.
#ifndef ORVA_STORE_LOCK_HOLD_H
#define ORVA_STORE_LOCK_HOLD_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "OsFileLock.h"

class StoreLockHold {
public:
    // The freshness step of the first batch of a burst (file lock held).
    class IOnLocked {
    public:
        // Must not throw (an exception is caught and ignored).
        virtual void OnLocked() = 0;

    protected:
        ~IOnLocked() = default;
    };

    // A burst that has lasted this long takes no new batches.
    static constexpr int64_t kMaxHoldNs = 100 * 1000 * 1000;

    // wstrLockPath: the store file's lock file (StoreFile::LockPath);
    // iMaxHoldNs: how long a burst takes new batches (tests shorten it).
    explicit StoreLockHold(std::u16string wstrLockPath, int64_t iMaxHoldNs = kMaxHoldNs)
        : m_wstrLockPath(std::move(wstrLockPath)), m_maxHold(iMaxHoldNs) {}
    // REQUIRES: nobody is in the hold.
    ~StoreLockHold() = default;
    StoreLockHold(const StoreLockHold&) = delete;
    StoreLockHold& operator=(const StoreLockHold&) = delete;

    // Joins the hold, waiting while an exclusive holder is in or waiting,
    // while a first batch is taking the lock, and while a burst is closed.
    // The first batch of a burst takes the file lock (waiting for other
    // processes) and calls onLocked before anyone else joins. true when
    // joined (Leave once after); false when the file lock could not be taken
    // (last error set), nothing joined. REQUIRES: the store's lock not held.
    [[nodiscard]] bool Join(IOnLocked& onLocked);
    // Leaves; the last one out releases the file lock. REQUIRES: joined.
    void Leave();

    // Waits until nobody is in the hold (new batches wait from now on) and
    // takes the file lock for the caller alone. true when held (then
    // UnlockExclusive); false when the lock could not be taken (last error
    // set). REQUIRES: the store's lock not held.
    [[nodiscard]] bool LockExclusive();
    void UnlockExclusive();

    // Whether any batch of this object is in the hold, taking it, or an
    // exclusive holder is in: while it is, no cooperating writer of another
    // process can replace the file, and the store may hold changes not yet
    // saved. Cheap (one atomic load).
    [[nodiscard]] bool IsHeld() const { return m_iActive.load(std::memory_order_acquire) > 0; }

    // Whether a batch coming now would join a running burst or start one,
    // rather than wait (for an exclusive holder in or waiting, a first batch
    // still taking the lock, or a burst closed by its age). A snapshot.
    [[nodiscard]] bool TakesNewBatches() const;

    const std::u16string& LockPath() const { return m_wstrLockPath; }

private:
    using Clock = std::chrono::steady_clock;

    const std::u16string m_wstrLockPath; // constant
    const std::chrono::nanoseconds m_maxHold; // constant
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;        // the hold's state changed
    OsFileLock m_fileLock;               // see the thread-safety note above
    // Guarded by m_mutex:
    int m_iHolders = 0;                  // batches joined (the taker included)
    bool m_bTaking = false;              // the first batch is taking the lock
    bool m_bClosed = false;              // the burst takes no new batches
    bool m_bExclusive = false;           // an exclusive holder is in (or taking)
    int m_iExclusiveWaiting = 0;         // exclusive holders waiting to get in
    Clock::time_point m_tpBurstStarted;  // when the file lock was taken
    // m_iHolders + (m_bExclusive ? 1 : 0), written under m_mutex, read by IsHeld.
    std::atomic<int> m_iActive{0};
};

// Joins in its constructor, leaves in its destructor (or at Leave()).
class StoreLockHoldShare {
public:
    StoreLockHoldShare() = default;
    ~StoreLockHoldShare() { Leave(); }
    StoreLockHoldShare(const StoreLockHoldShare&) = delete;
    StoreLockHoldShare& operator=(const StoreLockHoldShare&) = delete;

    // StoreLockHold::Join; false (nothing joined) as there.
    [[nodiscard]] bool Join(StoreLockHold& hold, StoreLockHold::IOnLocked& onLocked) {
        if (m_pHold != nullptr) return true;
        if (!hold.Join(onLocked)) return false;
        m_pHold = &hold;
        return true;
    }
    void Leave() {
        if (m_pHold == nullptr) return;
        m_pHold->Leave();
        m_pHold = nullptr;
    }
    [[nodiscard]] bool IsJoined() const { return m_pHold != nullptr; }

private:
    StoreLockHold* m_pHold = nullptr; // joined hold, not owned
};

#endif // ORVA_STORE_LOCK_HOLD_H
