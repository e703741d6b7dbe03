// SysConfigLock.h - the process-wide system configuration lock.
//
// One reader/writer lock guards the long-lived system configuration store
// (the SysConfigManager owned by CSysConfigHandler) and nothing else:
//   exclusive  add, set, remove (each with noting its change in the group
//              commit), reloads, import (with its save)
//   shared     get, export, reading the store's readiness, and the print of
//              a group's save (its write needs only the file lock)
// Apart from the store's group commit mutex (GroupCommit.h, a leaf taken
// briefly to note a change or read the change number) no lock of the
// plug-in is taken while it is held, nothing is waited for under it (not the
// file lock, not a save), and nothing outside the store is called under it,
// so it can never be part of a cycle with the repository core's table and
// event locks (which are held around the call that reaches the handler) nor
// with the store's file lock, which is always taken first.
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
