// PluginGlobals.cpp - the process-wide objects of the plug-in.
#include "module/PluginGlobals.h"

OrvaPluginGlobals& PluginGlobals() {
    // Constant-initialised (all null), so usable from any static context.
    static OrvaPluginGlobals s_Globals;
    return s_Globals;
}
