// LogCaptureHub.h - how the log library's C functions reach the LogCapture
// objects of a test. Internal to the log library.
//
// Cost when no capture exists: one relaxed load of g_bLogCaptureActive per
// library call; nothing else is touched.
//
// Locking: m_Mutex (shared for the library's calls, exclusive to attach and
// detach a capture) guards the stack of captures, and is held while a call
// uses the top one, so a capture cannot be destroyed under a running call.
// It is taken before a capture's own State::m_Mutex, never after, and after
// the level cells' lock (LogLevelCells.h), never before.
#ifndef ORVA_LOG_CAPTURE_HUB_H
#define ORVA_LOG_CAPTURE_HUB_H

#include "LogCapture.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

// True while at least one LogCapture exists (written under the hub's
// exclusive lock; read without it as a hint, the lock decides).
extern std::atomic<bool> g_bLogCaptureActive;

[[nodiscard]] inline bool LogCaptureMaybeActive() noexcept { return g_bLogCaptureActive.load(std::memory_order_relaxed); }

struct LogCapture::State {
    // Counted with relaxed atomics: only the totals matter.
    std::atomic<uint64_t> m_uiHandleQueries{0};
    std::atomic<uint64_t> m_uiLevelQueries{0};
    std::atomic<bool> m_bHandleNull{false};

    mutable std::mutex m_Mutex;
    // Guarded by m_Mutex:
    std::map<std::u16string, uint32_t> m_Levels;
    bool m_bHasDefaultLevel = false;
    uint32_t m_uiDefaultLevel = 0;
    std::vector<CapturedLogRecord> m_Records;
};

class CLogCaptureHub {
public:
    // Created on first use, never destroyed.
    static CLogCaptureHub& Instance();

    CLogCaptureHub(const CLogCaptureHub&) = delete;
    CLogCaptureHub& operator=(const CLogCaptureHub&) = delete;

    // Makes pState the target (on top of any earlier capture) / removes it.
    void Attach(LogCapture::State* pState);
    void Detach(LogCapture::State* pState) noexcept;

    // Each counts the query on the current capture. Returns true when a
    // capture is active; OnLevelQuery then sets bOverridden and uiLevel when
    // the capture decides the level.
    [[nodiscard]] bool OnHandleQuery(bool& bHandleNull) noexcept;
    [[nodiscard]] bool OnLevelQuery(const char16_t* pwszModule, bool& bOverridden, uint32_t& uiLevel) noexcept;
    // What the current capture decides for the module, without counting a
    // query (used to compute the level cells). Returns true when a capture
    // is active; then bHandleNull is its handle setting, and bOverridden and
    // uiLevel say whether and how it decides the module's level.
    [[nodiscard]] bool Decide(const std::u16string& wstrModule, bool& bHandleNull, bool& bOverridden,
                              uint32_t& uiLevel) noexcept;
    // Keeps a copy of the record in the current capture, if any.
    void OnFlush(const char16_t* pwszModule, uint32_t uiLevel, const char16_t* pwszSourceFile, uint32_t uiLine,
                 const char16_t* pwszText, uint32_t uiTextBytes) noexcept;

private:
    CLogCaptureHub() = default;

    std::shared_mutex m_Mutex;
    std::vector<LogCapture::State*> m_Stack; // guarded by m_Mutex; back() is the target
};

#endif // ORVA_LOG_CAPTURE_HUB_H
