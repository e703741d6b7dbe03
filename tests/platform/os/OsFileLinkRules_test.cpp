// Tests of the link rules of the crash-safe writer and of the folder creation
// below a trusted base: a link planted at the file or at any folder of its
// path is refused (or, under FollowTrusted, followed only when trusted), and
// a refused link never gets a byte written through it. Each case snapshots
// its whole folder (links not followed) before and after, so "nothing
// written, nothing left behind, every link kept" is one comparison.
#include "OsError.h"
#include "OsFault.h"
#include "OsFile.h"

#include "TestWorkDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs OsWriteFileAtomic and OsCreateDirectoryBelow on real folder trees with files and links, and
// checks the result, the last error and the tree left behind. Rows of Entry describe a tree, Build
// makes it in a fresh folder, Write makes one call and gathers its report in an Outcome, and a
// Snapshot from before the call is compared with one from after it. ScopedOsFault hooks record the
// steps, make one fail or change the tree between two of them. Rows with entries of other users
// need root.
std::u16string U(const fs::path& p) { return TestWorkDir::ToU16(p.string()); }

// Gives the bytes as a string, so contents compare directly with literals such as kNew and can
// follow the "f:" mark in a Tree.
std::string Text(const fs::path& p) {
    std::vector<uint8_t> vecBytes = TestWorkDir::ReadBytes(p);
    return std::string(vecBytes.begin(), vecBytes.end());
}

// Uses lstat, so a link would give its own mode and not its target's. The mask drops the file type
// and keeps the permission, setuid, setgid and sticky bits.
mode_t ModeOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(0, ::lstat(p.c_str(), &st)) << p;
    return st.st_mode & 07777;
}

// The descriptor that the iteration itself holds open is counted too. It is part of every count,
// so only the difference between two calls has a meaning. Needs /proc.
size_t OpenFdCount() {
    size_t uiCount = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++uiCount;
    }
    return uiCount;
}

// Everything below folder, links not followed: "d" for a folder, "f:" + the
// bytes for a file, "l:" + the text for a link.
using Tree = std::map<std::string, std::string>;
// Keys are relative to folder and sorted by the map, so neither the case's own folder name nor the
// order of the directory entries affects a comparison.
Tree Snapshot(const fs::path& folder) {
    Tree tree;
    // With its default options the iterator does not enter linked folders, so a folder outside is
    // listed once, under its own path, and a link loop can't trap the walk.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Works on the path text alone; fs::relative would resolve a link and give its target's
        // path as the key.
        const std::string strPath = entry.path().lexically_relative(folder).string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be recorded as "d", and swapping the two would go unnoticed.
        if (entry.is_symlink())
            tree[strPath] = "l:" + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[strPath] = "d";
        else
            tree[strPath] = "f:" + Text(entry.path());
    }
    return tree;
}

// One thing a case's folder holds; made in the order listed.
struct Entry {
    char cKind;          // 'd' folder, 'f' file, 'l' link
    std::string strPath; // relative to the case's folder
    std::string strData; // file bytes or link text ("@" at the start: the case's folder, an absolute link)
    int iOwner = -1;     // another user's uid and gid (root only), -1: the caller's
};

// Content of files that a refused write must leave alone; it differs from kNew, so a write that
// gets through shows in the snapshot.
const char kVictim[] = "secret: the bytes the link's target must keep";
// An array rather than a pointer, so that sizeof kNew - 1 gives the length of the text without its
// terminator.
const char kNew[] = "new content";

struct Outcome {
    bool bOk = false;
    uint32_t uiError = 0;
    // No test expects Delete from the writer, so a failure that leaves the step unset can't match
    // by chance.
    OsOp eStep = OsOp::Delete;
    bool bRefused = false;
};

// The test framework makes a new fixture object for each test, so m_iCase starts at 0 again there;
// within one test it keeps the folders of the cases apart.
class OsLinkRuleTest : public ::testing::Test {
protected:
    // Tells whether a row gives an entry to another user. Only root can do that, so a test can
    // leave such a row out.
    static bool NeedsRoot(const std::vector<Entry>& vecEntries) {
        for (const Entry& e : vecEntries)
            if (e.iOwner >= 0) return true;
        return false;
    }

