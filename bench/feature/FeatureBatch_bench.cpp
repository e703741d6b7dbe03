// What a feature batch costs through the whole host path, beside the same
// work done directly on the store: the cost the host path adds.
//
// One request is a batch for manager 7 with one command on the product
// feature status (0x01F70001) of the product its context names:
//   Set  a set of one feature's status (the status alternates, so every set
//        changes the file): the edit, then the store's save of
//        "product_fs.cfg" (print, encrypt, crash-safe write);
//   Get  a get of the product's features.
// The store: 100 products of 20 features each (and a mapping of the same
// products, so the domain is ready); the requests cycle over 64 products.
//
// Three ways, each on a store of its own in a folder of its own:
//   store    FeatureConfigManager::EditProductStatus + saveFile, or
//            GetProductStatus, called directly with the command's value
//            message: the reference;
//   handler  CFeatureConfigHandler::CallFunc(0x2012 / 0x2011) with the batch
//            message: decoding the batch, the command handler's messages,
//            encoding the reply;
//   host     the built plug-in loaded and started by the host framework: host
//            command 0x2012 / 0x2011 -> command dispatch (52) -> repository
//            core (51) -> host -> feature handler (55) -> store, with the
//            change event of a set posted to the host's event sink.
// Counters of each handler and host case: store_ns, per_store (the ratio)
// and added_ns (what the way adds to the store's work); the table at the end
// gives the same figures. A reference only counts when it ran earlier in the
// same process (the registration order runs it first).
//
// The host way needs the host framework (orva_host) and the plug-in's path
// (CCR_PLUGIN_PATH, a compile definition); built without them, the bench runs
// the store and handler ways and says so.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "TestWorkDir.h"
#include "feature/FeatureConfigCmdHandler.h"
#include "feature/FeatureConfigHandler.h"
#include "feature/FeatureConfigManager.h"
#include "feature/FeatureMapping.h"
#include "feature/ProductStatusMessage.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "model/OrvaContextMsg.h"
#include "util_OrvaDataCrypto.h"
#include "util_TextConvert.h"

#if defined(CCR_PLUGIN_PATH)
#include "FunctionInterface.h"
#include "PluginHost.h"
#define FEATURE_BENCH_HOST_PATH 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kOk = 0x20FF0000;
constexpr int32_t kChanged = 0x20160004;
constexpr int kProducts = 100;
constexpr int kFeatures = 20;
constexpr size_t kRequests = 64;

std::u16string Widen(const std::string& str) { return std::u16string(str.begin(), str.end()); }
std::string ProductID(int iProduct) { return "c20t" + std::to_string(iProduct + 1); }

bool WriteEncrypted(const std::filesystem::path& path, const std::string& strPlain) {
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    if (!EncryptData(nullptr, strPlain.data(), static_cast<uint32_t>(strPlain.size()), spOut, uiSize)) return false;
    TestWorkDir::WriteBytes(path, std::string(reinterpret_cast<const char*>(spOut.get()), uiSize));
    return true;
}

// The three feature files' worth of a folder: product feature status and
// mapping (the component information is left out: no request touches it).
bool WriteFeatureFiles(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::string strStatus = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<ProductFeatureStatus>";
    ProductF_CList vecMapping(kProducts);
    for (int p = 0; p < kProducts; ++p) {
        strStatus += "<Product id=\"" + ProductID(p) + "\">";
        vecMapping[static_cast<size_t>(p)].wstrProductID = Widen(ProductID(p));
        for (int f = 0; f < kFeatures; ++f) {
            strStatus += "<Feature id=\"" + std::to_string(f + 1) + "\" status=\"0\" />";
            FeatureF_C feature;
            feature.iFeatureID = f + 1;
            ComponentF_C component;
            component.iClass = 3;
            component.iType = f + 1;
            feature.vecComponents.push_back(component);
            vecMapping[static_cast<size_t>(p)].vecFeatures.push_back(feature);
        }
        strStatus += "</Product>";
    }
    strStatus += "</ProductFeatureStatus>";
    std::u16string wstrMapping;
    BuildMappingText(vecMapping, wstrMapping);
    std::string strMapping;
    return WideToUtf8(wstrMapping, strMapping) >= 0 && WriteEncrypted(folder / "product_fs.cfg", strStatus) &&
           WriteEncrypted(folder / "feature_component_mapping.cfg", strMapping);
}

