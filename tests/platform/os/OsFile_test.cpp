// Tests of the file layer: path mapping, the plain services, and the
// crash-safe writer under injected faults.
#include "OsError.h"
#include "OsFault.h"
#include "OsFile.h"

#include "TestWorkDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::u16string U(const std::string& str) { return TestWorkDir::ToU16(str); }

// Takes a std::string rather than a char pointer so that content with a NUL inside survives,
// provided the caller built the string with an explicit length.
std::vector<uint8_t> Bytes(const std::string& str) { return std::vector<uint8_t>(str.begin(), str.end()); }

// Uses stat, which follows symbolic links, so for a link the mode is that of the file it names.
// The mask 07777 drops the file type and keeps the set-id and sticky bits along with the
// permissions.
mode_t ModeOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(0, ::stat(p.c_str(), &st)) << p;
    return st.st_mode & 07777;
}

// Lists one level only, hidden names included, so a leftover temporary file shows up as an extra
// entry. A set makes the comparison independent of the order in which the folder is read.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Open descriptors of the process, to catch a leak on a failure path.
size_t OpenFdCount() {
    // The count includes the descriptor the iterator itself holds on /proc/self/fd. That adds the
    // same amount to each call, so only the difference between two calls means anything.
    size_t uiCount = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++uiCount;
    }
    return uiCount;
}

// GoogleTest builds a new fixture object for each test, so tests share no files. The tests that
// pass relative paths also need m_Dir to make its folder the current directory.
class OsFileTest : public ::testing::Test {
protected:
    TestWorkDir m_Dir;
    // Joins with a backslash on purpose: a path built here also has to pass through the separator
    // mapping before it reaches the file system.
    std::u16string W(const std::string& strName) const { return m_Dir.WPath() + u"\\" + U(strName); }
};

// ---------------------------------------------------------------- paths

TEST(OsToSystemPathTest, MapsBackslashesAndEncodesUtf8) {
    // The last row needs two UTF-16 units, D83D DE00, to be joined into U+1F600 and encoded as the
    // four bytes F0 9F 98 80. Encoding each unit by itself would give six bytes and fail.
    struct Case {
        const char* pszName;
        std::u16string wstrIn;
        std::string strOut;
    } cases[] = {
        {"backslashes", u".\\a\\b.cfg", "./a/b.cfg"},
        {"slashes kept", u"/var/lib/x", "/var/lib/x"},
        {"two-byte", u"caf\u00e9", "caf\xc3\xa9"},
        {"three-byte", u"\u20ac", "\xe2\x82\xac"},
        {"surrogate pair", u"\U0001F600\\x", "\xf0\x9f\x98\x80/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Starts non-empty so that a conversion which appended to the output instead of replacing
        // it would be caught.
        std::string strOut = "old";
        ASSERT_TRUE(OsToSystemPath(c.wstrIn, strOut));
        EXPECT_EQ(c.strOut, strOut);
    }
}

TEST(OsToSystemPathTest, RejectsMalformedOrEmptyPaths) {
    // Two kinds of refusal are kept apart: paths that are empty or contain a NUL are invalid
    // parameters, while unpaired or reversed surrogates are translation errors. The NUL row passes
    // length 3 because the plain literal constructor would stop at the NUL and test only "a".
    struct Case {
        const char* pszName;
        std::u16string wstrIn;
        uint32_t uiError;
    } cases[] = {
        {"empty", u"", OS_ERROR_INVALID_PARAMETER},
        {"embedded NUL", std::u16string(u"a\0b", 3), OS_ERROR_INVALID_PARAMETER},
        {"lone high surrogate at end", u"ab\xd83d", OS_ERROR_NO_UNICODE_TRANSLATION},
        {"high surrogate then letter", std::u16string{0xD83D, u'x'}, OS_ERROR_NO_UNICODE_TRANSLATION},
        {"lone low surrogate", std::u16string{u'a', 0xDE00}, OS_ERROR_NO_UNICODE_TRANSLATION},
        {"reversed pair", std::u16string{0xDE00, 0xD83D}, OS_ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Neighbouring rows expect the same code, so without this reset a call that failed to set
        // the error could pass on the value left by the row before.
        OsSetLastError(0);
        // A failed conversion must leave the output alone; OsReadWholeFile, by contrast, must
        // empty its output when it fails.
        std::string strOut = "unchanged";
        EXPECT_FALSE(OsToSystemPath(c.wstrIn, strOut));
        EXPECT_EQ(c.uiError, OsGetLastError());
        EXPECT_EQ("unchanged", strOut);
    }
}

TEST_F(OsFileTest, RelativeBackslashPathReachesTheFile) {
    fs::create_directory(m_Dir / "sub");
    TestWorkDir::WriteBytes(m_Dir / "sub" / "f.cfg", "abc");
    std::vector<uint8_t> vecBytes;
    // The path has no folder prefix beyond the dot, so this succeeds only while the current
    // directory is the one m_Dir manages.
    ASSERT_TRUE(OsReadWholeFile(u".\\sub\\f.cfg", vecBytes));
    EXPECT_EQ(Bytes("abc"), vecBytes);
}

// ---------------------------------------------------------------- queries

TEST_F(OsFileTest, AttributesAndAccessTellFilesFoldersAndMissingPaths) {
    TestWorkDir::WriteBytes(m_Dir / "file", "x");
    fs::create_directory(m_Dir / "folder");
    EXPECT_EQ(OS_FILE_ATTRIBUTE_NORMAL, OsGetFileAttributes(W("file")));
    EXPECT_EQ(OS_FILE_ATTRIBUTE_DIRECTORY, OsGetFileAttributes(W("folder")));
    EXPECT_EQ(0, OsAccess(W("file"), 0));
    EXPECT_EQ(0, OsAccess(W("file"), 6));
    EXPECT_EQ(0, OsAccess(W("folder"), 0));

    OsSetLastError(0);
    EXPECT_EQ(OS_INVALID_FILE_ATTRIBUTES, OsGetFileAttributes(W("missing")));
    // Failures of the file system are reported as plain errno values; the cast only matches the
    // signed macro to the unsigned error code.
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), OsGetLastError());
    OsSetLastError(0);
    EXPECT_EQ(-1, OsAccess(W("missing"), 0));
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), OsGetLastError());
    OsSetLastError(0);
    EXPECT_EQ(-1, OsAccess(W("file"), 1)); // execute is not an access mode here
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), OsGetLastError());
}

