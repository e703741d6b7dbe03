// OsFile.h - the file services the configuration code calls, by UTF-16 path.
//
// Paths are composed by the callers as text with backslashes ("folder\file");
// this layer maps every backslash to "/" and the text to UTF-8 only where it
// calls the system, so ".\x" is "./x". An empty path names nothing and fails,
// and so does a path with a NUL character inside (it would name a different,
// shorter path to the system); both with OS_ERROR_INVALID_PARAMETER.
//
// Every function reports failure through its result and the thread's last
// error code (OsError.h). Every function that calls the system consults the
// fault hook (OsFault.h) first, so tests can make any such operation fail on purpose.
#ifndef ORVA_OS_FILE_H
#define ORVA_OS_FILE_H

#include "OsApi.h"
#include "OsFault.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t OS_FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t OS_FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t OS_FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr uint32_t OS_INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// The system path for a platform path: backslashes mapped to "/", UTF-8.
// false (last error OS_ERROR_NO_UNICODE_TRANSLATION) for malformed UTF-16.
[[nodiscard]] ORVA_OS_API bool OsToSystemPath(const std::u16string& wstrPath, std::string& strSystemPath);

// Attributes of a file or folder: OS_FILE_ATTRIBUTE_DIRECTORY for folders,
// OS_FILE_ATTRIBUTE_NORMAL for other files, OS_INVALID_FILE_ATTRIBUTES when
// the system reports none (missing, no access).
ORVA_OS_API uint32_t OsGetFileAttributes(const std::u16string& wstrPath);

// Access test (_waccess): iMode 0 existence, 2 write, 4 read, 6 both.
// 0 when allowed, -1 otherwise.
[[nodiscard]] ORVA_OS_API int OsAccess(const std::u16string& wstrPath, int iMode);

// Reads the whole file in byte mode (to its end, whatever size it had when
// opened). false when it cannot be opened (also for a folder) or read; then
// vecBytes is empty and *peFailedOp (when not null) names the failing step:
// OsOp::OpenRead or OsOp::Read.
[[nodiscard]] ORVA_OS_API bool OsReadWholeFile(const std::u16string& wstrPath, std::vector<uint8_t>& vecBytes,
                                 OsOp* peFailedOp = nullptr);
// The same into a string (the bytes as they are), for readers that work on
// the text in place.
[[nodiscard]] ORVA_OS_API bool OsReadWholeFile(const std::u16string& wstrPath, std::string& strBytes,
                                               OsOp* peFailedOp = nullptr);

// Crash-safe replacement of a file's content: a temporary file in the same
// folder is written (all of it, partial writes continued), flushed to disk and
// renamed over the target; with bWriteThrough the folder is flushed too. A
// new file gets mode 0600, a replaced file keeps its mode (permission bits)
// and, where the caller may set it, its owner and group. A target that is a
// symbolic link (or a chain of them) stays a link: the file it names is the
// one replaced - or created, for a dangling link - with the temporary file in
// that file's folder (ELOOP for a chain of more than 40 links).
// A target that exists but is not writable for the caller is refused
// (EACCES at OsOp::OpenWrite), as opening it for writing would be.
// On failure the result is false, the temporary file is removed and the
// target is untouched; the one exception is a failed folder flush with
// bWriteThrough, which comes after the rename: the new content is then in
// place but not known to be durable (*peFailedOp == OsOp::Flush).
// *puiBytesWritten (when not null) receives the bytes written to the
// temporary file; *peFailedOp (when not null) the failing step: OpenWrite
// (path, folder or temporary file), Write, Flush or Rename.
[[nodiscard]] ORVA_OS_API bool OsWriteFileAtomic(const std::u16string& wstrPath, const void* pData, size_t uiSize,
                                   bool bWriteThrough, size_t* puiBytesWritten, OsOp* peFailedOp = nullptr);

// ---- link rules for writers in folders others may write ----
//
// The plain OsWriteFileAtomic follows every link, as ordinary file tools do.
// In a folder a less trusted user can write, a link planted at the target or
// at a folder of its path would then make the writer replace whatever file the
// link names. The rules below refuse that; each is checked on descriptors
// (openat / fstatat / renameat on the folder reached), so a link swapped in
// after the check is not followed either.
enum class OsLinkRule {
    // Every link is followed (the plain writer's behaviour).
    Follow,
    // A link - at the target, at any folder of its path, and every link of a
    // chain - is followed only when it belongs to the process's effective
    // user or to the owner of the folder that holds it (the rule the system's
    // protected_symlinks applies in sticky folders); any other link fails the
    // write with EACCES before anything is written. More than 40 links: ELOOP.
    FollowTrusted,
    // wstrBase is the caller's trusted folder: it and its parents may be
    // links. Below it no link is followed at all: a folder of the path after
    // the base or the target itself being a link fails with ELOOP, and nothing
    // is written through it. The path must be wstrBase + "\" + a relative
    // part without ".." (else OS_ERROR_INVALID_PARAMETER).
    NoFollowBelow,
};

struct OsWriteOptions {
    OsLinkRule eLinkRule = OsLinkRule::Follow;
    std::u16string wstrBase; // NoFollowBelow only: the trusted folder
    // Flush the folder after the rename as bWriteThrough does (same step,
    // same failure), without asking for write-through: a file whose callers
    // are told their change is on disk needs the rename itself on disk.
    bool bFlushFolder = false;
};