    // A fresh folder holding the entries.
    fs::path Build(const std::vector<Entry>& vecEntries) {
        // The counter goes up with every call, so a row that is built twice, once per
        // write-through value, gets two folders.
        const fs::path base = m_Dir / ("case" + std::to_string(m_iCase++));
        fs::create_directory(base);
        // Only the 'd' branch makes missing parents, so a row must list a folder before the files
        // and links inside it.
        for (const Entry& e : vecEntries) {
            const fs::path p = base / e.strPath;
            switch (e.cKind) {
            case 'd': fs::create_directories(p); break;
            case 'f': TestWorkDir::WriteBytes(p, e.strData); break;
            default:
                // "@/outside" becomes the absolute path of the case's folder plus /outside. A text
                // such as "../../real.cfg" is stored as it is and counts from the folder that
                // holds the link. The target need not exist, which is how dangling links are made.
                fs::create_symlink(e.strData[0] == '@' ? base.string() + e.strData.substr(1) : e.strData, p);
            }
            // lchown changes the owner of the link itself; chown would follow the link and change
            // its target, and the owner rule would be tested against the wrong entry.
            if (e.iOwner >= 0) {
                EXPECT_EQ(0, ::lchown(p.c_str(), e.iOwner, e.iOwner)) << p;
            }
        }
        return base;
    }

    [[nodiscard]] static Outcome Write(const std::u16string& wstrPath, OsLinkRule eRule,
                                       const std::u16string& wstrBase = std::u16string(), bool bWriteThrough = true) {
        OsWriteOptions options;
        options.eLinkRule = eRule;
        options.wstrBase = wstrBase;
        Outcome out;
        out.bRefused = true; // the call must set it either way
        // Cleared first, so a failure that sets no error reads as 0 and misses the expected code.
        OsSetLastError(0);
        out.bOk = OsWriteFileAtomic(wstrPath, kNew, sizeof kNew - 1, bWriteThrough, nullptr, &out.eStep, options,
                                    &out.bRefused);
        // Copied at once, before a later call made by the test can overwrite the slot.
        out.uiError = OsGetLastError();
        return out;
    }

    // A refusal is more than a failure with the right code: bRefused has to be set as well, since
    // a plain link loop also reports ELOOP.
    static void ExpectRefused(const Outcome& out, uint32_t uiError, OsOp eStep = OsOp::OpenWrite) {
        EXPECT_FALSE(out.bOk);
        EXPECT_EQ(uiError, out.uiError);
        EXPECT_EQ(eStep, out.eStep);
        EXPECT_TRUE(out.bRefused);
    }

    TestWorkDir m_Dir;
    int m_iCase = 0;
};

// ---------------------------------------------------------------- NoFollowBelow

struct PlantedCase {
    const char* pszName;
    std::vector<Entry> vecEntries;
};

// The security review's cases: a link at backup, backup/5 or the file itself
// (or anywhere in a chain) made the write land where the link pointed.
TEST_F(OsLinkRuleTest, BelowBaseEveryLinkIsRefusedAndNothingIsWrittenThroughIt) {
    // The path written is the same for every row, w/backup/5/system_config.cfg; only the place and
    // the target of the link change. Two rows lead to a target inside w and are refused too: what
    // counts is that a link is there, not where it ends.
    const PlantedCase cases[] = {
        {"link at the file", {{'d', "w/backup/5", ""}, {'d', "outside", ""}, {'f', "outside/victim.cfg", kVictim},
                              {'l', "w/backup/5/system_config.cfg", "@/outside/victim.cfg"}}},
        {"dangling link at the file", {{'d', "w/backup/5", ""}, {'d', "outside", ""},
                                       {'l', "w/backup/5/system_config.cfg", "@/outside/new.cfg"}}},
        {"link at the file to a file inside the base",
         {{'d', "w/backup/5", ""}, {'f', "w/real.cfg", kVictim}, {'l', "w/backup/5/system_config.cfg", "../../real.cfg"}}},
        {"link at the module folder",
         {{'d', "w/backup", ""}, {'d', "outside", ""}, {'f', "outside/system_config.cfg", kVictim},
          {'l', "w/backup/5", "@/outside"}}},
        {"link at the backup folder",
         {{'d', "w", ""}, {'d', "outside/5", ""}, {'f', "outside/5/system_config.cfg", kVictim},
          {'l', "w/backup", "@/outside"}}},
        {"chain at the backup folder",
         {{'d', "w", ""}, {'d', "outside/5", ""}, {'f', "outside/5/system_config.cfg", kVictim}, {'l', "w/backup", "l2"},
          {'l', "w/l2", "@/outside"}}},
        {"link to a folder inside the base",
         {{'d', "w/real/5", ""}, {'f', "w/real/5/system_config.cfg", kVictim}, {'l', "w/backup", "real"}}},
    };
    for (const PlantedCase& c : cases) {
        for (bool bWriteThrough : {false, true}) {
            SCOPED_TRACE(std::string(c.pszName) + (bWriteThrough ? ", write-through" : ""));
            const fs::path base = Build(c.vecEntries);
            const Tree before = Snapshot(base);
            // Counted after Build and Snapshot are done, so a difference afterwards comes from the
            // write.
            const size_t uiFds = OpenFdCount();
            ExpectRefused(Write(U(base / "w/backup/5/system_config.cfg"), OsLinkRule::NoFollowBelow, U(base / "w"),
                                bWriteThrough),
                          ELOOP);
            EXPECT_EQ(uiFds, OpenFdCount());
            EXPECT_EQ(before, Snapshot(base));
        }
    }
}