// ---------------------------------------------------------------- reading

TEST_F(OsFileTest, ReadWholeFileReturnsEveryByte) {
    // The explicit length of 6 keeps the bytes after the NUL. The CR LF pair and 0xFF would expose
    // any text-mode translation or early end of input.
    std::string strContent("a\0b\r\n\xff", 6);
    std::string strLarge(100000, 'q'); // beyond any single read's chunk
    TestWorkDir::WriteBytes(m_Dir / "small", strContent);
    TestWorkDir::WriteBytes(m_Dir / "large", strLarge);
    TestWorkDir::WriteBytes(m_Dir / "empty", "");
    // One vector serves all three reads and starts with stale bytes, so each read has to replace
    // the content. The empty file comes last, when the vector still holds 100000 bytes that must
    // go.
    std::vector<uint8_t> vecBytes{1, 2, 3};
    ASSERT_TRUE(OsReadWholeFile(W("small"), vecBytes));
    EXPECT_EQ(Bytes(strContent), vecBytes);
    ASSERT_TRUE(OsReadWholeFile(W("large"), vecBytes));
    EXPECT_EQ(Bytes(strLarge), vecBytes);
    ASSERT_TRUE(OsReadWholeFile(W("empty"), vecBytes));
    EXPECT_TRUE(vecBytes.empty());
}

TEST_F(OsFileTest, ReadWholeFileNamesTheFailedStep) {
    TestWorkDir::WriteBytes(m_Dir / "file", "content");
    fs::create_directory(m_Dir / "folder");
    // In the injected rows uiError is both the code the hook returns and the code expected back;
    // in the first two rows the file system has to cause the failure. POSIX lets a folder be
    // opened read-only and fails only at the read, yet the folder row demands that the refusal be
    // reported as OpenRead.
    struct Case {
        const char* pszName;
        std::string strFile;
        OsOp eInject; // OsOp::Copy: nothing injected
        OsOp eStep;
        uint32_t uiError;
    } cases[] = {
        {"missing", "missing", OsOp::Copy, OsOp::OpenRead, ENOENT},
        {"folder", "folder", OsOp::Copy, OsOp::OpenRead, EISDIR},
        {"open fault", "file", OsOp::OpenRead, OsOp::OpenRead, EACCES},
        {"read fault", "file", OsOp::Read, OsOp::Read, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
            return eOp == c.eInject ? c.uiError : 0;
        });
        std::vector<uint8_t> vecBytes{9};
        // Delete is not an expected step in any row, so if the call left eStep unset the
        // comparison below would fail.
        OsOp eStep = OsOp::Delete;
        EXPECT_FALSE(OsReadWholeFile(W(c.strFile), vecBytes, &eStep));
        EXPECT_TRUE(vecBytes.empty());
        EXPECT_EQ(c.eStep, eStep);
        EXPECT_EQ(c.uiError, OsGetLastError());
    }
}

// ---------------------------------------------------------------- atomic write

