// PrivateExports_bench.cpp - what one read through the direct exports costs,
// against the same read through the host and against the floor of what the
// export must do on every call.
//
// A working folder holds a mapping and an encrypted "system_config.cfg" of N
// values (groups of 100), N = 1,000 and 100,000.
//   BM_ExportGet   Private_Interface_GetSysConfig of one value: the mapping
//                  lookup, then a store made, the whole file read, decrypted
//                  and parsed, the value found and handed to the callback,
//                  the store released - every call.
//   BM_HostGet     the same value through the whole host path on the plug-in
//                  the host started in the folder (store already loaded):
//                  host command 0x2011 -> 52 -> 51 -> host -> 54 -> store.
//   BM_RawLoad     the floor: the file read whole, XORed with the key stream
//                  of its length (ARCFOUR with the MD5 of the default
//                  password through Nettle, computed once: the cipher keeps
//                  that stream from its second call on), one pugixml parse
//                  in place; nothing else.
//   BM_ToolGet / BM_ToolGetViaHost
//                  wall time of one "cfgrepo get" process (the exports: the
//                  library opened, not started) against "cfgrepo get
//                  --via-host" (the plug-in started in the host, its domains
//                  registered and exported into backup/5, then the get).
//   BM_ToolGetVsFloor
//                  one "cfgrepo get" process (the exports, as BM_ToolGet)
//                  against the floor of everything such a process must do,
//                  timed alternately in the same loop: a process of its own
//                  that reads the mapping whole and parses it once, reads
//                  the store whole, deciphers and parses it once.
// Counters: x_floor (an export get over the raw load of the same size; for
// BM_ToolGetVsFloor the tool over its floor) and x_host (over a host get of
// the same size), measured in the same run; the table at the end gives
// every ratio by size.
//
// CFGREPO_BENCH_TOOL, when set, names the cfgrepo the tool cases spawn
// instead of the one of this build (with its plug-in at <tool>/../lib), so
// that two builds can be measured alternately on one loaded machine.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "FunctionInterface.h"
#include "GroupedConfigFolder.h"
#include "LogCapture.h"
#include "ORVA_Context.h"
#include "PluginHost.h"
#include "TestWorkDir.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "shell/PrivateInterface.h"
#include "util_OrvaDataCrypto.h"

extern char** environ;

