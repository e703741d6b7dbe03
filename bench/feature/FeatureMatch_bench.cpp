// What MatchComponents costs for a full-size mapping, how that grows with
// the number of installed component records, and how much of it is asking
// the file system whether the installed files exist.
//
// The store: a FeatureConfigManager loaded from its own folder, holding a
// mapping of 100 products x 20 features x 10 components (20,000 mapping
// components) and a product feature status of the same 100 products with
// the same 20 features each (so the status pass finds nothing to change and
// no iteration saves "product_fs.cfg"). One MatchComponents call is timed:
// the version pass over the whole mapping, then the status pass.
//
// The installed records: N of them, each of its own (class, type), so N
// distinct keys; mapping component k names the key of record
// (k * 7919) mod N, so every record is matched - ten mapping components per
// record at N = 2,000, one at N = 20,000. The mapping does not grow with N:
// the growth measures what the records cost, and a search of every record
// for every mapping component would grow with N itself (10 times the
// records, 10 times the comparisons; with the mapping growing alongside, 100
// times), while indexing the records once keeps the growth to what indexing
// and checking the added records costs.
//
// Three kinds of records, each a store of its own:
//   Exist      classes 2, 3, 9, 10, 16 (checked), status 1, the current
//              file exists: one file attribute query per matched record;
//   Missing    the same classes, the current file does not exist: one query
//              per matched record, and version "0";
//   Unchecked  classes 13, 14, 15, whose current copy is taken without a
//              look at the file: no query at all.
// The files of Exist are N distinct empty files in one folder.
//
// Counters: ms per call; file_checks per call (counted by the OS layer's
// fault hook in an untimed call); check_share = (Exist - Unchecked) / Exist,
// the part of the call that is file checks; ns_per_check. The reference in
// the same run: the bare OS layer's OsGetFileAttributes over the same paths
// (raw_check_ns), and raw_share = file_checks * raw_check_ns / call time.
// Growth (goal: at most 12) is time(20,000) / time(2,000), both sizes timed
// in every iteration of BM_Growth so the ratio is of one machine state.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "OsFault.h"
#include "OsFile.h"
#include "OrvaResult.h"
#include "TestWorkDir.h"
#include "feature/ComponentInfo.h"
#include "feature/FeatureConfigManager.h"
#include "feature/FeatureMapping.h"
#include "feature/FeatureMappingRecords.h"
#include "util_OrvaDataCrypto.h"
#include "util_TextConvert.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kProducts = 100;
constexpr int kFeatures = 20;
constexpr int kComponentsPerFeature = 10;
constexpr int kSmall = 2000;
constexpr int kLarge = 20000;

enum class EFiles { kExist, kMissing, kUnchecked };
const char* FilesName(EFiles eFiles) {
    return eFiles == EFiles::kExist ? "Exist" : eFiles == EFiles::kMissing ? "Missing" : "Unchecked";
}

std::u16string Widen(const std::string& str) { return std::u16string(str.begin(), str.end()); }

// The process's folder: the stores' folders, the installed files.
TestWorkDir& Root() {
    static TestWorkDir s_Root;
    return s_Root;
}
// Records off: the stores' loads report the missing component information.
LogCapture& Silence() {
    static LogCapture s_Capture;
    static const bool s_bOff = (s_Capture.SetDefaultLevel(0), true);
    (void)s_bOff;
    return s_Capture;
}

// The files of Exist, created once for the largest N.
bool MakeInstalledFiles() {
    static const bool s_bMade = [] {
        std::filesystem::create_directory(Root() / "files");
        for (int r = 0; r < kLarge; ++r) {
            TestWorkDir::WriteBytes(Root() / "files" / ("r" + std::to_string(r) + ".bin"), "");
            if (!std::filesystem::exists(Root() / "files" / ("r" + std::to_string(r) + ".bin"))) return false;
        }
        return true;
    }();
    return s_bMade;
}

bool WriteEncrypted(const std::filesystem::path& path, const std::u16string& wstrText) {
    std::string strUtf8;
    if (WideToUtf8(wstrText, strUtf8) < 0) return false;
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    if (!EncryptData(nullptr, strUtf8.data(), static_cast<uint32_t>(strUtf8.size()), spOut, uiSize)) return false;
    TestWorkDir::WriteBytes(path, std::string(reinterpret_cast<const char*>(spOut.get()), uiSize));
    return true;
}

