// The component information store on a file of 10,000 components.
//
// LoadVsRaw: ComponentInfoManager::loadFile (read, decrypt, parse, every
// record into the map) against a minimal reader of the same file: read
// whole, ARCFOUR with the MD5 of the default password through Nettle,
// pugixml in-place parse - no records built. One of each per iteration.
// SaveVsRaw: saveFile without backup (the text built from the map, encrypted,
// written crash-safe) against the minimal writer of the same bytes: pugixml's
// raw print of the parsed document, one ARCFOUR pass, the same crash-safe
// write (temporary file, flush, rename).
// "ratio" = store time / reference time; the goal is <= 1.3 for each.
#include "feature/ComponentInfoManager.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "OrvaResult.h"
#include "util_OrvaDataCrypto.h"

namespace {

// Sets the size of the one file that both sides of each comparison work on; results taken with
// different counts are not comparable.
constexpr int32_t kComponents = 10000;

// Builds record i from i alone, so every run writes the same data. The module ID is i itself and
// unique, while the other numbers repeat in short cycles: i = 34 gives auKlass 0, auType 1,
// auRegion 4, orvaType 2, status 1 and bInstalled true.
ComponentInfo Component(int32_t i) {
    ComponentInfo info;
    info.bInstalled = i % 3 != 0;
    info.auKlass = i % 17;
    info.auType = i % 11;
    info.auLanguage = 1033;
    info.auPlatform = 64;
    info.auRegion = i % 5;
    info.auOem = 0;
    info.orvaModuleID = static_cast<uint32_t>(i);
    info.orvaType = 1 + i % 3;
    info.status = 1 + i % 2;
    const std::string strI = std::to_string(i);
    // Copying char by char into UTF-16 is correct here because the string holds only ASCII digits
    // and perhaps a sign.
    const std::u16string wstrI(strI.begin(), strI.end());
    // Positional initializers: the values must stay in the order in which the struct declares its
    // fields.
    info.current = {0, i % 4, u"C:\\Program Files\\Orva\\Components", u"engine\\x64\\" + wstrI,
                    u"component" + wstrI + u".dll", u"6.6." + wstrI, 1700000000LL + i};
    info.latest = {1, i % 4, u"C:\\ProgramData\\Orva\\Update", u"engine\\x64\\" + wstrI,
                   u"component" + wstrI + u".dll", u"6.7." + wstrI, 1710000000LL + i};
    return info;
}

// A private folder with the file, removed at exit.
struct Fixture {
    // Each early return leaves bReady false, and the benchmarks check it before they use the
    // store, the key or the file.
    Fixture() {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "orva-cinfo-XXXXXX").string();
        // mkdtemp overwrites the X's with the chosen name, so it needs a writable, null-terminated
        // copy of the template.
        std::vector<char> buf(strTemplate.begin(), strTemplate.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr) return;
        path = buf.data();
        // The reference writer uses the same file name as the store; its own subfolder keeps it
        // from replacing the store's file.
        std::filesystem::create_directory(path / "raw");
        const std::string strFolder = path.string();
        wstrFolder = std::u16string(strFolder.begin(), strFolder.end()); // ASCII temp path
        ComponentInfoList list;
        for (int32_t i = 0; i < kComponents; ++i) list.push_back(Component(i));
        store.reset(new ComponentInfoManager(wstrFolder));
        // This save creates the encrypted file that both loads read, so no benchmark can run
        // without it.
        if (store->SetComponents(0, list) != ORVA_S_OK || !store->saveFile(wstrFolder, false, false)) return;
        std::string strPassword;
        if (!OrvaCryptoDetail::BuildDefaultPassword(std::getenv("ORVA_CFG_PASSWORD"), strPassword)) return;
        // The key is derived once here, so the reference times include the ARCFOUR key setup but
        // not the MD5.
        md5_ctx hash;
        md5_init(&hash);
        md5_update(&hash, strPassword.size(), reinterpret_cast<const uint8_t*>(strPassword.data()));
        md5_digest(&hash, sizeof(key), key);
        bReady = true;
    }
    // The store goes before its folder does. The error_code overload keeps a failed removal from
    // throwing out of the destructor, and path is empty when mkdtemp failed.
    ~Fixture() {
        store.reset();
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
    std::u16string wstrFolder;
    std::unique_ptr<ComponentInfoManager> store;
    uint8_t key[MD5_DIGEST_SIZE] = {};
    bool bReady = false;
};

// Built on the first call, which both benchmarks make ahead of their timed loop, so the setup is
// not measured.
Fixture& Shared() {
    static Fixture s_fixture;
    return s_fixture;
}

// The minimal reader: whole file, one RC4 pass in place, in-place parse.
bool RawLoad(const std::filesystem::path& file, const uint8_t (&key)[MD5_DIGEST_SIZE], pugi::xml_document& doc,
             std::vector<char>& vecBuffer) {
    std::FILE* pFile = std::fopen(file.c_str(), "rb");
    if (pFile == nullptr) return false;
    std::fseek(pFile, 0, SEEK_END);
    const long lSize = std::ftell(pFile);
    std::fseek(pFile, 0, SEEK_SET);
    vecBuffer.resize(static_cast<size_t>(lSize));
    const size_t uiRead = std::fread(vecBuffer.data(), 1, vecBuffer.size(), pFile);
    std::fclose(pFile);
    if (uiRead != vecBuffer.size()) return false;
    arcfour_ctx rc4;
    // ARCFOUR state advances with every byte, so each pass needs a freshly set key to start at the
    // head of the key stream.
    arcfour_set_key(&rc4, MD5_DIGEST_SIZE, key);
    uint8_t* pBytes = reinterpret_cast<uint8_t*>(vecBuffer.data());
    arcfour_crypt(&rc4, vecBuffer.size(), pBytes, pBytes);
    // The parsed document points into vecBuffer instead of copying its text; the caller must keep
    // the buffer alive and unchanged while it uses doc.
    return static_cast<bool>(doc.load_buffer_inplace(vecBuffer.data(), vecBuffer.size()));
}

// pugixml hands over its output in chunks, which are appended in order. Only a reference is kept,
// so the string must outlive the writer.
class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& str) : m_str(str) {}
    void write(const void* pData, size_t uiSize) override { m_str.append(static_cast<const char*>(pData), uiSize); }

