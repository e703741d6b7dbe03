// BatchMemory_bench - heap memory per command at every stage a batch goes
// through, for batches of 10,000, 100,000 and 1,000,000 commands (sets with
// short text values and gets, alternately):
//
//   build      CConfigBatchCommands + AddTextCommand per command
//   encode     CConfigBatchCommands::Encode into a message
//   serialise  ORVA_Msg_GetStartAddress / GetDataLen of that message
//   load       ORVA_Msg_Load of those bytes into a new message
//   decode     CConfigBatchCommands from the loaded message
//   run        RunCommands against a handler that answers at once (a get
//              answers a short text through the command's setter)
//   reply      Encode of the batch that ran
//
// The pipeline releases each stage's input once the next stage has consumed
// it, as a request handler would (the loaded message stays while its decoded
// batch lives, since decoded commands may share data with it).
//
// Every heap block of the process goes through the counting malloc family
// below (the message library's and the C++ runtime's too: the executable's
// definitions take precedence for every shared object, and operator new
// calls malloc). A block is counted as malloc reserves it:
// malloc_usable_size plus its 8-byte header. Per stage and per command:
//   alloc_B   bytes allocated during the stage (transient ones included)
//   peak_B    highest live heap during the stage, above the live heap at its start
//   kept_B    live heap at its end, above the live heap at its start
//   allocs    number of allocations
// The floor, measured in the same run:
//   floor_ser_B     the batch's serialised bytes / command count
//   floor_struct_B  bytes per element of an array of a plain struct
//                   {int32 type; uint32 id; int32 result; uint16 length;
//                   char16_t text[8]} (the content of one command)
// and the ratios peak_x = peak_B / floor_ser_B, alloc_x = alloc_B /
// floor_ser_B. The "pipeline" case is the whole path's highest live heap
// (every stage's objects that are still alive counted) per command.
//
// The handle registry of the message library keeps its slot chunks for the
// life of the process (its capacity only grows), so a stage shows the slots
// of its live handles only when it passes the process's earlier high-water
// mark. For figures independent of case order, run one case per process:
//   BatchMemory_bench --benchmark_filter='BM_BatchMemory/decode/1000000$'
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "model/CConfigBatchCommands.h"
#include "model/IConfigCommandHandler.h"

// ---- counting allocator -------------------------------------------------

// The C allocator's entry points, replaced below for the whole process.
extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t n);
void* __libc_memalign(size_t align, size_t n);
void __libc_free(void* p);
}

namespace {

std::atomic<int64_t> g_llLive{0};
std::atomic<int64_t> g_llPeak{0};
std::atomic<int64_t> g_llAllocated{0};
std::atomic<int64_t> g_llCount{0};

constexpr int64_t kMallocHeader = sizeof(size_t);

inline int64_t BlockBytes(void* p) noexcept {
    return static_cast<int64_t>(malloc_usable_size(p)) + kMallocHeader;
}

inline void Grow(int64_t llBytes) noexcept {
    const int64_t llLive = g_llLive.fetch_add(llBytes, std::memory_order_relaxed) + llBytes;
    int64_t llPeak = g_llPeak.load(std::memory_order_relaxed);
    while (llLive > llPeak && !g_llPeak.compare_exchange_weak(llPeak, llLive, std::memory_order_relaxed)) {
    }
}

inline void* Counted(void* p) noexcept {
    if (p == nullptr) return p;
    const int64_t llBytes = BlockBytes(p);
    g_llAllocated.fetch_add(llBytes, std::memory_order_relaxed);
    g_llCount.fetch_add(1, std::memory_order_relaxed);
    Grow(llBytes);
    return p;
}

} // namespace

