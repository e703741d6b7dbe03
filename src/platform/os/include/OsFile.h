// OsFile.h - the file services the configuration code calls, by UTF-16 path.
//
// Paths are composed by the callers as text with backslashes ("folder\file");
// this layer maps every backslash to "/" and the text to UTF-8 only where it
// calls the system, so ".\x" is "./x". An empty path names nothing and fails.
//
// Every function reports failure through its result and the thread's last
// error code (OsError.h). Every function consults the fault hook (OsFault.h)
// first, so tests can make any operation fail on purpose.
#ifndef ORVA_OS_FILE_H
#define ORVA_OS_FILE_H

#include "OsApi.h"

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
ORVA_OS_API bool OsToSystemPath(const std::u16string& wstrPath, std::string& strSystemPath);

// Attributes of a file or folder: OS_FILE_ATTRIBUTE_DIRECTORY for folders,
// OS_FILE_ATTRIBUTE_NORMAL for other files, OS_INVALID_FILE_ATTRIBUTES when
// the system reports none (missing, no access).
ORVA_OS_API uint32_t OsGetFileAttributes(const std::u16string& wstrPath);

// Access test (_waccess): iMode 0 existence, 2 write, 4 read, 6 both.
// 0 when allowed, -1 otherwise.
ORVA_OS_API int OsAccess(const std::u16string& wstrPath, int iMode);

// Reads the whole file in byte mode. false when it cannot be opened or read.
ORVA_OS_API bool OsReadWholeFile(const std::u16string& wstrPath, std::vector<uint8_t>& vecBytes);

// Crash-safe replacement of a file's content: a temporary file in the same
// folder is written, flushed to disk and renamed over the target; with
// bWriteThrough the folder is flushed too. A new file gets mode 0600, a
// replaced file keeps its mode. On any failure the temporary file is removed,
// the target is untouched and the result is false. *puiBytesWritten (when not
// null) receives the count the write call reported.
ORVA_OS_API bool OsWriteFileAtomic(const std::u16string& wstrPath, const void* pData, size_t uiSize,
                       bool bWriteThrough, size_t* puiBytesWritten);

// Copies a file (CopyFileW). bFailIfExists: fail when the target exists.
// The target is written crash-safe as above.
ORVA_OS_API bool OsCopyFile(const std::u16string& wstrSource, const std::u16string& wstrTarget, bool bFailIfExists);

// Deletes a file (not a folder).
ORVA_OS_API bool OsDeleteFile(const std::u16string& wstrPath);

// Creates one folder level (_wmkdir): 0 on success, -1 otherwise (also when
// it exists already; last error EEXIST then).
ORVA_OS_API int OsCreateDirectory(const std::u16string& wstrPath);

// Creates a folder with all missing parents (SHCreateDirectoryExW). 0 on
// success, else the error code (EEXIST when the folder existed already).
ORVA_OS_API int OsCreateDirectoryTree(const std::u16string& wstrPath);

// The process's current working directory as a platform path (no trailing
// separator; separators as the system gives them). false when unreadable.
ORVA_OS_API bool OsGetCurrentDirectory(std::u16string& wstrPath);

#endif // ORVA_OS_FILE_H
