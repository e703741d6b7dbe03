// Tests of the configuration ID mapping: file choice, item rules, the two
// tables, lookups and the one-time creation.
#include "store/ConfigIdMapping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "OsFault.h"
#include "TestRecords.h"
#include "TestWorkDir.h"

namespace {

// Fixture tests write a mapping file into a work folder of their own, let the id map load it and
// compare the lookups with what the file says. The id map is one shared object whose folder is
// fixed by the first request, so it must be reset before a test, and between reloads inside one,
// or the lookups answer from the earlier file. Lookups that are given no folder read from the
// current directory, which these tests expect to be the work folder. Log records are compared as
// whole lists, so an unexpected record fails a test just as a missing one does.
const char16_t kSource[] = u"ConfigIdMapping";

class ConfigIdMappingTest : public ::testing::Test {
protected:
    // The reset comes before the test body writes its file, so a map made by an earlier test
    // cannot answer for this one.
    ConfigIdMappingTest() {
        OrvaConfigMappingResetForTest();
        // At this setting the records that carry level 3 are captured. The tests of invalid IDs
        // and paths depend on that, and so do those that expect an empty list.
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
    }
    // The body runs before the members are destroyed, so the mapping is dropped while the work
    // folder and the log capture still exist.
    ~ConfigIdMappingTest() override { OrvaConfigMappingResetForTest(); }

    void Write(const std::string& strName, const std::string& strContent) {
        TestWorkDir::WriteBytes(m_WorkDir / strName, strContent);
    }
    // Loads the id map from the working folder written by the test.
    OrvaConfigIdMap* LoadIdMap() { return OrvaConfigIdMap::Instance(m_WorkDir.WPath()); }
    // The text starts non-empty, so a lookup that fails without clearing it breaks the check
    // below: false must come with an empty text, true with a non-empty one. An absent ID and an
    // item stored with an empty path both give an empty result here. If no map exists yet, the
    // lookup itself loads one from the current directory, which is why some tests call this
    // without LoadIdMap.
    std::u16string PathOf(uint32_t uiID) {
        std::u16string wstr = u"unchanged";
        const bool bFound = GetConfigPathById(uiID, wstr);
        EXPECT_EQ(bFound, !wstr.empty()) << "config ID " << uiID;
        return wstr;
    }

