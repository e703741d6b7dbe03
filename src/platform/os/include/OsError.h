// OsError.h - the calling thread's last error code, as the system services
// of this layer report it.
//
// Every Os* function that fails sets the thread's last error code (an errno
// value of the failed system call, or one of the OS_ERROR_* codes below for
// failures the layer detects itself); successful calls leave it alone unless
// they say otherwise. The slot is thread-local: a failure on one thread never
// shows up in another thread's OsGetLastError().
#ifndef ORVA_OS_ERROR_H
#define ORVA_OS_ERROR_H

#include "OsApi.h"

#include <cstdint>
#include <string>

// Failures the layer detects itself are reported with the errno value of the
// same meaning, so every code has one meaning and the system's message text.
constexpr uint32_t OS_ERROR_NO_UNICODE_TRANSLATION = 84; // EILSEQ: malformed text for the code page
constexpr uint32_t OS_ERROR_INVALID_PARAMETER = 22;      // EINVAL: null or out-of-range argument
constexpr uint32_t OS_ERROR_INSUFFICIENT_BUFFER = 105;   // ENOBUFS: output buffer too small
constexpr uint32_t OS_ERROR_INJECTED_DEFAULT = 5;        // EIO: fault injected without a code

// The calling thread's last error code; 0 when nothing failed yet.
ORVA_OS_API uint32_t OsGetLastError();
// Sets the calling thread's last error code.
ORVA_OS_API void OsSetLastError(uint32_t uiError);
// The system's message text for a code (never empty: unknown codes give
// "Unknown error N"). Does not change the last error. Never throws; on
// memory exhaustion the result is empty.
ORVA_OS_API std::u16string OsFormatMessage(uint32_t uiError);

#endif // ORVA_OS_ERROR_H
