// RoutedBatch_bench.cpp - what routing costs a configuration batch.
//
// BM_DirectManagerCall is the reference: the manager's CallFunc called with
// a ready batch. BM_RoutedBatch sends the same batch as a host command
// (0x2011) to the loaded plug-in, which checks it in the command dispatch,
// wraps it, looks the manager up under the repository's shared table lock
// and calls it through the host. Both run from 1, 4 and 16 threads; the
// "ratio" line printed at the end divides the routed time by the reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "FunctionInterface.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "ORVA_Context.h"
#include "PluginHost.h"
#include "TestWorkDir.h"
#include "model/ConfigModelIDs.h"

namespace {

constexpr int32_t kDone = 0x20FF0000;

// The plug-in loaded in a working folder of its own, with a manager that
// answers every call at once under manager ID 2.
class RoutingEnvironment {
public:
    RoutingEnvironment()
        : m_spManager(std::make_shared<CFunctionInterface>(5, 54, [](uint32_t, void*, void*) { return kDone; })) {
        m_Capture.SetLevel(LOG_MODULE_CCR, 0);
        TestWorkDir::WriteBytes(m_WorkDir / "id_mapping.xml", "<m><item id=\"1\">G\\N</item></m>");
        const bool bRegistered = m_Host.RegisterInterface(5, 54, m_spManager) == kDone &&
                                 m_Host.RegisterInterface(5, 53, m_spManager) == kDone &&
                                 m_Host.RegisterInterface(5, 55, m_spManager) == kDone;
        if (!bRegistered) std::fprintf(stderr, "managers not registered\n");
        m_bReady = bRegistered && m_Host.LoadPlugin(CCR_PLUGIN_PATH) >= 0 && m_Host.Start() >= 0;
        if (bRegistered && !m_bReady) std::fprintf(stderr, "plug-in not started: %s\n", m_Host.LoadError().c_str());
        std::strcpy(m_Context.szContextID, "00000003");
    }
    ~RoutingEnvironment() { m_Host.UnloadPlugin(); }

    bool Ready() const { return m_bReady; }
    CPluginHost& Host() { return m_Host; }
    ICommonPluginInterface& Manager() { return *m_spManager; }
    const ORVA_Context& Context() const { return m_Context; }

private:
    TestWorkDir m_WorkDir;
    LogCapture m_Capture;
    std::shared_ptr<CFunctionInterface> m_spManager;
    CPluginHost m_Host;
    ORVA_Context m_Context{};
    bool m_bReady = false;
};

RoutingEnvironment& Environment() {
    static RoutingEnvironment s_Environment;
    return s_Environment;
}

// A batch for manager 2, owned by the calling thread.
struct Batch {
    ORVA_DataHandleWrapper wrapper;
    Batch() {
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &wrapper.m_hData);
        ORVA_Msg_PutUInt32(wrapper.m_hData, ID_DATA_CONFIG_MANAGER_ID, 2);
    }
};

void BM_DirectManagerCall(benchmark::State& state) {
    RoutingEnvironment& env = Environment();
    Batch batch;
    ORVA_DataHandleWrapper reply;
    ORVA_Msg_CreateDataHandle(0, &reply.m_hData);
    for (auto _ : state) benchmark::DoNotOptimize(env.Manager().CallFunc(0x2011, &batch.wrapper, &reply));
}

void BM_RoutedBatch(benchmark::State& state) {
    RoutingEnvironment& env = Environment();
    if (!env.Ready()) {
        state.SkipWithError("plug-in not started");
        return;
    }
    Batch batch;
    for (auto _ : state) {
        MsgDataHandle hReply{};
        int32_t iRetCode = env.Host().Commands().SendCommand(0x2011, env.Context(), batch.wrapper.m_hData, &hReply);
        if (iRetCode != kDone) state.SkipWithError("routing failed");
        ORVA_Msg_DestroyDataHandle(&hReply);
    }
}

BENCHMARK(BM_DirectManagerCall)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_RoutedBatch)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

// Prints each run as usual and, for every thread count, routed / direct.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            double dNs = run.GetAdjustedRealTime();
            int iThreads = static_cast<int>(run.threads);
            if (run.run_name.function_name == "BM_DirectManagerCall") m_Direct[iThreads] = dNs;
            if (run.run_name.function_name == "BM_RoutedBatch") m_Routed[iThreads] = dNs;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-8s %14s %14s %8s\n", "threads", "direct", "routed", "ratio");
        for (const auto& entry : m_Routed) {
            double dDirect = m_Direct.count(entry.first) ? m_Direct[entry.first] : 0;
            std::printf("%-8d %14.1f %14.1f %8.1f\n", entry.first, dDirect, entry.second,
                        dDirect > 0 ? entry.second / dDirect : 0.0);
        }
    }

private:
    std::map<int, double> m_Direct, m_Routed;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
