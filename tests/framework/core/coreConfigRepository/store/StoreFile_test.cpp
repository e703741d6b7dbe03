// The store-file path every store shares: read (plain or decrypted), parse
// with the store's records, print with or without the declaration, save
// crash-safely with the save-failure record.
#include "store/StoreFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LogRecord.h"
#include "OsFault.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "util_OrvaDataCrypto.h"

namespace {

constexpr char16_t kSource[] = u"StoreFileTest";
// The declaration has a blank before its closing ?> and ends in CR LF, while the printed elements
// end in LF alone. The tests compare bytes, so both details count.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// Fields not set here keep the defaults of StoreFileFormat, and the tests rely on two of them: the
// declaration is printed and the file is encrypted. With a null root name any root element is
// accepted.
StoreFileFormat TestFormat(const char* pszRootName = "Store") {
    StoreFileFormat format;
    format.pszRootName = pszRootName;
    format.pwszModule = LOG_MODULE_CCR;
    format.pwszSource = kSource;
    format.pwszParseLabel = u"store.cfg";
    return format;
}

// Looks up records under the source that TestFormat sets. Records written to a module other than
// LOG_MODULE_CCR have to be asked for separately, as the module test below does.
std::vector<Rec> Records(const LogCapture& capture) { return CcrRecords(capture, kSource); }

const Rec kNoRoot{3, kSource, u"store.cfg parse failed. There's no root element"};

// GoogleTest builds a new fixture for every test, so each one starts with its own folder and its
// own capture.
class StoreFileTest : public ::testing::Test {
protected:
    void SetUp() override { m_capture.SetDefaultLevel(2); }
    TestWorkDir m_dir;
    LogCapture m_capture;
};

// NoRoot and Malformed are kept apart by outcome and by records: a missing root writes one line, a
// syntax error three. An empty text counts as NoRoot, although a text without any markup is
// Malformed.
TEST_F(StoreFileTest, ParseOutcomesAndTheirRecords) {
    struct Case {
        const char* pszName;
        std::string strText;
        StoreParse eExpected;
        std::vector<Rec> vecRecords;
        bool bDocumentKept; // the parsed nodes stay in the document
    };
    // Worked positions: "not xml" has 7 bytes and the error lies just behind them, hence column 8.
    // In the unclosed text it lies on the > of <a>, the fifth byte of the second line after two
    // blanks.
    const std::vector<Case> kCases = {
        {"root only", "<Store><a>1</a></Store>", StoreParse::Ok, {}, true},
        // The root is found among the top-level elements, not only first.
        {"root after another element", "<Other/><Store/>", StoreParse::Ok, {}, true},
        {"declaration and comment only", std::string(kDecl) + "<!-- c -->", StoreParse::NoRoot, {kNoRoot}, false},
        {"empty", "", StoreParse::NoRoot, {kNoRoot}, false},
        {"another root", "<Other><a/></Other>", StoreParse::NoRoot, {kNoRoot}, true},
        {"text, no markup", "not xml", StoreParse::Malformed,
         {{3, kSource, u"store.cfg parse failed."},
          {3, kSource, u"description: No document element found"},
          {3, kSource, u"detailed: row = 0x1, col = 0x8"}},
         false},
        {"unclosed on the second line", "<Store>\n  <a>", StoreParse::Malformed,
         {{3, kSource, u"store.cfg parse failed."},
          {3, kSource, u"description: Start-end tags mismatch"},
          {3, kSource, u"detailed: row = 0x2, col = 0x5"}},
         false},
    };
    // Row and column are 1-based, the column counted in bytes; numbers in
    // records are hexadecimal.
    const StoreFile file(TestFormat());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Without this the records of the previous case would be counted with those of this one.
        m_capture.Clear();
        pugi::xml_document doc;
        // parse_default drops declarations and comments, which is why a text made of just these
        // leaves an empty document.
        EXPECT_EQ(file.Parse(doc, c.strText, pugi::parse_default), c.eExpected);
        EXPECT_EQ(Records(m_capture), c.vecRecords);
        // The nodes of a document with the wrong root remain, so a caller must go by the result
        // and not by whether the document has content.
        EXPECT_EQ(static_cast<bool>(doc.first_child()), c.bDocumentKept);
    }
}

