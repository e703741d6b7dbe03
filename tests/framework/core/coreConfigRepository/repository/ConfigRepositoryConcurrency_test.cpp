// Concurrency of the repository core: batches, fan-outs and broadcasts
// routed from many threads while another thread registers and withdraws
// managers. Must finish (no deadlock between the table and event locks),
// answer only the results a sequential run could give, and release every
// interface it obtained. Meant for the ThreadSanitizer build as well.
#include "repository/ConfigRepository.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "FakePluginHost.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "PluginInterfaceClass.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "module/ConfigRepositoryIds.h"

namespace {

TEST(ConfigRepositoryConcurrencyTest, RoutingWhileManagersComeAndGo) {
    TestWorkDir workDir;
    LogCapture capture;
    capture.SetLevel(LOG_MODULE_CCR, 0);  // the missing manager 7 would flood the log
    FakePluginHost host;
    FakeManager scan{5, 53}, sys{5, 54}, feature{5, 55}, sink{3, 31};
    for (FakeManager* pManager : {&scan, &sys, &feature}) {
        pManager->AnswerDefault(0x20160004);
        pManager->Answer(0x21600001, 0x20160001);
        pManager->Answer(0x2015, 0x20160002);
        pManager->Answer(0x2014, 0x20160003);
    }
    host.Add(5, 53, &scan);
    host.Add(5, 54, &sys);
    host.Add(5, 55, &feature);
    host.Add(3, 31, &sink);
    CConfigRepository repository(&host);
    ConfigManagerKey scanKey{5, 53}, sysKey{5, 54}, featureKey{5, 55};
    repository.RegisterManager(1, &scanKey, 0x40016001);
    repository.RegisterManager(2, &sysKey, 0x40016002);

    const int kRouters = 6;
    const int kIterations = 150;
    std::atomic<int> iRoutersDone{0};
    std::atomic<int> iUnexpected{0};
    std::atomic<int> iChanged{0};

    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kRouters; ++t) {
        vecThreads.emplace_back([&, t] {
            for (int i = 0; i < kIterations; ++i) {
                uint32_t uiManagerID = (i + t) % 3 == 0 ? 1 : (i + t) % 3 == 1 ? 2 : 7;
                ORVA_DataHandleWrapper input, output;
                CreateMessage(input, ID_GROUP_CONFIG_BATCH);
                ORVA_Msg_PutUInt32(input.m_hData, ID_DATA_CONFIG_MANAGER_ID, uiManagerID);
                CreateMessage(output, 0);
                int32_t iRetCode = repository.CallFunc(0x2012, &input, &output);
                if (iRetCode == 0x20160004) {
                    ++iChanged;
                } else if (!(uiManagerID == 7 && iRetCode == static_cast<int32_t>(0xE0FF0001))) {
                    ++iUnexpected;
                }
                if (i % 10 == 0) {
                    ORVA_DataHandleWrapper request, reply;
                    CreateMessage(request, ID_DATA_CONFIG_PARAM_EXPORT);
                    ORVA_Msg_PutUInt32(request.m_hData, ID_DATA_CONFIG_MANAGER_ID, 0);
                    CreateMessage(reply, 0);
                    // Manager 7 may go between the listing of all managers and
                    // its turn: then the export reports the failure.
                    int32_t iExport = repository.CallFunc(0x2015, &request, &reply);
                    if (iExport != 0x20160002 && iExport != static_cast<int32_t>(0xE0160004)) ++iUnexpected;
                    if (repository.CallFunc(0x2003, nullptr, nullptr) != 0x20FF0000)
                        ++iUnexpected;
                }
            }
            ++iRoutersDone;
        });
    }
    // Manager 7 comes and goes; manager 2 is re-registered under its key.
    vecThreads.emplace_back([&] {
        while (iRoutersDone.load() < kRouters) {
            repository.RegisterManager(7, &featureKey, 0x40016003);
            repository.RegisterManager(2, &sysKey, 0x40016002);
            std::this_thread::yield();
            repository.UnregisterManager(7, &featureKey, 0x40016003);
        }
    });
    for (std::thread& thread : vecThreads) thread.join();

    EXPECT_EQ(iUnexpected.load(), 0);
    // One event for each changing batch, none for the others.
    EXPECT_EQ(sink.CallCount(), static_cast<size_t>(iChanged.load()));
    EXPECT_TRUE(host.AllReleased());
    EXPECT_EQ(repository.ManagerIDs(), (std::vector<uint32_t>{1, 2}));
}

