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

// A store that cannot be read is a state, not the removal of its values;
// once it reads again it is compared with its last readable state.
TEST(CfgrepoWatchTest, UnreadableStoreIsReportedAsAStateAndComparedWhenReadableAgain) {
    struct Case {
        bool bJson;
        std::string strUnreadable;  // the line for the damaged file
    } const kCases[] = {
        {true, ""},
        {false, "system_config.cfg is now unreadable (damaged or another password); values unknown"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bJson ? "json" : "text");
        TestWorkDir dir;
        fixture::Write(dir.Path());
        std::vector<std::string> vecArgs = {"watch", "--dir", dir.Path().string()};
        if (c.bJson) vecArgs.push_back("--json");
        CToolProcess watch(vecArgs);
        ASSERT_TRUE(watch.Started());
        std::string strLine;
        ASSERT_TRUE(watch.ReadLine(strLine, kWait));  // the baseline is read

        TestWorkDir::WriteBytes(dir / "system_config.cfg", "damaged bytes");
        ASSERT_TRUE(watch.ReadLine(strLine, kWait));
        if (c.bJson) {
            nlohmann::json j = nlohmann::json::parse(strLine);
            EXPECT_EQ(j["file"], "system_config.cfg");
            EXPECT_EQ(j["domain"], "sys");
            EXPECT_EQ(j["state"], "unreadable");
            EXPECT_FALSE(j.contains("changes")) << strLine;  // no value is known to have gone
        } else {
            EXPECT_EQ(strLine, c.strUnreadable);
        }
        // Still unreadable: nothing new to say (the next line is the one below).
        TestWorkDir::WriteBytes(dir / "system_config.cfg", "other damaged bytes");
        std::string strConfig = fixture::Config();
        strConfig.replace(strConfig.find(">en-US<"), 7, ">fi-FI<");
        fixture::Seal(dir / "system_config.cfg", strConfig);
        ASSERT_TRUE(watch.ReadLine(strLine, kWait));
        if (c.bJson) {
            nlohmann::json j = nlohmann::json::parse(strLine);
            EXPECT_EQ(j["state"], "read");
            EXPECT_EQ(j["previous_state"], "unreadable");
            EXPECT_EQ(j["changes"], nlohmann::json::parse(R"([
                {"key": "General\\ORVA_CFG_PRODUCT_LANGUAGE", "masked": false, "from": "en-US", "to": "fi-FI"}])"));
        } else {
            EXPECT_EQ(strLine, "system_config.cfg is readable again, 1 value(s) changed since it was last readable:");
            ASSERT_TRUE(watch.ReadLine(strLine, kWait));
            EXPECT_EQ(strLine, "  General\\ORVA_CFG_PRODUCT_LANGUAGE: \"en-US\" -> \"fi-FI\"");
        }
        watch.Signal(SIGINT);
        ToolResult r = watch.Finish(kWait);
        EXPECT_EQ(r.iExit, 0) << r.strErr;
    }
}

// A watch with nothing left to watch ends with an error line and exit 1.
TEST(CfgrepoWatchTest, EndsWhenTheWatchedFolderGoes) {
    struct Case {
        const char* pszName;
        void (*pfnRemove)(const std::filesystem::path& folder);
    } const kCases[] = {
        {"removed", [](const std::filesystem::path& folder) { std::filesystem::remove_all(folder); }},
        {"moved away",
         [](const std::filesystem::path& folder) { std::filesystem::rename(folder, folder.string() + "-moved"); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        TestWorkDir dir;
        const std::filesystem::path folder = dir / "watched";
        fixture::Write(folder);
        CToolProcess watch({"watch", "--dir", folder.string()});
        ASSERT_TRUE(watch.Started());
        std::string strLine;
        ASSERT_TRUE(watch.ReadLine(strLine, kWait));  // watching
        c.pfnRemove(folder);
        ToolResult r = watch.Finish(kWait);  // ends by itself
        EXPECT_EQ(r.iExit, 1) << r.strOut;
        EXPECT_EQ(r.strErr, "cfgrepo: watch: '" + folder.string() + "' was removed or moved away; nothing is left to watch\n");
    }
}

} // namespace