private:
    std::string& m_str;
};

// The minimal writer: raw print, one RC4 pass, temporary file, flush,
// rename.
bool RawSave(const pugi::xml_document& doc, const std::filesystem::path& folder,
             const uint8_t (&key)[MD5_DIGEST_SIZE]) {
    std::string strText;
    StringWriter writer(strText);
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    std::vector<uint8_t> vecCipher(strText.size());
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, MD5_DIGEST_SIZE, key);
    arcfour_crypt(&rc4, strText.size(), vecCipher.data(), reinterpret_cast<const uint8_t*>(strText.data()));
    // The temporary file sits in the target folder because rename replaces a file atomically only
    // within one file system.
    const std::string strTemp = (folder / ".component_info.cfg.tmp").string();
    const int iFd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (iFd < 0) return false;
    // A short write counts as a failure.
    bool bOk = ::write(iFd, vecCipher.data(), vecCipher.size()) == static_cast<ssize_t>(vecCipher.size());
    // The call stands before bOk so that && cannot skip it: flush and close run even after a
    // failed write, and the descriptor is not leaked.
    bOk = ::fsync(iFd) == 0 && bOk;
    bOk = ::close(iFd) == 0 && bOk;
    return bOk && ::rename(strTemp.c_str(), (folder / "component_info.cfg").c_str()) == 0;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes total seconds over all iterations. With 10 iterations, 0.5 s for the store and 0.4 s for
// the reference give ratio 1.25, store_ms 50 and reference_ms 40.
void Report(benchmark::State& state, double dStore, double dReference) {
    const double dIterations = static_cast<double>(state.iterations());
    state.counters["ratio"] = dReference > 0 ? dStore / dReference : 0;
    state.counters["store_ms"] = 1000 * dStore / dIterations;
    state.counters["reference_ms"] = 1000 * dReference / dIterations;
    state.counters["file_KiB"] =
        static_cast<double>(std::filesystem::file_size(Shared().path / "component_info.cfg")) / 1024;
}

void BM_LoadVsRaw(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Fixture& f = Shared();
    // Returning here also keeps Report from dividing by zero iterations.
    if (!f.bReady) return state.SkipWithError("fixture");
    const std::filesystem::path file = f.path / "component_info.cfg";
    double dStore = 0, dReference = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            // A new manager each time makes every load start empty; the block ends before t1, so
            // its destruction is timed too, as is the reference's cleanup before t2.
            ComponentInfoManager store(f.wstrFolder);
            if (!store.loadFile(f.wstrFolder)) state.SkipWithError("store did not load");
            benchmark::DoNotOptimize(&store);
        }
        const Clock::time_point t1 = Clock::now();
        {
            pugi::xml_document doc;
            std::vector<char> vecBuffer;
            if (!RawLoad(file, f.key, doc, vecBuffer)) state.SkipWithError("reference did not load");
            benchmark::DoNotOptimize(doc.first_child());
        }
        const Clock::time_point t2 = Clock::now();
        dStore += Seconds(t1 - t0);
        dReference += Seconds(t2 - t1);
        // Only the store's share is reported as iteration time; the reference appears in the
        // counters alone.
        state.SetIterationTime(Seconds(t1 - t0));
    }
    Report(state, dStore, dReference);
}

void BM_SaveVsRaw(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Fixture& f = Shared();
    if (!f.bReady) return state.SkipWithError("fixture");
    pugi::xml_document doc;
    std::vector<char> vecBuffer;
    // Parsed once, outside the timing. vecBuffer has to live through the loop because doc still
    // points into it; the saves below replace the file on disk, not this copy.
    if (!RawLoad(f.path / "component_info.cfg", f.key, doc, vecBuffer)) return state.SkipWithError("reference");
    double dStore = 0, dReference = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (!f.store->saveFile(f.wstrFolder, false, false)) state.SkipWithError("store did not save");
        const Clock::time_point t1 = Clock::now();
        if (!RawSave(doc, f.path / "raw", f.key)) state.SkipWithError("reference did not save");
        const Clock::time_point t2 = Clock::now();
        dStore += Seconds(t1 - t0);
        dReference += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    Report(state, dStore, dReference);
}

// MinTime counts the manual time, so about two seconds go to the store alone and the reference's
// time comes on top.
BENCHMARK(BM_LoadVsRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_SaveVsRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
