// The product feature domain through the tool: products and their statuses,
// component lists through the host, the mapping delivered and matched
// against installed files, the product class, and the three feature files
// in dump, watch, export and import.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FeatureFixture.h"
#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using namespace featurefixture;

// Every file below dir with its bytes and modification time.
std::map<std::string, std::pair<std::vector<uint8_t>, int64_t>> Snapshot(const fs::path& dir) {
    // Keyed by path relative to dir, so comparing two snapshots shows an entry that was added,
    // removed, renamed or rewritten. The map sorts its keys, which matters because directory
    // iteration has no defined order.
    std::map<std::string, std::pair<std::vector<uint8_t>, int64_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        // lstat describes a link itself instead of its target, so replacing or touching a link
        // shows up too. An entry that cannot be examined is left out of the snapshot instead of
        // failing it.
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        // Seconds and nanoseconds become one number: 1700000000 s and 5 ns give
        // 1700000000000000005, which fits in 64 bits. At this resolution a file rewritten with the
        // same bytes normally still differs from the earlier snapshot.
        const int64_t iModified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        // Subfolders are entries too, with no bytes but with their time, so a file created and
        // deleted again inside one changes the folder's time. The iterator does not yield dir
        // itself, so the same thing directly in dir leaves no trace here.
        files[fs::relative(entry.path(), dir).string()] = {
            entry.is_regular_file() ? TestWorkDir::ReadBytes(entry.path()) : std::vector<uint8_t>(), iModified};
    }
    return files;
}

// GoogleTest builds a new object of this class for each test, so a test starts from freshly
// written fixture files and may change or delete them without affecting the others. Tests drive
// the tool through Run and then check the result on disk through Plain, Snapshot or the raw bytes,
// so an answer that does not match the stored state fails.
class CfgrepoFeatureTest : public ::testing::Test {
protected:
    // m_Dir is declared below but is already constructed when the constructor body runs, so the
    // folder exists before the fixture is written into it.
    CfgrepoFeatureTest() { featurefixture::Write(m_Dir.Path()); }
    std::string Dir() const { return m_Dir.Path().string(); }
    std::string Install() const { return (m_Dir / "install").string(); }
    // cfgrepo COMMAND --dir DIR ARGS..., the installation folder the
    // fixture's components lie in.
    ToolResult Run(std::vector<std::string> vecArgs) {
        // The option goes in right behind the command name: {"mapping", "--match"} becomes
        // {"mapping", "--dir", DIR, "--match"}. vecArgs must hold at least the command, since
        // begin() + 1 on an empty vector is undefined behaviour.
        vecArgs.insert(vecArgs.begin() + 1, {"--dir", Dir()});
        // The second argument is the tool's standard input, empty here; the third adds environment
        // settings. A test that needs another variable, such as the password, has to call RunTool
        // itself.
        return RunTool(vecArgs, "", {"ORVA_INSTALL_DIR=" + Install()});
    }
    // Tests compare the unsealed text with text the fixture builds from a list of products or
    // records. That covers the whole document, so an unwanted change elsewhere in the file fails
    // as well.
    std::string Plain(const std::string& strFile) { return fixture::Unseal(m_Dir / strFile); }

    TestWorkDir m_Dir;
};

// The listing runs twice, as text and as JSON, between two snapshots. The failure cases come last
// because they need the file resealed in effect or gone, which the snapshot comparison would not
// allow.
TEST_F(CfgrepoFeatureTest, ProductsAreListedFromTheFileWithoutWritingAnything) {
    const auto before = Snapshot(m_Dir.Path());
    ToolResult text = Run({"products"});
    ASSERT_EQ(text.iExit, 0) << text.strErr;
    // The class shown is the number behind the "c" of the product ID: "c20t1" gives 20 and "c12t2"
    // gives 12. The whole output is compared, so the order of products and features counts too.
    EXPECT_EQ(text.strOut, "product_fs.cfg in " + Dir() +
                               ": 2 product(s)\n"
                               "product \"c20t1\" (class 20): 3 feature(s)\n"
                               "  feature 1  status 0\n  feature 2  status 2\n  feature 5  status 1\n"
                               "product \"c12t2\" (class 12): 1 feature(s)\n"
                               "  feature 7  status 0\n");
    ToolResult json = Run({"products", "--json"});
    ASSERT_EQ(json.iExit, 0) << json.strErr;
    EXPECT_EQ(json.Json()["products"], nlohmann::json::parse(R"([
        {"product": "c20t1", "class": 20, "features": [{"feature": 1, "status": 0}, {"feature": 2, "status": 2},
                                                        {"feature": 5, "status": 1}]},
        {"product": "c12t2", "class": 12, "features": [{"feature": 7, "status": 0}]}])"));
    // Modification times are part of the snapshot, so a listing that saved the file again with
    // unchanged content would fail here.
    EXPECT_EQ(Snapshot(m_Dir.Path()), before);

    // A file sealed with another password, and no file at all.
    ToolResult sealed = RunTool({"products", "--dir", Dir()}, "", {"ORVA_CFG_PASSWORD=another-password"});
    // The file is intact and only the password differs. The message names both possible causes,
    // because from the outside a wrong password and a damaged file look the same.
    EXPECT_EQ(sealed.iExit, 1);
    EXPECT_EQ(sealed.strErr, "cfgrepo: product_fs.cfg in " + Dir() +
                                 ": wrong password or damaged file (not a product feature status document)\n");
    // A missing file gets a message of its own instead of an empty list, so it cannot be mistaken
    // for a file that holds no products.
    fs::remove(m_Dir / "product_fs.cfg");
    ToolResult missing = Run({"products"});
    EXPECT_EQ(missing.iExit, 1);
    EXPECT_EQ(missing.strErr, "cfgrepo: no product_fs.cfg in " + Dir() + " (the plug-in starts without products)\n");
}

