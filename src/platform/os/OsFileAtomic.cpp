// OsFileAtomic.cpp - crash-safe replacement of a file, the copy built on it,
// and the removal of the temporary files a killed writer left (see OsFile.h).
//
// Invariants of a replacement, whatever step fails or when the process dies:
//  1. The target path always names either the complete old file or the
//     complete new one: the new bytes go to a temporary file in the same
//     folder (same file system, so rename(2) is atomic) and are fsync'ed
//     before the rename makes them visible.
//  2. A temporary file never outlives a failed call: every failure after its
//     creation unlinks it. A crash can leave one behind; its name is exactly
//     "." + the target's name (cut to kMaxNamePart bytes) + ".tmp-" + six
//     characters of kTempAlphabet, which is what OsRemoveStaleTempFiles
//     looks for and nothing else.
//  3. The temporary file is created with O_EXCL | O_NOFOLLOW and mode 0600,
//     so nobody else can open it between its creation and the rename, and a
//     link planted at its name is never written through; when an existing
//     target is replaced its owner (where permitted) and permission bits are
//     copied onto the temporary file before any byte is written.
//  4. Where the file lands is decided once, by ResolveWritePlace under the
//     link rule (OsFileWalk.cpp), as a folder descriptor and a name. Every
//     later step - the target's check, the temporary file, the rename, the
//     folder flush - works on that descriptor, so all of them act on the one
//     folder that was checked, whatever is renamed in the path meanwhile.
//     With the plain rule a target that is a symbolic link stays one: the
//     chain is followed to the file it names (which need not exist yet) and
//     the temporary file is made next to that file. Renaming onto the link
//     itself would replace the link and leave the named file stale.
//  5. Under the stricter link rules the target's name is checked again right
//     before the rename: a link that appeared there while the content was
//     written is refused, not replaced silently.
//  6. The descriptors and the temporary file are owned by guards (UniqueFd,
//     TempFileRemover) from the moment they exist, so no failure - a result
//     code or an allocation failure - leaks a descriptor or leaves the
//     temporary file behind.
//
// Steps, each announced to the fault hook with the target's path:
//   OpenWrite -> Write -> Flush (file) -> Rename [-> Flush (folder)]
#include "OsFile.h"

#include "OsError.h"
#include "OsFileInternal.h"

#include "OsUtf.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <utility>
#include <vector>

using namespace OsFileInternal;

namespace {

// Longest piece of the target's name used in the temporary name, so that a
// target name near NAME_MAX (255) still gets a temporary name that fits.
constexpr size_t kMaxNamePart = 200;
constexpr size_t kCopyChunk = 64 * 1024;

// The characters mkstemp puts in place of "XXXXXX"; the writer draws from
// the same set, so leftovers of either are recognised alike.
constexpr char kTempAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTempRandomChars = 6;
// Names tried before giving up (EEXIST); with 62^6 names a collision is a
// leftover or a deliberate squatter, never chance.
constexpr int kTempAttempts = 100;

// "." + the target's name cut to kMaxNamePart bytes + ".tmp-": the start of
// every temporary name the writer gives that target. The cut is by bytes, as
// the system counts a name's length, even where it splits a character.
std::string TempPrefix(const std::string& strName) { return "." + strName.substr(0, kMaxNamePart) + ".tmp-"; }

bool IsTempName(const char* pszEntry, const std::string& strPrefix) {
    const size_t uiLength = std::strlen(pszEntry);
    if (uiLength != strPrefix.size() + kTempRandomChars) return false;
    if (strPrefix.compare(0, strPrefix.size(), pszEntry, strPrefix.size()) != 0) return false;
    for (size_t i = strPrefix.size(); i < uiLength; ++i)
        if (pszEntry[i] == '\0' || std::strchr(kTempAlphabet, pszEntry[i]) == nullptr) return false;
    return true;
}

// Six name characters from the kernel's random source; should it be
// unavailable, from the clock, the process id and a counter (the name need
// only be unlikely to be taken: O_EXCL decides).
void FillRandomName(char* pszX) {
    unsigned char aucRandom[kTempRandomChars];
    if (::getrandom(aucRandom, sizeof aucRandom, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof aucRandom)) {
        static std::atomic<uint64_t> s_uiCounter{0};
        struct timespec ts;
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t uiMix = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 30) ^
                         (static_cast<uint64_t>(::getpid()) << 16) ^ (++s_uiCounter * 0x9E3779B97F4A7C15ull);
        for (unsigned char& uc : aucRandom) {
            uiMix ^= uiMix >> 33;
            uiMix *= 0xFF51AFD7ED558CCDull;
            uc = static_cast<unsigned char>(uiMix >> 56);
        }
    }
    for (size_t i = 0; i < kTempRandomChars; ++i) pszX[i] = kTempAlphabet[aucRandom[i] % (sizeof kTempAlphabet - 1)];
}

