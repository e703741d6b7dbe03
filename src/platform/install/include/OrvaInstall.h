// OrvaInstall.h - the installation library: where the product is installed,
// and the folder-text rule the callers compose paths with.
//
// Conventions: every function is thread-safe and never throws. A function
// that fails says so in its result and sets the thread's last error code
// (OsError.h of the operating-system layer).
#ifndef ORVA_INSTALL_H
#define ORVA_INSTALL_H

#include <cstdint>
#include <functional>
#include <string>

#if defined(ORVA_INSTALL_BUILD)
#define ORVA_INSTALL_API __attribute__((visibility("default")))
#else
#define ORVA_INSTALL_API
#endif

// The installation folder: the setting ORVA_INSTALL_DIR when it is set and
// not empty (taken as it stands, as UTF-8), else the process's working
// folder as the operating-system layer reads it. The text carries no
// trailing separator unless the setting has one.
// Returns true and fills wstrFolder on success. Returns false, wstrFolder
// empty, with the last error set when neither can be read: the setting is
// not valid UTF-8 (OS_ERROR_NO_UNICODE_TRANSLATION), the working folder is
// unreadable (the system's code), or the fault hook below said so.
[[nodiscard]] ORVA_INSTALL_API bool GetInstalledFolder(std::u16string& wstrFolder);

// The folder text ending in exactly one backslash, ready for a file name to
// be appended: "a" -> "a\", "a\" -> "a\", "a\\\" -> "a\". A forward slash
// at the end counts as a separator too and is replaced ("a/" -> "a\").
// An empty text gives ".\" - the working folder, which is what an empty
// folder names everywhere else in the product - so that appending a file
// name never forms a path at the root ("\file"). A text of separators only
// ("\", "\\") is the root and gives "\".
[[nodiscard]] ORVA_INSTALL_API std::u16string CoordinateBackSlash(const std::u16string& wstrFolder);

// ---- fault injection, for tests ----
//
// A test installs a hook; GetInstalledFolder asks it first. A non-zero
// answer makes the call fail with that code as the last error, whatever the
// setting and the working folder are. The hook is process-wide; installing
// and calling it are thread-safe (the hook itself must be safe for
// concurrent calls). A throwing hook fails the call with EIO.
enum class InstallOp {
    GetInstalledFolder,
};

// Returns 0 to let the operation run, or the error code to fail it with.
using InstallFaultHook = std::function<uint32_t(InstallOp eOp)>;

// Installs (or, with an empty function, removes) the hook.
ORVA_INSTALL_API void InstallSetFaultHook(InstallFaultHook hook);

// Used by the library: 0, or the code to fail with.
ORVA_INSTALL_API uint32_t InstallCheckFault(InstallOp eOp);

// Scoped installation for tests.
class ScopedInstallFault {
public:
    explicit ScopedInstallFault(InstallFaultHook hook) { InstallSetFaultHook(std::move(hook)); }
    ~ScopedInstallFault() { InstallSetFaultHook(nullptr); }
    ScopedInstallFault(const ScopedInstallFault&) = delete;
    ScopedInstallFault& operator=(const ScopedInstallFault&) = delete;
};

#endif // ORVA_INSTALL_H
