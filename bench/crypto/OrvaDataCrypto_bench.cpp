// OrvaDataCrypto throughput against raw Nettle ARCFOUR and against memcpy of
// the same bytes, measured in the same run.
//
// The routine seals by XOR with the key stream it keeps per key, so a warm
// seal should cost about what copying the bytes costs. The cases interleave
// one call of each contender per sample (so all see the same machine state);
// small sizes repeat each call within a sample so that the clock's own cost
// does not dominate (a sample is as many calls as make about 1 MiB, so the
// time column is per sample; routine_us is the time of one call). Counters:
//   vs_nettle  = raw Nettle time / routine time (how many times faster than
//                one RC4 pass; the old routine was about 1.0)
//   vs_memcpy  = routine time / memcpy time (times the floor; 1.0 is the floor)
//   routine_MiB/s, nettle_MiB/s, memcpy_MiB/s
// The references do what any minimal implementation must: Nettle derives the
// key (MD5), allocates the output and runs one RC4 pass; the floor allocates
// the output and copies the input into it.
//
//   BM_Seal/<bytes>/<p>    EncryptData, key stream warm; p = 0 the default
//                          password (what the stores use), 1 a given one
//   BM_OpenInPlace/<bytes> OrvaDataCryptoInPlace (how the stores read), warm,
//                          default password, against Nettle in place
//   BM_SealCold/<bytes>    EncryptData right after the streams were released:
//                          the first seal with a key builds its stream
#include "util_OrvaDataCrypto.h"

#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMaxSize = 16u << 20;
const char kPassword[] = "benchmark password";

// The default password's text, for the references (the routine takes null).
const std::string& DefaultPasswordText() {
    static const std::string s_strPassword = [] {
        std::string str;
        if (!OrvaCryptoDetail::BuildDefaultPassword(std::getenv("ORVA_CFG_PASSWORD"), str)) str.clear();
        return str;
    }();
    return s_strPassword;
}

using Clock = std::chrono::steady_clock;

const std::vector<uint8_t>& Input() {
    static const std::vector<uint8_t> s_Input = [] {
        std::vector<uint8_t> vec(kMaxSize);
        for (size_t i = 0; i < vec.size(); ++i) vec[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
        return vec;
    }();
    return s_Input;
}

void DeriveRc4(arcfour_ctx& rc4, const char* pszPassword) {
    md5_ctx hash;
    md5_init(&hash);
    md5_update(&hash, std::strlen(pszPassword), reinterpret_cast<const uint8_t*>(pszPassword));
    uint8_t key[MD5_DIGEST_SIZE];
    md5_digest(&hash, sizeof(key), key);
    arcfour_set_key(&rc4, sizeof(key), key);
}

// Key derivation, allocation of the output and one RC4 pass.
uint8_t* RawNettle(const uint8_t* pInput, size_t uiSize, const char* pszPassword = kPassword) {
    arcfour_ctx rc4;
    DeriveRc4(rc4, pszPassword);
    uint8_t* pOut = static_cast<uint8_t*>(std::malloc(uiSize));
    if (pOut != nullptr) arcfour_crypt(&rc4, uiSize, pOut, pInput);
    return pOut;
}

// The floor: the output allocated and the bytes copied into it.
uint8_t* Floor(const uint8_t* pInput, size_t uiSize) {
    uint8_t* pOut = static_cast<uint8_t*>(std::malloc(uiSize));
    if (pOut != nullptr) std::memcpy(pOut, pInput, uiSize);
    return pOut;
}

bool Seal(const uint8_t* pInput, uint32_t uiSize, const char* pszPassword = kPassword) {
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiOutSize = 0;
    const bool bOk = EncryptData(pszPassword, pInput, uiSize, spOut, uiOutSize);
    benchmark::DoNotOptimize(spOut.get());
    return bOk;
}

// Calls per sample: enough that a sample covers about 1 MiB.
int Repeats(size_t uiSize) { return uiSize >= (1u << 20) ? 1 : static_cast<int>((1u << 20) / uiSize); }

template <typename F>
double TimeRepeated(int iRepeats, F&& f) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < iRepeats; ++i) f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void SetRateCounters(benchmark::State& state, double dRoutine, double dNettle, double dFloor, size_t uiSize,
                     int iRepeats) {
    const double dCalls = static_cast<double>(state.iterations()) * iRepeats;
    const double dMiB = dCalls * uiSize / (1u << 20);
    state.counters["routine_us"] = dCalls > 0 ? dRoutine * 1e6 / dCalls : 0;
    state.counters["vs_nettle"] = dRoutine > 0 ? dNettle / dRoutine : 0;
    if (dFloor > 0) state.counters["vs_memcpy"] = dRoutine / dFloor;
    state.counters["routine_MiB/s"] = dRoutine > 0 ? dMiB / dRoutine : 0;
    state.counters["nettle_MiB/s"] = dNettle > 0 ? dMiB / dNettle : 0;
    if (dFloor > 0) state.counters["memcpy_MiB/s"] = dMiB / dFloor;
}

