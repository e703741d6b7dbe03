// Tests of the system configuration store's file side: loading (with the
// parse failure records), saving (exact bytes, failures that must leave the
// old file intact), reloading, import and export.
#include "sysconfig/SysConfigManager.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OrvaResult.h"
#include "OsFault.h"
#include "SysConfigTestSupport.h"
#include "module/ConfigRepositoryIds.h"

namespace {

using sysconfig_test::kDecl;
using sysconfig_test::ReadDecrypted;
using sysconfig_test::RecordList;
using sysconfig_test::RecordsOf;
using sysconfig_test::Utf8;
using sysconfig_test::WriteEncrypted;

// The text has exactly the layout that a save produces: CR LF after the declaration, LF elsewhere,
// four blanks per level. That lets the export test compare its output with this constant directly.
// Other tests cut it at fixed byte counts (70 and 100) and expect a certain row and column, so any
// edit here, even to a blank, moves those positions.
const char kGoodDocument[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
    "<SysConfigManager>\n"
    "    <General>\n"
    "        <A>1</A>\n"
    "        <B>2</B>\n"
    "    </General>\n"
    "</SysConfigManager>\n";

// Fixture for tests that build their own store over the working folder. The folder starts without
// a configuration file; each test writes what it needs before loading. The expected traces are
// built from Folder(), while the store gets m_wd.WPath(), so the two must spell the same path or
// the record comparisons fail.
class SysConfigFileTest : public ::testing::Test {
protected:
    // The entry and exit traces in the expected lists are level 2 records. The derived import and
    // export fixture overrides SetUp and therefore has to call this one itself.
    void SetUp() override { m_capture.SetDefaultLevel(2); }

    std::filesystem::path CfgPath() const { return m_wd / "system_config.cfg"; }
    std::string Folder() const { return m_wd.Path().string(); }
    // Records of loadFile for the working folder, around what happened inside.
    RecordList LoadRecords(bool bReady, const RecordList& inner = {}, const std::string& strFile = "system_config.cfg") {
        // bReady is the readiness after the load, not whether this load read anything: a store
        // that was ready before a failed read still ends with 1. strFile changes the entry trace
        // alone; parse failure records go in through inner, between the two traces.
        RecordList list = {{2, "==> SysConfigManager::loadFile,pwszFolderPath = " + Folder() +
                                   ", pwszConfigFileName = " + strFile}};
        list.insert(list.end(), inner.begin(), inner.end());
        list.emplace_back(2, std::string("<== SysConfigManager::loadFile,m_bIsConfigReady = ") + (bReady ? "1" : "0"));
        return list;
    }

    TestWorkDir m_wd;
    LogCapture m_capture;
};

// Follows one store through its life: not ready when constructed, ready after Initialize, without
// a document after Uninitialize, and loadable again. The exact record list also shows that a good
// load logs nothing between its entry and exit traces.
TEST_F(SysConfigFileTest, LoadsAReadyDocumentWithTraces) {
    WriteEncrypted(CfgPath(), kGoodDocument);
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    EXPECT_FALSE(store.IsConfigReady());
    EXPECT_TRUE(store.Initialize());
    EXPECT_TRUE(store.IsConfigReady());
    EXPECT_EQ(RecordsOf(m_capture), LoadRecords(true));
    std::u16string wstrValue;
    EXPECT_EQ(store.GetSysConfig(u"General", u"B", wstrValue), ORVA_S_OK);
    EXPECT_EQ(wstrValue, u"2");

    EXPECT_TRUE(store.Uninitialize());
    EXPECT_FALSE(store.IsConfigReady());
    EXPECT_FALSE(store.HasDocument());
    EXPECT_TRUE(store.Initialize()); // may load again
}

TEST_F(SysConfigFileTest, MissingFileIsNotReadyWithoutFurtherRecords) {
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    EXPECT_FALSE(store.Initialize());
    EXPECT_FALSE(store.HasDocument());
    EXPECT_EQ(RecordsOf(m_capture), LoadRecords(false));

    // A later failed load keeps what an earlier good one gave.
    WriteEncrypted(CfgPath(), kGoodDocument);
    ASSERT_TRUE(store.Initialize());
    // The file does not exist, yet the result is true, because loadFile answers with the store's
    // readiness and the earlier good load still stands. A caller can't take true as proof that
    // this file was read.
    EXPECT_TRUE(store.loadFile(m_wd.WPath(), u"absent.cfg"));
    std::u16string wstrValue;
    EXPECT_EQ(store.GetSysConfig(u"General", u"A", wstrValue), ORVA_S_OK);
}

// The three level 3 records with pugixml's description and the 1-based row
// and column of the error (hexadecimal, as numbers render in records).
TEST_F(SysConfigFileTest, ParseFailuresAreReportedWithRowAndColumn) {
    struct Case {
        const char* pszName;
        std::string strPlain;
        const char* pszRowCol;
    } const cases[] = {
        {"mismatched end tag", "<SysConfigManager>\n    <G>\n        <A>1</B>\n", "row = 0x3, col = 0xf"},
        // Cut inside "<General": the parser points at its last character,
        // column 10 of line 3 (the declaration ends with CR LF).
        {"truncated", std::string(kGoodDocument).substr(0, 70), "row = 0x3, col = 0xa"},
        {"garbage", "\x01\x02not xml", "row = 0x1, col = 0xa"}, // the end of the text
        {"long line", std::string(300, ' ') + "<a></b>", "row = 0x1, col = 0x132"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteEncrypted(CfgPath(), c.strPlain);
        pugi::xml_document reference;
        // The expected description comes from parsing the same bytes with pugixml here, so the
        // test does not depend on the wording of the library's messages. Row and column are the
        // store's own calculation and are therefore given as fixed text in the table.
        const std::string strDescription =
            reference.load_buffer(c.strPlain.data(), c.strPlain.size()).description();

        SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
        m_capture.Clear();
        EXPECT_FALSE(store.Initialize());
        EXPECT_EQ(RecordsOf(m_capture), LoadRecords(false, {{3, "system_config.cfg parse failed."},
                                                            {3, "description: " + strDescription},
                                                            {3, std::string("detailed: ") + c.pszRowCol}}));
        // After a parse failure the store holds a document, but an empty one. This differs from a
        // missing file, which leaves a store that never loaded without any document, and it
        // decides which failure record a later saveFile writes.
        EXPECT_TRUE(store.HasDocument());
        EXPECT_FALSE(store.getXmlNodeByPath(u"/*")); // nothing of the failed parse is kept
    }
}

// Valid XML of another shape, or with no element at all: not ready, with its
// own single record (no XML error to describe); the file name in the records
// is always "system_config.cfg".
TEST_F(SysConfigFileTest, DocumentsWithoutTheConfigElementAreNotReady) {
    const char* const docs[] = {
        "<Other><General><A>1</A></General></Other>",
        "<?xml version=\"1.0\"?><sysconfigmanager />", // names are case-sensitive
        "<?SysConfigManager x?><Other />",              // a processing instruction is no element
        "",                                             // no element at all:
        " \r\n\t ",
        "<!-- nothing -->\r\n",
        "<?pi data?>",
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n",
        "<?xml version=\"1.0\"?>\r\n<!-- a -->\r\n<?pi?>\r\n",
    };
    for (const char* pszDoc : docs) {
        SCOPED_TRACE(std::string("[") + pszDoc + "]");
        // The name differs from the usual one on purpose: the traces must show
        // system_config_AU.cfg, while the failure record keeps its fixed text. With the usual name
        // the two could not be told apart.
        WriteEncrypted(m_wd / "system_config_AU.cfg", pszDoc);
        SysConfigManager store(m_wd.WPath(), u"system_config_AU.cfg");
        m_capture.Clear();
        EXPECT_FALSE(store.Initialize());
        EXPECT_EQ(RecordsOf(m_capture),
                  LoadRecords(false, {{3, "system_config.cfg parse failed. There's no root element"}},
                              "system_config_AU.cfg"));
        std::u16string wstrValue;
        // Reading and adding both fail on such a document. In particular AddSysConfig does not
        // create the missing configuration element, so a file of another shape can't be turned
        // into a configuration by adding values to it.
        EXPECT_EQ(store.GetSysConfig(u"General", u"A", wstrValue), ORVA_E_FAIL);
        EXPECT_EQ(store.AddSysConfig(u"General", u"N", u"v"), ORVA_E_FAIL);
        EXPECT_TRUE(store.HasDocument());
    }
}

// A file that exists but cannot be opened or read is like a missing one:
// document and readiness stay as an earlier load left them.
TEST_F(SysConfigFileTest, UnreadableFileKeepsWhatAnEarlierLoadGave) {
    // Opening and reading are failed separately because they are two different points at which a
    // load can stop. Both must end the same way, with no record beyond the two traces.
    struct Case {
        const char* pszName;
        OsOp eOp;
    } const cases[] = {{"open fails", OsOp::OpenRead}, {"read fails", OsOp::Read}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteEncrypted(CfgPath(), kGoodDocument);
        const OsOp eOp = c.eOp;
        // A nonzero return makes the operation fail with that code and 0 lets it go ahead, so just
        // the chosen operation fails. The faults below live in their own blocks so that the checks
        // and file writes after them run undisturbed.
        const auto failRead = [eOp](OsOp eAsked, const std::u16string&) { return eAsked == eOp ? 13u : 0u; };

        // Never loaded: still no document.
        SysConfigManager fresh(m_wd.WPath(), u"system_config.cfg");
        m_capture.Clear();
        {
            ScopedOsFault fault(failRead);
            EXPECT_FALSE(fresh.Initialize());
        }
        EXPECT_FALSE(fresh.HasDocument());
        EXPECT_EQ(RecordsOf(m_capture), LoadRecords(false));

        // Loaded and ready: stays ready with the same values.
        SysConfigManager ready(m_wd.WPath(), u"system_config.cfg");
        ASSERT_TRUE(ready.Initialize());
        // The value is changed in memory and never saved, while the file still holds 1. Reading
        // back "in memory" after the failed Initialize therefore proves that the old document was
        // kept, and not dropped and loaded again.
        ASSERT_EQ(ready.SetSysConfig(u"General", u"A", u"in memory"), ORVA_S_OK);
        m_capture.Clear();
        {
            ScopedOsFault fault(failRead);
            // True here means still ready, not loaded: the read has just failed. The expected
            // trace for the same call accordingly ends with m_bIsConfigReady = 1.
            EXPECT_TRUE(ready.Initialize());
        }
        EXPECT_TRUE(ready.IsConfigReady());
        EXPECT_EQ(RecordsOf(m_capture), LoadRecords(true));
        std::u16string wstrValue;
        EXPECT_EQ(ready.GetSysConfig(u"General", u"A", wstrValue), ORVA_S_OK);
        EXPECT_EQ(wstrValue, u"in memory");

        // Loaded but not ready (no root element): stays not ready.
        WriteEncrypted(CfgPath(), "<Other />");
        SysConfigManager rootless(m_wd.WPath(), u"system_config.cfg");
        ASSERT_FALSE(rootless.Initialize());
        // The good file is put in place before the failing load, so the store stays not ready
        // because of the failed read and not because of the content. Once the fault is gone, the
        // same store loads that file.
        WriteEncrypted(CfgPath(), kGoodDocument);
        {
            ScopedOsFault fault(failRead);
            EXPECT_FALSE(rootless.Initialize());
        }
        EXPECT_FALSE(rootless.IsConfigReady());
        EXPECT_TRUE(rootless.HasDocument());
        EXPECT_TRUE(rootless.Initialize()); // readable again: loads
    }
}

// A damaged file must not be replaced by the part of it that parsed: the
// parser's partial tree holds General/A, and saving it would write a
// configuration missing everything after the damage.
TEST_F(SysConfigFileTest, DamagedFileIsNeverOverwrittenWithAPartialTree) {
    // The cut leaves 41 bytes of declaration, 19 of root tag, 14 of the General line and 17 of the
    // A line, 91 in all, then eight blanks and the < that opens B. General/A is thus complete in
    // the text, which makes this the case where a partial tree would look usable.
    const std::string strDamaged = std::string(kGoodDocument).substr(0, 100); // ends inside <B>
    WriteEncrypted(CfgPath(), strDamaged);
    const std::vector<uint8_t> vecBefore = TestWorkDir::ReadBytes(CfgPath());

    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    ASSERT_FALSE(store.Initialize());
    // General/A was readable in the damaged text, but the failed parse kept nothing, so there is
    // no value to change and the later save has no configuration element to write.
    EXPECT_EQ(store.SetSysConfig(u"General", u"A", u"changed"), ORVA_E_FAIL);
    m_capture.Clear();
    EXPECT_FALSE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    // The store has a document here, only without the configuration element, so the save gives up
    // with the general failure record. A store with no document at all gets the m_managedDoc
    // record instead. No exit trace follows in this case.
    RecordList expected = {
        {2, "==> SysConfigManager::saveFile,pwszFolderPath = " + Folder() + ", pwszConfigFileName = system_config.cfg"},
        {5, "SysConfigManager::saveFile Fail!. Return false."},
    };
    EXPECT_EQ(RecordsOf(m_capture), expected);
    // The comparison is on the raw encrypted bytes, so even a rewrite that decrypts to the same
    // text with other bytes around it would be noticed.
    EXPECT_EQ(TestWorkDir::ReadBytes(CfgPath()), vecBefore);

    // A truncated cipher text is a truncated plain text: the same protection.
    WriteEncrypted(CfgPath(), kGoodDocument);
    std::vector<uint8_t> vecCipher = TestWorkDir::ReadBytes(CfgPath());
    // Half of the encrypted bytes is dropped, and the same store loads the rest. The load must
    // fail and the save must be refused again, leaving the shortened file as it is.
    vecCipher.resize(vecCipher.size() / 2);
    TestWorkDir::WriteBytes(CfgPath(), std::string(vecCipher.begin(), vecCipher.end()));
    ASSERT_FALSE(store.Initialize());
    EXPECT_FALSE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    EXPECT_EQ(TestWorkDir::ReadBytes(CfgPath()), vecCipher);
}

// The file's own declaration, byte order mark and document type give way to
// the fixed declaration; comments and processing instructions stay where
// they stood, at the top level and inside the root, so a save writes back
// what was read.
TEST_F(SysConfigFileTest, SaveWritesTheFixedDeclarationAndKeepsCommentsAndInstructions) {
    // The input is deliberately laid out unlike a saved file: elements share a line, blank lines
    // and a tab separate A and B, and Empty has no blank before its slash. The save lays all this
    // out anew with four blanks per level, but the text inside a value, as in "two words", stays
    // untouched.
    WriteEncrypted(CfgPath(),
                   "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                   "<!-- top comment -->\n"
                   "<?pi data?>\n"
                   "<!DOCTYPE SysConfigManager>\n"
                   "<SysConfigManager><General><!-- inner --><A>1</A>\n\n\t<B>two words</B></General>"
                   "<Empty/></SysConfigManager>\n"
                   "<!-- trailing -->\n");
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(store.Initialize());
    // Drops the records of the load, so the expected list below holds those of the save alone.
    m_capture.Clear();
    ASSERT_TRUE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    EXPECT_EQ(ReadDecrypted(CfgPath()), std::string(kDecl) +
                                            "<!-- top comment -->\n"
                                            "<?pi data?>\n"
                                            "<SysConfigManager>\n"
                                            "    <General>\n"
                                            "        <!-- inner -->\n"
                                            "        <A>1</A>\n"
                                            "        <B>two words</B>\n"
                                            "    </General>\n"
                                            "    <Empty />\n"
                                            "</SysConfigManager>\n"
                                            "<!-- trailing -->\n");
    RecordList expected = {
        {2, "==> SysConfigManager::saveFile,pwszFolderPath = " + Folder() + ", pwszConfigFileName = system_config.cfg"},
        {2, "<== SysConfigManager::saveFile,Return true"},
    };
    EXPECT_EQ(RecordsOf(m_capture), expected);
    // The helper was asked for a normal save.
    RecordList helper = RecordsOf(m_capture, u"SaveCfgHelper");
    ASSERT_FALSE(helper.empty());
    // The last argument of saveFile shows up here as bWriteThrough: false gives 0. The export test
    // checks the same record for 1.
    EXPECT_EQ(helper.front().second,
              "==> SaveCfgHelper::Save,pwszFolderPath = " + Folder() + "\\system_config.cfg. bWriteThrough = 0");
}

TEST_F(SysConfigFileTest, SaveRoundTripIsStable) {
    WriteEncrypted(CfgPath(), kGoodDocument);
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(store.Initialize());
    ASSERT_EQ(store.SetSysConfig(u"General", u"A", u"changed"), ORVA_S_OK);
    // The Net section does not exist yet; adding a value creates it after General. Together with
    // the change of A and the removal of B, one save covers all three kinds of edit, and the
    // removal must leave no empty line or element behind.
    ASSERT_EQ(store.AddSysConfig(u"Net", u"Port", u"8080"), ORVA_S_OK);
    ASSERT_EQ(store.RemoveSysConfig(u"General", u"B"), ORVA_S_OK);
    ASSERT_TRUE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    const std::string strSaved = ReadDecrypted(CfgPath());
    EXPECT_EQ(strSaved, std::string(kDecl) +
                            "<SysConfigManager>\n"
                            "    <General>\n"
                            "        <A>changed</A>\n"
                            "    </General>\n"
                            "    <Net>\n"
                            "        <Port>8080</Port>\n"
                            "    </Net>\n"
                            "</SysConfigManager>\n");
    // Loading and saving again changes nothing.
    ASSERT_TRUE(store.Initialize());
    // The second save goes to another file name, so the first result stays on disk and the two
    // texts can be compared. A difference would mean that every load and save alters the
    // configuration a little more.
    ASSERT_TRUE(store.saveFile(m_wd.WPath(), u"again.cfg", false));
    EXPECT_EQ(ReadDecrypted(m_wd / "again.cfg"), strSaved);
}

// Every character a value may hold comes back after a save and a reload:
// line breaks of every kind, tabs, markup characters, blanks and text
// outside the BMP.
TEST_F(SysConfigFileTest, ValuesSurviveSaveAndReloadExactly) {
    // Several of these are lost by a plain write. An XML reader turns a raw CR LF or CR into LF,
    // so "a\r\nb" would come back as "a\nb" unless the CR is written as a character reference.
    // Text made only of blanks is dropped by pugixml's default parsing, and < or & must be escaped
    // to be text at all.
    const std::u16string values[] = {
        u"a\r\nb", u"a\rb", u"\r", u"line\n", u"\ttab", u"<&>\"'", u"  ", u"x \u00e9 \U0001F600 y",
    };
    WriteEncrypted(CfgPath(), kGoodDocument);
    for (const std::u16string& wstrValue : values) {
        SCOPED_TRACE(Utf8(wstrValue));
        // A second store does the reading, so the value can't come from the first one's memory.
        // Each pass starts from the file the previous pass saved and replaces General/A in it.
        SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
        ASSERT_TRUE(store.Initialize());
        ASSERT_EQ(store.SetSysConfig(u"General", u"A", wstrValue), ORVA_S_OK);
        ASSERT_TRUE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
        SysConfigManager reloaded(m_wd.WPath(), u"system_config.cfg");
        ASSERT_TRUE(reloaded.Initialize());
        std::u16string wstrRead;
        EXPECT_EQ(reloaded.GetSysConfig(u"General", u"A", wstrRead), ORVA_S_OK);
        EXPECT_EQ(wstrRead, wstrValue);
        EXPECT_TRUE(reloaded.Uninitialize());
        EXPECT_TRUE(store.Uninitialize());
    }
}

// Another element before the configuration element at the top level: the
// lookups act on the configuration element, so that is the one to save.
TEST_F(SysConfigFileTest, SaveKeepsTheConfigElementWhenAnotherComesFirst) {
    WriteEncrypted(CfgPath(), "<Leading/><SysConfigManager><G><A>1</A></G></SysConfigManager>");
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(store.Initialize());
    // The added value shows which element the store works on: B must land in G below
    // SysConfigManager, while Leading, the first element of the file, is saved back without any
    // change but its layout.
    ASSERT_EQ(store.AddSysConfig(u"G", u"B", u"2"), ORVA_S_OK);
    ASSERT_TRUE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    EXPECT_EQ(ReadDecrypted(CfgPath()), std::string(kDecl) +
                                            "<Leading />\n"
                                            "<SysConfigManager>\n"
                                            "    <G>\n"
                                            "        <A>1</A>\n"
                                            "        <B>2</B>\n"
                                            "    </G>\n"
                                            "</SysConfigManager>\n");
}

// Initialize is never called, so there is nothing to write. The save must stop before it touches
// the disk; an empty file created here would later be loaded as a configuration without a root
// element.
TEST_F(SysConfigFileTest, SaveWithoutADocumentFails) {
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    EXPECT_FALSE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    RecordList expected = {
        {2, "==> SysConfigManager::saveFile,pwszFolderPath = " + Folder() + ", pwszConfigFileName = system_config.cfg"},
        {5, "SysConfigManager::saveFile Fail. m_managedDoc is NULL, return false."},
    };
    EXPECT_EQ(RecordsOf(m_capture), expected);
    EXPECT_FALSE(std::filesystem::exists(CfgPath()));
}

// A failing write, flush or rename leaves the old file byte for byte and
// reports the failure with the store's record.
TEST_F(SysConfigFileTest, FailedSaveLeavesTheOldFileIntact) {
    WriteEncrypted(CfgPath(), kGoodDocument);
    const std::vector<uint8_t> vecBefore = TestWorkDir::ReadBytes(CfgPath());
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(store.Initialize());
    ASSERT_EQ(store.SetSysConfig(u"General", u"A", u"lost"), ORVA_S_OK);

    // One operation is failed per pass, in the order a save goes through its stages. Flush is in
    // the list although write-through is off: a normal save flushes too, and a failure there must
    // also count as a failed save.
    const OsOp failingOps[] = {OsOp::OpenWrite, OsOp::Write, OsOp::Flush, OsOp::Rename};
    for (OsOp eOp : failingOps) {
        SCOPED_TRACE(static_cast<int>(eOp));
        m_capture.Clear();
        {
            // The fault ends with this block, before the file is read back for the comparison. The
            // same store is used for all passes, so a failed save must also leave it able to try
            // again.
            ScopedOsFault fault([eOp](OsOp eAsked, const std::u16string&) { return eAsked == eOp ? 28u : 0u; });
            EXPECT_FALSE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
        }
        RecordList records = RecordsOf(m_capture);
        // Two records are expected: the entry trace and the failure, with no exit trace. The size
        // is checked with ASSERT because the next check indexes into the list. The 0 in the
        // failure text is the write-through flag.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1], std::make_pair(5u, "saveHelper.Save(" + Folder() +
                                                     "\\system_config.cfg, 0) fail. Return false."));
        EXPECT_EQ(TestWorkDir::ReadBytes(CfgPath()), vecBefore);
    }
    std::vector<std::string> vecLeft;
    for (const auto& entry : std::filesystem::directory_iterator(m_wd.Path())) {
        vecLeft.push_back(entry.path().filename().string());
    }
    // The order in which a directory is listed is unspecified, so the names are sorted before they
    // are compared with a fixed list.
    std::sort(vecLeft.begin(), vecLeft.end());
    // No temporary file left; the store's lock file (made at its load) stays.
    EXPECT_EQ(vecLeft, (std::vector<std::string>{".system_config.cfg.lock", "system_config.cfg"}));
}

TEST_F(SysConfigFileTest, ReloadReadsAnotherFolderAndKeepsTheOwnOne) {
    WriteEncrypted(CfgPath(), kGoodDocument);
    std::filesystem::create_directory(m_wd / "other");
    WriteEncrypted(m_wd / "other" / "system_config.cfg", "<SysConfigManager><General><A>other</A></General></SysConfigManager>");
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(store.Initialize());

    const std::u16string wstrOther = m_wd.WPath() + u"\\other";
    m_capture.Clear();
    EXPECT_TRUE(store.Reload(wstrOther));
    const std::string strOther = Utf8(wstrOther);
    RecordList expected = {
        {2, "==> SysConfigManager::Reload,pwszFolderPath = " + strOther + ", pwszConfigFileName = system_config.cfg"},
        {2, "==> SysConfigManager::loadFile,pwszFolderPath = " + strOther + ", pwszConfigFileName = system_config.cfg"},
        {2, "<== SysConfigManager::loadFile,m_bIsConfigReady = 1"},
        {2, "<== SysConfigManager::Reload,bResult = 1"},
    };
    EXPECT_EQ(RecordsOf(m_capture), expected);
    std::u16string wstrValue;
    EXPECT_EQ(store.GetSysConfig(u"General", u"A", wstrValue), ORVA_S_OK);
    EXPECT_EQ(wstrValue, u"other");
    // Reload takes the content from the other folder but does not move the store: FolderPath stays
    // the own folder. A failed import depends on this, since it reloads from there.
    EXPECT_EQ(store.FolderPath(), m_wd.WPath());

    // A folder without the file: the document is gone and the store not ready.
    EXPECT_FALSE(store.Reload(m_wd.WPath() + u"\\missing"));
    EXPECT_FALSE(store.HasDocument());
    EXPECT_FALSE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    EXPECT_EQ(ReadDecrypted(CfgPath()), kGoodDocument);
}

// Import and export requests as the repository sends them.
class SysConfigImportExportTest : public SysConfigFileTest {
protected:
    // Three folders give each outcome its own mark: own holds A = 1, source holds A = imported,
    // and empty has no file at all. The own file must be written before Initialize, which has to
    // succeed for the tests to start from a ready store. The capture is cleared last so that they
    // don't see this load's records.
    void SetUp() override {
        SysConfigFileTest::SetUp();
        std::filesystem::create_directory(m_wd / "own");
        std::filesystem::create_directory(m_wd / "source");
        std::filesystem::create_directory(m_wd / "empty");
        WriteEncrypted(m_wd / "own" / "system_config.cfg", kGoodDocument);
        WriteEncrypted(m_wd / "source" / "system_config.cfg",
                       "<SysConfigManager><General><A>imported</A></General></SysConfigManager>");
        ASSERT_TRUE(m_store.Initialize());
        m_capture.Clear();
    }
    // Runs before the fixture's members are destroyed, so the store is shut down while its working
    // folder still exists.
    void TearDown() override { EXPECT_TRUE(m_store.Uninitialize()); }

