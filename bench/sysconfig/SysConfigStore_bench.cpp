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
//
// DurableSetVsFloor: one durable set on stores of 1,000 and 100,000 values:
// SetSysConfig and the save of the own file as the system configuration
// handler makes it (PrintOwnFile + SavePrintedOwnFile; and saveFile, the
// same save in one call), against the floor of a
// whole-file crash-safe rewrite of the same bytes: the text printed once
// outside the timing, XOR with a key stream of the file's length computed
// once, a temporary file in the same folder written, fsync'ed and renamed
// over the file, the folder fsync'ed (as the store saves its own file: the
// rename is on disk when the save answers). Each iteration makes one store
// set and one
// floor save, in alternating order, so that both meet the disk alike; the
// two forms of the store's save take turns. "x_floor" = set time (split
// save) / floor time, goal <= 1.3; "x_floor_savefile" the same for saveFile.
// The iteration time is the store's set.
// PrintAfterSet: what the incremental print saves: SetSysConfig +
// PrintOwnFile on a store of 100,000 values against StoreFile::PrintDocument
// of the same document ("vs_print_document"), and the first print after a
// load, which prints everything and notes where each unit lies, against
// PrintDocument too ("first_vs_print_document").
// SpareSwapFloor: the floor of another way to save, for a decision: a spare
// copy of the file overwritten in place (pwrite of the whole text at 0 over a
// file of the same size, fdatasync) and swapped in with
// renameat2(RENAME_EXCHANGE), against the whole-file rewrite floor measured
// in the same iteration (in alternating order). "x_rewrite_floor" = spare
// floor / rewrite floor (the rewrite floor flushes the folder after its
// rename, as the store does); "x_rewrite_floor" is the spare save without a
// folder flush, "x_rewrite_floor_folder_sync" the spare save with a flush
// of the folder after the exchange (taking turns with the one without),
// which a spare scheme would need: without it the exchange may not be on disk
// when the next save overwrites the old file in place.
#include "sysconfig/SysConfigManager.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <stdio.h> // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OrvaResult.h"
#include "store/StoreFile.h"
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

// ---- durable sets against the floor of a crash-safe rewrite ----

// A document of uiValues values of one width ("value 00000042"), so that a
// set to "VALUE 00000042" and back leaves the file's length as it was and the
// floor writes exactly as many bytes as the store.
std::string MakeFixedWidthDocument(size_t uiValues) {
    std::string str = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n";
    char szValue[32];
    for (size_t i = 0; i < uiValues; ++i) {
        if (i % kValuesPerGroup == 0) str += "    <" + GroupName(i / kValuesPerGroup) + ">\n";
        const std::string strName = ValueName(i);
        std::snprintf(szValue, sizeof szValue, "value %08zu", i);
        str += "        <" + strName + ">" + szValue + "</" + strName + ">\n";
        if (i % kValuesPerGroup == kValuesPerGroup - 1 || i + 1 == uiValues) {
            str += "    </" + GroupName(i / kValuesPerGroup) + ">\n";
        }
    }
    return str + "</SysConfigManager>\n";
}

std::u16string Wide(const std::string& str) { return std::u16string(str.begin(), str.end()); } // ASCII only

// The key stream of the default password, uiLength bytes: what the file's
// plain text is XOR'ed with.
bool DefaultKeyStream(size_t uiLength, std::vector<uint8_t>& vecStream) {
    std::string strPassword;
    if (!OrvaCryptoDetail::BuildDefaultPassword(std::getenv("ORVA_CFG_PASSWORD"), strPassword)) return false;
    uint8_t key[OrvaCryptoDetail::kKeySize];
    OrvaCryptoDetail::DeriveKey(strPassword.c_str(), key);
    vecStream.assign(uiLength, 0);
    OrvaCryptoDetail::Rc4Pass(key, sizeof key, vecStream.data(), vecStream.data(), uiLength);
    return true;
}

// Eight bytes at a time (the compiler makes vector code of it), as fast as
// the store's own XOR with its kept stream.
void Xor(const std::string& strPlain, const std::vector<uint8_t>& vecStream, std::vector<uint8_t>& vecOut) {
    const uint8_t* __restrict pIn = reinterpret_cast<const uint8_t*>(strPlain.data());
    const uint8_t* __restrict pKey = vecStream.data();
    uint8_t* __restrict pOut = vecOut.data();
    const size_t uiSize = strPlain.size();
    size_t i = 0;
    for (; i + 8 <= uiSize; i += 8) {
        uint64_t a, k;
        std::memcpy(&a, pIn + i, 8);
        std::memcpy(&k, pKey + i, 8);
        a ^= k;
        std::memcpy(pOut + i, &a, 8);
    }
    for (; i < uiSize; ++i) pOut[i] = static_cast<uint8_t>(pIn[i] ^ pKey[i]);
}