TEST_F(OsFileTest, AtomicWriteCreatesOwnerOnlyFile) {
    const std::string strContent = "new content";
    for (bool bWriteThrough : {false, true}) {
        SCOPED_TRACE(bWriteThrough ? "write-through" : "buffered");
        const std::string strName = bWriteThrough ? "wt.cfg" : "plain.cfg";
        size_t uiWritten = 0;
        ASSERT_TRUE(OsWriteFileAtomic(W(strName), strContent.data(), strContent.size(), bWriteThrough, &uiWritten));
        EXPECT_EQ(strContent.size(), uiWritten);
        EXPECT_EQ(Bytes(strContent), TestWorkDir::ReadBytes(m_Dir / strName));
        // With no earlier file to take a mode from, the result is readable and writable by its
        // owner alone. When a file is being replaced, its own mode wins instead.
        EXPECT_EQ(0600u, ModeOf(m_Dir / strName));
    }
    // Comparing the whole listing, not just looking for the two names, is what proves the
    // temporary files are gone.
    EXPECT_EQ((std::set<std::string>{"plain.cfg", "wt.cfg"}), Entries(m_Dir.Path()));
}

TEST_F(OsFileTest, AtomicWriteReplacesAndKeepsMode) {
    // The old content is longer than the new, so a writer that overwrote in place without
    // truncating would leave a visible tail.
    TestWorkDir::WriteBytes(m_Dir / "t.cfg", "a much longer old content than the new one");
    // 0644 differs from the 0600 given to new files, so the later check passes only if the mode
    // was carried over from the replaced file.
    ASSERT_EQ(0, ::chmod((m_Dir / "t.cfg").c_str(), 0644));
    ASSERT_TRUE(OsWriteFileAtomic(W("t.cfg"), "short", 5, false, nullptr));
    EXPECT_EQ(Bytes("short"), TestWorkDir::ReadBytes(m_Dir / "t.cfg"));
    EXPECT_EQ(0644u, ModeOf(m_Dir / "t.cfg"));
    // A null data pointer is accepted when the size is 0, and the result is an empty file, not an
    // untouched one.
    ASSERT_TRUE(OsWriteFileAtomic(W("t.cfg"), nullptr, 0, true, nullptr)); // empty content is a valid file
    EXPECT_TRUE(TestWorkDir::ReadBytes(m_Dir / "t.cfg").empty());
    EXPECT_EQ((std::set<std::string>{"t.cfg"}), Entries(m_Dir.Path()));
}

// The heart of crash safety: whichever step fails, the old file is intact
// byte for byte and no temporary file is left behind.
TEST_F(OsFileTest, AtomicWriteFailureLeavesTargetUntouched) {
    // Three letters, a NUL and seven letters make 11 bytes; the explicit length keeps the part
    // after the NUL in the comparison.
    const std::string strOld("old\0content", 11);
    struct Case {
        const char* pszName;
        OsOp eInject;
        bool bWriteThrough;
        uint32_t uiError;
    } cases[] = {
        {"create temp", OsOp::OpenWrite, false, EACCES},
        {"write", OsOp::Write, false, ENOSPC},
        {"write, write-through", OsOp::Write, true, ENOSPC},
        {"flush", OsOp::Flush, false, EIO},
        {"flush, write-through", OsOp::Flush, true, EIO},
        {"rename", OsOp::Rename, false, EXDEV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        TestWorkDir::WriteBytes(m_Dir / "t.cfg", strOld);
        const std::u16string wstrTarget = W("t.cfg");
        // Declared before the hook that captures it by reference, so it outlives the hook. The
        // same order holds for wstrTarget.
        std::vector<OsOp> vecAsked;
        ScopedOsFault fault([&](OsOp eOp, const std::u16string& wstrPath) -> uint32_t {
            // The hook is given the target path in the caller's spelling at each step, even while
            // the work is being done on the temporary file. Hooks that filter by path can rely on
            // this.
            EXPECT_EQ(wstrTarget, wstrPath);
            vecAsked.push_back(eOp);
            return eOp == c.eInject ? c.uiError : 0;
        });
        OsOp eStep = OsOp::Delete;
        // Taken just before the call, so the comparison after it covers exactly one failed write,
        // and a temporary file left open would raise the count by one.
        const size_t uiFds = OpenFdCount();
        EXPECT_FALSE(OsWriteFileAtomic(wstrTarget, "replacement", 11, c.bWriteThrough, nullptr, &eStep));
        EXPECT_EQ(uiFds, OpenFdCount());
        EXPECT_EQ(c.eInject, eStep);
        EXPECT_EQ(c.uiError, OsGetLastError());
        // In the "write" row, for example, the hook sees OpenWrite and then Write, and the list
        // must end there; a later Flush or Rename would become the last entry.
        EXPECT_EQ(c.eInject, vecAsked.back()); // nothing was tried after the failed step
        EXPECT_EQ(Bytes(strOld), TestWorkDir::ReadBytes(m_Dir / "t.cfg"));
        EXPECT_EQ((std::set<std::string>{"t.cfg"}), Entries(m_Dir.Path()));
    }
}

TEST_F(OsFileTest, AtomicWriteAsksEveryStepInOrder) {
    // Write-through, or the folder flush asked for alone, adds the flush of
    // the folder after the rename.
    for (int iMode = 0; iMode < 3; ++iMode) {
        // Mode 0 sets neither flag, mode 1 only write-through and mode 2 only the folder option,
        // so the two ways of asking for the folder flush are tested separately. Mode 0 creates
        // t.cfg and the later modes replace it, so creating and replacing must ask for the same
        // steps.
        const bool bWriteThrough = iMode == 1;
        OsWriteOptions options;
        options.bFlushFolder = iMode == 2;
        SCOPED_TRACE(iMode == 0 ? "buffered" : iMode == 1 ? "write-through" : "folder flush");
        std::vector<OsOp> vecAsked;
        ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
            vecAsked.push_back(eOp);
            // Returning 0 lets the real operation go ahead, so the hook records the order without
            // changing the outcome.
            return 0;
        });
        ASSERT_TRUE(OsWriteFileAtomic(W("t.cfg"), "x", 1, bWriteThrough, nullptr, nullptr, options));
        // The order carries the crash safety: data must be flushed before the rename, or a crash
        // could leave the target name on a file whose content never reached the disk.
        std::vector<OsOp> vecExpected{OsOp::OpenWrite, OsOp::Write, OsOp::Flush, OsOp::Rename};
        if (iMode != 0) vecExpected.push_back(OsOp::Flush); // the folder
        EXPECT_EQ(vecExpected, vecAsked);
    }
}

