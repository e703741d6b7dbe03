// ConfigBatch_bench - cost of a batch of 1,000 commands of mixed value types:
// encoding a locally built batch, decoding a received one, and the whole
// domain path (decode, run against a handler that answers at once, encode).
//
// Reference, measured in the same run: the same message built and read back
// with the message library's calls alone, the floor under what the model can
// cost. The table at the end gives each model benchmark as a ratio of its
// reference and the cost per command.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigBatchRunner.h"
#include "model/ConfigModelIDs.h"
#include "model/OrvaContextMsg.h"

namespace {

// Both batch builders loop to this count, and the per_cmd counter and the closing table divide by
// it. A benchmark that handled a different number of commands per iteration would report wrong
// per-command costs.
constexpr int kCommands = 1000;
constexpr int32_t kOk = 0x20FF0000;

class ImmediateHandler : public IConfigCommandHandler {
public:
    int32_t HandleAdd(IConfigCommand*) override { return 0x20FF0000; }
    int32_t HandleSet(IConfigCommand*) override { return 0x20FF0000; }
    int32_t HandleRemove(IConfigCommand*) override { return 0x20FF0000; }
    // The get overwrites the command's value with an int32 and returns the setter's own code. In a
    // batch run, the reply therefore carries 7 for those commands whatever value type they arrived
    // with.
    int32_t HandleGet(IConfigCommand* p) override { return p->SetInt32(7); }
    int32_t HandleType5(IConfigCommand*) override { return 0x20FF0000; }
    int32_t HandleType6(IConfigCommand*) override { return 0x20FF0000; }
};

// Command i gets command type 1..4 and one of the eleven value types.
// False when a value or a command was refused: the batch would then hold
// less than the per-command figures are divided by.
bool FillBatch(CConfigBatchCommands& batch, const ORVA_DataHandleWrapper& nested) {
    for (int i = 0; i < kCommands; ++i) {
        // 7 and 1000 share no factor, so the IDs are a permutation of 0..999: no duplicates, but
        // not in ascending order. For example, i = 142 gives 994 and i = 143 gives 1001 % 1000 =
        // 1.
        auto spCommand = std::make_shared<CConfigCommand>(1 + i % 4, static_cast<uint32_t>(i * 7 % kCommands));
        int32_t iSet = kOk;
        // 4 and 11 share no factor either, so each command type meets each value type, the pairs
        // repeating after 44 commands. Over 1,000 commands, cases 0 to 9 occur 91 times each and
        // the text value 90 times.
        switch (i % 11) {
        case 0: iSet = spCommand->SetComplex(nested); break;
        case 1: iSet = spCommand->SetBool(true); break;
        case 2: iSet = spCommand->SetInt8('c'); break;
        case 3: iSet = spCommand->SetInt16(-300); break;
        case 4: iSet = spCommand->SetInt32(i); break;
        case 5: iSet = spCommand->SetInt64(-1234567890123LL); break;
        case 6: iSet = spCommand->SetUInt8(200); break;
        case 7: iSet = spCommand->SetUInt16(60000); break;
        case 8: iSet = spCommand->SetUInt32(4000000000u); break;
        case 9: iSet = spCommand->SetUInt64(18000000000000000000ULL); break;
        default: iSet = spCommand->SetWString(u"ORVA_CFG_SAMPLE_VALUE"); break;
        }
        // The setter's code is tested first, so a command whose value was refused is never added.
        // The batch may be partly filled on false, and callers must not measure it.
        if (iSet != kOk || batch.AddCommand(spCommand) != kOk) return false;
    }
    return true;
}

struct Fixture {
    ORVA_DataHandleWrapper nested;
    ORVA_DataHandleWrapper encoded;
    bool bReady = false;  // the received batch holds all kCommands commands
    // The nested message has to be filled before FillBatch, which puts it into each command of
    // case 0. The local batch ends with the constructor; only its encoded message stays, as the
    // input of the decode, run and raw read benchmarks.
    Fixture() {
        ORVA_Msg_CreateDataHandle(0x600, &nested.m_hData);
        ORVA_Msg_PutWString(nested.m_hData, 1, u"nested", 6);
        CConfigBatchCommands batch(2);
        bReady = FillBatch(batch, nested) && batch.Encode(encoded) == kOk;
    }
};

Fixture& Shared() {
    // Built on the first call and then reused. The benchmarks call Shared() before their timed
    // loops, so the build is not measured, and inside a loop the call costs little more than a
    // check that the object exists.
    static Fixture s_Fixture;
    return s_Fixture;
}

void PerCommand(benchmark::State& state) {
    // The flags multiply the count by the iterations, divide by the elapsed time and invert the
    // result, giving seconds per command. An iteration of 500 us gives 1000 / 0.0005 s = 2,000,000
    // per second, inverted to 500 ns. The library uses CPU time here, while the closing table uses
    // real time.
    state.counters["per_cmd"] = benchmark::Counter(static_cast<double>(kCommands),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_ModelEncode(benchmark::State& state) {
    CConfigBatchCommands batch(2);
    // Needs only the nested message, so it tests its own FillBatch result and not bReady. The
    // batch is filled once and encoded again in each iteration, so building the commands stays out
    // of the figure.
    if (!FillBatch(batch, Shared().nested)) return state.SkipWithError("batch not built");
    for (auto _ : state) {
        // A new wrapper per iteration keeps one encoding from adding to the last; its construction
        // and destruction are part of the measured time.
        ORVA_DataHandleWrapper out;
        benchmark::DoNotOptimize(batch.Encode(out));
    }
    PerCommand(state);
}
BENCHMARK(BM_ModelEncode);

void BM_ModelDecode(benchmark::State& state) {
    if (!Shared().bReady) return state.SkipWithError("received batch not built");
    for (auto _ : state) {
        // Constructing the batch from the message does the decoding. The batch is destroyed within
        // the iteration, so releasing the decoded commands is timed too.
        CConfigBatchCommands batch(Shared().encoded);
        benchmark::DoNotOptimize(batch.GetCommands().size());
    }
    PerCommand(state);
}
BENCHMARK(BM_ModelDecode);

void BM_ModelRunBatch(benchmark::State& state) {
    if (!Shared().bReady) return state.SkipWithError("received batch not built");
    ImmediateHandler handler;
    ORVA_DataHandleWrapper in;
    // The input is shared once, outside the loop, and the same message is decoded in each
    // iteration; only the output is new.
    ORVA_Msg_ShareDataHandle(Shared().encoded.m_hData, &in.m_hData);
    for (auto _ : state) {
        ORVA_DataHandleWrapper out;
        benchmark::DoNotOptimize(RunConfigBatch(&in, &out, handler));
    }
    PerCommand(state);
}
BENCHMARK(BM_ModelRunBatch);

// Reference: the same layout with raw library calls (one text value each).
void BM_RawBuild(benchmark::State& state) {
    ORVA_Context ctx{};
    for (auto _ : state) {
        MsgDataHandle hBatch{};
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &hBatch);
        ORVA_Msg_PutUInt32(hBatch, ID_DATA_CONFIG_MANAGER_ID, 2);
        // The context group goes in as well, so that the reference message has the batch's header
        // and not just its commands.
        benchmark::DoNotOptimize(PutOrvaContextGroup(hBatch, ID_GROUP_BATCH_CONTEXT, ctx));
        for (int i = 0; i < kCommands; ++i) {
            MsgDataHandle hCommand{}, hValue{};
            ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &hCommand);
            ORVA_Msg_PutInt32(hCommand, ID_DATA_CONFIG_COMMAND_TYPE, 2);
            ORVA_Msg_PutUInt32(hCommand, ID_DATA_CONFIG_ID, static_cast<uint32_t>(i));
            ORVA_Msg_PutInt32(hCommand, ID_DATA_CONFIG_RESULT, 0x20FF0000);
            ORVA_Msg_PutInt32(hCommand, ID_DATA_CONFIG_VALUE_TYPE, 11);
            ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &hValue);
            ORVA_Msg_PutWString(hValue, ID_DATA_CONFIG_VALUE, u"ORVA_CFG_SAMPLE_VALUE", 21);
            // Filled from the inside out: the value is complete before it enters the command, and
            // the command before it enters the batch. The result then doesn't depend on whether
            // PutData copies or shares.
            ORVA_Msg_PutData(hCommand, hValue);
            ORVA_Msg_PutData(hBatch, hCommand);
            // Released in each pass; otherwise one iteration would leave 2,000 handles open.
            ORVA_Msg_DestroyDataHandle(&hValue);
            ORVA_Msg_DestroyDataHandle(&hCommand);
        }
        ORVA_Msg_DestroyDataHandle(&hBatch);
    }
    PerCommand(state);
}
BENCHMARK(BM_RawBuild);

