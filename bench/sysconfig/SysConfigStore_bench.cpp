// The system configuration store under load.
//
// LoadVsRaw: SysConfigManager::loadFile of a 10 MB "system_config.cfg"
// against a minimal reader of the same file (read whole, ARCFOUR with the MD5
// of the default password through Nettle, pugixml in-place parse), one of each
// per iteration. "ratio" = store time / reference time; the goal is <= 1.3.
//
// Get / Set: in-memory lookups on stores of 1,000 and 100,000 values (100 per
// group), visiting every value in a scattered order, against a direct DOM
// walk (first child by name) as the floor. "vs_dom_walk" = lookup time / walk
// time of the same size. An XPath per lookup is linear in the number of
// groups (every group of the name is searched, not only the first) plus the
// values of the group; the walk stops at the first match.
// CompileOnly: the cost of compiling one store expression, which shows that
// caching compiled queries would not pay.
#include "sysconfig/SysConfigManager.h"

#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OrvaResult.h"
#include "util_OrvaDataCrypto.h"

namespace {

constexpr size_t kValuesPerGroup = 100;

std::string GroupName(size_t i) { return "ORVA_GROUP_" + std::to_string(i); }
std::string ValueName(size_t i) { return "ORVA_CFG_VALUE_" + std::to_string(i); }

// A document of uiValues values, kValuesPerGroup per group, as the store
// prints it.
std::string MakeDocument(size_t uiValues) {
    std::string str = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n";
    for (size_t i = 0; i < uiValues; ++i) {
        if (i % kValuesPerGroup == 0) str += "    <" + GroupName(i / kValuesPerGroup) + ">\n";
        const std::string strName = ValueName(i);
        str += "        <" + strName + ">value text number " + std::to_string(i * 7919) + "</" + strName + ">\n";
        if (i % kValuesPerGroup == kValuesPerGroup - 1 || i + 1 == uiValues) {
            str += "    </" + GroupName(i / kValuesPerGroup) + ">\n";
        }
    }
    return str + "</SysConfigManager>\n";
}

// A private folder holding encrypted store files, removed at exit.
class BenchFolder {
public:
    BenchFolder() {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "orva-bench-XXXXXX").string();
        std::vector<char> buf(strTemplate.begin(), strTemplate.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) != nullptr) m_Path = buf.data();
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!m_Path.empty()) std::filesystem::remove_all(m_Path, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    // Writes the encrypted document into sub-folder strName; its folder as
    // the store's wide path ("" on failure).
    std::u16string Write(const std::string& strName, const std::string& strPlain) {
        std::filesystem::path folder = m_Path / strName;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::shared_ptr<uint8_t> spCipher;
        uint32_t uiSize = 0;
        if (!EncryptData(nullptr, strPlain.data(), static_cast<uint32_t>(strPlain.size()), spCipher, uiSize)) return u"";
        std::ofstream out(folder / "system_config.cfg", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(spCipher.get()), uiSize);
        const std::string strFolder = folder.string();
        return std::u16string(strFolder.begin(), strFolder.end()); // ASCII temp path
    }
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

BenchFolder& Folder() {
    static BenchFolder s_folder;
    return s_folder;
}

// The 10 MB file, written once.
const std::u16string& LargeFileFolder() {
    static const std::u16string s_folder = Folder().Write("large", MakeDocument(140000));
    return s_folder;
}

// The minimal reader: whole file, one RC4 pass in place, in-place parse.
bool RawLoad(const std::filesystem::path& path, const uint8_t (&key)[MD5_DIGEST_SIZE], pugi::xml_document& doc,
             std::vector<char>& vecBuffer) {
    std::FILE* pFile = std::fopen(path.c_str(), "rb");
    if (pFile == nullptr) return false;
    std::fseek(pFile, 0, SEEK_END);
    long lSize = std::ftell(pFile);
    std::fseek(pFile, 0, SEEK_SET);
    vecBuffer.resize(static_cast<size_t>(lSize));
    size_t uiRead = std::fread(vecBuffer.data(), 1, vecBuffer.size(), pFile);
    std::fclose(pFile);
    if (uiRead != vecBuffer.size()) return false;
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, MD5_DIGEST_SIZE, key);
    uint8_t* pBytes = reinterpret_cast<uint8_t*>(vecBuffer.data());
    arcfour_crypt(&rc4, vecBuffer.size(), pBytes, pBytes);
    return static_cast<bool>(doc.load_buffer_inplace(vecBuffer.data(), vecBuffer.size()));
}

