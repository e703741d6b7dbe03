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

// Codes of the layer's own. They keep the numbers the platform's callers know
// (record texts and result codes show them). 1113 lies outside errno's range;
// 87 and 122 coincide with EUSERS and EDQUOT, which no call of this layer
// produces in practice except EDQUOT on a write, so OsFormatMessage gives
// these two numbers the layer's meaning.
constexpr uint32_t OS_ERROR_NO_UNICODE_TRANSLATION = 1113; // malformed text for the code page
constexpr uint32_t OS_ERROR_INVALID_PARAMETER = 87;        // null or out-of-range argument
constexpr uint32_t OS_ERROR_INSUFFICIENT_BUFFER = 122;     // output buffer too small
constexpr uint32_t OS_ERROR_INJECTED_DEFAULT = 5;          // fault injected without a code (EIO)

// The calling thread's last error code; 0 when nothing failed yet.
ORVA_OS_API uint32_t OsGetLastError();
// Sets the calling thread's last error code.
ORVA_OS_API void OsSetLastError(uint32_t uiError);
// The system's message text for a code (never empty: unknown codes give
// "Unknown error N"). Does not change the last error. Never throws; on
// memory exhaustion the result is empty.
ORVA_OS_API std::u16string OsFormatMessage(uint32_t uiError);

#endif // ORVA_OS_ERROR_H
