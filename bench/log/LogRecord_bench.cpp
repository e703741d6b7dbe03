// LogRecord_bench.cpp - what a log record costs on the request path.
//
//   dropped record    a gated record the level turns away (the gate's cached
//                     level, no call, no formatting), against an empty
//                     non-inlined call timed in alternating batches in the
//                     same benchmark; counter "ratio", goal at most 5. Three
//                     modules: one at the default level, one set lower than
//                     the default, one turned off
//   written record    a record built and appended to a file, against a raw
//                     write() of a line of the same length to the same file
//
// Both references run in the same process and run, and the ratios are
// printed after Google Benchmark's own table.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "LogRecord.h"

namespace {

std::string g_strLogFile; // set in main before the first log call
// Modules without an entry (default level 5), set lower (3) and off (0), see
// main; records at level 2 are dropped under all three.
const char16_t kDefaultModule[] = u"Bench Other Module";
const char16_t kLowerModule[] = u"Bench Lower Module";
const char16_t kOffModule[] = u"Bench Off Module";
constexpr int kTruncateEvery = 8192; // keeps the file small during long runs
// Records and empty calls per timed batch: long enough that the clock's own
// cost (tens of nanoseconds) stays near 1%.
constexpr int kBatch = 4096;

__attribute__((noinline)) void EmptyCall(uint32_t uiValue)
{
    asm volatile("" : : "r"(uiValue) : "memory");
}

void TruncateLog(benchmark::State& state)
{
    state.PauseTiming();
    if (::truncate(g_strLogFile.c_str(), 0) != 0)
        state.SkipWithError("cannot truncate the log file");
    state.ResumeTiming();
}

void BM_EmptyCall(benchmark::State& state)
{
    uint32_t uiValue = 0;
    for (auto _ : state)
        EmptyCall(++uiValue);
}
BENCHMARK(BM_EmptyCall);

// Times batches of dropped records and of empty calls in turn, so both see
// the same machine state; the iteration time is the records' batch.
template <class FnRecord>
void DroppedVsEmptyCall(benchmark::State& state, FnRecord fnRecord)
{
    using Clock = std::chrono::steady_clock;
    double dRecords = 0, dCalls = 0;
    uint32_t uiValue = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            fnRecord(uiValue);
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            EmptyCall(++uiValue);
        const Clock::time_point t2 = Clock::now();
        const double dBatch = std::chrono::duration<double>(t1 - t0).count();
        dRecords += dBatch;
        dCalls += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(dBatch);
    }
    const double dCount = static_cast<double>(state.iterations()) * kBatch;
    state.counters["ratio"] = dCalls > 0 ? dRecords / dCalls : 0;
    state.counters["record_ns"] = dCount > 0 ? 1e9 * dRecords / dCount : 0;
    state.counters["empty_call_ns"] = dCount > 0 ? 1e9 * dCalls / dCount : 0;
}

// The plug-in's module, at the level its own entry gives it (5).
void BM_DroppedRecord(benchmark::State& state)
{
    DroppedVsEmptyCall(state, [](uint32_t& uiValue) {
        ORVA_LOG(2, LOG_MODULE_CCR, u"LogRecord_bench") << u"dropped, uiValue = " << ++uiValue;
    });
}
BENCHMARK(BM_DroppedRecord)->UseManualTime();

// A module without an entry of its own: the default level.
void BM_DroppedRecordDefaultLevel(benchmark::State& state)
{
    DroppedVsEmptyCall(state, [](uint32_t& uiValue) {
        ORVA_LOG(2, kDefaultModule, u"LogRecord_bench") << u"dropped, uiValue = " << ++uiValue;
    });
}
BENCHMARK(BM_DroppedRecordDefaultLevel)->UseManualTime();

// A module set lower than the default, the record still below it.
void BM_DroppedRecordModuleSetLower(benchmark::State& state)
{
    DroppedVsEmptyCall(state, [](uint32_t& uiValue) {
        ORVA_LOG(2, kLowerModule, u"LogRecord_bench") << u"dropped, uiValue = " << ++uiValue;
    });
}
BENCHMARK(BM_DroppedRecordModuleSetLower)->UseManualTime();

// A module turned off: even an error record is dropped.
void BM_DroppedRecordModuleOff(benchmark::State& state)
{
    DroppedVsEmptyCall(state, [](uint32_t& uiValue) {
        ORVA_LOG(5, kOffModule, u"LogRecord_bench") << u"dropped, uiValue = " << ++uiValue;
    });
}
BENCHMARK(BM_DroppedRecordModuleOff)->UseManualTime();

