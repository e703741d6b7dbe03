// PluginGlobals.h - the process-wide objects of the plug-in.
//
// Set by Plugin_Interface_Initialize and cleared by
// Plugin_Interface_Uninitialize. Not locked: the lifecycle exports are
// called one at a time, and CallFunc calls (which only read these pointers)
// never overlap Initialize or Uninitialize. The objects are owned here and
// destroyed by Uninitialize in the order: the three domain handlers,
// the repository, the command dispatch handler.
#ifndef ORVA_PLUGIN_GLOBALS_H
#define ORVA_PLUGIN_GLOBALS_H

#include "ICommonPluginInterface.h"
#include "IPluginHost.h"

class CConfigRepository;
class ConfigCommandHandler;

struct OrvaPluginGlobals {
    IPluginHost* pHost = nullptr;                     // not owned
    CConfigRepository* pRepository = nullptr;         // interface 51
    ConfigCommandHandler* pCommandHandler = nullptr;  // interface 52
    // The domain handlers: CScanOptionHandler (53), CSysConfigHandler (54)
    // and CFeatureConfigHandler (55); null when their creation failed.
    ICommonPluginInterface* pScanOptionHandler = nullptr;
    ICommonPluginInterface* pSysConfigHandler = nullptr;
    ICommonPluginInterface* pFeatureConfigHandler = nullptr;
};

// The one instance of the process (of this library).
OrvaPluginGlobals& PluginGlobals();

#endif // ORVA_PLUGIN_GLOBALS_H
