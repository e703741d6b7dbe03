// find: values of every store of a folder whose key or value holds a
// pattern; passwords never searched, never shown; exit 0 / 1 / 2 as grep.
#include <gtest/gtest.h>

#include "FeatureFixture.h"
#include "ScanFixture.h"
#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

// Runs find on a folder holding the feature fixture's stores plus a sealed scan option store, and
// compares complete outputs, so the order of rows and the column widths are fixed too. Matching is
// checked over keys and values of several domains, then for masked passwords, then for JSON, empty
// results and errors. The exit code carries the outcome: 0 for a match, 1 for none, 2 for trouble,
// even when matches were printed.
class CfgrepoFindTest : public ::testing::Test {
protected:
    CfgrepoFindTest() {
        featurefixture::Write(m_Dir.Path());
        // Comes after the feature fixture has filled the folder, and adds the store behind the
        // "scan" rows expected below.
        fixture::Seal(m_Dir / "scan_options.cfg", scanfixture::Options());
    }
    ToolResult Find(std::vector<std::string> vecArgs) {
        // vecArgs is a copy, so the caller's list stays as it was. The command and folder go in
        // front, and a case names only its pattern and options.
        vecArgs.insert(vecArgs.begin(), {"find", "--dir", m_Dir.Path().string()});
        return RunTool(vecArgs);
    }
    TestWorkDir m_Dir;
};

