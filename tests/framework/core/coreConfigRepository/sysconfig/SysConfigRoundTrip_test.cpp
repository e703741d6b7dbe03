// What a save writes back: exactly what the store read apart from the change
// (comments and processing instructions where they stood, every top-level
// element), never a value that no XML 1.0 file can hold, never a document
// nested deeper than any format; and a store that notices when another
// writer replaced its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LogRecord.h"
#include "OrvaResult.h"
#include "SysConfigTestSupport.h"
#include "TestWorkDir.h"
#include "store/StoreFile.h"
#include "sysconfig/SysConfigManager.h"

using namespace sysconfig_test;

namespace {

class SysConfigRoundTripTest : public ::testing::Test {
protected:
    std::filesystem::path CfgPath() const { return m_wd / "system_config.cfg"; }

    // Loads strPlain as the store's file, sets G\Other (an unrelated value),
    // saves, and loads the file again into m_reloaded.
    void LoadSetSaveReload(const std::string& strPlain) {
        WriteEncrypted(CfgPath(), strPlain);
        SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
        ASSERT_TRUE(store.Initialize());
        ASSERT_EQ(store.SetSysConfig(u"G", u"Other", u"changed"), ORVA_S_OK);
        ASSERT_TRUE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
        ASSERT_TRUE(m_reloaded.Initialize());
    }
    std::u16string Get(const SysConfigManager& store, const std::u16string& wstrGroup, const std::u16string& wstrName) {
        std::u16string wstrValue = u"<none>";
        if (store.GetSysConfig(wstrGroup, wstrName, wstrValue) != ORVA_S_OK) return u"<failed>";
        return wstrValue;
    }

