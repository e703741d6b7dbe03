// SysConfigPath_bench.cpp - what one system configuration get and set cost
// through the whole request path, and how that grows with the size of the
// configuration.
//
// Ours: the built plug-in loaded and started by the host framework in a
// working folder holding a mapping and an encrypted "system_config.cfg" of N
// values (groups of 100). A get is host command 0x2011 with one get command,
// a set is 0x2012 with one set command: command dispatch (52) -> repository
// core (51) -> host -> system configuration handler (54) -> store; a set
// includes the crash-safe save of the whole file and the change event.
// Reference, in the same run: SQLite through its C API on a table of the same
// N keys, a prepared point SELECT and a single-row UPDATE in WAL mode with
// synchronous=FULL. Keys are drawn from a fixed pseudo-random sequence.
//
// Two cases time ours and the reference inside one benchmark, in
// alternating slices (the order flips every iteration), so that a loaded
// machine slows both alike; counter "x_sqlite" is ours / SQLite per operation:
//   BM_DurableSetVsSqlite        a set through the host (0x2012, saved to disk)
//                                against the WAL UPDATE with synchronous=FULL,
//                                one UPDATE per transaction
//   BM_HostGetVsSqliteExclusive  a get through the host (0x2011) against the
//                                prepared SELECT on a second database opened
//                                with locking_mode=EXCLUSIVE: the like-for-like
//                                of one process owning its store (no file lock
//                                and no shared-memory index per statement)
// Their iteration time is our slice alone (manual time).
//
// The table printed at the end gives our time / SQLite's per operation and
// size, each side's growth from 1,000 to 100,000 values, and the ratios of
// the alternating cases.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FunctionInterface.h"
#include "GroupedConfigFolder.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "ORVA_Context.h"
#include "PluginHost.h"
#include "TestWorkDir.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "util_OrvaDataCrypto.h"

namespace {

constexpr int32_t kOk = 0x20FF0000;
constexpr int32_t kChanged = 0x20160004;
using bench_folder::ConfigID;
using bench_folder::GroupName;
using bench_folder::ValueName;


// One configuration of N values, on disk for the plug-in and in SQLite.
class Environment {
public:
    static constexpr int kWalWarmUpdates = 1200;  // past the first checkpoint (WarmWal)

