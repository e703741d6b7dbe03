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