TEST_F(CfgrepoFeatureTest, SetChangesTheFileExactlyAndReportsTheEvent) {
    // One command both overwrites and adds: feature 5 exists with status 1, feature 8 does not
    // exist. 4294967295 is the largest value accepted (2^32 - 1) and comes back as the signed
    // 32-bit number -1.
    ToolResult r = Run({"product-status", "set", "--product", "c20t1", "5=0,8=4294967295", "--json"});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    std::vector<Product> vecExpected = Products();
    // Features 1 and 2 are not named in the command and must keep their statuses: set merges into
    // the product's list and does not replace it.
    vecExpected[0].vecFeatures = {{1, 0}, {2, 2}, {5, 0}, {8, -1}};
    EXPECT_EQ(Plain("product_fs.cfg"), ProductFs(vecExpected));
    const nlohmann::json j = r.Json();
    EXPECT_EQ(j["function"], "0x00002012");
    // There are two results to tell apart: the command's own, which is plain success, and the
    // batch's, which says that something changed. A caller that compares both with the same code
    // would misread one of them.
    EXPECT_EQ(j["command"]["result"], "0x20FF0000");
    EXPECT_EQ(j["command"]["id_hex"], "0x01F70001");
    EXPECT_EQ(j["batch"]["result"], "0x20160004");
    const nlohmann::json jFeatures =
        nlohmann::json::parse(R"([{"feature": 5, "status": 0}, {"feature": 8, "status": -1}])");
    EXPECT_EQ(j["reply"], (nlohmann::json{{"product", "c20t1"}, {"features", jFeatures}}));
    ASSERT_EQ(j["events"].size(), 1u);
    EXPECT_EQ(j["events"][0]["event_id"], "0x40016003");
    EXPECT_EQ(j["events"][0]["domain"], "feature");
    // Two features were set, yet the event carries one change, because a change stands for a
    // command and the features sit together in its reply.
    ASSERT_EQ(j["events"][0]["changes"].size(), 1u);
    EXPECT_EQ(j["events"][0]["changes"][0]["op"], "set");
    EXPECT_EQ(j["events"][0]["changes"][0]["product"], "c20t1");
    EXPECT_EQ(j["events"][0]["changes"][0]["reply"]["features"], jFeatures);
    // These are differences of the stored values, not an echo of the arguments. A null "from"
    // means the feature was absent before, which is not the same as status 0.
    EXPECT_EQ(j["changes"], nlohmann::json::parse(R"([
        {"key": "product\\c20t1\\feature 5", "masked": false, "from": "1", "to": "0"},
        {"key": "product\\c20t1\\feature 8", "masked": false, "from": null, "to": "-1"}])"));

    // The text form; a product that does not exist is created.
    ToolResult text = Run({"product-status", "set", "--product", "c30t9", "3=2"});
    ASSERT_EQ(text.iExit, 0) << text.strErr;
    // The same information as in the JSON form, but an absent old value is written as (absent) and
    // not as null. Only feature 3 is listed, since the changes of the first run are already part
    // of the file's starting state.
    EXPECT_EQ(text.strOut,
              "set product feature status [0x01F70001] of product \"c30t9\": feature 3 = 2  => 0x20FF0000: success\n"
              "batch result: 0x20160004: the batch changed something (host command 0x00002012 to manager 7)\n"
              "reply: product \"c30t9\": feature 3 = 2\n"
              "event 0x40016003 (product features changed), 1 command(s):\n"
              "  set product feature status [0x01F70001]: product \"c30t9\": feature 3 = 2\n"
              "product_fs.cfg changed, 1 value(s):\n"
              "  product\\c30t9\\feature 3: (absent) -> \"2\"\n");
    // vecExpected still holds the result of the first set, so this checks both runs together: the
    // new product is appended at the end and the earlier changes survive.
    vecExpected.push_back({"c30t9", {{3, 2}}});
    EXPECT_EQ(Plain("product_fs.cfg"), ProductFs(vecExpected));
}

