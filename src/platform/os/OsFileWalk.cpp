// OsFileWalk.cpp - where a whole-file write lands under each link rule, and
// the creation of folders below a trusted base without following links (see
// OsFile.h, OsFileInternal.h).
//
// Invariants:
//  1. Under FollowTrusted and NoFollowBelow the path is never handed to the
//     system as a whole. Each folder is opened from the descriptor of the one
//     before with O_NOFOLLOW, so a link is only ever followed by this code,
//     after the rule allowed it, and a link swapped in after a check is
//     refused by the next openat rather than followed.
//  2. The result is a folder descriptor and a single name in it; the writer
//     creates, checks and renames with the *at calls on that descriptor, so
//     the folder it checked is the folder it writes in.
//  3. The trust of a link is decided from fstatat(AT_SYMLINK_NOFOLLOW) of the
//     link and fstat of the folder descriptor that holds it - the owners of
//     the objects actually walked, not of names looked up again.
#include "OsFile.h"

#include "OsError.h"
#include "OsFileInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <new>
#include <string>
#include <utility>
#include <vector>

using namespace OsFileInternal;

namespace {

// Most links followed from the target to the file it names; more is taken
// for a loop (ELOOP), as the system does for path lookups.
constexpr int kMaxLinks = 40;

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool SetErrno(int iError) {
    errno = iError;
    return false;
}

bool IsNoName(const std::string& str) { return str.empty() || str == "." || str == ".."; }

// The text between the "/" of strPath, empty pieces kept ("a//b/" gives
// "a", "", "b", ""), so the last piece is the final name as written.
std::deque<std::string> SplitPath(const std::string& strPath) {
    std::deque<std::string> parts;
    size_t uiStart = 0;
    for (;;) {
        const size_t uiSlash = strPath.find('/', uiStart);
        if (uiSlash == std::string::npos) {
            parts.push_back(strPath.substr(uiStart));
            return parts;
        }
        parts.push_back(strPath.substr(uiStart, uiSlash - uiStart));
        uiStart = uiSlash + 1;
    }
}

// The text of the link strName in iDir. false with errno set.
bool ReadLinkAt(int iDir, const std::string& strName, const struct stat& stLink, std::string& strText) {
    // st_size is the text's length for most file systems, 0 for some:
    // grow until the text fits with room to spare (readlink truncates).
    std::vector<char> vecText(stLink.st_size > 0 ? static_cast<size_t>(stLink.st_size) + 1 : 256);
    for (;;) {
        const ssize_t iLength = ::readlinkat(iDir, strName.c_str(), vecText.data(), vecText.size());
        if (iLength < 0) return false;
        if (static_cast<size_t>(iLength) < vecText.size()) {
            strText.assign(vecText.data(), static_cast<size_t>(iLength));
            return true;
        }
        vecText.resize(vecText.size() * 2);
    }
}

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
        if (iLinks == kMaxLinks) return SetErrno(ELOOP);
        std::string strText;
        if (!ReadLinkAt(AT_FDCWD, strPath, st, strText)) return false;
        if (strText.empty()) return SetErrno(ENOENT);
        if (strText[0] != '/') {
            const size_t uiSlash = strPath.rfind('/');
            if (uiSlash != std::string::npos) strText.insert(0, strPath, 0, uiSlash + 1);
        }
        strPath.swap(strText);
    }
}

bool ResolveFollow(std::string strPath, WritePlace& place) {
    if (!ResolveLinks(strPath)) return false;
    const size_t uiSlash = strPath.rfind('/');
    std::string strName = uiSlash == std::string::npos ? strPath : strPath.substr(uiSlash + 1);
    if (IsNoName(strName)) return SetErrno(EISDIR);
    const std::string strFolder = uiSlash == std::string::npos ? std::string(".") : strPath.substr(0, uiSlash + 1);
    UniqueFd folder(::open(strFolder.c_str(), kFolderFlags));
    if (!folder.Valid()) return false;
    place.folder = std::move(folder);
    place.strName.swap(strName);
    return true;
}

