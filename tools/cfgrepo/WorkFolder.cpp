// WorkFolder.cpp - the folders the tool works on.
#include "WorkFolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ToolText.h"

namespace fs = std::filesystem;

namespace cfgrepo {

// Works on the text of the path, so the target need not exist, and strAbs is written only on
// success. Started in /home/u, "a/../b/" becomes /home/u/a/../b/, then /home/u/b/, then /home/u/b.
// A ".." removes the name before it even where that name is a symbolic link.
bool AbsolutePath(const std::string& strPath, std::string& strAbs, std::string& strError) {
    if (strPath.empty()) {
        strError = "empty path";
        return false;
    }
    if (strPath.find('\\') != std::string::npos) {
        strError = "path '" + strPath + "' holds a backslash, which the platform reads as a folder separator";
        return false;
    }
    // The converted text is not used; the conversion serves only as the UTF-8 check.
    std::u16string wstrCheck;
    if (!Wide(strPath, wstrCheck)) {
        strError = "path is not valid UTF-8";
        return false;
    }
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(strPath), ec);
    if (ec) {
        strError = "cannot resolve '" + strPath + "': " + ec.message();
        return false;
    }
    strAbs = abs.lexically_normal().string();
    // "dir/" normalises to "dir/"; the trailing separator would double up
    // when the platform adds its own.
    while (strAbs.size() > 1 && strAbs.back() == '/') strAbs.pop_back();
    return true;
}

bool EnterFolder(const std::string& strAbsDir, std::string& strError) {
    std::error_code ec;
    // With the error_code overload a missing or unreadable path yields false instead of an
    // exception.
    if (!fs::is_directory(strAbsDir, ec)) {
        strError = "'" + strAbsDir + "' is not a folder";
        return false;
    }
    // The current directory belongs to the whole process, so a relative path used after this call
    // resolves against the new folder.
    if (::chdir(strAbsDir.c_str()) != 0) {
        strError = "cannot enter '" + strAbsDir + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool MakeFolders(const std::string& strAbsDir, std::string& strError) {
    std::error_code ec;
    // The return value is false for a folder that already exists, so success is judged by ec and
    // the folder test instead.
    fs::create_directories(strAbsDir, ec);
    if (ec || !fs::is_directory(strAbsDir)) {
        strError = "cannot create folder '" + strAbsDir + "'" + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    return true;
}

bool MakeTempFolder(const std::string& strPrefix, std::string& strAbs, std::string& strError) {
    const char* pszTmp = std::getenv("TMPDIR");
    std::string strTemplate = std::string(pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp") + "/" +
                              strPrefix + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated copy
    // of the template.
    std::vector<char> buf(strTemplate.begin(), strTemplate.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        strError = "cannot create a folder under the temporary folder: " + std::string(std::strerror(errno));
        return false;
    }
    // TMPDIR may be relative or end in "/", so the result is normalised like a user's path.
    return AbsolutePath(buf.data(), strAbs, strError);
}

std::string DefaultPluginPath() {
    const char* pszEnv = std::getenv("ORVA_CFGREPO_PLUGIN");
    if (pszEnv != nullptr && *pszEnv != '\0') return pszEnv;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "libcoreConfigRepository.so";
    // For an executable /opt/x/bin/cfgrepo this gives /opt/x/lib/libcoreConfigRepository.so.
    return (exe.parent_path() / ".." / "lib" / "libcoreConfigRepository.so").lexically_normal().string();
}

} // namespace cfgrepo
