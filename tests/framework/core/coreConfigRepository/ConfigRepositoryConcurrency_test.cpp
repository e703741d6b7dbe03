// Concurrency of the repository core: batches, fan-outs and broadcasts
// routed from many threads while another thread registers and withdraws
// managers. Must finish (no deadlock between the table and event locks),
// answer only the results a sequential run could give, and release every
// interface it obtained. Meant for the ThreadSanitizer build as well.
#include "ConfigRepository.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "ConfigRepositoryIds.h"
#include "FakePluginHost.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "TestWorkDir.h"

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

} // namespace