// The base is the caller's trusted working folder: it and its parents may be
// links (a working folder reached through a linked mount point).
TEST_F(OsLinkRuleTest, BelowBaseTheBaseAndItsParentsMayBeLinks) {
    struct Case {
        const char* pszName;
        std::vector<Entry> vecEntries;
        std::string strBase;  // relative to the case's folder
        std::string strNamed; // where the file really lands
    } cases[] = {
        {"base is a link", {{'d', "real/backup/5", ""}, {'l', "w", "real"}}, "w", "real/backup/5/x.cfg"},
        {"a parent of the base is a link", {{'d', "realp/w/backup/5", ""}, {'l', "p", "@/realp"}}, "p/w",
         "realp/w/backup/5/x.cfg"},
        {"plain base", {{'d', "w/backup/5", ""}}, "w", "w/backup/5/x.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const fs::path base = Build(c.vecEntries);
        // The old tree plus one file is the whole expectation, so a link replaced by a file or a
        // temporary file left behind fails the comparison as well.
        Tree expected = Snapshot(base);
        // The path is spelled through the link and mixes the slashes of base with backslashes, so
        // both have to work as separators.
        const Outcome out = Write(U(base / c.strBase) + u"\\backup\\5\\x.cfg", OsLinkRule::NoFollowBelow,
                                  U(base / c.strBase));
        ASSERT_TRUE(out.bOk) << out.uiError;
        EXPECT_FALSE(out.bRefused);
        // Snapshot does not follow links, so for the linked base the new file shows up under real
        // and not under w.
        expected[c.strNamed] = std::string("f:") + kNew;
        EXPECT_EQ(expected, Snapshot(base));
        EXPECT_EQ(0600u, ModeOf(base / c.strNamed));
    }
}

TEST_F(OsLinkRuleTest, BelowBaseReplacesARealFileKeepingItsModeAndTakesARelativeBase) {
    const fs::path base = Build({{'d', "w/backup/5", ""}, {'f', "w/backup/5/x.cfg", "old"}});
    // 0640 differs from the 0600 that a new file gets in the test above, so a mode carried over
    // from the old file can be told from the default.
    ASSERT_EQ(0, ::chmod((base / "w/backup/5/x.cfg").c_str(), 0640));
    // The working folder as ".": the path is written from it.
    const std::u16string wstrRelative = u".\\" + U(fs::relative(base, m_Dir.Path())) + u"\\w\\backup\\5\\x.cfg";
    // The path reads like .\case0\w\backup\5\x.cfg and starts at the process's working folder. The
    // test relies on that being m_Dir, as it reads the result back through base.
    const Outcome out = Write(wstrRelative, OsLinkRule::NoFollowBelow, u".");
    ASSERT_TRUE(out.bOk) << out.uiError;
    EXPECT_EQ(kNew, Text(base / "w/backup/5/x.cfg"));
    EXPECT_EQ(0640u, ModeOf(base / "w/backup/5/x.cfg"));
    // The full tree is spelled out, so a temporary file left beside the target would show.
    EXPECT_EQ((Tree{{"w", "d"}, {"w/backup", "d"}, {"w/backup/5", "d"}, {"w/backup/5/x.cfg", std::string("f:") + kNew}}),
              Snapshot(base));
}

// A path that is not below the base is a wrong argument and not a refused link: the error is the
// invalid parameter one and bRefused must be false.
TEST_F(OsLinkRuleTest, BelowBaseRefusesPathsThatDoNotLieBelowIt) {
    const fs::path base = Build({{'d', "w/backup", ""}, {'d', "w2", ""}, {'d', "outside", ""}});
    // The sibling row needs a comparison by whole path parts: the text of w is a prefix of
    // w2/x.cfg, yet w2 lies beside it. The row with .. starts inside the base and climbs out:
    // backup, back to w, back to the case's folder, then outside.
    struct Case {
        const char* pszName;
        std::u16string wstrPath;
        std::u16string wstrBase;
    } cases[] = {
        {"outside the base", U(base / "outside/x.cfg"), U(base / "w")},
        {"a sibling sharing the base's name as a prefix", U(base / "w2/x.cfg"), U(base / "w")},
        {"leaving the base with ..", U(base / "w") + u"\\backup\\..\\..\\outside\\x.cfg", U(base / "w")},
        {"empty base", U(base / "w/x.cfg"), u""},
    };
    const Tree before = Snapshot(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const Outcome out = Write(c.wstrPath, OsLinkRule::NoFollowBelow, c.wstrBase);
        EXPECT_FALSE(out.bOk);
        EXPECT_EQ(OS_ERROR_INVALID_PARAMETER, out.uiError);
        EXPECT_EQ(OsOp::OpenWrite, out.eStep);
        EXPECT_FALSE(out.bRefused);
    }
    EXPECT_EQ(before, Snapshot(base));
}

// ---------------------------------------------------------------- FollowTrusted

// The caller's own links are trusted: a store file that is a link the
// administrator (the same account) made keeps working.
TEST_F(OsLinkRuleTest, TrustedRuleFollowsTheCallersOwnLinks) {
    // In the chain row t.cfg leads to l2 and l2 to sub/l3. The text real.cfg in l3 counts from
    // sub, which gives sub/real.cfg; read from the folder of the first link it would name a
    // different file.
    struct Case {
        const char* pszName;
        std::vector<Entry> vecEntries;
        std::string strTarget;
        std::string strNamed;
    } cases[] = {
        {"link beside the file", {{'f', "real.cfg", "old"}, {'l', "t.cfg", "real.cfg"}}, "t.cfg", "real.cfg"},
        {"chain", {{'d', "sub", ""}, {'f', "sub/real.cfg", "old"}, {'l', "t.cfg", "l2"}, {'l', "l2", "sub/l3"}, {'l', "sub/l3", "real.cfg"}},
         "t.cfg", "sub/real.cfg"},
        {"absolute link", {{'d', "sub", ""}, {'f', "sub/real.cfg", "old"}, {'l', "t.cfg", "@/sub/real.cfg"}}, "t.cfg", "sub/real.cfg"},
        {"relative to the link's folder", {{'d', "sub", ""}, {'f', "real.cfg", "old"}, {'l', "sub/t.cfg", "../real.cfg"}},
         "sub/t.cfg", "real.cfg"},
        {"through a linked folder", {{'d', "sub", ""}, {'f', "sub/real.cfg", "old"}, {'l', "dir", "sub"}}, "dir/real.cfg", "sub/real.cfg"},
        {"dangling link", {{'d', "sub", ""}, {'l', "t.cfg", "sub/new.cfg"}}, "t.cfg", "sub/new.cfg"},
        {"no link at all", {{'f', "t.cfg", "old"}}, "t.cfg", "t.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const fs::path base = Build(c.vecEntries);
        Tree expected = Snapshot(base);
        // No base is given: this rule works without one, while NoFollowBelow rejects an empty
        // base.
        const Outcome out = Write(U(base / c.strTarget), OsLinkRule::FollowTrusted);
        ASSERT_TRUE(out.bOk) << out.uiError;
        EXPECT_FALSE(out.bRefused);
        // For the dangling link this adds a key instead of changing one, because the file is
        // created at the link's target. The "l:" entries stay as they were, so every link has to
        // survive the write.
        expected[c.strNamed] = std::string("f:") + kNew;
        EXPECT_EQ(expected, Snapshot(base));
    }
}

// The owner rule: a link is trusted when it is the caller's or belongs to
// the owner of the folder holding it. Links of other users are made with
// lchown, so these cases need root.
TEST_F(OsLinkRuleTest, TrustedRuleFollowsOnlyLinksOfTheCallerOrTheFolderOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users can only be made by root";
    // Bare numbers are enough for lchown, so no accounts with these ids have to exist. They must
    // differ from each other and from root, who is the caller here.
    const int kOther = 4321, kThird = 4322;
    // The rows play three owners against each other: caller (0), folder and link. In theirs, owned
    // by 4321, a link of 4322 matches neither and is refused, one of 4321 matches the folder, and
    // one of 0 matches the caller. The chain row starts with the caller's own link, so checking
    // just the first link would not be enough.
    struct Case {
        const char* pszName;
        std::vector<Entry> vecEntries;
        std::string strTarget;
        const char* pszNamed; // null: refused
    } cases[] = {
        {"another user's link in the caller's folder",
         {{'f', "victim.cfg", kVictim}, {'l', "t.cfg", "victim.cfg", kOther}}, "t.cfg", nullptr},
        {"another user's dangling link",
         {{'d', "elsewhere", ""}, {'l', "t.cfg", "elsewhere/new.cfg", kOther}}, "t.cfg", nullptr},
        {"a third user's link in another user's folder",
         {{'d', "theirs", "", kOther}, {'f', "theirs/victim.cfg", kVictim}, {'l', "theirs/t.cfg", "victim.cfg", kThird}},
         "theirs/t.cfg", nullptr},
        {"chain whose second link is another user's",
         {{'f', "victim.cfg", kVictim}, {'l', "t.cfg", "l2"}, {'l', "l2", "victim.cfg", kOther}}, "t.cfg", nullptr},
        {"another user's folder link on the path",
         {{'d', "sub", ""}, {'f', "sub/victim.cfg", kVictim}, {'l', "dir", "sub", kOther}}, "dir/victim.cfg", nullptr},
        {"the folder owner's link", {{'d', "theirs", "", kOther}, {'f', "theirs/real.cfg", "old"},
                                     {'l', "theirs/t.cfg", "real.cfg", kOther}},
         "theirs/t.cfg", "theirs/real.cfg"},
        {"the caller's link in another user's folder",
         {{'d', "theirs", "", kOther}, {'f', "real.cfg", "old"}, {'l', "theirs/t.cfg", "../real.cfg"}}, "theirs/t.cfg",
         "real.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const fs::path base = Build(c.vecEntries);
        Tree expected = Snapshot(base);
        const Outcome out = Write(U(base / c.strTarget), OsLinkRule::FollowTrusted);
        if (c.pszNamed == nullptr) {
            // EACCES here, where NoFollowBelow gives ELOOP: the owner of the link is what decides
            // under this rule.
            ExpectRefused(out, EACCES);
        } else {
            ASSERT_TRUE(out.bOk) << out.uiError;
            EXPECT_FALSE(out.bRefused);
            expected[c.pszNamed] = std::string("f:") + kNew;
        }
        // For a refused row expected is still the tree from before the call, so one comparison
        // serves both outcomes.
        EXPECT_EQ(expected, Snapshot(base));
    }
}

// Both links belong to the caller and pass the owner rule, so trust alone would never end the walk
// from t.cfg to l2 and back.
TEST_F(OsLinkRuleTest, TrustedRuleStopsLoopsWithoutCallingThemRefusals) {
    const fs::path base = Build({{'l', "t.cfg", "l2"}, {'l', "l2", "t.cfg"}});
    const Tree before = Snapshot(base);
    const Outcome out = Write(U(base / "t.cfg"), OsLinkRule::FollowTrusted);
    EXPECT_FALSE(out.bOk);
    EXPECT_EQ(static_cast<uint32_t>(ELOOP), out.uiError);
    // The code is the same as for a link refused below a base; this flag is what tells the two
    // apart.
    EXPECT_FALSE(out.bRefused);
    EXPECT_EQ(before, Snapshot(base));
}

// ---------------------------------------------------------------- both strict rules

// A link swapped in at the target while the content is written is caught
// right before the rename; the temporary file goes, the link stays.
TEST_F(OsLinkRuleTest, LinkPlantedDuringTheWriteIsRefusedAtTheRename) {
    for (OsLinkRule eRule : {OsLinkRule::FollowTrusted, OsLinkRule::NoFollowBelow}) {
        SCOPED_TRACE(eRule == OsLinkRule::FollowTrusted ? "trusted" : "below");
        const fs::path base = Build({{'d', "w", ""}, {'d', "outside", ""}, {'f', "outside/victim.cfg", kVictim}});
        // The link appears when the rename is announced, after the path was resolved and the
        // content written. Returning 0 injects no failure, so the writer has to notice the link by
        // itself.
        ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
            if (eOp == OsOp::Rename) fs::create_symlink(base / "outside/victim.cfg", base / "w/t.cfg");
            return 0;
        });
        const Outcome out = Write(U(base / "w/t.cfg"), eRule, U(base / "w"));
        // ELOOP also under FollowTrusted, although the link is the caller's own and would have
        // been followed at the start: one that turns up at this point was not part of the path
        // that was resolved.
        ExpectRefused(out, ELOOP, OsOp::Rename);
        EXPECT_EQ((Tree{{"w", "d"},
                        {"w/t.cfg", "l:" + (base / "outside/victim.cfg").string()},
                        {"outside", "d"},
                        {"outside/victim.cfg", std::string("f:") + kVictim}}),
                  Snapshot(base));
    }
}

struct RuleCase {
    const char* pszName;
    OsLinkRule eRule;
};
// For tests whose outcome has to be the same whichever rule is set.
const RuleCase kRules[] = {
    {"follow", OsLinkRule::Follow},
    {"trusted", OsLinkRule::FollowTrusted},
    {"below", OsLinkRule::NoFollowBelow},
};

// Under every rule the writer announces the same steps and keeps the same
// promise: a failed step leaves the old file byte for byte, no temporary
// file, no open descriptor.
TEST_F(OsLinkRuleTest, EveryRuleKeepsTheStepsAndTheFailureGuarantees) {
    const std::u16string wstrTarget = m_Dir.WPath() + u"\\t.cfg";
    for (const RuleCase& rule : kRules) {
        SCOPED_TRACE(rule.pszName);
        {
            // The block ends this recording hook before the loop below installs hooks that fail a
            // step.
            std::vector<OsOp> vecAsked;
            ScopedOsFault fault([&](OsOp eOp, const std::u16string& wstrPath) -> uint32_t {
                EXPECT_EQ(wstrTarget, wstrPath);
                vecAsked.push_back(eOp);
                return 0;
            });
            ASSERT_TRUE(Write(wstrTarget, rule.eRule, m_Dir.WPath()).bOk);
            // Flush is announced twice: for the file before the rename, so that the new name does
            // not stand for unflushed content, and for the folder after it, so that the rename
            // itself lasts.
            EXPECT_EQ((std::vector<OsOp>{OsOp::OpenWrite, OsOp::Write, OsOp::Flush, OsOp::Rename, OsOp::Flush}),
                      vecAsked);
        }
        struct Step {
            OsOp eInject;
            int iOccurrence; // which announcement of eInject fails
            uint32_t uiError;
            bool bNewInPlace; // the folder flush fails after the rename
        } steps[] = {
            {OsOp::OpenWrite, 1, EACCES, false}, {OsOp::Write, 1, ENOSPC, false}, {OsOp::Flush, 1, EIO, false},
            {OsOp::Rename, 1, EXDEV, false},     {OsOp::Flush, 2, EIO, true},
        };
        for (const Step& step : steps) {
            // Only a label for the trace: the occurrence is added so that the two Flush steps get
            // different numbers.
            SCOPED_TRACE(static_cast<int>(step.eInject) * 10 + step.iOccurrence);
            // Written anew for each step, because the successful run above and the failing folder
            // flush both leave the new content in place.
            TestWorkDir::WriteBytes(m_Dir / "t.cfg", "old");
            int iSeen = 0;
            ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
                // The && stops early, so iSeen counts only announcements of the step in question.
                // For Flush with occurrence 2 the first flush raises it to 1 and passes, and the
                // second raises it to 2 and gets EIO.
                return eOp == step.eInject && ++iSeen == step.iOccurrence ? step.uiError : 0;
            });
            const size_t uiFds = OpenFdCount();
            const Outcome out = Write(wstrTarget, rule.eRule, m_Dir.WPath());
            EXPECT_FALSE(out.bOk);
            EXPECT_EQ(step.uiError, out.uiError);
            EXPECT_EQ(step.eInject, out.eStep);
            EXPECT_FALSE(out.bRefused);
            EXPECT_EQ(uiFds, OpenFdCount());
            // The rename is the turning point: a failure before it must leave the old text, while
            // after it the new file is already in place and the call still reports failure.
            EXPECT_EQ(step.bNewInPlace ? kNew : "old", Text(m_Dir / "t.cfg"));
            EXPECT_EQ((Tree{{"t.cfg", step.bNewInPlace ? std::string("f:") + kNew : "f:old"}}), Snapshot(m_Dir.Path()));
        }
    }
}