// One request in its three forms: the command's value message (the store
// way) and the batch message (the handler and host ways).
struct Request {
    std::u16string wstrProductID;
    ORVA_DataHandleWrapper value;
    ORVA_DataHandleWrapper batch;
    bool bBuilt = false;
    Request(int iProduct, bool bSet, int32_t iStatus) : wstrProductID(Widen(ProductID(iProduct))) {
        if (ORVA_Msg_CreateDataHandle(0, &value.m_hData) != 0) return;
        if (bSet && WriteProductStatusMessage(value, ProductFS{wstrProductID, {{iProduct % kFeatures + 1, iStatus}}}) !=
                        kOk)
            return;
        CConfigBatchCommands commands(7);
        if (commands.AddComplexCommand(bSet ? CFG_CMD_SET : CFG_CMD_GET, ORVA_CFG_ID_PRODUCT_FS, value) != kOk) return;
        ORVA_Context context{};
        std::memcpy(context.szContextID, "BENCH", 5);
        std::memcpy(context.wszProductID, wstrProductID.data(), wstrProductID.size() * sizeof(char16_t));
        if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &batch.m_hData) != 0 ||
            ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, 7) < 0 ||
            PutOrvaContextGroup(batch.m_hData, ID_GROUP_BATCH_CONTEXT, context) < 0)
            return;
        for (const auto& entry : commands.GetCommands()) {
            ORVA_DataHandleWrapper group;
            if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData) != 0 ||
                entry.second->WriteTo(group) < 0 || ORVA_Msg_PutData(batch.m_hData, group.m_hData) < 0)
                return;
        }
        bBuilt = true;
    }
};

// Sets alternate each feature's status between 2 and 0, so every set changes
// the file; the requests of a way are used in turn.
std::vector<std::unique_ptr<Request>> Requests(bool bSet) {
    std::vector<std::unique_ptr<Request>> vec;
    for (size_t i = 0; i < kRequests; ++i)
        vec.push_back(std::make_unique<Request>(static_cast<int>(i * 37 % kProducts), bSet, i % 2 == 0 ? 2 : 0));
    return vec;
}