    // A request message named uiName with an optional folder item.
    static void MakeRequest(ORVA_DataHandleWrapper& wrapper, uint32_t uiName, const std::u16string* pwstrFolder) {
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(uiName, &wrapper.m_hData), ORVA_MSG_OK);
        if (pwstrFolder != nullptr) {
            ASSERT_EQ(ORVA_Msg_PutWString(wrapper.m_hData, ID_DATA_CONFIG_FOLDER_PATH, pwstrFolder->c_str(),
                                          static_cast<uint32_t>(pwstrFolder->size())),
                      ORVA_MSG_OK);
        }
        ASSERT_EQ(ORVA_Msg_PutInt32(wrapper.m_hData, ID_DATA_CONFIG_IMPORT_MODE, 1), ORVA_MSG_OK);
    }

    std::u16string Value() {
        // Every document these tests load holds General/A.
        std::u16string wstrValue;
        EXPECT_EQ(m_store.GetSysConfig(u"General", u"A", wstrValue), ORVA_S_OK);
        return wstrValue;
    }

    // Joins with a backslash, as the store's own records do, whereas the fixture creates the same
    // folders through std::filesystem. Both spellings must lead to the same place.
    std::u16string Sub(const char16_t* pwszName) const { return m_wd.WPath() + u"\\" + pwszName; }