    TestWorkDir m_WorkDir;
    LogCapture m_Capture;
};

// A minus sign wraps the value modulo 2^32: -1 becomes 4294967295, and -4294967295 becomes
// 4294967296 - 4294967295 = 1. The range is checked on the digits, before the sign is applied, so
// -4294967296 is refused although it would wrap to 0. No blanks are skipped on either side.
TEST(ParseConfigMappingIdTest, ConvertsDecimalWithSignAndOverflowRules) {
    struct Case {
        const char* pszText;
        bool bValid;
        uint32_t uiID;
    };
    const Case kCases[] = {
        {"7", true, 7},
        {"+7", true, 7},
        {"-1", true, 4294967295u},
        {"-0", true, 0},
        {"0", true, 0},
        {"00012", true, 12},
        {"4294967295", true, 4294967295u},
        {"-4294967295", true, 1},
        {"4294967296", false, 0},
        {"-4294967296", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {" 7", false, 0},
        {"7 ", false, 0},
        {"7a", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("id text \"") + c.pszText + "\"");
        // No valid case yields 0xABCD, so finding it afterwards proves that a refused text leaves
        // the output as it was.
        uint32_t uiID = 0xABCD;
        EXPECT_EQ(ParseConfigMappingId(c.pszText, uiID), c.bValid);
        EXPECT_EQ(uiID, c.bValid ? c.uiID : 0xABCDu);
    }
    uint32_t uiID = 1;
    // The null text needs a call outside the table, because the loop builds its trace by appending
    // the text to a std::string, which must not be given a null pointer.
    EXPECT_FALSE(ParseConfigMappingId(nullptr, uiID));
}

// ID 1 has a different path in each file, so its answer names the file that was read. ID 2 stands
// in the XML file alone; its empty answer shows that the two files are not merged.
TEST_F(ConfigIdMappingTest, DataFileIsPreferredOverXmlFile) {
    Write("id_mapping.data", "<m><item id=\"1\">Data\\One</item></m>");
    Write("id_mapping.xml", "<m><item id=\"1\">Xml\\One</item><item id=\"2\">Xml\\Two</item></m>");
    OrvaConfigIdMap* pMap = LoadIdMap();
    ASSERT_NE(pMap, nullptr);
    EXPECT_TRUE(pMap->loaded);
    EXPECT_EQ(PathOf(1), u"Data\\One");
    EXPECT_EQ(PathOf(2), u"");
}

TEST_F(ConfigIdMappingTest, XmlFileIsReadWhenAlone) {
    Write("id_mapping.xml", "<m><item id=\"2\">Xml\\Two</item></m>");
    ASSERT_TRUE(LoadIdMap()->loaded);
    EXPECT_EQ(PathOf(2), u"Xml\\Two");
}

TEST_F(ConfigIdMappingTest, MissingOrUnreadableFileLeavesMapNotLoaded) {
    {
        SCOPED_TRACE("no mapping file");
        OrvaConfigIdMap* pMap = LoadIdMap();
        ASSERT_NE(pMap, nullptr);
        EXPECT_FALSE(pMap->loaded);
        EXPECT_TRUE(pMap->PathTable().empty());
    }
    // Without this reset the second case would get the unloaded map of the first one and pass
    // without trying to open the file.
    OrvaConfigMappingResetForTest();
    {
        SCOPED_TRACE("file exists but cannot be opened");
        Write("id_mapping.data", "<m><item id=\"1\">A\\B</item></m>");
        // Opening for reading gets a non-zero error code and other operations get 0. The file
        // holds a good item, so an empty table shows that nothing of it was read.
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) { return eOp == OsOp::OpenRead ? 13u : 0u; });
        OrvaConfigIdMap* pMap = LoadIdMap();
        EXPECT_FALSE(pMap->loaded);
        EXPECT_TRUE(pMap->PathTable().empty());
    }
    // Neither case writes a record.
    EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{});
}

// Both folders map ID 3, to different paths, so the answer tells which folder a form led to. A
// folder with and without its closing backslash must lead to the same file.
TEST_F(ConfigIdMappingTest, FolderFormsComposeTheFileName) {
    std::filesystem::create_directory(m_WorkDir / "sub");
    TestWorkDir::WriteBytes(m_WorkDir / "sub" / "id_mapping.xml", "<m><item id=\"3\">Sub\\Three</item></m>");
    Write("id_mapping.xml", "<m><item id=\"3\">Cwd\\Three</item></m>");
    struct Case {
        const char* pszName;
        std::u16string wstrFolder;
        std::u16string wstrExpected;
    };
    const Case kCases[] = {
        {"empty folder: relative to the current directory", u"", u"Cwd\\Three"},
        {"dot backslash", u".\\", u"Cwd\\Three"},
        {"relative folder", u"sub", u"Sub\\Three"},
        {"folder ending in a backslash", u"sub\\", u"Sub\\Three"},
        {"absolute folder", m_WorkDir.WPath() + u"\\sub", u"Sub\\Three"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // The folder of the first case would otherwise stay in force for the remaining ones.
        OrvaConfigMappingResetForTest();
        ASSERT_TRUE(OrvaConfigIdMap::Instance(c.wstrFolder)->loaded);
        EXPECT_EQ(PathOf(3), c.wstrExpected);
    }
}

// The loaded flag says that the file could be read, not that it was well formed. Broken content
// therefore differs from a missing file in the flag alone: the tables are empty and no record is
// written in either case.
TEST_F(ConfigIdMappingTest, DocumentThatIsNotXmlLoadsWithEmptyTables) {
    const char* const kDocuments[] = {
        "this is not XML",
        "",
        // Well begun but broken: the items parsed before the error must not
        // survive.
        "<m><item id=\"1\">A\\B</item><item id=\"2\">C\\D</item><item",
        "<m><item id=\"1\">A\\B</item></wrong>",
    };
    for (const char* pszDocument : kDocuments) {
        SCOPED_TRACE(pszDocument);
        OrvaConfigMappingResetForTest();
        Write("id_mapping.data", pszDocument);
        OrvaConfigIdMap* pMap = LoadIdMap();
        EXPECT_TRUE(pMap->loaded);
        EXPECT_TRUE(pMap->PathTable().empty());
        EXPECT_TRUE(pMap->NameTable().empty());
        EXPECT_EQ(PathOf(1), u"");
        std::u16string wstrPath = u"unchanged";
        // ID 2 is a complete item in the third document, so finding it would mean that items read
        // before the error had stayed.
        EXPECT_FALSE(GetConfigPathById(2, wstrPath));
        EXPECT_EQ(wstrPath, u"");
    }
    EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{});
}