// Failures that have nothing to do with a link are not reported as refusals.
TEST_F(OsLinkRuleTest, OrdinaryFailuresAreNotRefusals) {
    fs::create_directory(m_Dir / "folder");
    struct Case {
        const char* pszName;
        std::u16string wstrPath;
        uint32_t uiError;
    } cases[] = {
        {"missing folder", m_Dir.WPath() + u"\\nofolder\\t.cfg", ENOENT},
        {"target is a folder", m_Dir.WPath() + u"\\folder", EISDIR},
        {"trailing separator", m_Dir.WPath() + u"\\folder\\", EISDIR},
        {"file as a folder", m_Dir.WPath() + u"\\file\\t.cfg", ENOTDIR},
    };
    // The last row uses this file as if it were a folder; it has to exist before the snapshot and
    // the first write.
    TestWorkDir::WriteBytes(m_Dir / "file", "x");
    // One snapshot serves all rules and rows, since none of these writes may change anything.
    const Tree before = Snapshot(m_Dir.Path());
    for (const RuleCase& rule : kRules) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(rule.pszName) + ", " + c.pszName);
            // The base is m_Dir, which holds every path of the table, so NoFollowBelow gets past
            // its check of the base and meets the same ordinary error as the other rules.
            const Outcome out = Write(c.wstrPath, rule.eRule, m_Dir.WPath());
            EXPECT_FALSE(out.bOk);
            EXPECT_EQ(c.uiError, out.uiError);
            EXPECT_EQ(OsOp::OpenWrite, out.eStep);
            EXPECT_FALSE(out.bRefused);
        }
    }
    EXPECT_EQ(before, Snapshot(m_Dir.Path()));
}