    // The initializer calls Sub, which uses m_wd. That works because the base class and its
    // members are constructed before the members of this class. The folder own does not exist at
    // this point; nothing is read from it until SetUp calls Initialize.
    SysConfigManager m_store{Sub(u"own"), u"system_config.cfg"};
};

TEST_F(SysConfigImportExportTest, ImportLoadsTheSourceOrFallsBackToTheOwnFile) {
    struct Case {
        const char* pszName;
        uint32_t uiMsgName; // 0: no message at all
        std::u16string wstrFolder;
        int32_t iStatus;
        const char16_t* pwszValue; // General/A afterwards
    } const cases[] = {
        {"import", ID_DATA_CONFIG_PARAM_IMPORT, Sub(u"source"), ORVA_S_IMPORT_DONE, u"imported"},
        {"no file there", ID_DATA_CONFIG_PARAM_IMPORT, Sub(u"empty"), ORVA_E_IMPORT_FAILED, u"1"},
        {"export message", ID_DATA_CONFIG_PARAM_EXPORT, Sub(u"source"), ORVA_E_IMPORT_NAME, u"1"},
        {"no message", 0, u"", ORVA_E_IMPORT_NAME, u"1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Reads the own file again, so every case starts with A = 1. Without it the value
        // "imported" from the first case would still be in memory when the later cases expect 1.
        ASSERT_TRUE(m_store.Initialize());
        m_capture.Clear();
        int32_t iStatus;
        if (c.uiMsgName == 0) {
            iStatus = m_store.ImportConfig(nullptr);
        } else {
            ORVA_DataHandleWrapper request;
            MakeRequest(request, c.uiMsgName, &c.wstrFolder);
            iStatus = m_store.ImportConfig(&request);
        }
        EXPECT_EQ(iStatus, c.iStatus);
        // The store must be ready after every case, including the refused and failed ones: a
        // request that can't be served must not cost the running program its configuration.
        EXPECT_TRUE(m_store.IsConfigReady());
        EXPECT_EQ(Value(), c.pwszValue);
        RecordList records = RecordsOf(m_capture);
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records.front(), std::make_pair(2u, std::string("==> SysConfigManager::ImportConfig,")));
        char szStatus[32];
        // The status is cast to unsigned because %x expects that, and the records show it in the
        // same form: ORVA_E_IMPORT_FAILED appears as 0xe0160006.
        snprintf(szStatus, sizeof(szStatus), "0x%x", static_cast<uint32_t>(c.iStatus));
        EXPECT_EQ(records.back(), std::make_pair(2u, "<== SysConfigManager::ImportConfig,aStatus = " + std::string(szStatus)));
    }
    // The import itself does not save.
    EXPECT_EQ(ReadDecrypted(m_wd / "own" / "system_config.cfg"), kGoodDocument);
}

