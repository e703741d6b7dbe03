// ModuleIdentity.h - identity of the configuration repository module: its
// module ID, version and the interface IDs of the objects it hands out.
//
// OrvaGetModuleID and OrvaGetModuleVersion are the one implementation behind
// every object's GetModuleID / GetVersion slot and behind the exports
// Plugin_Interface_GetModuleID / Plugin_Interface_GetModuleVersion.
#ifndef ORVA_MODULE_IDENTITY_H
#define ORVA_MODULE_IDENTITY_H

#include <cstdint>

constexpr uint32_t ORVA_CCR_MODULE_ID = 5;
constexpr uint32_t ORVA_CCR_VERSION_MAJOR = 6;
constexpr uint32_t ORVA_CCR_VERSION_MINOR = 6;
constexpr uint32_t ORVA_CCR_VERSION_BUILD = 6743;

// Interface IDs of the plug-in's own objects, all under module ID 5.
constexpr uint32_t ORVA_IID_CONFIG_REPOSITORY = 51;  // CConfigRepository
constexpr uint32_t ORVA_IID_COMMAND_HANDLER = 52;    // ConfigCommandHandler
constexpr uint32_t ORVA_IID_SCAN_OPTION = 53;        // CScanOptionHandler
constexpr uint32_t ORVA_IID_SYS_CONFIG = 54;         // CSysConfigHandler
constexpr uint32_t ORVA_IID_FEATURE_CONFIG = 55;     // CFeatureConfigHandler

// Returns 5.
uint32_t OrvaGetModuleID();
// Writes 6, 6, 6743 into puiVersion[0..2]; does nothing for a null pointer.
void OrvaGetModuleVersion(uint32_t* puiVersion);

#endif // ORVA_MODULE_IDENTITY_H
