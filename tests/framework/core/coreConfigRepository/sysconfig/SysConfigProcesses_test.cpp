// Several processes change one system configuration file at once: long-lived
// drivers of the plug-in (each loads it into its own host and sends many set
// batches) and the command-line tool (one process per set). Every set that a
// process saw acknowledged must be in the file at the end, and every
// long-lived process must read the values the others saved.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FunctionInterface.h"
#include "ORVA_Context.h"
#include "PluginHost.h"
#include "SysHandlersTestSupport.h"
#include "sysconfig/SysConfigManager.h"

extern char** environ;

using namespace sysh_test;

namespace {

constexpr int kDrivers = 3;         // long-lived processes
constexpr int kSetsPerDriver = 15;  // one set batch each
constexpr int kToolWorkers = 3;     // threads, each running the tool in turn
constexpr int kSetsPerTool = 4;     // one tool process each

uint32_t DriverKey(int iDriver, int iSet) { return 100 + static_cast<uint32_t>(iDriver * 100 + iSet); }
uint32_t ToolKey(int iWorker, int iSet) { return 5000 + static_cast<uint32_t>(iWorker * 100 + iSet); }
std::string NameOf(uint32_t uiKey) { return "ORVA_CFG_K" + std::to_string(uiKey); }
std::string DriverValue(int iDriver, int iSet) { return "d" + std::to_string(iDriver) + "-" + std::to_string(iSet); }
std::string ToolValue(int iWorker, int iSet) { return "t" + std::to_string(iWorker) + "-" + std::to_string(iSet); }

std::vector<uint32_t> AllKeys() {
    std::vector<uint32_t> vec;
    for (int i = 0; i < kDrivers; ++i)
        for (int j = 0; j < kSetsPerDriver; ++j) vec.push_back(DriverKey(i, j));
    for (int i = 0; i < kToolWorkers; ++i)
        for (int j = 0; j < kSetsPerTool; ++j) vec.push_back(ToolKey(i, j));
    return vec;
}

bool WaitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 6000; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The body of one long-lived process. Writes "acked-<i>" (one key per
// acknowledged set) and, after the parent's go, "reads-<i>" (key=value of
// every key as this process's plug-in reads it). Returns the exit code.
int RunDriver(int iDriver, const std::filesystem::path& dir) {
    CPluginHost host;
    auto spScan = std::make_shared<CFunctionInterface>(5, 53, ReadyOtherDomain);
    auto spFeature = std::make_shared<CFunctionInterface>(5, 55, ReadyOtherDomain);
    if (host.RegisterInterface(5, 53, spScan) != kOk || host.RegisterInterface(5, 55, spFeature) != kOk) return 10;
    if (host.LoadPlugin(CCR_PLUGIN_PATH) != kOk) return 11;
    PluginLifecycleReport report;
    if (host.Start(&report, true) != kOk) return 12;

    auto send = [&host](uint32_t nFuncID, CConfigBatchCommands& batch, ORVA_DataHandleWrapper& reply) {
        ORVA_DataHandleWrapper request;
        if (batch.Encode(request) != kOk) return kFail;
        ORVA_Context context{};
        return host.Commands().SendCommand(nFuncID, context, request.m_hData, &reply.m_hData);
    };
    std::ofstream acked(dir / ("acked-" + std::to_string(iDriver)));
    for (int j = 0; j < kSetsPerDriver; ++j) {
        CConfigBatchCommands batch(2);
        const std::string strValue = DriverValue(iDriver, j);
        if (batch.AddTextCommand(CFG_CMD_SET, DriverKey(iDriver, j), U16(strValue)) != kOk) return 13;
        ORVA_DataHandleWrapper reply;
        if (send(0x2012, batch, reply) == kChanged && Reply(reply).Result(DriverKey(iDriver, j)) == kOk)
            acked << DriverKey(iDriver, j) << "=" << strValue << "\n";
    }
    acked.close();
    std::ofstream(dir / ("done-" + std::to_string(iDriver))) << "done";
    if (!WaitForFile(dir / "go-read")) return 14;

    CConfigBatchCommands batch(2);
    for (uint32_t uiKey : AllKeys())
        if (batch.AddTextCommand(CFG_CMD_GET, uiKey, u"") != kOk) return 15;
    ORVA_DataHandleWrapper reply;
    if (send(0x2011, batch, reply) != kOk) return 16;
    Reply answer(reply);
    std::ofstream reads(dir / ("reads-" + std::to_string(iDriver)));
    for (uint32_t uiKey : AllKeys()) {
        std::u16string wstr = answer.Text(uiKey);
        reads << uiKey << "=" << std::string(wstr.begin(), wstr.end()) << "\n";
    }
    reads.close();
    host.UnloadPlugin();
    return 0;
}

// Runs the tool in dir; its exit code.
int RunTool(const std::filesystem::path& dir, const std::vector<std::string>& vecArgs) {
    std::vector<std::string> vecAll = {CFGREPO_PATH};
    vecAll.insert(vecAll.end(), vecArgs.begin(), vecArgs.end());
    vecAll.insert(vecAll.begin() + 2, {"--dir", dir.string()});
    std::vector<char*> argv;
    for (std::string& str : vecAll) argv.push_back(str.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int iSpawn = posix_spawn(&pid, CFGREPO_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (iSpawn != 0) return -1;
    int iStatus = 0;
    if (waitpid(pid, &iStatus, 0) != pid) return -1;
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

TEST(SysConfigProcessesTest, NoAcknowledgedSetIsLostAndEveryProcessReadsTheOthers) {
    TestWorkDir dir;
    std::vector<std::pair<uint32_t, std::string>> vecMapping;
    Group group{"Race", {}};
    for (uint32_t uiKey : AllKeys()) {
        vecMapping.emplace_back(uiKey, "Race\\" + NameOf(uiKey));
        group.vecValues.emplace_back(NameOf(uiKey), "0");
    }
    WriteMapping(dir.Path(), vecMapping);
    WriteEncrypted(dir / "system_config.cfg", StoreText({group}));

    std::vector<pid_t> vecChildren;
    for (int i = 0; i < kDrivers; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(RunDriver(i, dir.Path()));
        vecChildren.push_back(pid);
    }
    std::map<uint32_t, std::string> toolAcked;
    std::mutex toolMutex;
    std::vector<std::thread> vecTools;
    for (int i = 0; i < kToolWorkers; ++i) {
        vecTools.emplace_back([&, i] {
            for (int j = 0; j < kSetsPerTool; ++j) {
                if (RunTool(dir.Path(), {"set", std::to_string(ToolKey(i, j)), ToolValue(i, j)}) == 0) {
                    std::lock_guard<std::mutex> lock(toolMutex);
                    toolAcked[ToolKey(i, j)] = ToolValue(i, j);
                }
            }
        });
    }
    for (std::thread& t : vecTools) t.join();
    // Every driver has either finished its sets or ended (a failed start).
    std::vector<int> vecStatus(kDrivers, -1);
    for (int iPoll = 0; iPoll < 6000; ++iPoll) {
        bool bAllReady = true;
        for (int i = 0; i < kDrivers; ++i) {
            if (vecStatus[i] == -1 && waitpid(vecChildren[i], &vecStatus[i], WNOHANG) != vecChildren[i])
                vecStatus[i] = -1;
            if (vecStatus[i] == -1 && !std::filesystem::exists(dir / ("done-" + std::to_string(i)))) bAllReady = false;
        }
        if (bAllReady) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ofstream(dir / "go-read") << "go";
    for (int i = 0; i < kDrivers; ++i) {
        if (vecStatus[i] == -1) {
            ASSERT_EQ(waitpid(vecChildren[i], &vecStatus[i], 0), vecChildren[i]);
        }
        EXPECT_TRUE(WIFEXITED(vecStatus[i]) && WEXITSTATUS(vecStatus[i]) == 0)
            << "driver " << i << " exit code " << (WIFEXITED(vecStatus[i]) ? WEXITSTATUS(vecStatus[i]) : -1);
    }

    // What was acknowledged, by anyone.
    std::map<uint32_t, std::string> acked = toolAcked;
    for (int i = 0; i < kDrivers; ++i)
        for (const auto& pair : ReadKeyValueLines(dir / ("acked-" + std::to_string(i)))) acked.insert(pair);
    EXPECT_EQ(acked.size(), AllKeys().size()) << "every set should have been acknowledged";

    // The file holds every acknowledged value.
    SysConfigManager store(dir.WPath(), u"system_config.cfg");
    ASSERT_TRUE(store.Initialize());
    size_t uiLost = 0;
    for (const auto& [uiKey, strValue] : acked) {
        std::u16string wstrValue;
        ASSERT_EQ(store.GetSysConfig(u"Race", U16(NameOf(uiKey)), wstrValue), kOk);
        if (wstrValue != U16(strValue)) ++uiLost;
    }
    EXPECT_EQ(uiLost, 0u) << "acknowledged sets lost: " << uiLost << " of " << acked.size();

    // Each long-lived process read every value, the others' included.
    for (int i = 0; i < kDrivers; ++i) {
        SCOPED_TRACE("driver " + std::to_string(i));
        EXPECT_EQ(ReadKeyValueLines(dir / ("reads-" + std::to_string(i))), acked);
    }
    // And a new process of the tool reads a driver's value.
    EXPECT_EQ(RunTool(dir.Path(), {"get", std::to_string(DriverKey(kDrivers - 1, kSetsPerDriver - 1))}), 0);
}

} // namespace
