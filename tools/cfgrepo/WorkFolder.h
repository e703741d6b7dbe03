// WorkFolder.h - the folders the tool works on.
//
// The plug-in reads its files from the process's current directory, so a
// command on a folder first makes that folder the current directory. Every
// path the user gives is made absolute against the directory the tool was
// started in, before that change.
//
// The platform layer maps every backslash of a path to "/", so a path that
// holds a backslash would name another file than the user meant; such paths
// are refused rather than silently redirected.
#ifndef CFGREPO_WORK_FOLDER_H
#define CFGREPO_WORK_FOLDER_H

#include <string>

namespace cfgrepo {

// The absolute, lexically normal form of strPath (relative paths against the
// starting directory). false with strError set for an empty path, a path
// with a backslash or invalid UTF-8.
[[nodiscard]] bool AbsolutePath(const std::string& strPath, std::string& strAbs, std::string& strError);

// Makes the existing folder strAbsDir the current directory. false with
// strError set when it is not a folder or cannot be entered.
[[nodiscard]] bool EnterFolder(const std::string& strAbsDir, std::string& strError);

// Creates strAbsDir and its parents when missing. false with strError set.
[[nodiscard]] bool MakeFolders(const std::string& strAbsDir, std::string& strError);

// A new, empty folder under the system's temporary folder (TMPDIR, else
// /tmp), named after strPrefix. false with strError set.
[[nodiscard]] bool MakeTempFolder(const std::string& strPrefix, std::string& strAbs, std::string& strError);

// The plug-in library: ORVA_CFGREPO_PLUGIN when set, else
// <folder of the executable>/../lib/libcoreConfigRepository.so.
std::string DefaultPluginPath();

} // namespace cfgrepo

#endif // CFGREPO_WORK_FOLDER_H