// The first element named item marks where reading starts; from there on its siblings are read
// whatever their name, so entry 8 counts and other 50 does not. Attribute names are
// case-sensitive, which makes ID="60" an item without an id.
TEST_F(ConfigIdMappingTest, ItemRulesAndInvalidIds) {
    Write("id_mapping.data",
          "<?xml version=\"1.0\"?>\n"
          "<root>\n"
          "  <other id=\"50\">Before\\First</other>\n"  // before the first "item": not read
          "  <!-- a comment -->\n"
          "  <item id=\"+7\">G\\Seven</item>\n"
          "  <item id=\"-1\">G\\Max</item>\n"
          "  <item id=\"4294967296\">G\\TooBig</item>\n"
          "  <item id=\"\">G\\Empty</item>\n"
          "  <item>G\\NoId</item>\n"
          "  <item ID=\"60\">G\\UpperCaseAttribute</item>\n"
          "  <entry id=\"8\">G\\OtherName</entry>\n"   // after the first item: read
          "  <item id=\"9\"/>\n"
          "  <item id=\"10\"><sub/>G\\NotFirstChild</item>\n"
          "  <item id=\"11\">\n     G\\Padded\n  </item>\n"
          "  <item id=\"12\"><![CDATA[G\\Cdata]]></item>\n"
          "</root>\n");
    ASSERT_TRUE(LoadIdMap()->loaded);
    struct Case {
        uint32_t uiID;
        std::u16string wstrPath;
        bool bFound;
    };
    // ID 0 is looked up to show that items with a missing or invalid id are not stored under 0.
    const Case kCases[] = {
        {7, u"G\\Seven", true},       {4294967295u, u"G\\Max", true}, {8, u"G\\OtherName", true},
        {50, u"", false},             {60, u"", false},               {9, u"", false},
        {10, u"", false},             {11, u"G\\Padded", true},       {12, u"G\\Cdata", true},
        {0, u"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.uiID);
        std::u16string wstrPath = u"unchanged";
        EXPECT_EQ(GetConfigPathById(c.uiID, wstrPath), c.bFound);
        EXPECT_EQ(wstrPath, c.wstrPath);
    }
    // An item with no text is stored with the empty path, as is one whose
    // first child is an element.
    EXPECT_EQ(LoadIdMap()->PathTable().count(9), 1u);
    // Just the two ids that are present but invalid are logged, in file order. The items without
    // an id attribute, the one with the upper-case ID among them, are passed over without a
    // record.
    EXPECT_EQ(CcrRecords(m_Capture), (std::vector<Rec>{
                                         {3, kSource, u"invalid configuration mapping id = 4294967296"},
                                         {3, kSource, u"invalid configuration mapping id = "},
                                     }));
}

// Text that follows another kind of first child is ignored, and a comment inside the text ends the
// path: G\<!--c-->N gives G\. Blanks are trimmed from character data but kept in CDATA, so a path
// that needs outer blanks has to be written as CDATA.
TEST_F(ConfigIdMappingTest, PathIsTheFirstChildOnlyWhenThatIsText) {
    Write("id_mapping.data",
          "<m>"
          "<item id=\"1\"><!--c-->G\\N</item>"
          "<item id=\"2\"><?pi x?>G\\N</item>"
          "<item id=\"3\">  <!--c-->G\\N</item>"
          "<item id=\"4\">G\\N<!--c--></item>"
          "<item id=\"5\">G\\<!--c-->N</item>"
          "<item id=\"6\"><![CDATA[ G\\N ]]></item>"
          "<item id=\"7\">\t G\\N\r\n</item>"
          "<item id=\"8\">G &amp; H\\N</item>"
          "</m>");
    struct Case {
        const char* pszName;
        uint32_t uiID;
        std::u16string wstrPath;
    };
    const Case kCases[] = {
        {"comment in front of the text", 1, u""},
        {"processing instruction in front of the text", 2, u""},
        {"blanks, then a comment in front of the text", 3, u""},
        {"comment after the text", 4, u"G\\N"},
        {"comment inside the text: the first part only", 5, u"G\\"},
        {"CDATA taken as written", 6, u" G\\N "},
        {"character data trimmed", 7, u"G\\N"},
        {"entity references resolved", 8, u"G & H\\N"},
    };
    ASSERT_TRUE(LoadIdMap()->loaded);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::u16string wstrPath = u"unchanged";
        // A path stored as empty is answered as not found, so the expected result follows from the
        // expected text.
        EXPECT_EQ(GetConfigPathById(c.uiID, wstrPath), !c.wstrPath.empty());
        EXPECT_EQ(wstrPath, c.wstrPath);
        // Items without a text path are still stored (later duplicates of
        // them would replace them), with the empty path.
        EXPECT_EQ(LoadIdMap()->PathTable().count(c.uiID), 1u);
    }
    EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{});
}

