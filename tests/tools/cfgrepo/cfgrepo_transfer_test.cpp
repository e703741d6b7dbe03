// export, import and update through the plug-in on a fixture folder.
#include <gtest/gtest.h>

#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

// Runs the tool's export, import and update subcommands on a fixture folder and checks exit codes,
// output and the files left behind. The constructor writes the fixture store into a work directory
// owned by the test object, so a value changed in one test does not reach the next. Stored values
// are checked through Get, a separate run of the tool, which shows what reached the store rather
// than what the command under test claimed. Tests that need a difference create it themselves, by
// a set or by a sealed document, before the transfer.
class CfgrepoTransferTest : public ::testing::Test {
protected:
    CfgrepoTransferTest() { fixture::Write(m_Dir.Path()); }
    std::string Dir() const { return m_Dir.Path().string(); }
    // Only standard output comes back, with its line end, so expected values carry "\n". The exit
    // code is dropped: a failing get shows up as a text mismatch.
    std::string Get(const std::string& strKey) { return RunTool({"get", "--dir", Dir(), strKey}).strOut; }
    TestWorkDir m_Dir;
};

TEST_F(CfgrepoTransferTest, ExportThenImportPutsTheExportedValuesBack) {
    // Neither "saved" nor "nested" is created here, so the export has to make both levels.
    const std::string strTarget = (m_Dir / "saved" / "nested").string();
    ToolResult exported = RunTool({"export", "--dir", Dir(), strTarget, "--json"});
    ASSERT_EQ(exported.iExit, 0) << exported.strErr;
    nlohmann::json j = exported.Json();
    EXPECT_EQ(j["result"], "0x20160002");
    EXPECT_EQ(j["managers"], nlohmann::json::array({2}));
    EXPECT_EQ(j["files"], nlohmann::json::array({"system_config.cfg"}));
    // The copy is sealed, so it must be unsealed before the search. The brackets in ">en-US<" tie
    // the match to a whole element value.
    EXPECT_NE(fixture::Unseal(m_Dir / "saved" / "nested" / "system_config.cfg").find(">en-US<"), std::string::npos);

    // Moves the store away from the exported state. Without this step the import would put back
    // en-US over en-US and there would be no change to list.
    ASSERT_EQ(RunTool({"set", "--dir", Dir(), "ORVA_CFG_PRODUCT_LANGUAGE", "it-IT"}).iExit, 0);
    ToolResult imported = RunTool({"import", "--dir", Dir(), strTarget, "--json"});
    ASSERT_EQ(imported.iExit, 0) << imported.strErr;
    j = imported.Json();
    EXPECT_EQ(j["result"], "0x20160003");
    ASSERT_EQ(j["changes"].size(), 1u);
    // Compares the whole object, so an additional or missing field fails too. The direction
    // counts: "from" is the value set above, "to" the one in the export.
    EXPECT_EQ(j["changes"][0], (nlohmann::json{{"domain", "sys"}, {"key", "General\\ORVA_CFG_PRODUCT_LANGUAGE"},
                                               {"masked", false}, {"from", "it-IT"}, {"to", "en-US"}}));
    EXPECT_EQ(Get("ORVA_CFG_PRODUCT_LANGUAGE"), "en-US\n");
}

TEST_F(CfgrepoTransferTest, FailedTransfersNameTheCode) {
    // A source without a system configuration: the store reloads its own.
    std::filesystem::create_directories(m_Dir / "empty");
    ToolResult r = RunTool({"import", "--dir", Dir(), (m_Dir / "empty").string()});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.strErr.find("import: 0xE0160006: import failed"), std::string::npos) << r.strErr;
    // The failed import must leave the old value readable.
    EXPECT_EQ(Get("ORVA_CFG_PRODUCT_LANGUAGE"), "en-US\n");
    // A manager nobody registered.
    ToolResult unknown = RunTool({"export", "--dir", Dir(), (m_Dir / "out").string(), "--manager", "3"});
    EXPECT_EQ(unknown.iExit, 1);
    EXPECT_NE(unknown.strErr.find("0xE0160004"), std::string::npos) << unknown.strErr;
    // Unlike "empty" above, this source folder does not exist at all; only the exit code is
    // pinned.
    EXPECT_EQ(RunTool({"import", "--dir", Dir(), (m_Dir / "nowhere").string()}).iExit, 1);
}