TEST_F(SysConfigImportExportTest, FailedImportReloadsTheOwnFileWithTraces) {
    ORVA_DataHandleWrapper request;
    const std::u16string wstrEmpty = Sub(u"empty");
    MakeRequest(request, ID_DATA_CONFIG_PARAM_IMPORT, &wstrEmpty);
    EXPECT_EQ(m_store.ImportConfig(&request), ORVA_E_IMPORT_FAILED);
    const std::string strEmpty = Utf8(wstrEmpty);
    const std::string strOwn = Utf8(Sub(u"own"));
    // The list shows how the fallback works: the first Reload, from the empty folder, ends not
    // ready and the document is gone, so a second Reload from the own folder brings it back. The
    // import still reports failure, although the store is ready again at the end.
    RecordList expected = {
        {2, "==> SysConfigManager::ImportConfig,"},
        {2, "==> SysConfigManager::Reload,pwszFolderPath = " + strEmpty + ", pwszConfigFileName = system_config.cfg"},
        {2, "==> SysConfigManager::loadFile,pwszFolderPath = " + strEmpty + ", pwszConfigFileName = system_config.cfg"},
        {2, "<== SysConfigManager::loadFile,m_bIsConfigReady = 0"},
        {2, "<== SysConfigManager::Reload,bResult = 0"},
        {2, "==> SysConfigManager::Reload,pwszFolderPath = " + strOwn + ", pwszConfigFileName = system_config.cfg"},
        {2, "==> SysConfigManager::loadFile,pwszFolderPath = " + strOwn + ", pwszConfigFileName = system_config.cfg"},
        {2, "<== SysConfigManager::loadFile,m_bIsConfigReady = 1"},
        {2, "<== SysConfigManager::Reload,bResult = 1"},
        {2, "<== SysConfigManager::ImportConfig,aStatus = 0xe0160006"},
    };
    EXPECT_EQ(RecordsOf(m_capture), expected);
}

