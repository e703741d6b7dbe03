// Tests of OsRemoveStaleTempFiles: it takes exactly the temporary files a
// killed writer of the target leaves - old, the caller's own, regular files
// with the writer's name pattern - and never anything else: not a link (nor
// what it names), a folder, a newer file, another user's file or a name that
// only nearly matches.
#include "OsError.h"
#include "OsFault.h"
#include "OsFile.h"
#include "OsUtf.h"

#include "TestWorkDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

std::u16string U(const std::string& str) { return TestWorkDir::ToU16(str); }

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Sets the modification time of p itself (not of what a link names).
void SetModified(const fs::path& p, Clock::time_point tp) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1000000000);
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW)) << p;
}

class OsStaleTempTest : public ::testing::Test {
protected:
    std::u16string W(const std::string& strName) const { return m_Dir.WPath() + u"\\" + U(strName); }

    // A regular file with an old or new modification time.
    void Leftover(const fs::path& p, Clock::time_point tp) {
        TestWorkDir::WriteBytes(p, "a full copy of the configuration");
        SetModified(p, tp);
    }

    TestWorkDir m_Dir;
    const Clock::time_point m_tpStart = Clock::now();
    const Clock::time_point m_tpOld = m_tpStart - std::chrono::seconds(100);
    const Clock::time_point m_tpNew = m_tpStart + std::chrono::seconds(100);
};

TEST_F(OsStaleTempTest, RemovesOnlyOldOwnRegularFilesWithTheExactName) {
    struct Case {
        const char* pszName;
        char cKind; // 'f' file, 'l' link (to "victim"), 'd' folder
        std::string strName;
        bool bOld;
        bool bOtherOwner;
        bool bRemoved;
    } cases[] = {
        {"leftover", 'f', ".t.cfg.tmp-AbC123", true, false, true},
        {"leftover with digits only", 'f', ".t.cfg.tmp-012345", true, false, true},
        {"newer than the start", 'f', ".t.cfg.tmp-NeW123", false, false, false},
        {"five random characters", 'f', ".t.cfg.tmp-AbC12", true, false, false},
        {"seven random characters", 'f', ".t.cfg.tmp-AbC1234", true, false, false},
        {"a character outside the alphabet", 'f', ".t.cfg.tmp-AbC_12", true, false, false},
        {"a dot among the random characters", 'f', ".t.cfg.tmp-AbC.12", true, false, false},
        {"no leading dot", 'f', "t.cfg.tmp-AbC123", true, false, false},
        {"another target's", 'f', ".x.cfg.tmp-AbC123", true, false, false},
        {"a shorter target name", 'f', ".t.cf.tmp-AbC123", true, false, false},
        {"other separator", 'f', ".t.cfg.tmp_AbC123", true, false, false},
        {"the target itself", 'f', "t.cfg", true, false, false},
        {"a link with the name", 'l', ".t.cfg.tmp-Lnk123", true, false, false},
        {"a folder with the name", 'd', ".t.cfg.tmp-Dir123", true, false, false},
        {"another user's file", 'f', ".t.cfg.tmp-Oth123", true, true, false},
    };
    const bool bRoot = ::geteuid() == 0;
    TestWorkDir::WriteBytes(m_Dir / "victim", "must survive");
    std::set<std::string> setExpected{"victim"};
    size_t uiExpected = 0;
    for (const Case& c : cases) {
        if (c.bOtherOwner && !bRoot) continue; // files of other users need root
        const fs::path p = m_Dir / c.strName;
        switch (c.cKind) {
        case 'f': Leftover(p, c.bOld ? m_tpOld : m_tpNew); break;
        case 'l': fs::create_symlink("victim", p); break;
        default: fs::create_directory(p);
        }
        SetModified(p, c.bOld ? m_tpOld : m_tpNew);
        if (c.bOtherOwner) {
            ASSERT_EQ(0, ::lchown(p.c_str(), 4321, 4321));
        }
        if (c.bRemoved)
            ++uiExpected;
        else
            setExpected.insert(c.strName);
    }
    SetModified(m_Dir / "victim", m_tpOld);

    size_t uiFailed = 99;
    EXPECT_EQ(uiExpected, OsRemoveStaleTempFiles(W("t.cfg"), m_tpStart, OsWriteOptions(), &uiFailed));
    EXPECT_EQ(0u, uiFailed);
    EXPECT_EQ(setExpected, Entries(m_Dir.Path()));
    EXPECT_EQ(std::vector<uint8_t>({'m', 'u', 's', 't', ' ', 's', 'u', 'r', 'v', 'i', 'v', 'e'}),
              TestWorkDir::ReadBytes(m_Dir / "victim"));
    EXPECT_TRUE(fs::is_symlink(m_Dir / ".t.cfg.tmp-Lnk123"));
}

