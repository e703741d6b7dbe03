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
// The table printed at the end gives our time / SQLite's per operation and
// size, and each side's growth from 1,000 to 100,000 values.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FunctionInterface.h"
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
constexpr int kGroupSize = 100;

std::string GroupName(int i) { return "G" + std::to_string(i / kGroupSize); }
std::string ValueName(int i) { return "ORVA_CFG_V" + std::to_string(i); }
uint32_t ConfigID(int i) { return static_cast<uint32_t>(i + 1); }

// One configuration of N values, on disk for the plug-in and in SQLite.
class Environment {
public:
    explicit Environment(int iSize) : m_iSize(iSize) {
        m_Capture.SetDefaultLevel(0);
        const bool bFiles = WriteFiles();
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
        m_Host.UnloadPlugin();
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    bool Ready() const { return m_bReady && m_pSelect != nullptr && m_pUpdate != nullptr; }
    int Size() const { return m_iSize; }
    CPluginHost& Host() { return m_Host; }
    sqlite3_stmt* Select() { return m_pSelect; }
    sqlite3_stmt* Update() { return m_pUpdate; }
    void DropEvents() { m_Host.Events().Clear(); }

private:
    // False when the configuration could not be encrypted.
    bool WriteFiles() {
        std::string strMap = "<map>";
        std::string strDoc = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n";
        for (int i = 0; i < m_iSize; ++i) {
            strMap += "<item id=\"" + std::to_string(ConfigID(i)) + "\">" + GroupName(i) + "\\" + ValueName(i) + "</item>";
            if (i % kGroupSize == 0) strDoc += "    <" + GroupName(i) + ">\n";
            strDoc += "        <" + ValueName(i) + ">" + std::to_string(i) + "</" + ValueName(i) + ">\n";
            if (i % kGroupSize == kGroupSize - 1 || i == m_iSize - 1) strDoc += "    </" + GroupName(i) + ">\n";
        }
        strDoc += "</SysConfigManager>\n";
        TestWorkDir::WriteBytes(m_Dir / "id_mapping.xml", strMap + "</map>");
        std::shared_ptr<uint8_t> spOut;
        uint32_t uiSize = 0;
        if (!EncryptData(nullptr, strDoc.data(), static_cast<uint32_t>(strDoc.size()), spOut, uiSize)) return false;
        TestWorkDir::WriteBytes(m_Dir / "system_config.cfg",
                                std::string(reinterpret_cast<const char*>(spOut.get()), uiSize));
        return true;
    }
    void OpenSqlite() {
        if (sqlite3_open((m_Dir / "reference.db").c_str(), &m_pDb) != SQLITE_OK) return;
        sqlite3_exec(m_pDb, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        sqlite3_exec(m_pDb, "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID; BEGIN;", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt* pInsert = nullptr;
        sqlite3_prepare_v2(m_pDb, "INSERT INTO kv VALUES(?, ?)", -1, &pInsert, nullptr);
        for (int i = 0; i < m_iSize; ++i) {
            const std::string strKey = GroupName(i) + "\\" + ValueName(i);
            const std::string strValue = std::to_string(i);
            sqlite3_bind_text(pInsert, 1, strKey.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(pInsert, 2, strValue.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(pInsert);
            sqlite3_reset(pInsert);
        }
        sqlite3_finalize(pInsert);
        sqlite3_exec(m_pDb, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_pDb, "SELECT value FROM kv WHERE key = ?", -1, &m_pSelect, nullptr);
        sqlite3_prepare_v2(m_pDb, "UPDATE kv SET value = ? WHERE key = ?", -1, &m_pUpdate, nullptr);
    }

    const int m_iSize;
    TestWorkDir m_Dir;
    LogCapture m_Capture;
    CPluginHost m_Host;
    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pSelect = nullptr;
    sqlite3_stmt* m_pUpdate = nullptr;
    bool m_bReady = false;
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

void BM_OurGet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    std::vector<std::unique_ptr<OneCommand>> vecRequests;
    std::mt19937 rng(7);
    for (int i = 0; i < 256; ++i) {
        vecRequests.push_back(std::make_unique<OneCommand>(CFG_CMD_GET, ConfigID(static_cast<int>(rng() % env.Size())), u""));
        if (!vecRequests.back()->bBuilt) return state.SkipWithError("request not built");
    }
    const ORVA_Context context{};
    size_t uiNext = 0;
    for (auto _ : state) {
        MsgDataHandle hReply{};
        const int32_t iRetCode =
            env.Host().Commands().SendCommand(0x2011, context, vecRequests[uiNext++ % 256]->wrapper.m_hData, &hReply);
        ORVA_Msg_DestroyDataHandle(&hReply);
        if (iRetCode != kOk) return state.SkipWithError("get failed");
    }
}

void BM_OurSet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    std::vector<std::unique_ptr<OneCommand>> vecRequests;
    std::mt19937 rng(11);
    for (int i = 0; i < 64; ++i) {
        vecRequests.push_back(std::make_unique<OneCommand>(CFG_CMD_SET, ConfigID(static_cast<int>(rng() % env.Size())),
                                                           u"v" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))));
        if (!vecRequests.back()->bBuilt) return state.SkipWithError("request not built");
    }
    const ORVA_Context context{};
    size_t uiNext = 0;
    for (auto _ : state) {
        MsgDataHandle hReply{};
        const int32_t iRetCode =
            env.Host().Commands().SendCommand(0x2012, context, vecRequests[uiNext++ % 64]->wrapper.m_hData, &hReply);
        ORVA_Msg_DestroyDataHandle(&hReply);
        if (iRetCode != kChanged) return state.SkipWithError("set failed");
        env.DropEvents();
    }
}

void BM_SqliteGet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    std::vector<std::string> vecKeys;
    std::mt19937 rng(7);
    for (int i = 0; i < 256; ++i) {
        const int iIndex = static_cast<int>(rng() % env.Size());
        vecKeys.push_back(GroupName(iIndex) + "\\" + ValueName(iIndex));
    }
    size_t uiNext = 0;
    for (auto _ : state) {
        sqlite3_stmt* pSelect = env.Select();
        const std::string& strKey = vecKeys[uiNext++ % 256];
        sqlite3_bind_text(pSelect, 1, strKey.c_str(), static_cast<int>(strKey.size()), SQLITE_STATIC);
        if (sqlite3_step(pSelect) != SQLITE_ROW) return state.SkipWithError("select failed");
        benchmark::DoNotOptimize(sqlite3_column_text(pSelect, 0));
        sqlite3_reset(pSelect);
    }
}

void BM_SqliteSet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    std::vector<std::string> vecKeys;
    std::mt19937 rng(11);
    for (int i = 0; i < 64; ++i) {
        const int iIndex = static_cast<int>(rng() % env.Size());
        vecKeys.push_back(GroupName(iIndex) + "\\" + ValueName(iIndex));
    }
    size_t uiNext = 0;
    for (auto _ : state) {
        sqlite3_stmt* pUpdate = env.Update();
        const std::string& strKey = vecKeys[uiNext % 64];
        const std::string strValue = "v" + std::to_string(uiNext++ % 26);
        sqlite3_bind_text(pUpdate, 1, strValue.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(pUpdate, 2, strKey.c_str(), static_cast<int>(strKey.size()), SQLITE_STATIC);
        if (sqlite3_step(pUpdate) != SQLITE_DONE) return state.SkipWithError("update failed");
        sqlite3_reset(pUpdate);
    }
}

// Prints the runs as usual and, at the end, ours / SQLite's per operation and
// size, and the growth of each from the smallest to the largest size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string& strName = run.run_name.function_name;
            const int iSize = static_cast<int>(std::stol(run.run_name.args));
            m_Times[strName][iSize] = run.GetAdjustedRealTime();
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
    }

private:
    std::map<std::string, std::map<int, double>> m_Times;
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
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