// Every heap block of the process (operator new calls malloc) goes through
// these. A realloc counts as one allocation of the bytes it added.
extern "C" {
void* malloc(size_t n) { return Counted(__libc_malloc(n)); }
void* calloc(size_t n, size_t size) { return Counted(__libc_calloc(n, size)); }
void* memalign(size_t align, size_t n) { return Counted(__libc_memalign(align, n)); }
void* aligned_alloc(size_t align, size_t n) { return Counted(__libc_memalign(align, n)); }
int posix_memalign(void** pp, size_t align, size_t n) {
    if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
    void* p = Counted(__libc_memalign(align, n));
    if (p == nullptr) return ENOMEM;
    *pp = p;
    return 0;
}
void free(void* p) {
    if (p == nullptr) return;
    g_llLive.fetch_sub(BlockBytes(p), std::memory_order_relaxed);
    __libc_free(p);
}
void* realloc(void* p, size_t n) {
    if (p == nullptr) return malloc(n);
    if (n == 0) {
        free(p);
        return nullptr;
    }
    const int64_t llBefore = BlockBytes(p);
    // glibc keeps a block's size word just below it; bit 1 marks a block of
    // its own mapping, which realloc grows by remapping its pages.
    const bool bMapped = (reinterpret_cast<const size_t*>(p)[-1] & 2) != 0;
    void* pNew = __libc_realloc(p, n);
    if (pNew == nullptr) return nullptr;
    const int64_t llAfter = BlockBytes(pNew);
    if (llAfter > llBefore) g_llAllocated.fetch_add(llAfter - llBefore, std::memory_order_relaxed);
    g_llCount.fetch_add(1, std::memory_order_relaxed);
    if (pNew != p && !bMapped) {
        // Copied to a new block: old and new were both live for a moment.
        Grow(llAfter);
        g_llLive.fetch_sub(llBefore, std::memory_order_relaxed);
    } else if (llAfter >= llBefore) {
        Grow(llAfter - llBefore);
    } else {
        g_llLive.fetch_sub(llBefore - llAfter, std::memory_order_relaxed);
    }
    return pNew;
}

}

// ---- the pipeline -------------------------------------------------------

namespace {

constexpr int32_t kOk = 0x20FF0000;
constexpr int32_t kCmdSet = 2;
constexpr int32_t kCmdGet = 4;
constexpr size_t kTextChars = 8;

// The content of one command as a plain record: the floor of any in-memory form.
struct PlainCommand {
    int32_t iType;
    uint32_t uiID;
    int32_t iResult;
    uint16_t usLength;
    char16_t wszText[kTextChars];
};

// A set's value: "value" and three digits, 8 characters.
std::u16string SetText(size_t i) {
    std::u16string wstrText = u"value000";
    wstrText[5] = static_cast<char16_t>(u'0' + i / 100 % 10);
    wstrText[6] = static_cast<char16_t>(u'0' + i / 10 % 10);
    wstrText[7] = static_cast<char16_t>(u'0' + i % 10);
    return wstrText;
}

class ImmediateHandler : public IConfigCommandHandler {
public:
    int32_t HandleAdd(IConfigCommand*) override { return kOk; }
    int32_t HandleSet(IConfigCommand*) override { return kOk; }
    int32_t HandleRemove(IConfigCommand*) override { return kOk; }
    int32_t HandleGet(IConfigCommand* p) override { return p->SetWString(m_wstrAnswer); }
    int32_t HandleType5(IConfigCommand*) override { return kOk; }
    int32_t HandleType6(IConfigCommand*) override { return kOk; }

private:
    const std::u16string m_wstrAnswer = u"answer";
};

enum EStage { kBuild, kEncode, kSerialise, kLoad, kDecode, kRun, kReply, kStageCount };
const char* const kStageNames[kStageCount] = {"build", "encode", "serialise", "load", "decode", "run", "reply"};

struct StageFigures {
    int64_t llAllocated = 0;
    int64_t llPeak = 0;
    int64_t llKept = 0;
    int64_t llCount = 0;
    double dSeconds = 0;
};

// Brackets one stage: the counters at its start, then the differences.
class StageMeter {
public:
    StageMeter() {
        m_llLive0 = g_llLive.load(std::memory_order_relaxed);
        g_llPeak.store(m_llLive0, std::memory_order_relaxed);
        m_llAllocated0 = g_llAllocated.load(std::memory_order_relaxed);
        m_llCount0 = g_llCount.load(std::memory_order_relaxed);
        m_t0 = std::chrono::steady_clock::now();
    }
    StageFigures Finish() const {
        StageFigures f;
        f.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_t0).count();
        f.llAllocated = g_llAllocated.load(std::memory_order_relaxed) - m_llAllocated0;
        f.llPeak = g_llPeak.load(std::memory_order_relaxed) - m_llLive0;
        f.llKept = g_llLive.load(std::memory_order_relaxed) - m_llLive0;
        f.llCount = g_llCount.load(std::memory_order_relaxed) - m_llCount0;
        return f;
    }

private:
    int64_t m_llLive0, m_llAllocated0, m_llCount0;
    std::chrono::steady_clock::time_point m_t0;
};

