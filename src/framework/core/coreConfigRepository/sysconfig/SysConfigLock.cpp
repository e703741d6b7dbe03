// SysConfigLock.cpp - the process-wide system configuration lock.
#include "sysconfig/SysConfigLock.h"

namespace {
// Constructed at library start; nothing uses it during static
// initialisation, so the order of initialisers does not matter.
std::shared_mutex g_SysConfigLock;
} // namespace

std::shared_mutex& SysConfigLock() { return g_SysConfigLock; }
