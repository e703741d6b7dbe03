// The README's main job: the demo runs end to end and its transcript shows
// what the system did.
#include <gtest/gtest.h>

#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

// Runs the tool's demo command once in a new folder and treats its standard output as one
// transcript. A search position moves forward through that text, so the listed facts must turn up
// in the order they are listed, while other output may stand between them. The same output is then
// searched for the demo's passwords, and standard error must be empty. A second run on the folder,
// filled by then, must end with exit code 2.
TEST(CfgrepoDemoTest, RunsTheWholeScenario) {
    TestWorkDir dir;
    // The test does not create this folder itself. The first run fills it, and the last check
    // relies on that.
    const std::string strDemo = (dir.Path() / "demo").string();
    // Without ORVA_INSTALL_DIR the installation folder is the working folder.
    ToolResult r = RunTool({"demo", "--dir", strDemo}, "", {"ORVA_INSTALL_DIR"});
    // Stops here on failure, since searching the transcript of a broken run would only report a
    // missing fact and hide the real error.
    ASSERT_EQ(r.iExit, 0) << r.strOut << r.strErr;
    // Each entry is a piece of a line, compared character by character, spaces included. Where two
    // literals follow each other without a comma, the compiler joins them into one fact. The four
    // backslashes after __DEMO__ are two in the transcript.
    const char* const kFacts[] = {
        "Initialize          0x20160001: domain ready",
        "RegisterManagers    0x20FF0000: success",
        "manager 1 (scan options, interface 53): registered; ready: 0x20160001",
        "manager 2 (system configuration, interface 54): registered; ready: 0x20160001",
        "manager 7 (features, interface 55): registered; ready: 0x20160001",
        "backup/5 created; the ready store was exported into it",
        "set General\\ORVA_CFG_PRODUCT_LANGUAGE [0x01010002] = \"de-DE\"  => 0x20FF0000: success",
        "set (not in the mapping) [0x0101FFFF] = ********  => 0xE016000F: configuration ID not in the mapping",
        "batch result: 0x20160004: the batch changed something",
        "event 0x40016002 (system configuration changed)",
        "General\\ORVA_CFG_PRODUCT_LANGUAGE [0x01010002]: \"en-US\" -> \"de-DE\"",
        "Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD [0x01030004]: ******** -> ********",
        "get at context \"ctx-nightly\" of product \"c20t1\" => \"7\"; looked at: context (answers)",
        "get at context \"ctx-weekly\" of product \"c20t1\" => \"5\"; looked at: context (none) -> product (answers)",
        "get at context \"ctx-weekly\" of product \"c30t1\" => \"3\"; looked at: context (none) -> product (none) "
        "-> global (answers)",
        "event 0x40016001 (scan options changed), 1 command(s):",
        "ORVA_CFG_SCAN_DEPTH [0x00080001]: \"5\" -> \"9\"",
        "get at context \"ctx-weekly\" of product \"c20t1\" now => \"9\"",
        "notification 0x1014 (klass 3, AUID 0x48040128)  => 0x20FF0000: success",
        "Update\\ORVA_CFG_UPDATE_SERVER [0x01020002]: \"https://update.example.invalid/\" -> "
        "\"https://update2.example.invalid/\"",
        "delivered file removed by the plug-in",
        "=> 0x20160002: export done",
        "=> 0x20160003: import done",
        "Update\\ORVA_CFG_UPDATE_INTERVAL: \"15\" -> \"60\"",
        "system_config.cfg restored",
        "General\\ORVA_CFG_PRODUCT_LANGUAGE is \"en-US\" again",
        "product class 20  (function 0x206A of interface 55 => 0x20FF0000: success)",
        "product_fs.cfg: product \"c20t1\": feature 1 = 0, feature 2 = 2, feature 5 = 1",
        "set product feature status [0x01F70001] of product \"c20t1\": feature 5 = 0  => 0x20FF0000: success",
        "batch result: 0x20160004: the batch changed something",
        "event 0x40016003 (product features changed), 1 command(s):",
        "set product feature status [0x01F70001]: product \"c20t1\": feature 5 = 0",
        "product_fs.cfg now: product\\c20t1\\feature 5: \"1\" -> \"0\"",
        "get feature-component mapping [0x01F70002] => 0x20FF0000: success; merged and saved",
        "feature 1  status 0",
        "c3t1l9p2r0o0  installed (list 0 #1)  version \"1.2.3\"  time 1766448000",
        "path         \"__DEMO__\\\\pattern\"",
        "update path  \"__DEMO__\\\\update\\\\pattern\\\\c3t1l9p2r0o0\\\\%(version)\"",
        "c2t1l9p2r0o0 (optional)  not installed  version \"\"  time 0",
        "feature 5  status 0",
        "Uninitialize        0x20FF0000: success",
        "demo complete: every step did what it says.",
    };
    size_t uiPos = 0;
    for (const char* pszFact : kFacts) {
        SCOPED_TRACE(pszFact);
        // The matched locations lie in the installation folder: the demo
        // folder, the working folder of the run.
        std::string strFact = pszFact;
        // The mark is 8 characters long and is replaced once, so a fact can hold one mark. With
        // /tmp/x/demo as the folder, the fact for the path ends in "/tmp/x/demo\\pattern".
        if (const size_t uiMark = strFact.find("__DEMO__"); uiMark != std::string::npos)
            strFact.replace(uiMark, 8, strDemo);
        size_t uiAt = r.strOut.find(strFact, uiPos);
        ASSERT_NE(uiAt, std::string::npos) << r.strOut;
        // The start of the match is kept, not its end, so the next fact may lie on the same line.
        // The batch result that is listed twice still needs two occurrences, because the facts
        // between them have moved the position past the first.
        uiPos = uiAt;  // in the order of the scenario
    }
    // No secret of the demo configuration is ever printed.
    for (const char* pszSecret : {"demo-Proxy-Secret-1", "demo-Qdx-Secret-2", "new-Proxy-Secret-3"})
        EXPECT_EQ(r.strOut.find(pszSecret), std::string::npos) << pszSecret;
    // A warning would fail the test here even though the run ended with 0.
    EXPECT_EQ(r.strErr, "");
    // A folder that is not empty is refused.
    EXPECT_EQ(RunTool({"demo", "--dir", strDemo}).iExit, 2);
}

} // namespace
