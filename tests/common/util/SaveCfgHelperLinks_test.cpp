// Tests of the durable writer under the link rules: exact records and
// results for a refused link (and for failures that are not refusals), the
// decrypted content of allowed saves, and the plain Save keeping its
// follow-every-link behaviour.
#include "SaveCfgHelper.h"

#include "LogCapture.h"
#include "LogRecord.h"
#include "OsFault.h"
#include "util_OrvaDataCrypto.h"

#include "TestWorkDir.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Saves one small document through SaveCfgHelper under different link rules and checks the log
// records, the file contents and the links left on disk. The fixture builds a work tree with a
// folder to save into and a victim file in a sibling folder, and its string builders produce the
// record texts that the tests hand to ExpectRecords. Links are planted either before the save or
// from a fault hook while it runs. The capture collects for as long as the fixture lives, so the
// table tests clear it before each save.
struct Expected {
    uint32_t uiLevel;
    std::u16string wstrText;
};

const std::string kDocument = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager><S>secret</S></SysConfigManager>\n";
// Plain text, so a save that reached this file would replace it with cipher text and fail the
// comparison.
const char kVictim[] = "bytes the link's target must keep";

class SaveCfgHelperLinksTest : public ::testing::Test {
protected:
    // The outside folder is a sibling of w, so a link from w/backup/5 to it leaves the base that
    // Below() sets. Level 2 lets the entry and exit traces into the capture.
    SaveCfgHelperLinksTest() {
        m_Capture.SetDefaultLevel(2);
        fs::create_directories(m_Dir / "w/backup/5");
        fs::create_directory(m_Dir / "outside");
        TestWorkDir::WriteBytes(m_Dir / "outside/victim.cfg", kVictim);
    }

    std::u16string W(const std::string& strName) const { return m_Dir.WPath() + u"\\" + TestWorkDir::ToU16(strName); }

    // The size check comes first because the loop indexes expected by record position. A mismatch
    // leaves this helper only; the calling test goes on.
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

    std::string Decrypted(const fs::path& p) {
        std::vector<uint8_t> vecCipher = TestWorkDir::ReadBytes(p);
        std::shared_ptr<uint8_t> spPlain;
        uint32_t uiSize = 0;
        EXPECT_TRUE(DecryptData(nullptr, vecCipher.data(), static_cast<uint32_t>(vecCipher.size()), spPlain, uiSize));
        return std::string(reinterpret_cast<const char*>(spPlain.get()), uiSize);
    }

    std::string Raw(const fs::path& p) {
        std::vector<uint8_t> vecBytes = TestWorkDir::ReadBytes(p);
        return std::string(vecBytes.begin(), vecBytes.end());
    }

    // The flag is fixed at 0 because the saves in these tests pass false for bWriteThrough.
    static std::u16string TraceIn(const std::u16string& wstrPath) {
        return u"==> SaveCfgHelper::Save,pwszFolderPath = " + wstrPath + u". bWriteThrough = 0";
    }
    static std::u16string Detail(const std::u16string& wstrPath, const std::u16string& wstrCode) {
        return u"SaveCfgHelper::Save. wstrFilePath: " + wstrPath + u". GetLastError(): " + wstrCode +
               u". dwFileAttribute: 0x80. Return: false";
    }
    static std::u16string Refused(const std::u16string& wstrPath) {
        return u"SaveCfgHelper::Save refused a symbolic link. wstrFilePath: " + wstrPath;
    }

    // Needs the fixture's work folder for the base, so unlike Trusted() it cannot be static.
    SaveCfgOptions Below() const {
        SaveCfgOptions options;
        options.eLinkRule = OsLinkRule::NoFollowBelow;
        options.wstrBase = W("w");
        return options;
    }
    static SaveCfgOptions Trusted() {
        SaveCfgOptions options;
        options.eLinkRule = OsLinkRule::FollowTrusted;
        return options;
    }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
};

