// HostTestSupport.h - helpers shared by the host's tests: the test plug-in's
// controls and the messages the host reads.
#ifndef ORVA_HOST_TEST_SUPPORT_H
#define ORVA_HOST_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "FakePluginControl.h"
#include "HostIds.h"
#include "ORVA_DataHandleWrapper.h"
#include "OrvaResult.h"
#include "PluginHost.h"
#include "PluginInterfaceClass.h"

// The test plug-in's controls, resolved from a host's loaded library.
struct FakePluginAccess {
    PFN_FakePlugin_Reset pfnReset = nullptr;
    PFN_FakePlugin_SetResult pfnSetResult = nullptr;
    PFN_FakePlugin_GetCalls pfnGetCalls = nullptr;
    PFN_FakePlugin_GetLastRequest pfnGetLastRequest = nullptr;
    PFN_FakePlugin_Host pfnHost = nullptr;

    // Resolves from any dlopen / CPluginLibrary symbol lookup.
    template <typename TLookup>
    bool Resolve(TLookup lookup) {
        pfnReset = reinterpret_cast<PFN_FakePlugin_Reset>(lookup("FakePlugin_Reset"));
        pfnSetResult = reinterpret_cast<PFN_FakePlugin_SetResult>(lookup("FakePlugin_SetResult"));
        pfnGetCalls = reinterpret_cast<PFN_FakePlugin_GetCalls>(lookup("FakePlugin_GetCalls"));
        pfnGetLastRequest = reinterpret_cast<PFN_FakePlugin_GetLastRequest>(lookup("FakePlugin_GetLastRequest"));
        pfnHost = reinterpret_cast<PFN_FakePlugin_Host>(lookup("FakePlugin_Host"));
        return pfnReset && pfnSetResult && pfnGetCalls && pfnGetLastRequest && pfnHost;
    }
    bool Resolve(const CPluginLibrary& library) {
        return Resolve([&](const char* pszName) { return library.Symbol(pszName); });
    }
    std::string Calls() const {
        char szBuffer[1024];
        pfnGetCalls(szBuffer, sizeof(szBuffer));
        return szBuffer;
    }
    FakeRequestSeen LastRequest() const {
        FakeRequestSeen seen{};
        pfnGetLastRequest(&seen);
        return seen;
    }
};

// A host with the test plug-in loaded and its record cleared.
class HostWithFakePlugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ORVA_S_OK, m_Host.LoadPlugin(ORVA_FAKE_PLUGIN_PATH)) << m_Host.LoadError();
        ASSERT_TRUE(m_Fake.Resolve(m_Host.Library()));
        m_Fake.pfnReset();
    }

    CPluginHost m_Host;
    FakePluginAccess m_Fake;
};

// An announcement message as Plugin_Interface_PostInitialize builds it.
inline void BuildAnnouncement(ORVA_DataHandleWrapper& message, std::initializer_list<int32_t> functionIDs,
                              int32_t iModuleID, int32_t iInterfaceID) {
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0, &message.m_hData));
    for (int32_t iFuncID : functionIDs)
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(message.m_hData, HOST_FIELD_FUNCTION_ID, iFuncID));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(message.m_hData, HOST_FIELD_MODULE_ID, iModuleID));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(message.m_hData, HOST_FIELD_INTERFACE_ID, iInterfaceID));
}

// Sends an announcement (0x3713) or withdrawal (0x3714) the way a plug-in
// does: obtain (2, 21), call through the host, release.
inline int32_t SendToRegistry(IPluginHost& host, uint32_t nFuncID, std::initializer_list<int32_t> functionIDs,
                              int32_t iModuleID, int32_t iInterfaceID) {
    ORVA_DataHandleWrapper message;
    BuildAnnouncement(message, functionIDs, iModuleID, iInterfaceID);
    PluginInterfaceClass registry(&host, HOST_MODULE_COMMAND_REGISTRY, HOST_INTERFACE_COMMAND_REGISTRY);
    return registry.CallFunc(nFuncID, &message, nullptr);
}

#endif // ORVA_HOST_TEST_SUPPORT_H