TEST_F(OsFileTest, AtomicWriteFolderFlushFailureComesAfterTheRename) {
    TestWorkDir::WriteBytes(m_Dir / "t.cfg", "old");
    int iFlushes = 0;
    ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
        // The counter advances only on Flush, because && stops at other operations. The first
        // flush, of the temporary file, gets 0 and goes through; the second, of the folder, gets
        // EIO.
        return eOp == OsOp::Flush && ++iFlushes == 2 ? EIO : 0;
    });
    OsOp eStep = OsOp::Delete;
    EXPECT_FALSE(OsWriteFileAtomic(W("t.cfg"), "new", 3, true, nullptr, &eStep));
    // Flush is reported here although the target already has the new content, while a failed flush
    // of the temporary file reports the same step with the old content in place. The step alone
    // does not tell a caller which content is on disk.
    EXPECT_EQ(OsOp::Flush, eStep);
    EXPECT_EQ(static_cast<uint32_t>(EIO), OsGetLastError());
    EXPECT_EQ(Bytes("new"), TestWorkDir::ReadBytes(m_Dir / "t.cfg")); // complete, not durable
    EXPECT_EQ((std::set<std::string>{"t.cfg"}), Entries(m_Dir.Path()));
}

TEST_F(OsFileTest, AtomicWriteRefusesUnusableTargets) {
    fs::create_directory(m_Dir / "folder");
    // No fault is injected; these refusals come from the paths themselves. All of them, even the
    // empty path, are reported as the OpenWrite step, so a caller sees one step for a target that
    // cannot be written.
    struct Case {
        const char* pszName;
        std::u16string wstrPath;
        uint32_t uiError;
    } cases[] = {
        {"missing folder", W("nofolder\\t.cfg"), ENOENT},
        {"target is a folder", W("folder"), EISDIR},
        {"trailing separator", W("folder\\"), EISDIR},
        {"empty path", u"", OS_ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        OsOp eStep = OsOp::Delete;
        EXPECT_FALSE(OsWriteFileAtomic(c.wstrPath, "x", 1, false, nullptr, &eStep));
        EXPECT_EQ(OsOp::OpenWrite, eStep);
        EXPECT_EQ(c.uiError, OsGetLastError());
    }
    EXPECT_EQ((std::set<std::string>{"folder"}), Entries(m_Dir.Path()));
    // The listing above would not show a temporary file placed inside the folder that was named as
    // the target, so the folder is checked as well.
    EXPECT_TRUE(fs::is_empty(m_Dir / "folder"));
}

TEST_F(OsFileTest, AtomicWriteRefusesReadOnlyTarget) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    TestWorkDir::WriteBytes(m_Dir / "ro.cfg", "old");
    // A rename needs write permission on the folder, not on the file it replaces, so the file's
    // read-only mode would not stop the replacement by itself. The refusal expected below has to
    // come from a check of the target.
    ASSERT_EQ(0, ::chmod((m_Dir / "ro.cfg").c_str(), 0444));
    OsOp eStep = OsOp::Delete;
    EXPECT_FALSE(OsWriteFileAtomic(W("ro.cfg"), "new", 3, false, nullptr, &eStep));
    EXPECT_EQ(OsOp::OpenWrite, eStep);
    EXPECT_EQ(static_cast<uint32_t>(EACCES), OsGetLastError());
    EXPECT_EQ(Bytes("old"), TestWorkDir::ReadBytes(m_Dir / "ro.cfg"));
}

