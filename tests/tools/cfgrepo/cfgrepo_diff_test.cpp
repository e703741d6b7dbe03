// diff: the values that differ between the stores of two folders, per
// domain, passwords masked; exit 0 / 1 / 2 as diff(1); nothing written.
#include <gtest/gtest.h>

#include <map>

#include "FeatureFixture.h"
#include "ScanFixture.h"
#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;

// Writes two folders of sealed stores that differ by a known set of edits, runs the tool's diff
// command on them and compares exit code, text and JSON with exact expectations. The edits are
// mostly text replacements on the fixture documents, and a replacement whose search text is absent
// fails the test, so a changed fixture is noticed at its source. The test class writes both
// folders anew for each test, and single tests then overwrite or remove stores before running the
// tool. The last test compares snapshots of the folders instead of output.
std::string Replaced(std::string str, const std::string& strFrom, const std::string& strTo) {
    const size_t uiPos = str.find(strFrom);
    // The ASSERT macros return without a value and so cannot be used in this function. A miss is
    // recorded as a failure and the text goes back unchanged.
    EXPECT_NE(uiPos, std::string::npos) << strFrom;
    if (uiPos != std::string::npos) str.replace(uiPos, strFrom.size(), strTo);
    return str;
}

// Every store of every domain: the feature fixture (system configuration,
// mapping, the three feature files) and the scan options. The component
// records name the files below install (the same for every folder).
void WriteFull(const fs::path& dir, const fs::path& install) {
    featurefixture::Write(dir);
    fixture::Seal(dir / "scan_options.cfg", scanfixture::Options());
    // Sealed after the fixture's own files, so this is the component_info.cfg that stays. The 0 is
    // the list number that appears in keys such as list 0\#1.
    fixture::Seal(dir / "component_info.cfg", featurefixture::ComponentInfo({{0, featurefixture::Installed(install.string())}}));
}

// A second folder that differs from WriteFull in each domain.
void WriteChanged(const fs::path& dir, const fs::path& install) {
    // Starts from the full set, then seals each of the five stores again with its edits.
    WriteFull(dir, install);
    // The angle brackets tie the match to the whole content of an element. This edit gives a
    // changed value.
    std::string strConfig = Replaced(fixture::Config(), ">en-US<", ">de-DE<");
    strConfig = Replaced(strConfig, "fixture-Secret-9", "other-Secret-4");
    // The indentation and the line end go with the element. The value is then held by A alone.
    strConfig = Replaced(strConfig, "        <ORVA_CFG_UPDATE_SERVER>https://update.example.invalid/</ORVA_CFG_UPDATE_SERVER>\n", "");
    // Adds an element that A lacks, which makes the fourth difference of this domain.
    strConfig = Replaced(strConfig, "</General>", "<ORVA_CFG_SCAN_ARCHIVES>1</ORVA_CFG_SCAN_ARCHIVES></General>");
    fixture::Seal(dir / "system_config.cfg", strConfig);
    // Only the first match is replaced. It is the value at product P1, so the global value 3 and
    // the context value 7 stay equal on both sides.
    std::string strOptions = Replaced(scanfixture::Options(), "<ORVA_CFG_SCAN_DEPTH>5<", "<ORVA_CFG_SCAN_DEPTH>6<");
    strOptions = Replaced(strOptions, "            <ORVA_CFG_SCAN_LEVEL>b</ORVA_CFG_SCAN_LEVEL>\n", "");
    fixture::Seal(dir / "scan_options.cfg", strOptions);
    std::vector<featurefixture::Product> vecProducts = featurefixture::Products();
    // Index 1 is feature 2 of product c20t1, whose status goes from 2 to 3.
    vecProducts[0].vecFeatures[1].iStatus = 3;
    fixture::Seal(dir / "product_fs.cfg", featurefixture::ProductFs(vecProducts));
    std::vector<featurefixture::MappedProduct> vecMapping = featurefixture::Mapping();
    // The flag is no value of its own in the diff. It shows as the suffix (optional) behind the
    // component's name.
    vecMapping[0].vecFeatures[0].vecComponents[0].bOptional = true;
    fixture::Seal(dir / "feature_component_mapping.cfg", featurefixture::MappingText(vecMapping));
    std::vector<featurefixture::Record> vecInstalled = featurefixture::Installed(install.string());
    // The records are built with the same install path as in WriteFull, so the version is all that
    // differs here.
    vecInstalled[0].current.strVersion = "1.2.4";
    fixture::Seal(dir / "component_info.cfg", featurefixture::ComponentInfo({{0, vecInstalled}}));
}

