// ConcurrentSet_bench.cpp - what eight threads setting values at once get
// done against one thread, through the whole request path.
//
// The built plug-in loaded and started by the host framework in a working
// folder holding a mapping and an encrypted "system_config.cfg" of N values
// (groups of 100). A set is host command 0x2012 with one set command (command
// dispatch 52 -> repository core 51 -> host -> system configuration handler
// 54 -> store), answered only once the whole file holding it was saved
// crash-safely. Each iteration of BM_ConcurrentSet runs, in this order:
//   reference  kSetsPerThread sets from one thread;
//   ours       kSetsPerThread sets from each of kThreads threads at once,
//              every thread on values of its own.
// Both phases run in the same iteration, so a loaded machine slows both.
// Counters:
//   sets_per_s_1     sets per second of the one thread
//   sets_per_s_8     sets per second of the eight threads together
//   x_one_thread     sets_per_s_8 / sets_per_s_1 (the group commit's gain)
//   sets_per_save_8  sets per file save in the eight-thread phase, from the
//                    save generation the writers bump in the lock file
// The iteration time is that of both phases together.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FunctionInterface.h"
#include "GroupedConfigFolder.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "ORVA_Context.h"
#include "OsFileLock.h"
#include "PluginHost.h"
#include "TestWorkDir.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "util_OrvaDataCrypto.h"

namespace {

constexpr int32_t kOk = 0x20FF0000;
constexpr int32_t kChanged = 0x20160004;
using bench_folder::ConfigID;
using bench_folder::GroupName;
using bench_folder::ValueName;
constexpr int kThreads = 8;


// Sets per thread and phase: enough saves for a steady figure, few enough
// that the large store's case stays within seconds.
int SetsPerThread(int iSize) { return iSize >= 100000 ? 24 : 200; }

// The plug-in on a configuration of N values.
class Environment {
public:
    explicit Environment(int iSize) : m_iSize(iSize) {
        m_Capture.SetDefaultLevel(0);
        const bool bFiles = bench_folder::WriteGroupedConfig(m_Dir.Path(), m_iSize);
        if (!bFiles) std::fprintf(stderr, "configuration not encrypted\n");
        auto spOther = std::make_shared<CFunctionInterface>(5, 53, [](uint32_t nFuncID, void*, void*) {
            return nFuncID == 0x21600001 ? 0x20160001 : nFuncID == 0x2015 ? 0x20160002 : static_cast<int32_t>(0xE016000E);
        });
        const bool bRegistered =
            m_Host.RegisterInterface(5, 53, spOther) == kOk && m_Host.RegisterInterface(5, 55, spOther) == kOk;
        if (!bRegistered) std::fprintf(stderr, "other managers not registered\n");
        m_bReady = bFiles && bRegistered && m_Host.LoadPlugin(CCR_PLUGIN_PATH) >= 0 && m_Host.Start() >= 0;
        if (bFiles && bRegistered && !m_bReady)
            std::fprintf(stderr, "plug-in not started: %s\n", m_Host.LoadError().c_str());
        // The change events are not read here; drop them between phases.
        m_Host.Events().Subscribe([](const CHostEvent&) {});
        const std::string strFolder = m_Dir.Path().string();
        m_bReady = m_bReady && m_Generation.Open(std::u16string(strFolder.begin(), strFolder.end()) +
                                                 u"\\.system_config.cfg.lock");
    }
    ~Environment() { m_Host.UnloadPlugin(); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    bool Ready() const { return m_bReady; }
    int Size() const { return m_iSize; }
    CPluginHost& Host() { return m_Host; }
    void DropEvents() { m_Host.Events().Clear(); }
    // Saves of system_config.cfg so far (every writer bumps it after its
    // rename).
    uint64_t Saves() const { return m_Generation.Current(); }

private:

    const int m_iSize;
    TestWorkDir m_Dir;
    LogCapture m_Capture;
    CPluginHost m_Host;
    OsSaveGeneration m_Generation;
    bool m_bReady = false;
};

// One environment at a time: the plug-in library is loaded once per process.
Environment& EnvironmentOf(int iSize) {
    static std::unique_ptr<Environment> s_spEnvironment;
    if (!s_spEnvironment || s_spEnvironment->Size() != iSize) {
        s_spEnvironment.reset();
        s_spEnvironment = std::make_unique<Environment>(iSize);
    }
    return *s_spEnvironment;
}

// The request messages of one thread: one set each, on the thread's own
// values (thread t sets the values t, t + kThreads, t + 2 * kThreads, ...).
class Requests {
public:
    Requests(int iThread, int iCount, int iSize, int iRound) {
        for (int i = 0; i < iCount; ++i) {
            const int iValue = (iThread + i * kThreads) % iSize;
            CConfigBatchCommands batch(2);
            auto& wrapper = m_vecWrappers.emplace_back(std::make_unique<ORVA_DataHandleWrapper>());
            const std::u16string wstrText = u"r" + Text16(iRound) + u"-" + Text16(i);
            m_bBuilt = m_bBuilt && batch.AddTextCommand(CFG_CMD_SET, ConfigID(iValue), wstrText) == kOk &&
                       batch.Encode(*wrapper) == kOk;
        }
    }
    bool Built() const { return m_bBuilt; }
    size_t Count() const { return m_vecWrappers.size(); }
    MsgDataHandle At(size_t i) const { return m_vecWrappers[i]->m_hData; }

private:
    static std::u16string Text16(int i) {
        const std::string str = std::to_string(i);
        return std::u16string(str.begin(), str.end());
    }
    std::vector<std::unique_ptr<ORVA_DataHandleWrapper>> m_vecWrappers;
    bool m_bBuilt = true;
};

// Sends every request of each list, one thread per list, all starting
// together. Returns the seconds from the start to the last answer; false in
// bOk when any set did not answer "changed".
double RunPhase(Environment& env, const std::vector<std::unique_ptr<Requests>>& vecLists, bool& bOk) {
    std::atomic<bool> bFailed{false};
    std::mutex mutex;
    std::condition_variable cv;
    int iWaiting = 0;
    bool bGo = false;
    std::vector<std::thread> vecThreads;
    for (const auto& spList : vecLists) {
        vecThreads.emplace_back([&, pList = spList.get()] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++iWaiting;
                cv.notify_all();
                cv.wait(lock, [&] { return bGo; });
            }
            const ORVA_Context context{};
            for (size_t i = 0; i < pList->Count(); ++i) {
                MsgDataHandle hReply{};
                const int32_t iRetCode = env.Host().Commands().SendCommand(0x2012, context, pList->At(i), &hReply);
                ORVA_Msg_DestroyDataHandle(&hReply);
                if (iRetCode != kChanged) bFailed = true;
            }
        });
    }
    std::chrono::steady_clock::time_point tpStart;
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return iWaiting == static_cast<int>(vecLists.size()); });
        bGo = true;
        tpStart = std::chrono::steady_clock::now();
    }
    cv.notify_all();
    for (std::thread& thread : vecThreads) thread.join();
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tpStart).count();
    env.DropEvents();
    bOk = !bFailed;
    return dSeconds;
}