struct PipelineResult {
    StageFigures stages[kStageCount];
    int64_t llPipelinePeak = 0;    // highest live heap of the whole path, above its start
    uint32_t uiSerialisedBytes = 0;
    bool bOk = false;
    std::string strError;
};

PipelineResult RunPipeline(size_t nCommands) {
    PipelineResult r;
    const int64_t llLiveStart = g_llLive.load(std::memory_order_relaxed);
    int64_t llPipelinePeak = 0;
    auto track = [&](const StageFigures& f, int64_t llLiveAtStart) {
        llPipelinePeak = std::max(llPipelinePeak, llLiveAtStart - llLiveStart + f.llPeak);
    };
    // The texts are made before the build is measured: they are the caller's.
    std::vector<std::u16string> texts;
    texts.reserve(nCommands);
    for (size_t i = 0; i < nCommands; ++i) texts.push_back(i % 2 == 0 ? SetText(i) : std::u16string());

    auto upBatch = std::make_unique<CConfigBatchCommands>(2);
    {
        const int64_t llLive = g_llLive.load(std::memory_order_relaxed);
        StageMeter meter;
        for (size_t i = 0; i < nCommands; ++i) {
            if (upBatch->AddTextCommand(i % 2 == 0 ? kCmdSet : kCmdGet, static_cast<uint32_t>(i), texts[i]) != kOk) {
                r.strError = "a command was refused";
                return r;
            }
        }
        r.stages[kBuild] = meter.Finish();
        track(r.stages[kBuild], llLive);
    }
    std::vector<std::u16string>().swap(texts);

    auto upEncoded = std::make_unique<ORVA_DataHandleWrapper>();
    {
        const int64_t llLive = g_llLive.load(std::memory_order_relaxed);
        StageMeter meter;
        const int32_t iEncode = upBatch->Encode(*upEncoded);
        r.stages[kEncode] = meter.Finish();
        track(r.stages[kEncode], llLive);
        if (iEncode != kOk) {
            r.strError = "encode failed";
            return r;
        }
    }
    upBatch.reset();

    const void* pStart = nullptr;
    {
        const int64_t llLive = g_llLive.load(std::memory_order_relaxed);
        StageMeter meter;
        const bool bOk = ORVA_Msg_GetStartAddress(upEncoded->m_hData, &pStart) == ORVA_MSG_OK &&
                         ORVA_Msg_GetDataLen(upEncoded->m_hData, &r.uiSerialisedBytes) == ORVA_MSG_OK;
        r.stages[kSerialise] = meter.Finish();
        track(r.stages[kSerialise], llLive);
        if (!bOk) {
            r.strError = "serialise failed";
            return r;
        }
    }

    auto upLoaded = std::make_unique<ORVA_DataHandleWrapper>();
    if (ORVA_Msg_CreateDataHandle(0, &upLoaded->m_hData) != ORVA_MSG_OK) {
        r.strError = "no message";
        return r;
    }
    {
        const int64_t llLive = g_llLive.load(std::memory_order_relaxed);
        StageMeter meter;
        const int32_t iLoad = ORVA_Msg_Load(upLoaded->m_hData, pStart, r.uiSerialisedBytes);
        r.stages[kLoad] = meter.Finish();
        track(r.stages[kLoad], llLive);
        if (iLoad != ORVA_MSG_OK) {
            r.strError = "load failed";
            return r;
        }
    }
    upEncoded.reset();

    std::unique_ptr<CConfigBatchCommands> upDecoded;
    {
        const int64_t llLive = g_llLive.load(std::memory_order_relaxed);
        StageMeter meter;
        upDecoded = std::make_unique<CConfigBatchCommands>(*upLoaded);
        r.stages[kDecode] = meter.Finish();
        track(r.stages[kDecode], llLive);
        if (!upDecoded->IsValid() || upDecoded->GetCommands().size() != nCommands) {
            r.strError = "decode lost commands";
            return r;
        }
    }

    {
        ImmediateHandler handler;
        const int64_t llLive = g_llLive.load(std::memory_order_relaxed);
        StageMeter meter;
        const int32_t iRun = upDecoded->RunCommands(handler);
        r.stages[kRun] = meter.Finish();
        track(r.stages[kRun], llLive);
        if (iRun < 0) {
            r.strError = "run failed";
            return r;
        }
    }

    auto upReply = std::make_unique<ORVA_DataHandleWrapper>();
    {
        const int64_t llLive = g_llLive.load(std::memory_order_relaxed);
        StageMeter meter;
        const int32_t iReply = upDecoded->Encode(*upReply);
        r.stages[kReply] = meter.Finish();
        track(r.stages[kReply], llLive);
        if (iReply != kOk) {
            r.strError = "reply encode failed";
            return r;
        }
    }
    r.llPipelinePeak = llPipelinePeak;
    r.bOk = true;
    return r;
}

