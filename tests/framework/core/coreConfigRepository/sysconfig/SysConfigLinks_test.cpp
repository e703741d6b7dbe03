// Planted links in the backup tree, through the whole plug-in: the start's
// backup of the system configuration writes nothing through a link at the
// backup file or at the module folder, and says so; a regular backup next
// to it still works.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FunctionInterface.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "PluginHost.h"
#include "SysHandlersTestSupport.h"

using namespace sysh_test;

namespace {

namespace fs = std::filesystem;

const std::vector<Group> kLive = {{"General", {{"ORVA_CFG_NAME", "secret-bearing"}}}};

class SysConfigLinksTest : public ::testing::Test {
protected:
    SysConfigLinksTest() {
        EXPECT_EQ(m_Host.RegisterInterface(5, 53, std::make_shared<CFunctionInterface>(5, 53, ReadyOtherDomain)), kOk);
        EXPECT_EQ(m_Host.RegisterInterface(5, 55, std::make_shared<CFunctionInterface>(5, 55, ReadyOtherDomain)), kOk);
        WriteMapping(m_Dir.Path(), {{1, "General\\ORVA_CFG_NAME"}});
        WriteEncrypted(m_Dir / "system_config.cfg", StoreText(kLive));
        TestWorkDir::WriteBytes(m_Dir / "victim", "victim");
    }
    ~SysConfigLinksTest() override { m_Host.UnloadPlugin(); }

    // Starts the plug-in; the registration step's result.
    int32_t Start() {
        if (m_Host.LoadPlugin(CCR_PLUGIN_PATH) != kOk) return 1;
        PluginLifecycleReport report;
        (void)m_Host.Start(&report, true); // the registration step is what is examined
        return report.ResultOf(EPluginStep::RegisterManagers);
    }
    bool Refused() const {
        for (const CapturedLogRecord& record : m_Capture.Records(LOG_MODULE_CCR))
            if (record.Utf8Text().rfind("SaveCfgHelper::Save refused a symbolic link.", 0) == 0) return true;
        return false;
    }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
    CPluginHost m_Host;
};

TEST_F(SysConfigLinksTest, ALinkAtTheBackupFileIsNotWrittenThrough) {
    fs::create_directories(m_Dir / "backup" / "5");
    fs::create_symlink("../../victim", m_Dir / "backup" / "5" / "system_config.cfg");
    EXPECT_EQ(Start(), static_cast<int32_t>(0xE01D0001)); // the backup of manager 2 failed
    EXPECT_TRUE(Refused());
    EXPECT_EQ(RawBytes(m_Dir / "victim"), "victim");
    EXPECT_TRUE(fs::is_symlink(m_Dir / "backup" / "5" / "system_config.cfg"));
}

TEST_F(SysConfigLinksTest, ALinkAtTheModuleFolderIsNotFollowed) {
    fs::create_directories(m_Dir / "backup");
    fs::create_directories(m_Dir / "elsewhere");
    fs::create_directory_symlink("../elsewhere", m_Dir / "backup" / "5");
    EXPECT_LT(Start(), 0);
    EXPECT_TRUE(fs::is_empty(m_Dir / "elsewhere"));
}

TEST_F(SysConfigLinksTest, ARealBackupTreeIsWrittenAsBefore) {
    EXPECT_EQ(Start(), kOk);
    EXPECT_FALSE(Refused());
    EXPECT_EQ(ReadDecrypted(m_Dir / "backup" / "5" / "system_config.cfg"), StoreText(kLive));
}

} // namespace
