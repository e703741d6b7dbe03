// LogLevelCells.h - the level cells behind LogGetLevelCell (LogLevelCell.h).
// Internal to the log library.
//
// Invariants:
//  1. A module text gets at most one cell; a cell's text never changes and
//     the cell stays at its address until the process ends (the object is
//     created on first use and never destroyed), so callers may keep the
//     pointer for good.
//  2. Every call that changes what decides a level (the level table is set
//     up before the first cell; a LogCapture's attach, detach, SetLevel,
//     SetDefaultLevel and SetHandleNull) calls Refresh() after its change
//     and before it returns. A cell is computed from the state it finds at
//     that moment, and creation and Refresh are serialised, so the last
//     computation of every cell has seen every completed change.
//
// Locking: m_Mutex guards m_uiCount and the cells' texts, and serialises
// creation and Refresh. It is taken before the capture hub's lock (which
// Compute takes), never while holding it. The values are atomics, written
// under m_Mutex and read without it.
#ifndef ORVA_LOG_LEVEL_CELLS_H
#define ORVA_LOG_LEVEL_CELLS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class CLogLevelCells {
public:
    // Bounds the memory a caller that logs under ever new names can take;
    // names beyond it are answered by the C functions alone.
    static constexpr size_t kMaxCells = 64;

    // Created on first use, never destroyed (records from static
    // destructors still find their cells).
    static CLogLevelCells& Instance();

    CLogLevelCells(const CLogLevelCells&) = delete;
    CLogLevelCells& operator=(const CLogLevelCells&) = delete;

    // The cell of the text, created when it is new; null for a null name,
    // when all cells are taken or on allocation failure.
    const std::atomic<uint32_t>* Find(const char16_t* pwszModule) noexcept;

    // Recomputes every cell from the current configuration and capture.
    void Refresh() noexcept;

private:
    struct Cell {
        std::u16string wstrModule;       // guarded by m_Mutex; constant once counted
        std::atomic<uint32_t> uiLevel{0}; // written under m_Mutex, read by anyone
    };

    CLogLevelCells() = default;
    // What Log_GetDefaultHandle and Log_GetLogLevel decide for the module now.
    static uint32_t Compute(const std::u16string& wstrModule) noexcept;

    std::mutex m_Mutex;
    size_t m_uiCount = 0; // guarded by m_Mutex: cells [0, m_uiCount) are in use
    Cell m_aCells[kMaxCells];
};

#endif // ORVA_LOG_LEVEL_CELLS_H
