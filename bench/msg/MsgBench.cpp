// MsgBench.cpp - cost of the message library: a 10,000-field message put,
// serialised and loaded (bytes/s, fields/s), a 10-field message to show the
// per-call cost of handle validation and field lookup, and handle sharing.
//
// Reference measured in the same run: a memcpy of the same serialised bytes
// into a fresh buffer, the floor of any serialise + load. The cases that have
// one interleave one reference copy with each iteration (so both see the same
// machine state), time the routine alone, and report "ratio" = reference
// time / routine time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "ORVA_Msg.h"

namespace {

constexpr uint32_t kLargeFields = 10000;
constexpr uint32_t kSmallFields = 10;

// One value per field, kinds in turn: the mix of a configuration batch.
void FillMessage(MsgDataHandle h, uint32_t uiFields) {
    static const char szText[] = "ORVA_CFG_IMPORT_MODE";
    static const char16_t wszText[] = u"C:\\Program Files\\Orva\\pattern";
    for (uint32_t i = 0; i < uiFields; ++i) {
        const uint32_t uiField = 0x70000u + i;
        switch (i % 3) {
        case 0: ORVA_Msg_PutUInt32(h, uiField, i); break;
        case 1: ORVA_Msg_PutString(h, uiField, szText, sizeof(szText) - 1); break;
        default: ORVA_Msg_PutWString(h, uiField, wszText, sizeof(wszText) / 2 - 1); break;
        }
    }
}

uint32_t SerialisedSize(uint32_t uiFields) {
    MsgDataHandle h{};
    ORVA_Msg_CreateDataHandle(1, &h);
    FillMessage(h, uiFields);
    uint32_t uiLength = 0;
    ORVA_Msg_GetDataLen(h, &uiLength);
    ORVA_Msg_DestroyDataHandle(&h);
    return uiLength;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0, Clock::time_point t1) { return std::chrono::duration<double>(t1 - t0).count(); }

// The reference: copy uiBytes into a fresh buffer.
void ReferenceCopy(const std::vector<uint8_t>& source) {
    std::unique_ptr<uint8_t[]> pCopy(new uint8_t[source.size()]);
    std::memcpy(pCopy.get(), source.data(), source.size());
    benchmark::DoNotOptimize(pCopy.get());
    benchmark::ClobberMemory();
}

void ReportRatio(benchmark::State& state, double dRoutine, double dReference) {
    state.counters["ratio"] = dRoutine > 0 ? dReference / dRoutine : 0;
}

// Create, put every field, serialise, load into a second message, destroy both.
void RoundTrip(benchmark::State& state, uint32_t uiFields) {
    const uint32_t uiBytes = SerialisedSize(uiFields);
    const std::vector<uint8_t> reference(uiBytes, 0x5A);
    double dRoutine = 0, dReference = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        MsgDataHandle h{}, hLoaded{};
        ORVA_Msg_CreateDataHandle(1, &h);
        FillMessage(h, uiFields);
        const void* pStart = nullptr;
        uint32_t uiLength = 0;
        ORVA_Msg_GetStartAddress(h, &pStart);
        ORVA_Msg_GetDataLen(h, &uiLength);
        ORVA_Msg_CreateDataHandle(0, &hLoaded);
        if (ORVA_Msg_Load(hLoaded, pStart, uiLength) != ORVA_MSG_OK) state.SkipWithError("load failed");
        ORVA_Msg_DestroyDataHandle(&h);
        ORVA_Msg_DestroyDataHandle(&hLoaded);
        const Clock::time_point t1 = Clock::now();
        ReferenceCopy(reference);
        const Clock::time_point t2 = Clock::now();
        dRoutine += Seconds(t0, t1);
        dReference += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * uiBytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * uiFields);
    ReportRatio(state, dRoutine, dReference);
}

void BM_RoundTrip_10000Fields(benchmark::State& state) { RoundTrip(state, kLargeFields); }
void BM_RoundTrip_10Fields(benchmark::State& state) { RoundTrip(state, kSmallFields); }

// The phases of the large case apart.
void BM_Put_10000Fields(benchmark::State& state) {
    for (auto _ : state) {
        MsgDataHandle h{};
        ORVA_Msg_CreateDataHandle(1, &h);
        FillMessage(h, kLargeFields);
        ORVA_Msg_DestroyDataHandle(&h);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLargeFields);
}