    explicit Environment(int iSize) : m_iSize(iSize) {
        m_Capture.SetDefaultLevel(0);
        const bool bFiles = bench_folder::WriteGroupedConfig(m_Dir.Path(), m_iSize);
        if (!bFiles) std::fprintf(stderr, "configuration not encrypted\n");
        auto spOther = std::make_shared<CFunctionInterface>(5, 53, [](uint32_t nFuncID, void*, void*) {
            return nFuncID == 0x21600001 ? 0x20160001 : nFuncID == 0x2015 ? 0x20160002 : static_cast<int32_t>(0xE016000E);
        });
        const bool bRegistered =
            m_Host.RegisterInterface(5, 53, spOther) == kOk && m_Host.RegisterInterface(5, 55, spOther) == kOk;
        if (!bRegistered) std::fprintf(stderr, "other managers not registered\n");
        m_bReady = bFiles && bRegistered && m_Host.LoadPlugin(CCR_PLUGIN_PATH) >= 0 && m_Host.Start() >= 0;
        if (bFiles && bRegistered && !m_bReady)
            std::fprintf(stderr, "plug-in not started: %s\n", m_Host.LoadError().c_str());
        // The change events are not read here; drop them as they come.
        m_Host.Events().Subscribe([this](const CHostEvent&) {});
        OpenSqlite();
    }
    ~Environment() {
        sqlite3_finalize(m_pSelect);
        sqlite3_finalize(m_pUpdate);
        sqlite3_close(m_pDb);
        sqlite3_finalize(m_pExclusiveSelect);
        sqlite3_close(m_pExclusiveDb);
        m_Host.UnloadPlugin();
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    bool Ready() const { return m_bReady && m_pSelect != nullptr && m_pUpdate != nullptr; }
    int Size() const { return m_iSize; }
    CPluginHost& Host() { return m_Host; }
    sqlite3_stmt* Select() { return m_pSelect; }
    sqlite3_stmt* Update() { return m_pUpdate; }
    // The prepared SELECT on the database held in EXCLUSIVE locking mode,
    // built at the first call (only the get case of one size needs it); null
    // when it could not be built.
    sqlite3_stmt* ExclusiveSelect() {
        if (m_pExclusiveDb == nullptr) OpenExclusiveSqlite();
        return m_pExclusiveSelect;
    }
    void DropEvents() { m_Host.Events().Clear(); }
    // Brings the WAL of reference.db to the state a long-lived database
    // works in: a fresh WAL grows with every commit, so each sync also has
    // to write the file's new size, until the first automatic checkpoint
    // (1,000 pages, one page per single-row UPDATE here) starts reusing it
    // from the front. Measured from a fresh database, SQLite's UPDATE gets
    // faster across that point (about 300 -> 170 us here), so a set case run
    // on its own would differ from one run after BM_SqliteSet. Once per
    // environment; false when an UPDATE failed.
    bool WarmWal() {
        if (m_bWalWarm) return true;
        for (int i = 0; i < kWalWarmUpdates; ++i) {
            const std::string strKey = GroupName(i % m_iSize) + "\\" + ValueName(i % m_iSize);
            sqlite3_bind_text(m_pUpdate, 1, "w", -1, SQLITE_STATIC);
            sqlite3_bind_text(m_pUpdate, 2, strKey.c_str(), static_cast<int>(strKey.size()), SQLITE_STATIC);
            const bool bDone = sqlite3_step(m_pUpdate) == SQLITE_DONE;
            sqlite3_reset(m_pUpdate);
            if (!bDone) return false;
        }
        m_bWalWarm = true;
        return true;
    }

private:
    void OpenSqlite() {
        if (sqlite3_open((m_Dir / "reference.db").c_str(), &m_pDb) != SQLITE_OK) return;
        sqlite3_exec(m_pDb, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        if (!HasModes(m_pDb, "normal")) return;
        FillSqlite(m_pDb);
        sqlite3_prepare_v2(m_pDb, "SELECT value FROM kv WHERE key = ?", -1, &m_pSelect, nullptr);
        sqlite3_prepare_v2(m_pDb, "UPDATE kv SET value = ? WHERE key = ?", -1, &m_pUpdate, nullptr);
    }
    // A database of its own: a second connection in EXCLUSIVE mode on
    // reference.db would keep its lock and stall the NORMAL one. The locking
    // mode comes before the first WAL access, so the WAL index lives in this
    // connection's heap rather than in a shared-memory file.
    void OpenExclusiveSqlite() {
        if (sqlite3_open((m_Dir / "reference-exclusive.db").c_str(), &m_pExclusiveDb) != SQLITE_OK) return;
        sqlite3_exec(m_pExclusiveDb, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;",
                     nullptr, nullptr, nullptr);
        if (!HasModes(m_pExclusiveDb, "exclusive")) return;
        FillSqlite(m_pExclusiveDb);
        sqlite3_prepare_v2(m_pExclusiveDb, "SELECT value FROM kv WHERE key = ?", -1, &m_pExclusiveSelect, nullptr);
    }
    // True when the connection really runs in WAL mode with synchronous=FULL
    // (2) and the given locking mode: a refused pragma would otherwise leave
    // a different reference behind without a word.
    static bool HasModes(sqlite3* pDb, const std::string& strLockingMode) {
        const bool bModes = PragmaText(pDb, "PRAGMA journal_mode") == "wal" &&
                            PragmaText(pDb, "PRAGMA synchronous") == "2" &&
                            PragmaText(pDb, "PRAGMA locking_mode") == strLockingMode;
        if (!bModes) std::fprintf(stderr, "SQLite reference not in WAL, FULL, %s mode\n", strLockingMode.c_str());
        return bModes;
    }
    static std::string PragmaText(sqlite3* pDb, const char* pszPragma) {
        sqlite3_stmt* pStatement = nullptr;
        std::string strText;
        if (sqlite3_prepare_v2(pDb, pszPragma, -1, &pStatement, nullptr) == SQLITE_OK &&
            sqlite3_step(pStatement) == SQLITE_ROW && sqlite3_column_text(pStatement, 0) != nullptr)
            strText = reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 0));
        sqlite3_finalize(pStatement);
        return strText;
    }
    // The N keys and values of the configuration, in one transaction.
    void FillSqlite(sqlite3* pDb) const {
        sqlite3_exec(pDb, "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID; BEGIN;", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt* pInsert = nullptr;
        sqlite3_prepare_v2(pDb, "INSERT INTO kv VALUES(?, ?)", -1, &pInsert, nullptr);
        for (int i = 0; i < m_iSize; ++i) {
            const std::string strKey = GroupName(i) + "\\" + ValueName(i);
            const std::string strValue = std::to_string(i);
            sqlite3_bind_text(pInsert, 1, strKey.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(pInsert, 2, strValue.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(pInsert);
            sqlite3_reset(pInsert);
        }
        sqlite3_finalize(pInsert);
        sqlite3_exec(pDb, "COMMIT;", nullptr, nullptr, nullptr);
    }

    const int m_iSize;
    TestWorkDir m_Dir;
    LogCapture m_Capture;
    CPluginHost m_Host;
    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pSelect = nullptr;
    sqlite3_stmt* m_pUpdate = nullptr;
    sqlite3* m_pExclusiveDb = nullptr;          // opened by the first ExclusiveSelect()
    sqlite3_stmt* m_pExclusiveSelect = nullptr;
    bool m_bReady = false;
    bool m_bWalWarm = false;  // WarmWal() has run
};

// One environment at a time: the plug-in library is loaded once per process,
// so a new size unloads the previous one first.
Environment& EnvironmentOf(int iSize) {
    static std::unique_ptr<Environment> s_spEnvironment;
    if (!s_spEnvironment || s_spEnvironment->Size() != iSize) {
        s_spEnvironment.reset();
        s_spEnvironment = std::make_unique<Environment>(iSize);
    }
    return *s_spEnvironment;
}

// The request message of a one-command batch.
struct OneCommand {
    ORVA_DataHandleWrapper wrapper;
    bool bBuilt = false;  // the message holds the command
    OneCommand(int32_t iType, uint32_t uiID, const std::u16string& wstrValue) {
        CConfigBatchCommands batch(2);
        int32_t iAdded;
        if (iType == CFG_CMD_GET) {
            auto spCommand = std::make_shared<CConfigCommand>(CFG_CMD_GET, uiID);
            iAdded = spCommand->SetWString(wstrValue);
            if (iAdded == kOk) iAdded = batch.AddCommand(spCommand);
        } else {
            iAdded = batch.AddTextCommand(iType, uiID, wstrValue);
        }
        bBuilt = iAdded == kOk && batch.Encode(wrapper) == kOk;
    }
};

constexpr int kGetRequests = 256;  // distinct get requests, cycled
constexpr int kSetRequests = 64;   // distinct set requests, cycled
constexpr uint32_t kGetSeed = 7;
constexpr uint32_t kSetSeed = 11;

// The requests of one side; the SQLite keys below come from the same seed, so
// both sides touch the same keys in the same order. Empty when a request
// could not be built.
std::vector<std::unique_ptr<OneCommand>> Requests(int32_t iType, int iSize, uint32_t uiSeed, int iCount) {
    std::vector<std::unique_ptr<OneCommand>> vecRequests;
    std::mt19937 rng(uiSeed);
    for (int i = 0; i < iCount; ++i) {
        const uint32_t uiID = ConfigID(static_cast<int>(rng() % iSize));
        const std::u16string wstrValue =
            iType == CFG_CMD_GET ? u"" : u"v" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        vecRequests.push_back(std::make_unique<OneCommand>(iType, uiID, wstrValue));
        if (!vecRequests.back()->bBuilt) return {};
    }
    return vecRequests;
}

std::vector<std::string> SqliteKeys(int iSize, uint32_t uiSeed, int iCount) {
    std::vector<std::string> vecKeys;
    std::mt19937 rng(uiSeed);
    for (int i = 0; i < iCount; ++i) {
        const int iIndex = static_cast<int>(rng() % iSize);
        vecKeys.push_back(GroupName(iIndex) + "\\" + ValueName(iIndex));
    }
    return vecKeys;
}

// One operation of each side; false when it failed.
bool OurGet(Environment& env, const OneCommand& request) {
    const ORVA_Context context{};
    MsgDataHandle hReply{};
    const int32_t iRetCode = env.Host().Commands().SendCommand(0x2011, context, request.wrapper.m_hData, &hReply);
    ORVA_Msg_DestroyDataHandle(&hReply);
    return iRetCode == kOk;
}

// Includes dropping the change event, as a host's event loop would.
bool OurSet(Environment& env, const OneCommand& request) {
    const ORVA_Context context{};
    MsgDataHandle hReply{};
    const int32_t iRetCode = env.Host().Commands().SendCommand(0x2012, context, request.wrapper.m_hData, &hReply);
    ORVA_Msg_DestroyDataHandle(&hReply);
    env.DropEvents();
    return iRetCode == kChanged;
}

bool SqliteSelect(sqlite3_stmt* pSelect, const std::string& strKey) {
    sqlite3_bind_text(pSelect, 1, strKey.c_str(), static_cast<int>(strKey.size()), SQLITE_STATIC);
    const bool bRow = sqlite3_step(pSelect) == SQLITE_ROW;
    if (bRow) benchmark::DoNotOptimize(sqlite3_column_text(pSelect, 0));
    sqlite3_reset(pSelect);
    return bRow;
}

// One UPDATE in autocommit: one transaction, its WAL frame synced to disk.
bool SqliteUpdate(sqlite3_stmt* pUpdate, const std::string& strKey, size_t uiNext) {
    const std::string strValue = "v" + std::to_string(uiNext % 26);
    sqlite3_bind_text(pUpdate, 1, strValue.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(pUpdate, 2, strKey.c_str(), static_cast<int>(strKey.size()), SQLITE_STATIC);
    const bool bDone = sqlite3_step(pUpdate) == SQLITE_DONE;
    sqlite3_reset(pUpdate);
    return bDone;
}

void BM_OurGet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    const auto vecRequests = Requests(CFG_CMD_GET, env.Size(), kGetSeed, kGetRequests);
    if (vecRequests.empty()) return state.SkipWithError("request not built");
    size_t uiNext = 0;
    for (auto _ : state)
        if (!OurGet(env, *vecRequests[uiNext++ % kGetRequests])) return state.SkipWithError("get failed");
}

void BM_OurSet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    const auto vecRequests = Requests(CFG_CMD_SET, env.Size(), kSetSeed, kSetRequests);
    if (vecRequests.empty()) return state.SkipWithError("request not built");
    size_t uiNext = 0;
    for (auto _ : state)
        if (!OurSet(env, *vecRequests[uiNext++ % kSetRequests])) return state.SkipWithError("set failed");
}

void BM_SqliteGet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    const std::vector<std::string> vecKeys = SqliteKeys(env.Size(), kGetSeed, kGetRequests);
    size_t uiNext = 0;
    for (auto _ : state)
        if (!SqliteSelect(env.Select(), vecKeys[uiNext++ % kGetRequests])) return state.SkipWithError("select failed");
}

void BM_SqliteSet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    if (!env.WarmWal()) return state.SkipWithError("update failed");
    const std::vector<std::string> vecKeys = SqliteKeys(env.Size(), kSetSeed, kSetRequests);
    size_t uiNext = 0;
    for (auto _ : state) {
        if (!SqliteUpdate(env.Update(), vecKeys[uiNext % kSetRequests], uiNext)) return state.SkipWithError("update failed");
        ++uiNext;
    }
}

// Each iteration runs iSlice of our operations and iSlice of SQLite's, each
// slice timed on its own, the order flipped every iteration so that neither
// side always follows the other (a set's deferred file system work, a warm
// cache). fnOurs(k) / fnSqlite(k) do their side's k-th operation and return
// false when it failed. The iteration time is our slice (manual time);
// counters: ours_us and sqlite_us per operation, x_sqlite = ours / SQLite.
template <class FnOurs, class FnSqlite>
void AlternatingSlices(benchmark::State& state, int iSlice, FnOurs fnOurs, FnSqlite fnSqlite) {
    using Clock = std::chrono::steady_clock;
    double dOurs = 0, dSqlite = 0;
    size_t uiOurs = 0, uiSqlite = 0;
    bool bOursFirst = true;
    for (auto _ : state) {
        double dOurSlice = 0;
        for (int iHalf = 0; iHalf < 2; ++iHalf) {
            const bool bOurs = (iHalf == 0) == bOursFirst;
            const Clock::time_point t0 = Clock::now();
            for (int i = 0; i < iSlice; ++i) {
                if (bOurs ? !fnOurs(uiOurs++) : !fnSqlite(uiSqlite++))
                    return state.SkipWithError(bOurs ? "our operation failed" : "SQLite operation failed");
            }
            const double dSlice = std::chrono::duration<double>(Clock::now() - t0).count();
            (bOurs ? dOurs : dSqlite) += dSlice;
            if (bOurs) dOurSlice = dSlice;
        }
        bOursFirst = !bOursFirst;
        state.SetIterationTime(dOurSlice);
    }
    state.counters["ours_us"] = uiOurs > 0 ? 1e6 * dOurs / static_cast<double>(uiOurs) : 0;
    state.counters["sqlite_us"] = uiSqlite > 0 ? 1e6 * dSqlite / static_cast<double>(uiSqlite) : 0;
    state.counters["x_sqlite"] = dSqlite > 0 ? (dOurs / static_cast<double>(uiOurs)) / (dSqlite / static_cast<double>(uiSqlite)) : 0;
}

// Sets per slice: long enough that the pending file system work one side
// leaves for the other's first sync is a small share, short enough (tens of
// milliseconds at 1,000 values) that load changes hit both sides.
int SetSlice(int iSize) { return iSize <= 1000 ? 8 : 2; }
constexpr int kGetSlice = 64;  // about half a millisecond of our gets

void BM_DurableSetVsSqlite(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    const auto vecRequests = Requests(CFG_CMD_SET, env.Size(), kSetSeed, kSetRequests);
    if (vecRequests.empty()) return state.SkipWithError("request not built");
    if (!env.WarmWal()) return state.SkipWithError("update failed");
    // Our first saves after the load are left out alike.
    for (size_t k = 0; k < kSetRequests / 4; ++k)
        if (!OurSet(env, *vecRequests[k])) return state.SkipWithError("our operation failed");
    const std::vector<std::string> vecKeys = SqliteKeys(env.Size(), kSetSeed, kSetRequests);
    AlternatingSlices(
        state, SetSlice(env.Size()), [&](size_t k) { return OurSet(env, *vecRequests[k % kSetRequests]); },
        [&](size_t k) { return SqliteUpdate(env.Update(), vecKeys[k % kSetRequests], k); });
}

void BM_HostGetVsSqliteExclusive(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    sqlite3_stmt* pSelect = env.ExclusiveSelect();
    if (pSelect == nullptr) return state.SkipWithError("exclusive SQLite database not ready");
    const auto vecRequests = Requests(CFG_CMD_GET, env.Size(), kGetSeed, kGetRequests);
    if (vecRequests.empty()) return state.SkipWithError("request not built");
    const std::vector<std::string> vecKeys = SqliteKeys(env.Size(), kGetSeed, kGetRequests);
    AlternatingSlices(
        state, kGetSlice, [&](size_t k) { return OurGet(env, *vecRequests[k % kGetRequests]); },
        [&](size_t k) { return SqliteSelect(pSelect, vecKeys[k % kGetRequests]); });
}

// The size argument of a run: "1000" or, with ArgNames, "values:1000"; 0
// when there is none.
int SizeOf(const std::string& strArgs) {
    const size_t uiColon = strArgs.rfind(':');
    const std::string strNumber = uiColon == std::string::npos ? strArgs : strArgs.substr(uiColon + 1);
    char* pszEnd = nullptr;
    const long lSize = std::strtol(strNumber.c_str(), &pszEnd, 10);
    return pszEnd != strNumber.c_str() && *pszEnd == '\0' ? static_cast<int>(lSize) : 0;
}

// Prints the runs as usual and, at the end, ours / SQLite's per operation and
// size, the growth of each from the smallest to the largest size, and the
// ratios the alternating cases counted. With repetitions the mean stands for
// a case; failed runs and the other aggregates are left out.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
            const std::string& strName = run.run_name.function_name;
            const int iSize = SizeOf(run.run_name.args);
            auto itRatio = run.counters.find("x_sqlite");
            if (itRatio == run.counters.end()) {
                m_Times[strName][iSize] = run.GetAdjustedRealTime();
                continue;
            }
            auto itOurs = run.counters.find("ours_us");
            auto itSqlite = run.counters.find("sqlite_us");
            m_Alternating[strName][iSize] = {itOurs != run.counters.end() ? itOurs->second.value : 0,
                                             itSqlite != run.counters.end() ? itSqlite->second.value : 0,
                                             itRatio->second.value};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-5s %9s %14s %14s %10s\n", "op", "values", "ours (ns)", "sqlite (ns)", "ours/sqlite");
        for (const char* pszOp : {"Get", "Set"}) {
            auto& ours = m_Times[std::string("BM_Our") + pszOp];
            auto& sqlite = m_Times[std::string("BM_Sqlite") + pszOp];
            for (const auto& entry : ours) {
                const double dSqlite = sqlite.count(entry.first) ? sqlite[entry.first] : 0.0;
                std::printf("%-5s %9d %14.0f %14.0f %10.1f\n", pszOp, entry.first, entry.second, dSqlite,
                            dSqlite > 0 ? entry.second / dSqlite : 0.0);
            }
            if (ours.size() >= 2 && sqlite.size() >= 2) {
                std::printf("%-5s growth %d -> %d values: ours x%.1f, sqlite x%.1f\n", pszOp, ours.begin()->first,
                            ours.rbegin()->first, ours.rbegin()->second / ours.begin()->second,
                            sqlite.rbegin()->second / sqlite.begin()->second);
            }
        }
        if (m_Alternating.empty()) return;
        std::printf("\n%-28s %9s %14s %14s %10s\n", "alternating in one case", "values", "ours (us)", "sqlite (us)",
                    "x_sqlite");
        for (const auto& function : m_Alternating)
            for (const auto& entry : function.second)
                std::printf("%-28s %9d %14.2f %14.2f %10.2f\n", function.first.c_str(), entry.first,
                            entry.second.dOurs, entry.second.dSqlite, entry.second.dRatio);
    }

