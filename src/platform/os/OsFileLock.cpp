// OsFileLock.cpp - file identity and the advisory store lock (see
// OsFileLock.h).
#include "OsFileLock.h"

#include "OsError.h"
#include "OsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

bool OsGetFileIdentity(const std::u16string& wstrPath, OsFileIdentity& identity) {
    identity = OsFileIdentity();
    try {
        std::string strPath;
        if (!OsToSystemPath(wstrPath, strPath)) return false;
        struct stat st;
        if (::stat(strPath.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return true; // nothing there
            OsSetLastError(static_cast<uint32_t>(errno));
            return false;
        }
        identity.bExists = true;
        identity.uiDevice = static_cast<uint64_t>(st.st_dev);
        identity.uiInode = static_cast<uint64_t>(st.st_ino);
        identity.uiSize = static_cast<uint64_t>(st.st_size);
        identity.iModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        return true;
    } catch (const std::bad_alloc&) {
        OsSetLastError(ENOMEM);
        return false;
    }
}

OsFileLock::~OsFileLock() { Unlock(); }

bool OsFileLock::Lock(const std::u16string& wstrLockPath) { return Acquire(wstrLockPath, true); }

bool OsFileLock::TryLock(const std::u16string& wstrLockPath) { return Acquire(wstrLockPath, false); }

bool OsFileLock::Acquire(const std::u16string& wstrLockPath, bool bWait) {
    if (m_iFd >= 0) {
        OsSetLastError(EINVAL);
        return false;
    }
    try {
        std::string strPath;
        if (!OsToSystemPath(wstrLockPath, strPath)) return false;
        // O_NOFOLLOW: a link planted at the lock's name must not make us
        // create or lock a file elsewhere.
        const int iFd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (iFd < 0) {
            OsSetLastError(static_cast<uint32_t>(errno));
            return false;
        }
        struct stat st;
        uint32_t uiError = 0;
        if (::fstat(iFd, &st) != 0)
            uiError = static_cast<uint32_t>(errno);
        else if (!S_ISREG(st.st_mode))
            uiError = EINVAL; // a fifo or device planted at the name
        if (uiError != 0) {
            ::close(iFd);
            OsSetLastError(uiError);
            return false;
        }
        while (::flock(iFd, bWait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            const uint32_t uiError = static_cast<uint32_t>(errno);
            ::close(iFd);
            OsSetLastError(uiError);
            return false;
        }
        m_iFd = iFd;
        return true;
    } catch (const std::bad_alloc&) {
        OsSetLastError(ENOMEM);
        return false;
    }
}

void OsFileLock::Unlock() {
    if (m_iFd < 0) return;
    // Closing the only descriptor of the open file description releases the
    // lock; an explicit unlock first keeps that true even if a child process
    // inherited it (O_CLOEXEC covers exec, not a bare fork).
    (void)::flock(m_iFd, LOCK_UN);
    ::close(m_iFd);
    m_iFd = -1;
}

// The counter lives in memory that other processes map too, so it is
// accessed with the compiler's atomic operations on the plain word: they are
// lock-free on this platform (an atomic object with a hidden lock would not
// work across processes).
static_assert(__atomic_always_lock_free(sizeof(uint64_t), 0), "the shared counter must be lock-free");

OsSaveGeneration::~OsSaveGeneration() { Close(); }

bool OsSaveGeneration::Open(const std::u16string& wstrLockPath) {
    Close();
    try {
        std::string strPath;
        if (!OsToSystemPath(wstrLockPath, strPath)) return false;
        const int iFd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (iFd < 0) {
            OsSetLastError(static_cast<uint32_t>(errno));
            return false;
        }
        struct stat st;
        uint32_t uiError = 0;
        if (::fstat(iFd, &st) != 0)
            uiError = static_cast<uint32_t>(errno);
        else if (!S_ISREG(st.st_mode))
            uiError = EINVAL;
        // Growing to eight bytes fills with zeros; two processes doing it at
        // once write the same thing, and a longer file is left as it is.
        else if (st.st_size < static_cast<off_t>(sizeof(uint64_t)) && ::ftruncate(iFd, sizeof(uint64_t)) != 0)
            uiError = static_cast<uint32_t>(errno);
        void* pMapped = MAP_FAILED;
        if (uiError == 0) {
            pMapped = ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, iFd, 0);
            if (pMapped == MAP_FAILED) uiError = static_cast<uint32_t>(errno);
        }
        ::close(iFd); // the mapping stays valid without the descriptor
        if (uiError != 0) {
            OsSetLastError(uiError);
            return false;
        }
        m_pCounter = pMapped;
        return true;
    } catch (const std::bad_alloc&) {
        OsSetLastError(ENOMEM);
        return false;
    }
}

void OsSaveGeneration::Close() {
    if (m_pCounter == nullptr) return;
    ::munmap(m_pCounter, sizeof(uint64_t));
    m_pCounter = nullptr;
}

uint64_t OsSaveGeneration::Current() const {
    if (m_pCounter == nullptr) return 0;
    return __atomic_load_n(static_cast<const uint64_t*>(m_pCounter), __ATOMIC_ACQUIRE);
}

uint64_t OsSaveGeneration::Bump() {
    if (m_pCounter == nullptr) return 0;
    return __atomic_add_fetch(static_cast<uint64_t*>(m_pCounter), 1, __ATOMIC_ACQ_REL);
}