namespace {

constexpr int32_t kOk = 0x20FF0000;
using bench_folder::ConfigID;
using bench_folder::GroupName;
using bench_folder::ValueName;


void OnValue(uint32_t, const char16_t* pwszValue, void* pContext) {
    benchmark::DoNotOptimize(pwszValue);
    ++*static_cast<int*>(pContext);
}

// The raw floor of one export get: read, decipher, parse. The cipher is an
// XOR with the key stream of the file's length, computed once (vecStream):
// from its second call on a process's cipher keeps that stream, so a
// repeated export get pays no more. false when the file did not read or
// parse.
bool RawLoad(const std::filesystem::path& path, const std::vector<uint8_t>& vecStream, std::vector<char>& vecBuffer) {
    // One read(2) into a buffer of the file's size: the cheapest read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool bSized = ::fstat(fd, &st) == 0 && st.st_size > 0;
    vecBuffer.resize(bSized ? static_cast<size_t>(st.st_size) : 0);
    size_t uiDone = 0;
    while (uiDone < vecBuffer.size()) {
        const ssize_t iRead = ::read(fd, vecBuffer.data() + uiDone, vecBuffer.size() - uiDone);
        if (iRead <= 0) break;
        uiDone += static_cast<size_t>(iRead);
    }
    ::close(fd);
    if (vecBuffer.empty() || uiDone != vecBuffer.size() || vecStream.size() < vecBuffer.size()) return false;
    uint8_t* pBytes = reinterpret_cast<uint8_t*>(vecBuffer.data());
    for (size_t i = 0; i < vecBuffer.size(); ++i) pBytes[i] ^= vecStream[i];
    pugi::xml_document doc;
    return static_cast<bool>(doc.load_buffer_inplace(vecBuffer.data(), vecBuffer.size()));
}

// One folder of N values, the plug-in started on it by the host, and the
// library's exports (the same loaded library).
class Environment {
public:
    explicit Environment(int iSize) : m_iSize(iSize) {
        m_Capture.SetDefaultLevel(0);
        std::string strPassword;
        m_bReady = bench_folder::WriteGroupedConfig(m_Dir.Path(), m_iSize) && OrvaCryptoDetail::BuildDefaultPassword(nullptr, strPassword);
        md5_ctx hash;
        md5_init(&hash);
        md5_update(&hash, strPassword.size(), reinterpret_cast<const uint8_t*>(strPassword.data()));
        md5_digest(&hash, sizeof(m_Key), m_Key);
        auto spOther = std::make_shared<CFunctionInterface>(5, 53, [](uint32_t nFuncID, void*, void*) {
            return nFuncID == 0x21600001 ? 0x20160001
                   : nFuncID == 0x2015   ? 0x20160002
                                         : static_cast<int32_t>(0xE016000E);
        });
        m_bReady = m_bReady && m_Host.RegisterInterface(5, 53, spOther) == kOk &&
                   m_Host.RegisterInterface(5, 55, spOther) == kOk && m_Host.LoadPlugin(CCR_PLUGIN_PATH) >= 0 &&
                   m_Host.Start() >= 0;
        m_pLibrary = ::dlopen(CCR_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m_pLibrary != nullptr)
            m_pfnGetSysConfig = reinterpret_cast<PFN_Private_Interface_GetSysConfig>(
                ::dlsym(m_pLibrary, "Private_Interface_GetSysConfig"));
        m_bReady = m_bReady && m_pfnGetSysConfig != nullptr;
        if (!m_bReady)
            std::fprintf(stderr, "environment of %d values not ready: %s\n", iSize, m_Host.LoadError().c_str());
        m_wstrFolder = m_Dir.WPath();
        std::mt19937 rng(7);
        for (int i = 0; i < 256; ++i)
            m_vecKeys.push_back(ConfigID(static_cast<int>(rng() % static_cast<uint32_t>(iSize))));
    }
    ~Environment() {
        m_Host.UnloadPlugin();
        if (m_pLibrary != nullptr) ::dlclose(m_pLibrary);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    bool Ready() const { return m_bReady; }
    int Size() const { return m_iSize; }
    const std::filesystem::path& Dir() const { return m_Dir.Path(); }
    uint32_t Key(size_t i) const { return m_vecKeys[i % m_vecKeys.size()]; }

    int32_t ExportGet(uint32_t uiConfigID, int& iCalls) const {
        ORVA_SysConfigRequest request{};
        request.pwszConfigFilePath = m_wstrFolder.c_str();
        request.uiConfigID = uiConfigID;
        request.pfnCallback = OnValue;
        request.pContext = &iCalls;
        return m_pfnGetSysConfig(&request);
    }
    int32_t HostGet(const ORVA_DataHandleWrapper& request) {
        const ORVA_Context context{};
        MsgDataHandle hReply{};
        const int32_t iRetCode = m_Host.Commands().SendCommand(0x2011, context, request.m_hData, &hReply);
        ORVA_Msg_DestroyDataHandle(&hReply);
        return iRetCode;
    }
    bool Raw(std::vector<char>& vecBuffer) const {
        if (m_vecStream.empty()) {
            // The key stream of the file's length: RC4 over zeros.
            std::error_code ec;
            const auto uiSize = std::filesystem::file_size(m_Dir / "system_config.cfg", ec);
            if (ec) return false;
            m_vecStream.assign(static_cast<size_t>(uiSize), 0);
            arcfour_ctx rc4;
            arcfour_set_key(&rc4, MD5_DIGEST_SIZE, m_Key);
            arcfour_crypt(&rc4, m_vecStream.size(), m_vecStream.data(), m_vecStream.data());
        }
        return RawLoad(m_Dir / "system_config.cfg", m_vecStream, vecBuffer);
    }
    // The store's key (the MD5 of its password) as 32 hex digits.
    std::string KeyHex() const {
        std::string strHex;
        for (uint8_t uiByte : m_Key) {
            char szByte[3];
            std::snprintf(szByte, sizeof(szByte), "%02x", uiByte);
            strHex += szByte;
        }
        return strHex;
    }

    // Nanoseconds per operation of fn, over a short calibration run: the
    // references of the counters.
    template <typename Fn>
    double Calibrate(Fn fn) {
        const int iRuns = m_iSize >= 100000 ? 5 : 100;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < iRuns; ++i) fn(i);
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / iRuns;
    }

private:

