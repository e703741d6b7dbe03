// LogSettings.h - the log levels of -v / -vv, merged into the user's own
// ORVA_LOG_LEVEL text (entries "N" or "Module=N", separated by ",").
#ifndef CFGREPO_LOG_SETTINGS_H
#define CFGREPO_LOG_SETTINGS_H

#include <cstdint>
#include <string>

namespace cfgrepo {

// strSpec with every level above uiLevel lowered to it; level 0 (a module
// turned off) and lower levels stay, entries the log library would ignore
// are kept as written. When strSpec sets no default level, "uiLevel" is put
// in front, so the modules it does not name get uiLevel.
// LowerLogLevels("", 3) == "3"; LowerLogLevels("A=5,B=0,1", 3) == "A=3,B=0,1".
std::string LowerLogLevels(const std::string& strSpec, uint32_t uiLevel);

} // namespace cfgrepo

#endif // CFGREPO_LOG_SETTINGS_H