private:
    struct Counted {
        double dOurs, dSqlite, dRatio;  // microseconds per operation, ours / SQLite
    };
    std::map<std::string, std::map<int, double>> m_Times;
    std::map<std::string, std::map<int, Counted>> m_Alternating;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Size-major order, so each configuration is built and loaded once.
    for (int iSize : {1000, 100000}) {
        benchmark::RegisterBenchmark("BM_OurGet", BM_OurGet)->Arg(iSize)->UseRealTime()->MinTime(0.2);
        benchmark::RegisterBenchmark("BM_SqliteGet", BM_SqliteGet)->Arg(iSize)->UseRealTime()->MinTime(0.2);
        benchmark::RegisterBenchmark("BM_OurSet", BM_OurSet)->Arg(iSize)->UseRealTime()->MinTime(0.3);
        benchmark::RegisterBenchmark("BM_SqliteSet", BM_SqliteSet)->Arg(iSize)->UseRealTime()->MinTime(0.3);
        // The alternating cases keep the default minimum time, so that their
        // names stay "BM_X/values:N/manual_time" for the summary of bench.sh.
        benchmark::RegisterBenchmark("BM_DurableSetVsSqlite", BM_DurableSetVsSqlite)
            ->ArgNames({"values"})
            ->Arg(iSize)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        if (iSize == 1000)
            benchmark::RegisterBenchmark("BM_HostGetVsSqliteExclusive", BM_HostGetVsSqliteExclusive)
                ->ArgNames({"values"})
                ->Arg(iSize)
                ->UseManualTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