// A refused link fails the save with the records of the failed step, the
// detail record and one record that names the refusal; the link's target
// keeps its bytes and no temporary file stays anywhere.
TEST_F(SaveCfgHelperLinksTest, RefusedLinkFailsWithItsOwnRecord) {
    const std::string strFile = "w/backup/5/system_config.cfg";
    struct Case {
        const char* pszName;
        bool bNeedsRoot;
        std::function<void()> plant;          // before the save
        std::function<void()> plantAtRename;  // from the hook, at the rename (null: none)
        bool bBelow;                          // NoFollowBelow, else FollowTrusted
        // Tells which step failed: a link that is there before the save stops the create, one that
        // appears at the rename shows as a write failure.
        std::u16string wstrFailure;
        // The errno value in hex. On Linux 0x28 is 40, ELOOP, and 0xd is 13, EACCES, which is
        // expected for the link owned by another user.
        std::u16string wstrCode;
        std::string strLink; // the planted link, kept
    } cases[] = {
        {"below: link at the file", false,
         [&] { fs::create_symlink(m_Dir / "outside/victim.cfg", m_Dir / strFile); }, nullptr, true,
         u"CreateFile Fail.", u"0x28", strFile},
        {"below: link at the module folder", false,
         [&] {
             // The folder must go before a link can take its name; remove succeeds because the
             // loop has just made it empty.
             fs::remove(m_Dir / "w/backup/5");
             fs::create_symlink(m_Dir / "outside", m_Dir / "w/backup/5");
             // Puts a file of the target's name behind the link, so a save through the link would
             // meet an existing file there.
             fs::copy_file(m_Dir / "outside/victim.cfg", m_Dir / "outside/system_config.cfg");
         },
         nullptr, true, u"CreateFile Fail.", u"0x28", "w/backup/5"},
        {"below: link planted during the write", false, [] {},
         [&] { fs::create_symlink(m_Dir / "outside/victim.cfg", m_Dir / strFile); }, true, u"WriteFile Fail.", u"0x28",
         strFile},
        {"trusted: another user's link", true,
         [&] {
             fs::create_symlink(m_Dir / "outside/victim.cfg", m_Dir / strFile);
             // lchown changes the owner of the link itself, where chown would follow it and change
             // the victim. Giving a file to another user is why this case needs root.
             ASSERT_EQ(0, ::lchown((m_Dir / strFile).c_str(), 4321, 4321));
         },
         nullptr, false, u"CreateFile Fail.", u"0xd", strFile},
        {"trusted: link planted during the write", false, [] {},
         [&] { fs::create_symlink(m_Dir / "outside/victim.cfg", m_Dir / strFile); }, false, u"WriteFile Fail.", u"0x28",
         strFile},
    };
    const std::u16string wstrPath = W("w\\backup\\5\\system_config.cfg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        if (c.bNeedsRoot && ::geteuid() != 0) continue; // links of other users need root
        // remove_all deletes a link without following it, so the folder link left by the second
        // case goes and the outside folder keeps its files.
        fs::remove_all(m_Dir / "w/backup/5");
        fs::create_directory(m_Dir / "w/backup/5");
        fs::remove(m_Dir / "outside/system_config.cfg");
        c.plant();
        // Cleared after planting and before the helper is built, so the four expected records must
        // come from the helper alone.
        m_Capture.Clear();
        // Returning 0 lets the real step go ahead. At the rename the new content is already
        // written, so the link appears in the gap between an earlier check of the path and the
        // replacement.
        ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
            if (eOp == OsOp::Rename && c.plantAtRename) c.plantAtRename();
            return 0;
        });
        SaveCfgHelper helper(kDocument);
        EXPECT_FALSE(helper.Save(wstrPath, false, c.bBelow ? Below() : Trusted()));
        ExpectRecords({{2, TraceIn(wstrPath)}, {5, c.wstrFailure}, {5, Detail(wstrPath, c.wstrCode)}, {5, Refused(wstrPath)}});
        EXPECT_EQ(kVictim, Raw(m_Dir / "outside/victim.cfg"));
        // is_symlink looks at the link and not at its target, so it fails if the save replaced the
        // link by a regular file.
        EXPECT_TRUE(fs::is_symlink(m_Dir / c.strLink));
        // Walks the whole work folder, including outside, because a followed folder link would put
        // the temporary file beside the link's target.
        for (const auto& entry : fs::recursive_directory_iterator(m_Dir.Path()))
            EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp-")) << entry.path();
    }
}

// A failure that is not a refused link keeps exactly the plain records.
TEST_F(SaveCfgHelperLinksTest, OrdinaryFailureHasNoRefusalRecord) {
    for (const SaveCfgOptions& options : {Below(), Trusted()}) {
        SCOPED_TRACE(static_cast<int>(options.eLinkRule));
        m_Capture.Clear();
        // The folder missing is not created by the fixture, so both rules fail with 0x2, ENOENT,
        // and the list ends at the detail record.
        const std::u16string wstrPath = W("w\\missing\\t.cfg");
        SaveCfgHelper helper(kDocument);
        EXPECT_FALSE(helper.Save(wstrPath, false, options));
        ExpectRecords({{2, TraceIn(wstrPath)}, {5, u"CreateFile Fail."}, {5, Detail(wstrPath, u"0x2")}});
    }
}

TEST_F(SaveCfgHelperLinksTest, AllowedSavesWriteTheDocumentWithThePlainRecords) {
    // The link is relative to its own folder and dangles at first, since real.cfg does not exist;
    // the save has to create the file it names.
    fs::create_symlink("real.cfg", m_Dir / "own-link.cfg");
    struct Case {
        const char* pszName;
        std::string strPath;
        // The file that must hold the document afterwards, with forward slashes for the direct
        // file access. It differs from strPath in more than slashes where the save goes through a
        // link.
        std::string strNamed;
        SaveCfgOptions options;
    } cases[] = {
        {"below: a real folder chain", "w\\backup\\5\\system_config.cfg", "w/backup/5/system_config.cfg", Below()},
        {"trusted: the caller's own link", "own-link.cfg", "real.cfg", Trusted()},
        {"plain options", "plain.cfg", "plain.cfg", SaveCfgOptions()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_Capture.Clear();
        SaveCfgHelper helper(kDocument);
        EXPECT_TRUE(helper.Save(W(c.strPath), false, c.options));
        EXPECT_EQ(kDocument, Decrypted(m_Dir / c.strNamed));
        ExpectRecords({{2, TraceIn(W(c.strPath))}, {2, u"<== SaveCfgHelper::Save,Return true"}});
    }
}

// The two-argument Save is the plain rule: it still writes through a link.
TEST_F(SaveCfgHelperLinksTest, PlainSaveStillFollowsLinks) {
    // The link leads out of w to an existing file. The checks below need the victim replaced and
    // the link still a link, so the new file must land at the link's target and not at its name.
    fs::create_symlink(m_Dir / "outside/victim.cfg", m_Dir / "w/backup/5/system_config.cfg");
    SaveCfgHelper helper(kDocument);
    EXPECT_TRUE(helper.Save(W("w\\backup\\5\\system_config.cfg"), false));
    EXPECT_EQ(kDocument, Decrypted(m_Dir / "outside/victim.cfg"));
    EXPECT_TRUE(fs::is_symlink(m_Dir / "w/backup/5/system_config.cfg"));
}

} // namespace
