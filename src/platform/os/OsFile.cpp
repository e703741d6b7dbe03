// OsFile.cpp - path mapping and the plain file services (see OsFile.h).
// The crash-safe writer and the copy live in OsFileAtomic.cpp.
#include "OsFile.h"

#include "OsError.h"
#include "OsFileInternal.h"
#include "OsUtf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace OsFileInternal {

bool Fail(uint32_t uiError) {
    OsSetLastError(uiError);
    return false;
}

bool Injected(OsOp eOp, const std::u16string& wstrPath) {
    uint32_t uiError = OsCheckFault(eOp, wstrPath);
    if (uiError == 0) return false;
    OsSetLastError(uiError);
    return true;
}

void CloseKeepErrno(int iFd) {
    int iSaved = errno;
    ::close(iFd);
    errno = iSaved;
}

} // namespace OsFileInternal

using namespace OsFileInternal;

bool OsToSystemPath(const std::u16string& wstrPath, std::string& strSystemPath) {
    try {
        if (wstrPath.empty()) return Fail(OS_ERROR_INVALID_PARAMETER);
        std::string str;
        str.reserve(wstrPath.size());
        const size_t n = wstrPath.size();
        // One code point at a time, so the first fault in the text decides
        // the error: a NUL before a broken surrogate is a bad parameter, a
        // broken surrogate before a NUL is malformed text.
        for (size_t i = 0; i < n;) {
            if (wstrPath[i] == 0) return Fail(OS_ERROR_INVALID_PARAMETER);
            char32_t cp;
            if (!OsUtf16DecodeOne(wstrPath.data(), n, i, cp)) return Fail(OS_ERROR_NO_UNICODE_TRANSLATION);
            if (cp == U'\\') cp = U'/';
            char acBytes[4];
            str.append(acBytes, OsUtf8EncodeOne(cp, acBytes));
        }
        strSystemPath.swap(str);
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
}

uint32_t OsGetFileAttributes(const std::u16string& wstrPath) {
    if (Injected(OsOp::GetAttributes, wstrPath)) return OS_INVALID_FILE_ATTRIBUTES;
    std::string strPath;
    if (!OsToSystemPath(wstrPath, strPath)) return OS_INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::stat(strPath.c_str(), &st) != 0) {
        Fail(static_cast<uint32_t>(errno));
        return OS_INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(st.st_mode) ? OS_FILE_ATTRIBUTE_DIRECTORY : OS_FILE_ATTRIBUTE_NORMAL;
}

int OsAccess(const std::u16string& wstrPath, int iMode) {
    if (Injected(OsOp::Access, wstrPath)) return -1;
    int iSystemMode;
    switch (iMode) {
    case 0: iSystemMode = F_OK; break;
    case 2: iSystemMode = W_OK; break;
    case 4: iSystemMode = R_OK; break;
    case 6: iSystemMode = R_OK | W_OK; break;
    default:
        Fail(EINVAL);
        return -1;
    }
    std::string strPath;
    if (!OsToSystemPath(wstrPath, strPath)) return -1;
    if (::access(strPath.c_str(), iSystemMode) != 0) {
        Fail(static_cast<uint32_t>(errno));
        return -1;
    }
    return 0;
}

namespace {

// Reads the whole file into a vector<uint8_t> or a std::string.
template <typename Bytes>
bool ReadWholeFile(const std::u16string& wstrPath, Bytes& bytes, OsOp* peFailedOp) {
    bytes.clear();
    if (peFailedOp != nullptr) *peFailedOp = OsOp::OpenRead;
    if (Injected(OsOp::OpenRead, wstrPath)) return false;
    std::string strPath;
    if (!OsToSystemPath(wstrPath, strPath)) return false;
    int iFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (iFd < 0) return Fail(static_cast<uint32_t>(errno));
    struct stat st;
    if (::fstat(iFd, &st) != 0) {
        CloseKeepErrno(iFd);
        return Fail(static_cast<uint32_t>(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(iFd);
        return Fail(EISDIR); // a folder cannot be opened as a file
    }
    if (peFailedOp != nullptr) *peFailedOp = OsOp::Read;
    if (Injected(OsOp::Read, wstrPath)) {
        ::close(iFd);
        return false;
    }
    try {
        // Sized from fstat with one byte more, so the read that meets the
        // end needs no larger buffer (a regrowth would copy the whole
        // file); a file that grows meanwhile is still read whole (the
        // buffer doubles) and never overrun.
        Bytes read;
        read.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096);
        size_t uiUsed = 0;
        for (;;) {
            if (uiUsed == read.size()) read.resize(read.size() * 2);
            ssize_t iGot = ::read(iFd, &read[0] + uiUsed, read.size() - uiUsed);
            if (iGot < 0) {
                if (errno == EINTR) continue;
                CloseKeepErrno(iFd);
                return Fail(static_cast<uint32_t>(errno));
            }
            if (iGot == 0) break;
            uiUsed += static_cast<size_t>(iGot);
        }
        ::close(iFd);
        read.resize(uiUsed);
        bytes.swap(read);
        return true;
    } catch (const std::bad_alloc&) {
        ::close(iFd);
        return Fail(ENOMEM);
    }
}

} // namespace

bool OsReadWholeFile(const std::u16string& wstrPath, std::vector<uint8_t>& vecBytes, OsOp* peFailedOp) {
    return ReadWholeFile(wstrPath, vecBytes, peFailedOp);
}

bool OsReadWholeFile(const std::u16string& wstrPath, std::string& strBytes, OsOp* peFailedOp) {
    return ReadWholeFile(wstrPath, strBytes, peFailedOp);
}

bool OsDeleteFile(const std::u16string& wstrPath) {
    if (Injected(OsOp::Delete, wstrPath)) return false;
    std::string strPath;
    if (!OsToSystemPath(wstrPath, strPath)) return false;
    if (::unlink(strPath.c_str()) != 0) return Fail(static_cast<uint32_t>(errno));
    return true;
}

int OsCreateDirectory(const std::u16string& wstrPath) {
    if (Injected(OsOp::CreateDirectory, wstrPath)) return -1;
    std::string strPath;
    if (!OsToSystemPath(wstrPath, strPath)) return -1;
    if (::mkdir(strPath.c_str(), 0700) != 0) {
        Fail(static_cast<uint32_t>(errno));
        return -1;
    }
    return 0;
}

int OsCreateDirectoryTree(const std::u16string& wstrPath) {
    if (Injected(OsOp::CreateDirectory, wstrPath)) return static_cast<int>(OsGetLastError());
    std::string strPath;
    if (!OsToSystemPath(wstrPath, strPath)) return static_cast<int>(OsGetLastError());
    try {
        // Each prefix ending before a "/" is a level; the whole path is the
        // last. A level that exists as a folder is passed over.
        bool bCreatedLast = false;
        for (size_t uiPos = 0; uiPos <= strPath.size(); ++uiPos) {
            if (uiPos != strPath.size() && strPath[uiPos] != '/') continue;
            if (uiPos == 0) continue; // the root of an absolute path
            if (strPath[uiPos - 1] == '/') continue; // "a//b" or a trailing "/"
            std::string strLevel = strPath.substr(0, uiPos);
            bCreatedLast = false;
            if (::mkdir(strLevel.c_str(), 0700) == 0) {
                bCreatedLast = true;
                continue;
            }
            int iError = errno;
            struct stat st;
            if (iError == EEXIST && ::stat(strLevel.c_str(), &st) == 0) {
                if (S_ISDIR(st.st_mode)) continue;
                iError = ENOTDIR;
            }
            OsSetLastError(static_cast<uint32_t>(iError));
            return iError;
        }
        if (!bCreatedLast) {
            OsSetLastError(EEXIST);
            return EEXIST;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        OsSetLastError(ENOMEM);
        return ENOMEM;
    }
}

bool OsGetCurrentDirectory(std::u16string& wstrPath) {
    if (Injected(OsOp::GetCurrentDirectory, std::u16string())) return false;
    try {
        std::string strBuffer(256, '\0');
        for (;;) {
            if (::getcwd(&strBuffer[0], strBuffer.size()) != nullptr) break;
            if (errno != ERANGE) return Fail(static_cast<uint32_t>(errno));
            strBuffer.resize(strBuffer.size() * 2);
        }
        strBuffer.resize(strBuffer.find('\0'));
        std::u16string wstr;
        if (!OsUtf8ToUtf16(strBuffer, wstr, OsUtfMode::Strict)) return Fail(OS_ERROR_NO_UNICODE_TRANSLATION);
        wstrPath.swap(wstr);
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
}
