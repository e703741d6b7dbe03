// OrvaDataCrypto throughput against raw Nettle ARCFOUR over the same 16 MiB
// buffer, measured in the same run.
//
// OrvaDataCryptoVsNettle interleaves one call of each per iteration (so both
// see the same machine state) and reports "ratio" = reference time / routine
// time: 1.0 means no overhead; the goal is at least 0.9. The reference does
// what any minimal implementation must: derive the key (MD5) and run one
// RC4 pass into an output buffer it allocates.
#include "util_OrvaDataCrypto.h"

#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSize = 16u << 20;
const char kPassword[] = "benchmark password";

const std::vector<uint8_t>& Input() {
    static const std::vector<uint8_t> s_Input = [] {
        std::vector<uint8_t> vec(kSize);
        for (size_t i = 0; i < vec.size(); ++i) vec[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
        return vec;
    }();
    return s_Input;
}

// Key derivation, allocation of the output and one RC4 pass.
uint8_t* RawNettle(const uint8_t* pInput, size_t uiSize) {
    md5_ctx hash;
    md5_init(&hash);
    md5_update(&hash, std::strlen(kPassword), reinterpret_cast<const uint8_t*>(kPassword));
    uint8_t key[MD5_DIGEST_SIZE];
    md5_digest(&hash, sizeof(key), key);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, sizeof(key), key);
    uint8_t* pOut = static_cast<uint8_t*>(std::malloc(uiSize));
    if (pOut != nullptr) arcfour_crypt(&rc4, uiSize, pOut, pInput);
    return pOut;
}

void BM_RawNettleArcfour(benchmark::State& state) {
    const std::vector<uint8_t>& vecInput = Input();
    for (auto _ : state) {
        uint8_t* pOut = RawNettle(vecInput.data(), vecInput.size());
        benchmark::DoNotOptimize(pOut);
        std::free(pOut);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_OrvaDataCrypto(benchmark::State& state) {
    const std::vector<uint8_t>& vecInput = Input();
    for (auto _ : state) {
        std::shared_ptr<uint8_t> spOut;
        uint32_t uiOutSize = 0;
        if (!EncryptData(kPassword, vecInput.data(), kSize, spOut, uiOutSize)) state.SkipWithError("EncryptData failed");
        benchmark::DoNotOptimize(spOut.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_OrvaDataCryptoVsNettle(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::vector<uint8_t>& vecInput = Input();
    double dRoutine = 0, dReference = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        {
            std::shared_ptr<uint8_t> spOut;
            uint32_t uiOutSize = 0;
            if (!EncryptData(kPassword, vecInput.data(), kSize, spOut, uiOutSize)) state.SkipWithError("EncryptData failed");
            benchmark::DoNotOptimize(spOut.get());
        }
        Clock::time_point t1 = Clock::now();
        uint8_t* pOut = RawNettle(vecInput.data(), vecInput.size());
        benchmark::DoNotOptimize(pOut);
        std::free(pOut);
        Clock::time_point t2 = Clock::now();
        dRoutine += std::chrono::duration<double>(t1 - t0).count();
        dReference += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
    state.counters["ratio"] = dRoutine > 0 ? dReference / dRoutine : 0;
    state.counters["routine_MiB/s"] = dRoutine > 0 ? state.iterations() * 16.0 / dRoutine : 0;
    state.counters["nettle_MiB/s"] = dReference > 0 ? state.iterations() * 16.0 / dReference : 0;
}

} // namespace

BENCHMARK(BM_RawNettleArcfour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrvaDataCrypto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrvaDataCryptoVsNettle)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