void BM_RawNettleArcfour(benchmark::State& state) {
    const std::vector<uint8_t>& vecInput = Input();
    for (auto _ : state) {
        uint8_t* pOut = RawNettle(vecInput.data(), vecInput.size());
        benchmark::DoNotOptimize(pOut);
        std::free(pOut);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMaxSize);
}

void BM_OrvaDataCrypto(benchmark::State& state) {
    const std::vector<uint8_t>& vecInput = Input();
    for (auto _ : state)
        if (!Seal(vecInput.data(), kMaxSize)) state.SkipWithError("EncryptData failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMaxSize);
}

void BM_Seal(benchmark::State& state) {
    const size_t uiSize = static_cast<size_t>(state.range(0));
    const bool bDefault = state.range(1) == 0;
    const char* pszRoutinePassword = bDefault ? nullptr : kPassword;
    const char* pszReferencePassword = bDefault ? DefaultPasswordText().c_str() : kPassword;
    const uint8_t* pInput = Input().data();
    const int iRepeats = Repeats(uiSize);
    bool bOk = Seal(pInput, static_cast<uint32_t>(uiSize), pszRoutinePassword); // warms the stream
    double dRoutine = 0, dNettle = 0, dFloor = 0;
    for (auto _ : state) {
        const double d =
            TimeRepeated(iRepeats, [&] { bOk &= Seal(pInput, static_cast<uint32_t>(uiSize), pszRoutinePassword); });
        dRoutine += d;
        dNettle += TimeRepeated(iRepeats, [&] {
            uint8_t* pOut = RawNettle(pInput, uiSize, pszReferencePassword);
            benchmark::DoNotOptimize(pOut);
            std::free(pOut);
        });
        dFloor += TimeRepeated(iRepeats, [&] {
            uint8_t* pOut = Floor(pInput, uiSize);
            benchmark::DoNotOptimize(pOut);
            std::free(pOut);
        });
        state.SetIterationTime(d);
    }
    if (!bOk) state.SkipWithError("EncryptData failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * iRepeats * static_cast<int64_t>(uiSize));
    SetRateCounters(state, dRoutine, dNettle, dFloor, uiSize, iRepeats);
}

void BM_OpenInPlace(benchmark::State& state) {
    const size_t uiSize = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> vecData(Input().begin(), Input().begin() + static_cast<ptrdiff_t>(uiSize));
    const int iRepeats = Repeats(uiSize);
    bool bOk = OrvaDataCryptoInPlace(false, nullptr, vecData.data(), static_cast<uint32_t>(uiSize)); // warm
    double dRoutine = 0, dNettle = 0;
    for (auto _ : state) {
        const double d = TimeRepeated(iRepeats, [&] {
            bOk &= OrvaDataCryptoInPlace(false, nullptr, vecData.data(), static_cast<uint32_t>(uiSize));
            benchmark::ClobberMemory();
        });
        dRoutine += d;
        dNettle += TimeRepeated(iRepeats, [&] {
            arcfour_ctx rc4;
            DeriveRc4(rc4, DefaultPasswordText().c_str());
            arcfour_crypt(&rc4, uiSize, vecData.data(), vecData.data());
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(d);
    }
    if (!bOk) state.SkipWithError("OrvaDataCryptoInPlace failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * iRepeats * static_cast<int64_t>(uiSize));
    SetRateCounters(state, dRoutine, dNettle, 0, uiSize, iRepeats);
}

void BM_SealCold(benchmark::State& state) {
    const size_t uiSize = static_cast<size_t>(state.range(0));
    const uint8_t* pInput = Input().data();
    double dRoutine = 0, dNettle = 0;
    bool bOk = true;
    for (auto _ : state) {
        OrvaDataCryptoReleaseKeyStreams();
        const double d = TimeRepeated(1, [&] { bOk &= Seal(pInput, static_cast<uint32_t>(uiSize)); });
        dRoutine += d;
        dNettle += TimeRepeated(1, [&] {
            uint8_t* pOut = RawNettle(pInput, uiSize);
            benchmark::DoNotOptimize(pOut);
            std::free(pOut);
        });
        state.SetIterationTime(d);
    }
    if (!bOk) state.SkipWithError("EncryptData failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(uiSize));
    SetRateCounters(state, dRoutine, dNettle, 0, uiSize, 1);
}

} // namespace

BENCHMARK(BM_RawNettleArcfour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrvaDataCrypto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seal)
    ->ArgsProduct({{1 << 10, 64 << 10, 4 << 20, 16 << 20}, {0}})
    ->Args({1 << 10, 1})
    ->Args({4 << 20, 1})
    ->UseManualTime()->MinTime(0.05)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenInPlace)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20)->Arg(16 << 20)->UseManualTime()->MinTime(0.05)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealCold)->Arg(64 << 10)->Arg(4 << 20)->Arg(16 << 20)->UseManualTime()->MinTime(0.05)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