// The steps build on each other: the rename leaves c13t2 in the file, the failed rename must leave
// that state alone, and the removal of c20t1 then leaves c13t2 as the only product.
TEST_F(CfgrepoFeatureTest, RenameAndRemoveChangeTheFileAndNameTheirFailures) {
    ToolResult renamed = Run({"product-status", "rename", "--product", "c12t2", "--to", "c13t2", "--json"});
    ASSERT_EQ(renamed.iExit, 0) << renamed.strErr;
    EXPECT_EQ(renamed.Json()["batch"]["result"], "0x20160004");
    EXPECT_EQ(renamed.Json()["events"].size(), 1u);
    std::vector<Product> vecExpected = Products();
    // Only the ID changes. The renamed product keeps its place in the list and its features.
    vecExpected[1].strID = "c13t2";
    EXPECT_EQ(Plain("product_fs.cfg"), ProductFs(vecExpected));

    ToolResult unknown = Run({"product-status", "rename", "--product", "c99", "--to", "c98"});
    // Renaming a product that does not exist is a failure with exit status 1, unlike removing one,
    // which succeeds further down.
    EXPECT_EQ(unknown.iExit, 1);
    EXPECT_EQ(unknown.strErr,
              "cfgrepo: product-status rename product \"c99\": 0xE0FF000F: no such product (no "
              "product \"c99\" in product_fs.cfg)\n");
    EXPECT_EQ(Plain("product_fs.cfg"), ProductFs(vecExpected));

    ToolResult removed = Run({"product-status", "rm", "--product", "c20t1"});
    ASSERT_EQ(removed.iExit, 0) << removed.strErr;
    EXPECT_NE(removed.strOut.find("event 0x40016003 (product features changed), 1 command(s):\n"
                                  "  rm product feature status [0x01F70001]: removal of product \"c20t1\"\n"),
              std::string::npos)
        << removed.strOut;
    EXPECT_EQ(Plain("product_fs.cfg"), ProductFs({vecExpected[1]}));
    // The plug-in answers success for a product it does not hold.
    ToolResult none = Run({"product-status", "rm", "--product", "c20t1"});
    EXPECT_EQ(none.iExit, 0) << none.strErr;
    // Because the exit status is 0 either way, this note and the word "unchanged" are what tell a
    // user that the removal found nothing.
    EXPECT_NE(none.strOut.find("product_fs.cfg unchanged\n(no product \"c20t1\" in product_fs.cfg: nothing removed)\n"),
              std::string::npos)
        << none.strOut;
}

// The fixture's c20t1 has features 1, 2 and 5 with statuses 0, 2 and 1. The get leaves out feature
// 5, so its reply is not the full list that products prints.
TEST_F(CfgrepoFeatureTest, GetAnswersStatusesZeroAndTwoAndSavesNothing) {
    const std::vector<uint8_t> vecBefore = TestWorkDir::ReadBytes(m_Dir / "product_fs.cfg");
    ToolResult r = Run({"product-status", "get", "--product", "c20t1", "--json"});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    // Reading goes through a different host function than set, which reports 0x00002012.
    EXPECT_EQ(r.Json()["function"], "0x00002011");
    EXPECT_EQ(r.Json()["reply"]["features"],
              nlohmann::json::parse(R"([{"feature": 1, "status": 0}, {"feature": 2, "status": 2}])"));
    EXPECT_TRUE(r.Json()["events"].empty());
    // Not even the empty product a get of an unknown ID creates is saved.
    ASSERT_EQ(Run({"product-status", "get", "--product", "c77"}).iExit, 0);
    // Compared once after both gets, as sealed bytes and not as unsealed text, so the file must be
    // identical byte for byte.
    EXPECT_EQ(TestWorkDir::ReadBytes(m_Dir / "product_fs.cfg"), vecBefore);
}