// Names, sizes and bytes of everything below dir: what "writes nothing" is
// checked against.
std::map<std::string, std::vector<uint8_t>> Listing(const fs::path& dir) {
    std::map<std::string, std::vector<uint8_t>> map;
    // A directory is entered with no bytes, so a new or vanished directory changes the map too.
    // The map sorts by path, which makes two listings comparable whatever order the iterator used.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        map[entry.path().string()] = entry.is_regular_file() ? TestWorkDir::ReadBytes(entry.path()) : std::vector<uint8_t>();
    return map;
}

// GoogleTest builds a new object for each test, so stores changed by one test do not reach the
// next. m_Dir is declared last but exists before the constructor body runs, which is why A() and
// B() can be used there.
class CfgrepoDiffTest : public ::testing::Test {
protected:
    CfgrepoDiffTest() {
        WriteFull(A(), A() / "install");
        // B is given A's install path on purpose: a path of its own would make the component
        // records differ in more than the version.
        WriteChanged(B(), A() / "install");
    }
    fs::path A() const { return m_Dir / "a"; }
    fs::path B() const { return m_Dir / "b"; }
    // The first folder is side A of the report and the second is side B, so swapping the arguments
    // swaps old and new.
    ToolResult Diff(const fs::path& a, const fs::path& b, std::vector<std::string> vecMore = {}) {
        std::vector<std::string> vecArgs = {"diff", a.string(), b.string()};
        vecArgs.insert(vecArgs.end(), vecMore.begin(), vecMore.end());
        return RunTool(vecArgs);
    }
    TestWorkDir m_Dir;
};