// White space around the digits makes an id invalid, so none of these items is stored. The
// character reference &#9; is resolved before the id is logged, and CR LF arrives as a single LF.
// The last record shows two blanks: one belongs to the message, the other to the id.
TEST_F(ConfigIdMappingTest, InvalidIdIsLoggedWithItsTextAsWritten) {
    Write("id_mapping.data",
          "<m>"
          "<item id=\"\t7\">G\\Tab</item>"
          "<item id=\"7\n\">G\\LineFeed</item>"
          "<item id=\"&#9;8\">G\\TabReference</item>"
          "<item id=\"\r\n9\">G\\CarriageReturnLineFeed</item>"
          "<item id=\" 10\">G\\Blank</item>"
          "</m>");
    ASSERT_TRUE(LoadIdMap()->loaded);
    EXPECT_TRUE(LoadIdMap()->PathTable().empty());
    // A line end inside the attribute is read as LF (XML's end-of-line
    // rule); tabs and line feeds are not turned into blanks.
    EXPECT_EQ(CcrRecords(m_Capture), (std::vector<Rec>{
                                         {3, kSource, u"invalid configuration mapping id = \t7"},
                                         {3, kSource, u"invalid configuration mapping id = 7\n"},
                                         {3, kSource, u"invalid configuration mapping id = \t8"},
                                         {3, kSource, u"invalid configuration mapping id = \n9"},
                                         {3, kSource, u"invalid configuration mapping id =  10"},
                                     }));
}

