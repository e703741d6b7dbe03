// The plug-in lifecycle as the host drives it: order, per-step results,
// partial starts undone, notifications and their reply wrapper.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "HostTestSupport.h"

namespace {

// Keeps only the steps, in the order they were recorded, so one comparison catches a missing,
// extra or swapped step.
std::vector<EPluginStep> StepsOf(const PluginLifecycleReport& report) {
    std::vector<EPluginStep> steps;
    for (const PluginStepResult& s : report.Steps) steps.push_back(s.eStep);
    return steps;
}

using LifecycleTest = HostWithFakePlugin;

// RegisterManagers and UnregisterManagers have no entry point of their own in the plug-in: they
// reach it as OnNotify 0x12171 and 0x12172. The fake's call list grows over the whole test, so the
// second expected string begins with the first.
TEST_F(LifecycleTest, StartAndStopFollowTheStateTable) {
    PluginLifecycleReport start;
    // Initialize answers ORVA_S_DOMAIN_READY, yet Start returns ORVA_S_OK: another success code
    // neither ends the sequence nor becomes its result.
    EXPECT_EQ(ORVA_S_OK, m_Host.Start(&start));
    // An ASSERT, because the lines below index Steps[0] to Steps[2].
    ASSERT_EQ(3u, start.Steps.size());
    EXPECT_EQ(EPluginStep::Initialize, start.Steps[0].eStep);
    EXPECT_EQ(ORVA_S_DOMAIN_READY, start.Steps[0].iResult);
    EXPECT_EQ(EPluginStep::PostInitialize, start.Steps[1].eStep);
    EXPECT_EQ(ORVA_S_OK, start.Steps[1].iResult); // the registry's answer to the announcement
    EXPECT_EQ(EPluginStep::RegisterManagers, start.Steps[2].eStep);
    EXPECT_EQ(ORVA_S_OK, start.Steps[2].iResult);
    EXPECT_TRUE(start.Succeeded());
    EXPECT_EQ("Initialize,PostInitialize,OnNotify(0x12171)", m_Fake.Calls());
    // The cast gives the address of the IPluginHost base, which need not equal the address of the
    // whole host object.
    EXPECT_EQ(static_cast<IPluginHost*>(&m_Host), m_Fake.pfnHost());

    PluginLifecycleReport stop;
    EXPECT_EQ(ORVA_S_OK, m_Host.Stop(&stop));
    EXPECT_EQ((std::vector<EPluginStep>{EPluginStep::UnregisterManagers, EPluginStep::PreUninitialize,
                                        EPluginStep::Uninitialize}),
              StepsOf(stop));
    EXPECT_EQ("Initialize,PostInitialize,OnNotify(0x12171),OnNotify(0x12172),PreUninitialize,Uninitialize",
              m_Fake.Calls());
    // The plug-in must not hold on to the host pointer once it has been uninitialized.
    EXPECT_EQ(nullptr, m_Fake.pfnHost());

    // Nothing left to undo.
    PluginLifecycleReport again;
    EXPECT_EQ(ORVA_S_OK, m_Host.Stop(&again));
    EXPECT_TRUE(again.Steps.empty());
}

// A step counts as run once it was attempted, whatever it answered. A failed Initialize is
// therefore still followed by Uninitialize, and a failed PostInitialize by PreUninitialize and
// then Uninitialize, in reverse order of the start.
TEST_F(LifecycleTest, FailedStartStopsThereAndStopUndoesOnlyWhatRan) {
    // The literal is above INT32_MAX and so unsigned; the cast gives the negative result code with
    // the same bits.
    const int32_t iCode = static_cast<int32_t>(0xE0160002);
    struct Case {
        const char* pszName;
        uint32_t uiFailingStep;
        std::vector<EPluginStep> startSteps;
        std::vector<EPluginStep> stopSteps;
    };
    const std::vector<Case> cases = {
        {"Initialize fails", FAKE_STEP_INITIALIZE, {EPluginStep::Initialize}, {EPluginStep::Uninitialize}},
        {"PostInitialize fails", FAKE_STEP_POST_INITIALIZE,
         {EPluginStep::Initialize, EPluginStep::PostInitialize},
         {EPluginStep::PreUninitialize, EPluginStep::Uninitialize}},
        {"registration fails", FAKE_STEP_NOTIFY,
         {EPluginStep::Initialize, EPluginStep::PostInitialize, EPluginStep::RegisterManagers},
         {EPluginStep::UnregisterManagers, EPluginStep::PreUninitialize, EPluginStep::Uninitialize}},
    };
    // The cases share one host, so each also depends on the previous Stop having cleared the
    // record of steps that ran.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_Fake.pfnReset();
        // Must follow the reset, which puts the results back to their defaults.
        m_Fake.pfnSetResult(c.uiFailingStep, iCode);
        PluginLifecycleReport start;
        EXPECT_EQ(iCode, m_Host.Start(&start));
        EXPECT_EQ(c.startSteps, StepsOf(start));
        // Start ends at the failing step, so that step is the last one in startSteps.
        EXPECT_EQ(iCode, start.ResultOf(c.startSteps.back()));
        EXPECT_EQ(iCode, start.FirstFailure());

        // In the registration case this matters most: the unregister notification also goes
        // through OnNotify, so a result left set there would make Stop return iCode.
        m_Fake.pfnReset(); // the undo steps answer their defaults
        PluginLifecycleReport stop;
        EXPECT_EQ(ORVA_S_OK, m_Host.Stop(&stop));
        EXPECT_EQ(c.stopSteps, StepsOf(stop));
    }
}

