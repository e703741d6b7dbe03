// OsFault.cpp - the process-wide fault hook (see OsFault.h).
//
// The common case is "no hook": OsCheckFault then costs one relaxed atomic
// load. An installed hook lives in a shared_ptr swapped atomically, so a
// thread that is calling the old hook keeps it alive while another thread
// installs a new one or removes it.
#include "OsFault.h"

#include "OsError.h"

#include <atomic>
#include <memory>

namespace {
std::atomic<bool> g_bHookInstalled{false};
std::shared_ptr<const OsFaultHook> g_spHook; // accessed only through std::atomic_load/store
} // namespace

void OsSetFaultHook(OsFaultHook hook) {
    std::shared_ptr<const OsFaultHook> spNew;
    if (hook) spNew = std::make_shared<const OsFaultHook>(std::move(hook));
    bool bInstalled = static_cast<bool>(spNew);
    std::atomic_store(&g_spHook, std::move(spNew));
    g_bHookInstalled.store(bInstalled, std::memory_order_release);
}

uint32_t OsCheckFault(OsOp eOp, const std::u16string& wstrPath) {
    if (!g_bHookInstalled.load(std::memory_order_acquire)) return 0;
    std::shared_ptr<const OsFaultHook> spHook = std::atomic_load(&g_spHook);
    if (!spHook) return 0;
    try {
        return (*spHook)(eOp, wstrPath);
    } catch (...) {
        // A throwing hook is a test's way of saying "fail"; no exception may
        // leave the file layer.
        return OS_ERROR_INJECTED_DEFAULT;
    }
}
