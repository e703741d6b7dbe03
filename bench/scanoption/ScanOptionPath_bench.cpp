// ScanOptionPath_bench.cpp - what one scan option get and one durable scan
// option set cost through the whole request path, and how that grows with
// the size of the store.
//
// Ours: the built plug-in loaded and started by the host framework in a
// working folder holding a mapping, a small "system_config.cfg" and an
// encrypted "scan_options.cfg" of N options. A get is host command 0x2011
// with one get command in a batch for manager 1 whose context record names a
// product and one of its contexts: command dispatch (52) -> repository core
// (51) -> host -> scan option handler (53) -> store, with the fallback
// context -> product defaults -> global defaults. A set is 0x2012 with one set
// command of a context option: the same path plus the file lock and the
// crash-safe save of the whole file (print, encrypt, write, flush, rename)
// and the change event.
//
// The store, for both sizes: 100 products of 10 contexts each; N/5 option
// names, every one of them a global default; 3N/10 product default
// overrides (the same count in every product) and N/2 context overrides
// spread round robin over the 1,000 contexts (at N = 1,000 half of the
// contexts are empty). Growing N thus grows the containers, not the number
// of products and contexts.
//
// Cases:
//   GetWorst  the option is neither in the context nor in the product's
//             defaults: two misses, then the global defaults answer;
//   GetBest   the option is in the context: the first lookup answers;
//   Set       a context option is changed and the file saved.
//
// References, in the same run, in the same folder:
//   SQLite through its C API: a table (level, product, context, name, value)
//   keyed by (name, product, context), holding exactly the same options; a
//   get is one prepared statement of three primary-key point probes, most
//   specific level first, under COALESCE (which stops at the first probe
//   that finds a row: one probe in the best case, three in the worst). This
//   beat "WHERE name = ? AND (three level terms) ORDER BY level DESC LIMIT 1"
//   (a range over the name's rows plus a sort) by about half, so it is the
//   reference. A set is a single-row UPDATE in WAL mode with
//   synchronous=FULL.
//   Floor (sets only): the bytes of the current "scan_options.cfg" written
//   crash-safely by hand - temporary file, write, fsync, rename - as the
//   platform's atomic writer does, without printing or encrypting.
//
// Each "ours" case carries its reference's figures as counters (sqlite_ns,
// ours_per_sqlite, floor_ns, ours_per_floor; at 100,000 options also growth
// and sqlite_growth against the 1,000-option run of the same process), and
// the table printed at the end gives the same figures. A reference only
// counts when it ran earlier in the same process (the registration order
// below runs it first).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FunctionInterface.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "PluginHost.h"
#include "TestWorkDir.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "model/OrvaContextMsg.h"
#include "util_OrvaDataCrypto.h"

namespace {

constexpr int32_t kOk = 0x20FF0000;
constexpr int32_t kChanged = 0x20160004;
constexpr int kProducts = 100;
constexpr int kContextsPerProduct = 10;
constexpr int kContexts = kProducts * kContextsPerProduct;
constexpr size_t kGetRequests = 256;
constexpr size_t kSetRequests = 64;

std::string ProductID(int iProduct) {
    char sz[16];
    std::snprintf(sz, sizeof(sz), "P%03d", iProduct);
    return sz;
}
// Context iContext (0 .. kContexts - 1) belongs to product iContext / 10.
std::string ContextID(int iContext) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "CTX-%03d-%02d", iContext / kContextsPerProduct, iContext % kContextsPerProduct);
    return sz;
}
std::string OptionName(int iName) { return "ORVA_CFG_O" + std::to_string(iName); }
uint32_t OptionID(int iName) { return static_cast<uint32_t>(iName + 1); }
std::string GlobalText(int iName) { return "g" + std::to_string(iName); }
std::string ProductText(int iProduct, int iName) { return "p" + std::to_string(iProduct) + "." + std::to_string(iName); }
std::string ContextText(int iContext, int iName) { return "c" + std::to_string(iContext) + "." + std::to_string(iName); }
std::u16string Widen(const std::string& str) { return std::u16string(str.begin(), str.end()); }