// The label alone decides whether parse records are written; the outcomes are the same without it.
// One document serves all three calls, as each parse replaces what the last one left.
TEST_F(StoreFileTest, AFormatWithoutALabelWritesNoParseRecord) {
    StoreFileFormat format = TestFormat(nullptr);
    format.pwszParseLabel = nullptr;
    const StoreFile file(format);
    pugi::xml_document doc;
    EXPECT_EQ(file.Parse(doc, "<a><b></a>", pugi::parse_default), StoreParse::Malformed);
    EXPECT_EQ(file.Parse(doc, "<!-- only -->", pugi::parse_default), StoreParse::NoRoot);
    // Without a root name any root element will do.
    EXPECT_EQ(file.Parse(doc, "<anything/>", pugi::parse_default), StoreParse::Ok);
    EXPECT_STREQ(file.Root(doc).name(), "anything");
    EXPECT_TRUE(Records(m_capture).empty());
}

// Only the missing-root record follows pwszNoRootModule. The records of a syntax error stay with
// pwszModule.
TEST_F(StoreFileTest, TheNoRootRecordCanGoToAnotherModule) {
    StoreFileFormat format = TestFormat();
    format.pwszModule = LOG_MODULE_UTIL_COMMON;
    format.pwszNoRootModule = LOG_MODULE_CCR;
    const StoreFile file(format);
    pugi::xml_document doc;
    EXPECT_EQ(file.Parse(doc, "<Other/>", pugi::parse_default), StoreParse::NoRoot);
    EXPECT_EQ(file.Parse(doc, "<Store>", pugi::parse_default), StoreParse::Malformed);
    EXPECT_EQ(Records(m_capture), std::vector<Rec>{kNoRoot});
    // The three are the failure, its description and its position, all from the Malformed text. A
    // fourth would mean that the missing-root record went to both modules.
    EXPECT_EQ(m_capture.Records(LOG_MODULE_UTIL_COMMON).size(), 3u);
}

TEST_F(StoreFileTest, PrintPutsTheDeclarationInFrontOnlyWhenTheFormatHasOne) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<Store><a>1</a></Store>"));
    StoreFileFormat format = TestFormat();
    // Print appends to the text it is given, so the prefix must survive.
    std::string strText = "kept:";
    EXPECT_TRUE(StoreFile(format).Print(doc.document_element(), strText));
    EXPECT_EQ(strText, std::string("kept:") + kDecl + "<Store>\n    <a>1</a>\n</Store>\n");

    // A new StoreFile is built from the changed format for each print, so the flag takes effect on
    // the next call.
    format.bDeclaration = false;
    strText.clear();
    EXPECT_TRUE(StoreFile(format).Print(doc.document_element(), strText));
    EXPECT_EQ(strText, "<Store>\n    <a>1</a>\n</Store>\n");

    strText = "unchanged";
    // A null node must fail before anything is appended, or the caller would keep a partial text.
    EXPECT_FALSE(StoreFile(format).Print(pugi::xml_node(), strText));
    EXPECT_EQ(strText, "unchanged");
}