// Walks parts from the folder dir on descriptors; links are refused
// (NoFollowBelow) or followed when trusted (FollowTrusted).
bool Walk(UniqueFd dir, std::deque<std::string> parts, OsLinkRule eRule, WritePlace& place, bool& bLinkRefused) {
    int iLinks = 0;
    // The link strName in dir (its lstat in stLink) under the rule: refused,
    // or its text's parts put in front of the parts still to walk.
    auto takeLink = [&](const std::string& strName, const struct stat& stLink) {
        if (eRule != OsLinkRule::FollowTrusted) {
            bLinkRefused = true;
            return SetErrno(ELOOP);
        }
        if (++iLinks > kMaxLinks) return SetErrno(ELOOP);
        struct stat stFolder;
        if (::fstat(dir.Get(), &stFolder) != 0) return false;
        if (stLink.st_uid != ::geteuid() && stLink.st_uid != stFolder.st_uid) {
            bLinkRefused = true;
            return SetErrno(EACCES);
        }
        std::string strText;
        if (!ReadLinkAt(dir.Get(), strName, stLink, strText)) return false;
        if (strText.empty()) return SetErrno(ENOENT);
        if (strText[0] == '/') {
            dir.Reset(::open("/", kFolderFlags));
            if (!dir.Valid()) return false;
        }
        std::deque<std::string> textParts = SplitPath(strText);
        parts.insert(parts.begin(), textParts.begin(), textParts.end());
        return true;
    };

    while (!parts.empty()) {
        std::string strPart = std::move(parts.front());
        parts.pop_front();
        struct stat st;
        if (parts.empty()) { // the final name
            if (IsNoName(strPart)) return SetErrno(EISDIR);
            if (::fstatat(dir.Get(), strPart.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) return false;
            } else if (S_ISLNK(st.st_mode)) {
                if (!takeLink(strPart, st)) return false;
                continue;
            }
            place.folder = std::move(dir);
            place.strName.swap(strPart);
            return true;
        }
        if (strPart.empty() || strPart == ".") continue;
        UniqueFd next(::openat(dir.Get(), strPart.c_str(), kFolderFlags | O_NOFOLLOW));
        if (next.Valid()) {
            // O_PATH with O_NOFOLLOW may hand out the link itself on some
            // systems; only a real folder is stepped into.
            if (::fstat(next.Get(), &st) != 0) return false;
            if (S_ISDIR(st.st_mode)) {
                dir = std::move(next);
                continue;
            }
        }
        const int iError = next.Valid() ? ENOTDIR : errno;
        if (::fstatat(dir.Get(), strPart.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            if (!takeLink(strPart, st)) return false;
            continue;
        }
        return SetErrno(iError);
    }
    return SetErrno(EISDIR); // not reached: the last part always returns
}

// The part of strPath below strBase ("" when strPath is the base followed by
// separators only). false (EINVAL) when strPath does not lie below strBase.
bool BelowBase(const std::string& strPath, std::string strBase, std::string& strRelative) {
    while (strBase.size() > 1 && strBase.back() == '/') strBase.pop_back();
    if (strBase.empty()) return SetErrno(EINVAL);
    const size_t uiStart = strBase == "/" ? 1 : strBase.size() + 1;
    if (strPath.size() < uiStart || strPath.compare(0, strBase.size(), strBase) != 0 ||
        strPath[uiStart - 1] != '/')
        return SetErrno(EINVAL);
    strRelative = strPath.substr(uiStart);
    return true;
}

// Why the level strName in iDir is not usable as a folder: ELOOP for a link,
// ENOTDIR for something else that exists, else iError.
uint32_t LevelError(int iDir, const std::string& strName, int iError) {
    struct stat st;
    if (::fstatat(iDir, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return ELOOP;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    return static_cast<uint32_t>(iError);
}

} // namespace

namespace OsFileInternal {

bool ResolveWritePlace(const std::string& strPath, OsLinkRule eRule, const std::string& strBase, WritePlace& place,
                       bool& bLinkRefused) {
    bLinkRefused = false;
    switch (eRule) {
    case OsLinkRule::Follow:
        return ResolveFollow(strPath, place);
    case OsLinkRule::FollowTrusted: {
        UniqueFd start(::open(!strPath.empty() && strPath[0] == '/' ? "/" : ".", kFolderFlags));
        if (!start.Valid()) return false;
        return Walk(std::move(start), SplitPath(strPath), eRule, place, bLinkRefused);
    }
    case OsLinkRule::NoFollowBelow: {
        std::string strRelative;
        if (!BelowBase(strPath, strBase, strRelative)) return false;
        std::deque<std::string> parts = SplitPath(strRelative);
        for (const std::string& strPart : parts)
            if (strPart == "..") return SetErrno(EINVAL); // would leave the base
        UniqueFd base(::open(strBase.c_str(), kFolderFlags)); // the base may be a link: the caller trusts it
        if (!base.Valid()) return false;
        return Walk(std::move(base), std::move(parts), eRule, place, bLinkRefused);
    }
    }
    return SetErrno(EINVAL);
}

} // namespace OsFileInternal

bool OsCreateDirectoryBelow(const std::u16string& wstrBase, const std::u16string& wstrRelative,
                            std::vector<bool>* pvecCreated) {
    try {
        if (pvecCreated != nullptr) pvecCreated->clear();
        std::string strBase;
        if (!OsToSystemPath(wstrBase, strBase)) return false;
        if (wstrRelative.empty() || wstrRelative[0] == u'\\' || wstrRelative[0] == u'/')
            return Fail(OS_ERROR_INVALID_PARAMETER);
        // The levels as platform text (for the hook) and as system names.
        std::vector<std::u16string> vecLevels;
        for (size_t uiStart = 0; uiStart <= wstrRelative.size();) {
            size_t uiEnd = wstrRelative.find_first_of(u"\\/", uiStart);
            if (uiEnd == std::u16string::npos) uiEnd = wstrRelative.size();
            std::u16string wstrLevel = wstrRelative.substr(uiStart, uiEnd - uiStart);
            if (wstrLevel == u"..") return Fail(OS_ERROR_INVALID_PARAMETER);
            if (!wstrLevel.empty() && wstrLevel != u".") vecLevels.push_back(std::move(wstrLevel));
            uiStart = uiEnd + 1;
        }
        if (vecLevels.empty()) return Fail(OS_ERROR_INVALID_PARAMETER);

        UniqueFd dir(::open(strBase.c_str(), kFolderFlags));
        if (!dir.Valid()) return Fail(static_cast<uint32_t>(errno));
        std::u16string wstrPath = wstrBase;
        const uid_t uiSelf = ::geteuid();
        for (const std::u16string& wstrLevel : vecLevels) {
            wstrPath += u"\\";
            wstrPath += wstrLevel;
            std::string strName;
            if (!OsToSystemPath(wstrLevel, strName)) return false;
            bool bCreated = false;
            UniqueFd next(::openat(dir.Get(), strName.c_str(), kFolderFlags | O_NOFOLLOW));
            int iError = next.Valid() ? 0 : errno;
            if (iError == ENOENT) {
                if (Injected(OsOp::CreateDirectory, wstrPath)) return false;
                if (::mkdirat(dir.Get(), strName.c_str(), 0700) == 0)
                    bCreated = true;
                else if (errno != EEXIST) // EEXIST: made meanwhile by someone else; checked below
                    return Fail(static_cast<uint32_t>(errno));
                // Opened again without following: a link swapped in for the
                // new folder is refused here.
                next.Reset(::openat(dir.Get(), strName.c_str(), kFolderFlags | O_NOFOLLOW));
                iError = next.Valid() ? 0 : errno;
            }
            if (!next.Valid()) return Fail(LevelError(dir.Get(), strName, iError));
            struct stat st;
            if (::fstat(next.Get(), &st) != 0) return Fail(static_cast<uint32_t>(errno));
            if (!S_ISDIR(st.st_mode)) return Fail(LevelError(dir.Get(), strName, ENOTDIR));
            if (st.st_uid != uiSelf) return Fail(EPERM);
            if (pvecCreated != nullptr) pvecCreated->push_back(bCreated);
            dir = std::move(next);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
}