struct Workload {
    std::unique_ptr<FeatureConfigManager> spStore;
    ComponentInfoList vecInstalled;
    std::vector<std::u16string> vecCheckedPaths;  // what the matching asks about
    uint64_t ullChecks = 0;                       // file attribute queries per call
    bool bReady = false;
};

// Records of one kind; record r has class kClasses[r % 5] and type r / 5 + 1.
ComponentInfoList Installed(EFiles eFiles, int iRecords) {
    static const int32_t kChecked[] = {2, 3, 9, 10, 16};
    static const int32_t kUnchecked[] = {13, 14, 15, 13, 14};
    const std::u16string wstrFiles = TestWorkDir::ToU16(Root().Path().string()) + u"\\files\\";
    ComponentInfoList vec(static_cast<size_t>(iRecords));
    for (int r = 0; r < iRecords; ++r) {
        ComponentInfo& info = vec[static_cast<size_t>(r)];
        info.bInstalled = true;
        info.auKlass = eFiles == EFiles::kUnchecked ? kUnchecked[r % 5] : kChecked[r % 5];
        info.auType = r / 5 + 1;
        info.orvaModuleID = 9;
        info.status = 1;
        const std::u16string wstrName = Widen("r" + std::to_string(r) + ".bin");
        info.current.wstrFilePath = eFiles == EFiles::kMissing ? wstrFiles + u"missing\\" + wstrName : wstrFiles + wstrName;
        info.current.wstrWorkingFolder = Widen("w" + std::to_string(r));
        info.current.wstrFileName = wstrName;
        info.current.version = Widen("1." + std::to_string(r));
        info.current.createTime = r;
    }
    return vec;
}

// The mapping naming those records' keys, and the products of its features.
void MappingAndProducts(const ComponentInfoList& vecInstalled, std::u16string& wstrMapping, std::string& strProducts) {
    ProductF_CList vecMapping(kProducts);
    strProducts = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<ProductFeatureStatus>";
    const size_t uiRecords = vecInstalled.size();
    for (int p = 0; p < kProducts; ++p) {
        ProductF_C& product = vecMapping[static_cast<size_t>(p)];
        product.wstrProductID = Widen("c20t" + std::to_string(p + 1) + "l9p2");
        strProducts += "<Product id=\"c20t" + std::to_string(p + 1) + "l9p2\">";
        product.vecFeatures.resize(kFeatures);
        for (int f = 0; f < kFeatures; ++f) {
            FeatureF_C& feature = product.vecFeatures[static_cast<size_t>(f)];
            feature.iFeatureID = f + 1;
            strProducts += "<Feature id=\"" + std::to_string(f + 1) + "\" status=\"0\" />";
            feature.vecComponents.resize(kComponentsPerFeature);
            for (int c = 0; c < kComponentsPerFeature; ++c) {
                const size_t k = static_cast<size_t>((p * kFeatures + f) * kComponentsPerFeature + c);
                const ComponentInfo& record = vecInstalled[(k * 7919) % uiRecords];
                ComponentF_C& component = feature.vecComponents[static_cast<size_t>(c)];
                component.iClass = record.auKlass;
                component.iType = record.auType;
                component.iLanguage = 9;
                component.iPlatform = 2;
            }
        }
        strProducts += "</Product>";
    }
    strProducts += "</ProductFeatureStatus>";
    BuildMappingText(vecMapping, wstrMapping);
}

// Counts the file attribute queries of one call.
uint64_t CountChecks(Workload& w) {
    std::atomic<uint64_t> ullCount{0};
    {
        ScopedOsFault hook([&ullCount](OsOp eOp, const std::u16string&) -> uint32_t {
            if (eOp == OsOp::GetAttributes) ullCount.fetch_add(1, std::memory_order_relaxed);
            return 0;
        });
        (void)w.spStore->MatchComponents(w.vecInstalled);
    }
    return ullCount.load();
}