// The stores, the handler and the started plug-in, each on its folder.
class Environment {
public:
    Environment() {
        m_Capture.SetDefaultLevel(0);
        m_bReady = WriteFeatureFiles(m_Dir / "store") && WriteFeatureFiles(m_Dir / "handler") &&
                   WriteFeatureFiles(m_Dir / "host");
        if (!m_bReady) return;
        m_spStore = std::make_unique<FeatureConfigManager>(TestWorkDir::ToU16((m_Dir / "store").string()));
        // The handler fixes its folder at its first construction: the
        // working folder of that moment.
        std::filesystem::current_path(m_Dir / "handler");
        CFeatureConfigHandler::ResetWorkFolderForTest();
        m_spHandler = std::make_unique<CFeatureConfigHandler>();
        m_bReady = m_spStore->IsReady() && m_spHandler->CallFunc(0x21600001, nullptr, nullptr) == 0x20160001;
#if defined(FEATURE_BENCH_HOST_PATH)
        // The plug-in reads its working folder when it starts: the host's.
        std::filesystem::current_path(m_Dir / "host");
        TestWorkDir::WriteBytes(m_Dir / "host" / "id_mapping.xml",
                                "<map><item id=\"1\">General\\ORVA_CFG_NAME</item></map>");
        m_bReady = m_bReady && WriteEncrypted(m_Dir / "host" / "system_config.cfg",
                                              "<SysConfigManager><General><ORVA_CFG_NAME>x</ORVA_CFG_NAME>"
                                              "</General></SysConfigManager>");
        // The scan option domain is stood in for (ready, exports succeed).
        auto spScan = std::make_shared<CFunctionInterface>(5, 53, [](uint32_t nFuncID, void*, void*) {
            return nFuncID == 0x21600001 ? 0x20160001 : nFuncID == 0x2015 ? 0x20160002 : static_cast<int32_t>(0xE016000E);
        });
        m_bHost = m_bReady && m_Host.RegisterInterface(5, 53, spScan) == kOk &&
                  m_Host.LoadPlugin(CCR_PLUGIN_PATH) >= 0 && m_Host.Start() >= 0;
        if (!m_bHost) std::fprintf(stderr, "plug-in not started: %s\n", m_Host.LoadError().c_str());
        // The change events are not read here; drop them as they come.
        m_Host.Events().Subscribe([](const CHostEvent&) {});
#endif
    }
    ~Environment() {
#if defined(FEATURE_BENCH_HOST_PATH)
        m_Host.UnloadPlugin();
#endif
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    bool Ready() const { return m_bReady; }
    bool HostReady() const { return m_bHost; }
    FeatureConfigManager& Store() { return *m_spStore; }
    CFeatureConfigHandler& Handler() { return *m_spHandler; }
    std::u16string StoreFolder() const { return TestWorkDir::ToU16((m_Dir / "store").string()); }
#if defined(FEATURE_BENCH_HOST_PATH)
    // The host command's result.
    int32_t Send(uint32_t nFuncID, const Request& request) {
        const ORVA_Context caller{};
        ORVA_DataHandleWrapper reply;
        return m_Host.Commands().SendCommand(nFuncID, caller, request.batch.m_hData, &reply.m_hData);
    }
#endif

private:
    TestWorkDir m_Dir;
    LogCapture m_Capture;
    std::unique_ptr<FeatureConfigManager> m_spStore;
    std::unique_ptr<CFeatureConfigHandler> m_spHandler;
#if defined(FEATURE_BENCH_HOST_PATH)
    CPluginHost m_Host;
#endif
    bool m_bReady = false;
    bool m_bHost = false;
};

Environment& Env() {
    static Environment s_Environment;
    return s_Environment;
}

// ---- figures shared between the benchmarks and the table ----

std::map<std::string, double>& Figures() {
    static std::map<std::string, double> s_Figures;
    return s_Figures;
}
double Figure(const std::string& strKey) {
    const auto it = Figures().find(strKey);
    return it == Figures().end() ? 0.0 : it->second;
}
double Record(benchmark::State& state, const std::string& strKey, Clock::time_point tpStart) {
    const double dNs = std::chrono::duration<double, std::nano>(Clock::now() - tpStart).count() /
                       static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
    Figures()[strKey] = dNs;
    state.counters["ns"] = dNs;
    return dNs;
}
void CompareWithStore(benchmark::State& state, const char* pszCase, double dNs) {
    const double dStore = Figure(std::string(pszCase) + "/store");
    if (dStore <= 0) return;
    state.counters["store_ns"] = dStore;
    state.counters["per_store"] = dNs / dStore;
    state.counters["added_ns"] = dNs - dStore;
}
const char* CaseName(bool bSet) { return bSet ? "Set" : "Get"; }

// The store way: the command's operation on the store, a fresh reply
// message each time (as every other way makes one), then for a set the save.
void BM_Store(benchmark::State& state, bool bSet) {
    Environment& env = Env();
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    std::vector<std::unique_ptr<Request>> vecRequests = Requests(bSet);
    const std::u16string wstrFolder = env.StoreFolder();
    size_t uiNext = 0;
    const Clock::time_point tpStart = Clock::now();
    for (auto _ : state) {
        Request& request = *vecRequests[uiNext++ % kRequests];
        ORVA_DataHandleWrapper output;
        if (ORVA_Msg_CreateDataHandle(0, &output.m_hData) != 0) return state.SkipWithError("no message");
        if (bSet) {
            if (env.Store().EditProductStatus(request.wstrProductID, request.value, output) != kOk ||
                !env.Store().saveFile(wstrFolder))
                return state.SkipWithError("set failed");
        } else if (env.Store().GetProductStatus(request.wstrProductID, output) != kOk) {
            return state.SkipWithError("get failed");
        }
    }
    Record(state, std::string(CaseName(bSet)) + "/store", tpStart);
}

// The handler way: the batch message to the feature handler object.
void BM_Handler(benchmark::State& state, bool bSet) {
    Environment& env = Env();
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    std::vector<std::unique_ptr<Request>> vecRequests = Requests(bSet);
    const int32_t iExpected = bSet ? kChanged : kOk;
    size_t uiNext = 0;
    const Clock::time_point tpStart = Clock::now();
    for (auto _ : state) {
        Request& request = *vecRequests[uiNext++ % kRequests];
        ORVA_DataHandleWrapper output;
        if (ORVA_Msg_CreateDataHandle(0, &output.m_hData) != 0) return state.SkipWithError("no message");
        if (env.Handler().CallFunc(bSet ? 0x2012 : 0x2011, &request.batch, &output) != iExpected)
            return state.SkipWithError("batch failed");
    }
    CompareWithStore(state, CaseName(bSet), Record(state, std::string(CaseName(bSet)) + "/handler", tpStart));
}

#if defined(FEATURE_BENCH_HOST_PATH)
// The host way: the host command through the whole chain.
void BM_Host(benchmark::State& state, bool bSet) {
    Environment& env = Env();
    if (!env.Ready() || !env.HostReady()) return state.SkipWithError("plug-in not started");
    std::vector<std::unique_ptr<Request>> vecRequests = Requests(bSet);
    const int32_t iExpected = bSet ? kChanged : kOk;
    size_t uiNext = 0;
    const Clock::time_point tpStart = Clock::now();
    for (auto _ : state) {
        if (env.Send(bSet ? 0x2012 : 0x2011, *vecRequests[uiNext++ % kRequests]) != iExpected)
            return state.SkipWithError("host command failed");
    }
    CompareWithStore(state, CaseName(bSet), Record(state, std::string(CaseName(bSet)) + "/host", tpStart));
}
#endif

// Prints the runs as usual and then per case: each way's time, its ratio to
// the store's and what it adds.
class BatchReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nstore: %d products x %d features; one command per batch on the product feature status\n",
                    kProducts, kFeatures);
        std::printf("%-5s %-8s %12s %10s %12s\n", "case", "way", "ns/request", "x store", "added ns");
        for (bool bSet : {false, true}) {
            const double dStore = Figure(std::string(CaseName(bSet)) + "/store");
            for (const char* pszWay : {"store", "handler", "host"}) {
                const double dNs = Figure(std::string(CaseName(bSet)) + "/" + pszWay);
                if (dNs <= 0) continue;
                std::printf("%-5s %-8s %12.0f", CaseName(bSet), pszWay, dNs);
                if (dStore > 0)
                    std::printf(" %10.2f %12.0f\n", dNs / dStore, dNs - dStore);
                else
                    std::printf(" %10s %12s\n", "-", "-");
            }
        }
#if !defined(FEATURE_BENCH_HOST_PATH)
        std::printf("host way not built: this target lacks orva_host and CCR_PLUGIN_PATH\n");
#endif
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The store way runs first in each case: the others compare with it.
    for (bool bSet : {false, true}) {
        const std::string strCase = CaseName(bSet);
        const double dMinTime = bSet ? 0.5 : 0.2;
        benchmark::RegisterBenchmark(("BM_Store/" + strCase).c_str(), BM_Store, bSet)->UseRealTime()->MinTime(dMinTime);
        benchmark::RegisterBenchmark(("BM_Handler/" + strCase).c_str(), BM_Handler, bSet)
            ->UseRealTime()
            ->MinTime(dMinTime);
#if defined(FEATURE_BENCH_HOST_PATH)
        benchmark::RegisterBenchmark(("BM_Host/" + strCase).c_str(), BM_Host, bSet)->UseRealTime()->MinTime(dMinTime);
#endif
    }
    BatchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
