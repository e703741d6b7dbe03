// SysConfigLock.h - the process-wide system configuration lock.
//
// One reader/writer lock guards the long-lived system configuration store
// (the SysConfigManager owned by CSysConfigHandler) and nothing else:
//   exclusive  add, set, remove, the save after a batch, import (with its save)
//   shared     get, export, and reading the store's readiness
// The lock is a leaf: no other lock of the plug-in is taken while it is held,
// and nothing outside the store is called under it, so it can never be part
// of a cycle with the repository core's table and event locks (which are
// held around the call that reaches the handler).
//
// The lock object is constructed when the library is loaded (a namespace-
// scope object), before any host thread can call in, and lives until it is
// unloaded. Stores created for one call (the private exports, the update of
// the updatable configuration) are local and do not take it.
#ifndef ORVA_SYS_CONFIG_LOCK_H
#define ORVA_SYS_CONFIG_LOCK_H

#include <mutex>
#include <shared_mutex>

// The one lock of the process (of this library).
std::shared_mutex& SysConfigLock();

using SysConfigExclusiveLock = std::unique_lock<std::shared_mutex>;
using SysConfigSharedLock = std::shared_lock<std::shared_mutex>;

#endif // ORVA_SYS_CONFIG_LOCK_H