// A manager that, while its batch is routed to it, routes a batch for
// another manager back into the repository through the host: the same thread
// takes the table lock shared a second time while registrations queue for it
// exclusively. Must neither deadlock nor lose a result or an event.
TEST(ConfigRepositoryConcurrencyTest, ManagerRoutingBackIntoTheRepositoryWhileRegistrationsWait) {
    TestWorkDir workDir;
    LogCapture capture;
    capture.SetLevel(LOG_MODULE_CCR, 2);
    FakePluginHost host;
    FakeManager outer{5, 53}, inner{5, 54}, other{5, 55}, sink{3, 31};
    outer.Answer(0x2012, 0x20160004);
    inner.Answer(0x2012, 0x20160004);
    host.Add(5, 53, &outer);
    host.Add(5, 54, &inner);
    host.Add(5, 55, &other);
    host.Add(3, 31, &sink);
    CConfigRepository repository(&host);
    host.Add(5, 51, &repository);
    ConfigManagerKey outerKey{5, 53}, innerKey{5, 54}, otherKey{5, 55};
    repository.RegisterManager(1, &outerKey, 0x40016001);
    repository.RegisterManager(2, &innerKey, 0x40016002);

    const int kRouters = 2;
    const int kIterations = 100;
    const int kMaxRegistrations = 100000;  // a bound in case routing ends early
    const int kMaxSpins = 2000;
    // A registration is in flight (queued or about to be) while started
    // exceeds done.
    std::atomic<int> iRegistrationsStarted{0};
    std::atomic<int> iRegistrationsDone{0};
    std::atomic<int> iRoutersDone{0};
    std::atomic<int> iUnexpected{0};

    outer.SetHook([&](uint32_t nFuncID, void*, void*) {
        if (nFuncID != 0x2012) return;
        // Wait (boundedly) for a registration to be in flight: it then queues
        // behind this call's shared lock, and the nested shared lock below is
        // asked for while a writer waits.
        for (int i = 0; i < kMaxSpins && iRegistrationsStarted.load() == iRegistrationsDone.load(); ++i)
            std::this_thread::yield();
        for (int i = 0; i < 10; ++i) std::this_thread::yield();
        PluginInterfaceClass self(&host, 5, 51);
        ORVA_DataHandleWrapper input, output;
        CreateMessage(input, ID_GROUP_CONFIG_BATCH);
        ORVA_Msg_PutUInt32(input.m_hData, ID_DATA_CONFIG_MANAGER_ID, 2);
        CreateMessage(output, 0);
        if (!self.IsValid() || self.CallFunc(0x2012, &input, &output) != 0x20160004) ++iUnexpected;
    });

    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kRouters; ++t) {
        vecThreads.emplace_back([&] {
            for (int i = 0; i < kIterations; ++i) {
                ORVA_DataHandleWrapper input, output;
                CreateMessage(input, ID_GROUP_CONFIG_BATCH);
                ORVA_Msg_PutUInt32(input.m_hData, ID_DATA_CONFIG_MANAGER_ID, 1);
                CreateMessage(output, 0);
                if (repository.CallFunc(0x2012, &input, &output) != 0x20160004) ++iUnexpected;
            }
            ++iRoutersDone;
        });
    }
    vecThreads.emplace_back([&] {
        for (int i = 0; i < kMaxRegistrations && iRoutersDone.load() < kRouters; ++i) {
            ++iRegistrationsStarted;
            repository.RegisterManager(7, &otherKey, 0x40016003);
            repository.UnregisterManager(7, &otherKey, 0x40016003);
            ++iRegistrationsDone;
        }
    });
    for (std::thread& thread : vecThreads) thread.join();

    EXPECT_EQ(iUnexpected.load(), 0);
    EXPECT_EQ(outer.CallCount(), static_cast<size_t>(kRouters * kIterations));
    EXPECT_EQ(inner.CallCount(), static_cast<size_t>(kRouters * kIterations));
    // One event for the outer batch and one for the nested one, every time.
    EXPECT_EQ(sink.CallCount(), static_cast<size_t>(2 * kRouters * kIterations));
    EXPECT_GT(iRegistrationsStarted.load(), 0);
    EXPECT_TRUE(host.AllReleased());
    EXPECT_EQ(repository.ManagerIDs(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(CcrRecords(capture), std::vector<Rec>{});
}

} // namespace
