// FileBytes.cpp - see FileBytes.h.
#include "FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cfgrepo {

bool ReadFileBytes(const std::string& strPath, std::string& strBytes, std::string& strError) {
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        strError = std::strerror(errno);
        return false;
    }
    strBytes.clear();
    // Read straight into the result, sized from fstat with one byte more so
    // that the read meeting the end needs no larger buffer; a file that
    // grows meanwhile is still read whole.
    struct stat st {};
    size_t uiSize = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536;
    strBytes.resize(uiSize);
    size_t uiUsed = 0;
    for (;;) {
        if (uiUsed == strBytes.size()) strBytes.resize(strBytes.size() * 2);
        const ssize_t n = ::read(fd, &strBytes[uiUsed], strBytes.size() - uiUsed);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            strError = std::strerror(errno);
            strBytes.clear();
            ::close(fd);
            return false;
        }
        uiUsed += static_cast<size_t>(n);
    }
    strBytes.resize(uiUsed);
    ::close(fd);
    return true;
}

} // namespace cfgrepo