TEST_F(SysConfigImportExportTest, ImportWithoutAFolderItemReadsTheWorkingFolder) {
    // This file lies in the working folder itself, outside own, source and empty, and has a value
    // found in none of them. Reading "cwd" therefore proves where the import looked.
    WriteEncrypted(CfgPath(), "<SysConfigManager><General><A>cwd</A></General></SysConfigManager>");
    ORVA_DataHandleWrapper request;
    MakeRequest(request, ID_DATA_CONFIG_PARAM_IMPORT, nullptr);
    EXPECT_EQ(m_store.ImportConfig(&request), ORVA_S_IMPORT_DONE);
    EXPECT_EQ(Value(), u"cwd");
}

// A folder item of another kind reads as no folder: the working folder.
TEST_F(SysConfigImportExportTest, ImportWithAFolderItemOfAnotherKindReadsTheWorkingFolder) {
    WriteEncrypted(CfgPath(), "<SysConfigManager><General><A>cwd</A></General></SysConfigManager>");
    ORVA_DataHandleWrapper request;
    MakeRequest(request, ID_DATA_CONFIG_PARAM_IMPORT, nullptr);
    // MakeRequest got no folder, so this number is the one item under the folder id. The import
    // goes on instead of rejecting the request, and the Reload trace checked below shows the path
    // as empty text.
    ASSERT_EQ(ORVA_Msg_PutInt32(request.m_hData, ID_DATA_CONFIG_FOLDER_PATH, 5), ORVA_MSG_OK);
    EXPECT_EQ(m_store.ImportConfig(&request), ORVA_S_IMPORT_DONE);
    EXPECT_EQ(Value(), u"cwd");
    const RecordList records = RecordsOf(m_capture);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[1], std::make_pair(2u, std::string("==> SysConfigManager::Reload,pwszFolderPath = , "
                                                         "pwszConfigFileName = system_config.cfg")));
}