Workload& WorkloadOf(EFiles eFiles, int iRecords) {
    static std::map<std::pair<int, int>, Workload> s_Workloads;
    Workload& w = s_Workloads[{static_cast<int>(eFiles), iRecords}];
    if (w.spStore) return w;
    (void)Silence();
    if (!MakeInstalledFiles()) return w;
    const std::string strFolder = std::string(FilesName(eFiles)) + std::to_string(iRecords);
    std::filesystem::create_directory(Root() / strFolder);
    w.vecInstalled = Installed(eFiles, iRecords);
    std::u16string wstrMapping;
    std::string strProducts;
    MappingAndProducts(w.vecInstalled, wstrMapping, strProducts);
    if (!WriteEncrypted(Root() / strFolder / "feature_component_mapping.cfg", wstrMapping) ||
        !WriteEncrypted(Root() / strFolder / "product_fs.cfg", Widen(strProducts)))
        return w;
    w.spStore = std::make_unique<FeatureConfigManager>(TestWorkDir::ToU16((Root() / strFolder).string()));
    if (!w.spStore->IsReady()) return w;
    // The first call may reconcile; from then on nothing changes.
    if (w.spStore->MatchComponents(w.vecInstalled) != ORVA_S_OK) return w;
    w.ullChecks = CountChecks(w);
    if (eFiles != EFiles::kUnchecked)
        for (const ComponentInfo& info : w.vecInstalled) w.vecCheckedPaths.push_back(info.current.wstrFilePath);
    // A sample of the answer: the first component is matched as its kind says.
    const ProductF_CList vecMapping = w.spStore->MappingCopy();
    const std::u16string& wstrVersion = vecMapping[0].vecFeatures[0].vecComponents[0].wstrVersion;
    w.bReady = eFiles == EFiles::kMissing ? wstrVersion == u"0" : wstrVersion.rfind(u"1.", 0) == 0;
    return w;
}

// ---- figures shared between the benchmarks and the table ----

// ns per operation of "<case>" per record count, from the last run of each
// benchmark in this process.
std::map<std::string, std::map<int, double>>& Figures() {
    static std::map<std::string, std::map<int, double>> s_Figures;
    return s_Figures;
}
double Figure(const std::string& strKey, int iRecords) {
    auto& figures = Figures();
    auto it = figures.find(strKey);
    if (it == figures.end()) return 0.0;
    auto itSize = it->second.find(iRecords);
    return itSize == it->second.end() ? 0.0 : itSize->second;
}

void BM_Match(benchmark::State& state, EFiles eFiles) {
    const int iRecords = static_cast<int>(state.range(0));
    Workload& w = WorkloadOf(eFiles, iRecords);
    if (!w.bReady) return state.SkipWithError("store not ready");
    const Clock::time_point tpStart = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(w.spStore->MatchComponents(w.vecInstalled));
    const double dNs = std::chrono::duration<double, std::nano>(Clock::now() - tpStart).count() /
                       static_cast<double>(state.iterations());
    Figures()[FilesName(eFiles)][iRecords] = dNs;
    state.counters["ms"] = dNs / 1e6;
    state.counters["file_checks"] = static_cast<double>(w.ullChecks);
    const double dUnchecked = Figure("Unchecked", iRecords);
    if (eFiles != EFiles::kUnchecked && dUnchecked > 0 && w.ullChecks > 0) {
        state.counters["check_share"] = (dNs - dUnchecked) / dNs;
        state.counters["ns_per_check"] = (dNs - dUnchecked) / static_cast<double>(w.ullChecks);
    }
    const double dRaw = Figure(std::string("RawCheck/") + FilesName(eFiles), iRecords);
    if (dRaw > 0) {
        state.counters["raw_check_ns"] = dRaw;
        state.counters["raw_share"] = static_cast<double>(w.ullChecks) * dRaw / dNs;
    }
}

// The reference: the bare OS layer's query over the same paths, ns each.
void BM_RawCheck(benchmark::State& state, EFiles eFiles) {
    const int iRecords = static_cast<int>(state.range(0));
    Workload& w = WorkloadOf(eFiles, iRecords);
    if (!w.bReady || w.vecCheckedPaths.empty()) return state.SkipWithError("store not ready");
    size_t uiNext = 0;
    const Clock::time_point tpStart = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(OsGetFileAttributes(w.vecCheckedPaths[uiNext]));
        if (++uiNext == w.vecCheckedPaths.size()) uiNext = 0;
    }
    const double dNs = std::chrono::duration<double, std::nano>(Clock::now() - tpStart).count() /
                       static_cast<double>(state.iterations());
    Figures()[std::string("RawCheck/") + FilesName(eFiles)][iRecords] = dNs;
    state.counters["ns"] = dNs;
}