// ---------------------------------------------------------------- OsCreateDirectoryBelow

TEST_F(OsLinkRuleTest, CreateBelowMakesTheMissingLevelsAndSaysWhichAreNew) {
    struct Case {
        const char* pszName;
        std::vector<Entry> vecEntries;
        // One flag per level, backup first and then 5: true when the call made that folder.
        std::vector<bool> vecCreated;
    } cases[] = {
        {"nothing there", {{'d', "w", ""}}, {true, true}},
        {"backup there", {{'d', "w/backup", ""}}, {false, true}},
        {"both there", {{'d', "w/backup/5", ""}}, {false, false}},
        {"base is a link", {{'d', "real", ""}, {'l', "w", "real"}}, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const fs::path base = Build(c.vecEntries);
        // Starts with three stale entries although two levels are asked for, so the call has to
        // replace the content; appending would give five.
        std::vector<bool> vecCreated{false, false, false};
        ASSERT_TRUE(OsCreateDirectoryBelow(U(base / "w"), u"backup\\5", &vecCreated)) << OsGetLastError();
        EXPECT_EQ(c.vecCreated, vecCreated);
        // symlink_status does not follow links, so a link to a folder would not pass as a folder
        // here.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(base / "w/backup")));
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(base / "w/backup/5")));
        // The mode is checked only for a folder the call has made; one from Build has the mode
        // that create_directories and the umask gave it.
        if (c.vecCreated[1]) {
            EXPECT_EQ(0700u, ModeOf(base / "w/backup/5"));
        }
    }
}

