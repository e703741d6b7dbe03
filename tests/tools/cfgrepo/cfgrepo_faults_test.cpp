// The tool's own faults, each through its front door: the error line names
// the result that failed, a quiet run writes no record, a damaged mapping
// fails every command that reads the folder, and a value whose item has no
// name is never echoed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

class CfgrepoFaultsTest : public ::testing::Test {
protected:
    CfgrepoFaultsTest() { fixture::Write(m_Dir.Path()); }
    std::string Dir() const { return m_Dir.Path().string(); }
    TestWorkDir m_Dir;
};

// The set itself succeeds in memory, but the save is refused (the store file
// is a link of another user in a folder that user does not own): the one
// error line names that failure, not the command's success.
TEST_F(CfgrepoFaultsTest, AFailedSaveIsTheResultTheErrorLineNames) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
    namespace fs = std::filesystem;
    fs::rename(m_Dir / "system_config.cfg", m_Dir / "real.cfg");
    fs::create_symlink("real.cfg", m_Dir / "system_config.cfg");
    ASSERT_EQ(::lchown((m_Dir / "system_config.cfg").c_str(), 65534, 65534), 0);
    ToolResult r = RunTool({"set", "--dir", Dir(), "ORVA_CFG_UPDATE_INTERVAL", "15"});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.strErr.find("0x20FF0000"), std::string::npos) << r.strErr;
    EXPECT_NE(r.strErr.find("cfgrepo: set ORVA_CFG_UPDATE_INTERVAL: 0xE0FF0001"), std::string::npos) << r.strErr;
    EXPECT_EQ(fixture::Unseal(m_Dir / "real.cfg"), fixture::Config()); // nothing written through the link
}

// Without -v, ORVA_LOG_LEVEL and ORVA_LOG_FILE nothing but the tool's own
// lines reaches standard error, also from the records the update writes
// whatever the level.
TEST_F(CfgrepoFaultsTest, AQuietUpdateWritesNoRecord) {
    fixture::Seal(m_Dir / "au.cfg", fixture::Document("    <Delivered>\n"
                                                      "        <ORVA_CFG_UPDATE_SERVER>https://u3.example.invalid/</ORVA_CFG_UPDATE_SERVER>\n"
                                                      "    </Delivered>\n"));
    ToolResult r = RunTool({"update", "--dir", Dir(), (m_Dir / "au.cfg").string()});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    EXPECT_EQ(r.strErr, "");
    EXPECT_EQ(RunTool({"get", "--dir", Dir(), "ORVA_CFG_UPDATE_SERVER"}).strOut, "https://u3.example.invalid/\n");
}

TEST_F(CfgrepoFaultsTest, DumpFailsOnAMappingThatIsNotXml) {
    TestWorkDir::WriteBytes(m_Dir / "id_mapping.xml", "this is not a mapping");
    ToolResult r = RunTool({"dump", "--dir", Dir()});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.strErr.find("id_mapping.xml is not an XML document"), std::string::npos) << r.strErr;
    // The stores are still shown.
    EXPECT_NE(r.strOut.find("system_config.cfg"), std::string::npos) << r.strOut;
}

// An ID the mapping lacks has no name, so nobody can tell whether its value
// is a secret: neither the set's line nor its JSON nor a batch shows it.
TEST_F(CfgrepoFaultsTest, AValueOfAnUnnamedItemIsNeverEchoed) {
    const std::string kSecret = "unnamed-Secret-7";
    const std::string strId = std::to_string(fixture::kUnmapped);
    for (const std::vector<std::string>& vecArgs :
         {std::vector<std::string>{"set", "--dir", Dir(), strId, kSecret},
          std::vector<std::string>{"set", "--dir", Dir(), strId, kSecret, "--json"}}) {
        ToolResult r = RunTool(vecArgs);
        EXPECT_EQ(r.iExit, 1);
        EXPECT_EQ(r.strOut.find(kSecret), std::string::npos) << r.strOut;
        EXPECT_EQ(r.strErr.find(kSecret), std::string::npos) << r.strErr;
    }
    ToolResult batch = RunTool({"batch", "--dir", Dir(), "-"}, "set " + strId + " " + kSecret + "\n");
    EXPECT_EQ(batch.iExit, 1) << batch.strErr;
    EXPECT_EQ(batch.strOut.find(kSecret), std::string::npos) << batch.strOut;
    EXPECT_EQ(batch.strErr.find(kSecret), std::string::npos) << batch.strErr;
}

} // namespace
