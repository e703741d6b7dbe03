// OsFault.h - fault injection into the file layer, for tests.
//
// A test installs a hook; every OsFile.h operation asks it before doing its
// work. When the hook answers a non-zero error code the operation fails as if
// the system had answered that code (the last error is set to it). Steps
// inside OsWriteFileAtomic and OsCopyFile are asked separately, so a test can
// fail the write, the flush or the rename of a save and prove the target is
// untouched.
//
// The hook is process-wide; installing and calling it are thread-safe (an
// atomic pointer swap; the hook itself must be safe for concurrent calls).
#ifndef ORVA_OS_FAULT_H
#define ORVA_OS_FAULT_H

#include "OsApi.h"

#include <cstdint>
#include <functional>
#include <string>

enum class OsOp {
    GetAttributes,
    Access,
    OpenRead,   // OsReadWholeFile: opening
    Read,       // OsReadWholeFile: reading
    OpenWrite,  // OsWriteFileAtomic / OsCopyFile: creating the temporary file
    Write,      // writing the bytes
    Flush,      // fsync of the file (and of the folder with write-through)
    Rename,     // renaming the temporary file over the target
    Copy,       // OsCopyFile as a whole (before any step above)
    Delete,
    CreateDirectory,
    GetCurrentDirectory,
};

// Returns 0 to let the operation run, or the error code to fail it with.
using OsFaultHook = std::function<uint32_t(OsOp eOp, const std::u16string& wstrPath)>;

// Installs (or, with an empty function, removes) the hook.
ORVA_OS_API void OsSetFaultHook(OsFaultHook hook);

// Used by the layer: 0, or the code to fail with.
ORVA_OS_API uint32_t OsCheckFault(OsOp eOp, const std::u16string& wstrPath);

// Scoped installation for tests.
class ScopedOsFault {
public:
    explicit ScopedOsFault(OsFaultHook hook) { OsSetFaultHook(std::move(hook)); }
    ~ScopedOsFault() { OsSetFaultHook(nullptr); }
    ScopedOsFault(const ScopedOsFault&) = delete;
    ScopedOsFault& operator=(const ScopedOsFault&) = delete;
};

#endif // ORVA_OS_FAULT_H
