// OsFileLock.h - what a long-lived store needs to share its file with other
// processes: the identity of a file, to notice that someone replaced it, and
// an exclusive advisory lock that every writer of the file takes.
//
// The lock is flock(2) on a separate lock file beside the store file, held
// by every load-change-save of the store (in this process and in every other
// process that runs the same code), from the freshness check to the rename.
// Readers never take it: a save replaces the file by rename, so a reader
// always sees a complete old or new file. flock locks belong to an open file
// description, so two OsFileLock objects of one process exclude each other
// too.
#ifndef ORVA_OS_FILE_LOCK_H
#define ORVA_OS_FILE_LOCK_H

#include "OsApi.h"

#include <cstdint>
#include <string>

// What identifies one version of a file: a save replaces the file by a new
// inode, and a rewrite in place changes its size or modification time.
struct OsFileIdentity {
    bool bExists = false;
    uint64_t uiDevice = 0;
    uint64_t uiInode = 0;
    uint64_t uiSize = 0;
    int64_t iModifiedNs = 0; // modification time in nanoseconds since the epoch

    bool operator==(const OsFileIdentity& other) const {
        return bExists == other.bExists && uiDevice == other.uiDevice && uiInode == other.uiInode &&
               uiSize == other.uiSize && iModifiedNs == other.iModifiedNs;
    }
    bool operator!=(const OsFileIdentity& other) const { return !(*this == other); }
};

// The identity of the file wstrPath names (links followed). true with
// bExists false when nothing is there; false (last error set, identity
// reset) when the system cannot tell (a bad path, no access to the folder).
[[nodiscard]] ORVA_OS_API bool OsGetFileIdentity(const std::u16string& wstrPath, OsFileIdentity& identity);

// An exclusive advisory lock on a lock file. Not copyable; released by
// Unlock or the destructor. Not thread-safe itself: one object belongs to
// one thread at a time.
class ORVA_OS_API OsFileLock {
public:
    OsFileLock() = default;
    ~OsFileLock();
    OsFileLock(const OsFileLock&) = delete;
    OsFileLock& operator=(const OsFileLock&) = delete;

    // Opens wstrLockPath (created owner-only when missing; a link there is
    // not followed, and anything but a regular file is refused) and waits
    // for the exclusive lock. true when held; false with the last error set
    // (ELOOP for a link, EINVAL for a folder or other non-file, the open or
    // flock error otherwise). Locking again while held is refused (EINVAL).
    [[nodiscard]] bool Lock(const std::u16string& wstrLockPath);
    // The same without waiting: false (last error EWOULDBLOCK) when anyone
    // holds the lock, another object of this process included.
    [[nodiscard]] bool TryLock(const std::u16string& wstrLockPath);
    // Releases the lock (nothing when not held).
    void Unlock();
    [[nodiscard]] bool IsLocked() const { return m_iFd >= 0; }

private:
    [[nodiscard]] bool Acquire(const std::u16string& wstrLockPath, bool bWait);

    int m_iFd = -1; // the open lock file while locked
};

// The save generation of a store file, shared by every process that maps
// the same lock file: an unsigned 64-bit counter in the lock file's first
// eight bytes (mapped shared), which every writer bumps right after its save
// replaced the file. A long-lived store compares it with the value it saw
// at its last load or save: a load of one shared word instead of a system
// call per batch, so noticing a cooperating writer costs next to nothing.
// Writers that do not map the lock file are not seen by it; the stores fall
// back to the file's identity for them.
//
// Thread-safe: the counter is a lock-free atomic; Open and Close belong to
// the owner (they are not called while other threads read).
class ORVA_OS_API OsSaveGeneration {
public:
    OsSaveGeneration() = default;
    ~OsSaveGeneration();
    OsSaveGeneration(const OsSaveGeneration&) = delete;
    OsSaveGeneration& operator=(const OsSaveGeneration&) = delete;

    // Maps the counter of wstrLockPath (the lock file is created owner-only
    // when missing; a link there is not followed; a shorter file is grown
    // to eight bytes). false with the last error set when it cannot be
    // mapped; the generation then reads 0 and Bump does nothing.
    [[nodiscard]] bool Open(const std::u16string& wstrLockPath);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_pCounter != nullptr; }

    // The current generation (acquire: a writer's file is in place before
    // its bump is seen); 0 when not open.
    [[nodiscard]] uint64_t Current() const;
    // Adds one after a save (release) and returns the new generation; 0
    // when not open.
    uint64_t Bump();

private:
    void* m_pCounter = nullptr; // the mapped eight bytes while open
};

#endif // ORVA_OS_FILE_LOCK_H