// With true as the second argument a failure no longer ends the start. Initialize and
// RegisterManagers both fail here, and the return value is the one that came first, ORVA_E_FAIL.
TEST_F(LifecycleTest, ContinueOnFailureRunsEveryStepAndReturnsTheFirstFailure) {
    m_Fake.pfnSetResult(FAKE_STEP_INITIALIZE, ORVA_E_FAIL);
    m_Fake.pfnSetResult(FAKE_STEP_NOTIFY, static_cast<int32_t>(0xE01D0001));
    PluginLifecycleReport start;
    EXPECT_EQ(ORVA_E_FAIL, m_Host.Start(&start, true));
    EXPECT_EQ(3u, start.Steps.size());
    EXPECT_EQ(ORVA_E_FAIL, start.ResultOf(EPluginStep::Initialize));
    EXPECT_EQ(ORVA_S_OK, start.ResultOf(EPluginStep::PostInitialize));
    EXPECT_EQ(static_cast<int32_t>(0xE01D0001), start.ResultOf(EPluginStep::RegisterManagers));
    EXPECT_FALSE(start.Ran(EPluginStep::Uninitialize));
    // For a step that is not in the report, ResultOf hands back its second argument. No step was
    // set to answer 12345, so the value can only be that fallback.
    EXPECT_EQ(12345, start.ResultOf(EPluginStep::Uninitialize, 12345));
}

TEST_F(LifecycleTest, StopReportsEveryUndoResult) {
    ASSERT_EQ(ORVA_S_OK, m_Host.Start());
    // Set only after Start, because the same result would answer the register notification and
    // make the start fail.
    m_Fake.pfnSetResult(FAKE_STEP_NOTIFY, ORVA_E_REFUSED);
    m_Fake.pfnSetResult(FAKE_STEP_UNINITIALIZE, ORVA_E_FAIL);
    PluginLifecycleReport stop;
    EXPECT_EQ(ORVA_E_REFUSED, m_Host.Stop(&stop)); // first failure; later steps still ran
    EXPECT_EQ(ORVA_E_REFUSED, stop.ResultOf(EPluginStep::UnregisterManagers));
    EXPECT_EQ(ORVA_S_OK, stop.ResultOf(EPluginStep::PreUninitialize));
    // This second failure shows only in the report, since Stop returns the first one.
    EXPECT_EQ(ORVA_E_FAIL, stop.ResultOf(EPluginStep::Uninitialize));
}

TEST_F(LifecycleTest, InitializeIsCalledOncePerLoad) {
    ASSERT_EQ(ORVA_S_OK, m_Host.Start());
    // Refused before the plug-in is reached: the call list below still holds one start.
    EXPECT_EQ(ORVA_E_REFUSED, m_Host.Start());
    EXPECT_EQ("Initialize,PostInitialize,OnNotify(0x12171)", m_Fake.Calls());
}