void BM_ConcurrentSet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    const int iSets = SetsPerThread(env.Size());
    double dOneSeconds = 0, dManySeconds = 0;
    uint64_t uiManySaves = 0, uiManySets = 0, uiOneSets = 0;
    int iRound = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Requests>> vecOne, vecMany;
        vecOne.push_back(std::make_unique<Requests>(0, iSets, env.Size(), iRound));
        for (int t = 0; t < kThreads; ++t) vecMany.push_back(std::make_unique<Requests>(t, iSets, env.Size(), iRound + 1));
        iRound += 2;
        for (const auto& sp : vecOne)
            if (!sp->Built()) return state.SkipWithError("request not built");
        for (const auto& sp : vecMany)
            if (!sp->Built()) return state.SkipWithError("request not built");

        bool bOk = false;
        dOneSeconds += RunPhase(env, vecOne, bOk);
        if (!bOk) return state.SkipWithError("a set of the one thread failed");
        uiOneSets += static_cast<uint64_t>(iSets);

        const uint64_t uiSavesBefore = env.Saves();
        dManySeconds += RunPhase(env, vecMany, bOk);
        if (!bOk) return state.SkipWithError("a set of the eight threads failed");
        uiManySaves += env.Saves() - uiSavesBefore;
        uiManySets += static_cast<uint64_t>(iSets) * kThreads;
    }
    const double dOnePerSecond = dOneSeconds > 0 ? static_cast<double>(uiOneSets) / dOneSeconds : 0;
    const double dManyPerSecond = dManySeconds > 0 ? static_cast<double>(uiManySets) / dManySeconds : 0;
    state.counters["sets_per_s_1"] = dOnePerSecond;
    state.counters["sets_per_s_8"] = dManyPerSecond;
    state.counters["x_one_thread"] = dOnePerSecond > 0 ? dManyPerSecond / dOnePerSecond : 0;
    state.counters["sets_per_save_8"] =
        uiManySaves > 0 ? static_cast<double>(uiManySets) / static_cast<double>(uiManySaves) : 0;
}

} // namespace

// Size-major order, so each configuration is built and loaded once.
BENCHMARK(BM_ConcurrentSet)->ArgNames({"values"})->Arg(1000)->Arg(100000)->Iterations(2)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