TEST_F(OsFileTest, AtomicWriteInCurrentDirectoryByBareName) {
    // The name has no folder part, yet write-through also flushes the folder, so the writer has to
    // take the current directory as the folder to flush.
    ASSERT_TRUE(OsWriteFileAtomic(u"bare.cfg", "abc", 3, true, nullptr));
    EXPECT_EQ(Bytes("abc"), TestWorkDir::ReadBytes(m_Dir / "bare.cfg"));
    EXPECT_EQ((std::set<std::string>{"bare.cfg"}), Entries(m_Dir.Path()));
}

// ---------------------------------------------------------------- symbolic links

// Both writers of a whole file, applied to a target path; the new content is
// "new content" either way.
struct Writer {
    const char* pszName;
    // Both paths are passed to each writer so that one loop can drive them all; the atomic write
    // ignores the source. The lambdas capture nothing, which is what lets them convert to this
    // plain function pointer.
    bool (*pfnWrite)(const std::u16string& wstrTarget, const std::u16string& wstrSource);
};
// Some tests skip an entry by comparing its name with "copy, fail if exists", so renaming that
// entry here means changing those tests too.
const Writer kWriters[] = {
    {"atomic write", [](const std::u16string& wstrTarget, const std::u16string&) {
         // The text and its length of 11 must match what the tests write to the "source" file,
         // since one expectation serves both the write and the copies.
         return OsWriteFileAtomic(wstrTarget, "new content", 11, true, nullptr);
     }},
    {"copy", [](const std::u16string& wstrTarget, const std::u16string& wstrSource) {
         return OsCopyFile(wstrSource, wstrTarget, false);
     }},
    {"copy, fail if exists", [](const std::u16string& wstrTarget, const std::u16string& wstrSource) {
         return OsCopyFile(wstrSource, wstrTarget, true);
     }},
};

struct Link {
    std::string strPath; // relative to the case's folder
    std::string strText; // "@" at the start stands for the case's folder (an absolute link)
};

class OsFileLinkTest : public OsFileTest {
protected:
    // The source lies beside the case folders, not in them, so it does not appear when a test
    // lists a case's folder.
    OsFileLinkTest() { TestWorkDir::WriteBytes(m_Dir / "source", "new content"); }

    // A fresh folder with a subfolder "sub" and the links; returns the folder.
    fs::path MakeCase(const std::string& strCase, const std::vector<Link>& vecLinks) {
        const fs::path base = m_Dir / strCase;
        fs::create_directories(base / "sub");
        // A symbolic link can be created before the thing it names, which is how dangling links
        // and loops are built. The folder holding the link must exist, so strPath may lie only in
        // the case's folder or in "sub".
        for (const Link& link : vecLinks) fs::create_symlink(LinkText(base, link), base / link.strPath);
        return base;
    }
    static std::string LinkText(const fs::path& base, const Link& link) {
        // With a base of /tmp/case3, "@/sub/real.cfg" becomes /tmp/case3/sub/real.cfg. The text
        // cannot be written out in the tables because the folder is known only at run time.
        return link.strText[0] == '@' ? base.string() + link.strText.substr(1) : link.strText;
    }
    // Every link is still a link with its own text.
    static void ExpectLinksKept(const fs::path& base, const std::vector<Link>& vecLinks) {
        for (const Link& link : vecLinks) {
            SCOPED_TRACE(link.strPath);
            // fs::is_symlink looks at the entry itself without following it. A writer that renamed
            // its temporary file over the link would leave a regular file here and fail.
            EXPECT_TRUE(fs::is_symlink(base / link.strPath));
            EXPECT_EQ(LinkText(base, link), fs::read_symlink(base / link.strPath).string());
        }
    }
    std::u16string Source() const { return W("source"); }
};

struct LinkCase {
    const char* pszName;
    std::vector<Link> vecLinks;
    std::string strTarget; // the path written, relative to the case's folder
    std::string strNamed;  // the file the links name
};