TEST_F(SysConfigImportExportTest, ExportWritesTheEncryptedFileWithWriteThrough) {
    ORVA_DataHandleWrapper request;
    const std::u16string wstrTarget = Sub(u"empty");
    MakeRequest(request, ID_DATA_CONFIG_PARAM_EXPORT, &wstrTarget);
    int iFlushes = 0;
    {
        // Uses the fault hook purely as a counter: returning 0 lets each operation go ahead, so
        // the export runs for real while its flushes are counted.
        ScopedOsFault counter([&iFlushes](OsOp eOp, const std::u16string&) {
            if (eOp == OsOp::Flush) ++iFlushes;
            return 0u;
        });
        EXPECT_EQ(m_store.ExportConfig(&request), ORVA_S_EXPORT_DONE);
    }
    EXPECT_EQ(iFlushes, 2); // the file, then the folder
    // Nothing was changed in memory, so the exported text equals the document that was loaded,
    // byte for byte after decryption.
    EXPECT_EQ(ReadDecrypted(m_wd / "empty" / "system_config.cfg"), kGoodDocument);
    const std::string strTarget = Utf8(wstrTarget);
    RecordList expected = {
        {2, "==> SysConfigManager::ExportConfig,"},
        {2, "==> SysConfigManager::saveFile,pwszFolderPath = " + strTarget + ", pwszConfigFileName = system_config.cfg"},
        {2, "<== SysConfigManager::saveFile,Return true"},
        {2, "<== SysConfigManager::ExportConfig,aStatus = 0x20160002"},
    };
    EXPECT_EQ(RecordsOf(m_capture), expected);
    RecordList helper = RecordsOf(m_capture, u"SaveCfgHelper");
    ASSERT_FALSE(helper.empty());
    EXPECT_EQ(helper.front().second,
              "==> SaveCfgHelper::Save,pwszFolderPath = " + strTarget + "\\system_config.cfg. bWriteThrough = 1");
}