void BM_RawRead(benchmark::State& state) {
    if (!Shared().bReady) return state.SkipWithError("received batch not built");
    // Borrowed from the fixture, which still owns it, so it must not be destroyed here.
    const MsgDataHandle hBatch = Shared().encoded.m_hData;
    for (auto _ : state) {
        uint32_t uiCount = 0;
        ORVA_Msg_GetSizeOf(hBatch, ID_GROUP_CONFIG_COMMAND, &uiCount);
        for (uint32_t i = 0; i < uiCount; ++i) {
            MsgDataHandle hCommand{};
            ORVA_Msg_CreateDataHandle(0, &hCommand);
            ORVA_Msg_GetDataAt(hBatch, ID_GROUP_CONFIG_COMMAND, i, &hCommand);
            uint32_t uiID = 0;
            int32_t iType = 0, iResult = 0, iValueType = 0;
            ORVA_Msg_GetInt32At(hCommand, ID_DATA_CONFIG_COMMAND_TYPE, 0, &iType);
            ORVA_Msg_GetUInt32At(hCommand, ID_DATA_CONFIG_ID, 0, &uiID);
            ORVA_Msg_GetInt32At(hCommand, ID_DATA_CONFIG_RESULT, 0, &iResult);
            ORVA_Msg_GetInt32At(hCommand, ID_DATA_CONFIG_VALUE_TYPE, 0, &iValueType);
            // Adding the four fields into one sink keeps the reads from being dropped. The value
            // itself is not fetched, so this reference covers the header fields only.
            benchmark::DoNotOptimize(iType + static_cast<int32_t>(uiID) + iResult + iValueType);
            ORVA_Msg_DestroyDataHandle(&hCommand);
        }
    }
    PerCommand(state);
}
BENCHMARK(BM_RawRead);

