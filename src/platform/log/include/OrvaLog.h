/*
 * OrvaLog.h - the platform's debug-log library (C ABI).
 *
 * Conventions: module names, source names and texts are UTF-16 (char16_t),
 * terminated except the record text, which is counted in bytes. No function
 * fails towards its caller: a null handle or null pointers are answered with
 * 0 / ignored. All functions are thread-safe.
 *
 * Configuration (read once, at the first call of any Log_ function):
 *   ORVA_LOG_FILE   file the records are appended to (default: standard error)
 *   ORVA_LOG_LEVEL  "N" for every module, or "Module=N,Other=M"; entries
 *                   without a module name set the default. 0 turns a module
 *                   off. Default 5.
 * A record goes out as one whole UTF-8 line, in a single write() to a file
 * opened with O_APPEND (mode 0600 when created), so lines of concurrent
 * threads and processes never interleave:
 *   2026-12-22 17:54:47.123 [tid] L5 Core Config Repository ConfigRepository:120 text
 */
#ifndef ORVA_LOG_H
#define ORVA_LOG_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(ORVA_LOG_BUILD)
#define ORVA_LOG_API __attribute__((visibility("default")))
#else
#define ORVA_LOG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* LOG_HANDLE;

/* The process's log handle, or null when logging is off (every module at level
 * 0 in ORVA_LOG_LEVEL, e.g. "0"; then no record is written, not even those
 * that skip the level gate). The first call reads
 * the configuration (one-time, thread-safe); a file that cannot be opened
 * sends the records to standard error, after one note there. The handle lives
 * until the process ends (records from static destructors are still written). */
ORVA_LOG_API LOG_HANDLE Log_GetDefaultHandle(void);
/* Current level for the module; 0 means off. Null or foreign handle, or a
 * null module: 0. Takes no lock and allocates nothing. */
ORVA_LOG_API uint32_t Log_GetLogLevel(LOG_HANDLE hLog, const char16_t* pwszModule);
/* Writes one record, whatever the level (callers gate). pwszText may be null
 * (then uiTextBytes is ignored: the record has an empty text); an odd byte
 * count drops the last byte; null module or source names are written empty.
 * Text that is not valid UTF-16 is written with U+FFFD for each unpaired
 * surrogate; line breaks are escaped, so a record is always one line.
 * Returns 0 when written, -1 for a foreign or null handle or a failed
 * write; the result is informational only. */
ORVA_LOG_API int32_t Log_Flush(LOG_HANDLE hLog, const char16_t* pwszModule, uint32_t uiLevel,
                               const char16_t* pwszSourceFile, uint32_t uiLine,
                               const char16_t* pwszText, uint32_t uiTextBytes);

#ifdef __cplusplus
}
#endif

#endif /* ORVA_LOG_H */
