// OsFileAtomic.cpp - crash-safe replacement of a file and the copy built on
// it (see OsFile.h).
//
// Invariants of a replacement, whatever step fails or when the process dies:
//  1. The target path always names either the complete old file or the
//     complete new one: the new bytes go to a temporary file in the same
//     folder (same file system, so rename(2) is atomic) and are fsync'ed
//     before the rename makes them visible.
//  2. A temporary file never outlives a failed call: every failure after its
//     creation unlinks it. (A crash can leave one behind; its name starts
//     with "." + the target's name + ".tmp-", so it is recognisable.)
//  3. The temporary file is created with O_EXCL and mode 0600, so nobody else
//     can open it between its creation and the rename; when an existing
//     target is replaced its owner (where permitted) and permission bits are
//     copied onto the temporary file before any byte is written.
//  4. A target that is a symbolic link stays one: the link chain is followed
//     to the file it names (which need not exist yet), and the temporary file
//     is made next to that file and renamed onto it. Renaming onto the link
//     itself would replace the link and leave the named file stale.
//  5. The descriptors and the temporary file are owned by guards (FdCloser,
//     TempFileRemover) from the moment they exist, so no failure - a result
//     code or an allocation failure - leaks a descriptor or leaves the
//     temporary file behind.
//
// Steps, each announced to the fault hook with the target's path:
//   OpenWrite -> Write -> Flush (file) -> Rename [-> Flush (folder)]
#include "OsFile.h"

#include "OsError.h"
#include "OsFileInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <new>
#include <utility>
#include <vector>

using namespace OsFileInternal;