TEST_F(SysConfigImportExportTest, ExportFailures) {
    {
        SCOPED_TRACE("no message, wrong message");
        // The message name is checked before anything is written. The wrong request carries a
        // folder that exists, so its refusal can only come from the name, and the last check
        // confirms that no file appeared there.
        EXPECT_EQ(m_store.ExportConfig(nullptr), ORVA_E_EXPORT_NAME);
        ORVA_DataHandleWrapper wrong;
        const std::u16string wstrTarget = Sub(u"empty");
        MakeRequest(wrong, ID_DATA_CONFIG_PARAM_IMPORT, &wstrTarget);
        EXPECT_EQ(m_store.ExportConfig(&wrong), ORVA_E_EXPORT_NAME);
        ORVA_DataHandleWrapper emptyHandle; // no message created
        EXPECT_EQ(m_store.ExportConfig(&emptyHandle), ORVA_E_EXPORT_NAME);
        EXPECT_FALSE(std::filesystem::exists(m_wd / "empty" / "system_config.cfg"));
    }
    {
        SCOPED_TRACE("folder missing");
        m_capture.Clear();
        ORVA_DataHandleWrapper request;
        const std::u16string wstrMissing = Sub(u"missing");
        MakeRequest(request, ID_DATA_CONFIG_PARAM_EXPORT, &wstrMissing);
        EXPECT_EQ(m_store.ExportConfig(&request), ORVA_E_EXPORT_FAILED);
        RecordList records = RecordsOf(m_capture);
        // The four records are the entry traces of ExportConfig and saveFile, the failure, and the
        // exit trace of ExportConfig. A failed saveFile has no exit trace of its own, and the 1 in
        // the failure text is the write-through flag of an export.
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(records[2], std::make_pair(5u, "saveHelper.Save(" + Utf8(wstrMissing) +
                                                     "\\system_config.cfg, 1) fail. Return false."));
        EXPECT_EQ(records[3], std::make_pair(2u, std::string("<== SysConfigManager::ExportConfig,aStatus = 0xe0160004")));
    }
}

} // namespace