void BM_WrittenRecord(benchmark::State& state)
{
    uint32_t uiValue = 0;
    int iSinceTruncate = 0;
    for (auto _ : state) {
        ORVA_LOG(5, LOG_MODULE_CCR, u"LogRecord_bench") << u"written, wstrFilePath = " << "system_config.cfg"
                                                        << u", uiValue = " << ++uiValue;
        if (++iSinceTruncate == kTruncateEvery) {
            iSinceTruncate = 0;
            TruncateLog(state);
        }
    }
}
BENCHMARK(BM_WrittenRecord);

void BM_RawAppendWrite(benchmark::State& state)
{
    const int iFd = ::open(g_strLogFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (iFd < 0) {
        state.SkipWithError("cannot open the log file");
        return;
    }
    // The length of one line of BM_WrittenRecord.
    const std::string strLine = "2026-12-22 17:54:47.123 [12345] L5 Core Config Repository LogRecord_bench:70 "
                                "written, wstrFilePath = system_config.cfg, uiValue = 0x1234\n";
    int iSinceTruncate = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(iFd, strLine.data(), strLine.size()));
        if (++iSinceTruncate == kTruncateEvery) {
            iSinceTruncate = 0;
            TruncateLog(state);
        }
    }
    ::close(iFd);
}
BENCHMARK(BM_RawAppendWrite);

// Console output plus the real time per iteration and the ratio counter of
// every benchmark.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            m_Times[run.benchmark_name()] = run.GetAdjustedRealTime();
            auto itRatio = run.counters.find("ratio");
            auto itRecord = run.counters.find("record_ns");
            auto itCall = run.counters.find("empty_call_ns");
            if (itRatio != run.counters.end() && itRecord != run.counters.end() && itCall != run.counters.end())
                m_Ratios[run.benchmark_name()] = {itRecord->second.value, itCall->second.value, itRatio->second.value};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A ratio counted inside one benchmark (measured and reference per item).
    void PrintCounted(const char* pszName, const std::string& strBenchmark) const
    {
        auto it = m_Ratios.find(strBenchmark);
        if (it == m_Ratios.end())
            return;
        std::printf("%-34s %10.2f ns %10.2f ns %8.2fx  (empty call, same run)\n", pszName, it->second.dMeasured,
                    it->second.dReference, it->second.dRatio);
    }

    // A ratio of two benchmarks' times per iteration.
    void PrintRatio(const char* pszName, const std::string& strMeasured, const std::string& strReference) const
    {
        auto itMeasured = m_Times.find(strMeasured);
        auto itReference = m_Times.find(strReference);
        if (itMeasured == m_Times.end() || itReference == m_Times.end() || itReference->second <= 0)
            return;
        std::printf("%-34s %10.1f ns %10.1f ns %8.2fx  (%s)\n", pszName, itMeasured->second, itReference->second,
                    itMeasured->second / itReference->second, strReference.c_str());
    }

private:
    struct Counted {
        double dMeasured, dReference, dRatio;
    };
    std::map<std::string, double> m_Times;
    std::map<std::string, Counted> m_Ratios;
};

} // namespace

int main(int argc, char** argv)
{
    // The log library reads its settings once, at the first call: set them
    // before anything logs.
    char szFolder[] = "/tmp/orva-log-bench-XXXXXX";
    if (::mkdtemp(szFolder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_strLogFile = std::string(szFolder) + "/bench.log";
    ::setenv("ORVA_LOG_FILE", g_strLogFile.c_str(), 1);
    ::setenv("ORVA_LOG_LEVEL", "Core Config Repository=5,Util COMMON=5,Bench Lower Module=3,Bench Off Module=0,5", 1);
    { CLogRecord open(5, LOG_MODULE_CCR, u"LogRecord_bench", 0); } // creates the file

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-34s %13s %13s %9s\n", "ratio", "measured", "reference", "ratio");
    reporter.PrintCounted("dropped record / empty call", "BM_DroppedRecord/manual_time");
    reporter.PrintCounted("dropped (default level) / empty", "BM_DroppedRecordDefaultLevel/manual_time");
    reporter.PrintCounted("dropped (module lower) / empty", "BM_DroppedRecordModuleSetLower/manual_time");
    reporter.PrintCounted("dropped (module off) / empty", "BM_DroppedRecordModuleOff/manual_time");
    reporter.PrintRatio("written record / raw write()", "BM_WrittenRecord", "BM_RawAppendWrite");

    std::error_code ec;
    std::filesystem::remove_all(szFolder, ec);
    return 0;
}