    const int m_iSize;
    TestWorkDir m_Dir;  // the process's current directory: the plug-in's working folder
    LogCapture m_Capture;
    CPluginHost m_Host;
    void* m_pLibrary = nullptr;
    PFN_Private_Interface_GetSysConfig m_pfnGetSysConfig = nullptr;
    std::u16string m_wstrFolder;
    std::vector<uint32_t> m_vecKeys;
    uint8_t m_Key[MD5_DIGEST_SIZE] = {};
    mutable std::vector<uint8_t> m_vecStream; // the key stream of the store's length, made at the first Raw
    bool m_bReady = false;
};

// One environment at a time: the plug-in is loaded once per process and the
// first request fixes its mapping, so a new size unloads the previous one.
Environment& EnvironmentOf(int iSize) {
    static std::unique_ptr<Environment> s_spEnvironment;
    if (!s_spEnvironment || s_spEnvironment->Size() != iSize) {
        s_spEnvironment.reset();
        s_spEnvironment = std::make_unique<Environment>(iSize);
    }
    return *s_spEnvironment;
}

// The request of a one-get batch.
struct OneGet {
    ORVA_DataHandleWrapper wrapper;
    bool bBuilt = false;
    explicit OneGet(uint32_t uiID) {
        CConfigBatchCommands batch(2);
        auto spCommand = std::make_shared<CConfigCommand>(CFG_CMD_GET, uiID);
        bBuilt = spCommand->SetWString(u"") == kOk && batch.AddCommand(spCommand) == kOk &&
                 batch.Encode(wrapper) == kOk;
    }
};

void BM_ExportGet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    std::vector<char> vecBuffer;
    const double dFloorNs = env.Calibrate([&](int) { benchmark::DoNotOptimize(env.Raw(vecBuffer)); });
    std::vector<std::unique_ptr<OneGet>> vecRequests;
    for (size_t i = 0; i < 16; ++i) vecRequests.push_back(std::make_unique<OneGet>(env.Key(i)));
    const double dHostNs = env.Calibrate(
        [&](int i) { benchmark::DoNotOptimize(env.HostGet(vecRequests[static_cast<size_t>(i) % 16]->wrapper)); });
    int iCalls = 0;
    size_t uiNext = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (env.ExportGet(env.Key(uiNext++), iCalls) != kOk) return state.SkipWithError("export get failed");
    }
    const double dPerOpNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                            static_cast<double>(state.iterations());
    if (iCalls != static_cast<int>(state.iterations())) state.SkipWithError("callback not called once per get");
    state.counters["x_floor"] = dPerOpNs / dFloorNs;
    state.counters["x_host"] = dPerOpNs / dHostNs;
}

void BM_HostGet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    std::vector<std::unique_ptr<OneGet>> vecRequests;
    for (size_t i = 0; i < 256; ++i) {
        vecRequests.push_back(std::make_unique<OneGet>(env.Key(i)));
        if (!vecRequests.back()->bBuilt) return state.SkipWithError("request not built");
    }
    size_t uiNext = 0;
    for (auto _ : state) {
        if (env.HostGet(vecRequests[uiNext++ % 256]->wrapper) != kOk) return state.SkipWithError("host get failed");
    }
}

void BM_RawLoad(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    std::vector<char> vecBuffer;
    for (auto _ : state) {
        if (!env.Raw(vecBuffer)) return state.SkipWithError("raw load failed");
    }
}

// The cfgrepo the tool cases run (see CFGREPO_BENCH_TOOL above).
const char* ToolPath() {
    static const std::string s_strPath = [] {
        const char* pszOther = std::getenv("CFGREPO_BENCH_TOOL");
        return std::string(pszOther != nullptr && *pszOther != '\0' ? pszOther : CFGREPO_PATH);
    }();
    return s_strPath.c_str();
}