TEST_F(ConfigIdMappingTest, LaterDuplicatesWinInBothMaps) {
    Write("id_mapping.data",
          "<m><item id=\"1\">A\\First</item><item id=\"1\">B\\Second</item>"
          "<item id=\"2\">C\\Name</item><item id=\"3\">D\\Name</item></m>");
    // No map exists yet, so this lookup loads it from the current directory; LoadIdMap below then
    // returns that same map.
    EXPECT_EQ(PathOf(1), u"B\\Second");
    OrvaConfigIdMap* pIdMap = LoadIdMap();
    EXPECT_EQ(pIdMap->NameTable().at(1).text, u"Second");
    // In the text-keyed map the same name under two IDs keeps the later ID.
    EXPECT_EQ(GetConfigIdByName(u"Name"), 3u);
    // The text-keyed map is keyed by text, not by ID, so B\Second does not displace A\First there.
    // The name of a path that ID 1 no longer has still leads to ID 1.
    EXPECT_EQ(GetConfigIdByName(u"First"), 1u);
    EXPECT_EQ(GetConfigIdByName(u"Second"), 1u);
    OrvaConfigStrMap* pStrMap = OrvaConfigStrMap::Instance();
    // The full paths differ, so both entries remain with their own IDs, although their shared name
    // can lead to just one of them.
    EXPECT_EQ(pStrMap->PathTable().at(u"C\\Name").id, 2u);
    EXPECT_EQ(pStrMap->PathTable().at(u"D\\Name").id, 3u);
}

// The two ways of taking a path apart differ when it has more than one backslash. SplitConfigPath
// cuts at the first, so A\B\C gives group A and name B\C; the name table keeps what follows the
// last, so that path is found as C and not as B\C.
TEST_F(ConfigIdMappingTest, PathSplitAndNameLookup) {
    // The literal for ID 400 is broken before the e because a hex escape takes in as many hex
    // digits as follow, and e is one.
    Write("id_mapping.data",
          "<m><item id=\"100\">Group\\Name</item><item id=\"200\">A\\B\\C</item>"
          "<item id=\"300\">NoBackslash</item>"
          "<item id=\"400\">Gr\xC3\xBC\xC3\x9F" "e\\N\xC3\xA9v</item></m>");
    struct Case {
        uint32_t uiID;
        std::u16string wstrPath;
        bool bSplits;
        std::u16string wstrGroup;
        std::u16string wstrName;
    };
    const Case kCases[] = {
        {100, u"Group\\Name", true, u"Group", u"Name"},
        {200, u"A\\B\\C", true, u"A", u"B\\C"},
        {300, u"NoBackslash", false, u"-", u"-"},
        {400, u"Gr\u00FC\u00DFe\\N\u00E9v", true, u"Gr\u00FC\u00DFe", u"N\u00E9v"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.uiID);
        std::u16string wstrPath;
        ASSERT_TRUE(GetConfigPathById(c.uiID, wstrPath));
        EXPECT_EQ(wstrPath, c.wstrPath);
        // The dashes show whether a failed split touches its outputs; it must leave both alone.
        std::u16string wstrGroup = u"-", wstrName = u"-";
        EXPECT_EQ(SplitConfigPath(wstrPath, wstrGroup, wstrName), c.bSplits);
        EXPECT_EQ(wstrGroup, c.wstrGroup);
        EXPECT_EQ(wstrName, c.wstrName);
    }
    // The name table holds names only: the last part of the path.
    EXPECT_EQ(GetConfigIdByName(u"Name"), 100u);
    EXPECT_EQ(GetConfigIdByName(u"Group\\Name"), 0u);
    EXPECT_EQ(GetConfigIdByName(u"C"), 200u);
    EXPECT_EQ(GetConfigIdByName(u"B\\C"), 0u);
    EXPECT_EQ(GetConfigIdByName(u"NoBackslash"), 300u);
    EXPECT_EQ(GetConfigIdByName(u"N\u00E9v"), 400u);
    EXPECT_EQ(GetConfigIdByName(u"name"), 0u);  // case-sensitive
    // Null gives 0 just as an unknown name does, so a result of 0 cannot be told from a name that
    // is mapped to ID 0.
    EXPECT_EQ(GetConfigIdByName(nullptr), 0u);

    std::u16string wstrGroup = u"-", wstrName = u"-";
    EXPECT_FALSE(SplitConfigPath(u"", wstrGroup, wstrName));
    EXPECT_EQ(wstrGroup + wstrName, u"--");
    // A leading backslash still counts as a separator, so a successful split does not promise a
    // non-empty group.
    EXPECT_TRUE(SplitConfigPath(u"\\Lead", wstrGroup, wstrName));
    EXPECT_EQ(wstrGroup, u"");
    EXPECT_EQ(wstrName, u"Lead");
}

