// ConfigRepositoryIds.h - function IDs and message items of the repository
// core and the command dispatch (interfaces 51 and 52), and of the host
// notifications the plug-in answers.
//
// The batch name and the manager ID field belong to the command model
// (model/ConfigModelIDs.h) and are taken from there.
#ifndef ORVA_CONFIG_REPOSITORY_IDS_H
#define ORVA_CONFIG_REPOSITORY_IDS_H

#include <cstdint>

#include "model/ConfigModelIDs.h"

// Function IDs of CConfigRepository (51) and ConfigCommandHandler (52).
constexpr uint32_t ORVA_FUNC_BROADCAST_2003 = 0x2003;   // broadcast, records passed on unread
constexpr uint32_t ORVA_FUNC_BROADCAST_200D = 0x200D;   // broadcast, context "00000003" only
constexpr uint32_t ORVA_FUNC_BROADCAST_200E = 0x200E;   // broadcast, context "00000003" only
constexpr uint32_t ORVA_FUNC_BATCH_GET = 0x2011;        // route a batch
constexpr uint32_t ORVA_FUNC_BATCH_SET = 0x2012;        // route a batch, post the change event
constexpr uint32_t ORVA_FUNC_BATCH_CHANGE = 0x2013;     // route a batch, post the change event
constexpr uint32_t ORVA_FUNC_IMPORT = 0x2014;           // import fan-out
constexpr uint32_t ORVA_FUNC_EXPORT = 0x2015;           // export fan-out
constexpr uint32_t ORVA_FUNC_REGISTER_MANAGER = 0x12171;
constexpr uint32_t ORVA_FUNC_UNREGISTER_MANAGER = 0x12172;
// Asked of a manager at registration; not negative when it is ready.
constexpr uint32_t ORVA_FUNC_MANAGER_READY = 0x21600001;

// Message items of registration, import and export requests.
constexpr uint32_t ID_DATA_CONFIG_EVENT_ID = 0x7000C;       // event ID of a registering manager
constexpr uint32_t ID_DATA_MODULE_ID = 0x207D1;             // module ID of an interface key
constexpr uint32_t ID_DATA_INTERFACE_ID = 0x207D2;          // interface ID of an interface key
constexpr uint32_t ID_DATA_CONFIG_PARAM_IMPORT = 0x70010;   // name ID of an import request
constexpr uint32_t ID_DATA_CONFIG_PARAM_EXPORT = 0x70011;   // name ID of an export request
constexpr uint32_t ID_DATA_CONFIG_FOLDER_PATH = 0x7000D;    // wide text
constexpr uint32_t ID_DATA_CONFIG_IMPORT_MODE = 0x70012;    // signed 32-bit
constexpr uint32_t ID_DATA_CONFIG_SCOPE = 0x7000F;          // signed 32-bit

// Host interfaces the plug-in addresses.
constexpr uint32_t ORVA_HOST_MODULE_COMMANDS = 2;       // (2, 21) command registry
constexpr uint32_t ORVA_HOST_INTERFACE_COMMANDS = 21;
constexpr uint32_t ORVA_HOST_FUNC_ANNOUNCE = 0x3713;
constexpr uint32_t ORVA_HOST_FUNC_WITHDRAW = 0x3714;
constexpr uint32_t ORVA_HOST_FIELD_FUNCTION_ID = 0x2012C;
constexpr uint32_t ORVA_HOST_MODULE_EVENTS = 3;         // (3, 31) event sink
constexpr uint32_t ORVA_HOST_INTERFACE_EVENTS = 31;
constexpr uint32_t ORVA_HOST_FUNC_CONFIG_CHANGED = 0x5E25;

// Host notifications answered by Plugin_Interface_OnNotify.
constexpr uint32_t ORVA_NOTIFY_ACK_1008 = 0x1008;
constexpr uint32_t ORVA_NOTIFY_ACK_1009 = 0x1009;
constexpr uint32_t ORVA_NOTIFY_ACK_100B = 0x100B;
constexpr uint32_t ORVA_NOTIFY_DESCRIPTORS = 0x100C;
constexpr uint32_t ORVA_NOTIFY_MODULE_INFO = 0x100D;
constexpr uint32_t ORVA_NOTIFY_COMPONENT_UPDATED = 0x1014;
constexpr uint32_t ORVA_NOTIFY_ACK_1015 = 0x1015;

// Event IDs the three domain managers register with.
constexpr uint32_t ORVA_EVENT_SCAN_OPTION_CHANGED = 0x40016001;
constexpr uint32_t ORVA_EVENT_SYS_CONFIG_CHANGED = 0x40016002;
constexpr uint32_t ORVA_EVENT_FEATURE_CONFIG_CHANGED = 0x40016003;

// Manager IDs of the three domains.
constexpr uint32_t ORVA_MANAGER_SCAN_OPTION = 1;
constexpr uint32_t ORVA_MANAGER_SYS_CONFIG = 2;
constexpr uint32_t ORVA_MANAGER_FEATURE_CONFIG = 7;

#endif // ORVA_CONFIG_REPOSITORY_IDS_H
