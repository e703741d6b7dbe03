// LogSink.h - where the log library's lines go: a file opened for appending,
// or standard error.
//
// Each line is handed to the system in a single write() on a descriptor
// opened with O_APPEND, so lines of concurrent threads and processes never
// interleave within a line (the kernel serialises appends to one file).
// Short writes (disk full, signals) are continued; only then could a line be
// split. Thread-safe without a lock of its own: the descriptor is constant
// after Open.
#ifndef ORVA_LOG_SINK_H
#define ORVA_LOG_SINK_H

#include <string>

class CLogSink {
public:
    CLogSink() = default;
    ~CLogSink();
    CLogSink(const CLogSink&) = delete;
    CLogSink& operator=(const CLogSink&) = delete;

    // Opens (creating, mode 0600) the file for appending. A null or empty
    // path selects standard error. Returns false when the file cannot be
    // opened; the sink then writes to standard error.
    // REQUIRES: called once, before the sink is shared.
    [[nodiscard]] bool Open(const char* pszPath);

    // Writes the whole line (the caller supplies the line end). Failures
    // are swallowed: logging never fails its caller.
    void WriteLine(const std::string& strLine) const;

    // The descriptor lines go to (2 for standard error).
    [[nodiscard]] int Descriptor() const { return m_iFd; }

private:
    int m_iFd = 2;          // constant after Open
    bool m_bOwned = false;  // m_iFd was opened here and is closed on destruction
};

#endif // ORVA_LOG_SINK_H