TEST_F(CfgrepoDiffTest, ListsEveryDifferenceOfEachDomainInKeyOrder) {
    ToolResult r = Diff(A(), B(), {"--json"});
    ASSERT_EQ(r.iExit, 1) << r.strErr;
    const nlohmann::json j = r.Json();
    EXPECT_EQ(j["a"], A().string());
    EXPECT_EQ(j["b"], B().string());
    // Four from the system configuration, two from the scan options and three from the features.
    EXPECT_EQ(j["differences"], 9);
    // This list is about whole store files. ORVA_CFG_UPDATE_SERVER is absent from B, yet B has the
    // store, so nothing is listed.
    EXPECT_EQ(j["missing"], nlohmann::json::array());
    // In the raw string the two backslashes are a JSON escape for one. A null marks the side that
    // does not hold the value.
    EXPECT_EQ(j["domains"]["sys"], nlohmann::json::parse(R"j([
        {"key": "General\\ORVA_CFG_PRODUCT_LANGUAGE", "a": "en-US", "b": "de-DE", "masked": false},
        {"key": "General\\ORVA_CFG_SCAN_ARCHIVES", "a": null, "b": "1", "masked": false},
        {"key": "Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "a": "********", "b": "********", "masked": true},
        {"key": "Update\\ORVA_CFG_UPDATE_SERVER", "a": "https://update.example.invalid/", "b": null, "masked": false}])j"));
    EXPECT_EQ(j["domains"]["scan"], nlohmann::json::parse(R"j([
        {"key": "context \"CTX-B\" of \"P1\"\\ORVA_CFG_SCAN_LEVEL", "a": "b", "b": null, "masked": false},
        {"key": "product \"P1\"\\ORVA_CFG_SCAN_DEPTH", "a": "5", "b": "6", "masked": false}])j"));
    // Three stores feed this one domain, and their differences are sorted together: list, mapping,
    // product.
    EXPECT_EQ(j["domains"]["feature"], nlohmann::json::parse(R"j([
        {"key": "list 0\\#1\\current.version", "a": "1.2.3", "b": "1.2.4", "masked": false},
        {"key": "mapping \"c20t1\"\\feature 1", "a": "c3t1l9p2r0o0", "b": "c3t1l9p2r0o0 (optional)", "masked": false},
        {"key": "product \"c20t1\"\\feature 2", "a": "2", "b": "3", "masked": false}])j"));
    // The folders changed places: old and new swap, and nothing else.
    const nlohmann::json jSwapped = Diff(B(), A(), {"--json"}).Json();
    // The size has to be right before index 1 is read. That entry is ORVA_CFG_SCAN_ARCHIVES, which
    // was null and "1" before the swap.
    ASSERT_EQ(jSwapped["domains"]["sys"].size(), 4u);
    EXPECT_EQ(jSwapped["domains"]["sys"][1]["a"], "1");
    EXPECT_TRUE(jSwapped["domains"]["sys"][1]["b"].is_null());

    // Text: the domains in the order dump lists them (by manager ID).
    ToolResult text = Diff(A(), B());
    ASSERT_EQ(text.iExit, 1) << text.strErr;
    // The order of the domains can be checked in the text alone, because the JSON library sorts
    // object keys by name.
    EXPECT_EQ(text.strOut,
              "scan (scan options): 2 difference(s)\n"
              "  context \"CTX-B\" of \"P1\"\\ORVA_CFG_SCAN_LEVEL: only in A: \"b\"\n"
              "  product \"P1\"\\ORVA_CFG_SCAN_DEPTH: \"5\" -> \"6\"\n"
              "sys (system configuration): 4 difference(s)\n"
              "  General\\ORVA_CFG_PRODUCT_LANGUAGE: \"en-US\" -> \"de-DE\"\n"
              "  General\\ORVA_CFG_SCAN_ARCHIVES: only in B: \"1\"\n"
              "  Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD: ******** -> ********\n"
              "  Update\\ORVA_CFG_UPDATE_SERVER: only in A: \"https://update.example.invalid/\"\n"
              "feature (product features): 3 difference(s)\n"
              "  list 0\\#1\\current.version: \"1.2.3\" -> \"1.2.4\"\n"
              "  mapping \"c20t1\"\\feature 1: \"c3t1l9p2r0o0\" -> \"c3t1l9p2r0o0 (optional)\"\n"
              "  product \"c20t1\"\\feature 2: \"2\" -> \"3\"\n");

    // --domain: that domain alone.
    ToolResult scan = Diff(A(), B(), {"--domain", "scan", "--json"});
    EXPECT_EQ(scan.iExit, 1);
    EXPECT_EQ(scan.Json()["differences"], 2);
    // The other domains are left out altogether and do not appear as empty arrays.
    EXPECT_EQ(scan.Json()["domains"].size(), 1u);
}

TEST_F(CfgrepoDiffTest, PasswordsAreMaskedAndNeverPrinted) {
    // Only the password differs: it is listed, as the mask on both sides.
    std::string strConfig = Replaced(fixture::Config(), "fixture-Secret-9", "other-Secret-4");
    // Replaces the store with its four edits by one that differs in the password alone.
    fixture::Seal(B() / "system_config.cfg", strConfig);
    for (const bool bJson : {false, true}) {
        SCOPED_TRACE(bJson ? "json" : "text");
        // The scan and feature stores of B still carry their edits, so the run is limited to this
        // domain.
        ToolResult r = Diff(A(), B(), bJson ? std::vector<std::string>{"--json", "--domain", "sys"}
                                            : std::vector<std::string>{"--domain", "sys"});
        // Exit 1 shows that the real values are compared. Comparing the masks would find them
        // equal and give 0.
        EXPECT_EQ(r.iExit, 1) << r.strErr;
        // The word is part of both passwords, so one search covers the two sides.
        EXPECT_EQ(r.strOut.find("Secret"), std::string::npos) << r.strOut;
        EXPECT_NE(r.strOut.find("********"), std::string::npos) << r.strOut;
    }
    // A password only one side holds is masked as well.
    fixture::Seal(B() / "system_config.cfg",
                  Replaced(fixture::Config(), "    <Proxy>\n        <ORVA_CFG_NURAX_FR_PROXY_AUTHPWD>fixture-Secret-9</ORVA_CFG_NURAX_FR_PROXY_AUTHPWD>\n    </Proxy>\n", ""));
    ToolResult r = Diff(A(), B(), {"--domain", "sys"});
    // The mask stands without quotes, unlike an ordinary value, which is printed in them.
    EXPECT_EQ(r.strOut, "sys (system configuration): 1 difference(s)\n"
                        "  Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD: only in A: ********\n");
}

TEST_F(CfgrepoDiffTest, IdenticalFoldersAndStoresMissingOnBothSidesAreNoDifference) {
    ToolResult same = Diff(A(), A());
    EXPECT_EQ(same.iExit, 0) << same.strErr;
    // A domain without differences gets no heading in the text, not even one with a count of 0.
    EXPECT_EQ(same.strOut, "");
    // Copies of each other; neither has a scan option store.
    WriteFull(m_Dir / "c", A() / "install");
    fs::remove(A() / "scan_options.cfg");
    fs::remove(m_Dir / "c" / "scan_options.cfg");
    ToolResult copies = Diff(A(), m_Dir / "c", {"--json"});
    EXPECT_EQ(copies.iExit, 0) << copies.strErr;
    const nlohmann::json j = copies.Json();
    EXPECT_EQ(j["differences"], 0);
    // The domain is still present, with an empty array, although neither folder has its store.
    EXPECT_EQ(j["domains"]["scan"], nlohmann::json::array());
    // A store is listed as missing when just one side lacks it, so this one is not.
    EXPECT_EQ(j["missing"], nlohmann::json::array());
}

TEST_F(CfgrepoDiffTest, StoreMissingOnOneSideListsItsValuesAsOnlyThere) {
    fs::remove(B() / "scan_options.cfg");
    ToolResult r = Diff(A(), B(), {"--domain", "scan"});
    EXPECT_EQ(r.iExit, 1) << r.strErr;
    // The count covers the six values. The line about the missing file is a note and is not
    // counted.
    EXPECT_EQ(r.strOut, "scan (scan options): 6 difference(s)\n"
                        "  scan_options.cfg is missing in B: its values are only in A\n"
                        "  context \"CTX-A\" of \"P1\"\\ORVA_CFG_SCAN_DEPTH: only in A: \"7\"\n"
                        "  context \"CTX-A\" of \"P2\"\\ORVA_CFG_SCAN_DEPTH: only in A: \"p2\"\n"
                        "  context \"CTX-B\" of \"P1\"\\ORVA_CFG_SCAN_LEVEL: only in A: \"b\"\n"
                        "  global\\ORVA_CFG_SCAN_DEPTH: only in A: \"3\"\n"
                        "  global\\ORVA_CFG_SCAN_LEVEL: only in A: \"low\"\n"
                        "  product \"P1\"\\ORVA_CFG_SCAN_DEPTH: only in A: \"5\"\n");
    ToolResult j = Diff(B(), A(), {"--domain", "scan", "--json"});
    // With the folders swapped, "in" names the side that lacks the file, which is now a.
    EXPECT_EQ(j.Json()["missing"], nlohmann::json::parse(R"j([{"domain": "scan", "file": "scan_options.cfg", "in": "a"}])j"));
    EXPECT_EQ(j.Json()["domains"]["scan"][0]["a"], nullptr);
}

// The other two kinds of folder a diff takes: what export writes, and the
// plug-in's backup folder, which holds the stores as they were when it last
// started.
TEST_F(CfgrepoDiffTest, ComparesWithAnExportAndWithTheBackupFolder) {
    const fs::path work = m_Dir / "work";
    fixture::Write(work);
    // The export has to come before the set, so that it holds the old interval of 240.
    ASSERT_EQ(RunTool({"export", "--dir", work.string(), (m_Dir / "saved").string()}).iExit, 0);
    // Setting the value starts the plug-in, which fills backup/5 before the new value is written.
    // The backup therefore also holds 240, and both comparisons below expect the same text.
    ASSERT_EQ(RunTool({"set", "--dir", work.string(), "ORVA_CFG_UPDATE_INTERVAL", "30"}).iExit, 0);
    const std::string strExpected = "sys (system configuration): 1 difference(s)\n"
                                    "  Update\\ORVA_CFG_UPDATE_INTERVAL: \"240\" -> \"30\"\n";
    ToolResult exported = Diff(m_Dir / "saved", work);
    EXPECT_EQ(exported.iExit, 1) << exported.strErr;
    EXPECT_EQ(exported.strOut, strExpected);
    ToolResult backup = Diff(work / "backup" / "5", work);
    EXPECT_EQ(backup.iExit, 1) << backup.strErr;
    EXPECT_EQ(backup.strOut, strExpected);
}

TEST_F(CfgrepoDiffTest, DamagedStoreOrNoFolderIsTroubleNamingIt) {
    // The other stores of B still differ from A, so an empty output below means that those
    // differences were held back.
    TestWorkDir::WriteBytes(B() / "product_fs.cfg", "damaged bytes");
    ToolResult r = Diff(A(), B());
    EXPECT_EQ(r.iExit, 2);
    EXPECT_EQ(r.strOut, "");  // no partial answer
    EXPECT_EQ(r.strErr, "cfgrepo: diff: " + B().string() + "/product_fs.cfg: wrong password or damaged file (not a product feature status "
                            "document)\n");
    // Another password: every store of both sides is unreadable, each is named.
    ToolResult wrong = RunTool({"diff", A().string(), A().string(), "--domain", "sys"}, "",
                               {"ORVA_CFG_PASSWORD=another-password"});
    EXPECT_EQ(wrong.iExit, 2);
    EXPECT_EQ(wrong.strErr,
              "cfgrepo: diff: " + A().string() +
                  "/system_config.cfg: wrong password or damaged file (not a system configuration document)\n"
                  "cfgrepo: diff: " + A().string() +
                  "/system_config.cfg: wrong password or damaged file (not a system configuration document)\n");

    EXPECT_EQ(Diff(A(), m_Dir / "nowhere").iExit, 2);
    // A store file given in place of a folder is trouble as well, not an empty side.
    EXPECT_EQ(Diff(A(), A() / "system_config.cfg").iExit, 2);
    // The two folders are the same, so the exit code 2 can only come from the domain name.
    ToolResult domain = Diff(A(), A(), {"--domain", "nope"});
    EXPECT_EQ(domain.iExit, 2);
    EXPECT_NE(domain.strErr.find("unknown domain 'nope'"), std::string::npos) << domain.strErr;
}

// diff and find only read: no lock file, no temporary file, no change to
// either folder or their backup folders, and no plug-in that could write one.
TEST_F(CfgrepoDiffTest, WritesNothingInEitherFolder) {
    // This run goes through the plug-in and leaves the backup/5 folder that some of the runs below
    // read.
    ASSERT_EQ(RunTool({"get", "--dir", A().string(), "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"}).iExit, 0);
    // The files whose names start with a dot are removed before the snapshots. A lock file made by
    // a later run then shows up as a new entry.
    for (const fs::path& dir : {A(), B()})
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.path().filename().string().rfind(".", 0) == 0) fs::remove(entry.path());  // the lock files
    const auto listingA = Listing(A());
    const auto listingB = Listing(B());
    const std::vector<std::vector<std::string>> kRuns = {
        {"diff", A().string(), B().string()},
        {"diff", A().string(), (A() / "backup" / "5").string(), "--json"},
        {"find", "--dir", A().string(), "en-US"},
        {"find", "--dir", (A() / "backup" / "5").string(), "ORVA", "--json"},
    };
    for (const auto& vecArgs : kRuns) {
        SCOPED_TRACE(vecArgs[0] + " " + vecArgs.back());
        ToolResult r = RunTool(vecArgs);
        // Whether a run finds something does not matter here, so 0 and 1 both pass. A 2 would mean
        // that it failed before doing its reading.
        EXPECT_LE(r.iExit, 1) << r.strErr;
        // Compared after each run and not once at the end, so the trace names the command that
        // wrote something.
        EXPECT_EQ(Listing(A()), listingA);
        EXPECT_EQ(Listing(B()), listingB);
    }
}

} // namespace
