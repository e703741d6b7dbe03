// LogRecord_bench.cpp - what a log record costs on the request path.
//
//   dropped record    a gated record the level turns away (two library calls,
//                     no formatting), against an empty non-inlined call
//   written record    a record built and appended to a file, against a raw
//                     write() of a line of the same length to the same file
//
// Both references run in the same process and run, and the ratios are
// printed after Google Benchmark's own table.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "LogRecord.h"

namespace {

std::string g_strLogFile; // set in main before the first log call
const char16_t kOtherModule[] = u"Bench Other Module";
constexpr int kTruncateEvery = 8192; // keeps the file small during long runs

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

void BM_DroppedRecord(benchmark::State& state)
{
    uint32_t uiValue = 0;
    for (auto _ : state)
        ORVA_LOG(2, LOG_MODULE_CCR, u"LogRecord_bench") << u"dropped, uiValue = " << ++uiValue;
}
BENCHMARK(BM_DroppedRecord);

// A module without its own entry: the whole level table is scanned.
void BM_DroppedRecordDefaultLevel(benchmark::State& state)
{
    uint32_t uiValue = 0;
    for (auto _ : state)
        ORVA_LOG(2, kOtherModule, u"LogRecord_bench") << u"dropped, uiValue = " << ++uiValue;
}
BENCHMARK(BM_DroppedRecordDefaultLevel);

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

// Console output plus the real time per iteration of every benchmark.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_Times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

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
    std::map<std::string, double> m_Times;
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
    ::setenv("ORVA_LOG_LEVEL", "Core Config Repository=5,Util COMMON=5,5", 1);
    { CLogRecord open(5, LOG_MODULE_CCR, u"LogRecord_bench", 0); } // creates the file

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-34s %13s %13s %9s\n", "ratio", "measured", "reference", "ratio");
    reporter.PrintRatio("dropped record / empty call", "BM_DroppedRecord", "BM_EmptyCall");
    reporter.PrintRatio("dropped (default level) / empty", "BM_DroppedRecordDefaultLevel", "BM_EmptyCall");
    reporter.PrintRatio("written record / raw write()", "BM_WrittenRecord", "BM_RawAppendWrite");

    std::error_code ec;
    std::filesystem::remove_all(szFolder, ec);
    return 0;
}
