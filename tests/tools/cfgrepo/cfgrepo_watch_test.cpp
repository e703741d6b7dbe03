// watch sees changes that other processes make to a folder's stores.
#include <gtest/gtest.h>

#include <chrono>

#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

using namespace std::chrono_literals;

// Generous bound for a loaded CI machine under the sanitizers; the waits
// end as soon as the line arrives.
constexpr auto kWait = 30s;

TEST(CfgrepoWatchTest, ReportsChangesOfAnotherProcessMaskedUntilInterrupted) {
    TestWorkDir dir;
    fixture::Write(dir.Path());
    CToolProcess watch({"watch", "--dir", dir.Path().string(), "--json"});
    ASSERT_TRUE(watch.Started());
    std::string strLine;
    ASSERT_TRUE(watch.ReadLine(strLine, kWait));  // the baseline is read
    EXPECT_EQ(nlohmann::json::parse(strLine)["files"], nlohmann::json::array({"system_config.cfg"}));

    // Another process changes a value and a password through the plug-in.
    ASSERT_EQ(RunTool({"batch", "--dir", dir.Path().string(), "-"},
                      "set ORVA_CFG_PRODUCT_LANGUAGE de-DE\nset ORVA_CFG_NURAX_FR_PROXY_AUTHPWD new-Secret-5\n")
                  .iExit,
              0);
    ASSERT_TRUE(watch.ReadLine(strLine, kWait));
    EXPECT_EQ(strLine.find("Secret"), std::string::npos) << strLine;
    nlohmann::json j = nlohmann::json::parse(strLine);
    EXPECT_EQ(j["file"], "system_config.cfg");
    EXPECT_EQ(j["state"], "read");
    EXPECT_EQ(j["changes"], nlohmann::json::parse(R"([
        {"key": "General\\ORVA_CFG_PRODUCT_LANGUAGE", "masked": false, "from": "en-US", "to": "de-DE"},
        {"key": "Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "masked": true, "from": "********", "to": "********"}])"));

    // A file sealed by hand counts as well.
    fixture::Seal(dir / "system_config.cfg", fixture::Document("    <General/>\n"));
    ASSERT_TRUE(watch.ReadLine(strLine, kWait));
    j = nlohmann::json::parse(strLine);
    EXPECT_EQ(j["changes"].size(), 7u);  // every value went
    EXPECT_TRUE(j["changes"][0]["to"].is_null());

    watch.Signal(SIGINT);
    ToolResult r = watch.Finish();
    EXPECT_EQ(r.iExit, 0) << r.strErr;
}

TEST(CfgrepoWatchTest, TextFormStopsAfterCount) {
    TestWorkDir dir;
    fixture::Write(dir.Path());
    CToolProcess watch({"watch", "--dir", dir.Path().string(), "--count", "1"});
    std::string strLine;
    ASSERT_TRUE(watch.ReadLine(strLine, kWait));
    EXPECT_EQ(strLine.rfind("watching " + dir.Path().string(), 0), 0u) << strLine;
    ASSERT_EQ(RunTool({"set", "--dir", dir.Path().string(), "ORVA_CFG_UPDATE_INTERVAL", "30"}).iExit, 0);
    ToolResult r = watch.Finish();  // ends by itself after one change
    EXPECT_EQ(r.iExit, 0) << r.strErr;
    EXPECT_NE(r.strOut.find("system_config.cfg changed, 1 value(s):\n  Update\\ORVA_CFG_UPDATE_INTERVAL: \"240\" -> \"30\"\n"),
              std::string::npos)
        << r.strOut;
}

} // namespace
