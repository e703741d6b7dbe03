// Two processes, each with four threads setting values at once, on one
// system configuration file: the sets of each process share saves and the
// file lock (bursts), and no set either process saw acknowledged is missing
// from the file at the end. A burst reloads what the other process saved
// when it takes the lock, so neither overwrites the other's values.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FunctionInterface.h"
#include "ORVA_Context.h"
#include "PluginHost.h"
#include "SysHandlersTestSupport.h"
#include "sysconfig/SysConfigManager.h"

using namespace sysh_test;

namespace {

// The counts multiply to 2 * 4 * 6 = 48 keys. The parent lays out the mapping and the initial file
// from these same constants, so raising one grows both sides together, within the limits KeyOf
// sets.
constexpr int kProcesses = 2;
constexpr int kThreads = 4;
constexpr int kSetsPerThread = 6;

// Gives every set a key of its own: process 1, thread 3, set 5 is 100 + 1000 + 300 + 5 = 1405.
// This holds while there are at most 10 threads and 100 sets per thread; thread 10 of process 0
// would produce the keys of thread 0 of process 1.
uint32_t KeyOf(int iProcess, int iThread, int iSet) {
    return static_cast<uint32_t>(100 + iProcess * 1000 + iThread * 100 + iSet);
}
std::string NameOf(uint32_t uiKey) { return "ORVA_CFG_K" + std::to_string(uiKey); }

// The body of one process: its threads' sets through the host, then
// "acked-<i>" with key=value of every acknowledged set. The exit code.
int RunProcess(int iProcess, const std::filesystem::path& dir) {
    CPluginHost host;
    auto spOther = std::make_shared<CFunctionInterface>(5, 53, ReadyOtherDomain);
    // Failures in here become exit codes, not gtest assertions, because an assertion failing in a
    // forked child is recorded only in the child's copy of the test state. Codes 10, 11 and 12
    // tell the parent which step failed.
    if (host.RegisterInterface(5, 53, spOther) != kOk || host.RegisterInterface(5, 55, spOther) != kOk) return 10;
    if (host.LoadPlugin(CCR_PLUGIN_PATH) != kOk) return 11;
    PluginLifecycleReport report;
    if (host.Start(&report, true) != kOk) return 12;
    host.Events().Subscribe([](const CHostEvent&) {});

    std::mutex mutex;
    std::map<uint32_t, std::string> acked; // guarded by mutex
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value since the loop goes on changing t; the rest is
        // captured by reference and outlives the threads because they are joined below.
        vecThreads.emplace_back([&, t] {
            for (int i = 0; i < kSetsPerThread; ++i) {
                const uint32_t uiKey = KeyOf(iProcess, t, i);
                const std::string strValue = "p" + std::to_string(iProcess) + "t" + std::to_string(t) + "-" + std::to_string(i);
                CConfigBatchCommands batch(2);
                ORVA_DataHandleWrapper request, reply;
                // A set that cannot be built or encoded is skipped and never enters acked, so it
                // shows up in the parent as a count below 48, not as a lost value.
                if (batch.AddTextCommand(CFG_CMD_SET, uiKey, U16(strValue)) != kOk || batch.Encode(request) != kOk)
                    continue;
                ORVA_Context context{};
                // An acknowledgement needs both codes: the batch's own, saying that something
                // changed, and the result of this one command.
                if (host.Commands().SendCommand(0x2012, context, request.m_hData, &reply.m_hData) == kChanged &&
                    Reply(reply).Result(uiKey) == kOk) {
                    std::lock_guard<std::mutex> lock(mutex);
                    acked[uiKey] = strValue;
                }
            }
        });
    }
    // After the joins no thread writes to acked any more, so it is read below without the mutex.
    for (std::thread& thread : vecThreads) thread.join();
    host.Events().Clear();
    std::ofstream out(dir / ("acked-" + std::to_string(iProcess)));
    for (const auto& [uiKey, strValue] : acked) out << uiKey << "=" << strValue << "\n";
    out.close();
    host.UnloadPlugin();
    return 0;
}

TEST(SysConfigBurstProcessesTest, BurstsOfManyThreadsInTwoProcessesLoseNoAcknowledgedSet) {
    TestWorkDir dir;
    std::vector<std::pair<uint32_t, std::string>> vecMapping;
    Group group{"Race", {}};
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kSetsPerThread; ++i) {
                // Every key is mapped and already has the value "0" in the file. A lost set
                // therefore reads back as "0", never as the text a thread wrote, such as "p1t3-5".
                vecMapping.emplace_back(KeyOf(p, t, i), "Race\\" + NameOf(KeyOf(p, t, i)));
                group.vecValues.emplace_back(NameOf(KeyOf(p, t, i)), "0");
            }
    WriteMapping(dir.Path(), vecMapping);
    WriteEncrypted(dir / "system_config.cfg", StoreText({group}));

    std::vector<pid_t> vecChildren;
    for (int p = 0; p < kProcesses; ++p) {
        // The mapping and the file are complete before the first fork, so both children start from
        // the same state. A fork copies only the calling thread, hence each child loads the
        // plug-in and starts its threads for itself.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child must end here: by returning it would carry on with this loop, fork again and
        // run the rest of the test program. _exit also skips the destructors of the test's locals,
        // such as dir, which belong to the parent.
        if (pid == 0) _exit(RunProcess(p, dir.Path()));
        vecChildren.push_back(pid);
    }
    for (int p = 0; p < kProcesses; ++p) {
        int iStatus = 0;
        ASSERT_EQ(waitpid(vecChildren[p], &iStatus, 0), vecChildren[p]);
        // WEXITSTATUS means something only after a normal exit, so a child ended by a signal is
        // printed as -1.
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0)
            << "process " << p << " exit code " << (WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1);
    }

    std::map<uint32_t, std::string> acked;
    for (int p = 0; p < kProcesses; ++p)
        for (const auto& pair : ReadKeyValueLines(dir / ("acked-" + std::to_string(p)))) acked.insert(pair);
    // Without this check a run in which no set was acknowledged would pass the loss check below
    // with nothing to compare.
    EXPECT_EQ(acked.size(), vecMapping.size()) << "every set should have been acknowledged";

    // A store made only now, after both children have ended, has to take its values from the file
    // and cannot answer from a document either process held in memory.
    SysConfigManager store(dir.WPath(), u"system_config.cfg");
    ASSERT_TRUE(store.Initialize());
    std::vector<uint32_t> vecLost;
    for (const auto& [uiKey, strValue] : acked) {
        std::u16string wstrValue;
        // A value that cannot be read counts as lost just like one that differs; collecting the
        // keys lets the message give the number of losses.
        if (store.GetSysConfig(u"Race", U16(NameOf(uiKey)), wstrValue) != kOk || wstrValue != U16(strValue))
            vecLost.push_back(uiKey);
    }
    EXPECT_TRUE(vecLost.empty()) << vecLost.size() << " acknowledged sets lost of " << acked.size();
}

} // namespace