// Rewriting a configuration through a link updates the file it names, keeps
// that file's mode, and leaves the link (and no temporary file) behind.
TEST_F(OsFileLinkTest, ReplacingThroughALinkUpdatesTheNamedFile) {
    // Link text is read relative to the folder holding the link. In the chain, t.cfg leads to l2,
    // l2 to sub/l3, and the "real.cfg" in sub/l3 is then looked up in sub, giving sub/real.cfg and
    // not a file in the top folder.
    const LinkCase cases[] = {
        {"link beside the file", {{"t.cfg", "real.cfg"}}, "t.cfg", "real.cfg"},
        {"chain of links", {{"t.cfg", "l2"}, {"l2", "sub/l3"}, {"sub/l3", "real.cfg"}}, "t.cfg", "sub/real.cfg"},
        {"relative to the link's folder", {{"sub/t.cfg", "../real.cfg"}}, "sub/t.cfg", "real.cfg"},
        {"absolute link", {{"t.cfg", "@/sub/real.cfg"}}, "t.cfg", "sub/real.cfg"},
        {"through a linked folder", {{"dir", "sub"}, {"sub/t.cfg", "real.cfg"}}, "dir/t.cfg", "sub/real.cfg"},
    };
    int iCase = 0;
    for (const LinkCase& c : cases) {
        for (const Writer& writer : kWriters) {
            if (std::string(writer.pszName) == "copy, fail if exists") continue; // the named file exists
            SCOPED_TRACE(std::string(c.pszName) + ", " + writer.pszName);
            // The number grows with each run, not each case, so no writer sees files left by
            // another. Five cases with two writers use case0 to case9.
            const fs::path base = MakeCase("case" + std::to_string(iCase++), c.vecLinks);
            TestWorkDir::WriteBytes(base / c.strNamed, "old content, longer");
            // 0640 is not the mode of a new file, so finding it afterwards shows that it was taken
            // from the named file and not from a default.
            ASSERT_EQ(0, ::chmod((base / c.strNamed).c_str(), 0640));
            // Both folders are recorded because the link and the file it names may be in different
            // ones, and a temporary file could be left in either.
            const std::set<std::string> setTop = Entries(base), setSub = Entries(base / "sub");

            ASSERT_TRUE(writer.pfnWrite(U((base / c.strTarget).string()), Source()));
            EXPECT_EQ(Bytes("new content"), TestWorkDir::ReadBytes(base / c.strNamed));
            EXPECT_FALSE(fs::is_symlink(base / c.strNamed));
            EXPECT_EQ(0640u, ModeOf(base / c.strNamed));
            ExpectLinksKept(base, c.vecLinks);
            EXPECT_EQ(setTop, Entries(base));
            EXPECT_EQ(setSub, Entries(base / "sub"));
        }
    }
}

// A link whose file does not exist yet: the file is created where it points,
// as a new file (owner only), and the link then names it.
TEST_F(OsFileLinkTest, DanglingLinkGetsTheFileItNames) {
    const LinkCase cases[] = {
        {"into a subfolder", {{"t.cfg", "sub/new.cfg"}}, "t.cfg", "sub/new.cfg"},
        {"chain ending nowhere", {{"t.cfg", "l2"}, {"l2", "new.cfg"}}, "t.cfg", "new.cfg"},
        {"absolute", {{"t.cfg", "@/sub/new.cfg"}}, "t.cfg", "sub/new.cfg"},
    };
    int iCase = 0;
    for (const LinkCase& c : cases) {
        // The copy that fails if the target exists takes part here: a link whose file is missing
        // does not count as an existing target.
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE(std::string(c.pszName) + ", " + writer.pszName);
            const fs::path base = MakeCase("case" + std::to_string(iCase++), c.vecLinks);
            ASSERT_TRUE(writer.pfnWrite(U((base / c.strTarget).string()), Source()));
            EXPECT_EQ(Bytes("new content"), TestWorkDir::ReadBytes(base / c.strTarget)); // read through the link
            EXPECT_FALSE(fs::is_symlink(base / c.strNamed));
            EXPECT_EQ(0600u, ModeOf(base / c.strNamed));
            ExpectLinksKept(base, c.vecLinks);
        }
    }
}

TEST_F(OsFileLinkTest, UnfollowableLinksAreRefusedAndKept) {
    struct Case {
        const char* pszName;
        std::vector<Link> vecLinks;
        uint32_t uiError;
    };
    // The third row also dangles, but the folder it points into is missing, so nothing can be
    // created and the result is ENOENT. The writers create the missing file, not missing folders.
    const Case cases[] = {
        {"link to itself", {{"t.cfg", "t.cfg"}}, ELOOP},
        {"loop of two", {{"t.cfg", "l2"}, {"l2", "t.cfg"}}, ELOOP},
        {"into a missing folder", {{"t.cfg", "nofolder/x.cfg"}}, ENOENT},
        {"to a folder", {{"t.cfg", "sub"}}, EISDIR},
    };
    int iCase = 0;
    for (const Case& c : cases) {
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE(std::string(c.pszName) + ", " + writer.pszName);
            const fs::path base = MakeCase("case" + std::to_string(iCase++), c.vecLinks);
            const std::set<std::string> setTop = Entries(base);
            OsSetLastError(0);
            EXPECT_FALSE(writer.pfnWrite(U((base / "t.cfg").string()), Source()));
            // The same code is expected from each writer, so the copy that fails if the target
            // exists must report ELOOP or EISDIR here and not EEXIST.
            EXPECT_EQ(c.uiError, OsGetLastError());
            ExpectLinksKept(base, c.vecLinks);
            EXPECT_EQ(setTop, Entries(base));
            // For the link to a folder this shows that the writer did not follow it and put a file
            // inside.
            EXPECT_TRUE(fs::is_empty(base / "sub"));
        }
    }
}

