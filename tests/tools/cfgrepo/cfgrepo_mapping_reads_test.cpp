// The tool reads the folder's mapping once and answers from that read by the
// plug-in's loading rules; each command opens each file it needs once (the
// plug-in library, which keeps a mapping of its own, opens it once more).
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "TestWorkDir.h"
#include "ToolRunner.h"
#include "store/ConfigIdMapping.h"
#include "util_TextConvert.h"

namespace {

namespace fs = std::filesystem;

std::string Narrow(const std::u16string& wstr) {
    std::string str;
    if (wstr.empty()) return str;
    EXPECT_EQ(WideToNarrow(wstr, str, CP_UTF8), ORVA_S_OK);
    return str;
}

// Every item of the plug-in's own loader for the mapping of dir: ID -> path.
std::map<uint32_t, std::string> LoaderItems(const fs::path& dir) {
    OrvaConfigMappingResetForTest();
    std::map<uint32_t, std::string> mapItems;
    const OrvaConfigIdMap* pMap = OrvaConfigIdMap::Instance(fixture::Wide(dir.string()));
    EXPECT_NE(pMap, nullptr);
    if (pMap != nullptr)
        for (const auto& item : pMap->PathTable()) mapItems[item.first] = Narrow(item.second.text);
    OrvaConfigMappingResetForTest();
    return mapItems;
}

// What "cfgrepo ids --json" lists.
std::map<uint32_t, std::string> ToolItems(const ToolResult& r) {
    std::map<uint32_t, std::string> mapItems;
    const nlohmann::json j = r.Json();
    for (const auto& item : j["items"]) mapItems[item["id"].get<uint32_t>()] = item["path"].get<std::string>();
    return mapItems;
}

// Every rule of the loader in one document: items from the first element
// named "item" on, whatever the later siblings' names; ids as the loader
// parses them; the later item of an ID wins unless its path is not UTF-8;
// the first child's text as the path (trimmed, CDATA as written, entities
// resolved); an item out of order.
const char kRules[] =
    "<map>\n"
    "  <other id=\"9\">Z\\BeforeFirstItem</other>\n"
    "  <item id=\"30\">G\\Thirty</item>\n"
    "  <item id=\"20\">G\\Twenty</item>\n"
    "  <item id=\"5\">A\\Old</item>\n"
    "  <item id=\"5\">B\\New</item>\n"
    "  <item>G\\NoId</item>\n"
    "  <item id=\"abc\">G\\BadId</item>\n"
    "  <item id=\" 6\">G\\BlankId</item>\n"
    "  <item id=\"-1\">G\\MinusOne</item>\n"
    "  <item id=\"+7\">G\\Plus</item>\n"
    "  <item id=\"007\">G\\Seven</item>\n"
    "  <item id=\"4294967296\">G\\TooBig</item>\n"
    "  <item id=\"11\"><!--note-->G\\AfterComment</item>\n"
    "  <item id=\"12\"><![CDATA[ G\\Spaced ]]></item>\n"
    "  <item id=\"13\">\n      G\\Trimmed\n  </item>\n"
    "  <item id=\"&#49;4\">G\\&amp;Amp</item>\n"
    "  <item id=\"15\">G\\Good</item>\n"
    "  <item id=\"15\">G\\\xFF\xFE</item>\n"
    "  <item id=\"16\">G\\Gr\xC3\xB6\xC3\x9F" "e</item>\n"
    "  <entry id=\"17\">H\\SiblingNotNamedItem</entry>\n"
    "  <item id=\"18\"></item>\n"
    "  <item id=\"19\">X\\ORVA_DUP</item>\n"
    "  <item id=\"21\">Y\\ORVA_DUP</item>\n"
    "  <item id=\"22\">NoBackslash</item>\n"
    "</map>\n";

std::string Utf16LeWithBom(const std::string& strAscii) {
    std::string str = "\xFF\xFE";
    for (char c : strAscii) str += std::string{c, '\0'};
    return str;
}

std::string TooDeep() {
    std::string str = "<map><item id=\"1\">A\\B</item>";
    for (int i = 0; i < 70; ++i) str += "<x>";
    for (int i = 0; i < 70; ++i) str += "</x>";
    return str + "</map>";
}

class CfgrepoMappingReadsTest : public ::testing::Test {
protected:
    std::string Dir() const { return m_Dir.Path().string(); }
    void WriteMapping(const std::string& strBytes) { TestWorkDir::WriteBytes(m_Dir / "id_mapping.xml", strBytes); }
    TestWorkDir m_Dir;
};

TEST_F(CfgrepoMappingReadsTest, ListsWhatThePluginsLoaderLoads) {
    struct Case {
        const char* pszName;
        std::string strMapping;
        size_t uiItems;
    };
    const Case kCases[] = {
        {"every item rule", kRules, 16},
        {"UTF-16 with a byte order mark", Utf16LeWithBom("<map><item id=\"1\">G\\Wide</item></map>"), 1},
        {"nested too deeply: no item", TooDeep(), 0},
        {"a root without items", "<map/>", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        WriteMapping(c.strMapping);
        const std::map<uint32_t, std::string> mapLoader = LoaderItems(m_Dir.Path());
        const ToolResult r = RunTool({"ids", "--dir", Dir(), "--json"});
        ASSERT_EQ(r.iExit, 0) << r.strErr;
        EXPECT_EQ(ToolItems(r), mapLoader);
        EXPECT_EQ(mapLoader.size(), c.uiItems);
        EXPECT_EQ(r.Json()["file"], "id_mapping.xml");
    }
}

TEST_F(CfgrepoMappingReadsTest, KeysResolveByTheLoadersRules) {
    WriteMapping(kRules);
    // No store in the folder: a key that resolves reaches the export, which
    // fails (exit 1) after the JSON names the ID and path it was sent as.
    struct Case {
        const char* pszKey;
        int64_t llID;        // -1: the key does not resolve (exit 2)
        const char* pszPath;  // null: unmapped
    };
    const Case kCases[] = {
        {"5", 5, "B\\New"},
        {"B\\New", 5, "B\\New"},
        {"New", 5, "B\\New"},
        {"A\\Old", -1, nullptr},  // replaced by the later item of ID 5
        {"Old", -1, nullptr},
        {"7", 7, "G\\Seven"},
        {"Plus", -1, nullptr},
        {"4294967295", 4294967295LL, "G\\MinusOne"},
        {"Good", 15, "G\\Good"},  // the later item of 15 is not UTF-8
        {"G\\&Amp", 14, "G\\&Amp"},
        {"Gr\xC3\xB6\xC3\x9F" "e", 16, "G\\Gr\xC3\xB6\xC3\x9F" "e"},
        {"SiblingNotNamedItem", 17, "H\\SiblingNotNamedItem"},
        {"BeforeFirstItem", -1, nullptr},
        {"Trimmed", 13, "G\\Trimmed"},
        {"NoBackslash", 22, "NoBackslash"},
        {"11", 11, nullptr},  // an item whose first child is no text has the empty path
        {"0x9", 9, nullptr},
        {"BadId", -1, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszKey);
        const ToolResult r = RunTool({"get", "--dir", Dir(), c.pszKey, "--json"});
        if (c.llID < 0) {
            EXPECT_EQ(r.iExit, 2) << r.strOut;
            EXPECT_NE(r.strErr.find("in the folder's mapping (see: cfgrepo ids)"), std::string::npos) << r.strErr;
            continue;
        }
        ASSERT_EQ(r.iExit, 1) << r.strErr;
        const nlohmann::json j = r.Json()["commands"][0];
        EXPECT_EQ(j["id"].get<int64_t>(), c.llID);
        EXPECT_EQ(j["path"], c.pszPath != nullptr ? nlohmann::json(c.pszPath) : nlohmann::json());
    }
    const ToolResult dup = RunTool({"get", "--dir", Dir(), "ORVA_DUP"});
    EXPECT_EQ(dup.iExit, 2);
    EXPECT_EQ(dup.strErr, "cfgrepo: 'ORVA_DUP' is ambiguous in the mapping: X\\ORVA_DUP (0x00000013) "
                          "Y\\ORVA_DUP (0x00000015); name it by path or ID\n");
}

// Counts the successful opens of files while a command runs (inotify: no
// tracer, no shim). Opens and closes alternate, so the kernel never merges
// two opens into one event.
class COpenCounter {
public:
    COpenCounter() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~COpenCounter() {
        if (m_fd >= 0) ::close(m_fd);
    }
    COpenCounter(const COpenCounter&) = delete;
    COpenCounter& operator=(const COpenCounter&) = delete;

    bool Watch(const fs::path& path) {
        const int wd = m_fd < 0 ? -1 : ::inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
        if (wd < 0) return false;
        m_mapNames[wd] = path.filename().string();
        return true;
    }
    // The opens of each watched file since the last call.
    std::map<std::string, int> Take() {
        std::map<std::string, int> mapOpens;
        for (const auto& item : m_mapNames) mapOpens[item.second] = 0;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof(buf));
            if (n <= 0) break;
            for (ssize_t i = 0; i < n;) {
                const auto* pEvent = reinterpret_cast<const inotify_event*>(buf + i);
                if ((pEvent->mask & IN_OPEN) != 0) ++mapOpens[m_mapNames[pEvent->wd]];
                i += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
            }
        }
        return mapOpens;
    }

private:
    int m_fd;
    std::map<int, std::string> m_mapNames;
};

