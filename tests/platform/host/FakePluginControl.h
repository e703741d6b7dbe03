// FakePluginControl.h - the controls of the test plug-in (FakePlugin.cpp),
// resolved by the tests from the loaded library with dlsym.
//
// The test plug-in records, in order, every lifecycle export and
// notification it receives ("Initialize,PostInitialize,OnNotify(0x12171)"),
// answers the results the test set, announces {0x2003, 0x2011, 0x2012} for
// (5, 52) to host interface (2, 21) in PostInitialize and withdraws
// {0x2011, 0x2012} in PreUninitialize. QueryInterface(52) answers a command
// object while initialised; its CallFunc keeps what the request record held
// and fills the reply record with a new message (name ID 0x70001, field 1 =
// the command ID).
#ifndef ORVA_FAKE_PLUGIN_CONTROL_H
#define ORVA_FAKE_PLUGIN_CONTROL_H

#include <cstdint>

#include "ORVA_Msg.h"

enum EFakeStep : uint32_t {
    FAKE_STEP_INITIALIZE = 0,     // default 0x20160001
    FAKE_STEP_POST_INITIALIZE,    // default: the host's announcement result
    FAKE_STEP_PRE_UNINITIALIZE,   // default: the host's withdrawal result
    FAKE_STEP_UNINITIALIZE,       // default 0x20FF0000
    FAKE_STEP_NOTIFY,             // default: 0x20FF0000 for 0x12171 / 0x12172, 0xE0FF0002 otherwise
    FAKE_STEP_COMMAND,            // default 0x20FF0000
    FAKE_STEP_COUNT
};

// What the command object's CallFunc saw last.
struct FakeRequestSeen {
    uint32_t nFuncID;
    char szContextID[37];
    uint32_t uiNumber1;
    uint32_t uiCommandID;
    MsgDataHandle hRequest;
    uint32_t uiCalls;             // calls since the last reset
    uint32_t uiExportCalls;       // Plugin_Interface_CallFunc calls since the last reset
};

extern "C" {
typedef void (*PFN_FakePlugin_Reset)();
// Overrides a step's result; FakePlugin_Reset returns to the defaults.
typedef void (*PFN_FakePlugin_SetResult)(uint32_t uiStep, int32_t iResult);
// Copies the call record (terminated, cut to the buffer); returns its length.
typedef uint32_t (*PFN_FakePlugin_GetCalls)(char* pszBuffer, uint32_t uiBufferSize);
typedef void (*PFN_FakePlugin_GetLastRequest)(FakeRequestSeen* pSeen);
// The host pointer Initialize received (null before and after).
typedef void* (*PFN_FakePlugin_Host)();
}

#endif // ORVA_FAKE_PLUGIN_CONTROL_H