TEST_F(StoreFileTest, SaveThenReadGivesTheTextBackAndTheFileIsTheCipherText) {
    const StoreFile file(TestFormat());
    const std::u16string wstrPath = StoreFile::BuildPath(m_dir.WPath(), u"store.cfg");
    // CR LF, a control character that XML 1.0 does not allow and a two-byte character show that
    // saving and reading treat the text as plain bytes. The blank after \x01 ends the escape,
    // since c, a and f are hex digits too.
    const std::string strText = std::string(kDecl) + "<Store>\r\n\x01 caf\xC3\xA9</Store>\n";
    ASSERT_TRUE(file.Save(wstrPath, strText, true, StoreFileTarget::OwnFile));
    EXPECT_TRUE(Records(m_capture).empty());

    std::vector<uint8_t> vecCipher = TestWorkDir::ReadBytes(m_dir / "store.cfg");
    // The cipher text is as long as the plain text. The link test below relies on this when it
    // checks file sizes.
    ASSERT_EQ(vecCipher.size(), strText.size());
    EXPECT_NE(std::string(vecCipher.begin(), vecCipher.end()), strText);
    std::shared_ptr<uint8_t> spPlain;
    uint32_t uiPlain = 0;
    // Decrypting directly, without Read, shows an error that Save and Read might share and so
    // cancel out.
    ASSERT_TRUE(DecryptData(nullptr, vecCipher.data(), static_cast<uint32_t>(vecCipher.size()), spPlain, uiPlain));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(spPlain.get()), uiPlain), strText);

    std::string strRead;
    EXPECT_EQ(file.Read(wstrPath, strRead), CfgReadResult::Ok);
    EXPECT_EQ(strRead, strText);
}

TEST_F(StoreFileTest, APlainFormatReadsTheBytesAsTheyAre) {
    StoreFileFormat format = TestFormat();
    format.bEncrypted = false;
    // The length is given because the text holds a NUL: 3 bytes for <m>, the NUL, the x and 4 for
    // </m> make 9. Unlike Print, Read replaces the old content of the string.
    const std::string strBytes("<m>\0x</m>", 9);
    TestWorkDir::WriteBytes(m_dir / "plain.xml", strBytes);
    std::string strRead = "old";
    EXPECT_EQ(StoreFile(format).Read(StoreFile::BuildPath(m_dir.WPath(), u"plain.xml"), strRead), CfgReadResult::Ok);
    EXPECT_EQ(strRead, strBytes);
}

TEST_F(StoreFileTest, ReadFailuresNameTheStepAndLeaveNoText) {
    // A folder under a file's name exists but cannot be read as a file, which makes a failure
    // other than NotFound.
    std::filesystem::create_directory(m_dir / "folder.cfg");
    for (bool bEncrypted : {true, false}) {
        SCOPED_TRACE(bEncrypted);
        StoreFileFormat format = TestFormat();
        format.bEncrypted = bEncrypted;
        const StoreFile file(format);
        // The string starts filled, so that the check for an empty one proves that a failed read
        // clears it.
        std::string strRead = "old";
        EXPECT_EQ(file.Read(StoreFile::BuildPath(m_dir.WPath(), u"missing.cfg"), strRead), CfgReadResult::NotFound);
        EXPECT_TRUE(strRead.empty());
        strRead = "old";
        const CfgReadResult eFolder = file.Read(StoreFile::BuildPath(m_dir.WPath(), u"folder.cfg"), strRead);
        // Either step may be the one that rejects a folder, so both results are accepted.
        EXPECT_TRUE(eFolder == CfgReadResult::OpenFailed || eFolder == CfgReadResult::ReadFailed);
        EXPECT_TRUE(strRead.empty());
    }
    // Read reports through its result alone and writes no record, for both kinds of format.
    EXPECT_TRUE(Records(m_capture).empty());
}

TEST_F(StoreFileTest, AFailedSaveWritesItsRecordAndLeavesNothingBehind) {
    const StoreFile file(TestFormat());
    // The parent folder is missing and Save must not create it; the last check finds the working
    // folder still empty, without a temporary file. The 0 in the expected record is the
    // write-through flag.
    const std::u16string wstrPath = StoreFile::BuildPath(m_dir.WPath() + u"\\no-such-folder", u"store.cfg");
    EXPECT_FALSE(file.Save(wstrPath, "<Store/>", false, StoreFileTarget::Named));
    const std::vector<Rec> vecRecords = Records(m_capture);
    ASSERT_EQ(vecRecords.size(), 1u);
    EXPECT_EQ(vecRecords[0], (Rec{5, kSource, u"saveHelper.Save(" + wstrPath + u", 0) fail. Return false."}));
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
}