// Which option names each container holds, for a store of N options.
struct Layout {
    explicit Layout(int iSize)
        : iNames(iSize / 5), vecProduct(kProducts), vecContext(kContexts),
          setProduct(kProducts), setContext(kContexts) {
        const int iPerProduct = iSize * 3 / 10 / kProducts;
        const int iContextOptions = iSize / 2;
        const int iPerContextMax = (iContextOptions + kContexts - 1) / kContexts;
        // Strides below keep the names of one container distinct.
        const int iProductStride = iNames / iPerProduct;
        const int iContextStride = iNames / iPerContextMax;
        for (int p = 0; p < kProducts; ++p) {
            for (int j = 0; j < iPerProduct; ++j) {
                const int iName = (p + j * iProductStride) % iNames;
                vecProduct[p].push_back(iName);
                setProduct[p].insert(iName);
            }
        }
        for (int i = 0; i < iContextOptions; ++i) {
            const int c = i % kContexts;
            const int iName = (c * 7 + 3 + (i / kContexts) * iContextStride) % iNames;
            vecContext[c].push_back(iName);
            setContext[c].insert(iName);
        }
    }
    int iNames;                                // global defaults: names 0 .. iNames - 1
    std::vector<std::vector<int>> vecProduct;  // per product, in document order
    std::vector<std::vector<int>> vecContext;  // per context, in document order
    std::vector<std::set<int>> setProduct;
    std::vector<std::set<int>> setContext;
};

// One question asked of both sides: option iName in context iContext.
struct Question {
    int iContext;
    int iName;
    std::string strExpected;  // the text the most specific level holds
};

// Questions of one case from a fixed pseudo-random sequence.
std::vector<Question> Questions(const Layout& layout, bool bBest, uint32_t uiSeed, size_t uiCount) {
    std::vector<Question> vec;
    std::mt19937 rng(uiSeed);
    while (vec.size() < uiCount) {
        const int c = static_cast<int>(rng() % kContexts);
        const int p = c / kContextsPerProduct;
        if (bBest) {
            if (layout.vecContext[c].empty()) continue;
            const int iName = layout.vecContext[c][rng() % layout.vecContext[c].size()];
            vec.push_back(Question{c, iName, ContextText(c, iName)});
        } else {
            const int iName = static_cast<int>(rng() % layout.iNames);
            if (layout.setContext[c].count(iName) || layout.setProduct[p].count(iName)) continue;
            vec.push_back(Question{c, iName, GlobalText(iName)});
        }
    }
    return vec;
}

