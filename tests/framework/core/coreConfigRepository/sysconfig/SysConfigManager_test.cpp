// Tests of the system configuration store's value operations on a loaded
// document: get, set, add, remove, list, the masking of password values and
// the refusal of names that are not element names.
#include "sysconfig/SysConfigManager.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OrvaResult.h"
#include "SysConfigTestSupport.h"

namespace {

using sysconfig_test::AnyRecordContains;
using sysconfig_test::kDecl;
using sysconfig_test::ReadDecrypted;
using sysconfig_test::RecordList;
using sysconfig_test::RecordsOf;
using sysconfig_test::Utf8;
using sysconfig_test::WriteEncrypted;

// Duplicate group "General" on purpose: path lookups span every group of a
// name, removals only the first.
const char kBaseDocument[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
    "<SysConfigManager>\n"
    "    <General>\n"
    "        <A>1</A>\n"
    "        <Empty />\n"
    "        <Nested><X>y</X></Nested>\n"
    "        <Dup>first</Dup>\n"
    "        <Dup>second</Dup>\n"
    "        <Cdata><![CDATA[c<d]]></Cdata>\n"
    "        <Esc>a&amp;b &lt;x&gt;</Esc>\n"
    "        <Utf>\xE6\x97\xA5\xE6\x9C\xAC</Utf>\n"
    "    </General>\n"
    "    <General>\n"
    "        <A>other</A>\n"
    "        <Only2>z</Only2>\n"
    "    </General>\n"
    "    <Other>\n"
    "        <A>2</A>\n"
    "    </Other>\n"
    "</SysConfigManager>\n";

// Each test gets a new fixture object, so every test starts with its own work directory and a
// store freshly loaded from kBaseDocument. A test may therefore change or save the document
// without disturbing the next one.
class SysConfigManagerTest : public ::testing::Test {
protected:
    // The file has to be written before Initialize, which reads it. A failure of the ASSERT ends
    // SetUp and gtest then skips the test body, so no test runs on a store without a document.
    void SetUp() override {
        WriteEncrypted(m_wd / "system_config.cfg", kBaseDocument);
        ASSERT_TRUE(m_store.Initialize());
        // The records the tests compare have level 2 (traces) and level 3 (failures). Clearing
        // after the load leaves an empty capture, so a test can compare the whole record list and
        // not just search in it.
        m_capture.SetDefaultLevel(2);
        m_capture.Clear();
    }
    void TearDown() override { EXPECT_TRUE(m_store.Uninitialize()); }

    // The document as the store would save it (without the declaration).
    std::string DocText() {
        // The text goes to a second file, so system_config.cfg keeps the base document. Tests that
        // call Initialize again inside a loop depend on this to start each case from the same
        // state.
        EXPECT_TRUE(m_store.saveFile(m_wd.WPath(), u"probe.cfg", false));
        std::string str = ReadDecrypted(m_wd / "probe.cfg");
        // The capture is emptied here, so that nothing logged by the save reaches a later
        // comparison. A test must therefore check its own records before it calls DocText;
        // afterwards they are gone.
        m_capture.Clear();
        // Cuts off as many bytes as the declaration has, without comparing them. The saved file
        // must start with exactly kDecl, or the returned text is shifted.
        return str.substr(std::string(kDecl).size());
    }

    // For values that must exist. When the get fails, the failure is reported with the path and
    // the marker text comes back, so the caller's own comparison fails as well.
    std::u16string Get(const std::u16string& wstrGroup, const std::u16string& wstrName) {
        std::u16string wstrValue = u"<untouched>";
        EXPECT_EQ(m_store.GetSysConfig(wstrGroup, wstrName, wstrValue), ORVA_S_OK)
            << Utf8(wstrGroup) << "/" << Utf8(wstrName);
        return wstrValue;
    }

    // The order of these members matters: the initializer of m_store calls m_wd.WPath(), so m_wd
    // has to be constructed first. Destruction runs in reverse, so the store goes before the
    // capture and the directory.
    TestWorkDir m_wd;
    LogCapture m_capture;
    SysConfigManager m_store{m_wd.WPath(), u"system_config.cfg"};
};

// The value is the text of the element's first child only. "Nested" starts with the element X, so
// it gives "" and not "y". An element without text is still a success with an empty value, which
// is how a caller tells it from a missing one.
TEST_F(SysConfigManagerTest, GetReturnsTheFirstElementsText) {
    struct Case {
        const char16_t* pwszGroup;
        const char16_t* pwszName;
        const char* pszValue;
    } const cases[] = {
        {u"General", u"A", "1"},
        {u"General", u"Empty", ""},         // no text
        {u"General", u"Nested", ""},        // first child is an element
        {u"General", u"Dup", "first"},      // duplicates: the first wins
        {u"General", u"Cdata", "c<d"},
        {u"General", u"Esc", "a&b <x>"},
        {u"General", u"Utf", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {u"General", u"Only2", "z"},        // found in the second "General"
        {u"Other", u"A", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.pwszName));
        std::u16string wstrValue = u"<untouched>";
        EXPECT_EQ(m_store.GetSysConfig(c.pwszGroup, c.pwszName, wstrValue), ORVA_S_OK);
        EXPECT_EQ(Utf8(wstrValue), c.pszValue);
    }
    // Only failing gets are logged; nine successful ones leave the capture empty.
    EXPECT_TRUE(RecordsOf(m_capture).empty());
}

// The record shows group and name joined with slashes, but the lookup must not evaluate that path.
// As XPath, "General/A/.." followed by "A" would step back to General and find the value 1, and
// "*" would match every group; the store has to refuse both.
TEST_F(SysConfigManagerTest, GetFailuresLeaveTheValueAndSayWhichPath) {
    struct Case {
        std::u16string wstrGroup;
        std::u16string wstrName;
        const char* pszRecord; // nullptr: no record
    } const cases[] = {
        {u"General", u"Missing", "GetSysConfig failed, id=Missing, xpath=[/SysConfigManager/General/Missing]"},
        {u"Nowhere", u"A", "GetSysConfig failed, id=A, xpath=[/SysConfigManager/Nowhere/A]"},
        {u"General", u"", nullptr},
        // Names that are not element names select nothing, whatever XPath
        // would make of them.
        {u"*", u"A", "GetSysConfig failed, id=A, xpath=[/SysConfigManager/*/A]"},
        {u"", u"A", "GetSysConfig failed, id=A, xpath=[/SysConfigManager//A]"},
        {u"General", u"*", "GetSysConfig failed, id=*, xpath=[/SysConfigManager/General/*]"},
        {u"General/A/..", u"A", "GetSysConfig failed, id=A, xpath=[/SysConfigManager/General/A/../A]"},
        {u"General", u"A | /SysConfigManager/Other/A",
         "GetSysConfig failed, id=A | /SysConfigManager/Other/A, "
         "xpath=[/SysConfigManager/General/A | /SysConfigManager/Other/A]"},
        {u"General", u"a b", "GetSysConfig failed, id=a b, xpath=[/SysConfigManager/General/a b]"},
        {u"General", u"x]", "GetSysConfig failed, id=x], xpath=[/SysConfigManager/General/x]]"},
        {u"General", u"1abc", "GetSysConfig failed, id=1abc, xpath=[/SysConfigManager/General/1abc]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.wstrGroup) + "/" + Utf8(c.wstrName));
        // Without clearing per case the records of earlier cases would add up and the comparison
        // with a list of at most one record would fail.
        m_capture.Clear();
        std::u16string wstrValue = u"<untouched>";
        EXPECT_EQ(m_store.GetSysConfig(c.wstrGroup, c.wstrName, wstrValue), ORVA_E_FAIL);
        EXPECT_EQ(wstrValue, u"<untouched>");
        RecordList expected;
        // An empty name is the one failure in the table that stays silent; all the other cases log
        // exactly one record of level 3.
        if (c.pszRecord != nullptr) expected.emplace_back(3, c.pszRecord);
        EXPECT_EQ(RecordsOf(m_capture), expected);
    }
}

// Expected elements are pieces of the saved text, so they include indentation where neighbours are
// shown. The "Dup" case spans both duplicates to prove that the second kept its text. Setting ""
// leaves an empty text node behind, which prints as <A></A> and not as <A />.
TEST_F(SysConfigManagerTest, SetChangesTheFirstMatchingElementOnly) {
    struct Case {
        const char16_t* pwszName;
        const char16_t* pwszValue;
        const char* pszExpectedElement; // the element as printed afterwards
    } const cases[] = {
        {u"A", u"new", "<A>new</A>"},
        {u"Empty", u"filled", "<Empty>filled</Empty>"},          // a text child is added
        {u"Nested", u"tail", "<Nested>\n            <X>y</X>tail</Nested>"}, // appended after <X>
        {u"Dup", u"changed", "<Dup>changed</Dup>\n        <Dup>second</Dup>"},
        {u"Cdata", u"plain", "<Cdata><![CDATA[plain]]></Cdata>"},  // the text node keeps its kind
        {u"Esc", u"<&>\"'", "<Esc>&lt;&amp;&gt;\"'</Esc>"},
        {u"A", u"", "<A></A>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.pwszName));
        // Reloads the unchanged file, so that each case works on the base document. "A" appears
        // twice in the table and its second case must not start from "new".
        ASSERT_TRUE(m_store.Initialize());
        // Drops what the reload may have logged; only the two records of the set itself may
        // remain.
        m_capture.Clear();
        EXPECT_EQ(m_store.SetSysConfig(u"General", c.pwszName, c.pwszValue), ORVA_S_OK);
        // A set logs its arguments on entry and its result on exit, in this order. The entry
        // record contains the new value in clear, which is why password names need the exception
        // tested further down.
        RecordList expected = {
            {2, "==> SysConfigManager::SetSysConfig,wstrGroupName = General, wstrConfigName = " + Utf8(c.pwszName) +
                    ", wstrNewValue = " + Utf8(c.pwszValue)},
            {2, "<== SysConfigManager::SetSysConfig,bRet = 1"},
        };
        EXPECT_EQ(RecordsOf(m_capture), expected);
        // The record check above has to come first because DocText clears the capture.
        EXPECT_NE(DocText().find(c.pszExpectedElement), std::string::npos) << DocText();
    }
    // The appended text is the element's last child; its value stays the
    // first child's ("" for an element that starts with an element).
    ASSERT_TRUE(m_store.Initialize());
    ASSERT_EQ(m_store.SetSysConfig(u"General", u"Nested", u"tail"), ORVA_S_OK);
    // Reads the node directly, since a get returns only the first child's text and could not show
    // that "tail" was stored.
    pugi::xml_node nested = m_store.getXmlNodeByPath(u"/SysConfigManager/General/Nested");
    EXPECT_STREQ(nested.last_child().value(), "tail");
    EXPECT_EQ(Get(u"General", u"Nested"), u"");
}

// There is no reload between the cases: the document is compared once at the end, so a change made
// by any one of them would show up there.
TEST_F(SysConfigManagerTest, SetOfSomethingMissingChangesNothing) {
    const std::string strBefore = DocText();
    struct Case {
        std::u16string wstrGroup;
        std::u16string wstrName;
    } const cases[] = {
        {u"General", u"Missing"}, {u"Nowhere", u"A"}, {u"General", u""}, {u"*", u"A"},
        {u"General", u"*"},       {u"", u"A"},        {u"General", u".."}, {u"General", u"a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.wstrGroup) + "/" + Utf8(c.wstrName));
        m_capture.Clear();
        EXPECT_EQ(m_store.SetSysConfig(c.wstrGroup, c.wstrName, u"v"), ORVA_E_FAIL);
        // A failed set differs from a failed get: it writes the same pair of level 2 records as a
        // successful one, with bRet = 0, and no level 3 record with the path.
        RecordList expected = {
            {2, "==> SysConfigManager::SetSysConfig,wstrGroupName = " + Utf8(c.wstrGroup) +
                    ", wstrConfigName = " + Utf8(c.wstrName) + ", wstrNewValue = v"},
            {2, "<== SysConfigManager::SetSysConfig,bRet = 0"},
        };
        EXPECT_EQ(RecordsOf(m_capture), expected);
    }
    // A value that is not valid UTF-16 cannot be stored.
    EXPECT_EQ(m_store.SetSysConfig(u"General", u"A", std::u16string(1, char16_t(0xDC00))), ORVA_E_FAIL);
    EXPECT_EQ(DocText(), strBefore);
}

// For these four names a set leaves out the whole entry record, because that record would carry
// the value; the exit record stays. The listing keeps its record but prints nothing after "value =
// ". Only logging is affected: a get still returns the real value.
TEST_F(SysConfigManagerTest, PasswordValuesNeverReachARecord) {
    const char16_t* const names[] = {u"ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", u"ORVA_CFG_NURAX_CS_PROXY_AUTHPWD",
                                     u"ORVA_CFG_NURAX_DC_PROXY_AUTHPWD", u"ORVA_CFG_QDX_HANDLER_PROXY_PASSWORD"};
    for (const char16_t* pwszName : names) {
        SCOPED_TRACE(Utf8(pwszName));
        // The base document has no "Proxy" group; the first round creates it and the later ones
        // add to it.
        ASSERT_EQ(m_store.AddSysConfig(u"Proxy", pwszName, u"initial-s3cret"), ORVA_S_OK);
        m_capture.Clear();
        EXPECT_EQ(m_store.SetSysConfig(u"Proxy", pwszName, u"changed-s3cret"), ORVA_S_OK);
        RecordList expected = {{2, "<== SysConfigManager::SetSysConfig,bRet = 1"}};
        EXPECT_EQ(RecordsOf(m_capture), expected);
        EXPECT_EQ(Get(u"Proxy", pwszName), u"changed-s3cret");
    }
    m_capture.Clear();
    std::vector<SysConfigRecord> vecConfigs;
    ASSERT_EQ(m_store.GetAllSysConfigs(vecConfigs), ORVA_S_OK);
    // "s3cret" is part of both the initial and the changed value, so this one search covers either
    // of them leaking into a record.
    EXPECT_FALSE(AnyRecordContains(m_capture, "s3cret"));
    RecordList records = RecordsOf(m_capture);
    for (const char16_t* pwszName : names) {
        // The masked record ends right after "value = ". Searching for the complete pair proves
        // that the value is left blank and that the record is not simply missing.
        std::pair<uint32_t, std::string> masked{2, "Found a config: Group = Proxy, config name = " + Utf8(pwszName) +
                                                       ", value = "};
        EXPECT_NE(std::find(records.begin(), records.end(), masked), records.end()) << Utf8(pwszName);
    }

    // Only exact names are masked.
    const std::u16string nearMisses[] = {u"ORVA_CFG_NURAX_FR_PROXY_AUTHPW", u"orva_cfg_nurax_fr_proxy_authpwd",
                                         u"ORVA_CFG_NURAX_FR_PROXY_AUTHPWDX"};
    for (const std::u16string& wstrName : nearMisses) {
        EXPECT_FALSE(SysConfigManager::IsPasswordConfigName(wstrName)) << Utf8(wstrName);
    }
    m_capture.Clear();
    // No such value, so the set fails; its entry record is written all the same.
    EXPECT_EQ(m_store.SetSysConfig(u"Proxy", nearMisses[0], u"visible"), ORVA_E_FAIL);
    // Shows from the outside that a near miss is treated as an ordinary name: its value appears in
    // the entry record.
    EXPECT_TRUE(AnyRecordContains(m_capture, "wstrNewValue = visible"));
}

// The second add to "NewGroup" has to find the group the first one created. The expected tail
// therefore shows a single NewGroup holding N and M in the order they were added.
TEST_F(SysConfigManagerTest, AddCreatesValuesAndGroupsAtTheEnd) {
    EXPECT_EQ(m_store.AddSysConfig(u"Other", u"B", u"3"), ORVA_S_OK);      // existing group
    EXPECT_EQ(m_store.AddSysConfig(u"NewGroup", u"N", u"4"), ORVA_S_OK);   // new group, at the end
    EXPECT_EQ(m_store.AddSysConfig(u"NewGroup", u"M", u""), ORVA_S_OK);    // empty value
    // Adds write no records. This has to be checked before DocText empties the capture.
    EXPECT_TRUE(RecordsOf(m_capture).empty());
    const std::string strDoc = DocText();
    const std::string strTail =
        "    <Other>\n"
        "        <A>2</A>\n"
        "        <B>3</B>\n"
        "    </Other>\n"
        "    <NewGroup>\n"
        "        <N>4</N>\n"
        "        <M></M>\n"
        "    </NewGroup>\n"
        "</SysConfigManager>\n";
    // Guards the subtraction below: the sizes are unsigned, so a document shorter than the tail
    // would wrap around to a huge offset.
    ASSERT_GE(strDoc.size(), strTail.size());
    EXPECT_EQ(strDoc.substr(strDoc.size() - strTail.size()), strTail);
    EXPECT_EQ(Get(u"NewGroup", u"N"), u"4");
    EXPECT_EQ(Get(u"NewGroup", u"M"), u"");

    // A value added to a duplicated group goes into the first one.
    EXPECT_EQ(m_store.AddSysConfig(u"General", u"Added", u"5"), ORVA_S_OK);
    pugi::xml_node added = m_store.getXmlNodeByPath(u"/SysConfigManager/General/Added");
    // pugixml compares node handles by identity, not by content, so the second "General" would not
    // pass as the parent.
    EXPECT_EQ(added.parent(), m_store.getXmlNodeByPath(u"/SysConfigManager/General"));
}

// The group "G" does not exist in the base document. The final comparison thus also proves that a
// bad name or value is found before the group is created; otherwise an empty <G /> would be left
// behind.
TEST_F(SysConfigManagerTest, AddRefusesExistingValuesAndBadNamesUnchanged) {
    const std::string strBefore = DocText();
    struct Case {
        std::u16string wstrGroup;
        std::u16string wstrName;
        std::u16string wstrValue;
    } const cases[] = {
        {u"General", u"A", u"x"},       // exists
        {u"General", u"Only2", u"x"},   // exists in the second group of the name
        {u"General", u"", u"x"},        // would make an element without a name
        {u"", u"A", u"x"},
        {u"", u"", u"x"},
        {u"a b", u"A", u"x"},           // would print as <a b> and break the file
        {u"G", u"x]", u"x"},
        {u"G", u"1abc", u"x"},
        {u"G", u"*", u"x"},
        {u"*", u"New", u"x"},
        {u"..", u"New", u"x"},
        {u"G", u"p:*", u"x"},
        {u"G", u"ok", std::u16string(1, char16_t(0xD800))}, // value not valid UTF-16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.wstrGroup) + "/" + Utf8(c.wstrName));
        EXPECT_EQ(m_store.AddSysConfig(c.wstrGroup, c.wstrName, c.wstrValue), ORVA_E_FAIL);
    }
    EXPECT_TRUE(RecordsOf(m_capture).empty());
    EXPECT_EQ(DocText(), strBefore);
}

// Uses no fixture, because the fixture's SetUp writes a file and requires that it loads.
TEST(SysConfigManagerNoDocumentTest, OperationsFailWithoutADocument) {
    TestWorkDir wd;
    SysConfigManager store(wd.WPath(), u"system_config.cfg");
    EXPECT_FALSE(store.Initialize()); // no file
    EXPECT_FALSE(store.HasDocument());
    std::u16string wstrValue = u"keep";
    EXPECT_EQ(store.GetSysConfig(u"G", u"A", wstrValue), ORVA_E_FAIL);
    EXPECT_EQ(wstrValue, u"keep");
    EXPECT_EQ(store.SetSysConfig(u"G", u"A", u"v"), ORVA_E_FAIL);
    EXPECT_EQ(store.AddSysConfig(u"G", u"A", u"v"), ORVA_E_FAIL);
    EXPECT_EQ(store.RemoveSysConfig(u"G", u"A"), ORVA_E_FAIL);
    // Starts with one element, so that the check below shows a failed listing empties the caller's
    // vector; a get, in contrast, leaves its output alone.
    std::vector<SysConfigRecord> vecConfigs(1);
    EXPECT_EQ(store.GetAllSysConfigs(vecConfigs), ORVA_E_FAIL);
    EXPECT_TRUE(vecConfigs.empty());
}

// Removal looks up the name in every group called that, but takes only the children of the first
// one, and returns the result for the last match. For General/A two elements are found: the first
// is removed, the second refused, so the answer is ORVA_E_FAIL although the document changed. A
// failure therefore does not mean that nothing was removed.
TEST_F(SysConfigManagerTest, RemoveTakesOnlyChildrenOfTheFirstGroup) {
    struct Case {
        std::u16string wstrGroup;
        std::u16string wstrName;
        int32_t iExpected;
        // With nullptr the case expects the document to stay exactly as it was.
        const char16_t* pwszGoneName; // must be gone from the first group afterwards (or nullptr)
    } const cases[] = {
        {u"General", u"A", ORVA_E_FAIL, u"A"},   // removed from the first group, but the
                                                 // last listed node is in the second: fails
        {u"General", u"Dup", ORVA_S_OK, u"Dup"}, // both duplicates go
        {u"Other", u"A", ORVA_S_OK, u"A"},
        {u"General", u"Only2", ORVA_E_FAIL, nullptr}, // lives in the second "General" only
        {u"General", u"Missing", ORVA_E_FAIL, nullptr},
        {u"Nowhere", u"A", ORVA_E_FAIL, nullptr},
        {u"General", u"", ORVA_E_FAIL, nullptr},      // the group itself is not its own child
        {u"General", u"*", ORVA_E_FAIL, nullptr},
        {u"*", u"A", ORVA_E_FAIL, nullptr},
        {u"General", u"..", ORVA_E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.wstrGroup) + "/" + Utf8(c.wstrName));
        // Earlier cases remove elements, so each case needs a fresh load, and strBefore has to be
        // taken after it.
        ASSERT_TRUE(m_store.Initialize());
        const std::string strBefore = DocText();
        EXPECT_EQ(m_store.RemoveSysConfig(c.wstrGroup, c.wstrName), c.iExpected);
        if (c.pwszGoneName != nullptr) {
            // The path selects the first group of the name, the only one a removal may touch.
            pugi::xml_node group = m_store.getXmlNodeByPath(u"/SysConfigManager/" + c.wstrGroup);
            EXPECT_FALSE(group.child(Utf8(c.pwszGoneName).c_str()));
        } else {
            EXPECT_EQ(DocText(), strBefore);
        }
    }
    // The second group's A is still there after the first case.
    ASSERT_TRUE(m_store.Initialize());
    m_capture.Clear();
    // Fails as in the first case: the last listed A is the second group's.
    EXPECT_EQ(m_store.RemoveSysConfig(u"General", u"A"), ORVA_E_FAIL);
    EXPECT_TRUE(RecordsOf(m_capture).empty()); // removal writes no records
    // Once the first group's A is gone, the lookup falls through to the second group and finds
    // "other"; the removed value uncovers the later duplicate.
    EXPECT_EQ(Get(u"General", u"A"), u"other");
}

TEST_F(SysConfigManagerTest, ListsEveryValueInDocumentOrderWithTraces) {
    // The stale record must be gone afterwards: the listing replaces the vector's content and does
    // not append to it.
    std::vector<SysConfigRecord> vecConfigs{{u"stale", u"stale", u"stale"}};
    ASSERT_EQ(m_store.GetAllSysConfigs(vecConfigs), ORVA_S_OK);
    std::vector<std::string> vecListed;
    for (const SysConfigRecord& r : vecConfigs) {
        vecListed.push_back(Utf8(r.wstrGroupName) + "/" + Utf8(r.wstrConfigName) + "=" + Utf8(r.wstrValue));
    }
    // Unlike a get, the listing returns both "Dup" elements and the A of the second "General",
    // eleven records in all. "Nested" is listed with an empty value and its inner X is not listed.
    const std::vector<std::string> vecExpected = {
        "General/A=1",         "General/Empty=",    "General/Nested=", "General/Dup=first",
        "General/Dup=second",  "General/Cdata=c<d", "General/Esc=a&b <x>",
        "General/Utf=\xE6\x97\xA5\xE6\x9C\xAC",    "General/A=other", "General/Only2=z", "Other/A=2",
    };
    EXPECT_EQ(vecListed, vecExpected);

    // The index of the first group is printed as a plain 0, the following ones as 0x1 and 0x2.
    RecordList expected = {{2, "getXmlNodesByPath succeeds, groupNodeList.size() = 0x3"},
                           {2, "groupNodeList[0]->Value() returns General"}};
    // The first "General" has eight children. Their names and values are taken from the listing,
    // which was compared with literal text above.
    for (size_t i = 0; i < 8; ++i) {
        const SysConfigRecord& r = vecConfigs[i];
        expected.emplace_back(2, "Found a config: Group = General, config name = " + Utf8(r.wstrConfigName) +
                                     ", value = " + Utf8(r.wstrValue));
    }
    expected.emplace_back(2, "groupNodeList[0x1]->Value() returns General");
    expected.emplace_back(2, "Found a config: Group = General, config name = A, value = other");
    expected.emplace_back(2, "Found a config: Group = General, config name = Only2, value = z");
    expected.emplace_back(2, "groupNodeList[0x2]->Value() returns Other");
    expected.emplace_back(2, "Found a config: Group = Other, config name = A, value = 2");
    EXPECT_EQ(RecordsOf(m_capture), expected);
}

// A group without child elements is a success with no records, and text inside a group does not
// count as a value. Without any group element the listing fails, although the document itself
// loads.
TEST(SysConfigManagerListTest, GroupsWithoutValuesAndDocumentsWithoutGroups) {
    struct Case {
        const char* pszDocument;
        int32_t iExpected;
        size_t uiCount;
        RecordList records;
    } const cases[] = {
        {"<SysConfigManager><G /><H>text only</H></SysConfigManager>", ORVA_S_OK, 0,
         {{2, "getXmlNodesByPath succeeds, groupNodeList.size() = 0x2"},
          {2, "groupNodeList[0]->Value() returns G"},
          {2, "groupNodeList[0x1]->Value() returns H"}}},
        {"<SysConfigManager>only text</SysConfigManager>", ORVA_E_FAIL, 0,
         {{3, "getXmlNodesByPath failed, xpath=[/SysConfigManager/*]"}}},
        {"<SysConfigManager />", ORVA_E_FAIL, 0, {{3, "getXmlNodesByPath failed, xpath=[/SysConfigManager/*]"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszDocument);
        TestWorkDir wd;
        WriteEncrypted(wd / "system_config.cfg", c.pszDocument);
        SysConfigManager store(wd.WPath(), u"system_config.cfg");
        ASSERT_TRUE(store.Initialize());
        // Created after the load, so that only the listing's records are compared.
        LogCapture capture;
        capture.SetDefaultLevel(2);
        std::vector<SysConfigRecord> vecConfigs;
        EXPECT_EQ(store.GetAllSysConfigs(vecConfigs), c.iExpected);
        EXPECT_EQ(vecConfigs.size(), c.uiCount);
        EXPECT_EQ(RecordsOf(capture), c.records);
        EXPECT_TRUE(store.Uninitialize());
    }
}

// Values the store writes must read back the same after a save and a load.
TEST_F(SysConfigManagerTest, UnusualValuesSurviveSaveAndLoad) {
    // Several of these need care on the way through XML. pugixml drops text made only of blanks by
    // default, "]]>" may not stand in text unescaped, and a parser turns a raw carriage return
    // into a line feed unless it was written as a character reference.
    const std::u16string values[] = {
        u"",
        u"   ",                    // blanks only
        u"  padded  ",
        u"a&b<c>\"'",
        u"]]>",
        u"line1\nline2",
        u"\u00E9\u65E5\U0001F600", // BMP and a surrogate pair
        u"tab\tcr\r",              // the control characters XML 1.0 holds
        // Other control characters no XML 1.0 file can hold are refused
        // (SysConfigRoundTripTest.ValuesNoXmlFileCanHoldAreRefused).
        u"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3ODkrLw==",
    };
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) {
        // Builds one name per value: index 0 gives "Va", index 1 "Vb". This holds for up to 26
        // values; the character after 'z' is '{', which an element name cannot contain, so the add
        // would be refused.
        std::u16string wstrName = u"V" + std::u16string(1, char16_t(u'a' + i));
        ASSERT_EQ(m_store.AddSysConfig(u"Odd", wstrName, values[i]), ORVA_S_OK) << i;
    }
    ASSERT_TRUE(m_store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    // A second store reads the saved file, so the values compared come from disk and not from the
    // memory of the store that wrote them.
    SysConfigManager reloaded(m_wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(reloaded.Initialize());
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) {
        SCOPED_TRACE(i);
        std::u16string wstrName = u"V" + std::u16string(1, char16_t(u'a' + i));
        std::u16string wstrValue = u"<untouched>";
        EXPECT_EQ(reloaded.GetSysConfig(u"Odd", wstrName, wstrValue), ORVA_S_OK);
        EXPECT_EQ(wstrValue, values[i]);
    }
    EXPECT_TRUE(reloaded.Uninitialize());
}

// Names pugixml read from a file: every one that is an XML Name, also those a
// path step would read otherwise, can be got, set, added next to and removed;
// "decoy" siblings prove nothing else is touched. A name pugixml accepts but
// that is not an XML Name ("\u00D7y") is listed yet selects nothing.
TEST(SysConfigManagerNamesTest, EveryXmlNameFromAFileCanBeUsed) {
    // The literals are split before "e>" because 'e' is a hexadecimal digit and would otherwise
    // become part of the escape \x9F. The colon is an ordinary name character in XML, even as the
    // first or only one, whereas U+00D7 is left out of the permitted ranges.
    const char kDocument[] =
        "<SysConfigManager>"
        "<p:q><a:b>1</a:b><b>decoy</b><_c>decoy</_c><:c>2</:c><child::b>3</child::b><a::b>4</a::b></p:q>"
        "<Gr\xC3\xBC\xC3\x9F" "e><\xE5\x90\x8D>5</\xE5\x90\x8D><x\xC3\x97y>6</x\xC3\x97y></Gr\xC3\xBC\xC3\x9F" "e>"
        "<:><:>7</:></:>"
        "</SysConfigManager>";
    struct Case {
        std::u16string wstrGroup;
        std::u16string wstrName;
        const char* pszValue; // nullptr: not selectable
    } const cases[] = {
        {u"p:q", u"a:b", "1"},
        {u"p:q", u":c", "2"},
        {u"p:q", u"child::b", "3"},  // an axis step in XPath would select <b>
        {u"p:q", u"a::b", "4"},
        {u"Gr\u00FC\u00DFe", u"\u540D", "5"},
        {u"Gr\u00FC\u00DFe", u"x\u00D7y", nullptr},
        {u":", u":", "7"},
    };
    TestWorkDir wd;
    WriteEncrypted(wd / "system_config.cfg", kDocument);
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.wstrGroup) + "/" + Utf8(c.wstrName));
        // The changes are never saved, so a new store per case always starts from the file as
        // written.
        SysConfigManager store(wd.WPath(), u"system_config.cfg");
        ASSERT_TRUE(store.Initialize());
        std::vector<SysConfigRecord> vecConfigs;
        ASSERT_EQ(store.GetAllSysConfigs(vecConfigs), ORVA_S_OK);
        // Proves first that the name was read from the file as spelled. Without this, the failures
        // expected for the name with U+00D7 could just as well come from a parser that had split
        // or dropped it.
        ASSERT_TRUE(std::any_of(vecConfigs.begin(), vecConfigs.end(), [&c](const SysConfigRecord& r) {
            return r.wstrGroupName == c.wstrGroup && r.wstrConfigName == c.wstrName;
        }));

        std::u16string wstrValue = u"<untouched>";
        // One expectation serves get, set, add and remove. The add uses the name with "n"
        // appended, which is a valid name exactly when the original is.
        const int32_t iExpected = c.pszValue != nullptr ? ORVA_S_OK : ORVA_E_FAIL;
        EXPECT_EQ(store.GetSysConfig(c.wstrGroup, c.wstrName, wstrValue), iExpected);
        EXPECT_EQ(Utf8(wstrValue), c.pszValue != nullptr ? c.pszValue : "<untouched>");
        EXPECT_EQ(store.SetSysConfig(c.wstrGroup, c.wstrName, u"set"), iExpected);
        EXPECT_EQ(store.AddSysConfig(c.wstrGroup, c.wstrName + u"n", u"added"), iExpected);
        if (c.pszValue != nullptr) {
            EXPECT_EQ(store.GetSysConfig(c.wstrGroup, c.wstrName, wstrValue), ORVA_S_OK);
            EXPECT_EQ(wstrValue, u"set");
            EXPECT_EQ(store.GetSysConfig(c.wstrGroup, c.wstrName + u"n", wstrValue), ORVA_S_OK);
            EXPECT_EQ(wstrValue, u"added");
        }
        EXPECT_EQ(store.RemoveSysConfig(c.wstrGroup, c.wstrName), iExpected);
        // Fails in both kinds of case: the value has just been removed, or it could never be
        // selected.
        EXPECT_EQ(store.GetSysConfig(c.wstrGroup, c.wstrName, wstrValue), ORVA_E_FAIL);

        std::vector<SysConfigRecord> vecAfter;
        ASSERT_EQ(store.GetAllSysConfigs(vecAfter), ORVA_S_OK);
        // The decoys and every other value as they were; the added one at the
        // end of its group.
        size_t uiLastOfGroup = 0;
        // Finds the position of the group's last value before the changes. For "p:q", which has
        // six values at the front of the list, that is index 5.
        for (size_t i = 0; i < vecConfigs.size(); ++i) {
            if (vecConfigs[i].wstrGroupName == c.wstrGroup) uiLastOfGroup = i;
        }
        std::vector<SysConfigRecord> vecExpected;
        // Rebuilds the expected list from the old one. For "a:b" index 0 is left out and "a:bn"
        // follows after old index 5, so the length stays the same. The two conditions must remain
        // separate: for "a::b" and ":" the removed value is itself the last of its group, and the
        // added one still has to be inserted there.
        for (size_t i = 0; i < vecConfigs.size(); ++i) {
            const SysConfigRecord& r = vecConfigs[i];
            if (c.pszValue == nullptr || r.wstrGroupName != c.wstrGroup || r.wstrConfigName != c.wstrName)
                vecExpected.push_back(r);
            if (c.pszValue != nullptr && i == uiLastOfGroup)
                vecExpected.push_back(SysConfigRecord{c.wstrGroup, c.wstrName + u"n", u"added"});
        }
        // The loop below indexes both vectors with one counter, so a difference in length has to
        // end the test here.
        ASSERT_EQ(vecAfter.size(), vecExpected.size());
        for (size_t i = 0; i < vecAfter.size(); ++i) {
            EXPECT_EQ(vecAfter[i].wstrGroupName, vecExpected[i].wstrGroupName) << i;
            EXPECT_EQ(vecAfter[i].wstrConfigName, vecExpected[i].wstrConfigName) << i;
            EXPECT_EQ(vecAfter[i].wstrValue, vecExpected[i].wstrValue) << i;
        }
        EXPECT_TRUE(store.Uninitialize());
    }
}

// A stored text that is not UTF-8 cannot be handed out: the get fails with
// the value untouched and no record, the listing leaves it out.
TEST(SysConfigManagerNamesTest, TextThatIsNotUtf8IsNeitherGotNorListed) {
    TestWorkDir wd;
    // 0xC3 announces a second byte that "(" cannot be, and 0xFF never occurs in UTF-8. The
    // document loads nevertheless; the bytes matter only when a value is converted.
    WriteEncrypted(wd / "system_config.cfg",
                   "<SysConfigManager><G><A>1</A><Bad>\xC3(</Bad><Lone>\xFF</Lone><B>2</B></G></SysConfigManager>");
    SysConfigManager store(wd.WPath(), u"system_config.cfg");
    ASSERT_TRUE(store.Initialize());
    LogCapture capture;
    capture.SetDefaultLevel(2);
    for (const char16_t* pwszName : {u"Bad", u"Lone"}) {
        SCOPED_TRACE(Utf8(pwszName));
        std::u16string wstrValue = u"<untouched>";
        EXPECT_EQ(store.GetSysConfig(u"G", pwszName, wstrValue), ORVA_E_FAIL);
        EXPECT_EQ(wstrValue, u"<untouched>");
    }
    // Differs from a get of a missing value, which logs its path at level 3.
    EXPECT_TRUE(RecordsOf(capture).empty());
    std::vector<SysConfigRecord> vecConfigs;
    // The listing still succeeds, so a caller cannot tell from the result that values were
    // skipped.
    ASSERT_EQ(store.GetAllSysConfigs(vecConfigs), ORVA_S_OK);
    std::vector<std::string> vecListed;
    for (const SysConfigRecord& r : vecConfigs) vecListed.push_back(Utf8(r.wstrConfigName) + "=" + Utf8(r.wstrValue));
    EXPECT_EQ(vecListed, (std::vector<std::string>{"A=1", "B=2"}));
    EXPECT_TRUE(store.Uninitialize());
}

} // namespace
