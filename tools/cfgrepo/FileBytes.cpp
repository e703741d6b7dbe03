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
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) strBytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            strError = std::strerror(errno);
            ::close(fd);
            return false;
        }
        strBytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

} // namespace cfgrepo
