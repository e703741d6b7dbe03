// WorkFolderOnce.h - the working folder a domain handler fixes once per
// process.
//
// Each handler class reads the process's working folder when its first
// object is constructed and keeps it for every later object, so a handler
// created after the process changed its folder still works on the files it
// started with. Thread-safe: m_mutex guards both members.
#ifndef ORVA_MODULE_WORK_FOLDER_ONCE_H
#define ORVA_MODULE_WORK_FOLDER_ONCE_H

#include <mutex>
#include <string>

class WorkFolderOnce {
public:
    enum class Retry {
        Never,        // an unreadable folder stays empty (files by their bare names)
        WhileEmpty,   // an unreadable folder is read again by the next call
    };

    explicit WorkFolderOnce(Retry eRetry) : m_eRetry(eRetry) {}
    WorkFolderOnce(const WorkFolderOnce&) = delete;
    WorkFolderOnce& operator=(const WorkFolderOnce&) = delete;

    // The folder read at the first call (empty when it could not be read).
    // Throws std::bad_alloc.
    std::u16string Get();
    // For tests: the next Get reads the folder anew.
    void Reset();

private:
    const Retry m_eRetry;
    std::mutex m_mutex;
    bool m_bRead = false;       // guarded by m_mutex
    std::u16string m_wstrFolder; // guarded by m_mutex
};

#endif // ORVA_MODULE_WORK_FOLDER_ONCE_H