// The split lookup answers exactly what the path lookup and the split
// answer, from texts the mapping keeps (the same ones on every call).
TEST_F(ConfigIdMappingTest, ItemLookupAgreesWithPathAndSplit) {
    Write("id_mapping.data",
          "<m><item id=\"0\">Zero\\First</item><item id=\"100\">Group\\Name</item>"
          "<item id=\"200\">A\\B\\C</item><item id=\"300\">NoBackslash</item><item id=\"400\"/>"
          "<item id=\"500\">\\Lead</item><item id=\"600\">Trail\\</item>"
          "<item id=\"100\">Group\\Later</item><item id=\"4294967295\">Max\\Last</item></m>");
    struct Case {
        uint32_t uiID;
        ConfigItemLookup eLookup;
        std::u16string wstrGroup;
        std::u16string wstrName;
    };
    // NotMapped stands for an absent ID as well as for a stored empty path, as with 400.
    // NoSeparator means that there is a path but no backslash in it. Found allows one part to be
    // empty, as 500 and 600 show. IDs 99 and 601 lie next to mapped ones, so a search that settled
    // for a neighbour would fail here.
    const Case kCases[] = {
        {0, ConfigItemLookup::Found, u"Zero", u"First"},
        {100, ConfigItemLookup::Found, u"Group", u"Later"}, // the later duplicate
        {200, ConfigItemLookup::Found, u"A", u"B\\C"},
        {300, ConfigItemLookup::NoSeparator, u"", u""},
        {400, ConfigItemLookup::NotMapped, u"", u""}, // empty path
        {500, ConfigItemLookup::Found, u"", u"Lead"},
        {600, ConfigItemLookup::Found, u"Trail", u""},
        {4294967295u, ConfigItemLookup::Found, u"Max", u"Last"},
        {99, ConfigItemLookup::NotMapped, u"", u""},
        {601, ConfigItemLookup::NotMapped, u"", u""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.uiID);
        const std::u16string kUnset = u"unset";
        // Both pointers start at a known object and are later compared by address, which shows
        // that a lookup other than Found does not write to them.
        const std::u16string* pGroup = &kUnset;
        const std::u16string* pName = &kUnset;
        EXPECT_EQ(FindConfigItemById(c.uiID, &pGroup, &pName), c.eLookup);
        std::u16string wstrPath, wstrGroup, wstrName;
        const bool bPath = GetConfigPathById(c.uiID, wstrPath);
        EXPECT_EQ(bPath, c.eLookup != ConfigItemLookup::NotMapped);
        // The split runs only when there is a path, so the left side is false for NotMapped and
        // NoSeparator alike.
        EXPECT_EQ(bPath && SplitConfigPath(wstrPath, wstrGroup, wstrName), c.eLookup == ConfigItemLookup::Found);
        if (c.eLookup != ConfigItemLookup::Found) {
            EXPECT_EQ(pGroup, &kUnset);
            EXPECT_EQ(pName, &kUnset);
            continue;
        }
        EXPECT_EQ(*pGroup, c.wstrGroup);
        EXPECT_EQ(*pName, c.wstrName);
        EXPECT_EQ(wstrGroup, c.wstrGroup);
        EXPECT_EQ(wstrName, c.wstrName);
        // These start as null, so equal addresses below can come only from the second lookup
        // handing out the same stored texts.
        const std::u16string* pGroupAgain = nullptr;
        const std::u16string* pNameAgain = nullptr;
        ASSERT_EQ(FindConfigItemById(c.uiID, &pGroupAgain, &pNameAgain), ConfigItemLookup::Found);
        EXPECT_EQ(pGroupAgain, pGroup);
        EXPECT_EQ(pNameAgain, pName);
    }
}

