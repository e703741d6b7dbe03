// What noticing another process's save costs a long-lived store.
//
// Before it answers a batch, the system configuration store asks whether its
// file is still the version it loaded (device, inode, size and modification
// time). Measured in one run:
//   FreshnessCheck  IsOwnFileChanged on an unchanged file (one stat)
//   RawStat         stat(2) of the same path: the floor of that check
//   StoreGet        one in-memory GetSysConfig on a store of 1,000 values
//   CheckedGet      the check and the get together, as a batch does them
//   FileLockCycle   taking and releasing the store file's lock, which every
//                   batch that changes something adds to its save
// "check_share" of CheckedGet is the share of the check in a checked get;
// "vs_raw_stat" of FreshnessCheck is the check against the bare stat.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OrvaResult.h"
#include "OsFileLock.h"
#include "SaveCfgHelper.h"
#include "store/StoreFile.h"
#include "sysconfig/SysConfigManager.h"

namespace {

constexpr size_t kValues = 1000;

struct Fixture {
    Fixture() {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "orva-fresh-XXXXXX").string();
        std::vector<char> buf(strTemplate.begin(), strTemplate.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr) return;
        path = buf.data();
        std::string strDoc = "<SysConfigManager><G>";
        for (size_t i = 0; i < kValues; ++i)
            strDoc += "<V" + std::to_string(i) + ">value " + std::to_string(i) + "</V" + std::to_string(i) + ">";
        strDoc += "</G></SysConfigManager>";
        const std::string strFolder = path.string();
        wstrFolder = std::u16string(strFolder.begin(), strFolder.end());
        SaveCfgHelper helper(strDoc);
        if (!helper.Save(StoreFile::BuildPath(wstrFolder, u"system_config.cfg"), false)) return;
        store = std::make_unique<SysConfigManager>(wstrFolder, u"system_config.cfg");
        bReady = store->Initialize();
    }
    ~Fixture() {
        store.reset();
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
    std::u16string wstrFolder;
    std::unique_ptr<SysConfigManager> store;
    bool bReady = false;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double TimeOf(const std::function<void()>& fn, int iRounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iRounds; ++i) fn();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / iRounds;
}

void FreshnessCheck(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.bReady) return state.SkipWithError("fixture");
    const std::string strPath = (f.path / "system_config.cfg").string();
    for (auto _ : state) benchmark::DoNotOptimize(f.store->IsOwnFileChanged());
    const double dCheck = TimeOf([&] { benchmark::DoNotOptimize(f.store->IsOwnFileChanged()); }, 20000);
    const double dStat = TimeOf(
        [&] {
            struct stat st;
            benchmark::DoNotOptimize(::stat(strPath.c_str(), &st));
        },
        20000);
    state.counters["vs_raw_stat"] = dCheck / dStat;
}

void RawStat(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string strPath = (f.path / "system_config.cfg").string();
    for (auto _ : state) {
        struct stat st;
        benchmark::DoNotOptimize(::stat(strPath.c_str(), &st));
    }
}

void StoreGet(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.bReady) return state.SkipWithError("fixture");
    std::u16string wstrValue;
    size_t i = 0;
    for (auto _ : state) {
        const std::u16string wstrName = u"V" + std::u16string(1, static_cast<char16_t>(u'0' + (i++ % 10)));
        benchmark::DoNotOptimize(f.store->GetSysConfig(u"G", wstrName, wstrValue));
    }
}

void CheckedGet(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.bReady) return state.SkipWithError("fixture");
    std::u16string wstrValue;
    size_t i = 0;
    auto get = [&] {
        const std::u16string wstrName = u"V" + std::u16string(1, static_cast<char16_t>(u'0' + (i++ % 10)));
        benchmark::DoNotOptimize(f.store->GetSysConfig(u"G", wstrName, wstrValue));
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.store->IsOwnFileChanged());
        get();
    }
    const double dCheck = TimeOf([&] { benchmark::DoNotOptimize(f.store->IsOwnFileChanged()); }, 20000);
    const double dGet = TimeOf(get, 20000);
    state.counters["check_share"] = dCheck / (dCheck + dGet);
}

void FileLockCycle(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.bReady) return state.SkipWithError("fixture");
    const std::u16string wstrLock = f.store->OwnLockPath();
    for (auto _ : state) {
        OsFileLock lock;
        benchmark::DoNotOptimize(lock.Lock(wstrLock));
    }
}

BENCHMARK(FreshnessCheck);
BENCHMARK(RawStat);
BENCHMARK(StoreGet);
BENCHMARK(CheckedGet);
BENCHMARK(FileLockCycle);

} // namespace

BENCHMARK_MAIN();