// A privileged writer (a service rewriting a user's file) keeps the file's
// owner and group, and the set-id bits that a change of owner clears.
TEST_F(OsFileTest, ReplacingKeepsTheOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only a privileged caller can set another owner";
    TestWorkDir::WriteBytes(m_Dir / "source", "new content");
    for (const Writer& writer : kWriters) {
        if (std::string(writer.pszName) == "copy, fail if exists") continue;
        SCOPED_TRACE(writer.pszName);
        TestWorkDir::WriteBytes(m_Dir / "t.cfg", "old");
        // Numeric ids need no matching account. The two differ from each other, so owner and group
        // swapped by mistake would be noticed.
        ASSERT_EQ(0, ::chown((m_Dir / "t.cfg").c_str(), 4321, 4322));
        // Set after chown because a change of owner can clear the set-id bits. 02640 is the
        // set-group-id bit on top of 0640, and the writers face the same ordering when they
        // restore the file.
        ASSERT_EQ(0, ::chmod((m_Dir / "t.cfg").c_str(), 02640));
        ASSERT_TRUE(writer.pfnWrite(W("t.cfg"), W("source")));
        struct stat st;
        ASSERT_EQ(0, ::stat((m_Dir / "t.cfg").c_str(), &st));
        EXPECT_EQ(4321u, st.st_uid);
        EXPECT_EQ(4322u, st.st_gid);
        EXPECT_EQ(02640u, st.st_mode & 07777);
        EXPECT_EQ(Bytes("new content"), TestWorkDir::ReadBytes(m_Dir / "t.cfg"));
    }
}

// ---------------------------------------------------------------- copy

TEST_F(OsFileTest, CopyFileCopiesAndHonoursFailIfExists) {
    std::string strSource(200000, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats, starting 0, 7,
    // 14; NULs and bytes above 127 are therefore copied too.
    for (size_t i = 0; i < strSource.size(); ++i) strSource[i] = static_cast<char>(i * 7);
    TestWorkDir::WriteBytes(m_Dir / "src", strSource);
    ASSERT_TRUE(OsCopyFile(W("src"), W("dst"), true));
    EXPECT_EQ(Bytes(strSource), TestWorkDir::ReadBytes(m_Dir / "dst"));
    EXPECT_EQ(0600u, ModeOf(m_Dir / "dst"));

    TestWorkDir::WriteBytes(m_Dir / "dst", "keep");
    // A mode other than 0600 lets the replacing copy further down show that it keeps the mode of
    // the target it replaces.
    ASSERT_EQ(0, ::chmod((m_Dir / "dst").c_str(), 0640));
    EXPECT_FALSE(OsCopyFile(W("src"), W("dst"), true));
    EXPECT_EQ(static_cast<uint32_t>(EEXIST), OsGetLastError());
    EXPECT_EQ(Bytes("keep"), TestWorkDir::ReadBytes(m_Dir / "dst"));

    ASSERT_TRUE(OsCopyFile(W("src"), W("dst"), false));
    EXPECT_EQ(Bytes(strSource), TestWorkDir::ReadBytes(m_Dir / "dst"));
    EXPECT_EQ(0640u, ModeOf(m_Dir / "dst"));
    EXPECT_EQ((std::set<std::string>{"src", "dst"}), Entries(m_Dir.Path()));
}

TEST_F(OsFileTest, CopyFileFailuresLeaveTargetUntouched) {
    TestWorkDir::WriteBytes(m_Dir / "src", "source");
    fs::create_directory(m_Dir / "folder");
    // The last two rows inject Write and Rename, so they hold only as long as the copy consults
    // the hook at those steps, as the atomic writer does.
    struct Case {
        const char* pszName;
        std::string strSource;
        OsOp eInject; // OsOp::Delete: nothing injected
        uint32_t uiError;
    } cases[] = {
        {"missing source", "missing", OsOp::Delete, ENOENT},
        {"source is a folder", "folder", OsOp::Delete, EISDIR},
        {"copy refused", "src", OsOp::Copy, EACCES},
        {"write fails", "src", OsOp::Write, ENOSPC},
        {"rename fails", "src", OsOp::Rename, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        TestWorkDir::WriteBytes(m_Dir / "dst", "old");
        ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
            return eOp == c.eInject ? c.uiError : 0;
        });
        const size_t uiFds = OpenFdCount();
        EXPECT_FALSE(OsCopyFile(W(c.strSource), W("dst"), false));
        EXPECT_EQ(uiFds, OpenFdCount()); // neither the source nor the temporary file stays open
        EXPECT_EQ(c.uiError, OsGetLastError());
        // Checked for failures before any data is written as well as for those at the write and
        // the rename, so the old target has to survive until the rename succeeds.
        EXPECT_EQ(Bytes("old"), TestWorkDir::ReadBytes(m_Dir / "dst"));
        EXPECT_EQ((std::set<std::string>{"src", "dst", "folder"}), Entries(m_Dir.Path()));
    }
}

// ---------------------------------------------------------------- delete, folders, cwd

