// Logger.h - the process's log handle: the level table and the sink, both
// set up once from the environment and immutable afterwards.
//
// The object behind LOG_HANDLE. Created at the first Instance() call (a
// thread-safe one-time initialisation) and never destroyed, so records
// written from static destructors or late threads still find it. Every
// member is constant after construction; no lock is needed to use it.
// Internal to the log library.
#ifndef ORVA_LOGGER_H
#define ORVA_LOGGER_H

#include "LogLevelTable.h"
#include "LogSink.h"

#include <cstddef>
#include <cstdint>

class CLogger {
public:
    // The process's logger, configured from ORVA_LOG_FILE and ORVA_LOG_LEVEL
    // at the first call; null only when it could not be allocated. Inline:
    // after the first call it costs one guard load (it sits on every gate).
    static CLogger* Instance()
    {
        static CLogger* const s_pLogger = Create(); // thread-safe one-time init; never deleted
        return s_pLogger;
    }

    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    uint32_t Level(const char16_t* pwszModule) const { return m_Levels.Lookup(pwszModule); }
    // Every module is off: the library then hands out no handle, so even the
    // records written whatever the level (which need only a handle) stay
    // unwritten.
    [[nodiscard]] bool AllOff() const { return m_Levels.AllOff(); }

    // Formats and writes one line; false when it could not be formatted.
    [[nodiscard]] bool Write(const char16_t* pwszModule, uint32_t uiLevel, const char16_t* pwszSourceFile, uint32_t uiLine,
               const char16_t* pwszText, size_t uiTextChars) const noexcept;

private:
    CLogger() = default;
    // New configured logger, or null on allocation failure.
    static CLogger* Create() noexcept;
    // Reads the environment; may throw std::bad_alloc.
    void Configure();

    // Constant after Configure, which runs before the first level cell is
    // computed (LogLevelCells.h). Anything that ever replaces the table later
    // must call CLogLevelCells::Refresh() before it returns.
    CLogLevelTable m_Levels;
    CLogSink m_Sink;         // constant after Configure
};

#endif // ORVA_LOGGER_H