TEST_F(CfgrepoFindTest, MatchesKeysAndValuesOfEveryStoreIgnoringCase) {
    struct Case {
        std::vector<std::string> vecArgs;
        std::string strOut;
    } const kCases[] = {
        // A value, in another case.
        {{"EN-us"}, "sys  General\\ORVA_CFG_PRODUCT_LANGUAGE  \"en-US\"\n"},
        // Keys of two domains; columns aligned.
        {{"ctx-b"}, "scan  context \"CTX-B\" of \"P1\"\\ORVA_CFG_SCAN_LEVEL  \"b\"\n"},
        {{"c20T1"}, "feature  product \"c20t1\"\\feature 1  \"0\"\n"
                    "feature  product \"c20t1\"\\feature 2  \"2\"\n"
                    "feature  product \"c20t1\"\\feature 5  \"1\"\n"
                    "feature  mapping \"c20t1\"\\feature 1  \"c3t1l9p2r0o0\"\n"
                    "feature  mapping \"c20t1\"\\feature 2  \"c2t1l9p2r0o0 (optional)\"\n"},
        {{"pattern.dat", "--domain", "feature"},
         "feature  list 0\\#1\\current.wstrFileName  \"pattern.dat\"\n"
         "feature  list 0\\#1\\current.wstrFilePath  \"" + (m_Dir / "install").string() + "/pattern/pattern.dat\"\n"},
        {{"depth", "--domain", "scan"}, "scan  context \"CTX-A\" of \"P1\"\\ORVA_CFG_SCAN_DEPTH  \"7\"\n"
                                        "scan  context \"CTX-A\" of \"P2\"\\ORVA_CFG_SCAN_DEPTH  \"p2\"\n"
                                        "scan  global\\ORVA_CFG_SCAN_DEPTH                   \"3\"\n"
                                        "scan  product \"P1\"\\ORVA_CFG_SCAN_DEPTH             \"5\"\n"},
        // Regular expressions, anchored per key and per value.
        {{"--regex", "^https?://"}, "sys  Update\\ORVA_CFG_UPDATE_SERVER  \"https://update.example.invalid/\"\n"},
        // Case-insensitive as well ("p2" is a value); stores in the order of
        // dump, the domains by manager ID.
        {{"--regex", "^(240|P2)$"}, "scan  context \"CTX-A\" of \"P2\"\\ORVA_CFG_SCAN_DEPTH  \"p2\"\n"
                                    "sys   Update\\ORVA_CFG_UPDATE_INTERVAL              \"240\"\n"},
        {{"--regex", "product_language|^b$"}, "scan  context \"CTX-B\" of \"P1\"\\ORVA_CFG_SCAN_LEVEL  \"b\"\n"
                                              "sys   B\\ORVA_CFG_DUP                               \"b\"\n"
                                              "sys   General\\ORVA_CFG_PRODUCT_LANGUAGE            \"en-US\"\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.vecArgs.front());
        ToolResult r = Find(c.vecArgs);
        EXPECT_EQ(r.iExit, 0) << r.strErr;
        // Columns are as wide as their longest entry plus two spaces. In the "depth" case the
        // longest key has 43 characters and the global one 26, so 17 + 2 = 19 spaces precede "3".
        // Likewise "sys" is padded to four characters only where "scan" rows stand beside it.
        EXPECT_EQ(r.strOut, c.strOut);
    }
}

TEST_F(CfgrepoFindTest, PasswordValuesAreNeverMatchedNorShown) {
    // The first element spells out its type because the list's element type is deduced from it;
    // bare braces alone would give the compiler nothing to deduce from.
    for (const std::vector<std::string>& vecArgs :
         {std::vector<std::string>{"fixture-Secret"}, {"--regex", "Secret-9$"}, {"secret", "--json"}}) {
        SCOPED_TRACE(vecArgs.front());
        ToolResult r = Find(vecArgs);
        // Exit 1 means no match. A hit shown with a masked value would still confirm the guessed
        // text, so the value must stay out of the search itself.
        EXPECT_EQ(r.iExit, 1) << r.strOut << r.strErr;
        EXPECT_EQ(r.strOut.find("Secret"), std::string::npos);
    }
    // Its key matches: the value prints as the mask.
    ToolResult r = Find({"authpwd"});
    EXPECT_EQ(r.iExit, 0) << r.strErr;
    EXPECT_EQ(r.strOut, "sys  Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD  ********\n");
    ToolResult j = Find({"AUTHPWD", "--json"});
    // Compared as parsed JSON, so layout does not matter, but the array must hold exactly this one
    // match. In the raw string the double backslash is JSON's escape for one.
    EXPECT_EQ(j.Json(), nlohmann::json::parse(R"j([{"domain": "sys", "file": "system_config.cfg",
        "key": "Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "value": "********", "masked": true}])j"));
}

TEST_F(CfgrepoFindTest, JsonNoMatchAndTrouble) {
    ToolResult j = Find({"interval", "--json"});
    EXPECT_EQ(j.iExit, 0) << j.strErr;
    EXPECT_EQ(j.Json(), nlohmann::json::parse(R"j([{"domain": "sys", "file": "system_config.cfg",
        "key": "Update\\ORVA_CFG_UPDATE_INTERVAL", "value": "240", "masked": false}])j"));

    ToolResult none = Find({"no-such-text"});
    EXPECT_EQ(none.iExit, 1);
    EXPECT_EQ(none.strOut, "");
    // No match is still valid JSON, an empty array, where the text form prints nothing.
    EXPECT_EQ(Find({"no-such-text", "--json"}).strOut, "[]\n");

    ToolResult bad = Find({"--regex", "(unclosed"});
    EXPECT_EQ(bad.iExit, 2);
    EXPECT_NE(bad.strErr.find("cfgrepo: find: not a valid regular expression: "), std::string::npos) << bad.strErr;
    EXPECT_EQ(Find({"x", "--domain", "nope"}).iExit, 2);
    // Calls RunTool directly because Find would put the fixture's folder in front.
    EXPECT_EQ(RunTool({"find", "--dir", (m_Dir / "nowhere").string(), "x"}).iExit, 2);

    // A store that cannot be read is named; the others are still searched.
    TestWorkDir::WriteBytes(m_Dir / "scan_options.cfg", "damaged bytes");
    ToolResult damaged = Find({"en-US"});
    // The damaged store decides the exit code although a match was found: 0 would hide that part
    // of the folder went unsearched. The match goes to standard output and the complaint to
    // standard error, so neither mixes with the other.
    EXPECT_EQ(damaged.iExit, 2);
    EXPECT_EQ(damaged.strOut, "sys  General\\ORVA_CFG_PRODUCT_LANGUAGE  \"en-US\"\n");
    EXPECT_EQ(damaged.strErr, "cfgrepo: find: " + m_Dir.Path().string() +
                                  "/scan_options.cfg: wrong password or damaged file (not a scan option document)\n");
}

} // namespace