// The single-path lookup, the split index and both tables are made from the
// kept items at different times; all of them must answer what the file
// says: the later item of an ID wins, wherever it stands in the file.
// Seeded: IDs from a small range in random order, so that most IDs come
// several times, with empty, non-ASCII and backslash-free paths among them.
TEST_F(ConfigIdMappingTest, EveryLookupAgreesWithTheFileInAnyOrder) {
    // The fixed seed makes each run produce the same file, so a failure can be repeated.
    std::mt19937 rng(20261224);
    const char* const kPaths[] = {"G\\A", "G\\B", "", "Gr\xC3\xBC\xC3\x9F" "e\\N\xC3\xA9v", "Bare", "H\\A",
                                  "\\Lead", "A\\B\\C"};
    // These are the texts of kPaths in UTF-16, matched by index; a change to one array needs the
    // same change at the same place in the other.
    const std::u16string kWide[] = {u"G\\A", u"G\\B", u"", u"Gr\u00FC\u00DFe\\N\u00E9v", u"Bare", u"H\\A",
                                    u"\\Lead", u"A\\B\\C"};
    std::map<uint32_t, size_t> mapLast;  // ID -> index into kPaths of its last item
    std::string strFile = "<m>";
    for (int i = 0; i < 600; ++i) {
        const uint32_t uiID = rng() % 90;
        const size_t uiPath = rng() % (sizeof(kPaths) / sizeof(kPaths[0]));
        // Assigning overwrites the earlier index, so the map ends up with the last item of each
        // ID, which is the rule under test.
        mapLast[uiID] = uiPath;
        strFile += "<item id=\"" + std::to_string(uiID) + "\">" + kPaths[uiPath] + "</item>";
        // This adds an invalid item at i = 0, 97, 194, 291, 388, 485 and 582, hence the seven
        // records expected after the load.
        if (i % 97 == 0) strFile += "<item id=\"x\">Invalid\\Id</item>";
    }
    Write("id_mapping.data", strFile + "</m>");
    const OrvaConfigIdMap* pMap = LoadIdMap();
    ASSERT_TRUE(pMap->loaded);
    const std::vector<Rec> vecLoadRecords = CcrRecords(m_Capture);
    EXPECT_EQ(vecLoadRecords.size(), 7u); // the invalid ids, at the load

    // First the single-path lookup (nothing built), then the index, then
    // the tables.
    for (uint32_t uiID = 0; uiID < 95; ++uiID) {
        SCOPED_TRACE(uiID);
        const auto it = mapLast.find(uiID);
        // IDs 90 to 94 are never generated, and an ID whose last path is empty is expected to read
        // the same as those. FindPath and FindItem do not tell the two cases apart.
        const std::u16string wstrExpected = it == mapLast.end() ? u"" : kWide[it->second];
        EXPECT_EQ(pMap->FindPath(uiID), wstrExpected);
        const OrvaConfigItem* pItem = pMap->FindItem(uiID);
        ASSERT_EQ(pItem != nullptr, !wstrExpected.empty());
        if (pItem != nullptr) {
            EXPECT_EQ(pItem->path, wstrExpected);
        }
        const auto itTable = pMap->PathTable().find(uiID);
        // The path table does tell them apart: an ID whose last path is empty has an entry, an
        // absent ID has none.
        ASSERT_EQ(itTable != pMap->PathTable().end(), it != mapLast.end());
        if (it == mapLast.end()) continue;
        EXPECT_EQ(itTable->second.text, wstrExpected);
        // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole text is
        // taken. For A\B\C the last backslash is at 3 and the name starts at 4, giving C.
        const std::u16string wstrName = wstrExpected.substr(wstrExpected.rfind(u'\\') + 1);
        EXPECT_EQ(pMap->NameTable().at(uiID).text, wstrExpected.rfind(u'\\') == std::u16string::npos ? wstrExpected
                                                                                                 : wstrName);
    }
    // Equal sizes show that the items with the id x added no entry and that duplicates share one.
    EXPECT_EQ(pMap->PathTable().size(), mapLast.size());
    // Making the index and the tables wrote nothing more.
    EXPECT_EQ(CcrRecords(m_Capture), vecLoadRecords);
}

