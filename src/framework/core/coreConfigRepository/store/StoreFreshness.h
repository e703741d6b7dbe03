// StoreFreshness.h - whether a long-lived store's own file is still the
// version the store last loaded or saved.
//
// Every writer of a store file holds the file's cross-process lock
// (StoreFile::LockPath) from its freshness check to its rename, and bumps the
// save generation kept in the lock file's shared mapping (OsSaveGeneration).
// A long-lived store asks IsChanged before every batch and every get:
//   1. one load of the generation: another process's save shows at once;
//   2. for writers that do not bump (a copy put in place by hand, an older
//      tool), the file's identity (device, inode, size, modification time in
//      nanoseconds), compared at most every kIdentityCheckIntervalNs unless a
//      full check is asked for, and at every check when the generation could
//      not be mapped.
//
// Invariant: the generation and identity kept are those of the version the
// store holds. Both are taken before a read (a replacement while the read
// runs then shows as a change, never as the version read) and after a save's
// rename (nobody can have replaced the file since: writers hold its lock).
//
// Thread safety: every member may be called from any thread. m_openMutex
// serialises the opening of m_generation, which is published through
// m_bGenerationOpen (release / acquire), so IsChanged reads the mapping only
// once it is complete; m_identityMutex guards m_identity; the generation
// seen and the time of the last identity check are atomics. The owner
// decides what a concurrent load and save mean for its document (its own
// locks); NoteSaved belongs to the owner's serialised own-file saves.
#ifndef ORVA_STORE_FRESHNESS_H
#define ORVA_STORE_FRESHNESS_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "OsFileLock.h"

class StoreFreshness {
public:
    // wstrFilePath: the store's own file (folder + "\" + name).
    explicit StoreFreshness(std::u16string wstrFilePath) : m_wstrFilePath(std::move(wstrFilePath)) {}
    StoreFreshness(const StoreFreshness&) = delete;
    StoreFreshness& operator=(const StoreFreshness&) = delete;

    static constexpr int64_t kIdentityCheckIntervalNs = 100 * 1000 * 1000;

    const std::u16string& FilePath() const { return m_wstrFilePath; }

    // Before the own file is read: maps the generation (once; a store that
    // cannot map it compares identities) and remembers it and the file's
    // identity (none for a missing file). Throws std::bad_alloc.
    void NoteLoading();

    // After this store renamed a new version of its own file in place:
    // remembers its identity and bumps the generation, which tells every
    // other process's store that the file is new. Throws std::bad_alloc.
    void NoteSaved();

    // Whether the own file is no longer the version last loaded or saved
    // (rules 1 and 2 above). A file the system cannot be asked about counts
    // as unchanged (the next load reports it). Never throws.
    [[nodiscard]] bool IsChanged(bool bFull = false) const;

private:
    // The shared generation now; 0 while it is not mapped.
    uint64_t Generation() const;

    const std::u16string m_wstrFilePath;
    std::mutex m_openMutex;
    std::atomic<bool> m_bGenerationOpen{false};
    mutable std::mutex m_identityMutex;
    OsFileIdentity m_identity;        // guarded by m_identityMutex
    OsSaveGeneration m_generation;     // opened by NoteLoading only, under m_openMutex
    std::atomic<uint64_t> m_uiSeenGeneration{0};
    mutable std::atomic<int64_t> m_iLastIdentityCheckNs{0};
};

#endif // ORVA_STORE_FRESHNESS_H
