// Tests of the durable writer: exact records, file contents (decrypted),
// modes, and crash safety under injected faults.
#include "SaveCfgHelper.h"

#include "LogCapture.h"
#include "LogRecord.h"
#include "OsFault.h"
#include "util_OrvaDataCrypto.h"

#include "TestWorkDir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

// Drives SaveCfgHelper through successful and failing saves in a private work folder and compares
// what is on disk and in the log with exact expectations. The fixture supplies path building,
// decryption, raw reads, modes and a folder listing, while ScopedOsFault hooks make a chosen file
// step fail or report that a step was reached at all. The helper encrypts when it is constructed
// and Save writes the result, so tests that look at Save's records alone clear the capture between
// the two.
struct Expected {
    uint32_t uiLevel;
    std::u16string wstrText;
};

class SaveCfgHelperTest : public ::testing::Test {
protected:
    // The traces of Save have level 2, so a higher threshold would drop them and the record lists
    // would not match.
    SaveCfgHelperTest() { m_Capture.SetDefaultLevel(2); }

    std::u16string W(const std::string& strName) const { return m_Dir.WPath() + u"\\" + TestWorkDir::ToU16(strName); }

    void ExpectRecords(const std::vector<Expected>& expected) {
        std::vector<CapturedLogRecord> records = m_Capture.Records(LOG_MODULE_CCR);
        ASSERT_EQ(expected.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(expected[i].uiLevel, records[i].uiLevel);
            EXPECT_EQ(u"SaveCfgHelper", records[i].wstrSource);
            EXPECT_EQ(expected[i].wstrText, records[i].wstrText) << records[i].Utf8Text();
        }
    }

    // Decrypts the whole file and takes the length from DecryptData, so bytes of an older, longer
    // file left at the end would spoil the comparison.
    std::string Decrypted(const std::string& strName) {
        std::vector<uint8_t> vecCipher = TestWorkDir::ReadBytes(m_Dir / strName);
        std::shared_ptr<uint8_t> spPlain;
        uint32_t uiSize = 0;
        EXPECT_TRUE(DecryptData(nullptr, vecCipher.data(), static_cast<uint32_t>(vecCipher.size()), spPlain, uiSize));
        return std::string(reinterpret_cast<const char*>(spPlain.get()), uiSize);
    }

    // Reads without decrypting, for files that the tests themselves wrote as plain text.
    std::string FileText(const std::string& strName) const {
        std::vector<uint8_t> vecBytes = TestWorkDir::ReadBytes(m_Dir / strName);
        return std::string(vecBytes.begin(), vecBytes.end());
    }

    static mode_t ModeOf(const fs::path& p) {
        struct stat st;
        EXPECT_EQ(0, ::stat(p.c_str(), &st));
        // The mask drops the file type and keeps the permission and special bits: 0100644 becomes
        // 0644.
        return st.st_mode & 07777;
    }

    // The iterator also returns names that begin with a dot, so a hidden temporary file shows up.
    // The set makes the comparison independent of directory order.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_Dir.Path())) names.insert(entry.path().filename().string());
        return names;
    }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
};

const std::string kDocument = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager />\n";

TEST_F(SaveCfgHelperTest, SavesNewFileOwnerOnly) {
    for (bool bWriteThrough : {false, true}) {
        SCOPED_TRACE(bWriteThrough);
        m_Capture.Clear();
        SaveCfgHelper helper(kDocument);
        ASSERT_TRUE(helper.IsEncrypted());
        EXPECT_EQ(kDocument.size(), helper.Size());
        // Each pass has its own name, so the second also creates a new file and does not inherit
        // the mode of the first.
        const std::string strName = bWriteThrough ? "wt.cfg" : "b.cfg";
        EXPECT_TRUE(helper.Save(W(strName), bWriteThrough));
        EXPECT_EQ(kDocument, Decrypted(strName));
        EXPECT_EQ(kDocument.size(), fs::file_size(m_Dir / strName)); // cipher text only, no header
        EXPECT_EQ(0600u, ModeOf(m_Dir / strName));
        ExpectRecords({
            {2, u"==> SaveCfgHelper::Save,pwszFolderPath = " + W(strName) + u". bWriteThrough = " +
                    (bWriteThrough ? u"1" : u"0")},
            {2, u"<== SaveCfgHelper::Save,Return true"},
        });
    }
}

TEST_F(SaveCfgHelperTest, ReplacedFileKeepsItsMode) {
    // 500 bytes are more than the document has, so an overwrite in place without truncation would
    // leave old bytes behind.
    TestWorkDir::WriteBytes(m_Dir / "t.cfg", std::string(500, 'x'));
    // Set explicitly because the umask influences the mode a file is created with. 0644 also
    // differs from the 0600 of a new file, so the check tells a kept mode from a default one.
    ASSERT_EQ(0, ::chmod((m_Dir / "t.cfg").c_str(), 0644));
    SaveCfgHelper helper(kDocument.data(), static_cast<uint32_t>(kDocument.size()));
    EXPECT_TRUE(helper.Save(W("t.cfg"), false));
    EXPECT_EQ(kDocument, Decrypted("t.cfg"));
    EXPECT_EQ(0644u, ModeOf(m_Dir / "t.cfg"));
    EXPECT_EQ((std::set<std::string>{"t.cfg"}), Entries());
}