// The byte C3 opens a two-byte UTF-8 sequence, and the bracket after it cannot continue one. Only
// that item is dropped: the next one is still read, and the record names the ID instead of the
// unreadable path.
TEST_F(ConfigIdMappingTest, PathThatIsNotUtf8IsSkippedWithRecord) {
    Write("id_mapping.data", "<m><item id=\"1\">Bad\\\xC3(</item><item id=\"2\">Good\\Two</item></m>");
    EXPECT_EQ(PathOf(1), u"");
    EXPECT_EQ(PathOf(2), u"Good\\Two");
    EXPECT_EQ(CcrRecords(m_Capture),
              (std::vector<Rec>{{3, kSource, u"invalid configuration mapping path, id = 1"}}));
}

TEST_F(ConfigIdMappingTest, Utf16FileWithByteOrderMarkIsRead) {
    std::u16string wstrDoc = u"\uFEFF<m><item id=\"5\">W\\Wide</item></m>";
    // The string takes the raw bytes, two for each UTF-16 unit, in the byte order of the machine.
    // The document has no XML declaration, so the byte order mark in front is what announces the
    // encoding.
    std::string strBytes(reinterpret_cast<const char*>(wstrDoc.data()), wstrDoc.size() * 2);
    Write("id_mapping.xml", strBytes);
    EXPECT_EQ(PathOf(5), u"W\\Wide");
}

TEST_F(ConfigIdMappingTest, FirstRequestFixesTheFolder) {
    std::filesystem::create_directory(m_WorkDir / "a");
    std::filesystem::create_directory(m_WorkDir / "b");
    TestWorkDir::WriteBytes(m_WorkDir / "a" / "id_mapping.xml", "<m><item id=\"1\">A\\One</item></m>");
    TestWorkDir::WriteBytes(m_WorkDir / "b" / "id_mapping.xml", "<m><item id=\"1\">B\\One</item></m>");
    OrvaConfigIdMap* pFirst = OrvaConfigIdMap::Instance(u"a");
    OrvaConfigIdMap* pSecond = OrvaConfigIdMap::Instance(u"b");
    // The second request names another folder but gets the first map, so b is never asked for its
    // path.
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(PathOf(1), u"A\\One");
    // The text-keyed map is a separate object, read from the current folder.
    Write("id_mapping.xml", "<m><item id=\"9\">Cwd\\Nine</item></m>");
    // The text-keyed map is first needed here, after the file in the work folder was written, so
    // it sees ID 9. It shares nothing with the id map loaded from a, which is why the name One is
    // unknown to it.
    EXPECT_EQ(GetConfigIdByName(u"Nine"), 9u);
    EXPECT_EQ(GetConfigIdByName(u"One"), 0u);
}

TEST_F(ConfigIdMappingTest, ConcurrentFirstRequestsShareOneLoad) {
    Write("id_mapping.data", "<m><item id=\"1\">A\\B</item></m>");
    const int kThreads = 8;
    // The vector has its full size before the threads start and each thread writes its own
    // element, so the writes need no lock.
    std::vector<OrvaConfigIdMap*> vecSeen(kThreads, nullptr);
    std::atomic<bool> bGo{false};
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop variable changes while the threads run;
        // the rest is shared by reference.
        vecThreads.emplace_back([&, i] {
            while (!bGo.load()) std::this_thread::yield();
            vecSeen[i] = OrvaConfigIdMap::Instance(m_WorkDir.WPath());
            std::u16string wstr;
            EXPECT_TRUE(GetConfigPathById(1, wstr));
        });
    }
    // The threads wait for this flag, so that their first requests fall as close together as
    // possible instead of following the order of their creation.
    bGo = true;
    for (std::thread& t : vecThreads) t.join();
    for (OrvaConfigIdMap* p : vecSeen) EXPECT_EQ(p, vecSeen[0]);
    // Eight null pointers would also be equal to each other, so the comparison above needs this
    // check.
    EXPECT_NE(vecSeen[0], nullptr);
}

} // namespace