// One run of the program pszPath with vecArgs (standard output to
// /dev/null); its exit code, -1 when it did not run or ended by a signal.
int RunProgram(const char* pszPath, std::vector<std::string> vecArgs) {
    vecArgs.insert(vecArgs.begin(), pszPath);
    std::vector<char*> argv;
    for (std::string& str : vecArgs) argv.push_back(str.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int iSpawn = posix_spawn(&pid, pszPath, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (iSpawn != 0) return -1;
    int iStatus = 0;
    if (waitpid(pid, &iStatus, 0) != pid) return -1;
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

// One run of the tool in the environment's folder; its exit code.
int RunTool(std::vector<std::string> vecArgs) { return RunProgram(ToolPath(), std::move(vecArgs)); }

void ToolGet(benchmark::State& state, bool bViaHost) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    size_t uiNext = 0;
    for (auto _ : state) {
        std::vector<std::string> vecArgs = {"get", "--dir", env.Dir().string(), std::to_string(env.Key(uiNext++))};
        if (bViaHost) vecArgs.push_back("--via-host");
        if (RunTool(vecArgs) != 0) return state.SkipWithError("cfgrepo get failed");
    }
}
void BM_ToolGet(benchmark::State& state) { ToolGet(state, false); }
void BM_ToolGetViaHost(benchmark::State& state) { ToolGet(state, true); }

// The floor of one "cfgrepo get" process on the environment's folder: what
// any process answering it must pay at least, paid by a process of its own
// (GetFloorProcess.cpp): spawned and waited for like the tool, it reads the
// mapping whole with one read and parses it once in place, reads the store
// the same way, deciphers it in place (Nettle's ARCFOUR) and parses it once
// in place, and ends without freeing. So the floor holds fork, exec, the
// dynamic loader, the first touch of every page such a process fills, and
// exit, while everything the tool adds on top (its own libraries, static
// initialisers, the plug-in's dlopen, lookups, a second parse) stays the
// tool's cost, which is what is measured. false when it failed.
bool GetFloor(const Environment& env, bool bPlainReader) {
    std::vector<std::string> vecArgs = {env.Dir().string(), env.KeyHex()};
    if (bPlainReader) vecArgs.emplace_back("plain");
    return RunProgram(GET_FLOOR_PROCESS_PATH, std::move(vecArgs)) == 0;
}

double Median(std::vector<double> vecValues) {
    if (vecValues.empty()) return 0;
    std::sort(vecValues.begin(), vecValues.end());
    const size_t uiMid = vecValues.size() / 2;
    return vecValues.size() % 2 != 0 ? vecValues[uiMid] : (vecValues[uiMid - 1] + vecValues[uiMid]) / 2;
}

// The tool, the floor and the floor with the loader's plain mapping reader
// run in turn, each turn starting with the next of the three, so that none
// always meets another's warm caches (or another's share of a busy
// machine). The ratios are of medians: a shared machine's stalls hit single
// runs, not the middle of them.
void BM_ToolGetVsFloor(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    std::vector<double> vecNs[3]; // tool, floor, floor with the plain reader
    size_t uiNext = 0;
    for (auto _ : state) {
        const std::vector<std::string> vecArgs = {"get", "--dir", env.Dir().string(), std::to_string(env.Key(uiNext))};
        const std::function<bool()> runs[3] = {
            [&] { return RunTool(vecArgs) == 0; },
            [&] { return GetFloor(env, false); },
            [&] { return GetFloor(env, true); },
        };
        double dToolNs = 0;
        for (size_t i = 0; i < 3; ++i) {
            const size_t uiWhich = (uiNext + i) % 3;
            const auto t0 = std::chrono::steady_clock::now();
            if (!runs[uiWhich]()) return state.SkipWithError(uiWhich == 0 ? "cfgrepo get failed" : "floor run failed");
            const double dNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
            vecNs[uiWhich].push_back(dNs);
            if (uiWhich == 0) dToolNs = dNs;
        }
        ++uiNext;
        state.SetIterationTime(dToolNs / 1e9);
    }
    const double dTool = Median(vecNs[0]), dFloor = Median(vecNs[1]), dPlain = Median(vecNs[2]);
    state.counters["x_floor"] = dFloor > 0 ? dTool / dFloor : 0;
    state.counters["x_floor_plain"] = dPlain > 0 ? dTool / dPlain : 0;
    state.counters["tool_ms"] = dTool / 1e6;
    state.counters["floor_ms"] = dFloor / 1e6;
    state.counters["floor_plain_ms"] = dPlain / 1e6;
}

// Prints the runs as usual and, at the end, each size's times and the
// ratios between them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // "100000", or "values:100000" with argument names.
            const std::string& strArgs = run.run_name.args;
            const int iSize = static_cast<int>(std::stol(strArgs.substr(strArgs.rfind(':') + 1)));
            m_Times[run.run_name.function_name][iSize] = run.GetAdjustedRealTime();
            auto itFloor = run.counters.find("x_floor");
            auto itPlain = run.counters.find("x_floor_plain");
            if (run.run_name.function_name == "BM_ToolGetVsFloor" && itFloor != run.counters.end() &&
                itPlain != run.counters.end())
                m_ToolVsFloor[iSize] = {itFloor->second.value, itPlain->second.value};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto at = [this](const char* pszName, int iSize) {
            auto& times = m_Times[pszName];
            return times.count(iSize) != 0 ? times[iSize] : 0.0;
        };
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("\n%9s %14s %14s %14s %9s %9s %14s %14s %9s\n", "values", "export (ns)", "host (ns)",
                    "floor (ns)", "x_floor", "x_host", "tool (ns)", "tool host (ns)", "tool x");
        for (int iSize : {1000, 100000}) {
            const double dExport = at("BM_ExportGet", iSize), dHost = at("BM_HostGet", iSize);
            const double dFloor = at("BM_RawLoad", iSize);
            const double dTool = at("BM_ToolGet", iSize), dToolHost = at("BM_ToolGetViaHost", iSize);
            if (dExport + dHost + dFloor + dTool + dToolHost == 0) continue;  // filtered out
            std::printf("%9d %14.0f %14.0f %14.0f %9.2f %9.0f %14.0f %14.0f %9.2f\n", iSize, dExport, dHost, dFloor,
                        ratio(dExport, dFloor), ratio(dExport, dHost), dTool, dToolHost, ratio(dTool, dToolHost));
        }
        for (const auto& item : m_ToolVsFloor)
            std::printf("cfgrepo get at %d values: %.2f x its floor (a process reading and parsing each file once),"
                        " %.2f x the floor with the loader's plain mapping reader\n",
                        item.first, item.second.first, item.second.second);
    }

private:
    std::map<std::string, std::map<int, double>> m_Times;
    std::map<int, std::pair<double, double>> m_ToolVsFloor;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Size-major order, so each folder is built and the plug-in started once.
    for (int iSize : {1000, 100000}) {
        const double dMin = iSize >= 100000 ? 1.0 : 0.3;
        benchmark::RegisterBenchmark("BM_RawLoad", BM_RawLoad)->Arg(iSize)->UseRealTime()->MinTime(dMin);
        benchmark::RegisterBenchmark("BM_ExportGet", BM_ExportGet)->Arg(iSize)->UseRealTime()->MinTime(dMin);
        benchmark::RegisterBenchmark("BM_HostGet", BM_HostGet)->Arg(iSize)->UseRealTime()->MinTime(0.2);
        benchmark::RegisterBenchmark("BM_ToolGet", BM_ToolGet)
            ->Arg(iSize)
            ->UseRealTime()
            ->Iterations(iSize >= 100000 ? 5 : 20);
        benchmark::RegisterBenchmark("BM_ToolGetViaHost", BM_ToolGetViaHost)
            ->Arg(iSize)
            ->UseRealTime()
            ->Iterations(iSize >= 100000 ? 5 : 20);
    }
    benchmark::RegisterBenchmark("BM_ToolGetVsFloor", BM_ToolGetVsFloor)
        ->Arg(100000)
        ->ArgNames({"values"})
        ->UseManualTime()
        ->Iterations(21);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
