// ComponentInfoLock.cpp - the process-wide component information lock.
#include "feature/ComponentInfoLock.h"

namespace {
// Constructed at library start; nothing uses it during static
// initialisation, so the order of initialisers does not matter.
std::shared_mutex g_ComponentInfoLock;
} // namespace

std::shared_mutex& ComponentInfoLock() { return g_ComponentInfoLock; }
