// The tool's reads through the plug-in's direct exports: get without a
// running plug-in writes nothing anywhere and answers what the host path
// answers; components and builder-path read, save and restore the
// component information of a folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;

// Equality needs both members to match, so a file rewritten with identical bytes still counts as
// changed through its time. Folders keep strBytes empty and are compared by time alone, which
// moves when an entry is created, removed or renamed inside them.
struct FileState {
    std::string strBytes;
    int64_t iModifiedNs = 0;
    bool operator==(const FileState& other) const {
        return strBytes == other.strBytes && iModifiedNs == other.iModifiedNs;
    }
};

// Every file and folder below dir with its bytes and modification time.
std::map<std::string, FileState> Snapshot(const fs::path& dir) {
    // Two maps are equal only if their paths match as well as their states, so an added or
    // vanished entry shows up just as a changed one does.
    std::map<std::string, FileState> files;
    // The iterator lists what lies below dir but not dir itself, so the modification time of dir
    // is not part of the result. A test may therefore create and remove a file of its own directly
    // in dir and still get an equal snapshot.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // lstat describes a symbolic link itself rather than its target. An entry that cannot be
        // examined is left out of the map.
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        FileState state;
        // Seconds and nanoseconds become one number: 1700000000 s and 5 ns give
        // 1700000000000000005, which fits in 64 bits. The cast comes before the multiplication so
        // that the product is computed in 64 bits too.
        state.iModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (entry.is_regular_file()) {
            std::vector<uint8_t> vec = TestWorkDir::ReadBytes(entry.path());
            state.strBytes.assign(vec.begin(), vec.end());
        }
        // Keys are relative to dir, such as backup/5/system_config.cfg, so a failed comparison
        // prints short names.
        files[fs::relative(entry.path(), dir).string()] = state;
    }
    return files;
}

// A component list as components --json prints it (and --save reads it).
const char kListJson[] = R"({"components": [
  {"bInstalled": true, "auKlass": 3, "auType": 1, "auLanguage": 1033, "auPlatform": 64, "auRegion": 7, "auOem": -1,
   "orvaModuleID": 4294967295, "orvaType": 2, "status": 1,
   "current": {"method": 1, "priority": 2, "wstrWorkingFolder": "C:\\Orva&Co", "wstrFilePath": "engine",
               "wstrFileName": "eng.dll", "version": "6.6.6743", "createTime": 1700000000123},
   "latest": {"method": 3, "priority": -4, "wstrWorkingFolder": "C:\\Orva\\new", "wstrFilePath": "it's",
              "wstrFileName": "eng2.dll", "version": "\"6.7\"", "createTime": -5}},
  {"auKlass": 15, "orvaModuleID": 1, "orvaType": 3, "status": 2,
   "current": {"wstrWorkingFolder": "C:\\Orva", "wstrFileName": "fb.exe"},
   "latest": {"wstrWorkingFolder": "C:\\Orva\\next", "wstrFileName": "fb2.exe"}}
]})";

// gtest constructs a new fixture object for each test, so the folder is filled again before each
// body runs and a test may change or delete files freely.
class CfgrepoPrivateTest : public ::testing::Test {
protected:
    // m_Dir is declared last, yet it is constructed before this body runs, so its path can be used
    // here.
    CfgrepoPrivateTest() { scanfixture::Write(m_Dir.Path()); }
    std::string Dir() const { return m_Dir.Path().string(); }
    // cfgrepo COMMAND --dir DIR ARGS...
    ToolResult Run(std::vector<std::string> vecArgs, const std::string& strInput = "") {
        // The folder goes right after the command: {"get", "X"} becomes {"get", "--dir", DIR,
        // "X"}. vecArgs must hold at least the command, since begin() + 1 on an empty vector is
        // undefined. It is taken by value, so the caller's list stays as it was and can be used
        // for another run.
        vecArgs.insert(vecArgs.begin() + 1, {"--dir", Dir()});
        return RunTool(vecArgs, strInput);
    }
    void WriteList(const std::string& strName, const std::string& strJson) {
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before a tool run reads it. Binary mode keeps the bytes exactly as given, and
        // an existing file of that name is replaced.
        std::ofstream(m_Dir / strName, std::ios::binary) << strJson;
    }