TEST_F(LifecycleTest, SingleStepsAreTrackedForStop) {
    EXPECT_EQ(ORVA_S_DOMAIN_READY, m_Host.Initialize());
    // Sending this notification directly counts as the RegisterManagers step. PostInitialize was
    // never called, so PreUninitialize is absent from the stop.
    EXPECT_EQ(ORVA_S_OK, m_Host.Notify(HOST_NOTIFY_REGISTER_MANAGERS, nullptr, nullptr));
    PluginLifecycleReport stop;
    EXPECT_EQ(ORVA_S_OK, m_Host.Stop(&stop));
    EXPECT_EQ((std::vector<EPluginStep>{EPluginStep::UnregisterManagers, EPluginStep::Uninitialize}), StepsOf(stop));
}

TEST_F(LifecycleTest, NotifyPassesTheReplyWrapperOrOneOfTheHosts) {
    ORVA_DataHandleWrapper reply;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0, &reply.m_hData));
    EXPECT_EQ(ORVA_S_OK, m_Host.Notify(0x100D, nullptr, &reply));
    // Starts at 0, so the 5 read below must come from the reply the plug-in filled.
    uint32_t uiValue = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetUInt32At(reply.m_hData, 1, 0, &uiValue));
    EXPECT_EQ(5u, uiValue);

    // The plug-in never sees a null reply, and the result is passed unchanged.
    EXPECT_EQ(ORVA_S_OK, m_Host.Notify(0x100D, nullptr, nullptr));
    EXPECT_EQ(ORVA_E_NOTIFY_NOT_HANDLED, m_Host.Notify(0x100A, nullptr, nullptr));
    EXPECT_EQ("OnNotify(0x100d),OnNotify(0x100d),OnNotify(0x100a)", m_Fake.Calls());
}

// Without a plug-in a failed step is not recorded as run, unlike a step that the plug-in itself
// fails, so Stop finds nothing to undo and succeeds.
TEST(LifecycleWithoutPluginTest, StepsFailAndStopHasNothingToDo) {
    CPluginHost host;
    EXPECT_EQ(ORVA_E_FAIL, host.Start());
    EXPECT_EQ(ORVA_E_FAIL, host.Initialize());
    EXPECT_EQ(ORVA_E_FAIL, host.PostInitialize());
    EXPECT_EQ(ORVA_E_FAIL, host.PreUninitialize());
    EXPECT_EQ(ORVA_E_FAIL, host.Uninitialize());
    EXPECT_EQ(ORVA_E_FAIL, host.Notify(0x100D, nullptr, nullptr));
    PluginLifecycleReport stop;
    EXPECT_EQ(ORVA_S_OK, host.Stop(&stop));
    EXPECT_TRUE(stop.Steps.empty());
}

TEST(LifecycleUnloadTest, DestroyingTheHostStopsAndReleasesThePlugin) {
    // A second handle keeps the library (and its record) alive past the host.
    void* hKeep = dlopen(ORVA_FAKE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, hKeep) << dlerror();
    FakePluginAccess fake;
    // Opening the same library again yields the copy already loaded, so these functions read the
    // very record that the host's plug-in writes.
    ASSERT_TRUE(fake.Resolve([&](const char* pszName) { return dlsym(hKeep, pszName); }));
    fake.pfnReset();
    {
        CPluginHost host;
        ASSERT_EQ(ORVA_S_OK, host.LoadPlugin(ORVA_FAKE_PLUGIN_PATH));
        ASSERT_EQ(ORVA_S_OK, host.Start());
    }
    // Release comes last and belongs to unloading: a plain Stop ends with Uninitialize.
    EXPECT_EQ("Initialize,PostInitialize,OnNotify(0x12171),OnNotify(0x12172),PreUninitialize,Uninitialize,Release",
              fake.Calls());
    EXPECT_EQ(nullptr, fake.pfnHost());
    // Closed only after the last read through fake, whose functions live in this library.
    dlclose(hKeep);
}

} // namespace