TEST_F(OsFileTest, DeleteFileRemovesFilesOnly) {
    TestWorkDir::WriteBytes(m_Dir / "f", "x");
    fs::create_directory(m_Dir / "folder");
    EXPECT_TRUE(OsDeleteFile(W("f")));
    EXPECT_FALSE(fs::exists(m_Dir / "f"));
    EXPECT_FALSE(OsDeleteFile(W("f")));
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), OsGetLastError());
    // Only the refusal is checked, not its code: for unlink on a folder POSIX names EPERM, while
    // Linux returns EISDIR.
    EXPECT_FALSE(OsDeleteFile(W("folder")));
    EXPECT_TRUE(fs::is_directory(m_Dir / "folder"));
}

TEST_F(OsFileTest, CreateDirectoryOneLevel) {
    // This call returns 0 or -1 and leaves the reason in the last error, whereas
    // OsCreateDirectoryTree returns the error code itself.
    EXPECT_EQ(0, OsCreateDirectory(W("d")));
    EXPECT_TRUE(fs::is_directory(m_Dir / "d"));
    EXPECT_EQ(0700u, ModeOf(m_Dir / "d"));
    EXPECT_EQ(-1, OsCreateDirectory(W("d")));
    EXPECT_EQ(static_cast<uint32_t>(EEXIST), OsGetLastError());
    // The parent x does not exist and must not be created on the way; making several levels is
    // left to OsCreateDirectoryTree.
    EXPECT_EQ(-1, OsCreateDirectory(W("x\\y")));
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), OsGetLastError());
}

TEST_F(OsFileTest, CreateDirectoryTree) {
    TestWorkDir::WriteBytes(m_Dir / "file", "x");
    fs::create_directory(m_Dir / "have");
    // The rows share one folder and depend on their order: "again" gets EEXIST because "all new"
    // has just made the path. Existing folders on the way are accepted, and EEXIST is returned
    // only when the whole path is already a folder. A file in any position, the last included,
    // gives ENOTDIR.
    struct Case {
        const char* pszName;
        std::string strPath;
        int iResult;
    } cases[] = {
        {"all new", "a\\b\\c", 0},
        {"again", "a\\b\\c", EEXIST},
        {"below existing", "have\\n", 0},
        {"trailing and doubled separators", "p\\\\q\\", 0},
        {"through a file", "file\\sub", ENOTDIR},
        {"is a file", "file", ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(c.iResult, OsCreateDirectoryTree(W(c.strPath)));
        if (c.iResult != 0) {
            EXPECT_EQ(static_cast<uint32_t>(c.iResult), OsGetLastError());
        }
    }
    EXPECT_TRUE(fs::is_directory(m_Dir / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(m_Dir / "have" / "n"));
    EXPECT_TRUE(fs::is_directory(m_Dir / "p" / "q"));
}

TEST_F(OsFileTest, CurrentDirectoryIsTheWorkingFolder) {
    std::u16string wstrCwd;
    ASSERT_TRUE(OsGetCurrentDirectory(wstrCwd));
    EXPECT_EQ(U(fs::current_path().string()), wstrCwd);

    // Installed only after the successful query above, since from here on the hook refuses each
    // request for the current directory.
    ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t {
        return eOp == OsOp::GetCurrentDirectory ? EACCES : 0;
    });
    std::u16string wstrUnchanged = u"unchanged";
    EXPECT_FALSE(OsGetCurrentDirectory(wstrUnchanged));
    EXPECT_EQ(u"unchanged", wstrUnchanged);
    EXPECT_EQ(static_cast<uint32_t>(EACCES), OsGetLastError());
}

// ---------------------------------------------------------------- fault hook

TEST(OsFaultTest, HookIsAskedOnlyWhileInstalled) {
    EXPECT_EQ(0u, OsCheckFault(OsOp::Write, u"p"));
    {
        // The hook receives both the operation and the path, so a fault can be aimed at one step
        // on one file. The checks below change one of the two at a time and expect 0.
        ScopedOsFault fault([](OsOp eOp, const std::u16string& wstrPath) -> uint32_t {
            return eOp == OsOp::Write && wstrPath == u"p" ? 28u : 0u;
        });
        EXPECT_EQ(28u, OsCheckFault(OsOp::Write, u"p"));
        EXPECT_EQ(0u, OsCheckFault(OsOp::Write, u"q"));
        EXPECT_EQ(0u, OsCheckFault(OsOp::Read, u"p"));
    }
    // Leaving the block destroyed the ScopedOsFault and with it the hook, so a fault cannot leak
    // into a later test.
    EXPECT_EQ(0u, OsCheckFault(OsOp::Write, u"p"));
}

TEST(OsFaultTest, ThrowingHookFailsWithTheDefaultCode) {
    // Throws an int, which no handler for std::exception would catch. OsCheckFault must stop any
    // exception and turn it into the default code, so that a broken hook appears as a failed
    // operation and does not unwind through the file layer.
    ScopedOsFault fault([](OsOp, const std::u16string&) -> uint32_t { throw 1; });
    EXPECT_EQ(OS_ERROR_INJECTED_DEFAULT, OsCheckFault(OsOp::Delete, u"p"));
}

} // namespace