void BM_Serialise_10000Fields(benchmark::State& state) {
    MsgDataHandle h{};
    ORVA_Msg_CreateDataHandle(1, &h);
    FillMessage(h, kLargeFields);
    uint32_t uiLength = 0;
    ORVA_Msg_GetDataLen(h, &uiLength);
    const std::vector<uint8_t> reference(uiLength, 0x5A);
    double dRoutine = 0, dReference = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        ORVA_Msg_PutUInt32(h, 1, 1); // a change, so the cache must be rebuilt
        // The bytes themselves: GetDataLen alone may count them without
        // writing them.
        const void* pStart = nullptr;
        ORVA_Msg_GetStartAddress(h, &pStart);
        benchmark::DoNotOptimize(pStart);
        ORVA_Msg_GetDataLen(h, &uiLength);
        const Clock::time_point t1 = Clock::now();
        ReferenceCopy(reference);
        const Clock::time_point t2 = Clock::now();
        dRoutine += Seconds(t0, t1);
        dReference += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * uiLength);
    ReportRatio(state, dRoutine, dReference);
    ORVA_Msg_DestroyDataHandle(&h);
}

void BM_Load_10000Fields(benchmark::State& state) {
    MsgDataHandle h{}, hLoaded{};
    ORVA_Msg_CreateDataHandle(1, &h);
    FillMessage(h, kLargeFields);
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    ORVA_Msg_GetStartAddress(h, &pStart);
    ORVA_Msg_GetDataLen(h, &uiLength);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(pStart), static_cast<const uint8_t*>(pStart) + uiLength);
    ORVA_Msg_CreateDataHandle(0, &hLoaded);
    double dRoutine = 0, dReference = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (ORVA_Msg_Load(hLoaded, bytes.data(), uiLength) != ORVA_MSG_OK) state.SkipWithError("load failed");
        const Clock::time_point t1 = Clock::now();
        ReferenceCopy(bytes);
        const Clock::time_point t2 = Clock::now();
        dRoutine += Seconds(t0, t1);
        dReference += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * uiLength);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLargeFields);
    ReportRatio(state, dRoutine, dReference);
    ORVA_Msg_DestroyDataHandle(&h);
    ORVA_Msg_DestroyDataHandle(&hLoaded);
}

// Per-call cost: handle validation + field lookup + copy out.
void BM_GetUInt32_10Fields(benchmark::State& state) {
    MsgDataHandle h{};
    ORVA_Msg_CreateDataHandle(1, &h);
    FillMessage(h, kSmallFields);
    uint32_t uiValue = 0, i = 0;
    for (auto _ : state) {
        ORVA_Msg_GetUInt32At(h, 0x70000u + (i++ % 4) * 3, 0, &uiValue);
        benchmark::DoNotOptimize(uiValue);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    ORVA_Msg_DestroyDataHandle(&h);
}

void BM_GetUInt32_10000Fields(benchmark::State& state) {
    MsgDataHandle h{};
    ORVA_Msg_CreateDataHandle(1, &h);
    FillMessage(h, kLargeFields);
    uint32_t uiValue = 0, i = 0;
    for (auto _ : state) {
        ORVA_Msg_GetUInt32At(h, 0x70000u + (i++ % 3333) * 3, 0, &uiValue);
        benchmark::DoNotOptimize(uiValue);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    ORVA_Msg_DestroyDataHandle(&h);
}

void BM_ShareDestroy(benchmark::State& state) {
    static MsgDataHandle s_h{};
    if (state.thread_index() == 0) ORVA_Msg_CreateDataHandle(1, &s_h);
    for (auto _ : state) {
        MsgDataHandle hShare{};
        ORVA_Msg_ShareDataHandle(s_h, &hShare);
        ORVA_Msg_DestroyDataHandle(&hShare);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    if (state.thread_index() == 0) ORVA_Msg_DestroyDataHandle(&s_h);
}

BENCHMARK(BM_RoundTrip_10000Fields)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Put_10000Fields)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Serialise_10000Fields)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load_10000Fields)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTrip_10Fields)->UseManualTime();
BENCHMARK(BM_GetUInt32_10Fields);
BENCHMARK(BM_GetUInt32_10000Fields);
BENCHMARK(BM_ShareDestroy)->Threads(1)->Threads(4);

} // namespace

BENCHMARK_MAIN();