TEST_F(CfgrepoTransferTest, UpdateAppliesTheDeliveredValuesAndRemovesTheFile) {
    // The server key sits under a section named Delivered, while the last test puts it under
    // Update; it must be applied all the same. The second key has no mapping and must be reported
    // without making the update fail.
    fixture::Seal(m_Dir / "au.cfg", fixture::Document("    <Delivered>\n"
                                                      "        <ORVA_CFG_UPDATE_SERVER>https://u2.example.invalid/</ORVA_CFG_UPDATE_SERVER>\n"
                                                      "        <ORVA_CFG_NOT_MAPPED>x</ORVA_CFG_NOT_MAPPED>\n"
                                                      "    </Delivered>\n"));
    const std::filesystem::path pattern = m_Dir / "ptn";
    ToolResult r = RunTool({"update", "--dir", Dir(), (m_Dir / "au.cfg").string(), "--pattern-dir", pattern.string(),
                            "--au-version", "6.6.6800", "--json"});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    nlohmann::json j = r.Json();
    EXPECT_EQ(j["result"], "0x20FF0000");
    EXPECT_EQ(j["pattern_answer"], pattern.string() + "\\x");
    EXPECT_EQ(j["unmapped"], nlohmann::json::array({"ORVA_CFG_NOT_MAPPED"}));
    EXPECT_EQ(j["delivered_removed"], true);
    // Looks at the copy placed in the pattern folder under its fixed name, not at au.cfg.
    EXPECT_FALSE(std::filesystem::exists(pattern / "system_config_AU.cfg"));
    // Two keys were delivered but only the mapped one may appear as a change. The size is asserted
    // first so that the indexing below has an element to read.
    ASSERT_EQ(j["events"].size(), 1u);
    EXPECT_EQ(j["events"][0]["event_id"], "0x40016002");
    ASSERT_EQ(j["events"][0]["changes"].size(), 1u);
    EXPECT_EQ(j["events"][0]["changes"][0]["from"], "https://update.example.invalid/");
    EXPECT_EQ(j["events"][0]["changes"][0]["to"], "https://u2.example.invalid/");
    EXPECT_EQ(Get("ORVA_CFG_UPDATE_SERVER"), "https://u2.example.invalid/\n");
}

TEST_F(CfgrepoTransferTest, UndecryptableUpdateStaysForTheNextTry) {
    // Written as raw bytes instead of through Seal, so decryption cannot give a document.
    TestWorkDir::WriteBytes(m_Dir / "au.cfg", "garbage that decrypts to no document");
    ToolResult r = RunTool({"update", "--dir", Dir(), (m_Dir / "au.cfg").string()});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.strErr, "cfgrepo: update: 0xE0FF0012: loading the delivered file failed\n");
    // Searching backwards from position 0 can only match at the start, so this is a "begins with"
    // test. No --pattern-dir was given, hence the "pattern" folder below the work directory.
    EXPECT_EQ(r.strOut.rfind("placed " + (m_Dir / "pattern" / "system_config_AU.cfg").string() +
                                 " (not readable as a system configuration)\n",
                             0),
              0u)
        << r.strOut;
    // The placed file has to survive the failure, in contrast to the successful update above, or a
    // later try would have nothing to load.
    EXPECT_TRUE(std::filesystem::exists(m_Dir / "pattern" / "system_config_AU.cfg"));
    EXPECT_EQ(Get("ORVA_CFG_UPDATE_SERVER"), "https://update.example.invalid/\n");
}

// An update that delivers the values the store holds changes nothing, and
// says so rather than list every value as changed to itself.
TEST_F(CfgrepoTransferTest, UpdateOfTheSameValuesListsNoChange) {
    // These values equal the ones the fixture store holds; a changed fixture default has to be
    // changed here too.
    const std::string strDelivered = fixture::Document(
        "    <General>\n        <ORVA_CFG_PRODUCT_LANGUAGE>en-US</ORVA_CFG_PRODUCT_LANGUAGE>\n    </General>\n"
        "    <Update>\n        <ORVA_CFG_UPDATE_INTERVAL>240</ORVA_CFG_UPDATE_INTERVAL>\n"
        "        <ORVA_CFG_UPDATE_SERVER>https://update.example.invalid/</ORVA_CFG_UPDATE_SERVER>\n    </Update>\n");
    fixture::Seal(m_Dir / "same.cfg", strDelivered);
    ToolResult r = RunTool({"update", "--dir", Dir(), (m_Dir / "same.cfg").string()});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    EXPECT_NE(r.strOut.find("=> 0x20FF0000: success\nno value changed\ndelivered file removed by the plug-in\n"),
              std::string::npos)
        << r.strOut;
    // The arrow separates old and new value in a change line, so its absence means that no change
    // was listed.
    EXPECT_EQ(r.strOut.find(" -> "), std::string::npos) << r.strOut;

    // One value differs: that one alone is listed.
    std::string strConfig = strDelivered;
    // 5 is the length of ">240<", so the element becomes ">90<" and its tags stay intact. If the
    // text were not found, replace would throw.
    strConfig.replace(strConfig.find(">240<"), 5, ">90<");
    fixture::Seal(m_Dir / "one.cfg", strConfig);
    // Runs on the folder the first update left, where the interval is still 240.
    ToolResult one = RunTool({"update", "--dir", Dir(), (m_Dir / "one.cfg").string(), "--json"});
    ASSERT_EQ(one.iExit, 0) << one.strErr;
    nlohmann::json j = one.Json();
    ASSERT_EQ(j["events"].size(), 1u);
    ASSERT_EQ(j["events"][0]["changes"].size(), 1u);
    EXPECT_EQ(j["events"][0]["changes"][0]["path"], "Update\\ORVA_CFG_UPDATE_INTERVAL");
    EXPECT_EQ(j["events"][0]["changes"][0]["from"], "240");
    EXPECT_EQ(j["events"][0]["changes"][0]["to"], "90");
}

} // namespace