// A store of N options, on disk for the plug-in and in SQLite.
class Environment {
public:
    explicit Environment(int iSize) : m_iSize(iSize), m_Layout(iSize) {
        m_Capture.SetDefaultLevel(0);
        const bool bFiles = WriteFiles();
        if (!bFiles) std::fprintf(stderr, "store not encrypted\n");
        // The feature domain (manager 2) is stood in for; the system
        // configuration domain is the real one, on a small good file.
        auto spFeature = std::make_shared<CFunctionInterface>(5, 55, [](uint32_t nFuncID, void*, void*) {
            return nFuncID == 0x21600001 ? 0x20160001 : nFuncID == 0x2015 ? 0x20160002 : static_cast<int32_t>(0xE016000E);
        });
        const bool bRegistered = m_Host.RegisterInterface(5, 55, spFeature) == kOk;
        if (!bRegistered) std::fprintf(stderr, "feature stand-in not registered\n");
        m_bReady = bFiles && bRegistered && m_Host.LoadPlugin(CCR_PLUGIN_PATH) >= 0 && m_Host.Start() >= 0;
        if (bFiles && bRegistered && !m_bReady)
            std::fprintf(stderr, "plug-in not started: %s\n", m_Host.LoadError().c_str());
        // The change events are not read here; drop them as they come.
        m_Host.Events().Subscribe([](const CHostEvent&) {});
        m_bReady = m_bReady && OpenSqlite();
    }
    ~Environment() {
        sqlite3_finalize(m_pSelect);
        sqlite3_finalize(m_pUpdate);
        sqlite3_close(m_pDb);
        m_Host.UnloadPlugin();
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    bool Ready() const { return m_bReady; }
    int Size() const { return m_iSize; }
    const Layout& Options() const { return m_Layout; }
    CPluginHost& Host() { return m_Host; }
    void DropEvents() { m_Host.Events().Clear(); }
    std::string FolderFile(const std::string& strName) const { return (m_Dir / strName).string(); }

    // The most specific text of the question through SQLite; false when the
    // statement fails or finds nothing.
    bool SqliteGet(const std::string& strName, const std::string& strProduct, const std::string& strContext,
                   std::string* pstrText) {
        sqlite3_bind_text(m_pSelect, 1, strName.c_str(), static_cast<int>(strName.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_pSelect, 2, strProduct.c_str(), static_cast<int>(strProduct.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_pSelect, 3, strContext.c_str(), static_cast<int>(strContext.size()), SQLITE_STATIC);
        const bool bRow = sqlite3_step(m_pSelect) == SQLITE_ROW;
        if (bRow) {
            const unsigned char* pText = sqlite3_column_text(m_pSelect, 0);
            benchmark::DoNotOptimize(pText);
            if (pstrText != nullptr) *pstrText = pText != nullptr ? reinterpret_cast<const char*>(pText) : "";
        }
        sqlite3_reset(m_pSelect);
        return bRow;
    }
    // One durable single-row UPDATE; false when it fails.
    bool SqliteSet(const std::string& strName, const std::string& strProduct, const std::string& strContext,
                   const std::string& strValue) {
        sqlite3_bind_text(m_pUpdate, 1, strValue.c_str(), static_cast<int>(strValue.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_pUpdate, 2, strName.c_str(), static_cast<int>(strName.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_pUpdate, 3, strProduct.c_str(), static_cast<int>(strProduct.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_pUpdate, 4, strContext.c_str(), static_cast<int>(strContext.size()), SQLITE_STATIC);
        const bool bDone = sqlite3_step(m_pUpdate) == SQLITE_DONE && sqlite3_changes(m_pDb) == 1;
        sqlite3_reset(m_pUpdate);
        return bDone;
    }

private:
    static void Element(std::string& strDoc, int iDepth, const std::string& strName, const std::string& strText) {
        strDoc.append(static_cast<size_t>(iDepth) * 4, ' ');
        strDoc += "<" + strName + ">" + strText + "</" + strName + ">\n";
    }
    // False when a file could not be encrypted.
    bool WriteFiles() {
        std::string strMap = "<map>";
        for (int k = 0; k < m_Layout.iNames; ++k)
            strMap += "<item id=\"" + std::to_string(OptionID(k)) + "\">" + OptionName(k) + "</item>";
        TestWorkDir::WriteBytes(m_Dir / "id_mapping.xml", strMap + "</map>");

        // The document as the store prints it.
        std::string strDoc = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<ScanOptionManager>\n    <DefaultOptions>\n";
        for (int k = 0; k < m_Layout.iNames; ++k) Element(strDoc, 2, OptionName(k), GlobalText(k));
        strDoc += "    </DefaultOptions>\n";
        for (int p = 0; p < kProducts; ++p) {
            strDoc += "    <ProductOptions value=\"" + ProductID(p) + "\">\n        <DefaultOptions>\n";
            for (int k : m_Layout.vecProduct[p]) Element(strDoc, 3, OptionName(k), ProductText(p, k));
            strDoc += "        </DefaultOptions>\n";
            for (int c = p * kContextsPerProduct; c < (p + 1) * kContextsPerProduct; ++c) {
                const std::string strOpen = "        <ContextOptions value=\"" + ContextID(c) + "\"";
                if (m_Layout.vecContext[c].empty()) {
                    strDoc += strOpen + " />\n";
                    continue;
                }
                strDoc += strOpen + ">\n";
                for (int k : m_Layout.vecContext[c]) Element(strDoc, 3, OptionName(k), ContextText(c, k));
                strDoc += "        </ContextOptions>\n";
            }
            strDoc += "    </ProductOptions>\n";
        }
        strDoc += "</ScanOptionManager>\n";
        const std::string strSys = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n    <General>\n"
                                   "        <ORVA_CFG_NAME>alpha</ORVA_CFG_NAME>\n    </General>\n</SysConfigManager>\n";
        return WriteEncrypted("scan_options.cfg", strDoc) && WriteEncrypted("system_config.cfg", strSys);
    }
    bool WriteEncrypted(const std::string& strName, const std::string& strPlain) {
        std::shared_ptr<uint8_t> spOut;
        uint32_t uiSize = 0;
        if (!EncryptData(nullptr, strPlain.data(), static_cast<uint32_t>(strPlain.size()), spOut, uiSize)) return false;
        TestWorkDir::WriteBytes(m_Dir / strName, std::string(reinterpret_cast<const char*>(spOut.get()), uiSize));
        return true;
    }
    void Insert(sqlite3_stmt* pInsert, int iLevel, const std::string& strProduct, const std::string& strContext,
                const std::string& strName, const std::string& strValue) {
        sqlite3_bind_int(pInsert, 1, iLevel);
        sqlite3_bind_text(pInsert, 2, strProduct.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(pInsert, 3, strContext.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(pInsert, 4, strName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(pInsert, 5, strValue.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(pInsert) != SQLITE_DONE) m_bInsertFailed = true;
        sqlite3_reset(pInsert);
    }
    // The same options in SQLite: level 0 global (product and context
    // empty), 1 product defaults (context empty), 2 context options. False
    // when a statement fails.
    bool OpenSqlite() {
        if (sqlite3_open(FolderFile("reference.db").c_str(), &m_pDb) != SQLITE_OK) return false;
        sqlite3_exec(m_pDb, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        if (sqlite3_exec(m_pDb,
                         "CREATE TABLE opts(level INTEGER NOT NULL, product TEXT NOT NULL, context TEXT NOT NULL,"
                         " name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(name, product, context)) WITHOUT ROWID;"
                         " BEGIN;",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        sqlite3_stmt* pInsert = nullptr;
        if (sqlite3_prepare_v2(m_pDb, "INSERT INTO opts VALUES(?, ?, ?, ?, ?)", -1, &pInsert, nullptr) != SQLITE_OK)
            return false;
        for (int k = 0; k < m_Layout.iNames; ++k) Insert(pInsert, 0, "", "", OptionName(k), GlobalText(k));
        for (int p = 0; p < kProducts; ++p)
            for (int k : m_Layout.vecProduct[p]) Insert(pInsert, 1, ProductID(p), "", OptionName(k), ProductText(p, k));
        for (int c = 0; c < kContexts; ++c)
            for (int k : m_Layout.vecContext[c])
                Insert(pInsert, 2, ProductID(c / kContextsPerProduct), ContextID(c), OptionName(k), ContextText(c, k));
        sqlite3_finalize(pInsert);
        if (m_bInsertFailed || sqlite3_exec(m_pDb, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        // Three primary-key point probes, the most specific level first;
        // COALESCE evaluates them in order and stops at the first row.
        return sqlite3_prepare_v2(m_pDb,
                                  "SELECT COALESCE("
                                  "(SELECT value FROM opts WHERE name = ?1 AND product = ?2 AND context = ?3),"
                                  " (SELECT value FROM opts WHERE name = ?1 AND product = ?2 AND context = ''),"
                                  " (SELECT value FROM opts WHERE name = ?1 AND product = '' AND context = ''))",
                                  -1, &m_pSelect, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(m_pDb, "UPDATE opts SET value = ?1 WHERE name = ?2 AND product = ?3 AND context = ?4",
                                  -1, &m_pUpdate, nullptr) == SQLITE_OK;
    }

    const int m_iSize;
    const Layout m_Layout;
    TestWorkDir m_Dir;
    LogCapture m_Capture;
    CPluginHost m_Host;
    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pSelect = nullptr;
    sqlite3_stmt* m_pUpdate = nullptr;
    bool m_bInsertFailed = false;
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

ORVA_Context ContextRecord(int iContext) {
    ORVA_Context context{};
    const std::string strContextID = ContextID(iContext);
    std::memcpy(context.szContextID, strContextID.data(), strContextID.size());
    const std::u16string wstrProductID = Widen(ProductID(iContext / kContextsPerProduct));
    std::memcpy(context.wszProductID, wstrProductID.data(), wstrProductID.size() * sizeof(char16_t));
    return context;
}

// The request message of a one-command batch for manager 1 whose context
// record names the context and its product.
struct OneCommand {
    ORVA_DataHandleWrapper wrapper;
    bool bBuilt = false;  // the message holds the command
    OneCommand(int iContext, int32_t iType, uint32_t uiID, const std::u16string& wstrValue) {
        CConfigBatchCommands batch(1);
        int32_t iAdded;
        if (iType == CFG_CMD_GET) {
            auto spCommand = std::make_shared<CConfigCommand>(CFG_CMD_GET, uiID);
            iAdded = spCommand->SetWString(wstrValue);
            if (iAdded == kOk) iAdded = batch.AddCommand(spCommand);
        } else {
            iAdded = batch.AddTextCommand(iType, uiID, wstrValue);
        }
        if (iAdded != kOk || ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &wrapper.m_hData) != 0) return;
        if (ORVA_Msg_PutUInt32(wrapper.m_hData, ID_DATA_CONFIG_MANAGER_ID, 1) < 0 ||
            PutOrvaContextGroup(wrapper.m_hData, ID_GROUP_BATCH_CONTEXT, ContextRecord(iContext)) < 0)
            return;
        for (const auto& entry : batch.GetCommands()) {
            ORVA_DataHandleWrapper group;
            if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData) != 0 ||
                entry.second->WriteTo(group) < 0 || ORVA_Msg_PutData(wrapper.m_hData, group.m_hData) < 0)
                return;
        }
        bBuilt = true;
    }
};

// The batch's result; *pstrText gets the command's text (ASCII) when the
// command succeeded.
int32_t Send(Environment& env, uint32_t nFuncID, const OneCommand& request, uint32_t uiID, std::string* pstrText) {
    const ORVA_Context caller{};
    ORVA_DataHandleWrapper reply;
    const int32_t iRetCode = env.Host().Commands().SendCommand(nFuncID, caller, request.wrapper.m_hData, &reply.m_hData);
    if (pstrText != nullptr) {
        pstrText->clear();
        const CConfigBatchCommands answer(reply);
        const ConfigCommandPtr spCommand = answer.FindCommand(uiID);
        std::u16string wstrText;
        if (spCommand && spCommand->GetResult() >= 0 && spCommand->GetWString(wstrText) >= 0)
            for (char16_t wch : wstrText) *pstrText += static_cast<char>(wch);
    }
    return iRetCode;
}

// ---- figures shared between the benchmarks and the table ----

using Clock = std::chrono::steady_clock;
// ns per operation of "<case>/<side>" per store size, from the last run of
// each benchmark in this process.
std::map<std::string, std::map<int, double>>& Figures() {
    static std::map<std::string, std::map<int, double>> s_Figures;
    return s_Figures;
}
double Figure(const std::string& strKey, int iSize) {
    auto& figures = Figures();
    auto it = figures.find(strKey);
    if (it == figures.end()) return 0.0;
    auto itSize = it->second.find(iSize);
    return itSize == it->second.end() ? 0.0 : itSize->second;
}
double Record(benchmark::State& state, const std::string& strKey, Clock::time_point tpStart) {
    const double dNs = std::chrono::duration<double, std::nano>(Clock::now() - tpStart).count() /
                       static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
    Figures()[strKey][static_cast<int>(state.range(0))] = dNs;
    return dNs;
}
// Ours against one reference: its time, the ratio, and at the larger size
// both growths from the smallest size measured in this process.
void Compare(benchmark::State& state, const std::string& strCase, const std::string& strReference, double dOurs) {
    const int iSize = static_cast<int>(state.range(0));
    const double dReference = Figure(strCase + "/" + strReference, iSize);
    if (dReference <= 0) return;
    state.counters[strReference + "_ns"] = dReference;
    state.counters["ours_per_" + strReference] = dOurs / dReference;
    const int iSmallest = 1000;
    const double dOursSmall = Figure(strCase + "/ours", iSmallest);
    const double dReferenceSmall = Figure(strCase + "/" + strReference, iSmallest);
    if (iSize > iSmallest && dOursSmall > 0 && dReferenceSmall > 0) {
        state.counters["growth"] = dOurs / dOursSmall;
        state.counters[strReference + "_growth"] = dReference / dReferenceSmall;
    }
}

const char* CaseName(bool bBest) { return bBest ? "GetBest" : "GetWorst"; }

void OurGet(benchmark::State& state, bool bBest) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    const std::vector<Question> vecQuestions = Questions(env.Options(), bBest, bBest ? 5 : 7, kGetRequests);
    std::vector<std::unique_ptr<OneCommand>> vecRequests;
    for (const Question& q : vecQuestions) {
        vecRequests.push_back(std::make_unique<OneCommand>(q.iContext, CFG_CMD_GET, OptionID(q.iName), u""));
        if (!vecRequests.back()->bBuilt) return state.SkipWithError("request not built");
        std::string strText;
        if (Send(env, 0x2011, *vecRequests.back(), OptionID(q.iName), &strText) != kOk || strText != q.strExpected)
            return state.SkipWithError(("wrong answer: " + strText + " for " + q.strExpected).c_str());
    }
    size_t uiNext = 0;
    const Clock::time_point tpStart = Clock::now();
    for (auto _ : state) {
        const Question& q = vecQuestions[uiNext % kGetRequests];
        if (Send(env, 0x2011, *vecRequests[uiNext++ % kGetRequests], OptionID(q.iName), nullptr) != kOk)
            return state.SkipWithError("get failed");
    }
    Compare(state, CaseName(bBest), "sqlite", Record(state, std::string(CaseName(bBest)) + "/ours", tpStart));
}

void SqliteGet(benchmark::State& state, bool bBest) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    struct Key {
        std::string strName, strProduct, strContext;
    };
    std::vector<Key> vecKeys;
    for (const Question& q : Questions(env.Options(), bBest, bBest ? 5 : 7, kGetRequests)) {
        vecKeys.push_back(Key{OptionName(q.iName), ProductID(q.iContext / kContextsPerProduct), ContextID(q.iContext)});
        std::string strText;
        if (!env.SqliteGet(vecKeys.back().strName, vecKeys.back().strProduct, vecKeys.back().strContext, &strText) ||
            strText != q.strExpected)
            return state.SkipWithError(("wrong answer: " + strText + " for " + q.strExpected).c_str());
    }
    size_t uiNext = 0;
    const Clock::time_point tpStart = Clock::now();
    for (auto _ : state) {
        const Key& key = vecKeys[uiNext++ % kGetRequests];
        if (!env.SqliteGet(key.strName, key.strProduct, key.strContext, nullptr))
            return state.SkipWithError("select failed");
    }
    Record(state, std::string(CaseName(bBest)) + "/sqlite", tpStart);
}

void BM_OurGetWorst(benchmark::State& state) { OurGet(state, false); }
void BM_OurGetBest(benchmark::State& state) { OurGet(state, true); }
void BM_SqliteGetWorst(benchmark::State& state) { SqliteGet(state, false); }
void BM_SqliteGetBest(benchmark::State& state) { SqliteGet(state, true); }

// The context options the sets change (present in their context).
std::vector<Question> SetQuestions(const Environment& env) { return Questions(env.Options(), true, 11, kSetRequests); }
std::string SetValue(size_t uiIteration) { return "s" + std::string(1, static_cast<char>('a' + uiIteration % 26)); }

void BM_OurSet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    std::vector<std::unique_ptr<OneCommand>> vecRequests;
    size_t uiIndex = 0;
    for (const Question& q : SetQuestions(env)) {
        vecRequests.push_back(
            std::make_unique<OneCommand>(q.iContext, CFG_CMD_SET, OptionID(q.iName), Widen(SetValue(uiIndex++))));
        if (!vecRequests.back()->bBuilt) return state.SkipWithError("request not built");
    }
    size_t uiNext = 0;
    const Clock::time_point tpStart = Clock::now();
    for (auto _ : state) {
        if (Send(env, 0x2012, *vecRequests[uiNext++ % kSetRequests], 0, nullptr) != kChanged)
            return state.SkipWithError("set failed");
        env.DropEvents();
    }
    const double dOurs = Record(state, "Set/ours", tpStart);
    Compare(state, "Set", "floor", dOurs);
    Compare(state, "Set", "sqlite", dOurs);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(env.FolderFile("scan_options.cfg")));
}

// Writes vecBytes to strPath crash-safely: temporary file in the same
// folder, write, fsync, rename. False on any failure.
bool WriteDurably(const std::string& strPath, const std::vector<char>& vecBytes) {
    const std::string strTemp = strPath + ".tmp";
    const int iFd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (iFd < 0) return false;
    size_t uiDone = 0;
    while (uiDone < vecBytes.size()) {
        const ssize_t iWritten = ::write(iFd, vecBytes.data() + uiDone, vecBytes.size() - uiDone);
        if (iWritten < 0 && errno == EINTR) continue;
        if (iWritten <= 0) break;
        uiDone += static_cast<size_t>(iWritten);
    }
    const bool bWritten = uiDone == vecBytes.size() && ::fsync(iFd) == 0;
    const bool bClosed = ::close(iFd) == 0;
    if (!bWritten || !bClosed || ::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        ::unlink(strTemp.c_str());
        return false;
    }
    return true;
}

void BM_FloorSet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    // As many bytes as the store's file holds now.
    std::vector<char> vecBytes(std::filesystem::file_size(env.FolderFile("scan_options.cfg")));
    std::mt19937 rng(3);
    for (char& ch : vecBytes) ch = static_cast<char>(rng());
    const std::string strPath = env.FolderFile("floor.bin");
    const Clock::time_point tpStart = Clock::now();
    for (auto _ : state) {
        if (!WriteDurably(strPath, vecBytes)) return state.SkipWithError("durable write failed");
    }
    Record(state, "Set/floor", tpStart);
    state.counters["file_bytes"] = static_cast<double>(vecBytes.size());
}

void BM_SqliteSet(benchmark::State& state) {
    Environment& env = EnvironmentOf(static_cast<int>(state.range(0)));
    if (!env.Ready()) return state.SkipWithError("environment not ready");
    struct Key {
        std::string strName, strProduct, strContext;
    };
    std::vector<Key> vecKeys;
    for (const Question& q : SetQuestions(env))
        vecKeys.push_back(Key{OptionName(q.iName), ProductID(q.iContext / kContextsPerProduct), ContextID(q.iContext)});
    size_t uiNext = 0;
    const Clock::time_point tpStart = Clock::now();
    for (auto _ : state) {
        const Key& key = vecKeys[uiNext % kSetRequests];
        if (!env.SqliteSet(key.strName, key.strProduct, key.strContext, SetValue(uiNext++)))
            return state.SkipWithError("update failed");
    }
    const double dSqlite = Record(state, "Set/sqlite", tpStart);
    const double dFloor = Figure("Set/floor", static_cast<int>(state.range(0)));
    if (dFloor > 0) state.counters["sqlite_per_floor"] = dSqlite / dFloor;
}

// Prints the runs as usual and, at the end, per case and size: ours, the
// references, the ratios, and each side's growth from 1,000 to 100,000
// options. The figures are those the benchmarks measured for their counters.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nstore: %d products x %d contexts; options: 1/5 global defaults (every name),"
                    " 3/10 product defaults, 1/2 context options\n",
                    kProducts, kContextsPerProduct);
        std::printf("%-9s %8s %12s %12s %8s %12s %8s\n", "case", "options", "ours (ns)", "sqlite (ns)", "x sqlite",
                    "floor (ns)", "x floor");
        for (const char* pszCase : {"GetWorst", "GetBest", "Set"}) {
            const std::string strCase = pszCase;
            for (int iSize : {1000, 100000}) {
                const double dOurs = Figure(strCase + "/ours", iSize);
                if (dOurs <= 0) continue;
                const double dSqlite = Figure(strCase + "/sqlite", iSize);
                const double dFloor = Figure(strCase + "/floor", iSize);
                std::printf("%-9s %8d %12.0f %12.0f %8.2f", pszCase, iSize, dOurs, dSqlite,
                            dSqlite > 0 ? dOurs / dSqlite : 0.0);
                if (dFloor > 0)
                    std::printf(" %12.0f %8.2f\n", dFloor, dOurs / dFloor);
                else
                    std::printf(" %12s %8s\n", "-", "-");
            }
            const double dOursSmall = Figure(strCase + "/ours", 1000), dOursLarge = Figure(strCase + "/ours", 100000);
            const double dSqliteSmall = Figure(strCase + "/sqlite", 1000);
            const double dSqliteLarge = Figure(strCase + "/sqlite", 100000);
            const double dFloorSmall = Figure(strCase + "/floor", 1000), dFloorLarge = Figure(strCase + "/floor", 100000);
            if (dOursSmall > 0 && dOursLarge > 0) {
                std::printf("%-9s growth 1,000 -> 100,000 options: ours x%.2f", pszCase, dOursLarge / dOursSmall);
                if (dSqliteSmall > 0 && dSqliteLarge > 0) std::printf(", sqlite x%.2f", dSqliteLarge / dSqliteSmall);
                if (dFloorSmall > 0 && dFloorLarge > 0) std::printf(", floor x%.2f", dFloorLarge / dFloorSmall);
                std::printf("\n");
            }
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Size-major order, so each store is built and loaded once; each
    // reference runs before the case that compares itself with it.
    for (int iSize : {1000, 100000}) {
        benchmark::RegisterBenchmark("BM_SqliteGetWorst", BM_SqliteGetWorst)->Arg(iSize)->UseRealTime()->MinTime(0.2);
        benchmark::RegisterBenchmark("BM_OurGetWorst", BM_OurGetWorst)->Arg(iSize)->UseRealTime()->MinTime(0.2);
        benchmark::RegisterBenchmark("BM_SqliteGetBest", BM_SqliteGetBest)->Arg(iSize)->UseRealTime()->MinTime(0.2);
        benchmark::RegisterBenchmark("BM_OurGetBest", BM_OurGetBest)->Arg(iSize)->UseRealTime()->MinTime(0.2);
        benchmark::RegisterBenchmark("BM_FloorSet", BM_FloorSet)->Arg(iSize)->UseRealTime()->MinTime(0.3);
        benchmark::RegisterBenchmark("BM_SqliteSet", BM_SqliteSet)->Arg(iSize)->UseRealTime()->MinTime(0.3);
        benchmark::RegisterBenchmark("BM_OurSet", BM_OurSet)->Arg(iSize)->UseRealTime()->MinTime(0.3);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