// OsWriteFileAtomic under a link rule; everything else (steps, hook, modes,
// owner, failure guarantees, the temporary file's name) is as above. With
// FollowTrusted the temporary file is made beside the file the trusted links
// name; with NoFollowBelow beside the target. A link that appears at the
// target's name while the content is written is refused right before the
// rename (ELOOP, *peFailedOp == OsOp::Rename). *pbLinkRefused (when not null)
// is true when the failure is such a refusal of a link by the rule (ELOOP or
// EACCES), false otherwise - so that callers can tell a planted link from an
// ordinary permission or loop failure.
[[nodiscard]] ORVA_OS_API bool OsWriteFileAtomic(const std::u16string& wstrPath, const void* pData, size_t uiSize,
                                                 bool bWriteThrough, size_t* puiBytesWritten, OsOp* peFailedOp,
                                                 const OsWriteOptions& options, bool* pbLinkRefused = nullptr);

// Creates the folders of wstrRelative (one level per component, "\" or "/"
// between them) below wstrBase, each missing level with mode 0700, without
// following any link below the base (mkdirat, then openat with O_NOFOLLOW |
// O_DIRECTORY on the folder reached so far). The base itself may be a link.
// Every level, new or existing, must be a real folder owned by the process's
// effective user. The hook is asked (OsOp::CreateDirectory, with the level's
// path wstrBase + "\" + the levels so far) right before a missing level is
// made; existing levels are not asked about.
// true when every level is in place. false with the last error:
//   ELOOP    a level is a symbolic link (nothing made inside it);
//   EPERM    a level is a folder of another user;
//   ENOTDIR  a level is something other than a folder;
//   OS_ERROR_INVALID_PARAMETER  an empty base or relative part, an absolute
//            relative part, or a ".." level;
//   or the system's code (EACCES, ENOENT for a missing base, ...) / the hook's.
// *pvecCreated (when not null) receives one entry per level in place, in
// order: true for a level made by this call. On failure its size is the index
// of the level that failed.
[[nodiscard]] ORVA_OS_API bool OsCreateDirectoryBelow(const std::u16string& wstrBase,
                                                      const std::u16string& wstrRelative,
                                                      std::vector<bool>* pvecCreated = nullptr);

// How much older than a start a file's modification time must be before the
// file counts as made before that start: some seconds, never less than a few
// ticks of the kernel's coarse clock.
[[nodiscard]] ORVA_OS_API std::chrono::nanoseconds OsFileTimeSlack();

// Removes the temporary files that killed writers of wstrTarget left behind:
// in the folder the writer under `options` would write in, exactly the names
// "." + (the target's name cut to 200 bytes, as the writer cuts it) +
// ".tmp-" + 6 characters of [A-Za-z0-9], that are regular files (never a
// link or a folder; checked with fstatat AT_SYMLINK_NOFOLLOW, removed with
// unlinkat on the folder's descriptor), owned by the process's effective
// user and last modified before tpStarted - the start of the running save or
// load, so a temporary file of a writer still at work is never taken - by
// more than OsFileTimeSlack(). (File times come from the kernel's coarse
// clock, which can lag system_clock::now() by more than its nominal tick, and
// some file systems keep only seconds; a leftover of the last few seconds
// waits for a later call.)
// Nothing else is touched. The hook is asked (OsOp::Delete, with the target's
// folder text + the temporary file's name) before each removal.
// Returns the number removed. *puiFailed (when not null) receives the number
// of failures: each matching file that could not be removed, plus one when
// the folder could not be reached or read; the last error is then that of
// the last failure. Nothing is logged.
[[nodiscard]] ORVA_OS_API size_t OsRemoveStaleTempFiles(const std::u16string& wstrTarget,
                                                        std::chrono::system_clock::time_point tpStarted,
                                                        const OsWriteOptions& options = OsWriteOptions(),
                                                        size_t* puiFailed = nullptr);

// Copies a file (CopyFileW). bFailIfExists: fail (EEXIST) when the target
// exists. The target is written crash-safe as above (new target 0600, a
// replaced target keeps its mode and owner, a link target is followed; no
// folder flush). The hook is asked for
// OsOp::Copy (with the target path) first, then for the steps of the write.
[[nodiscard]] ORVA_OS_API bool OsCopyFile(const std::u16string& wstrSource, const std::u16string& wstrTarget,
                            bool bFailIfExists);

// Deletes a file (not a folder).
[[nodiscard]] ORVA_OS_API bool OsDeleteFile(const std::u16string& wstrPath);

// Creates one folder level (_wmkdir), mode 0700 (owner only, like the files):
// 0 on success, -1 otherwise (also when it exists already; last error EEXIST
// then).
[[nodiscard]] ORVA_OS_API int OsCreateDirectory(const std::u16string& wstrPath);

// Creates a folder with all missing parents (SHCreateDirectoryExW), each new
// level mode 0700. 0 on success, else the error code, also set as the last
// error (EEXIST when the folder existed already, ENOTDIR when a part of the
// path is a file).
[[nodiscard]] ORVA_OS_API int OsCreateDirectoryTree(const std::u16string& wstrPath);

// The process's current working directory as a platform path (no trailing
// separator; separators as the system gives them). false when unreadable.
[[nodiscard]] ORVA_OS_API bool OsGetCurrentDirectory(std::u16string& wstrPath);

#endif // ORVA_OS_FILE_H