    TestWorkDir m_Dir;
};

// What one list's records are, whichever way they were printed.
nlohmann::json Records(const ToolResult& r) { return r.Json()["components"]; }

TEST_F(CfgrepoPrivateTest, GetWritesNotAByteAnywhere) {
    // A folder as a running platform leaves it: backups, lock files, the
    // component information and its backup.
    ASSERT_EQ(Run({"set", "ORVA_CFG_UPDATE_SERVER", "https://u.example.invalid/"}).iExit, 0);
    WriteList("list.json", kListJson);
    ASSERT_EQ(Run({"components", "--save", (m_Dir / "list.json").string()}).iExit, 0);
    // Makes sure the set above really left a backup, so that the snapshot covers the backup folder
    // as well as the main files.
    ASSERT_TRUE(fs::exists(m_Dir / "backup" / "5" / "system_config.cfg"));
    // Taken after the last write of the preparation, list.json included; anything written later
    // would make the comparisons below fail.
    const auto before = Snapshot(m_Dir.Path());

    // Reads that succeed and reads that fail are mixed on purpose, since a failing lookup must
    // leave the folder alone just as a successful one does.
    const std::vector<std::vector<std::string>> kReads = {
        {"get", "ORVA_CFG_PRODUCT_LANGUAGE"},
        {"get", "ORVA_CFG_UPDATE_INTERVAL", "--type", "int32", "--json"},
        {"get", "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD"},
        {"get", "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "--reveal"},
        {"get", "ORVA_CFG_SCAN_SCHEDULE", "--type", "complex"},
        {"get", "ORVA_CFG_SCAN_ARCHIVES"},  // mapped, not stored: fails
        {"get", "0x0101FFFF"},              // not mapped: fails
        {"get", "ORVA_CFG_SCAN_DEPTH", "--product", "P1", "--context", "CTX-A", "--explain"},
        {"get", "ORVA_CFG_SCAN_NEW", "--domain", "scan"},  // nowhere: fails
        {"components"},
        {"components", "--json"},
        {"builder-path"},
    };
    for (const auto& args : kReads) {
        std::string strArgs;
        for (const std::string& s : args) strArgs += s + " ";
        SCOPED_TRACE(strArgs);
        ToolResult r = Run(args);
        // Exit 2 is the usage error. A command refused for its arguments would leave the folder
        // untouched without reading anything, so it must not pass here. Both 0 and 1 are accepted,
        // as some of these reads are meant to fail.
        EXPECT_NE(r.iExit, 2) << r.strErr;
        // Checked after each command against the same first snapshot, so the trace names the first
        // command that changed something.
        EXPECT_EQ(Snapshot(m_Dir.Path()), before);
    }
}

// The same keys through the direct exports and through the host: the same
// exit code and the same printed value, text and JSON.
TEST_F(CfgrepoPrivateTest, GetThroughTheExportsAnswersWhatTheHostAnswers) {
    struct Case {
        std::vector<std::string> vecArgs;
        // False takes the result code, its meaning and the error line out of the comparison; the
        // exit code and the printed value are still compared.
        bool bSameFailure;  // a failure answers the same code both ways
    };
    const Case kCases[] = {
        {{"ORVA_CFG_PRODUCT_LANGUAGE"}, true},
        {{"0x01010002"}, true},
        {{"B\\ORVA_CFG_DUP"}, true},
        {{"ORVA_CFG_UPDATE_INTERVAL", "--type", "int32"}, true},
        {{"ORVA_CFG_UPDATE_INTERVAL", "--type", "uint8"}, true},
        {{"ORVA_CFG_UPDATE_INTERVAL", "--type", "int8"}, true},  // 240 does not fit: the conversion fails
        {{"ORVA_CFG_UPDATE_INTERVAL", "--type", "bool"}, true},
        {{"ORVA_CFG_NURAX_FR_PROXY_AUTHPWD"}, true},
        {{"ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "--reveal"}, true},
        {{"ORVA_CFG_SCAN_SCHEDULE", "--type", "complex"}, true},
        {{"ORVA_CFG_SCAN_ARCHIVES"}, true},
        {{"0x0101FFFF"}, true},
        {{"ORVA_CFG_SCAN_DEPTH", "--level", "global"}, true},
        {{"ORVA_CFG_SCAN_DEPTH", "--product", "P1"}, true},
        {{"ORVA_CFG_SCAN_DEPTH", "--product", "P1", "--context", "CTX-B"}, true},
        {{"ORVA_CFG_SCAN_DEPTH", "--product", "P2", "--context", "CTX-A"}, true},
        {{"ORVA_CFG_SCAN_LEVEL", "--product", "P1", "--context", "CTX-B"}, true},
        {{"ORVA_CFG_SCAN_DEPTH", "--context", "00000002-free"}, true},
        // The host's scan option handler answers the store's own code
        // (0xE01C0002), the export the generic one (0xE0FF0001).
        {{"ORVA_CFG_SCAN_NEW", "--domain", "scan"}, false},
    };
    for (const Case& c : kCases) {
        std::string strArgs;
        for (const std::string& s : c.vecArgs) strArgs += s + " ";
        SCOPED_TRACE(strArgs);
        for (bool bJson : {false, true}) {
            // Built afresh for the text pass and the JSON pass, because --via-host is appended
            // further down and would otherwise carry over into the next run that is meant to use
            // the exports.
            std::vector<std::string> vecArgs = {"get"};
            vecArgs.insert(vecArgs.end(), c.vecArgs.begin(), c.vecArgs.end());
            if (bJson) vecArgs.push_back("--json");
            const ToolResult exports = Run(vecArgs);
            // Appended only after the first run, so the two runs differ in nothing but this
            // option.
            vecArgs.push_back("--via-host");
            const ToolResult host = Run(vecArgs);
            // Two usage errors would agree with each other and prove nothing about the lookup, so
            // exit 2 stops the test.
            ASSERT_NE(exports.iExit, 2) << exports.strErr;
            EXPECT_EQ(exports.iExit, host.iExit) << exports.strErr << host.strErr;
            if (bJson) {
                // A failed get has to print its JSON as well; stopping here also avoids parsing
                // empty output below.
                ASSERT_FALSE(exports.strOut.empty()) << exports.strErr;
                // Only the entry of the one command is compared. The surrounding object differs
                // between the two ways, for instance in "via", which is checked separately.
                nlohmann::json jExports = exports.Json()["commands"][0];
                nlohmann::json jHost = host.Json()["commands"][0];
                EXPECT_EQ(exports.Json()["via"], "exports");
                if (!c.bSameFailure) {
                    // These two members carry the code that differs for this case. They are erased
                    // from both sides so that the remaining members must still be equal.
                    for (const char* pszKey : {"result", "meaning"}) {
                        jExports.erase(pszKey);
                        jHost.erase(pszKey);
                    }
                }
                EXPECT_EQ(jExports, jHost);
            } else {
                EXPECT_EQ(exports.strOut, host.strOut);
                if (c.bSameFailure && exports.iExit != 0) {
                    // The same code and meaning lead the error line.
                    const std::string strCode = host.strErr.substr(0, host.strErr.find(" ("));
                    // strCode is the host's line up to the first " (", so an explanation in
                    // brackets may differ between the two ways. Without a bracket, find returns
                    // npos and the whole line is taken. rfind with position 0 matches only at the
                    // start, which makes this a prefix test.
                    EXPECT_EQ(exports.strErr.rfind(strCode, 0), 0u) << exports.strErr << host.strErr;
                }
            }
        }
    }
}

TEST_F(CfgrepoPrivateTest, AGetThatFailsSaysWhyFromTheFile) {
    // Run has no parameter for the environment, so RunTool is called directly with --dir written
    // out. The different password makes the existing file unreadable without changing it.
    ToolResult sealed = RunTool({"get", "--dir", Dir(), "ORVA_CFG_PRODUCT_LANGUAGE"}, "",
                                {"ORVA_CFG_PASSWORD=another-password"});
    EXPECT_EQ(sealed.iExit, 1);
    // The messages in this test share the code 0xE0FF0001 and its meaning; only the bracketed
    // reason tells them apart, so the whole text is compared.
    EXPECT_EQ(sealed.strErr, "cfgrepo: get ORVA_CFG_PRODUCT_LANGUAGE: 0xE0FF0001: failed: missing argument or object, "
                             "or item not found (system_config.cfg is damaged or sealed with another password)\n");
    // Only the scan option file goes away. The last get of this test runs without --domain scan
    // and must not blame the missing file.
    fs::remove(m_Dir / "scan_options.cfg");
    ToolResult missing = Run({"get", "ORVA_CFG_SCAN_DEPTH", "--domain", "scan"});
    EXPECT_EQ(missing.iExit, 1);
    EXPECT_EQ(missing.strErr, "cfgrepo: get ORVA_CFG_SCAN_DEPTH: 0xE0FF0001: failed: missing argument or object, or "
                              "item not found (scan_options.cfg is missing in " + Dir() + ")\n");
    // A value the readable file lacks needs no explanation.
    ToolResult absent = Run({"get", "ORVA_CFG_SCAN_ARCHIVES"});
    EXPECT_EQ(absent.strErr, "cfgrepo: get ORVA_CFG_SCAN_ARCHIVES: 0xE0FF0001: failed: missing argument or object, or "
                             "item not found\n");
}

TEST_F(CfgrepoPrivateTest, ComponentsSavedComeBackAndRestoreCopiesThem) {
    WriteList("list.json", kListJson);
    ToolResult save = Run({"components", "--save", (m_Dir / "list.json").string()});
    ASSERT_EQ(save.iExit, 0) << save.strErr;
    EXPECT_EQ(save.strOut, "saved 2 components as list 0 into " + Dir() + "/component_info.cfg and " + Dir() +
                               "/backup/5/component_info.cfg\n");
    // A save writes the main file and the backup with the same bytes, not merely with the same
    // content once decrypted.
    EXPECT_EQ(TestWorkDir::ReadBytes(m_Dir / "component_info.cfg"),
              TestWorkDir::ReadBytes(m_Dir / "backup" / "5" / "component_info.cfg"));

    // The listing gives back every member, the left-out ones as 0 or empty.
    ToolResult list = Run({"components", "--json"});
    ASSERT_EQ(list.iExit, 0) << list.strErr;
    // The expected listing starts from the saved input and is completed below. The first component
    // already has every member, so it must come back untouched, including its limits and awkward
    // characters: module ID 4294967295, OEM -1, a negative createTime, an ampersand, an apostrophe
    // and quotes within a version.
    nlohmann::json jExpected = nlohmann::json::parse(kListJson)["components"];
    const nlohmann::json jEmptyCopy = {{"method", 0},         {"priority", 0},    {"wstrWorkingFolder", ""},
                                       {"wstrFilePath", ""},  {"wstrFileName", ""}, {"version", ""},
                                       {"createTime", 0}};
    // A reference into jExpected, so the lines below complete the expected list in place.
    nlohmann::json& jSecond = jExpected[1];
    for (const char* pszName : {"auType", "auLanguage", "auPlatform", "auRegion", "auOem"}) jSecond[pszName] = 0;
    jSecond["bInstalled"] = false;
    for (const char* pszCopy : {"current", "latest"}) {
        // Starts from a copy with all defaults and overwrites only what the input gave: "current"
        // ends up with folder C:\Orva and file fb.exe, while method, priority and createTime stay
        // 0 and the other strings stay empty.
        nlohmann::json jCopy = jEmptyCopy;
        jCopy.update(jSecond[pszCopy]);
        jSecond[pszCopy] = jCopy;
    }
    // Objects compare by member name, so the order in which the tool prints the members does not
    // matter, but a missing or an extra one fails.
    EXPECT_EQ(Records(list), jExpected);
    EXPECT_EQ(list.Json()["count"], 2);
    EXPECT_EQ(list.Json()["folder"], Dir());

    // The text form, the second component in full.
    ToolResult text = Run({"components"});
    ASSERT_EQ(text.iExit, 0);
    EXPECT_NE(text.strOut.find("component_info.cfg in " + Dir() + ": list 0, 2 components\n"), std::string::npos);
    // The text form counts from 1, so index 1 of the JSON array is #2 here. Backslashes are
    // doubled in the printed text itself, which is why they appear four times in this literal.
    EXPECT_NE(text.strOut.find("#2  class 15  type 0  module 1 (module type 3)  status 2  not installed\n"
                               "    language 0  platform 0  region 0  OEM 0\n"
                               "    current  version \"\"  folder \"C:\\\\Orva\"  path \"\"  file \"fb.exe\"  method 0"
                               "  priority 0  created 0\n"
                               "    latest   version \"\"  folder \"C:\\\\Orva\\\\next\"  path \"\"  file \"fb2.exe\"  "
                               "method 0  priority 0  created 0\n"),
              std::string::npos)
        << text.strOut;

    // The status 2 builder: its latest copy.
    ToolResult builder = Run({"builder-path"});
    EXPECT_EQ(builder.iExit, 0);
    // The builder is the component with module type 3 and module ID 1, here the second one. Its
    // path is folder plus file name, C:\Orva\next and fb2.exe; the empty wstrFilePath between them
    // must not leave a second backslash.
    EXPECT_EQ(builder.strOut, "C:\\Orva\\next\\fb2.exe\n");
    EXPECT_EQ(Run({"builder-path", "--json"}).Json()["path"], "C:\\Orva\\next\\fb2.exe");

    // What components --json printed saves as it is into another folder,
    // and a restore copies the encrypted file byte for byte.
    fs::create_directories(m_Dir / "other");
    // The whole printed object is written, not just its array, so the save also has to accept the
    // members "count" and "folder" beside "components".
    WriteList("printed.json", list.strOut);
    ASSERT_EQ(RunTool({"components", "--dir", (m_Dir / "other").string(), "--save", (m_Dir / "printed.json").string()})
                  .iExit,
              0);
    // The folder was created empty, so this list can only come from the save just made.
    EXPECT_EQ(Records(RunTool({"components", "--dir", (m_Dir / "other").string(), "--json"})), jExpected);
    fs::create_directories(m_Dir / "restored");
    ToolResult restore = RunTool({"components", "--dir", (m_Dir / "restored").string(), "--restore-from", Dir()});
    ASSERT_EQ(restore.iExit, 0) << restore.strErr;
    EXPECT_EQ(TestWorkDir::ReadBytes(m_Dir / "restored" / "component_info.cfg"),
              TestWorkDir::ReadBytes(m_Dir / "component_info.cfg"));
    // Unlike a save, a restore writes no backup copy into the target folder.
    EXPECT_FALSE(fs::exists(m_Dir / "restored" / "backup"));
}

TEST_F(CfgrepoPrivateTest, ComponentsRefuseWhatTheyCannotUse) {
    // No file yet: a read fails, builder-path too.
    ToolResult none = Run({"components"});
    EXPECT_EQ(none.iExit, 1);
    // Only the start of the message is compared, up to and including the code; the text after it
    // may change.
    EXPECT_EQ(none.strErr.rfind("cfgrepo: cannot read the component lists of " + Dir() + ": 0xE0160011", 0), 0u)
        << none.strErr;
    ToolResult noBuilder = Run({"builder-path"});
    EXPECT_EQ(noBuilder.iExit, 1);
    // One message covers both causes, a list without a builder and a file that cannot be read, so
    // it names both.
    EXPECT_EQ(noBuilder.strErr, "cfgrepo: no framework builder (module type 3, module ID 1) in list 0 of "
                                "component_info.cfg in " + Dir() + ", or the file cannot be read\n");

    // Files the save cannot use change nothing.
    const auto before = Snapshot(m_Dir.Path());
    struct Case {
        const char* pszJson;
        const char* pszError;
    };
    // The inputs also show the accepted shapes: an object with a "components" array or a bare
    // array. Components are numbered from 1 in the messages, so the bad version in the second
    // element is reported as component 2. An unknown member such as "auKlas" is refused rather
    // than ignored, and an empty list is refused because saving it would drop everything.
    const Case kCases[] = {
        {"not json", "list.json: not JSON"},
        {"{\"list\": 0}", "list.json: no \"components\" array"},
        {"{\"components\": []}", "list.json: the list is empty (saving it would remove every component of the folder)"},
        {"[{\"auKlas\": 1}]", "list.json: component 1: unknown member \"auKlas\""},
        {"[{\"auKlass\": 1.5}]", "list.json: component 1: \"auKlass\" must be a whole number from -2147483648 to "
                                 "2147483647"},
        {"[{\"orvaModuleID\": -1}]", "list.json: component 1: \"orvaModuleID\" must be a whole number from 0 to "
                                     "4294967295"},
        {"[{}, {\"current\": {\"version\": 7}}]", "list.json: component 2: \"current\": \"version\" must be a UTF-8 "
                                                  "string"},
        {"[{\"bInstalled\": 2}]", "list.json: component 1: \"bInstalled\" must be true, false, 1 or 0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszJson);
        WriteList("list.json", c.pszJson);
        ToolResult r = Run({"components", "--save", "list.json"});
        EXPECT_EQ(r.iExit, 2);
        // The message repeats the file name as it was given on the command line, which is why the
        // expected texts start with plain list.json.
        EXPECT_EQ(r.strErr, std::string("cfgrepo: ") + c.pszError + "\n");
        // The snapshot was taken before this file existed, so it has to go before the comparison.
        fs::remove(m_Dir / "list.json");
        EXPECT_EQ(Snapshot(m_Dir.Path()), before);
    }
    // --save and --restore-from together, a folder that is not one.
    EXPECT_EQ(Run({"components", "--save", "x", "--restore-from", "y"}).iExit, 2);
    // A missing folder is a failure at run time and exits with 1, whereas the contradictory
    // options above are a usage error and exit with 2.
    EXPECT_EQ(RunTool({"components", "--dir", (m_Dir / "nope").string()}).iExit, 1);
    // A restore from a folder without the file leaves the target as it was.
    ASSERT_EQ(Run({"components", "--save", "-"}, kListJson).iExit, 0);
    // The save before this read its list from standard input through "-". The target needs a file
    // of its own here, otherwise there would be nothing that the failed restore could damage.
    const std::vector<uint8_t> vecSaved = TestWorkDir::ReadBytes(m_Dir / "component_info.cfg");
    fs::create_directories(m_Dir / "empty");
    ToolResult restore = Run({"components", "--restore-from", (m_Dir / "empty").string()});
    EXPECT_EQ(restore.iExit, 1);
    EXPECT_NE(restore.strErr.find("0xE0FF000C: copying the file failed"), std::string::npos) << restore.strErr;
    EXPECT_EQ(TestWorkDir::ReadBytes(m_Dir / "component_info.cfg"), vecSaved);
}

} // namespace