const char kListJson[] = R"({"components": [
  {"auKlass": 15, "orvaModuleID": 1, "orvaType": 3, "status": 1,
   "current": {"wstrWorkingFolder": "C:\\Orva", "wstrFileName": "fb.exe"},
   "latest": {"wstrWorkingFolder": "C:\\Orva\\next", "wstrFileName": "fb2.exe"}}]})";

TEST_F(CfgrepoMappingReadsTest, EachCommandOpensEachFileOnce) {
    scanfixture::Write(m_Dir.Path());
    TestWorkDir::WriteBytes(m_Dir / "list.json", kListJson);
    ASSERT_EQ(RunTool({"components", "--dir", Dir(), "--save", (m_Dir / "list.json").string()}).iExit, 0);
    // A start makes backup/5: from now on a start first checks whether the
    // plug-in could read each store (the one read of its own before the
    // plug-in's).
    ASSERT_EQ(RunTool({"get", "--dir", Dir(), "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"}).iExit, 0);
    ASSERT_TRUE(fs::exists(m_Dir / "backup" / "5" / "system_config.cfg"));

    COpenCounter counter;
    for (const char* pszFile : {"id_mapping.xml", "system_config.cfg", "scan_options.cfg", "component_info.cfg"})
        if (!counter.Watch(m_Dir / pszFile)) GTEST_SKIP() << "no inotify here";
    struct Case {
        std::vector<std::string> vecArgs;
        std::map<std::string, int> mapOpens;
    };
    // The mapping: once by the tool, once more by the plug-in library when
    // it translates an ID (it keeps its own copy).
    const Case kCases[] = {
        {{"get", "ORVA_CFG_PRODUCT_LANGUAGE"},
         {{"id_mapping.xml", 2}, {"system_config.cfg", 1}, {"scan_options.cfg", 0}, {"component_info.cfg", 0}}},
        {{"get", "0x01010002", "--json", "--reveal"},
         {{"id_mapping.xml", 2}, {"system_config.cfg", 1}, {"scan_options.cfg", 0}, {"component_info.cfg", 0}}},
        {{"get", "ORVA_CFG_SCAN_DEPTH", "--product", "P1"},
         {{"id_mapping.xml", 2}, {"system_config.cfg", 0}, {"scan_options.cfg", 1}, {"component_info.cfg", 0}}},
        {{"get", "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"},
         {{"id_mapping.xml", 2}, {"system_config.cfg", 2}, {"scan_options.cfg", 2}, {"component_info.cfg", 2}}},
        {{"ids"}, {{"id_mapping.xml", 1}, {"system_config.cfg", 0}, {"scan_options.cfg", 0}, {"component_info.cfg", 0}}},
        {{"dump"}, {{"id_mapping.xml", 1}, {"system_config.cfg", 1}, {"scan_options.cfg", 1}, {"component_info.cfg", 1}}},
        {{"components"},
         {{"id_mapping.xml", 0}, {"system_config.cfg", 0}, {"scan_options.cfg", 0}, {"component_info.cfg", 1}}},
        {{"builder-path"},
         {{"id_mapping.xml", 0}, {"system_config.cfg", 0}, {"scan_options.cfg", 0}, {"component_info.cfg", 1}}},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> vecArgs = c.vecArgs;
        vecArgs.insert(vecArgs.begin() + 1, {"--dir", Dir()});
        SCOPED_TRACE(vecArgs.front() + " " + vecArgs.back());
        (void)counter.Take();
        const ToolResult r = RunTool(vecArgs);
        EXPECT_EQ(r.iExit, 0) << r.strErr;
        EXPECT_EQ(counter.Take(), c.mapOpens);
    }
}

// A start loads no store before the plug-in does when the store equals its
// backup copy: a damaged store whose backup is the same damage stays as it
// was, and nothing is copied aside or reported.
TEST_F(CfgrepoMappingReadsTest, AStoreEqualToItsBackupIsLeftAsItIs) {
    fixture::Write(m_Dir.Path());
    ASSERT_EQ(RunTool({"get", "--dir", Dir(), "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"}).iExit, 0);
    const std::string strDamaged = "damaged in both places";
    TestWorkDir::WriteBytes(m_Dir / "system_config.cfg", strDamaged);
    TestWorkDir::WriteBytes(m_Dir / "backup" / "5" / "system_config.cfg", strDamaged);
    const ToolResult r = RunTool({"get", "--dir", Dir(), "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.strErr.find("was unreadable"), std::string::npos) << r.strErr;
    for (const auto& entry : fs::directory_iterator(m_Dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".unreadable-"), std::string::npos) << entry.path();
    const std::vector<uint8_t> vecNow = TestWorkDir::ReadBytes(m_Dir / "system_config.cfg");
    EXPECT_EQ(std::string(vecNow.begin(), vecNow.end()), strDamaged);
}

} // namespace