// Exit status 2 stands for a command line that is wrong in itself, while 1 is for a well-formed
// command that failed. The cases sit right at the limits: 4294967296 is one more than the largest
// status accepted, and an ID of 128 characters is one more than the 127 allowed.
TEST_F(CfgrepoFeatureTest, UsageErrorsExitTwoWithOneLine) {
    // A lone 0xE9 is a letter in Latin-1, but in UTF-8 it opens a three-byte sequence, and the "<"
    // behind it is no continuation byte. The text is therefore invalid UTF-8 although its markup
    // is well formed.
    TestWorkDir::WriteBytes(m_Dir / "latin1.xml", "<meta>\xE9</meta>");
    // strError holds the message without the "cfgrepo: " prefix and the line end, which the loop
    // adds. An expected text must match completely, so rewording a message in the tool means
    // changing it here too.
    const struct Case {
        std::vector<std::string> vecArgs;
        std::string strError;
    } kCases[] = {
        {{"product-status", "frob", "--product", "P"}, "product-status: unknown action 'frob' (set, rename, rm, get)"},
        {{"product-status", "set", "--product", "P"},
         "product-status set: FEATURES is required (FEATURE=STATUS[,FEATURE=STATUS...])"},
        {{"product-status", "set", "--product", "P", "5=x"},
         "FEATURES: '5=x' is not FEATURE=STATUS (32-bit whole numbers, e.g. 5=0,7=2)"},
        {{"product-status", "set", "--product", "P", "5=0,,7=1"},
         "FEATURES: '' is not FEATURE=STATUS (32-bit whole numbers, e.g. 5=0,7=2)"},
        {{"product-status", "set", "--product", "P", "5=4294967296"},
         "FEATURES: '5=4294967296' is not FEATURE=STATUS (32-bit whole numbers, e.g. 5=0,7=2)"},
        {{"product-status", "rm", "--product", "P", "5=0"}, "product-status rm takes no FEATURES (only set does)"},
        {{"product-status", "rename", "--product", "P"}, "product-status rename: --to is required"},
        {{"product-status", "get", "--product", "P", "--to", "Q"},
         "product-status get takes no --to (only rename does)"},
        {{"product-status", "rm", "--product", std::string(128, 'p')}, "--product: longer than 127 UTF-16 units"},
        {{"product-status", "rm", "--product", ""}, "--product: an empty product ID names no product"},
        {{"mapping", "--deliver", (m_Dir / "latin1.xml").string()},
         "--deliver: '" + (m_Dir / "latin1.xml").string() + "' is not UTF-8 text"},
        {{"components", "--list", "3"},
         "components --list: the direct exports reach list 0 only; add --via-host (or --all to read every list of "
         "the file)"},
        {{"components", "--all", "--via-host"},
         "components --all reads every list of the file; it takes no --via-host, --list, --save or --restore-from"},
        {{"components", "--via-host", "--restore-from", Dir()},
         "components --restore-from copies the file through the direct exports; it takes no --via-host"},
        // Value commands on the feature domain would store a product without
        // an ID: refused before anything runs.
        {{"set", "--domain", "feature", "0x01F70001", "x"},
         "--domain feature: the product features have commands of their own (products, product-status, mapping, "
         "components, product-class)"},
        {{"get", "--domain", "feature", "0x01F70001"},
         "--domain feature: the product features have commands of their own (products, product-status, mapping, "
         "components, product-class)"},
    };
    // Taken after latin1.xml is written, so that file is in both snapshots and does not count as a
    // change.
    const auto before = Snapshot(m_Dir.Path());
    for (const Case& c : kCases) {
        std::string strArgs;
        for (const std::string& s : c.vecArgs) strArgs += s + " ";
        SCOPED_TRACE(strArgs);
        ToolResult r = Run(c.vecArgs);
        EXPECT_EQ(r.iExit, 2);
        EXPECT_EQ(r.strErr, "cfgrepo: " + c.strError + "\n");
        // Nothing may reach standard output, so a script that reads the tool's output never takes
        // a usage error for data.
        EXPECT_EQ(r.strOut, "");
    }
    // The library's own usage error for a missing --product.
    ToolResult r = Run({"product-status", "rm"});
    EXPECT_EQ(r.iExit, 2);
    EXPECT_EQ(r.strErr.find('\n'), r.strErr.size() - 1) << r.strErr;
    // One comparison for all the cases above: it proves that none of them wrote anything, but does
    // not say which one did if it fails.
    EXPECT_EQ(Snapshot(m_Dir.Path()), before);
}