// Keeps each run's time per iteration (ns) for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    explicit TableReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows such as mean or median are left out, as are runs without iterations.
            // With repetitions, the last one overwrites the earlier times.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                // The adjusted time is in the run's own unit, and the multiplier is that unit's
                // count per second. 250 us becomes 250 * 1e9 / 1e6 = 250,000 ns.
                m_Times[run.benchmark_name()] = run.GetAdjustedRealTime() * 1e9 /
                                                 benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        // The base class prints the normal rows; without this call only the closing table would
        // appear.
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintTable() const {
        struct Line { const char* pszName; const char* pszRef; };
        // The batch run also decodes, but is set against the build reference alone, so its ratio
        // includes work that reference doesn't do.
        const Line lines[] = {{"BM_ModelEncode", "BM_RawBuild"},
                              {"BM_ModelDecode", "BM_RawRead"},
                              {"BM_ModelRunBatch", "BM_RawBuild"}};
        std::printf("\n%-18s %-12s %12s %14s %10s\n", "benchmark", "reference", "ns/command", "ref ns/command",
                    "ratio");
        for (const Line& line : lines) {
            auto it = m_Times.find(line.pszName);
            auto ref = m_Times.find(line.pszRef);
            // A benchmark filter or a skipped benchmark can leave either time missing; that line
            // is then omitted.
            if (it == m_Times.end() || ref == m_Times.end()) continue;
            // 600,000 ns against 200,000 ns per iteration prints 600.0, 200.0 and a ratio of 3.00.
            std::printf("%-18s %-12s %12.1f %14.1f %10.2f\n", line.pszName, line.pszRef, it->second / kCommands,
                        ref->second / kCommands, it->second / ref->second);
        }
    }

private:
    std::map<std::string, double> m_Times;
};

} // namespace

int main(int argc, char** argv) {
    // Removes the library's own flags from argv, so whatever is left for the next check is unknown
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, which fills the reporter's times.
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
