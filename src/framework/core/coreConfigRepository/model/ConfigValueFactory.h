// ConfigValueFactory.h - the two ways a configuration value comes to exist.
#ifndef ORVA_CONFIG_VALUE_FACTORY_H
#define ORVA_CONFIG_VALUE_FACTORY_H

#include <cstdint>

#include "model/CConfigValue.h"

// A new, never-set value of the class of iType (1..11): its value handle is
// an empty message named 0 and, for complex, the nested name ID is 0.
// Returns an empty pointer for a code outside 1..11 or when memory is short.
// The caller owns the value.
ConfigValuePtr CreateConfigValue(int32_t iType);

// Decodes the value of one received command from the command's handle:
// ID_DATA_CONFIG_VALUE_TYPE (index 0) picks the class, and the nested
// ID_DATA_CONFIG_VALUE message (index 0) is the value handle (absent, or not
// a message: the value reads as never set). Returns an empty pointer for an
// absent or unknown type code or when memory is short. The value never
// changes hCommand's message; a complex value shares data with it: what
// GetComplex hands back is the nested message inside it (an alias), which
// the caller must not change. A scalar value holds a copy of what came.
ConfigValuePtr ReadConfigValue(MsgDataHandle hCommand);

// The same, reusing `scratch` (a message the decoder keeps across values;
// empty at first, made on demand, left empty when a value took it over), so
// that a decoder of many values makes no message per value.
ConfigValuePtr ReadConfigValue(MsgDataHandle hCommand, ORVA_DataHandleWrapper& scratch);

// The same for a copy of the command's group: a complex value must alias the
// original's nested message, so none is decoded from the copy; instead
// *pbComplex is set (false for any other outcome) and an empty pointer
// returned.
ConfigValuePtr ReadConfigValue(MsgDataHandle hCommandCopy, ORVA_DataHandleWrapper& scratch, bool* pbComplex);

#endif // ORVA_CONFIG_VALUE_FACTORY_H