// Links at the files a store writes: the backup tree under the working
// folder follows none, a folder a caller named follows them as file tools
// do, the own file follows a link of the process's own user.
TEST_F(StoreFileTest, EachTargetHasItsLinkRule) {
    namespace fs = std::filesystem;
    const StoreFile file(TestFormat());
    TestWorkDir::WriteBytes(m_dir / "elsewhere", "keep");
    fs::create_directories(m_dir / "backup" / "5");
    // A relative link is resolved from the folder that holds it: from backup/5, two levels up
    // leads to the file elsewhere in the working folder. The folder link below needs one level.
    fs::create_symlink("../../elsewhere", m_dir / "backup" / "5" / "store.cfg");
    fs::create_directories(m_dir / "real-backup");
    fs::create_directory_symlink("../real-backup", m_dir / "backup" / "6");

    struct Case {
        const char* pszName;
        std::u16string wstrPath;
        StoreFileTarget eTarget;
        bool bSaved;
    };
    const std::u16string wstrDir = m_dir.WPath();
    // Both cases use Named, just as the export further down does, so it is the place of the path
    // and not the target value that makes them fail. One has the link at the file itself, the
    // other at a folder on the way.
    const std::vector<Case> kCases = {
        {"link at a backup file", wstrDir + u"\\backup\\5\\store.cfg", StoreFileTarget::Named, false},
        {"link at the module folder of a backup", wstrDir + u"\\backup\\6\\store.cfg", StoreFileTarget::Named, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        m_capture.Clear();
        EXPECT_EQ(file.Save(c.wstrPath, "<Store/>", false, c.eTarget), c.bSaved);
        const std::vector<Rec> vecRecords = Records(m_capture);
        ASSERT_FALSE(vecRecords.empty());
        // Only the last record is compared, as others may come before the one Save writes.
        EXPECT_EQ(vecRecords.back(), (Rec{5, kSource, u"saveHelper.Save(" + c.wstrPath + u", 0) fail. Return false."}));
    }
    // The refusal must come before any write through the link: the linked file keeps its content
    // and the linked folder stays empty.
    EXPECT_EQ(TestWorkDir::ReadBytes(m_dir / "elsewhere"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_empty(m_dir / "real-backup"));

    // A folder the caller named: the link is followed.
    fs::create_directories(m_dir / "export");
    // The link points at a file that does not exist yet, so the save has to create it there.
    fs::create_symlink("../exported.cfg", m_dir / "export" / "store.cfg");
    EXPECT_TRUE(file.Save(wstrDir + u"\\export\\store.cfg", "<Store/>", false, StoreFileTarget::Named));
    // The link itself must remain. A rename onto its name would replace it and leave exported.cfg
    // unwritten.
    EXPECT_TRUE(fs::is_symlink(m_dir / "export" / "store.cfg"));
    // <Store/> has 8 bytes, and encryption keeps the length.
    EXPECT_EQ(fs::file_size(m_dir / "exported.cfg"), 8u);

    // The own file behind a link of the process's own user: followed.
    fs::create_symlink("real.cfg", m_dir / "own.cfg");
    EXPECT_TRUE(file.Save(wstrDir + u"\\own.cfg", "<Store/>", false, StoreFileTarget::OwnFile));
    EXPECT_EQ(fs::file_size(m_dir / "real.cfg"), 8u);
}

// A save of the own file is on disk when it succeeds: the folder is
// flushed after the rename also without write-through, and a failed folder
// flush fails the save. An export is flushed so only when asked.
TEST_F(StoreFileTest, OwnFileSavesFlushTheFolderAfterTheRename) {
    const StoreFile file(TestFormat());
    struct Case {
        const char* pszName;
        StoreFileTarget eTarget;
        bool bWriteThrough;
        std::vector<OsOp> vecSteps;
    };
    // The first Flush is the file's and comes before the Rename, so the final name does not refer
    // to data still in a buffer. The Flush added below is the folder's and puts the rename itself
    // on disk.
    const std::vector<OsOp> kBuffered = {OsOp::OpenWrite, OsOp::Write, OsOp::Flush, OsOp::Rename};
    std::vector<OsOp> vecFlushed = kBuffered;
    vecFlushed.push_back(OsOp::Flush);
    const Case kCases[] = {
        {"own file", StoreFileTarget::OwnFile, false, vecFlushed},
        {"own file, write-through", StoreFileTarget::OwnFile, true, vecFlushed},
        {"export", StoreFileTarget::Named, false, kBuffered},
        {"export, write-through", StoreFileTarget::Named, true, vecFlushed},
    };
    const std::u16string wstrPath = m_dir.WPath() + u"\\store.cfg";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::vector<OsOp> vecAsked;
        // The hook sees every operation before it runs, and 0 lets it go ahead. It ends with the
        // round, so the next case records into its own list.
        ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
            if (eOp != OsOp::GetCurrentDirectory) vecAsked.push_back(eOp); // an export's link rule asks it
            return 0;
        });
        ASSERT_TRUE(file.Save(wstrPath, "<Store/>", c.bWriteThrough, c.eTarget));
        EXPECT_EQ(vecAsked, c.vecSteps);
    }
    int iFlushes = 0;
    ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
        // The counter moves only on Flush operations, since && stops at the others. The first is
        // the file's and passes, the second is the folder's and gets EIO, so the save fails
        // although the rename went through.
        return eOp == OsOp::Flush && ++iFlushes == 2 ? EIO : 0;
    });
    EXPECT_FALSE(file.Save(wstrPath, "<Store/>", false, StoreFileTarget::OwnFile));
}