// The steps depend on their order: the list is read directly, cut down, saved as list 3 through
// the host, and then read back both through the host and from the file.
TEST_F(CfgrepoFeatureTest, ComponentListsSetThroughTheHostPostTheEventAndTheBackup) {
    const std::vector<Record> vecInstalled = Installed(Install());
    // What components --json prints is what --save reads.
    ToolResult listed = Run({"components", "--json"});
    ASSERT_EQ(listed.iExit, 0) << listed.strErr;
    nlohmann::json jList = listed.Json();
    // The fixture has two installed components; dropping the second leaves a list that differs
    // from list 0, so a save that went to the wrong list would be noticed.
    jList["components"].erase(1);
    TestWorkDir::WriteBytes(m_Dir / "one.json", jList.dump());

    ToolResult saved =
        Run({"components", "--via-host", "--list", "3", "--save", (m_Dir / "one.json").string(), "--json"});
    ASSERT_EQ(saved.iExit, 0) << saved.strErr;
    const nlohmann::json j = saved.Json();
    // The same command can go through the direct exports, so "via" confirms which path was taken;
    // the event and batch results below belong to the host path.
    EXPECT_EQ(j["via"], "host");
    EXPECT_EQ(j["function"], "0x00002012");
    EXPECT_EQ(j["command"]["result"], "0x20FF0000");
    EXPECT_EQ(j["batch"]["result"], "0x20160004");
    ASSERT_EQ(j["events"].size(), 1u);
    EXPECT_EQ(j["events"][0]["event_id"], "0x40016003");
    EXPECT_EQ(j["events"][0]["changes"][0]["id_hex"], "0x01E70001");
    // For component lists the event's reply gives a number of components, not the components
    // themselves as the feature replies do.
    EXPECT_EQ(j["events"][0]["changes"][0]["reply"]["components"], 1);
    // The order is fixed: the main file first, then its copy in the backup folder.
    EXPECT_EQ(j["saved"],
              nlohmann::json::array({Dir() + "/component_info.cfg", Dir() + "/backup/5/component_info.cfg"}));
    EXPECT_EQ(j["loaded_at_next_start"], true);
    // List 3 beside the untouched list 0, in the main file and its backup.
    const std::string strExpected = ComponentInfo({{0, vecInstalled}, {3, {vecInstalled[0]}}});
    // List 0 must still hold both components. Saving list 3 rewrites a file that both lists share,
    // so losing the other list is the mistake to guard against.
    EXPECT_EQ(Plain("component_info.cfg"), strExpected);
    EXPECT_EQ(fixture::Unseal(m_Dir / "backup" / "5" / "component_info.cfg"), strExpected);

    // Read back through the host, and every list from the file.
    ToolResult got = Run({"components", "--via-host", "--list", "3", "--json"});
    ASSERT_EQ(got.iExit, 0) << got.strErr;
    // The whole array is compared, so no member of a component may be lost or altered on the way
    // from JSON into the file and back.
    EXPECT_EQ(got.Json()["components"], jList["components"]);
    EXPECT_EQ(got.Json()["function"], "0x00002011");
    EXPECT_TRUE(got.Json()["events"].empty());
    ToolResult all = Run({"components", "--all", "--json"});
    ASSERT_EQ(all.iExit, 0) << all.strErr;
    // The lists are addressed by position here: [0] is list 0 and [1] is list 3, so the index is
    // not the list's ID.
    ASSERT_EQ(all.Json()["lists"].size(), 2u);
    EXPECT_EQ(all.Json()["lists"][1]["list"], 3);
    EXPECT_EQ(all.Json()["lists"][1]["components"], jList["components"]);

    // Lists 0 and 3 exist, so 4 is a valid number without a list: a failure at run time with exit
    // status 1, not a usage error.
    ToolResult absent = Run({"components", "--via-host", "--list", "4"});
    EXPECT_EQ(absent.iExit, 1);
    EXPECT_EQ(absent.strErr,
              "cfgrepo: components: get list 4 through the host: 0xE01E0001: no component list with "
              "that ID (component_info.cfg holds no list 4)\n");
}