namespace {

// Longest piece of the target's name used in the temporary name, so that a
// target name near NAME_MAX (255) still gets a temporary name that fits.
constexpr size_t kMaxNamePart = 200;
constexpr size_t kCopyChunk = 64 * 1024;

// Most links followed from the target to the file it names; more is taken
// for a loop (ELOOP), as the system does for path lookups.
constexpr int kMaxLinks = 40;

// Closes a descriptor it owns when it goes out of scope.
class FdCloser {
public:
    explicit FdCloser(int iFd) : m_iFd(iFd) {}
    ~FdCloser() {
        if (m_iFd >= 0) CloseKeepErrno(m_iFd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

    int Get() const { return m_iFd; }
    // Hands the descriptor to the caller (who closes it and checks close()).
    int Release() {
        int iFd = m_iFd;
        m_iFd = -1;
        return iFd;
    }

private:
    int m_iFd;
};

// Owns the temporary file's name buffer (the mkostemp template, filled in
// place, so nothing is allocated between the file's creation and the guard
// taking charge of it) and, once armed, unlinks the file when it goes out of
// scope. Disarmed after the rename: the name then belongs to the target.
class TempFileRemover {
public:
    explicit TempFileRemover(std::vector<char>&& vecTemplate) : m_vecName(std::move(vecTemplate)) {}
    ~TempFileRemover() {
        if (!m_bArmed) return;
        int iSaved = errno;
        ::unlink(m_vecName.data());
        errno = iSaved;
    }
    TempFileRemover(const TempFileRemover&) = delete;
    TempFileRemover& operator=(const TempFileRemover&) = delete;

    char* Template() { return m_vecName.data(); }
    const char* Name() const { return m_vecName.data(); }
    void Arm() { m_bArmed = true; }
    void Release() { m_bArmed = false; }

private:
    std::vector<char> m_vecName; // NUL-terminated
    bool m_bArmed = false;
};

// Follows strPath through symbolic links until it names something that is not
// a link (or nothing: a dangling link resolves to the path it names, where the
// new file is then created). A relative link text is taken relative to the
// folder of the link, by prefixing that folder as it was written; the system
// resolves the combined path as it would resolve the link. false with errno
// set (ELOOP for too many links) when the chain cannot be followed.
bool ResolveLinks(std::string& strPath) {
    for (int iLinks = 0;; ++iLinks) {
        struct stat st;
        if (::lstat(strPath.c_str(), &st) != 0) return errno == ENOENT; // nothing there: the end of the chain
        if (!S_ISLNK(st.st_mode)) return true;
        if (iLinks == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        // st_size is the text's length for most file systems, 0 for some:
        // grow until the text fits with room to spare (readlink truncates).
        std::vector<char> vecText(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256);
        ssize_t iLength;
        for (;;) {
            iLength = ::readlink(strPath.c_str(), vecText.data(), vecText.size());
            if (iLength < 0) return false;
            if (static_cast<size_t>(iLength) < vecText.size()) break;
            vecText.resize(vecText.size() * 2);
        }
        std::string strText(vecText.data(), static_cast<size_t>(iLength));
        if (strText.empty()) {
            errno = ENOENT;
            return false;
        }
        if (strText[0] != '/') {
            const size_t uiSlash = strPath.rfind('/');
            if (uiSlash != std::string::npos) strText.insert(0, strPath, 0, uiSlash + 1);
        }
        strPath.swap(strText);
    }
}

// Writes the new content to the (open, empty) temporary file and adds the
// bytes written to uiWritten. false with errno set on failure.
using ContentWriter = std::function<bool(int iFd, size_t& uiWritten)>;

bool WriteAll(int iFd, const uint8_t* pData, size_t uiSize, size_t& uiWritten) {
    while (uiSize > 0) {
        ssize_t iDone = ::write(iFd, pData, uiSize);
        if (iDone < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (iDone == 0) {
            errno = EIO; // no progress on a regular file: give up rather than spin
            return false;
        }
        pData += iDone;
        uiSize -= static_cast<size_t>(iDone);
        uiWritten += static_cast<size_t>(iDone);
    }
    return true;
}

bool FlushFolder(const std::string& strFolder) {
    int iFd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFd < 0) return false;
    if (::fsync(iFd) != 0) {
        CloseKeepErrno(iFd);
        return false;
    }
    ::close(iFd);
    return true;
}

// Moves the temporary file onto the target; bNoReplace refuses (EEXIST) an
// existing target atomically where the file system supports it.
bool MoveIntoPlace(const char* pszTemp, const std::string& strTarget, bool bNoReplace) {
    if (bNoReplace) {
        if (::renameat2(AT_FDCWD, pszTemp, AT_FDCWD, strTarget.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // The file system cannot refuse atomically; the caller checked
        // existence before writing, check once more right before the rename.
        struct stat st;
        if (::lstat(strTarget.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
    }
    return ::rename(pszTemp, strTarget.c_str()) == 0;
}

void SetStep(OsOp* peFailedOp, OsOp eOp) {
    if (peFailedOp != nullptr) *peFailedOp = eOp;
}

bool ReplaceFile(const std::u16string& wstrTarget, bool bWriteThrough, bool bNoReplace,
                 const ContentWriter& writeContent, size_t* puiBytesWritten, OsOp* peFailedOp) {
    size_t uiWritten = 0;
    if (puiBytesWritten != nullptr) *puiBytesWritten = 0;
    SetStep(peFailedOp, OsOp::OpenWrite);
    if (Injected(OsOp::OpenWrite, wstrTarget)) return false;

    std::string strTarget;
    if (!OsToSystemPath(wstrTarget, strTarget)) return false;
    if (!ResolveLinks(strTarget)) return Fail(static_cast<uint32_t>(errno));
    const size_t uiSlash = strTarget.rfind('/');
    const std::string strName = uiSlash == std::string::npos ? strTarget : strTarget.substr(uiSlash + 1);
    const std::string strFolderPrefix = uiSlash == std::string::npos ? std::string() : strTarget.substr(0, uiSlash + 1);
    if (strName.empty() || strName == "." || strName == "..") return Fail(EISDIR);

    bool bReplacing = false;
    struct stat st;
    if (::stat(strTarget.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
        if (bNoReplace) return Fail(EEXIST);
        // Opening the target for writing in place would be refused; so is
        // replacing it (a read-only configuration stays read-only).
        if (::access(strTarget.c_str(), W_OK) != 0) return Fail(static_cast<uint32_t>(errno));
        bReplacing = true;
    } else if (errno != ENOENT) {
        return Fail(static_cast<uint32_t>(errno));
    }

    std::string strTemplate = strFolderPrefix + "." + strName.substr(0, kMaxNamePart) + ".tmp-XXXXXX";
    std::vector<char> vecTemplate(strTemplate.begin(), strTemplate.end());
    vecTemplate.push_back('\0');
    TempFileRemover temp(std::move(vecTemplate));
    const int iNewFd = ::mkostemp(temp.Template(), O_CLOEXEC); // O_CREAT | O_EXCL, mode 0600
    if (iNewFd < 0) return Fail(static_cast<uint32_t>(errno));
    temp.Arm();
    FdCloser fd(iNewFd);

    // From here every failure returns through abandon; the guards close and
    // remove the temporary file.
    auto abandon = [&](uint32_t uiError) {
        if (puiBytesWritten != nullptr) *puiBytesWritten = uiWritten;
        return Fail(uiError);
    };
    auto injected = [&](OsOp eOp) { return OsCheckFault(eOp, wstrTarget); };

    if (bReplacing) {
        // Owner before mode: a change of owner clears the set-id bits. Only a
        // privileged caller may set another owner (others only one of their
        // own groups); otherwise (EPERM) the new file keeps the caller as its
        // owner, the one way in which it differs from a rewrite in place.
        if (::fchown(fd.Get(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
            return abandon(static_cast<uint32_t>(errno));
        if (::fchmod(fd.Get(), st.st_mode & 07777) != 0) return abandon(static_cast<uint32_t>(errno));
    }

    SetStep(peFailedOp, OsOp::Write);
    if (uint32_t uiFault = injected(OsOp::Write)) return abandon(uiFault);
    if (!writeContent(fd.Get(), uiWritten)) return abandon(static_cast<uint32_t>(errno));
    if (puiBytesWritten != nullptr) *puiBytesWritten = uiWritten;

    SetStep(peFailedOp, OsOp::Flush);
    if (uint32_t uiFault = injected(OsOp::Flush)) return abandon(uiFault);
    if (::fsync(fd.Get()) != 0) return abandon(static_cast<uint32_t>(errno));
    if (::close(fd.Release()) != 0) return abandon(static_cast<uint32_t>(errno));

    SetStep(peFailedOp, OsOp::Rename);
    if (uint32_t uiFault = injected(OsOp::Rename)) return abandon(uiFault);
    if (!MoveIntoPlace(temp.Name(), strTarget, bNoReplace)) return abandon(static_cast<uint32_t>(errno));
    temp.Release(); // the name is the target's now

    if (bWriteThrough) {
        // The rename is done; only its durability is in question now.
        SetStep(peFailedOp, OsOp::Flush);
        if (Injected(OsOp::Flush, wstrTarget)) return false;
        if (!FlushFolder(strFolderPrefix.empty() ? std::string(".") : strFolderPrefix))
            return Fail(static_cast<uint32_t>(errno));
    }
    return true;
}

} // namespace

bool OsWriteFileAtomic(const std::u16string& wstrPath, const void* pData, size_t uiSize, bool bWriteThrough,
                       size_t* puiBytesWritten, OsOp* peFailedOp) {
    if (pData == nullptr && uiSize != 0) {
        SetStep(peFailedOp, OsOp::Write);
        if (puiBytesWritten != nullptr) *puiBytesWritten = 0;
        return Fail(OS_ERROR_INVALID_PARAMETER);
    }
    try {
        const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
        return ReplaceFile(
            wstrPath, bWriteThrough, false,
            [pBytes, uiSize](int iFd, size_t& uiWritten) { return WriteAll(iFd, pBytes, uiSize, uiWritten); },
            puiBytesWritten, peFailedOp);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
}

bool OsCopyFile(const std::u16string& wstrSource, const std::u16string& wstrTarget, bool bFailIfExists) {
    if (Injected(OsOp::Copy, wstrTarget)) return false;
    try {
        std::string strSource;
        if (!OsToSystemPath(wstrSource, strSource)) return false;
        std::vector<uint8_t> vecChunk(kCopyChunk);
        const int iSourceFd = ::open(strSource.c_str(), O_RDONLY | O_CLOEXEC);
        if (iSourceFd < 0) return Fail(static_cast<uint32_t>(errno));
        FdCloser source(iSourceFd); // closed on every way out, an allocation failure too
        struct stat st;
        if (::fstat(source.Get(), &st) != 0) return Fail(static_cast<uint32_t>(errno));
        if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
        auto copyContent = [&](int iFd, size_t& uiWritten) {
            for (;;) {
                ssize_t iGot = ::read(source.Get(), vecChunk.data(), vecChunk.size());
                if (iGot < 0) {
                    if (errno == EINTR) continue;
                    return false;
                }
                if (iGot == 0) return true;
                if (!WriteAll(iFd, vecChunk.data(), static_cast<size_t>(iGot), uiWritten)) return false;
            }
        };
        return ReplaceFile(wstrTarget, false, bFailIfExists, copyContent, nullptr, nullptr);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
}