// Both sizes in every iteration: growth = time(20,000) / time(2,000).
void BM_Growth(benchmark::State& state, EFiles eFiles) {
    Workload& small = WorkloadOf(eFiles, kSmall);
    Workload& large = WorkloadOf(eFiles, kLarge);
    if (!small.bReady || !large.bReady) return state.SkipWithError("store not ready");
    double dSmall = 0, dLarge = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(small.spStore->MatchComponents(small.vecInstalled));
        const Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(large.spStore->MatchComponents(large.vecInstalled));
        const Clock::time_point t2 = Clock::now();
        dSmall += std::chrono::duration<double>(t1 - t0).count();
        dLarge += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double dIterations = static_cast<double>(state.iterations());
    state.counters["ms_2000"] = 1000 * dSmall / dIterations;
    state.counters["ms_20000"] = 1000 * dLarge / dIterations;
    state.counters["growth"] = dSmall > 0 ? dLarge / dSmall : 0;
    Figures()[std::string("Growth/") + FilesName(eFiles)][kLarge] = dSmall > 0 ? dLarge / dSmall : 0;
    state.counters["checks_growth"] =
        small.ullChecks > 0 ? static_cast<double>(large.ullChecks) / static_cast<double>(small.ullChecks) : 0;
}

// Prints the runs as usual and then one table: per kind and record count the
// call's time, its file checks and the share they take; then the growth.
class MatchReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nmapping: %d products x %d features x %d components; records each of its own class and type\n",
                    kProducts, kFeatures, kComponentsPerFeature);
        std::printf("%-10s %8s %10s %12s %12s %12s %12s\n", "files", "records", "ms/call", "file checks",
                    "check share", "raw ns/chk", "raw share");
        for (EFiles eFiles : {EFiles::kUnchecked, EFiles::kExist, EFiles::kMissing}) {
            for (int iRecords : {kSmall, kLarge}) {
                const double dNs = Figure(FilesName(eFiles), iRecords);
                if (dNs <= 0) continue;
                const Workload& w = WorkloadOf(eFiles, iRecords);
                const double dUnchecked = Figure("Unchecked", iRecords);
                const double dRaw = Figure(std::string("RawCheck/") + FilesName(eFiles), iRecords);
                std::printf("%-10s %8d %10.2f %12llu", FilesName(eFiles), iRecords, dNs / 1e6,
                            static_cast<unsigned long long>(w.ullChecks));
                if (eFiles != EFiles::kUnchecked && dUnchecked > 0)
                    std::printf(" %11.0f%%", 100 * (dNs - dUnchecked) / dNs);
                else
                    std::printf(" %12s", "-");
                if (dRaw > 0)
                    std::printf(" %12.0f %11.0f%%\n", dRaw, 100 * static_cast<double>(w.ullChecks) * dRaw / dNs);
                else
                    std::printf(" %12s %12s\n", "-", "-");
            }
            const double dGrowth = Figure(std::string("Growth/") + FilesName(eFiles), kLarge);
            const double dSmall = Figure(FilesName(eFiles), kSmall), dLarge = Figure(FilesName(eFiles), kLarge);
            if (dGrowth > 0)
                std::printf("%-10s growth %d -> %d records: x%.2f (same iterations), x%.2f (separate runs); goal <= 12\n",
                            FilesName(eFiles), kSmall, kLarge, dGrowth, dSmall > 0 ? dLarge / dSmall : 0.0);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The installation folder the update locations are made from.
    ::setenv("ORVA_INSTALL_DIR", Root().Path().string().c_str(), 1);
    // Unchecked first: the others' shares are measured against it. Each raw
    // reference before the case that uses it.
    for (EFiles eFiles : {EFiles::kUnchecked, EFiles::kExist, EFiles::kMissing}) {
        for (int iRecords : {kSmall, kLarge}) {
            if (eFiles != EFiles::kUnchecked)
                benchmark::RegisterBenchmark((std::string("BM_RawCheck/") + FilesName(eFiles)).c_str(), BM_RawCheck,
                                             eFiles)
                    ->Arg(iRecords)
                    ->MinTime(0.1);
            benchmark::RegisterBenchmark((std::string("BM_Match/") + FilesName(eFiles)).c_str(), BM_Match, eFiles)
                ->Arg(iRecords)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
        }
        benchmark::RegisterBenchmark((std::string("BM_Growth/") + FilesName(eFiles)).c_str(), BM_Growth, eFiles)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    MatchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