// A running writer's file can carry a time before the save's start (the
// file clock lags, some file systems keep whole seconds): within the slack it
// stays, older than that it goes.
TEST_F(OsStaleTempTest, FilesStampedWithinTheSlackBeforeTheStartStay) {
    const auto tSlack = OsFileTimeSlack();
    EXPECT_GE(tSlack, std::chrono::seconds(2)); // covers a two-second file system
    Leftover(m_Dir / ".t.cfg.tmp-Lag001", m_tpStart - std::chrono::milliseconds(6));
    Leftover(m_Dir / ".t.cfg.tmp-Sec001", m_tpStart - std::chrono::milliseconds(1999));
    Leftover(m_Dir / ".t.cfg.tmp-Old001", m_tpStart - tSlack - std::chrono::milliseconds(1));
    EXPECT_EQ(1u, OsRemoveStaleTempFiles(W("t.cfg"), m_tpStart));
    EXPECT_EQ((std::set<std::string>{".t.cfg.tmp-Lag001", ".t.cfg.tmp-Sec001"}), Entries(m_Dir.Path()));
}

// The writer cuts a long target name to 200 bytes in the temporary name (by
// bytes, even inside a character); the remover must cut the same way.
TEST_F(OsStaleTempTest, LongTargetNamesAreCutAsTheWriterCutsThem) {
    struct Case {
        const char* pszName;
        std::string strTarget;
    } cases[] = {
        {"ascii", std::string(226, 'n') + ".cfg"},
        {"cut inside a two-byte character", std::string(199, 'n') + "\xc3\xa9" + std::string(20, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strCut = "." + c.strTarget.substr(0, 200) + ".tmp-";
        Leftover(m_Dir / (strCut + "AbC123"), m_tpOld);
        Leftover(m_Dir / ("." + c.strTarget.substr(0, 201) + ".tmp-AbC123"), m_tpOld);
        std::u16string wstrTarget;
        ASSERT_TRUE(OsUtf8ToUtf16(c.strTarget, wstrTarget, OsUtfMode::Strict));
        size_t uiFailed = 99;
        EXPECT_EQ(1u, OsRemoveStaleTempFiles(m_Dir.WPath() + u"\\" + wstrTarget, m_tpStart, OsWriteOptions(), &uiFailed));
        EXPECT_EQ(0u, uiFailed);
        EXPECT_EQ(std::set<std::string>{"." + c.strTarget.substr(0, 201) + ".tmp-AbC123"}, Entries(m_Dir.Path()));
        fs::remove(m_Dir / ("." + c.strTarget.substr(0, 201) + ".tmp-AbC123"));
    }
}

// What the writer really names its temporary file is what the remover takes:
// seen from inside a save (the hook at the write step), a remover told that
// the save started later than now takes the writer's file, one told the true
// start leaves it alone and the save completes.
TEST_F(OsStaleTempTest, TakesTheWritersOwnNamesButNeverARunningWritersFile) {
    const std::string names[] = {"t.cfg", std::string(230, 'n'), std::string(199, 'n') + "\xc3\xa9" + "tail"};
    for (const std::string& strName : names) {
        SCOPED_TRACE(strName.size());
        std::u16string wstrName;
        ASSERT_TRUE(OsUtf8ToUtf16(strName, wstrName, OsUtfMode::Strict));
        const std::u16string wstrTarget = m_Dir.WPath() + u"\\" + wstrName;
        for (bool bStartedLater : {false, true}) {
            SCOPED_TRACE(bStartedLater ? "told a later start" : "told the true start");
            const Clock::time_point tpSaveStart = Clock::now();
            size_t uiRemoved = 99;
            ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
                if (eOp == OsOp::Write)
                    uiRemoved = OsRemoveStaleTempFiles(
                        wstrTarget, bStartedLater ? tpSaveStart + std::chrono::hours(1) : tpSaveStart);
                return 0;
            });
            OsOp eStep = OsOp::Delete;
            const bool bSaved = OsWriteFileAtomic(wstrTarget, "abc", 3, false, nullptr, &eStep);
            EXPECT_EQ(bStartedLater ? 1u : 0u, uiRemoved);
            EXPECT_EQ(!bStartedLater, bSaved);
            if (bStartedLater) {
                EXPECT_EQ(OsOp::Rename, eStep); // its temporary file was gone
            }
            EXPECT_EQ(bStartedLater ? std::set<std::string>{} : std::set<std::string>{strName}, Entries(m_Dir.Path()));
            fs::remove(m_Dir / strName);
        }
    }
}

