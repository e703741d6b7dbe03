// LogCapture.h - in-process capture of log records, for tests and tools.
//
// While a LogCapture exists, every record flushed through Log_Flush is also
// kept in memory (in addition to the configured sink), and the capture can
// override the level the library reports and whether a handle exists, so a
// test can assert exact records (level, module, source, line, text).
//
// Every override takes effect before the call that sets it returns, also for
// the level cells of LogLevelCell.h (the record gate's cached levels).
//
// Only one LogCapture may exist at a time (a second one replaces the first
// as the target until it is destroyed). Thread-safe: records may arrive from
// any thread; the accessors take the same internal mutex.
#ifndef ORVA_LOG_CAPTURE_H
#define ORVA_LOG_CAPTURE_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#if defined(ORVA_LOG_BUILD)
#define ORVA_LOG_CXX_API __attribute__((visibility("default")))
#else
#define ORVA_LOG_CXX_API
#endif

struct ORVA_LOG_CXX_API CapturedLogRecord {
    uint32_t uiLevel = 0;
    std::u16string wstrModule;
    std::u16string wstrSource;
    uint32_t uiLine = 0;
    std::u16string wstrText;
    bool bNullText = false;   // Log_Flush was given a null text pointer
    uint32_t uiTextBytes = 0; // the byte count given to Log_Flush

    // UTF-8 form of the text, for readable test failures.
    std::string Utf8Text() const;
};

class ORVA_LOG_CXX_API LogCapture {
public:
    // Starts capturing. Levels are those of the configuration until
    // SetLevel / SetDefaultLevel say otherwise.
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Level reported for one module (overrides the configuration).
    void SetLevel(const std::u16string& wstrModule, uint32_t uiLevel);
    // Level reported for every module without its own SetLevel.
    void SetDefaultLevel(uint32_t uiLevel);
    // true: Log_GetDefaultHandle answers null (logging off) until set false.
    void SetHandleNull(bool bNull);

    std::vector<CapturedLogRecord> Records() const;
    // Records of one module only, in order.
    std::vector<CapturedLogRecord> Records(const std::u16string& wstrModule) const;
    void Clear();

    // Number of Log_GetDefaultHandle / Log_GetLogLevel calls since the
    // capture began (lets tests prove the gate's cost).
    uint64_t HandleQueries() const;
    uint64_t LevelQueries() const;

    // Used by the library itself.
    struct State;

private:
    State* m_pState;
};

#endif // ORVA_LOG_CAPTURE_H
