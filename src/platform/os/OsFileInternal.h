// OsFileInternal.h - helpers shared by the file layer's sources (not
// installed; only src/platform/os includes it).
#ifndef ORVA_OS_FILE_INTERNAL_H
#define ORVA_OS_FILE_INTERNAL_H

#include "OsFault.h"
#include "OsFile.h"

#include <cstdint>
#include <string>

namespace OsFileInternal {

// Sets the last error and answers false: the common tail of a failure.
bool Fail(uint32_t uiError);

// Asks the fault hook; on an injected fault sets the last error to it and
// answers true ("fail now").
[[nodiscard]] bool Injected(OsOp eOp, const std::u16string& wstrPath);

// close() that keeps errno as it was (cleanup on a failure path).
void CloseKeepErrno(int iFd);

// Owns a descriptor (closes it, keeping errno, when it goes out of scope or
// is replaced). Movable, so a walk can step from folder to folder.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int iFd) : m_iFd(iFd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_iFd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_iFd; }
    bool Valid() const { return m_iFd >= 0; }
    // Hands the descriptor to the caller (who closes it and checks close()).
    int Release() {
        int iFd = m_iFd;
        m_iFd = -1;
        return iFd;
    }
    void Reset(int iFd = -1) {
        if (m_iFd >= 0) CloseKeepErrno(m_iFd);
        m_iFd = iFd;
    }

private:
    int m_iFd = -1;
};

// Where a whole-file write of a path lands: the folder (an O_PATH descriptor,
// usable with the *at calls) and the final name in it. The name is never
// empty, "." or "..".
struct WritePlace {
    UniqueFd folder;
    std::string strName;
};

// Resolves strPath (a system path) to its WritePlace under eRule; strBase is
// the system path of the base folder (NoFollowBelow only).
//   Follow:        the link chain at the target is followed by text (a
//                  dangling link gives the path it names), the folder opened
//                  as the system resolves it.
//   FollowTrusted: walked component by component on descriptors; each link
//                  met (in a folder or at the target) is followed only when
//                  trusted (see OsFile.h).
//   NoFollowBelow: the base opened as the system resolves it, every
//                  component after it opened with O_NOFOLLOW; the target's
//                  name must not be a link.
// The target itself need not exist (for NoFollowBelow it must not be a link;
// for the other rules a target that is a link is resolved to what it names).
// false with errno set on failure: EISDIR for a path without a final name,
// ELOOP / EACCES for a link the rule refuses (bLinkRefused is then true),
// ELOOP for more than 40 links, EINVAL for a NoFollowBelow path not below the
// base or with a ".." below it, or the system's code.
[[nodiscard]] bool ResolveWritePlace(const std::string& strPath, OsLinkRule eRule, const std::string& strBase,
                                     WritePlace& place, bool& bLinkRefused);

} // namespace OsFileInternal

#endif // ORVA_OS_FILE_INTERNAL_H