TEST_F(StoreFileTest, StaleTemporaryFilesOfTheFileAreRemovedAndNothingElse) {
    namespace fs = std::filesystem;
    const std::u16string wstrPath = StoreFile::BuildPath(m_dir.WPath(), u"store.cfg");
    const std::vector<std::string> vecStale = {".store.cfg.tmp-aB3dE9", ".store.cfg.tmp-000000"};
    // Each name misses the pattern in one way: five characters after tmp- instead of six, another
    // file's name, no leading dot, and a lock file.
    const std::vector<std::string> vecKept = {".store.cfg.tmp-short", ".other.cfg.tmp-aB3dE9", "store.cfg.tmp-aB3dE9",
                                              ".store.cfg.lock"};
    for (const std::string& strName : vecStale) TestWorkDir::WriteBytes(m_dir / strName, "stale");
    for (const std::string& strName : vecKept) TestWorkDir::WriteBytes(m_dir / strName, "kept");
    // The limit lies an hour ahead so that files written a moment ago count as old.
    const auto tpLater = std::chrono::system_clock::now() + std::chrono::hours(1);
    EXPECT_EQ(StoreFile::RemoveStaleTempFiles(wstrPath, tpLater), vecStale.size());
    for (const std::string& strName : vecStale) EXPECT_FALSE(fs::exists(m_dir / strName)) << strName;
    for (const std::string& strName : vecKept) EXPECT_TRUE(fs::exists(m_dir / strName)) << strName;
    // A file newer than the running save is another writer's, still at work.
    TestWorkDir::WriteBytes(m_dir / ".store.cfg.tmp-zzzzzz", "busy");
    // Here the limit lies five seconds back, which makes the file just written newer than it; the
    // name fits, so age alone keeps the file.
    EXPECT_EQ(StoreFile::RemoveStaleTempFiles(wstrPath, std::chrono::system_clock::now() - std::chrono::seconds(5)), 0u);
    EXPECT_TRUE(fs::exists(m_dir / ".store.cfg.tmp-zzzzzz"));
}

} // namespace