bool WriteAllAt(int iFd, const uint8_t* pData, size_t uiSize, off_t iOffset) {
    while (uiSize > 0) {
        const ssize_t iDone = ::pwrite(iFd, pData, uiSize, iOffset);
        if (iDone <= 0) return false;
        pData += iDone;
        uiSize -= static_cast<size_t>(iDone);
        iOffset += iDone;
    }
    return true;
}

// The rewrite floor: cipher text of the plain text, written to a fresh
// temporary file in the folder, fsync'ed, renamed over strName, the folder
// fsync'ed (the rename on disk).
bool RewriteFloor(int iFolder, const char* pszName, const char* pszTemp, const std::string& strPlain,
                  const std::vector<uint8_t>& vecStream, std::vector<uint8_t>& vecCipher) {
    Xor(strPlain, vecStream, vecCipher);
    const int iFd = ::openat(iFolder, pszTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (iFd < 0) return false;
    const bool bWritten = WriteAllAt(iFd, vecCipher.data(), strPlain.size(), 0) && ::fsync(iFd) == 0;
    const bool bClosed = ::close(iFd) == 0;
    if (!bWritten || !bClosed) {
        ::unlinkat(iFolder, pszTemp, 0);
        return false;
    }
    return ::renameat(iFolder, pszTemp, iFolder, pszName) == 0 && ::fsync(iFolder) == 0;
}

// The spare-copy floor: cipher text written over the spare copy in place,
// fdatasync'ed, the spare exchanged with strName (the old file becomes the
// next spare).
// With bFolderSync the folder is flushed after the exchange: what makes the
// exchange durable before the next save overwrites the old file in place.
bool SpareSwapFloor(int iFolder, const char* pszName, const char* pszSpare, const std::string& strPlain,
                    const std::vector<uint8_t>& vecStream, std::vector<uint8_t>& vecCipher, bool bFolderSync) {
    Xor(strPlain, vecStream, vecCipher);
    const int iFd = ::openat(iFolder, pszSpare, O_WRONLY | O_CLOEXEC);
    if (iFd < 0) return false;
    const bool bWritten = WriteAllAt(iFd, vecCipher.data(), strPlain.size(), 0) && ::fdatasync(iFd) == 0;
    const bool bClosed = ::close(iFd) == 0;
    if (!bWritten || !bClosed) return false;
    if (::renameat2(iFolder, pszSpare, iFolder, pszName, RENAME_EXCHANGE) != 0) return false;
    return !bFolderSync || ::fsync(iFolder) == 0;
}

// What the floors of one size need: the store's text printed once, a key
// stream as long, a cipher buffer, and a folder of their own.
struct FloorFixture {
    std::string strPlain;
    std::vector<uint8_t> vecStream;
    std::vector<uint8_t> vecCipher;
    std::filesystem::path folder;
    int iFolder = -1;

    FloorFixture(const std::string& strName, const std::string& strPlainText) : strPlain(strPlainText) {
        folder = Folder().Path() / strName;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        iFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        vecCipher.resize(strPlain.size());
        if (!DefaultKeyStream(strPlain.size(), vecStream)) vecStream.clear();
    }
    ~FloorFixture() {
        if (iFolder >= 0) ::close(iFolder);
    }
    FloorFixture(const FloorFixture&) = delete;
    FloorFixture& operator=(const FloorFixture&) = delete;
    bool Ready() const { return iFolder >= 0 && vecStream.size() == strPlain.size(); }
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_DurableSetVsFloor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const size_t uiValues = static_cast<size_t>(state.range(0));
    const std::string strDocument = MakeFixedWidthDocument(uiValues);
    const std::u16string wstrFolder = Folder().Write("durable" + std::to_string(uiValues), strDocument);
    SysConfigManager store(wstrFolder, u"system_config.cfg");
    std::string strPrinted;
    if (wstrFolder.empty() || !store.Initialize() || !store.PrintOwnFile(strPrinted) || strPrinted != strDocument) {
        state.SkipWithError("store did not load and print its file");
        return;
    }
    FloorFixture floor("floor" + std::to_string(uiValues), strPrinted);
    if (!floor.Ready()) {
        state.SkipWithError("no floor folder or key stream");
        return;
    }
    std::vector<std::u16string> vecGroups, vecNames;
    for (size_t i = 0; i < uiValues; ++i) {
        vecGroups.push_back(Wide(GroupName(i / kValuesPerGroup)));
        vecNames.push_back(Wide(ValueName(i)));
    }
    // Each value alternates between "VALUE n" and "value n": the same length.
    auto valueOf = [](size_t i, size_t uiRound) {
        char szValue[32];
        std::snprintf(szValue, sizeof szValue, uiRound % 2 == 0 ? "VALUE %08zu" : "value %08zu", i);
        return Wide(szValue);
    };
    double dSplit = 0, dSaveFile = 0, dFloor = 0;
    size_t uiSplit = 0, uiSaveFile = 0;
    size_t uiStep = 0;
    std::string strText;
    for (auto _ : state) {
        const size_t i = Scatter(uiStep, uiValues);
        const size_t uiRound = uiStep / uiValues;
        // One store save and one floor save per iteration, so both meet the
        // same disk; the floor goes first every other iteration, so neither
        // always follows the other's flush. The two forms of the store's
        // save take turns.
        const bool bSplit = uiStep % 2 == 0;
        const bool bFloorFirst = (uiStep / 2) % 2 == 1;
        ++uiStep;
        bool bOk = true;
        auto floorSave = [&] {
            const Clock::time_point t0 = Clock::now();
            bOk = bOk && RewriteFloor(floor.iFolder, "system_config.cfg", ".system_config.cfg.tmp-floor",
                                      floor.strPlain, floor.vecStream, floor.vecCipher);
            dFloor += Seconds(Clock::now() - t0);
        };
        if (bFloorFirst) floorSave();
        const Clock::time_point t0 = Clock::now();
        bOk = bOk && store.SetSysConfig(vecGroups[i], vecNames[i], valueOf(i, uiRound)) == ORVA_S_OK;
        if (bSplit) {
            bOk = bOk && store.PrintOwnFile(strText) && store.SavePrintedOwnFile(strText, false);
        } else {
            bOk = bOk && store.saveFile(store.FolderPath(), store.ConfigFileName(), false);
        }
        const double dSet = Seconds(Clock::now() - t0);
        if (!bFloorFirst) floorSave();
        if (!bOk || (bSplit && strText.size() != floor.strPlain.size())) {
            state.SkipWithError("a save failed or changed the file's length");
            break;
        }
        (bSplit ? dSplit : dSaveFile) += dSet;
        ++(bSplit ? uiSplit : uiSaveFile);
        state.SetIterationTime(dSet);
    }
    const double dIterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double dFloorMean = dFloor / dIterations;
    const double dSplitMean = uiSplit > 0 ? dSplit / static_cast<double>(uiSplit) : 0;
    const double dSaveFileMean = uiSaveFile > 0 ? dSaveFile / static_cast<double>(uiSaveFile) : 0;
    state.counters["set_ms"] = 1000 * dSplitMean;
    state.counters["savefile_ms"] = 1000 * dSaveFileMean;
    state.counters["floor_ms"] = 1000 * dFloorMean;
    state.counters["x_floor"] = dFloorMean > 0 ? dSplitMean / dFloorMean : 0;
    state.counters["x_floor_savefile"] = dFloorMean > 0 ? dSaveFileMean / dFloorMean : 0;
    state.counters["file_KiB"] = static_cast<double>(floor.strPlain.size()) / 1024;
}

void BM_PrintAfterSet(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const size_t uiValues = static_cast<size_t>(state.range(0));
    const std::string strDocument = MakeFixedWidthDocument(uiValues);
    const std::u16string wstrFolder = Folder().Write("print" + std::to_string(uiValues), strDocument);
    SysConfigManager store(wstrFolder, u"system_config.cfg");
    pugi::xml_document doc; // the same document, for PrintDocument
    if (wstrFolder.empty() || !store.Initialize() ||
        !doc.load_buffer(strDocument.data(), strDocument.size(), kStoreParseOptions)) {
        state.SkipWithError("store did not load");
        return;
    }
    const StoreFile file([] {
        StoreFileFormat format;
        format.pszRootName = "SysConfigManager";
        return format;
    }());
    std::string strText, strReference;
    double dFirst = 0, dFirstReference = 0;
    {
        const Clock::time_point t0 = Clock::now();
        const bool bPrinted = store.PrintOwnFile(strText);
        const Clock::time_point t1 = Clock::now();
        const bool bReference = file.PrintDocument(doc, strReference);
        dFirst = Seconds(t1 - t0);
        dFirstReference = Seconds(Clock::now() - t1);
        if (!bPrinted || !bReference || strText != strReference) {
            state.SkipWithError("the first print is not PrintDocument's");
            return;
        }
    }
    double dIncremental = 0, dFull = 0;
    size_t uiStep = 0;
    for (auto _ : state) {
        const size_t i = Scatter(uiStep++, uiValues);
        const std::u16string wstrGroup = Wide(GroupName(i / kValuesPerGroup));
        const std::u16string wstrName = Wide(ValueName(i));
        const Clock::time_point t0 = Clock::now();
        const bool bOk = store.SetSysConfig(wstrGroup, wstrName, u"a changed value") == ORVA_S_OK &&
                         store.PrintOwnFile(strText);
        const Clock::time_point t1 = Clock::now();
        strReference.clear();
        benchmark::DoNotOptimize(file.PrintDocument(doc, strReference));
        const Clock::time_point t2 = Clock::now();
        if (!bOk) {
            state.SkipWithError("set or print failed");
            break;
        }
        dIncremental += Seconds(t1 - t0);
        dFull += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    const double dIterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["print_document_ms"] = 1000 * dFull / dIterations;
    state.counters["vs_print_document"] = dFull > 0 ? dIncremental / dFull : 0;
    state.counters["first_vs_print_document"] = dFirstReference > 0 ? dFirst / dFirstReference : 0;
}

void BM_SpareSwapFloor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const size_t uiValues = static_cast<size_t>(state.range(0));
    FloorFixture floor("spare" + std::to_string(uiValues), MakeFixedWidthDocument(uiValues));
    if (!floor.Ready()) {
        state.SkipWithError("no floor folder or key stream");
        return;
    }
    // The file and its spare, both of the file's length.
    Xor(floor.strPlain, floor.vecStream, floor.vecCipher);
    for (const char* pszName : {"system_config.cfg", ".system_config.cfg.spare"}) {
        const int iFd = ::openat(floor.iFolder, pszName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool bWritten =
            iFd >= 0 && WriteAllAt(iFd, floor.vecCipher.data(), floor.vecCipher.size(), 0) && ::fsync(iFd) == 0;
        if (iFd >= 0) ::close(iFd);
        if (!bWritten) {
            state.SkipWithError("could not write the spare copy");
            return;
        }
    }
    double dSpare = 0, dSpareSynced = 0, dRewrite = 0;
    size_t uiSpare = 0, uiSpareSynced = 0;
    size_t uiStep = 0;
    for (auto _ : state) {
        // The rewrite goes to a file of its own, so that it never replaces
        // the spare pair's file; every other iteration it goes first. The
        // spare save with and without the folder flush take turns.
        const bool bFolderSync = uiStep % 2 == 1;
        const bool bRewriteFirst = (uiStep / 2) % 2 == 1;
        ++uiStep;
        bool bOk = true;
        auto rewrite = [&] {
            const Clock::time_point t0 = Clock::now();
            bOk = bOk && RewriteFloor(floor.iFolder, "rewrite.cfg", ".rewrite.cfg.tmp-floor", floor.strPlain,
                                      floor.vecStream, floor.vecCipher);
            dRewrite += Seconds(Clock::now() - t0);
        };
        if (bRewriteFirst) rewrite();
        const Clock::time_point t0 = Clock::now();
        bOk = bOk && SpareSwapFloor(floor.iFolder, "system_config.cfg", ".system_config.cfg.spare", floor.strPlain,
                                    floor.vecStream, floor.vecCipher, bFolderSync);
        const double dSave = Seconds(Clock::now() - t0);
        if (!bRewriteFirst) rewrite();
        if (!bOk) {
            state.SkipWithError("a floor save failed");
            break;
        }
        (bFolderSync ? dSpareSynced : dSpare) += dSave;
        ++(bFolderSync ? uiSpareSynced : uiSpare);
        state.SetIterationTime(dSave);
    }
    const double dIterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double dRewriteMean = dRewrite / dIterations;
    const double dSpareMean = uiSpare > 0 ? dSpare / static_cast<double>(uiSpare) : 0;
    const double dSpareSyncedMean = uiSpareSynced > 0 ? dSpareSynced / static_cast<double>(uiSpareSynced) : 0;
    state.counters["spare_ms"] = 1000 * dSpareMean;
    state.counters["spare_folder_sync_ms"] = 1000 * dSpareSyncedMean;
    state.counters["rewrite_floor_ms"] = 1000 * dRewriteMean;
    state.counters["x_rewrite_floor_folder_sync"] = dRewriteMean > 0 ? dSpareSyncedMean / dRewriteMean : 0;
    state.counters["x_rewrite_floor"] = dRewriteMean > 0 ? dSpareMean / dRewriteMean : 0;
}

} // namespace

BENCHMARK(BM_LoadVsRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_Get)->ArgNames({"values"})->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Set)->ArgNames({"values"})->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CompileOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DurableSetVsFloor)
    ->ArgNames({"values"})
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);
BENCHMARK(BM_PrintAfterSet)->ArgNames({"values"})->Arg(100000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_SpareSwapFloor)
    ->ArgNames({"values"})
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

BENCHMARK_MAIN();