// Three stages on one folder: show the mapping as written by the fixture, merge a second product
// into it, then match the merged mapping. The expectations for the matching count on the product
// delivered before it.
TEST_F(CfgrepoFeatureTest, MappingIsShownDeliveredAndMatchedAgainstInstalledFiles) {
    // The file's mapping, without the plug-in.
    ToolResult shown = Run({"mapping"});
    ASSERT_EQ(shown.iExit, 0) << shown.strErr;
    EXPECT_EQ(shown.strOut,
              "feature_component_mapping.cfg in " + Dir() +
                  ": 1 product(s)\n"
                  "product \"c20t1\"\n  feature 1\n    c3t1l9p2r0o0\n  feature 2\n    c2t1l9p2r0o0 (optional)\n");

    // A document naming a second product: merged, the first one stays.
    TestWorkDir::WriteBytes(m_Dir / "doc.xml",
                            "<meta><product id=\"c30t1\"><feature id=\"4\">"
                            "<component class=\"12\" type=\"7\" lang=\"1\" plat=\"2\" region=\"3\" "
                            "oem=\"4\"/></feature></product></meta>");
    ToolResult delivered = Run({"mapping", "--deliver", (m_Dir / "doc.xml").string(), "--json"});
    ASSERT_EQ(delivered.iExit, 0) << delivered.strErr;
    EXPECT_EQ(delivered.Json()["delivered"]["result"], "0x20FF0000");
    // The expected mapping is the fixture's with the new product appended. The seven values are
    // class, type, language, platform, region, OEM and the optional flag, which is false when the
    // document does not give it.
    std::vector<MappedProduct> vecMapping = Mapping();
    vecMapping.push_back({"c30t1", {{4, {{12, 7, 1, 2, 3, 4, false}}}}});
    EXPECT_EQ(Plain("feature_component_mapping.cfg"), MappingText(vecMapping));

    // Matched: the pattern's current copy, the engine's latest (status 3),
    // each located in the installation folder; class 12 has no update path.
    ToolResult matched = Run({"mapping", "--match", "--json"});
    ASSERT_EQ(matched.iExit, 0) << matched.strErr;
    const nlohmann::json j = matched.Json();
    EXPECT_EQ(j["matched"]["result"], "0x20FF0000");
    // Counts the installed components that were compared against, not the mapped ones: the mapping
    // names three components and two are installed.
    EXPECT_EQ(j["matched"]["installed"], 2);
    const nlohmann::json& jFeatures = j["products"][0]["features"];
    ASSERT_EQ(jFeatures.size(), 2u);
    EXPECT_EQ(jFeatures[0]["status"], 0);
    EXPECT_EQ(jFeatures[1]["status"], 2);
    // "installed" is the position of the record in the installed list, counted from 1. The paths
    // join with backslashes even below a folder with forward slashes, and %(version) stays in the
    // update path as a placeholder.
    EXPECT_EQ(jFeatures[0]["components"][0],
              (nlohmann::json{{"descriptor", "c3t1l9p2r0o0"},
                              {"class", 3},
                              {"type", 1},
                              {"language", 9},
                              {"platform", 2},
                              {"region", 0},
                              {"oem", 0},
                              {"optional", false},
                              {"installed", 1},
                              {"version", "1.2.3"},
                              {"time", 1700000000},
                              {"path", Install() + "\\pattern"},
                              {"update_path", Install() + "\\update\\pattern\\c3t1l9p2r0o0\\%(version)"}}));
    const nlohmann::json& jEngine = jFeatures[1]["components"][0];
    EXPECT_EQ(jEngine["optional"], true);
    EXPECT_EQ(jEngine["installed"], 2);
    EXPECT_EQ(jEngine["version"], "9.1");
    EXPECT_EQ(jEngine["time"], 77);
    EXPECT_EQ(jEngine["path"], Install() + "\\engine");
    EXPECT_EQ(jEngine["update_path"], Install() + "\\update\\engine\\c2t1l9p2r0o0\\%(version)");
    // Nothing installed fits the delivered product's component. A null "installed" marks that
    // case, and the version and both paths are then empty strings, not missing members.
    const nlohmann::json& jOther = j["products"][1]["features"][0]["components"][0];
    EXPECT_TRUE(jOther["installed"].is_null());
    EXPECT_EQ(jOther["version"], "");
    EXPECT_EQ(jOther["path"], "");
    EXPECT_EQ(jOther["update_path"], "");
    // The matching gave c20t1 exactly the mapping's features and saved it.
    EXPECT_EQ(j["product_status_changes"], nlohmann::json::parse(R"([
        {"key": "product\\c20t1\\feature 5", "masked": false, "from": "1", "to": null}])"));
    std::vector<Product> vecProducts = Products();
    // Feature 5 is the last of c20t1's features, so pop_back removes exactly that one. The rest
    // must stay as it was: c12t2, which the mapping does not name, keeps its feature, and the
    // delivered c30t1 is not added to this file.
    vecProducts[0].vecFeatures.pop_back();
    EXPECT_EQ(Plain("product_fs.cfg"), ProductFs(vecProducts));

    // The text form of one matched component.
    ToolResult text = Run({"mapping", "--match"});
    ASSERT_EQ(text.iExit, 0) << text.strErr;
    // The text form quotes the paths and doubles their backslashes, so "\engine" is printed as
    // "\\engine"; the JSON values above hold single ones once parsed. Running the match a second
    // time gives the same statuses.
    EXPECT_NE(text.strOut.find("  feature 2  status 2\n"
                               "    c2t1l9p2r0o0 (optional)  installed (list 0 #2)  version \"9.1\"  time 77\n"
                               "      path         \"" +
                               Install() +
                               "\\\\engine\"\n"
                               "      update path  \"" +
                               Install() + "\\\\update\\\\engine\\\\c2t1l9p2r0o0\\\\%(version)\"\n"),
              std::string::npos)
        << text.strOut;
}

