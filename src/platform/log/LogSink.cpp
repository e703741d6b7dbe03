// LogSink.cpp - appending line sink (see LogSink.h).
#include "LogSink.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Appends finished lines to one descriptor, which starts as standard error and which Open replaces
// only on success. m_bOwned records that switch, so destruction closes a file opened here but
// never standard error.
CLogSink::~CLogSink()
{
    if (m_bOwned)
        ::close(m_iFd);
}

bool CLogSink::Open(const char* pszPath)
{
    if (pszPath == nullptr || *pszPath == '\0')
        return true;
    // Log records may carry names of files and settings: owner only.
    const int iFd = ::open(pszPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (iFd < 0)
        return false;
    m_iFd = iFd;
    m_bOwned = true;
    return true;
}

void CLogSink::WriteLine(const std::string& strLine) const
{
    const char* p = strLine.data();
    size_t uiLeft = strLine.size();
    while (uiLeft > 0) {
        const ssize_t iWritten = ::write(m_iFd, p, uiLeft);
        if (iWritten < 0) {
            // A signal arrived before any byte was written, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return;
        }
        if (iWritten == 0)
            return;
        p += iWritten;
        uiLeft -= static_cast<size_t>(iWritten);
    }
}
