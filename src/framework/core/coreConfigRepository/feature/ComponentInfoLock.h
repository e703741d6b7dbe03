// ComponentInfoLock.h - the process-wide component information lock.
//
// One reader/writer lock guards the components map of every
// ComponentInfoManager instance, the long-lived one of the feature store and
// the short-lived ones the private exports make for one call:
//   exclusive  a load replacing the map, SetComponents
//   shared     building the file text from the map, GetComponents
// File reads and writes run outside it; only the parse into a map and the
// walk of a map are inside. The lock is a leaf: nothing that takes another
// lock is called while it is held.
//
// The lock object is constructed when the library is loaded (a namespace-
// scope object), before any host thread can call in, and lives until it is
// unloaded.
#ifndef ORVA_COMPONENT_INFO_LOCK_H
#define ORVA_COMPONENT_INFO_LOCK_H

#include <mutex>
#include <shared_mutex>

// The one lock of the process (of this library).
std::shared_mutex& ComponentInfoLock();

using ComponentInfoExclusiveLock = std::unique_lock<std::shared_mutex>;
using ComponentInfoSharedLock = std::shared_lock<std::shared_mutex>;

#endif // ORVA_COMPONENT_INFO_LOCK_H