// Owns the temporary file's name buffer (the template, filled in place, so
// nothing is allocated between the file's creation and the guard taking
// charge of it) and, once armed, unlinks the file from its folder when it
// goes out of scope. Disarmed after the rename: the name then belongs to the
// target. The folder descriptor is borrowed and must outlive the guard.
class TempFileRemover {
public:
    TempFileRemover(int iFolder, std::vector<char>&& vecTemplate)
        : m_iFolder(iFolder), m_vecName(std::move(vecTemplate)) {}
    ~TempFileRemover() {
        if (!m_bArmed) return;
        int iSaved = errno;
        ::unlinkat(m_iFolder, m_vecName.data(), 0);
        errno = iSaved;
    }
    TempFileRemover(const TempFileRemover&) = delete;
    TempFileRemover& operator=(const TempFileRemover&) = delete;

    // Creates the file (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600) under a
    // fresh random name; the descriptor, or -1 with errno set.
    int Create() {
        char* pszX = m_vecName.data() + m_vecName.size() - 1 - kTempRandomChars;
        for (int iAttempt = 0; iAttempt < kTempAttempts; ++iAttempt) {
            FillRandomName(pszX);
            int iFd = ::openat(m_iFolder, m_vecName.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (iFd >= 0 || errno != EEXIST) return iFd;
        }
        return -1; // errno is EEXIST
    }
    const char* Name() const { return m_vecName.data(); }
    void Arm() { m_bArmed = true; }
    void Release() { m_bArmed = false; }

private:
    int m_iFolder;
    std::vector<char> m_vecName; // NUL-terminated
    bool m_bArmed = false;
};

// Owns an open directory stream.
class DirCloser {
public:
    explicit DirCloser(DIR* pDir) : m_pDir(pDir) {}
    ~DirCloser() {
        if (m_pDir != nullptr) ::closedir(m_pDir);
    }
    DirCloser(const DirCloser&) = delete;
    DirCloser& operator=(const DirCloser&) = delete;
    DIR* Get() const { return m_pDir; }

private:
    DIR* m_pDir;
};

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

bool FlushFolder(int iFolder) {
    int iFd = ::openat(iFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFd < 0) return false;
    if (::fsync(iFd) != 0) {
        CloseKeepErrno(iFd);
        return false;
    }
    ::close(iFd);
    return true;
}

// Moves the temporary file onto the target, both names in iFolder;
// bNoReplace refuses (EEXIST) an existing target atomically where the file
// system supports it.
bool MoveIntoPlace(int iFolder, const char* pszTemp, const char* pszTarget, bool bNoReplace) {
    if (bNoReplace) {
        if (::renameat2(iFolder, pszTemp, iFolder, pszTarget, RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // The file system cannot refuse atomically; the caller checked
        // existence before writing, check once more right before the rename.
        struct stat st;
        if (::fstatat(iFolder, pszTarget, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return false;
        }
    }
    return ::renameat(iFolder, pszTemp, iFolder, pszTarget) == 0;
}

void SetStep(OsOp* peFailedOp, OsOp eOp) {
    if (peFailedOp != nullptr) *peFailedOp = eOp;
}

// The system paths of the target and (NoFollowBelow) of the base. false with
// the last error set.
bool SystemPaths(const std::u16string& wstrTarget, const OsWriteOptions& options, std::string& strTarget,
                 std::string& strBase) {
    if (!OsToSystemPath(wstrTarget, strTarget)) return false;
    if (options.eLinkRule == OsLinkRule::NoFollowBelow && !OsToSystemPath(options.wstrBase, strBase)) return false;
    return true;
}

bool ReplaceFile(const std::u16string& wstrTarget, bool bWriteThrough, bool bNoReplace, const OsWriteOptions& options,
                 const ContentWriter& writeContent, size_t* puiBytesWritten, OsOp* peFailedOp, bool* pbLinkRefused) {
    size_t uiWritten = 0;
    if (puiBytesWritten != nullptr) *puiBytesWritten = 0;
    if (pbLinkRefused != nullptr) *pbLinkRefused = false;
    auto refuseLink = [pbLinkRefused] {
        if (pbLinkRefused != nullptr) *pbLinkRefused = true;
    };
    SetStep(peFailedOp, OsOp::OpenWrite);
    if (Injected(OsOp::OpenWrite, wstrTarget)) return false;

    std::string strTarget, strBase;
    if (!SystemPaths(wstrTarget, options, strTarget, strBase)) return false;
    WritePlace place;
    bool bRefused = false;
    if (!ResolveWritePlace(strTarget, options.eLinkRule, strBase, place, bRefused)) {
        if (bRefused) refuseLink();
        return Fail(static_cast<uint32_t>(errno));
    }
    const int iFolder = place.folder.Get();
    const char* pszName = place.strName.c_str();
    // The plain rule asks about the file the (already resolved) name stands
    // for; the strict rules about the name itself.
    const bool bStrict = options.eLinkRule != OsLinkRule::Follow;
    const int iStatFlags = bStrict ? AT_SYMLINK_NOFOLLOW : 0;

    bool bReplacing = false;
    struct stat st;
    if (::fstatat(iFolder, pszName, &st, iStatFlags) == 0) {
        if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
        if (S_ISLNK(st.st_mode)) { // appeared since the walk
            refuseLink();
            return Fail(ELOOP);
        }
        if (bNoReplace) return Fail(EEXIST);
        // Opening the target for writing in place would be refused; so is
        // replacing it (a read-only configuration stays read-only).
        if (::faccessat(iFolder, pszName, W_OK, 0) != 0) return Fail(static_cast<uint32_t>(errno));
        bReplacing = true;
    } else if (errno != ENOENT) {
        return Fail(static_cast<uint32_t>(errno));
    }

    std::string strTemplate = TempPrefix(place.strName) + std::string(kTempRandomChars, 'X');
    std::vector<char> vecTemplate(strTemplate.begin(), strTemplate.end());
    vecTemplate.push_back('\0');
    TempFileRemover temp(iFolder, std::move(vecTemplate));
    const int iNewFd = temp.Create();
    if (iNewFd < 0) return Fail(static_cast<uint32_t>(errno));
    temp.Arm();
    UniqueFd fd(iNewFd);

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
    if (bStrict && ::fstatat(iFolder, pszName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        refuseLink();
        return abandon(ELOOP);
    }
    if (!MoveIntoPlace(iFolder, temp.Name(), pszName, bNoReplace)) return abandon(static_cast<uint32_t>(errno));
    temp.Release(); // the name is the target's now

    if (bWriteThrough || options.bFlushFolder) {
        // The rename is done; only its durability is in question now.
        SetStep(peFailedOp, OsOp::Flush);
        if (Injected(OsOp::Flush, wstrTarget)) return false;
        if (!FlushFolder(iFolder)) return Fail(static_cast<uint32_t>(errno));
    }
    return true;
}

// The kernel stamps files from its coarse wall clock. Nominally that lags the
// precise one read by system_clock::now() by one tick, but a tickless or
// virtualised kernel lets it fall further behind (5.3 ms with a 4 ms tick on
// the build machines), and some file systems keep whole or even two seconds.
// A temporary file made just after tpStarted can therefore carry a time well
// before it; only files older than tpStarted by more than the slack count as
// modified before it. Leftovers wait a few seconds longer for their removal,
// which costs nothing: they are only space.
std::chrono::nanoseconds FileClockTick() {
    struct timespec ts;
    if (::clock_getres(CLOCK_REALTIME_COARSE, &ts) != 0) return std::chrono::milliseconds(10);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace

std::chrono::nanoseconds OsFileTimeSlack() {
    static const std::chrono::nanoseconds s_Slack = std::max<std::chrono::nanoseconds>(
        std::chrono::seconds(3), 4 * FileClockTick());
    return s_Slack;
}

namespace {

// st_mtim earlier than tp by more than the file clock's slack.
bool ModifiedBefore(const struct stat& st, std::chrono::system_clock::time_point tp) {
    const std::chrono::nanoseconds tSlack = OsFileTimeSlack();
    const int64_t iLimit = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    if (iLimit < std::numeric_limits<int64_t>::min() + tSlack.count()) return false; // nothing is that old
    const int64_t iNs = iLimit - tSlack.count();
    int64_t iSec = iNs / 1000000000;
    int64_t iNsec = iNs % 1000000000;
    if (iNsec < 0) {
        iNsec += 1000000000;
        --iSec;
    }
    return st.st_mtim.tv_sec < iSec || (st.st_mtim.tv_sec == iSec && st.st_mtim.tv_nsec < iNsec);
}

} // namespace

bool OsWriteFileAtomic(const std::u16string& wstrPath, const void* pData, size_t uiSize, bool bWriteThrough,
                       size_t* puiBytesWritten, OsOp* peFailedOp) {
    return OsWriteFileAtomic(wstrPath, pData, uiSize, bWriteThrough, puiBytesWritten, peFailedOp, OsWriteOptions());
}

bool OsWriteFileAtomic(const std::u16string& wstrPath, const void* pData, size_t uiSize, bool bWriteThrough,
                       size_t* puiBytesWritten, OsOp* peFailedOp, const OsWriteOptions& options,
                       bool* pbLinkRefused) {
    if (pbLinkRefused != nullptr) *pbLinkRefused = false;
    if (pData == nullptr && uiSize != 0) {
        SetStep(peFailedOp, OsOp::Write);
        if (puiBytesWritten != nullptr) *puiBytesWritten = 0;
        return Fail(OS_ERROR_INVALID_PARAMETER);
    }
    try {
        const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
        return ReplaceFile(
            wstrPath, bWriteThrough, false, options,
            [pBytes, uiSize](int iFd, size_t& uiWritten) { return WriteAll(iFd, pBytes, uiSize, uiWritten); },
            puiBytesWritten, peFailedOp, pbLinkRefused);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
}

size_t OsRemoveStaleTempFiles(const std::u16string& wstrTarget, std::chrono::system_clock::time_point tpStarted,
                              const OsWriteOptions& options, size_t* puiFailed) {
    size_t uiRemoved = 0;
    size_t uiFailed = 0;
    auto failed = [&uiFailed](uint32_t uiError) {
        ++uiFailed;
        OsSetLastError(uiError);
    };
    try {
        std::string strTarget, strBase;
        WritePlace place;
        bool bRefused = false;
        if (!SystemPaths(wstrTarget, options, strTarget, strBase)) {
            ++uiFailed;
        } else if (!ResolveWritePlace(strTarget, options.eLinkRule, strBase, place, bRefused)) {
            failed(static_cast<uint32_t>(errno));
        } else {
            const int iList = ::openat(place.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DirCloser dir(iList < 0 ? nullptr : ::fdopendir(iList));
            if (dir.Get() == nullptr) {
                failed(static_cast<uint32_t>(errno));
                if (iList >= 0) CloseKeepErrno(iList);
            } else {
                const std::string strPrefix = TempPrefix(place.strName);
                // The hook's path: the folder as the caller wrote it.
                const size_t uiSeparator = wstrTarget.find_last_of(u"\\/");
                const std::u16string wstrFolder =
                    uiSeparator == std::u16string::npos ? std::u16string() : wstrTarget.substr(0, uiSeparator + 1);
                const uid_t uiSelf = ::geteuid();
                const int iFolder = ::dirfd(dir.Get());
                for (;;) {
                    errno = 0;
                    const struct dirent* pEntry = ::readdir(dir.Get());
                    if (pEntry == nullptr) {
                        if (errno != 0) failed(static_cast<uint32_t>(errno));
                        break;
                    }
                    if (!IsTempName(pEntry->d_name, strPrefix)) continue;
                    struct stat st;
                    if (::fstatat(iFolder, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        if (errno != ENOENT) failed(static_cast<uint32_t>(errno)); // ENOENT: gone meanwhile
                        continue;
                    }
                    // A writer still at work (or another user's) keeps its file;
                    // a link or a folder with such a name is not a leftover.
                    if (!S_ISREG(st.st_mode) || st.st_uid != uiSelf || !ModifiedBefore(st, tpStarted)) continue;
                    if (uint32_t uiFault =
                            OsCheckFault(OsOp::Delete, wstrFolder + OsUtf8ToUtf16Replacing(pEntry->d_name))) {
                        failed(uiFault);
                        continue;
                    }
                    // unlinkat removes the name, never what a link names, so a
                    // swap after the fstatat cannot redirect the removal.
                    if (::unlinkat(iFolder, pEntry->d_name, 0) == 0)
                        ++uiRemoved;
                    else if (errno != ENOENT)
                        failed(static_cast<uint32_t>(errno));
                }
            }
        }
    } catch (const std::bad_alloc&) {
        failed(ENOMEM);
    }
    if (puiFailed != nullptr) *puiFailed = uiFailed;
    return uiRemoved;
}

bool OsCopyFile(const std::u16string& wstrSource, const std::u16string& wstrTarget, bool bFailIfExists) {
    if (Injected(OsOp::Copy, wstrTarget)) return false;
    try {
        std::string strSource;
        if (!OsToSystemPath(wstrSource, strSource)) return false;
        std::vector<uint8_t> vecChunk(kCopyChunk);
        const int iSourceFd = ::open(strSource.c_str(), O_RDONLY | O_CLOEXEC);
        if (iSourceFd < 0) return Fail(static_cast<uint32_t>(errno));
        UniqueFd source(iSourceFd); // closed on every way out, an allocation failure too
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
        return ReplaceFile(wstrTarget, false, bFailIfExists, OsWriteOptions(), copyContent, nullptr, nullptr, nullptr);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
}
