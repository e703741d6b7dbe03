// Scan options through the tool: get / set / add / rm at the three levels,
// get --explain, rm-product / rm-context, dump's tree, export / import with
// scope and mode, and the usage and failure exits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

// Each test works on its own freshly written set of scan options, so the removals and the damaged
// file in one test do not reach another.
class CfgrepoScanTest : public ::testing::Test {
protected:
    CfgrepoScanTest() { scanfixture::Write(m_Dir.Path()); }
    std::string Dir() const { return m_Dir.Path().string(); }
    // cfgrepo COMMAND --dir DIR ARGS...
    ToolResult Run(std::vector<std::string> vecArgs) {
        // The command must be the first element; --dir and the folder are inserted behind it, into
        // this function's own copy of the list.
        vecArgs.insert(vecArgs.begin() + 1, {"--dir", Dir()});
        return RunTool(vecArgs);
    }
    // Reads and decrypts the file on each call, so it shows what the last tool run left on disk.
    // The tests search this text for elements or compare it before and after a run; such a
    // comparison covers the decrypted content, not the encrypted bytes.
    std::string Store() const { return fixture::Unseal(m_Dir.Path() / "scan_options.cfg"); }

    TestWorkDir m_Dir;
};

// The same option from each level: the plug-in's answer, and --explain
// naming the level that supplied it after the levels looked at before.
TEST_F(CfgrepoScanTest, GetAnswersFromTheLevelTheContextSelectsAndExplainsIt) {
    struct Case {
        const char* pszName;
        std::vector<std::string> vecLevel;
        const char* pszValue;
        const char* pszSupplier;
        // The count starts at the most specific level the options select, so the same supplier can
        // have different counts: the global level is 1 when asked directly and 3 behind a context
        // and a product.
        size_t uiLookedAt;  // levels listed up to the supplier
    };
    // The fallback works per option, not per container. CTX-B of P1 exists but holds only
    // ORVA_CFG_SCAN_LEVEL, so a get of ORVA_CFG_SCAN_DEPTH there passes on to the defaults of P1
    // and answers 5 from the second level. An unknown product fails at two levels before the
    // global 3 is found.
    const Case kCases[] = {
        {"global", {"--level", "global"}, "3", "global", 1},
        {"no level option, --domain scan", {"--domain", "scan"}, "3", "global", 1},
        {"product defaults", {"--product", "P1"}, "5", "product", 1},
        {"context option", {"--product", "P1", "--context", "CTX-A"}, "7", "context", 1},
        {"context falls back to product", {"--product", "P1", "--context", "CTX-B"}, "5", "product", 2},
        {"unknown product falls back to global", {"--product", "NOPE", "--context", "CTX-A"}, "3", "global", 3},
        {"same context, other product", {"--product", "P2", "--context", "CTX-A"}, "p2", "context", 1},
        {"product with an apostrophe is never found", {"--product", "P1'x", "--context", "CTX-A"}, "3", "global", 3},
        {"non-ASCII and slashes", {"--product", "Pr\xc3\xb6/d\\1", "--context", "C/\xe2\x82\xac"}, "3", "global", 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::vector<std::string> vecArgs = {"get", "ORVA_CFG_SCAN_DEPTH", "--explain"};
        vecArgs.insert(vecArgs.end(), c.vecLevel.begin(), c.vecLevel.end());
        ToolResult r = Run(vecArgs);
        ASSERT_EQ(r.iExit, 0) << r.strOut << r.strErr;
        // The value stands alone on the first line; the explanation follows after it.
        EXPECT_EQ(r.strOut.substr(0, r.strOut.find('\n')), c.pszValue);
        EXPECT_NE(r.strOut.find("<- supplied the value"), std::string::npos) << r.strOut;

        // The same arguments run again as JSON, so both forms are checked for each case.
        vecArgs.push_back("--json");
        r = Run(vecArgs);
        ASSERT_EQ(r.iExit, 0) << r.strErr;
        const nlohmann::json j = r.Json();
        EXPECT_EQ(j["domain"], "scan");
        EXPECT_EQ(j["commands"][0]["value"], c.pszValue);
        EXPECT_EQ(j["explain"]["supplied_by"], c.pszSupplier);
        // The explanation is worked out from the file; this member says that it matches the value
        // the plug-in answered.
        EXPECT_EQ(j["explain"]["file_agrees"], true);
        // Finds the index of the first level that holds the option. For product NOPE the context
        // and the product are not found, so the index stops at 2 and the supplier is the third
        // level looked at. If no level were found, the loop would end at the size of the array and
        // the count would be too high for the check below.
        size_t uiFirstFound = 0;
        while (uiFirstFound < j["explain"]["looked_at"].size() && !j["explain"]["looked_at"][uiFirstFound]["found"])
            ++uiFirstFound;
        EXPECT_EQ(uiFirstFound + 1, c.uiLookedAt) << j.dump(2);
    }
    // The apostrophe's levels are marked as never reachable.
    ToolResult r = Run({"get", "ORVA_CFG_SCAN_DEPTH", "--product", "P1'x", "--explain", "--json"});
    // With only a product given, entry 0 is the product level and entry 1 the global one. The
    // apostrophe rules out the first, while the global level can still answer.
    EXPECT_EQ(r.Json()["explain"]["looked_at"][0]["reachable"], false);
    EXPECT_EQ(r.Json()["explain"]["looked_at"][1]["reachable"], true);
}

// Changes at each level land in that level's container of the file and
// report the scan option event.
TEST_F(CfgrepoScanTest, ChangesWorkAtEachLevelAndPostTheScanEvent) {
    struct Case {
        const char* pszName;
        std::vector<std::string> vecLevel;
        // The text includes the enclosing element and the indentation, so a match proves the place
        // of the new option and not just its presence.
        const char* pszStored;  // the element as the file holds it after the add
    };
    // Containers that do not exist yet are created by the add: P2 has a context but no defaults,
    // so its DefaultOptions element appears after the context. A context given without a product
    // is stored under a ProductOptions element whose value is empty.
    const Case kCases[] = {
        {"global", {"--level", "global"}, "<DefaultOptions>\n        <ORVA_CFG_SCAN_DEPTH>3</ORVA_CFG_SCAN_DEPTH>\n"
                                          "        <ORVA_CFG_SCAN_LEVEL>low</ORVA_CFG_SCAN_LEVEL>\n"
                                          "        <ORVA_CFG_SCAN_NEW>v global</ORVA_CFG_SCAN_NEW>"},
        {"product", {"--product", "P2"}, "<ProductOptions value=\"P2\">\n        <ContextOptions value=\"CTX-A\">\n"
                                         "            <ORVA_CFG_SCAN_DEPTH>p2</ORVA_CFG_SCAN_DEPTH>\n"
                                         "        </ContextOptions>\n        <DefaultOptions>\n"
                                         "            <ORVA_CFG_SCAN_NEW>v product</ORVA_CFG_SCAN_NEW>"},
        {"context", {"--product", "P1", "--context", "CTX-NEW"},
         "<ContextOptions value=\"CTX-NEW\">\n            <ORVA_CFG_SCAN_NEW>v context</ORVA_CFG_SCAN_NEW>"},
        {"context without product", {"--context", "00000002-free"},
         "<ProductOptions value=\"\">\n        <ContextOptions value=\"00000002-free\">\n"
         "            <ORVA_CFG_SCAN_NEW>v context</ORVA_CFG_SCAN_NEW>"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Appends the level options of the current case, so each command below addresses the same
        // level. It holds c by reference and must not outlive this pass of the loop.
        auto with = [&c](std::vector<std::string> vecArgs) {
            vecArgs.insert(vecArgs.end(), c.vecLevel.begin(), c.vecLevel.end());
            return vecArgs;
        };
        // Derives the expected level from the arguments: a last argument that starts with CTX or
        // 0000 is a context ID, otherwise a leading --product means product, and the rest is
        // global. A new case whose context ID starts differently needs this expression extended.
        // The word also becomes the stored value, as in "v context", which pszStored expects.
        const std::string strWord = c.vecLevel.back().rfind("CTX", 0) == 0 || c.vecLevel.back().rfind("0000", 0) == 0
                                        ? "context"
                                    : c.vecLevel[0] == "--product" ? "product"
                                                                   : "global";
        ToolResult r = Run(with({"add", "ORVA_CFG_SCAN_NEW", "v " + strWord, "--json"}));
        ASSERT_EQ(r.iExit, 0) << r.strOut << r.strErr;
        const nlohmann::json j = r.Json();
        EXPECT_EQ(j["scan_level"]["level"], strWord);
        // One change must report exactly one event; the assertion also protects the indexing
        // below.
        ASSERT_EQ(j["events"].size(), 1u);
        EXPECT_EQ(j["events"][0]["event_id"], "0x40016001");
        EXPECT_EQ(j["events"][0]["domain"], "scan");
        EXPECT_NE(Store().find(c.pszStored), std::string::npos) << Store();
        // A second add is refused; set changes, rm removes.
        EXPECT_EQ(Run(with({"add", "ORVA_CFG_SCAN_NEW", "again"})).iExit, 1);
        r = Run(with({"set", "ORVA_CFG_SCAN_NEW", "changed"}));
        EXPECT_EQ(r.iExit, 0) << r.strErr;
        // The old value shown is still the one from the first add, which proves that the refused
        // second add did not overwrite it.
        EXPECT_NE(r.strOut.find("\"v " + strWord + "\" -> \"changed\""), std::string::npos) << r.strOut;
        EXPECT_EQ(Run(with({"get", "ORVA_CFG_SCAN_NEW"})).strOut, "changed\n");
        EXPECT_EQ(Run(with({"rm", "ORVA_CFG_SCAN_NEW"})).iExit, 0);
        // The cases share one file, so the option has to be gone from every level before the next
        // case adds it. The check after the loop that no level holds the option relies on this as
        // well.
        EXPECT_EQ(Store().find("ORVA_CFG_SCAN_NEW"), std::string::npos);
    }
    // Set of an option only the global level holds, at a product: the
    // plug-in's "not found", exit 1, nothing written.
    const std::string strBefore = Store();
    // A set does not fall back the way a get does. The global level and CTX-B of P1 hold this
    // option, but the defaults of P1 do not, so there is nothing to change at the level that was
    // asked for.
    ToolResult r = Run({"set", "ORVA_CFG_SCAN_LEVEL", "x", "--product", "P1"});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.strErr.find("0xE01C0002"), std::string::npos) << r.strErr;
    EXPECT_EQ(Store(), strBefore);
    // An option no level holds.
    r = Run({"get", "ORVA_CFG_SCAN_NEW", "--product", "P1", "--explain"});
    EXPECT_EQ(r.iExit, 1);
    // An apostrophe in a context ID: refused by the plug-in, file unchanged.
    EXPECT_EQ(Run({"add", "ORVA_CFG_SCAN_NEW", "v", "--product", "P1", "--context", "it's"}).iExit, 1);
    EXPECT_EQ(Store(), strBefore);
}

TEST_F(CfgrepoScanTest, UsageErrorsExitTwo) {
    // The rows cover levels that contradict or lack their IDs, IDs the tool does not accept, level
    // options on a system value, and export or import options that do not fit together.
    // "00000002-x" is refused here because a product comes with it; the test above uses such an ID
    // without a product successfully. The bytes FF FE are not valid UTF-8.
    const std::vector<std::vector<std::string>> kCases = {
        {"get", "ORVA_CFG_SCAN_DEPTH", "--level", "nowhere"},
        {"get", "ORVA_CFG_SCAN_DEPTH", "--level", "global", "--product", "P1"},
        {"get", "ORVA_CFG_SCAN_DEPTH", "--level", "product"},
        {"get", "ORVA_CFG_SCAN_DEPTH", "--level", "context", "--product", "P1"},
        {"get", "ORVA_CFG_SCAN_DEPTH", "--context", "00000001-x", "--product", "P1"},
        {"get", "ORVA_CFG_SCAN_DEPTH", "--context", "00000002-x", "--product", "P1"},
        {"get", "ORVA_CFG_SCAN_DEPTH", "--context", std::string(37, 'c'), "--product", "P1"},
        {"get", "ORVA_CFG_SCAN_DEPTH", "--product", std::string(128, 'p')},
        {"get", "ORVA_CFG_SCAN_DEPTH", "--product", "\xff\xfe"},
        {"get", "General\\ORVA_CFG_PRODUCT_LANGUAGE", "--domain", "sys", "--product", "P1"},
        {"get", "General\\ORVA_CFG_PRODUCT_LANGUAGE", "--explain"},
        {"rm-product"},
        {"rm-context", "--product", "P1"},
        {"export", "out", "--scope", "product"},
        {"export", "out", "--scope", "everything"},
        {"export", "out", "--product", "P1"},
        {"export", "out", "--scope", "product", "--product", "P1", "--manager", "2"},
        {"import", ".", "--mode", "sideways"},
    };
    for (const auto& vecArgs : kCases) {
        // Labels the case with its command and last argument; a row with only a command, such as
        // rm-product, has no argument to add.
        SCOPED_TRACE(vecArgs[0] + " " + (vecArgs.size() > 1 ? vecArgs[vecArgs.size() - 1] : ""));
        ToolResult r = Run(vecArgs);
        EXPECT_EQ(r.iExit, 2) << r.strOut << r.strErr;
        // Standard output stays empty, so a script that captures the value of a get does not take
        // an error text for it.
        EXPECT_EQ(r.strOut, "");
    }
    // The system configuration is untouched by the level options' rule.
    EXPECT_EQ(Run({"get", "General\\ORVA_CFG_PRODUCT_LANGUAGE"}).strOut, "en-US\n");
}

TEST_F(CfgrepoScanTest, RemovalsOfAProductAndAContext) {
    ToolResult r = Run({"rm-context", "--product", "P1", "--context", "CTX-A", "--json"});
    ASSERT_EQ(r.iExit, 0) << r.strOut << r.strErr;
    EXPECT_EQ(r.Json()["function"], "0x0000200E");
    ASSERT_EQ(r.Json()["removed"].size(), 1u);
    // The search includes the value 7 because P2 has a context with the same ID, which is meant to
    // stay; searching for the ID alone would find that one.
    EXPECT_EQ(Store().find("<ContextOptions value=\"CTX-A\">\n            <ORVA_CFG_SCAN_DEPTH>7"), std::string::npos);
    // The get still succeeds after the removal: with the context gone, the answer comes from the
    // defaults of P1.
    EXPECT_EQ(Run({"get", "ORVA_CFG_SCAN_DEPTH", "--product", "P1", "--context", "CTX-A"}).strOut, "5\n");
    // P2's context of the same ID stays.
    EXPECT_EQ(Run({"get", "ORVA_CFG_SCAN_DEPTH", "--product", "P2", "--context", "CTX-A"}).strOut, "p2\n");

    r = Run({"rm-product", "--product", "P1"});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    EXPECT_NE(r.strOut.find("=> 0x20FF0000: success"), std::string::npos) << r.strOut;
    // Removing the product takes its defaults and its remaining context CTX-B with it, so nothing
    // in the file names P1 any more.
    EXPECT_EQ(Store().find("value=\"P1\""), std::string::npos);
    // With the whole product gone, the lookup goes one level further and ends at the global
    // default.
    EXPECT_EQ(Run({"get", "ORVA_CFG_SCAN_DEPTH", "--product", "P1"}).strOut, "3\n");
    // An unknown product: success, nothing removed.
    const std::string strBefore = Store();
    r = Run({"rm-product", "--product", "NOPE", "--json"});
    EXPECT_EQ(r.iExit, 0);
    // The list of removed items is what tells this success apart from a real removal, as the exit
    // code is 0 in both.
    EXPECT_EQ(r.Json()["removed"].size(), 0u);
    EXPECT_EQ(Store(), strBefore);
}

TEST_F(CfgrepoScanTest, DumpShowsTheThreeLevelsAsATree) {
    ToolResult r = RunTool({"dump", "--dir", Dir()});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    // Searched as one piece, so order and nesting are fixed along with the values. The count is 2
    // global values, 1 default and 2 context values of P1, and 1 context value of P2. P2 has no
    // values of its own at product level, so no "defaults" line is printed for it.
    EXPECT_NE(r.strOut.find("scan_options.cfg (scan options): 6 value(s)\n"
                            "  global defaults\n"
                            "    ORVA_CFG_SCAN_DEPTH = \"3\"\n"
                            "    ORVA_CFG_SCAN_LEVEL = \"low\"\n"
                            "  product \"P1\"\n"
                            "    defaults\n"
                            "      ORVA_CFG_SCAN_DEPTH = \"5\"\n"
                            "    context \"CTX-A\"\n"
                            "      ORVA_CFG_SCAN_DEPTH = \"7\"\n"
                            "    context \"CTX-B\"\n"
                            "      ORVA_CFG_SCAN_LEVEL = \"b\"\n"
                            "  product \"P2\"\n"
                            "    context \"CTX-A\"\n"
                            "      ORVA_CFG_SCAN_DEPTH = \"p2\"\n"),
              std::string::npos)
        << r.strOut;
    r = RunTool({"dump", "--dir", Dir(), "--json"});
    const nlohmann::json j = r.Json();
    const nlohmann::json& rows = j["stores"][0]["rows"];
    EXPECT_EQ(j["stores"][0]["domain"], "scan");
    // Has to hold before row 4 is read below.
    ASSERT_EQ(rows.size(), 6u);
    // The rows follow the order of the tree: two global values, the default of P1, CTX-A, then
    // CTX-B at index 4. Each row names its level, product and context itself, so it can be read
    // without its neighbours.
    EXPECT_EQ(rows[4], (nlohmann::json{{"level", "context"}, {"product", "P1"}, {"context", "CTX-B"},
                                       {"name", "ORVA_CFG_SCAN_LEVEL"}, {"value", "b"}, {"masked", false}}));
}

// A damaged file: dump says so (exit 1); the plug-in does not register the
// domain, so a get fails with exit 1 and the file is left as it was.
TEST_F(CfgrepoScanTest, DamagedScanOptionFileFailsCleanly) {
    // The text is sealed properly but its elements are never closed, so decryption works and
    // reading the XML fails. That is also why Store() can still show the content for the
    // comparison below.
    ASSERT_TRUE(fixture::Seal(m_Dir.Path() / "scan_options.cfg", "<ScanOptionManager><DefaultOptions>"));
    const std::string strBefore = Store();
    ToolResult r = RunTool({"dump", "--dir", Dir()});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.strOut.find("scan_options.cfg (scan options): wrong password or damaged file"), std::string::npos)
        << r.strOut;
    r = Run({"get", "ORVA_CFG_SCAN_DEPTH", "--product", "P1", "--explain"});
    EXPECT_EQ(r.iExit, 1) << r.strOut;
    EXPECT_EQ(Store(), strBefore);
    // The system configuration still works, and its export leaves the
    // unready domain out.
    EXPECT_EQ(Run({"get", "General\\ORVA_CFG_PRODUCT_LANGUAGE"}).strOut, "en-US\n");
    // The export succeeds although one store is unusable; what was left out shows only in the list
    // of managers.
    r = Run({"export", (m_Dir.Path() / "out").string(), "--json"});
    EXPECT_EQ(r.iExit, 0) << r.strErr;
    // Manager 2 is the system configuration and 1 the scan options, as the exports in the next
    // test show; only 2 is ready here.
    EXPECT_EQ(r.Json()["managers"], nlohmann::json::array({2}));
}