TEST_F(OsLinkRuleTest, CreateBelowRefusesLinksFilesAndForeignFolders) {
    // The code tells the cause: ELOOP for a link, even one to a folder inside the base, ENOTDIR
    // for a file, EPERM for a folder of another user.
    struct Case {
        const char* pszName;
        std::vector<Entry> vecEntries;
        uint32_t uiError;
        size_t uiReady; // levels in place before the failing one
    } cases[] = {
        {"link at backup", {{'d', "w", ""}, {'d', "outside", ""}, {'l', "w/backup", "@/outside"}}, ELOOP, 0},
        {"link at the module folder", {{'d', "w/backup", ""}, {'d', "outside", ""}, {'l', "w/backup/5", "@/outside"}},
         ELOOP, 1},
        {"dangling link at the module folder",
         {{'d', "w/backup", ""}, {'d', "outside", ""}, {'l', "w/backup/5", "@/outside/new"}}, ELOOP, 1},
        {"link to a folder inside the base", {{'d', "w/real", ""}, {'l', "w/backup", "real"}}, ELOOP, 0},
        {"file at backup", {{'d', "w", ""}, {'f', "w/backup", "x"}}, ENOTDIR, 0},
        {"another user's backup folder", {{'d', "w/backup", "", 4321}}, EPERM, 0},
        {"another user's module folder", {{'d', "w/backup", ""}, {'d', "w/backup/5", "", 4321}}, EPERM, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Leaves out the row and not the whole test, so the link and file rows also run without
        // root.
        if (NeedsRoot(c.vecEntries) && ::geteuid() != 0) continue; // folders of other users need root
        const fs::path base = Build(c.vecEntries);
        const Tree before = Snapshot(base);
        std::vector<bool> vecCreated;
        EXPECT_FALSE(OsCreateDirectoryBelow(U(base / "w"), u"backup\\5", &vecCreated));
        EXPECT_EQ(c.uiError, OsGetLastError());
        // The list has an entry for each level in place and none for the one that failed: with a
        // link at backup/5 it holds one entry, for backup.
        EXPECT_EQ(c.uiReady, vecCreated.size());
        EXPECT_EQ(before, Snapshot(base)); // nothing made through the link
    }
}

TEST_F(OsLinkRuleTest, CreateBelowRejectsRelativePartsThatLeaveTheBase) {
    // a\..\b would end up inside the base again and is rejected all the same: the .. part itself
    // is not allowed, wherever it leads. A leading separator of either kind is rejected too.
    const std::u16string cases[] = {u"", u"\\abs", u"/abs", u"a\\..\\b", u"..", u".", u"\\"};
    for (const std::u16string& wstrRelative : cases) {
        // The rows hold only ASCII, so narrowing unit by unit loses nothing.
        SCOPED_TRACE(std::string(wstrRelative.begin(), wstrRelative.end()));
        EXPECT_FALSE(OsCreateDirectoryBelow(m_Dir.WPath(), wstrRelative));
        EXPECT_EQ(OS_ERROR_INVALID_PARAMETER, OsGetLastError());
    }
    EXPECT_FALSE(OsCreateDirectoryBelow(u"", u"a"));
    EXPECT_EQ(OS_ERROR_INVALID_PARAMETER, OsGetLastError());
    // Also shows that the folder a was not made before the .. after it was noticed.
    EXPECT_TRUE(fs::is_empty(m_Dir.Path()));
}

// The hook is asked only for a level about to be made, with that level's
// path; an injected failure stops the walk there.
TEST_F(OsLinkRuleTest, CreateBelowAsksTheHookOnlyForMissingLevels) {
    fs::create_directory(m_Dir / "backup");
    std::vector<std::u16string> vecAsked;
    {
        ScopedOsFault fault([&](OsOp eOp, const std::u16string& wstrPath) -> uint32_t {
            EXPECT_EQ(OsOp::CreateDirectory, eOp);
            vecAsked.push_back(wstrPath);
            return EACCES;
        });
        std::vector<bool> vecCreated;
        // Of the three levels only 5 is asked about: backup exists already, and the failure at 5
        // ends the walk before x.
        EXPECT_FALSE(OsCreateDirectoryBelow(m_Dir.WPath(), u"backup\\5\\x", &vecCreated));
        EXPECT_EQ(static_cast<uint32_t>(EACCES), OsGetLastError());
        // The single false stands for backup, which was there before; the failed level adds no
        // entry.
        EXPECT_EQ(std::vector<bool>{false}, vecCreated);
    }
    EXPECT_EQ(std::vector<std::u16string>{m_Dir.WPath() + u"\\backup\\5"}, vecAsked);
    EXPECT_EQ((Tree{{"backup", "d"}}), Snapshot(m_Dir.Path()));
}

} // namespace