void BM_LoadVsRaw(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::u16string& wstrFolder = LargeFileFolder();
    if (wstrFolder.empty()) {
        state.SkipWithError("could not write the file");
        return;
    }
    std::string strPassword;
    const char* pszOverride = std::getenv("ORVA_CFG_PASSWORD");
    if (!OrvaCryptoDetail::BuildDefaultPassword(pszOverride, strPassword)) {
        state.SkipWithError("no default password");
        return;
    }
    uint8_t key[MD5_DIGEST_SIZE];
    md5_ctx hash;
    md5_init(&hash);
    md5_update(&hash, strPassword.size(), reinterpret_cast<const uint8_t*>(strPassword.data()));
    md5_digest(&hash, sizeof(key), key);
    const std::filesystem::path path = Folder().Path() / "large" / "system_config.cfg";
    const double dMiB = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);

    double dStore = 0, dReference = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        {
            SysConfigManager store(wstrFolder, u"system_config.cfg");
            if (!store.Initialize()) state.SkipWithError("store did not load");
            benchmark::DoNotOptimize(store.Uninitialize());
        }
        Clock::time_point t1 = Clock::now();
        {
            pugi::xml_document doc;
            std::vector<char> vecBuffer;
            if (!RawLoad(path, key, doc, vecBuffer)) state.SkipWithError("reference did not load");
            benchmark::DoNotOptimize(doc.first_child());
        }
        Clock::time_point t2 = Clock::now();
        dStore += std::chrono::duration<double>(t1 - t0).count();
        dReference += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["ratio"] = dReference > 0 ? dStore / dReference : 0;
    state.counters["file_MiB"] = dMiB;
    state.counters["store_ms"] = 1000 * dStore / static_cast<double>(state.iterations());
    state.counters["reference_ms"] = 1000 * dReference / static_cast<double>(state.iterations());
}

// A loaded store of uiValues values and the names to cycle through.
struct LoadedStore {
    std::unique_ptr<SysConfigManager> spStore;
    std::vector<std::u16string> vecGroups;
    std::vector<std::u16string> vecNames;
};

LoadedStore& StoreOf(size_t uiValues) {
    static std::map<size_t, LoadedStore> s_stores;
    LoadedStore& loaded = s_stores[uiValues];
    if (!loaded.spStore) {
        const std::u16string wstrFolder = Folder().Write("n" + std::to_string(uiValues), MakeDocument(uiValues));
        loaded.spStore.reset(new SysConfigManager(wstrFolder, u"system_config.cfg"));
        (void)loaded.spStore->Initialize();  // same as IsConfigReady(), which every user checks before measuring
        for (size_t i = 0; i < uiValues; ++i) {
            const std::string strGroup = GroupName(i / kValuesPerGroup);
            const std::string strName = ValueName(i);
            loaded.vecGroups.emplace_back(strGroup.begin(), strGroup.end());
            loaded.vecNames.emplace_back(strName.begin(), strName.end());
        }
    }
    return loaded;
}

// Visits the values in a scattered order so no lookup is next to the last.
size_t Scatter(size_t uiStep, size_t uiCount) { return (uiStep * 7919) % uiCount; }

// One store operation per iteration, interleaved with the DOM walk to the
// same element, so both see the same machine state.
template <typename StoreOp>
void RunAgainstDomWalk(benchmark::State& state, StoreOp op) {
    using Clock = std::chrono::steady_clock;
    const size_t uiValues = static_cast<size_t>(state.range(0));
    LoadedStore& loaded = StoreOf(uiValues);
    if (!loaded.spStore->IsConfigReady()) {
        state.SkipWithError("store did not load");
        return;
    }
    pugi::xml_node root = loaded.spStore->getXmlNodeByPath(u"/SysConfigManager");
    std::vector<std::string> vecGroups, vecNames;
    for (size_t i = 0; i < uiValues; ++i) {
        vecGroups.push_back(GroupName(i / kValuesPerGroup));
        vecNames.push_back(ValueName(i));
    }
    double dStore = 0, dWalk = 0;
    size_t uiStep = 0;
    for (auto _ : state) {
        const size_t i = Scatter(uiStep++, uiValues);
        Clock::time_point t0 = Clock::now();
        if (op(*loaded.spStore, loaded.vecGroups[i], loaded.vecNames[i]) != ORVA_S_OK) {
            state.SkipWithError("value not found");
        }
        Clock::time_point t1 = Clock::now();
        pugi::xml_node node = root.child(vecGroups[i].c_str()).child(vecNames[i].c_str());
        benchmark::DoNotOptimize(node.first_child().value());
        Clock::time_point t2 = Clock::now();
        dStore += std::chrono::duration<double>(t1 - t0).count();
        dWalk += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double dIterations = static_cast<double>(state.iterations());
    state.counters["dom_walk_us"] = 1e6 * dWalk / dIterations;
    state.counters["vs_dom_walk"] = dWalk > 0 ? dStore / dWalk : 0;
}

void BM_Get(benchmark::State& state) {
    std::u16string wstrValue;
    RunAgainstDomWalk(state, [&wstrValue](SysConfigManager& store, const std::u16string& wstrGroup,
                                          const std::u16string& wstrName) {
        int32_t iRet = store.GetSysConfig(wstrGroup, wstrName, wstrValue);
        benchmark::DoNotOptimize(wstrValue.data());
        return iRet;
    });
}

void BM_Set(benchmark::State& state) {
    const std::u16string wstrNew = u"a changed value";
    RunAgainstDomWalk(state, [&wstrNew](SysConfigManager& store, const std::u16string& wstrGroup,
                                        const std::u16string& wstrName) {
        return store.SetSysConfig(wstrGroup, wstrName, wstrNew);
    });
}

// Compiling one store expression, the part a cache of compiled queries
// would save.
void BM_CompileOnly(benchmark::State& state) {
    for (auto _ : state) {
        pugi::xpath_query query("/SysConfigManager/ORVA_GROUP_500/ORVA_CFG_VALUE_50042");
        benchmark::DoNotOptimize(query.return_type());
    }
}

} // namespace

BENCHMARK(BM_LoadVsRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_Get)->ArgNames({"values"})->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Set)->ArgNames({"values"})->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CompileOnly)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