// Three kinds of bad document: XML that breaks off, well-formed XML with the wrong top-level
// element, and an empty file. The first two share a result code, while the empty one is refused
// with another.
TEST_F(CfgrepoFeatureTest, ADocumentThePlugInRefusesChangesNothing) {
    const std::vector<uint8_t> vecBefore = TestWorkDir::ReadBytes(m_Dir / "feature_component_mapping.cfg");
    const struct Case {
        std::string strDocument;
        std::string strCode;
    } kCases[] = {
        {"<meta><product id=", "0xE0FF0001: failed: missing argument or object, or item not found"},
        {"<products/>", "0xE0FF0001: failed: missing argument or object, or item not found"},
        {"", "0xE0FF0007: operation refused or argument empty"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.strDocument);
        TestWorkDir::WriteBytes(m_Dir / "bad.xml", c.strDocument);
        // With --match too: the refusal is not hidden behind the matching's success.
        ToolResult r = Run({"mapping", "--deliver", (m_Dir / "bad.xml").string(), "--match"});
        EXPECT_EQ(r.iExit, 1);
        EXPECT_EQ(r.strErr, "cfgrepo: mapping --deliver " + (m_Dir / "bad.xml").string() + ": " + c.strCode +
                                " (the file is not a ProductsF_C document - not XML, empty, or without a top-level "
                                "meta element; the mapping is unchanged)\n");
        // Checked after each document and not once at the end, so a failure points to the document
        // that caused it.
        EXPECT_EQ(TestWorkDir::ReadBytes(m_Dir / "feature_component_mapping.cfg"), vecBefore);
    }
}

// Walks down the order of precedence by taking away one source at a time: first the product IDs,
// then the configuration value. Each step relies on the file state the previous one left.
TEST_F(CfgrepoFeatureTest, ProductClassComesFromTheProductsElseTheSystemConfiguration) {
    ToolResult fromProducts = Run({"product-class", "--json"});
    ASSERT_EQ(fromProducts.iExit, 0) << fromProducts.strErr;
    // Of the two products only c20t1 counts, since its class 20 is above 15 and the 12 of c12t2 is
    // not.
    EXPECT_EQ(fromProducts.Json()["class"], 20);
    EXPECT_EQ(fromProducts.Json()["result"], "0x20FF0000");
    EXPECT_EQ(fromProducts.Json()["decided_by_product"], "c20t1");

    // No product ID above class 15: the system configuration's value.
    fixture::Seal(m_Dir / "product_fs.cfg", ProductFs({{"c12t2", {{7, 0}}}}));
    ASSERT_EQ(Run({"add", "ORVA_CFG_PRODUCT_CLASS", "7"}).iExit, 0);
    ToolResult fromSystem = Run({"product-class"});
    ASSERT_EQ(fromSystem.iExit, 0) << fromSystem.strErr;
    EXPECT_EQ(fromSystem.strOut,
              "product class 7  (function 0x206A of interface 55 => 0x20FF0000: success)\n"
              "  product_fs.cfg: no product ID of a class above 15\n"
              "  system configuration [0x01E70002] General\\ORVA_CFG_PRODUCT_CLASS: \"7\"\n");

    // Neither.
    ASSERT_EQ(Run({"rm", "ORVA_CFG_PRODUCT_CLASS"}).iExit, 0);
    ToolResult none = Run({"product-class"});
    EXPECT_EQ(none.iExit, 1);
    EXPECT_EQ(none.strErr,
              "cfgrepo: product-class: 0xE0FF0001: failed: missing argument or object, or item not found "
              "(no product ID of a class above 15 in product_fs.cfg, and no class in the system "
              "configuration at 0x01E70002)\n");
}

