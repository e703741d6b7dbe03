// HostIds.h - the numbers of the host framework: its own interface keys, the
// function IDs those interfaces accept, the message fields they read, the
// lifecycle notifications the host sends, and the host's version.
#ifndef ORVA_HOST_IDS_H
#define ORVA_HOST_IDS_H

#include <cstdint>

#include "ICommonPluginInterface.h"

// Interface (2, 21): the command registry.
constexpr uint32_t HOST_MODULE_COMMAND_REGISTRY = 2;
constexpr uint32_t HOST_INTERFACE_COMMAND_REGISTRY = 21;
constexpr uint64_t HOST_KEY_COMMAND_REGISTRY =
    MakeInterfaceKey(HOST_MODULE_COMMAND_REGISTRY, HOST_INTERFACE_COMMAND_REGISTRY);
constexpr uint32_t HOST_FUNC_ANNOUNCE_COMMANDS = 0x3713; // input: wrapper of the announcement
constexpr uint32_t HOST_FUNC_WITHDRAW_COMMANDS = 0x3714; // input: wrapper of the announcement

// Fields of the announcement message (written with ORVA_Msg_PutInt32).
constexpr uint32_t HOST_FIELD_FUNCTION_ID = 0x2012C;   // repeated, one per function ID
constexpr uint32_t HOST_FIELD_MODULE_ID = 0x207D1;     // module of the announcing interface
constexpr uint32_t HOST_FIELD_INTERFACE_ID = 0x207D2;  // the announcing interface

// Interface (3, 31): the configuration-changed event sink.
constexpr uint32_t HOST_MODULE_EVENT_SINK = 3;
constexpr uint32_t HOST_INTERFACE_EVENT_SINK = 31;
constexpr uint64_t HOST_KEY_EVENT_SINK = MakeInterfaceKey(HOST_MODULE_EVENT_SINK, HOST_INTERFACE_EVENT_SINK);
constexpr uint32_t HOST_FUNC_CONFIG_CHANGED = 0x5E25;  // input: ORVA_ConfigChangedEvent*

// Lifecycle notifications sent by CPluginHost::Start / Stop.
constexpr uint32_t HOST_NOTIFY_REGISTER_MANAGERS = 0x12171;
constexpr uint32_t HOST_NOTIFY_UNREGISTER_MANAGERS = 0x12172;

// What IPluginHost::GetHostVersion reports.
constexpr uint32_t HOST_VERSION_MAJOR = 1;
constexpr uint32_t HOST_VERSION_MINOR = 0;
constexpr uint32_t HOST_VERSION_BUILD = 1;

// The environment variable the folder query (IPluginHost slot 9) answers.
constexpr const char* HOST_ENV_PATTERN_DIR = "ORVA_PATTERN_DIR";

#endif // ORVA_HOST_IDS_H
