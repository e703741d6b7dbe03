// Tests of the backup-or-restore step against planted links: a link at
// <working folder>\backup or at backup\<module id> (or a folder of another
// user there) is a backup folder that cannot be created - the same record and
// result as any other such failure - and nothing is made through the link.
#include "repository/ConfigRepository.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FakePluginHost.h"
#include "LogCapture.h"
#include "ORVA_DataHandleWrapper.h"
#include "OsFile.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "module/ConfigRepositoryIds.h"

namespace {

namespace fs = std::filesystem;

const char16_t kSource[] = u"ConfigRepository";
constexpr int32_t kBackupFolder = static_cast<int32_t>(0xE016000A);
constexpr int32_t kFail = static_cast<int32_t>(0xE0FF0001);
constexpr int32_t kImported = 0x20160003;

class BackupLinksTest : public ::testing::Test {
protected:
    BackupLinksTest() : m_Repository(&m_Host) {
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
        m_Host.Add(5, 54, &m_Sys);
        std::u16string wstrWorkDir;
        EXPECT_TRUE(OsGetCurrentDirectory(wstrWorkDir));
        m_wstrRoot = wstrWorkDir + u"\\backup";
        m_wstrFolder = m_wstrRoot + u"\\5";
        fs::create_directory(m_Outside);
        m_Sys.SetHook([this](uint32_t nFuncID, void* pInput, void*) {
            if (nFuncID != 0x2014 && nFuncID != 0x2015) return;
            MsgDataHandle hRequest = static_cast<ORVA_DataHandleWrapper*>(pInput)->m_hData;
            m_wstrAskedFolder = WStringValue(hRequest, ID_DATA_CONFIG_FOLDER_PATH);
        });
    }
    ~BackupLinksTest() override {
        EXPECT_TRUE(m_Host.AllReleased());
        std::error_code ec;
        fs::remove_all(m_Outside, ec);
    }

    int32_t RegisterSys() {
        ORVA_DataHandleWrapper registration;
        CreateMessage(registration, 0);
        ORVA_Msg_PutInt32(registration.m_hData, ID_DATA_CONFIG_EVENT_ID, 0x40016002);
        ORVA_Msg_PutInt32(registration.m_hData, ID_DATA_CONFIG_MANAGER_ID, 2);
        ORVA_Msg_PutInt32(registration.m_hData, ID_DATA_MODULE_ID, 5);
        ORVA_Msg_PutInt32(registration.m_hData, ID_DATA_INTERFACE_ID, 54);
        return m_Repository.CallFunc(0x12171, &registration, nullptr);
    }

    TestWorkDir m_WorkDir;
    // The folder a planted link points to, outside the working folder.
    const fs::path m_Outside = m_WorkDir.Path().string() + "-outside";
    LogCapture m_Capture;
    FakePluginHost m_Host;
    FakeManager m_Sys{5, 54};
    CConfigRepository m_Repository;
    std::u16string m_wstrRoot;
    std::u16string m_wstrFolder;
    std::u16string m_wstrAskedFolder;
};

TEST_F(BackupLinksTest, PlantedLinkOrForeignFolderIsABackupFolderThatCannotBeCreated) {
    struct Case {
        const char* pszName;
        bool bNeedsRoot;
        std::function<void(const fs::path& work, const fs::path& outside)> plant;
        bool bRootFails; // else the module folder fails and the step goes on
    } cases[] = {
        {"link at backup", false, [](const fs::path& work, const fs::path& outside) {
             fs::create_symlink(outside, work / "backup");
         }, true},
        {"dangling link at backup", false, [](const fs::path& work, const fs::path& outside) {
             fs::create_symlink(outside / "none", work / "backup");
         }, true},
        {"file at backup", false, [](const fs::path& work, const fs::path&) {
             TestWorkDir::WriteBytes(work / "backup", "x");
         }, true},
        {"another user's backup folder", true, [](const fs::path& work, const fs::path&) {
             fs::create_directory(work / "backup");
             ASSERT_EQ(0, ::chown((work / "backup").c_str(), 4321, 4321));
         }, true},
        {"link at the module folder", false, [](const fs::path& work, const fs::path& outside) {
             fs::create_directory(work / "backup");
             fs::create_symlink(outside, work / "backup" / "5");
         }, false},
        {"another user's module folder", true, [](const fs::path& work, const fs::path&) {
             fs::create_directories(work / "backup" / "5");
             ASSERT_EQ(0, ::chown((work / "backup" / "5").c_str(), 4321, 4321));
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        if (c.bNeedsRoot && ::geteuid() != 0) continue; // folders of other users need root
        std::error_code ec;
        fs::remove_all(m_WorkDir / "backup", ec);
        fs::remove(m_WorkDir / "backup", ec);
        c.plant(m_WorkDir.Path(), m_Outside);
        m_Capture.Clear();
        m_wstrAskedFolder.clear();
        const size_t uiCallsBefore = m_Sys.CallCount();
        m_Sys.Answer(0x21600001, kFail);
        m_Sys.Answer(0x2014, kImported);
        if (c.bRootFails) {
            EXPECT_EQ(kBackupFolder, RegisterSys());
            EXPECT_EQ(uiCallsBefore, m_Sys.CallCount()); // nothing asked of the manager
            EXPECT_EQ(CcrRecords(m_Capture),
                      (std::vector<Rec>{{5, kSource, u"can not create backup folder, path=" + m_wstrRoot}}));
        } else {
            // As for any module folder that cannot be made: recorded, and the
            // manager is asked all the same (it reads and writes below the
            // working folder under its own no-follow rule).
            EXPECT_EQ(kImported, RegisterSys());
            EXPECT_EQ(m_wstrFolder, m_wstrAskedFolder);
            EXPECT_EQ(CcrRecords(m_Capture),
                      (std::vector<Rec>{{5, kSource, u"can not create backup folder, path=" + m_wstrFolder}}));
        }
        EXPECT_TRUE(fs::is_empty(m_Outside)); // nothing made through a link
    }
}

} // namespace