TEST_F(CfgrepoFeatureTest, DumpExportAndImportCoverTheThreeFiles) {
    ToolResult dump = Run({"dump", "--json"});
    ASSERT_EQ(dump.iExit, 0) << dump.strErr;
    std::map<std::string, nlohmann::json> mapStores;
    // The loop below takes references into this document, so it is kept in a variable that
    // outlives the loop.
    const nlohmann::json jDump = dump.Json();
    // Indexed by file name, so the checks do not depend on the order in which dump lists the
    // stores.
    for (const nlohmann::json& store : jDump["stores"]) mapStores[store["file"].get<std::string>()] = store;
    for (const char* pszFile : {"product_fs.cfg", "feature_component_mapping.cfg", "component_info.cfg"}) {
        SCOPED_TRACE(pszFile);
        // Checked before the lookups because operator[] on the map would silently insert a null
        // value for a missing store and the failure would then be harder to read.
        ASSERT_EQ(mapStores.count(pszFile), 1u);
        EXPECT_EQ(mapStores[pszFile]["domain"], "feature");
        EXPECT_EQ(mapStores[pszFile]["state"], "read");
    }
    // There is one row for each feature, so the third row is the last feature of the first
    // product.
    EXPECT_EQ(mapStores["product_fs.cfg"]["rows"][2],
              (nlohmann::json{
                  {"record", "product"}, {"id", "c20t1"}, {"field", "feature 5"}, {"value", "1"}, {"masked", false}}));
    EXPECT_EQ(mapStores["feature_component_mapping.cfg"]["rows"][1]["value"], "c2t1l9p2r0o0 (optional)");
    EXPECT_EQ(mapStores["component_info.cfg"]["rows"].size(), 48u);  // two records of 24 members
    ToolResult text = Run({"dump"});
    // The 4 values are the three features of c20t1 and the one of c12t2; products themselves are
    // not counted.
    EXPECT_NE(text.strOut.find("product_fs.cfg (product features): 4 value(s)\n"
                               "  product \"c20t1\" (class 20)\n    feature 1 = status 0\n"),
              std::string::npos)
        << text.strOut;

    const std::string strTarget = (m_Dir / "saved").string();
    // Manager 7 limits the export to the feature domain: the list has exactly the three feature
    // files, without system_config.cfg.
    ToolResult exported = Run({"export", strTarget, "--manager", "7", "--json"});
    ASSERT_EQ(exported.iExit, 0) << exported.strErr;
    EXPECT_EQ(exported.Json()["files"],
              nlohmann::json::array({"product_fs.cfg", "feature_component_mapping.cfg", "component_info.cfg"}));
    EXPECT_EQ(fixture::Unseal(m_Dir / "saved" / "product_fs.cfg"), ProductFs(Products()));

    // Changes one status after the export, so the import has a difference to undo. Without it the
    // import would have nothing to report.
    ASSERT_EQ(Run({"product-status", "set", "--product", "c12t2", "7=2"}).iExit, 0);
    ToolResult imported = Run({"import", strTarget, "--manager", "7", "--json"});
    ASSERT_EQ(imported.iExit, 0) << imported.strErr;
    // The import reports only what differs from the current files, here one value going from 2
    // back to 0, although it covers three files.
    EXPECT_EQ(imported.Json()["changes"], nlohmann::json::parse(R"([
        {"domain": "feature", "key": "product\\c12t2\\feature 7", "masked": false, "from": "2", "to": "0"}])"));
    EXPECT_EQ(Plain("product_fs.cfg"), ProductFs(Products()));
}

TEST_F(CfgrepoFeatureTest, WatchReportsAFeatureChange) {
    // Runs beside the test instead of being waited for, because the change has to happen while it
    // is watching. With --count 1 it ends by itself after the first report.
    CToolProcess watch({"watch", "--dir", Dir(), "--json", "--count", "1"});
    ASSERT_TRUE(watch.Started());
    std::string strLine;
    // The change below must wait for this line: made earlier, it could already be part of the
    // state the watch starts from and would never be reported. The 30 seconds are an upper limit,
    // not a delay.
    ASSERT_TRUE(watch.ReadLine(strLine, std::chrono::seconds(30)));
    EXPECT_EQ(nlohmann::json::parse(strLine)["files"],
              nlohmann::json::parse(R"(["system_config.cfg", "product_fs.cfg", "feature_component_mapping.cfg",
                                        "component_info.cfg"])"));
    ASSERT_EQ(Run({"product-status", "set", "--product", "c12t2", "7=1"}).iExit, 0);
    ToolResult r = watch.Finish();
    EXPECT_EQ(r.iExit, 0) << r.strErr;
    // Finish returns the whole output, including the line already read, so everything up to the
    // first line end is cut off.
    const std::string strOut = r.strOut.substr(r.strOut.find('\n') + 1);
    // The rest is parsed as a single JSON document, which fails on extra text behind it, so this
    // also proves that there was one report and no more.
    EXPECT_EQ(nlohmann::json::parse(strOut), nlohmann::json::parse(R"(
        {"file": "product_fs.cfg", "domain": "feature", "state": "read",
         "changes": [{"key": "product\\c12t2\\feature 7", "masked": false, "from": "0", "to": "1"}]})"));
}

// Uses no fixture and calls RunTool directly: help has to work without a configuration folder, and
// Run would put a --dir into the command line.
TEST(CfgrepoFeatureHelpTest, EveryNewCommandHasHelp) {
    ToolResult top = RunTool({"--help"});
    for (const char* pszCommand : {"products", "product-status", "mapping", "product-class"}) {
        SCOPED_TRACE(pszCommand);
        // A command has to appear in the general help as well as answer --help itself, so one that
        // is added to the tool but not listed fails here.
        EXPECT_NE(top.strOut.find(pszCommand), std::string::npos);
        ToolResult r = RunTool({pszCommand, "--help"});
        EXPECT_EQ(r.iExit, 0);
        EXPECT_NE(r.strOut.find("Usage:"), std::string::npos) << r.strOut;
        EXPECT_NE(r.strOut.find("--dir"), std::string::npos) << r.strOut;
        EXPECT_NE(r.strOut.find("--json"), std::string::npos) << r.strOut;
    }
    // For components only the option for the host path is looked for; the command is not part of
    // the loop above.
    EXPECT_NE(RunTool({"components", "--help"}).strOut.find("--via-host"), std::string::npos);
}

} // namespace