// A failed save must leave the previous configuration complete, byte for
// byte, and no temporary file.
TEST_F(SaveCfgHelperTest, FailedStepLeavesOldFileIntact) {
    const std::string strOld = "previous cipher text";
    struct Case {
        const char* pszName;
        // The one step that fails; the steps before it really run, so from the write onwards there
        // can be a temporary file that Save has to remove.
        OsOp eInject;
        uint32_t uiError;
        bool bWriteThrough;
        std::u16string wstrFailure;
        // uiError in hex as the detail record prints it, for example ENOSPC, 28, as 0x1c and
        // EXDEV, 18, as 0x12.
        std::u16string wstrCode;
    } cases[] = {
        {"create", OsOp::OpenWrite, EACCES, false, u"CreateFile Fail.", u"0xd"},
        {"write", OsOp::Write, ENOSPC, false, u"WriteFile Fail.", u"0x1c"},
        {"flush", OsOp::Flush, EIO, true, u"WriteFile Fail.", u"0x5"},
        {"rename", OsOp::Rename, EXDEV, true, u"WriteFile Fail.", u"0x12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Written afresh for each case, so a case that damaged the file cannot affect the next
        // one.
        TestWorkDir::WriteBytes(m_Dir / "t.cfg", strOld);
        m_Capture.Clear();
        // A non-zero result becomes the error of that step, and 0 lets the step run.
        ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
            return eOp == c.eInject ? c.uiError : 0;
        });
        SaveCfgHelper helper(kDocument);
        EXPECT_FALSE(helper.Save(W("t.cfg"), c.bWriteThrough));
        EXPECT_EQ(strOld, FileText("t.cfg"));
        EXPECT_EQ((std::set<std::string>{"t.cfg"}), Entries());
        // The detail record shows the attribute value that goes with the flag, so the two modes of
        // saving differ in this text too.
        const std::u16string wstrAttributes = c.bWriteThrough ? u"0x80000000" : u"0x80";
        ExpectRecords({
            {2, u"==> SaveCfgHelper::Save,pwszFolderPath = " + W("t.cfg") + u". bWriteThrough = " +
                    (c.bWriteThrough ? u"1" : u"0")},
            {5, c.wstrFailure},
            {5, u"SaveCfgHelper::Save. wstrFilePath: " + W("t.cfg") + u". GetLastError(): " + c.wstrCode +
                    u". dwFileAttribute: " + wstrAttributes + u". Return: false"},
        });
    }
}

TEST_F(SaveCfgHelperTest, MissingFolderShowsTheSystemError) {
    SaveCfgHelper helper(kDocument);
    const std::u16string wstrPath = W("missing") + u"\\t.cfg";
    EXPECT_FALSE(helper.Save(wstrPath, false));
    // Save must report the missing folder and not create it.
    EXPECT_FALSE(fs::exists(m_Dir / "missing"));
    ExpectRecords({
        {2, u"==> SaveCfgHelper::Save,pwszFolderPath = " + wstrPath + u". bWriteThrough = 0"},
        {5, u"CreateFile Fail."},
        {5, u"SaveCfgHelper::Save. wstrFilePath: " + wstrPath + u". GetLastError(): 0x2. dwFileAttribute: 0x80. Return: false"},
    });
}

TEST_F(SaveCfgHelperTest, FailedEncryptionTouchesNothing) {
    TestWorkDir::WriteBytes(m_Dir / "t.cfg", "keep me");
    SaveCfgHelper helper(nullptr, 8); // no bytes behind a non-zero size: EncryptData fails
    EXPECT_FALSE(helper.IsEncrypted());
    // Drops whatever the failed construction logged, so the list below holds the records of Save
    // alone.
    m_Capture.Clear();
    // Installed after the old file is written. Any call of the hook fails the test, which proves
    // more than an unchanged file: Save must give up before its first file step.
    ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t {
        ADD_FAILURE() << "file layer called for step " << static_cast<int>(eOp);
        return 0;
    });
    EXPECT_FALSE(helper.Save(W("t.cfg"), true));
    EXPECT_EQ("keep me", FileText("t.cfg"));
    // The detail record with the error code is absent, because no system call has failed here.
    ExpectRecords({
        {2, u"==> SaveCfgHelper::Save,pwszFolderPath = " + W("t.cfg") + u". bWriteThrough = 1"},
        {5, W("t.cfg") + u" encryption fail."},
    });
}

TEST_F(SaveCfgHelperTest, TracesVanishAboveLevelTwo) {
    // Overrides the fixture's level 2. The traces are level 2 records, so a successful save then
    // leaves nothing in any module.
    m_Capture.SetDefaultLevel(3);
    SaveCfgHelper helper(kDocument);
    EXPECT_TRUE(helper.Save(W("t.cfg"), false));
    EXPECT_TRUE(m_Capture.Records().empty());
}

} // namespace
