// OsFileInternal.h - helpers shared by the file layer's sources (not
// installed; only src/platform/os includes it).
#ifndef ORVA_OS_FILE_INTERNAL_H
#define ORVA_OS_FILE_INTERNAL_H

#include "OsFault.h"

#include <cstdint>
#include <string>

namespace OsFileInternal {

// Sets the last error and answers false: the common tail of a failure.
bool Fail(uint32_t uiError);

// Asks the fault hook; on an injected fault sets the last error to it and
// answers true ("fail now").
[[nodiscard]] bool Injected(OsOp eOp, const std::u16string& wstrPath);

// close() that keeps errno as it was (cleanup on a failure path).
void CloseKeepErrno(int iFd);

} // namespace OsFileInternal

#endif // ORVA_OS_FILE_INTERNAL_H
