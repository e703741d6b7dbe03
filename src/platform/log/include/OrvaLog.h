/*
 * OrvaLog.h - the platform's debug-log library (C ABI).
 *
 * Conventions: module names, source names and texts are UTF-16 (char16_t),
 * terminated except the record text, which is counted in bytes. No function
 * fails towards its caller: a null handle or null pointers are answered with
 * 0 / ignored. All functions are thread-safe.
 *
 * Configuration (read once, at the first call of Log_GetDefaultHandle):
 *   ORVA_LOG_FILE   file the records are appended to (default: standard error)
 *   ORVA_LOG_LEVEL  "N" for every module, or "Module=N,Other=M"; entries
 *                   without a module name set the default. 0 turns a module
 *                   off. Default 5.
 * A record goes out as one whole UTF-8 line:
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

/* The process's log handle, or null when logging is off. */
ORVA_LOG_API LOG_HANDLE Log_GetDefaultHandle(void);
/* Current level for the module; 0 means off. Null handle or module: 0. */
ORVA_LOG_API uint32_t Log_GetLogLevel(LOG_HANDLE hLog, const char16_t* pwszModule);
/* Writes one record. pwszText may be null when uiTextBytes is 0; an odd byte
 * count drops the last byte. The result is informational only. */
ORVA_LOG_API int32_t Log_Flush(LOG_HANDLE hLog, const char16_t* pwszModule, uint32_t uiLevel,
                               const char16_t* pwszSourceFile, uint32_t uiLine,
                               const char16_t* pwszText, uint32_t uiTextBytes);

#ifdef __cplusplus
}
#endif

#endif /* ORVA_LOG_H */
