// coreConfigRepository.h - the plug-in entry points of the configuration
// repository (libcoreConfigRepository.so), as the host framework calls them.
//
// Conventions of these exports:
//  - Plain C linkage; every result is a 32-bit result code (bit 31 set means
//    failure); no exception leaves an export.
//  - The lifecycle exports (Initialize, PostInitialize, PreUninitialize,
//    Uninitialize, OnNotify) are called one at a time, in that order of
//    states; Plugin_Interface_CallFunc may be called from any host thread
//    while the plug-in is initialised, never overlapping Uninitialize.
//  - The host object stays the host's; the interface objects handed out by
//    QueryInterface stay the plug-in's (no reference is taken, never delete
//    them) and are valid until Plugin_Interface_Uninitialize.
//  - Null pointers are accepted everywhere and answered as described.
#ifndef ORVA_CORE_CONFIG_REPOSITORY_H
#define ORVA_CORE_CONFIG_REPOSITORY_H

#include <cstdint>

#include "ICommonPluginInterface.h"
#include "IPluginHost.h"
#include "ORVA_DataHandleWrapper.h"
#include "shell/PluginExport.h"

// Keeps pHost, creates the repository (51), loads the configuration ID
// mapping from the working folder and, when it loaded, the command dispatch
// handler (52) and the domain handlers. Returns 0x20160001; 0xE0FF0001 when
// the repository could not be created or the mapping did not load (the
// repository then still exists); 0xE0160002 when a handler could not be
// created (the others stay).
ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_Initialize(IPluginHost* pHost);
// Announces the command functions of interface 52 to host interface (2, 21).
// The host's result; 0xE0FF0001 without repository, host or (2, 21).
ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_PostInitialize();
// Withdraws the batch, import and export functions of interface 52. The
// host's result; 0xE0FF0001 without host or (2, 21).
ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_PreUninitialize();
// Destroys every object and forgets the host. Always 0x20FF0000.
ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_Uninitialize();
// Host notifications: 0x12171 / 0x12172 register / withdraw the domain
// managers, 0x100C / 0x100D append the descriptor list / module information
// to pReply's message (0xE0FF0001 for a null pReply), 0x1014 hands pArg to
// the component update; 0x1008, 0x1009, 0x100B, 0x1015 answer 0x60FF0013,
// every other ID 0xE0FF0002.
ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_OnNotify(uint32_t uiNotifyID, void* pArg, ORVA_DataHandleWrapper* pReply);
// The object of interface 51 to 55, or null (other IDs, or not created).
ORVA_PLUGIN_EXPORT ICommonPluginInterface* Plugin_Interface_QueryInterface(uint32_t uiInterfaceID);
// Nothing to release: the objects live until Uninitialize.
ORVA_PLUGIN_EXPORT void Plugin_Interface_Release();
// 5.
ORVA_PLUGIN_EXPORT uint32_t Plugin_Interface_GetModuleID();
// Writes 6, 6, 6743 into puiVersion[0..2]; nothing for a null pointer.
ORVA_PLUGIN_EXPORT void Plugin_Interface_GetModuleVersion(uint32_t* puiVersion);
// pObject->CallFunc(nFuncID, pInput, pOutput); 0xE0FF0001 for a null object.
ORVA_PLUGIN_EXPORT int32_t Plugin_Interface_CallFunc(ICommonPluginInterface* pObject, uint32_t nFuncID, void* pInput,
                                                     void* pOutput);

#endif // ORVA_CORE_CONFIG_REPOSITORY_H