TEST_F(CfgrepoScanTest, ExportByScopeAndMergeImport) {
    const std::filesystem::path out = m_Dir.Path() / "out";
    ToolResult r = Run({"export", out.string(), "--scope", "context", "--product", "P1", "--context", "CTX-B", "--json"});
    ASSERT_EQ(r.iExit, 0) << r.strOut << r.strErr;
    EXPECT_EQ(r.Json()["scope"], "context");
    // A scope concerns scan options only, so the system configuration is not exported along with
    // them.
    EXPECT_EQ(r.Json()["managers"], nlohmann::json::array({1}));
    const std::string strExported = fixture::Unseal(out / "scan_options.cfg");
    EXPECT_NE(strExported.find("<ContextOptions value=\"CTX-B\">"), std::string::npos) << strExported;
    // Neither the sibling context in P1 nor the one of the same name in P2 may slip into an export
    // limited to CTX-B.
    EXPECT_EQ(strExported.find("CTX-A"), std::string::npos) << strExported;

    // Remove the product, then merge the exported context back in.
    ASSERT_EQ(Run({"rm-product", "--product", "P1"}).iExit, 0);
    r = Run({"import", out.string(), "--mode", "merge", "--json"});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    EXPECT_EQ(r.Json()["mode"], "merge");
    // The exported file holds a single option, ORVA_CFG_SCAN_LEVEL of CTX-B, so the merge has
    // exactly one change to report.
    ASSERT_EQ(r.Json()["changes"].size(), 1u);
    EXPECT_EQ(r.Json()["changes"][0]["domain"], "scan");
    // The product was removed completely before the import, so this answer shows that the merge
    // created both the product and its context again.
    EXPECT_EQ(Run({"get", "ORVA_CFG_SCAN_LEVEL", "--product", "P1", "--context", "CTX-B"}).strOut, "b\n");
    // The global defaults were kept by the merge.
    EXPECT_EQ(Run({"get", "ORVA_CFG_SCAN_DEPTH", "--domain", "scan"}).strOut, "3\n");

    // A full export includes both stores; a replace import restores them.
    r = Run({"export", (m_Dir.Path() / "all").string(), "--json"});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    // Without a scope both stores are exported, in contrast to the single manager of the context
    // export above.
    EXPECT_EQ(r.Json()["managers"], nlohmann::json::array({1, 2}));
}

} // namespace
