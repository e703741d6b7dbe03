// LogLevelCell.h - a module's current level as one atomic cell, for callers
// that gate records on every request path and cannot afford to ask
// Log_GetDefaultHandle and Log_GetLogLevel (a text comparison) each time.
//
// A cell holds what those two calls would decide together for gated records
// of its module at this moment:
//   0   every gated record of the module is dropped (no handle, or the
//       module is off)
//   N   a record at level L is written exactly when N <= L
// The library rewrites every cell before any call that changes a level
// returns (a LogCapture's creation, destruction, SetLevel, SetDefaultLevel,
// SetHandleNull), so a cell is never behind the C functions. Cells are read
// with a relaxed atomic load; no lock is taken.
#ifndef ORVA_LOG_LEVEL_CELL_H
#define ORVA_LOG_LEVEL_CELL_H

#include <atomic>
#include <cstdint>

#if defined(ORVA_LOG_BUILD)
#define ORVA_LOG_CELL_API __attribute__((visibility("default")))
#else
#define ORVA_LOG_CELL_API
#endif

// The cell of the module named by the terminated UTF-16 text; every name
// with the same text gets the same cell, which lives (at the same address)
// until the process ends. Compares the text with the names seen so far and
// takes a lock: look a name up once and keep the cell.
// Returns null for a null name, when the library already holds its bound of
// distinct names (LogLevelCellLimit) or on allocation failure; the caller
// then asks the C functions for every record.
ORVA_LOG_CELL_API const std::atomic<uint32_t>* LogGetLevelCell(const char16_t* pwszModule) noexcept;

// The most distinct module names that get a cell.
ORVA_LOG_CELL_API uint32_t LogLevelCellLimit() noexcept;

#endif // ORVA_LOG_LEVEL_CELL_H