// Bytes per element of the plain-record array, counted like everything else.
double PlainRecordBytes(size_t nCommands) {
    StageMeter meter;
    std::vector<PlainCommand> records(nCommands);
    benchmark::DoNotOptimize(records.data());
    return static_cast<double>(meter.Finish().llPeak) / static_cast<double>(nCommands);
}

void SetFloorCounters(benchmark::State& state, double dFloorSer, double dFloorStruct) {
    state.counters["floor_ser_B"] = dFloorSer;
    state.counters["floor_struct_B"] = dFloorStruct;
}

void BM_BatchMemory(benchmark::State& state, EStage eStage) {
    const size_t nCommands = static_cast<size_t>(state.range(0));
    StageFigures sum;
    double dFloorSer = 0;
    for (auto _ : state) {
        const PipelineResult r = RunPipeline(nCommands);
        if (!r.bOk) return state.SkipWithError(r.strError.c_str());
        const StageFigures& f = r.stages[eStage];
        sum.llAllocated += f.llAllocated;
        sum.llPeak += f.llPeak;
        sum.llKept += f.llKept;
        sum.llCount += f.llCount;
        dFloorSer = static_cast<double>(r.uiSerialisedBytes) / static_cast<double>(nCommands);
        state.SetIterationTime(f.dSeconds);
    }
    const double dPerCommand = static_cast<double>(state.iterations()) * static_cast<double>(nCommands);
    const double dAlloc = static_cast<double>(sum.llAllocated) / dPerCommand;
    const double dPeak = static_cast<double>(sum.llPeak) / dPerCommand;
    state.counters["alloc_B"] = dAlloc;
    state.counters["peak_B"] = dPeak;
    state.counters["kept_B"] = static_cast<double>(sum.llKept) / dPerCommand;
    state.counters["allocs"] = static_cast<double>(sum.llCount) / dPerCommand;
    SetFloorCounters(state, dFloorSer, PlainRecordBytes(nCommands));
    state.counters["peak_x"] = dPeak / dFloorSer;
    state.counters["alloc_x"] = dAlloc / dFloorSer;
}

void BM_BatchMemoryPipeline(benchmark::State& state) {
    const size_t nCommands = static_cast<size_t>(state.range(0));
    int64_t llPeak = 0;
    double dSeconds = 0, dFloorSer = 0;
    for (auto _ : state) {
        const PipelineResult r = RunPipeline(nCommands);
        if (!r.bOk) return state.SkipWithError(r.strError.c_str());
        llPeak += r.llPipelinePeak;
        double dIteration = 0;
        for (const StageFigures& f : r.stages) dIteration += f.dSeconds;
        dSeconds += dIteration;
        dFloorSer = static_cast<double>(r.uiSerialisedBytes) / static_cast<double>(nCommands);
        state.SetIterationTime(dIteration);
    }
    const double dPeak =
        static_cast<double>(llPeak) / (static_cast<double>(state.iterations()) * static_cast<double>(nCommands));
    state.counters["peak_B"] = dPeak;
    SetFloorCounters(state, dFloorSer, PlainRecordBytes(nCommands));
    state.counters["peak_x"] = dPeak / dFloorSer;
    benchmark::DoNotOptimize(dSeconds);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Registered per stage, so that each row of the table is one stage at one size.
const bool s_bRegistered = [] {
    for (int i = 0; i < kStageCount; ++i) {
        const EStage eStage = static_cast<EStage>(i);
        benchmark::RegisterBenchmark((std::string("BM_BatchMemory/") + kStageNames[i]).c_str(),
                                     [eStage](benchmark::State& state) { BM_BatchMemory(state, eStage); })
            ->Apply(Sizes);
    }
    benchmark::RegisterBenchmark("BM_BatchMemory/pipeline", BM_BatchMemoryPipeline)->Apply(Sizes);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
