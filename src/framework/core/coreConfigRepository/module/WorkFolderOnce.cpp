/*
 * Reads the process's current directory on demand under a mutex and keeps it; a failed read also
 * counts as read, so only WhileEmpty retries.
 */
#include "module/WorkFolderOnce.h"

#include "OsFile.h"

std::u16string WorkFolderOnce::Get() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bRead || (m_eRetry == Retry::WhileEmpty && m_wstrFolder.empty())) {
        if (!OsGetCurrentDirectory(m_wstrFolder)) m_wstrFolder.clear();
        m_bRead = true;
    }
    return m_wstrFolder;
}

void WorkFolderOnce::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bRead = false;
    m_wstrFolder.clear();
}