TEST_F(OsStaleTempTest, FailuresAreCountedAndTheHookSeesEachPath) {
    Leftover(m_Dir / ".t.cfg.tmp-aaaaaa", m_tpOld);
    Leftover(m_Dir / ".t.cfg.tmp-bbbbbb", m_tpOld);
    std::set<std::u16string> setAsked;
    ScopedOsFault fault([&](OsOp eOp, const std::u16string& wstrPath) -> uint32_t {
        EXPECT_EQ(OsOp::Delete, eOp);
        setAsked.insert(wstrPath);
        return wstrPath == W(".t.cfg.tmp-bbbbbb") ? EBUSY : 0;
    });
    size_t uiFailed = 0;
    EXPECT_EQ(1u, OsRemoveStaleTempFiles(W("t.cfg"), m_tpStart, OsWriteOptions(), &uiFailed));
    EXPECT_EQ(1u, uiFailed);
    EXPECT_EQ(static_cast<uint32_t>(EBUSY), OsGetLastError());
    EXPECT_EQ((std::set<std::u16string>{W(".t.cfg.tmp-aaaaaa"), W(".t.cfg.tmp-bbbbbb")}), setAsked);
    EXPECT_EQ(std::set<std::string>{".t.cfg.tmp-bbbbbb"}, Entries(m_Dir.Path()));
}

TEST_F(OsStaleTempTest, AnUnreachableFolderIsOneFailure) {
    size_t uiFailed = 0;
    EXPECT_EQ(0u, OsRemoveStaleTempFiles(W("nofolder\\t.cfg"), m_tpStart, OsWriteOptions(), &uiFailed));
    EXPECT_EQ(1u, uiFailed);
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), OsGetLastError());
    EXPECT_EQ(0u, OsRemoveStaleTempFiles(u"", m_tpStart, OsWriteOptions(), &uiFailed));
    EXPECT_EQ(1u, uiFailed);
    EXPECT_EQ(OS_ERROR_INVALID_PARAMETER, OsGetLastError());
}

// The folder searched is the one the writer under the same rule would write
// in: beside the file a followed link names, and never through a link below
// the base under NoFollowBelow.
TEST_F(OsStaleTempTest, SearchesWhereTheWriterUnderTheSameRuleWrites) {
    fs::create_directories(m_Dir / "w/real");
    fs::create_symlink("real", m_Dir / "w/lnk");
    fs::create_symlink("real/named.cfg", m_Dir / "w/t.cfg");
    Leftover(m_Dir / "w/real/.t.cfg.tmp-AAAAAA", m_tpOld);
    Leftover(m_Dir / "w/real/.named.cfg.tmp-BBBBBB", m_tpOld);
    OsWriteOptions below;
    below.eLinkRule = OsLinkRule::NoFollowBelow;
    below.wstrBase = W("w");
    size_t uiFailed = 0;
    EXPECT_EQ(0u, OsRemoveStaleTempFiles(W("w\\lnk\\t.cfg"), m_tpStart, below, &uiFailed));
    EXPECT_EQ(1u, uiFailed);
    EXPECT_EQ(static_cast<uint32_t>(ELOOP), OsGetLastError());
    EXPECT_EQ((std::set<std::string>{".t.cfg.tmp-AAAAAA", ".named.cfg.tmp-BBBBBB"}), Entries(m_Dir / "w/real"));

    // The plain rule follows the target's link: the leftovers are those of
    // the file it names.
    EXPECT_EQ(1u, OsRemoveStaleTempFiles(W("w\\t.cfg"), m_tpStart, OsWriteOptions(), &uiFailed));
    EXPECT_EQ(0u, uiFailed);
    EXPECT_EQ(std::set<std::string>{".t.cfg.tmp-AAAAAA"}, Entries(m_Dir / "w/real"));
    // Through the linked folder, as the plain writer would go.
    EXPECT_EQ(1u, OsRemoveStaleTempFiles(W("w\\lnk\\t.cfg"), m_tpStart, OsWriteOptions(), &uiFailed));
    EXPECT_EQ(0u, uiFailed);
    EXPECT_TRUE(fs::is_empty(m_Dir / "w/real"));
}

} // namespace
