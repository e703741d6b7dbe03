// OrvaInstall.cpp - see OrvaInstall.h.
//
// The fault hook follows the operating-system layer's: the common case "no
// hook" costs one atomic load; an installed hook lives in a shared_ptr
// swapped atomically, so a thread calling the old hook keeps it alive while
// another installs a new one.
#include "OrvaInstall.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

#include "OsError.h"
#include "OsFile.h"
#include "OsUtf.h"

namespace {

constexpr char kInstallDirSetting[] = "ORVA_INSTALL_DIR";

std::atomic<bool> g_bHookInstalled{false};
std::shared_ptr<const InstallFaultHook> g_spHook; // accessed only through std::atomic_load/store

bool IsSeparator(char16_t wch) { return wch == u'\\' || wch == u'/'; }

} // namespace

void InstallSetFaultHook(InstallFaultHook hook) {
    std::shared_ptr<const InstallFaultHook> spNew;
    if (hook) spNew = std::make_shared<const InstallFaultHook>(std::move(hook));
    const bool bInstalled = static_cast<bool>(spNew);
    std::atomic_store(&g_spHook, std::move(spNew));
    g_bHookInstalled.store(bInstalled, std::memory_order_release);
}

uint32_t InstallCheckFault(InstallOp eOp) {
    if (!g_bHookInstalled.load(std::memory_order_acquire)) return 0;
    std::shared_ptr<const InstallFaultHook> spHook = std::atomic_load(&g_spHook);
    if (!spHook) return 0;
    try {
        return (*spHook)(eOp);
    } catch (...) {
        // A throwing hook is a test's way of saying "fail"; no exception may
        // leave the library.
        return OS_ERROR_INJECTED_DEFAULT;
    }
}

bool GetInstalledFolder(std::u16string& wstrFolder) {
    wstrFolder.clear();
    if (const uint32_t uiError = InstallCheckFault(InstallOp::GetInstalledFolder)) {
        OsSetLastError(uiError);
        return false;
    }
    try {
        // getenv's text stays valid until the environment is next changed;
        // the settings are fixed before the platform starts its threads.
        const char* pszSetting = std::getenv(kInstallDirSetting);
        if (pszSetting != nullptr && *pszSetting != '\0') {
            std::u16string wstrSetting;
            if (!OsUtf8ToUtf16(pszSetting, wstrSetting, OsUtfMode::Strict)) {
                OsSetLastError(OS_ERROR_NO_UNICODE_TRANSLATION);
                return false;
            }
            wstrFolder.swap(wstrSetting);
            return true;
        }
        // The OS layer sets the last error when it fails.
        std::u16string wstrWorkDir;
        if (!OsGetCurrentDirectory(wstrWorkDir)) return false;
        wstrFolder.swap(wstrWorkDir);
        return true;
    } catch (const std::bad_alloc&) {
        wstrFolder.clear();
        OsSetLastError(ENOMEM);
        return false;
    }
}

std::u16string CoordinateBackSlash(const std::u16string& wstrFolder) {
    try {
        size_t uiEnd = wstrFolder.size();
        while (uiEnd > 0 && IsSeparator(wstrFolder[uiEnd - 1])) --uiEnd;
        if (uiEnd == 0) return wstrFolder.empty() ? std::u16string(u".\\") : std::u16string(u"\\");
        std::u16string wstrResult;
        wstrResult.reserve(uiEnd + 1);
        wstrResult.assign(wstrFolder, 0, uiEnd);
        wstrResult += u'\\';
        return wstrResult;
    } catch (const std::bad_alloc&) {
        // Nothing sensible can be composed without memory; an empty text
        // makes the caller's next allocation fail too.
        return std::u16string();
    }
}
