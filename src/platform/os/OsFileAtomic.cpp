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
//     target is replaced its permission bits are copied onto the temporary
//     file before any byte is written.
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
#include <vector>

using namespace OsFileInternal;

namespace {

// Longest piece of the target's name used in the temporary name, so that a
// target name near NAME_MAX (255) still gets a temporary name that fits.
constexpr size_t kMaxNamePart = 200;
constexpr size_t kCopyChunk = 64 * 1024;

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
bool MoveIntoPlace(const std::string& strTemp, const std::string& strTarget, bool bNoReplace) {
    if (bNoReplace) {
        if (::renameat2(AT_FDCWD, strTemp.c_str(), AT_FDCWD, strTarget.c_str(), RENAME_NOREPLACE) == 0)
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
    return ::rename(strTemp.c_str(), strTarget.c_str()) == 0;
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
    const size_t uiSlash = strTarget.rfind('/');
    const std::string strName = uiSlash == std::string::npos ? strTarget : strTarget.substr(uiSlash + 1);
    const std::string strFolderPrefix = uiSlash == std::string::npos ? std::string() : strTarget.substr(0, uiSlash + 1);
    if (strName.empty() || strName == "." || strName == "..") return Fail(EISDIR);

    bool bReplacing = false;
    mode_t uiMode = 0600;
    struct stat st;
    if (::stat(strTarget.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
        if (bNoReplace) return Fail(EEXIST);
        // Opening the target for writing in place would be refused; so is
        // replacing it (a read-only configuration stays read-only).
        if (::access(strTarget.c_str(), W_OK) != 0) return Fail(static_cast<uint32_t>(errno));
        bReplacing = true;
        uiMode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return Fail(static_cast<uint32_t>(errno));
    }

    std::string strTemplate = strFolderPrefix + "." + strName.substr(0, kMaxNamePart) + ".tmp-XXXXXX";
    std::vector<char> vecTemp(strTemplate.begin(), strTemplate.end());
    vecTemp.push_back('\0');
    int iFd = ::mkostemp(vecTemp.data(), O_CLOEXEC); // O_CREAT | O_EXCL, mode 0600
    if (iFd < 0) return Fail(static_cast<uint32_t>(errno));
    const std::string strTemp(vecTemp.data());

    // From here every failure closes and removes the temporary file.
    bool bFdOpen = true;
    auto abandon = [&](uint32_t uiError) {
        if (bFdOpen) ::close(iFd);
        ::unlink(strTemp.c_str());
        if (puiBytesWritten != nullptr) *puiBytesWritten = uiWritten;
        return Fail(uiError);
    };
    auto injected = [&](OsOp eOp) { return OsCheckFault(eOp, wstrTarget); };

    if (bReplacing && ::fchmod(iFd, uiMode) != 0) return abandon(static_cast<uint32_t>(errno));

    SetStep(peFailedOp, OsOp::Write);
    if (uint32_t uiFault = injected(OsOp::Write)) return abandon(uiFault);
    if (!writeContent(iFd, uiWritten)) return abandon(static_cast<uint32_t>(errno));
    if (puiBytesWritten != nullptr) *puiBytesWritten = uiWritten;

    SetStep(peFailedOp, OsOp::Flush);
    if (uint32_t uiFault = injected(OsOp::Flush)) return abandon(uiFault);
    if (::fsync(iFd) != 0) return abandon(static_cast<uint32_t>(errno));
    bFdOpen = false;
    if (::close(iFd) != 0) return abandon(static_cast<uint32_t>(errno));

    SetStep(peFailedOp, OsOp::Rename);
    if (uint32_t uiFault = injected(OsOp::Rename)) return abandon(uiFault);
    if (!MoveIntoPlace(strTemp, strTarget, bNoReplace)) return abandon(static_cast<uint32_t>(errno));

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
        int iSource = ::open(strSource.c_str(), O_RDONLY | O_CLOEXEC);
        if (iSource < 0) return Fail(static_cast<uint32_t>(errno));
        struct stat st;
        if (::fstat(iSource, &st) != 0) {
            CloseKeepErrno(iSource);
            return Fail(static_cast<uint32_t>(errno));
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(iSource);
            return Fail(EISDIR);
        }
        auto copyContent = [&](int iFd, size_t& uiWritten) {
            for (;;) {
                ssize_t iGot = ::read(iSource, vecChunk.data(), vecChunk.size());
                if (iGot < 0) {
                    if (errno == EINTR) continue;
                    return false;
                }
                if (iGot == 0) return true;
                if (!WriteAll(iFd, vecChunk.data(), static_cast<size_t>(iGot), uiWritten)) return false;
            }
        };
        bool bOk = ReplaceFile(wstrTarget, false, bFailIfExists, copyContent, nullptr, nullptr);
        CloseKeepErrno(iSource);
        return bOk;
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
}
