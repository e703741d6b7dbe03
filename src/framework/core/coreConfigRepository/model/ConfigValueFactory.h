// ConfigValueFactory.h - the two ways a configuration value comes to exist.
#ifndef ORVA_CONFIG_VALUE_FACTORY_H
#define ORVA_CONFIG_VALUE_FACTORY_H

#include <cstdint>

#include "model/CConfigValue.h"

// A new, never-set value of the class of iType (1..11): an empty value handle
// named 0 and, for complex, nested name ID 0. Returns an empty pointer for a
// code outside 1..11 or when memory is short. The caller owns the value.
ConfigValuePtr CreateConfigValue(int32_t iType);

// Decodes the value of one received command from the command's handle:
// ID_DATA_CONFIG_VALUE_TYPE (index 0) picks the class, and the value handle
// shares the nested ID_DATA_CONFIG_VALUE message (an empty message named 0
// when it is absent, which reads as never set). Returns an empty pointer for
// an absent or unknown type code or when memory is short. The returned value
// shares data with hCommand's message: its setters replace the value handle
// and so never change that message, but what GetComplex hands back is the
// nested message inside it (an alias), which the caller must not change.
ConfigValuePtr ReadConfigValue(MsgDataHandle hCommand);

#endif // ORVA_CONFIG_VALUE_FACTORY_H