    TestWorkDir m_wd;
    LogCapture m_capture;
    SysConfigManager m_reloaded{m_wd.WPath(), u"system_config.cfg"};
};

// A save of an unrelated value changes nothing else: each value reads the
// same before and after, and the markup around it is written back.
TEST_F(SysConfigRoundTripTest, CommentsAndInstructionsInsideValuesStayWhereTheyStood) {
    struct Case {
        const char* pszName;
        const char* pszElement;   // the element N inside group G
        std::u16string wstrValue; // what N reads, before and after the save
        const char* pszWritten;   // what the saved file holds of N (the
                                  // printer indents markup before the text)
    };
    const std::vector<Case> kCases = {
        {"comment inside", "<N>a<!--c-->b</N>", u"a", "<N>a<!--c-->b</N>"},
        {"instruction inside", "<N>a<?pi x?>b</N>", u"a", "<N>a<?pi x?>b</N>"},
        {"comment first", "<N><!--c-->a</N>", u"a", "<!--c-->a</N>"},
        {"instruction first", "<N><?pi?>a<!--c-->b</N>", u"a", "<?pi?>a<!--c-->b</N>"},
        {"only a comment", "<N><!--c--></N>", u"", "<!--c-->"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const std::string strPlain =
            std::string("<SysConfigManager><G>") + c.pszElement + "<Other>x</Other></G></SysConfigManager>";
        WriteEncrypted(CfgPath(), strPlain);
        SysConfigManager before(m_wd.WPath(), u"system_config.cfg");
        ASSERT_TRUE(before.Initialize());
        EXPECT_EQ(Get(before, u"G", u"N"), c.wstrValue);
        LoadSetSaveReload(strPlain);
        EXPECT_EQ(Get(m_reloaded, u"G", u"N"), c.wstrValue);
        EXPECT_EQ(Get(m_reloaded, u"G", u"Other"), u"changed");
        const std::string strSaved = ReadDecrypted(CfgPath());
        EXPECT_NE(strSaved.find(c.pszWritten), std::string::npos) << strSaved;
        // A second save of the reloaded store writes the same bytes.
        ASSERT_TRUE(m_reloaded.saveFile(m_wd.WPath(), u"system_config.cfg", false));
        EXPECT_EQ(ReadDecrypted(CfgPath()), strSaved);
        ASSERT_TRUE(m_reloaded.Uninitialize());
    }
}

// "<?xml ...?>" inside an element is no processing instruction (no XML
// document may hold it there); skipped by the parser it let the texts on
// both sides merge into one value at the next save. It is refused like any
// damaged document; the file's own declaration at the top is fine.
TEST_F(SysConfigRoundTripTest, ADeclarationInsideAnElementIsRefused) {
    WriteEncrypted(CfgPath(), "<SysConfigManager><G><N>a<?xml v?>b</N></G></SysConfigManager>");
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    EXPECT_FALSE(store.Initialize());
    EXPECT_FALSE(store.saveFile(m_wd.WPath(), u"copy.cfg", false));

    WriteEncrypted(CfgPath(), "<?xml version=\"1.0\"?>\n<SysConfigManager><G><N>a</N></G></SysConfigManager>");
    SysConfigManager good(m_wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(good.Initialize());
    ASSERT_TRUE(good.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    EXPECT_EQ(ReadDecrypted(CfgPath()), std::string(kDecl) + "<SysConfigManager>\n    <G>\n        <N>a</N>\n    </G>\n</SysConfigManager>\n");
}

TEST_F(SysConfigRoundTripTest, ASetChangesTheNodeAGetReads) {
    WriteEncrypted(CfgPath(), "<SysConfigManager><G><N><!--c-->a<!--d-->b</N><Other/></G></SysConfigManager>");
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(store.Initialize());
    ASSERT_EQ(store.SetSysConfig(u"G", u"N", u"new"), ORVA_S_OK);
    EXPECT_EQ(Get(store, u"G", u"N"), u"new");
    ASSERT_TRUE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    ASSERT_TRUE(m_reloaded.Initialize());
    EXPECT_EQ(Get(m_reloaded, u"G", u"N"), u"new");
    EXPECT_NE(ReadDecrypted(CfgPath()).find("<!--c-->new<!--d-->b</N>"), std::string::npos)
        << ReadDecrypted(CfgPath());
}

// Values of every top-level configuration element are listed and found; a
// save writes them all back (and the other top-level nodes), so nothing a
// lookup showed is dropped.
TEST_F(SysConfigRoundTripTest, EveryTopLevelElementSurvivesASave) {
    const std::string strPlain =
        "<!-- head --><Leading/>"
        "<SysConfigManager><G><Other>x</Other></G></SysConfigManager>"
        "<?pi between?>"
        "<SysConfigManager><H><Second>2</Second></H></SysConfigManager>";
    WriteEncrypted(CfgPath(), strPlain);
    SysConfigManager before(m_wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(before.Initialize());
    std::vector<SysConfigRecord> vecBefore;
    ASSERT_EQ(before.GetAllSysConfigs(vecBefore), ORVA_S_OK);
    ASSERT_EQ(vecBefore.size(), 2u);

    LoadSetSaveReload(strPlain);
    EXPECT_EQ(Get(m_reloaded, u"H", u"Second"), u"2");
    std::vector<SysConfigRecord> vecAfter;
    ASSERT_EQ(m_reloaded.GetAllSysConfigs(vecAfter), ORVA_S_OK);
    EXPECT_EQ(vecAfter.size(), vecBefore.size());
    EXPECT_EQ(ReadDecrypted(CfgPath()), std::string(kDecl) +
                                            "<!-- head -->\n"
                                            "<Leading />\n"
                                            "<SysConfigManager>\n"
                                            "    <G>\n"
                                            "        <Other>changed</Other>\n"
                                            "    </G>\n"
                                            "</SysConfigManager>\n"
                                            "<?pi between?>\n"
                                            "<SysConfigManager>\n"
                                            "    <H>\n"
                                            "        <Second>2</Second>\n"
                                            "    </H>\n"
                                            "</SysConfigManager>\n");
}

// No XML 1.0 file can hold these characters (a NUL would also end the
// stored text early): a set or add of such a value is refused and changes
// nothing; tab, line feed, carriage return and everything else is stored.
TEST_F(SysConfigRoundTripTest, ValuesNoXmlFileCanHoldAreRefused) {
    WriteEncrypted(CfgPath(), "<SysConfigManager><G><N>old</N></G></SysConfigManager>");
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(store.Initialize());
    const std::u16string kRefused[] = {
        std::u16string(u"a\x01", 2), std::u16string(u"\x1F", 1), std::u16string(u"x\0y", 3),
        std::u16string(u"\x0B", 1),  std::u16string(u"\uFFFE", 1), std::u16string(u"\uFFFF", 1),
    };
    for (const std::u16string& wstrValue : kRefused) {
        SCOPED_TRACE(static_cast<unsigned>(wstrValue.back()));
        EXPECT_EQ(store.SetSysConfig(u"G", u"N", wstrValue), ORVA_E_REFUSED);
        EXPECT_EQ(store.AddSysConfig(u"G", u"New", wstrValue), ORVA_E_REFUSED);
    }
    EXPECT_EQ(Get(store, u"G", u"N"), u"old");
    EXPECT_EQ(Get(store, u"G", u"New"), u"<failed>");

    const std::u16string wstrKept = u"tab\tlf\ncr\r\u007F\u0085\uFFFD\U0001F600";
    ASSERT_EQ(store.SetSysConfig(u"G", u"N", wstrKept), ORVA_S_OK);
    ASSERT_TRUE(store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    ASSERT_TRUE(m_reloaded.Initialize());
    EXPECT_EQ(Get(m_reloaded, u"G", u"N"), wstrKept);
}

// A document nested far deeper than the format is refused like a damaged
// one, with the parse records, and the store is not ready: nothing of it is
// kept, printed or saved.
TEST_F(SysConfigRoundTripTest, ADeeplyNestedDocumentIsRefused) {
    std::string strDeep = "<SysConfigManager><G>";
    for (int i = 0; i < 20000; ++i) strDeep += "<a>";
    for (int i = 0; i < 20000; ++i) strDeep += "</a>";
    strDeep += "</G></SysConfigManager>";
    WriteEncrypted(CfgPath(), strDeep);
    m_capture.SetDefaultLevel(3);
    SysConfigManager store(m_wd.WPath(), u"system_config.cfg");
    EXPECT_FALSE(store.Initialize());
    EXPECT_FALSE(store.saveFile(m_wd.WPath(), u"copy.cfg", false));
    EXPECT_FALSE(std::filesystem::exists(m_wd / "copy.cfg"));
    const RecordList kExpected = {
        {3, "system_config.cfg parse failed."},
        {3, "description: Elements nested too deeply"},
        {3, "detailed: row = 0x1, col = 0x" + [] {
             char buf[16];
             // The first element too deep: its name, after 21 bytes of root
             // and group and kMaxStoreDepth - 2 "<a>" before it.
             std::snprintf(buf, sizeof(buf), "%x", 21 + 3 * (kMaxStoreDepth - 2) + 2);
             return std::string(buf);
         }()},
    };
    RecordList vecRecords;
    for (const auto& record : RecordsOf(m_capture))
        if (record.first == 3) vecRecords.push_back(record);
    EXPECT_EQ(vecRecords, kExpected);

    // At the bound itself the document is fine.
    std::string strAtBound = "<SysConfigManager><G>";
    for (unsigned i = 2; i < kMaxStoreDepth; ++i) strAtBound += "<a>";
    for (unsigned i = 2; i < kMaxStoreDepth; ++i) strAtBound += "</a>";
    strAtBound += "</G></SysConfigManager>";
    WriteEncrypted(CfgPath(), strAtBound);
    SysConfigManager atBound(m_wd.WPath(), u"system_config.cfg");
    EXPECT_TRUE(atBound.Initialize());
}

// Another writer's save is noticed by the identity of the file (a new
// inode, size or time), and a reload brings its values in; the store's own
// save is not taken for another writer's.
TEST_F(SysConfigRoundTripTest, AReplacedFileIsNoticedAndReloaded) {
    WriteEncrypted(CfgPath(), "<SysConfigManager><G><A>1</A><B>1</B></G></SysConfigManager>");
    SysConfigManager mine(m_wd.WPath(), u"system_config.cfg");
    SysConfigManager theirs(m_wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(mine.Initialize());
    ASSERT_TRUE(theirs.Initialize());
    EXPECT_FALSE(mine.IsOwnFileChanged());

    ASSERT_EQ(theirs.SetSysConfig(u"G", u"B", u"2"), ORVA_S_OK);
    ASSERT_TRUE(theirs.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    EXPECT_FALSE(theirs.IsOwnFileChanged());
    EXPECT_TRUE(mine.IsOwnFileChanged());
    EXPECT_TRUE(mine.ReloadIfChanged());
    EXPECT_EQ(Get(mine, u"G", u"B"), u"2");
    EXPECT_FALSE(mine.IsOwnFileChanged());
    EXPECT_FALSE(mine.ReloadIfChanged());

    // An export elsewhere is not the own file.
    std::filesystem::create_directory(m_wd / "out");
    ASSERT_TRUE(mine.saveFile(m_wd.WPath() + u"\\out", u"system_config.cfg", false));
    EXPECT_FALSE(mine.IsOwnFileChanged());
    EXPECT_FALSE(theirs.IsOwnFileChanged());
}

TEST(StoreFileLockPathTest, TheLockIsAHiddenFileBesideTheStoreFile) {
    EXPECT_EQ(StoreFile::LockPath(u"C\\work\\system_config.cfg"), u"C\\work\\.system_config.cfg.lock");
    EXPECT_EQ(StoreFile::LockPath(u"/var/lib/x/scan_options.cfg"), u"/var/lib/x/.scan_options.cfg.lock");
    EXPECT_EQ(StoreFile::LockPath(u"system_config.cfg"), u".system_config.cfg.lock");
}

} // namespace
