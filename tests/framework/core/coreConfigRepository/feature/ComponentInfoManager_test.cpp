// Tests of the component information store in memory: the file text it
// writes, the reader's rules (lists, items, numbers, texts, odd nodes,
// damaged documents) and the list operations with their changed flag.
#include "feature/ComponentInfoManager.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ComponentInfoTestSupport.h"
#include "OrvaResult.h"

namespace {

using namespace component_info_test;

// Copies each UTF-16 unit into one byte, which is exact only below 0x80. A larger unit fails the
// expectation but does not stop the loop, so the caller still gets one char for each unit.
std::string Narrow(const std::u16string& wstr) {
    std::string str;
    for (char16_t wch : wstr) {
        EXPECT_LT(wch, 0x80) << "test texts are ASCII";
        str.push_back(static_cast<char>(wch));
    }
    return str;
}

// Usable only for maps whose texts are ASCII, since the result passes through Narrow; the test
// with accented and Chinese characters calls the writer itself. The check is an EXPECT because a
// fatal ASSERT cannot be used in a function that returns a value.
std::string TextOf(const ComponentInfoMap& map) {
    std::u16string wstrText;
    EXPECT_TRUE(ComponentInfoManager::InfoState2XmlStr(map, wstrText));
    return Narrow(wstrText);
}

// An item holding just the given elements.
std::string Item(const std::string& strInner) { return "<item>" + strInner + "</item>"; }
// Puts the declaration in front, so row numbers in parse errors count its line too.
std::string State(const std::string& strInner) { return std::string(kDecl) + "<state>" + strInner + "</state>"; }

// A map whose list 0 holds one default record: what a reader keeps when a
// document does not replace it.
ComponentInfoMap Previous() {
    // No document below carries auKlass 42, so finding it shows that the old map was kept. The
    // empty list 9 is the counterpart: it must be gone after a replacement, which tells replacing
    // the map from merging into it.
    ComponentInfo info;
    info.auKlass = 42;
    return ComponentInfoMap{{0, {info}}, {9, {}}};
}

// GoogleTest builds a new fixture object for each test, so records captured in one test cannot
// show up in the next. Tests that compare records case by case have to clear the capture
// themselves.
class ComponentInfoTextTest : public ::testing::Test {
protected:
    // At level 3 the warnings are captured while the level 2 entry and exit traces are left out.
    // With level 2 here, the tests that expect no records at all would fail on those traces.
    void SetUp() override { m_capture.SetDefaultLevel(3); }
    LogCapture m_capture;
};

TEST_F(ComponentInfoTextTest, ExampleComponentHasTheExactTextAndReadsBackEqual) {
    const ComponentInfoMap map{{0, {ExampleComponent()}}};
    const std::string strText = TextOf(map);
    EXPECT_EQ(std::string("<state><components id='0'>") + kExampleItem + "</components></state>", strText);
    // Spells out the start of the text literally, so the element order and the flag written as 1
    // are pinned here apart from the shared constant. A find result of 0 means the text begins
    // with this string.
    EXPECT_EQ(0u, strText.find("<state><components id='0'><item><component_info.bInstalled>1</component_info."
                               "bInstalled><component_info.auKlass>3</component_info.auKlass>"));

    ComponentInfoMap mapRead;
    // The writer's text starts at the state element, so the declaration is added here to read the
    // document in its full form. The next test reads the same kind of text without it.
    EXPECT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(kDecl + strText, mapRead));
    EXPECT_EQ(map, mapRead);
    EXPECT_EQ(std::vector<Rec>{}, StoreRecords(m_capture));
}

TEST_F(ComponentInfoTextTest, EmptyMapAndSignedNumbers) {
    EXPECT_EQ("<state></state>", TextOf(ComponentInfoMap{}));

    ComponentInfo info;
    info.auKlass = std::numeric_limits<int32_t>::min();
    info.auType = std::numeric_limits<int32_t>::max();
    // All 32 bits set is -1 when taken as a signed number, and the reader has to turn -1 back into
    // 0xFFFFFFFF for the map comparison at the end to hold.
    info.orvaModuleID = 0xFFFFFFFFu; // a signed decimal in the file
    info.current.createTime = std::numeric_limits<int64_t>::min();
    info.latest.createTime = std::numeric_limits<int64_t>::max();
    // List 0 needs its record here: without one the reader would not take the document, and the
    // empty lists at both ends of the ID range could not be compared after reading.
    const ComponentInfoMap map{{-3, {}}, {0, {info}}, {std::numeric_limits<int32_t>::max(), {}}};
    const std::string strText = TextOf(map);
    // Lists are written in ascending ID, so -3 comes first and 2147483647 last. A list without
    // records is still written, as an opening and a closing tag.
    EXPECT_EQ(0u, strText.find("<state><components id='-3'></components><components id='0'><item>"));
    EXPECT_NE(std::string::npos, strText.find("<component_info.auKlass>-2147483648</component_info.auKlass>"));
    EXPECT_NE(std::string::npos, strText.find("<component_info.auType>2147483647</component_info.auType>"));
    EXPECT_NE(std::string::npos, strText.find("<component_info.orvaModuleID>-1</component_info.orvaModuleID>"));
    EXPECT_NE(std::string::npos,
              strText.find("<component_property.createTime>-9223372036854775808</component_property.createTime>"));
    EXPECT_NE(std::string::npos,
              strText.find("<component_property.createTime>9223372036854775807</component_property.createTime>"));
    EXPECT_NE(std::string::npos, strText.find("</components><components id='2147483647'></components></state>"));

    ComponentInfoMap mapRead;
    EXPECT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(strText, mapRead));
    EXPECT_EQ(map, mapRead);
}

TEST_F(ComponentInfoTextTest, MarkupCharactersAndNonAsciiTextReadBack) {
    ComponentInfo info = FullComponent(1);
    info.current.wstrWorkingFolder = u"C:\\A&B <x> \"q\" 'a'";
    // Together with the ASCII letters these characters reach every branch of the encoder below:
    // U+00E9 takes two bytes, U+4E2D three and U+1F600 four.
    info.current.wstrFileName = u"d\u00E9j\u00E0 \u4E2D\U0001F600.dll"; // BMP and a surrogate pair
    // XML parsers turn a raw carriage return into a line feed, and some drop text made of blanks
    // alone. The comparison at the end therefore shows that the version text survives both when it
    // is written and when it is read.
    info.latest.version = u" \t\r\n "; // blanks only, CR kept
    // XML does not allow this sequence as it stands in element text, so its last character has to
    // be escaped.
    info.latest.wstrFilePath = u"]]>";
    const ComponentInfoMap map{{0, {info, FullComponent(2)}}};
    std::u16string wstrText;
    ASSERT_TRUE(ComponentInfoManager::InfoState2XmlStr(map, wstrText));
    // Both kinds of quotes are escaped in element text too, where XML would allow them as they
    // are. Changing that would change the file's exact text.
    EXPECT_NE(std::u16string::npos,
              wstrText.find(u"<component_property.wstrWorkingFolder>C:\\A&amp;B &lt;x&gt; &quot;q&quot; "
                            u"&apos;a&apos;</component_property.wstrWorkingFolder>"));
    EXPECT_NE(std::u16string::npos, wstrText.find(u"d\u00E9j\u00E0 \u4E2D\U0001F600.dll"));
    EXPECT_NE(std::u16string::npos, wstrText.find(u"<component_property.wstrFilePath>]]&gt;</"));

    // Back to UTF-8 as a file holds it.
    std::string strText;
    for (size_t i = 0; i < wstrText.size(); ++i) {
        char32_t cp = wstrText[i];
        // Joins a surrogate pair and steps past its second half. For U+1F600 the units are D83D
        // and DE00: 0x3D shifted left by 10 is 0xF400, DE00 less DC00 is 0x200, and with 0x10000
        // the sum is 0x1F600. The next unit is taken as the low half unchecked, so the text must
        // hold only whole pairs.
        if (cp >= 0xD800 && cp <= 0xDBFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (wstrText[++i] - 0xDC00);
        if (cp < 0x80) {
            strText += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // U+00E9 shows the split: its top bits give 0xC0 | 3 = 0xC3, and its low six bits give
            // 0x80 | 0x29 = 0xA9.
            strText += static_cast<char>(0xC0 | (cp >> 6));
            strText += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            strText += static_cast<char>(0xE0 | (cp >> 12));
            strText += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            strText += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            strText += static_cast<char>(0xF0 | (cp >> 18));
            strText += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            strText += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            strText += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    ComponentInfoMap mapRead;
    EXPECT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(strText, mapRead));
    EXPECT_EQ(map, mapRead);
}

// The document's lists replace the whole map only when its first list 0 holds a record. Otherwise
// nothing is taken from the document, not even a filled list 3 or 7, and the call still returns
// true because the document itself was read.
TEST_F(ComponentInfoTextTest, WhichListsReplaceTheMap) {
    const std::string strItem = Item("<component_info.auKlass>5</component_info.auKlass>");
    ComponentInfo klass5;
    klass5.auKlass = 5;
    ComponentInfo klass6;
    klass6.auKlass = 6;
    const std::string strItem6 = Item("<component_info.auKlass>6</component_info.auKlass>");
    // Where an ID occurs twice, the two lists differ in content or in length, so the result tells
    // which one was used. The later list 0 with two records of class 6 must neither replace the
    // first nor be appended to it.
    struct Case {
        const char* pszWhat;
        std::string strDocument;
        ComponentInfoMap mapExpected;
    } cases[] = {
        {"lists 0 and 5, written 5 first",
         State("<components id='5'>" + strItem6 + "</components><components id='0'>" + strItem + "</components>"),
         {{0, {klass5}}, {5, {klass6}}}},
        {"only list 7: the map stays", State("<components id='7'>" + strItem + "</components>"), Previous()},
        {"list 0 without records: the map stays",
         State("<components id='0'></components><components id='3'>" + strItem + "</components>"), Previous()},
        {"two lists of ID 0: the first wins",
         State("<components id='0'>" + strItem + "</components><components id='0'>" + strItem6 + strItem6 +
               "</components>"),
         {{0, {klass5}}}},
        {"an empty first list 0 still wins over a later one",
         State("<components id='0'></components><components id='0'>" + strItem + "</components>"), Previous()},
        {"no lists at all", State(""), Previous()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Each case starts from the same filled map, so a kept map and a replaced one look
        // different and no case depends on the one before.
        ComponentInfoMap map = Previous();
        EXPECT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(c.strDocument, map));
        EXPECT_EQ(c.mapExpected, map);
    }
    // Written in ascending ID whatever the file's order.
    ComponentInfoMap map;
    // The first case has list 5 ahead of list 0 in the file, so the order checked below cannot
    // simply be the order of reading.
    ASSERT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(cases[0].strDocument, map));
    const std::string strText = TextOf(map);
    EXPECT_LT(strText.find("<components id='0'>"), strText.find("<components id='5'>"));
    // The capture is not cleared in the loop, so this covers all the cases: a document that leaves
    // the map as it was does so without a warning.
    EXPECT_EQ(std::vector<Rec>{}, StoreRecords(m_capture));
}

TEST_F(ComponentInfoTextTest, MissingElementsKeepTheDefaults) {
    ComponentInfoMap map;
    ASSERT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(
        State("<components id='0'>" + Item("<component_info.auKlass>3</component_info.auKlass>") +
              "<item></item></components>"),
        map));
    ComponentInfo expected;
    expected.auKlass = 3;
    // Indexing a map adds a missing key, so the number of lists is checked before the first map[0]
    // below could create one.
    ASSERT_EQ(1u, map.size());
    ASSERT_EQ(2u, map[0].size());
    EXPECT_EQ(expected, map[0][0]);
    // Written as the literal 1 because a comparison with a default record would pass whatever the
    // defaults were. These two fields start at 1, unlike auKlass and the other numbers that start
    // at 0.
    EXPECT_EQ(1, map[0][0].status);
    EXPECT_EQ(1, map[0][0].orvaType);
    EXPECT_EQ(ComponentInfo(), map[0][1]);
    EXPECT_EQ(std::vector<Rec>{}, StoreRecords(m_capture));
}

TEST_F(ComponentInfoTextTest, NumbersThatDoNotConvertKeepTheirOwnDefault) {
    // iValue counts only when bValid is set. Otherwise each field is expected to keep its own
    // default, 1 for status and orvaType and 0 for priority, so one shared fallback of 0 would not
    // pass. The whole text must be a decimal number in the int32_t range, with an optional sign
    // and leading zeros.
    struct Case {
        const char* pszText;
        bool bValid;
        int32_t iValue;
    } cases[] = {
        {"0", true, 0},
        {"+7", true, 7},
        {"007", true, 7},
        {"-2147483648", true, std::numeric_limits<int32_t>::min()},
        {"2147483647", true, std::numeric_limits<int32_t>::max()},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"abc", false, 0},
        {"5x", false, 0},
        {" 5", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"&#x35;", true, 5}, // a character reference is its character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszText);
        // The records are compared exactly for each case, so those of the case before have to go
        // first.
        m_capture.Clear();
        ComponentInfoMap map;
        // The neighbours must not be touched by a bad value.
        ASSERT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(
            State(std::string("<components id='0'>") +
                  Item("<component_info.auType>4</component_info.auType><component_info.status>" +
                       std::string(c.pszText) + "</component_info.status><component_info.orvaType>" + c.pszText +
                       "</component_info.orvaType><component_property.method>9</component_property.method>"
                       "<component_info.current><component_property.priority>" +
                       c.pszText + "</component_property.priority></component_info.current>") +
                  "</components>"),
            map));
        ASSERT_EQ(1u, map[0].size());
        const ComponentInfo& info = map[0][0];
        EXPECT_EQ(4, info.auType);
        // A number out of range is neither cut to the limit nor wrapped: 2147483648 is one above
        // the maximum and gives 1 here, not 2147483647 or -2147483648. In the same way 5x gives 1
        // and not 5.
        EXPECT_EQ(c.bValid ? c.iValue : 1, info.status);
        EXPECT_EQ(c.bValid ? c.iValue : 1, info.orvaType);
        EXPECT_EQ(c.bValid ? c.iValue : 0, info.current.priority);
        EXPECT_EQ(0, info.current.method); // a property element directly in the item is not read
        if (c.bValid) {
            EXPECT_EQ(std::vector<Rec>{}, StoreRecords(m_capture));
        } else {
            // One warning for each bad field, in the order of the elements. The message gives the
            // element, the item's index and the list ID, but not whether the property belongs to
            // current or latest.
            const std::vector<Rec> vecExpected = {
                R(3, u"component_info.cfg: component_info.status of item 0 in components 0 is not valid, the "
                     u"default is kept."),
                R(3, u"component_info.cfg: component_info.orvaType of item 0 in components 0 is not valid, the "
                     u"default is kept."),
                R(3, u"component_info.cfg: component_property.priority of item 0 in components 0 is not valid, "
                     u"the default is kept."),
            };
            EXPECT_EQ(vecExpected, StoreRecords(m_capture));
        }
    }
}

TEST_F(ComponentInfoTextTest, InstalledAndCreationTimeRules) {
    // The flag is true only for a number equal to 1, so 01 sets it while 2, -1 and true do not.
    // The time is read more loosely than the int32_t fields: leading blanks are skipped, reading
    // stops at the first character that is not a digit, and a value out of range goes to the
    // nearer limit. So two blanks, a tab and -12abc give -12, while "- 5" gives 0 because no digit
    // follows the sign.
    struct Case {
        const char* pszInstalled;
        bool bInstalled;
        const char* pszTime;
        int64_t iTime;
    } cases[] = {
        {"1", true, "1700000000", 1700000000},
        {"0", false, "-12", -12},
        {"2", false, "  \t-12abc", -12},
        {"-1", false, "+42", 42},
        {"true", false, "x", 0},
        {"01", true, "", 0},
        {"1", true, "9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"1", true, "-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"1", true, "9223372036854775808", std::numeric_limits<int64_t>::max()},
        {"1", true, "99999999999999999999999999", std::numeric_limits<int64_t>::max()},
        {"1", true, "-99999999999999999999999999", std::numeric_limits<int64_t>::min()},
        {"1", true, "- 5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszInstalled) + " / " + c.pszTime);
        ComponentInfoMap map;
        ASSERT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(
            State(std::string("<components id='0'>") +
                  Item(std::string("<component_info.bInstalled>") + c.pszInstalled +
                       "</component_info.bInstalled><component_info.latest><component_property.createTime>" +
                       c.pszTime + "</component_property.createTime></component_info.latest>") +
                  "</components>"),
            map));
        ASSERT_EQ(1u, map[0].size());
        EXPECT_EQ(c.bInstalled, map[0][0].bInstalled);
        EXPECT_EQ(c.iTime, map[0][0].latest.createTime);
    }
}

TEST_F(ComponentInfoTextTest, ListAndItemNodes) {
    // Some cases give a skipped list one item and the real list 0 two. Since the first list 0
    // wins, a skipped list that was wrongly read as 0 would leave one record instead of two.
    const std::string strItem = Item("<component_info.auKlass>5</component_info.auKlass>");
    ComponentInfo klass5;
    klass5.auKlass = 5;
    // A default record is what an element after the first item turns into when it holds none of
    // the known fields, as the case with other elements shows.
    ComponentInfo plain;
    // A bad ID value is logged and its list skipped, but a wrong or absent first attribute skips
    // the list without a record. 4294967296 is 2 to the power of 32, whose low 32 bits are zero,
    // so a plain cut to int32_t would make it list 0. As both lists hold equal items there, the
    // warning is what tells skipping from wrapping.
    struct Case {
        const char* pszWhat;
        std::string strDocument;
        ComponentInfoMap mapExpected;
        std::vector<Rec> vecRecords;
    } cases[] = {
        {"a list ID that is not a number is skipped",
         State("<components id='x'>" + strItem + "</components><components id='0'>" + strItem + strItem +
               "</components>"),
         {{0, {klass5, klass5}}},
         {R(3, u"component_info.cfg: components id 'x' is not valid, the list is skipped.")}},
        {"a list ID out of range is skipped, not wrapped to 0",
         State("<components id='4294967296'>" + strItem + "</components><components id='0'>" + strItem +
               "</components>"),
         {{0, {klass5}}},
         {R(3, u"component_info.cfg: components id '4294967296' is not valid, the list is skipped.")}},
        {"a first attribute other than id skips the list",
         State("<components name='a' id='0'>" + strItem + "</components><components>" + strItem +
               "</components><components id='0'>" + strItem + strItem + "</components>"),
         {{0, {klass5, klass5}}},
         {}},
        {"a first attribute named i counts as id",
         State("<components i='0'>" + strItem + "</components>"), {{0, {klass5}}}, {}},
        {"comments and processing instructions among the lists are skipped",
         State("<!-- c --><components id='1'></components><!-- c --><?pi x?><components id='0'>" + strItem +
               "</components>"),
         {{0, {klass5}}, {1, {}}},
         {}},
        {"comments among the items make no item",
         State("<components id='0'><!-- c -->" + strItem + "<!-- c --><?pi x?>" + strItem + "<!-- c --></components>"),
         {{0, {klass5, klass5}}},
         {}},
        {"elements before the first item are not items, every element after it is",
         State("<components id='0'><other/>" + strItem + "<other/></components>"),
         {{0, {klass5, plain}}},
         {}},
        {"the first of an element wins inside an item",
         State("<components id='0'><item><component_info.auKlass>5</component_info.auKlass>"
               "<component_info.auKlass>6</component_info.auKlass></item></components>"),
         {{0, {klass5}}},
         {}},
        {"lists start at the first components element, after other children",
         State("<other id='3'/><components id='0'>" + strItem + "</components>"), {{0, {klass5}}}, {}},
        {"the lists of the first state that holds any",
         std::string(kDecl) + "<state/><state><components id='0'>" + strItem + "</components></state>",
         {{0, {klass5}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        m_capture.Clear();
        // Starting from a filled map shows that each of these documents replaces it: list 9
        // appears in none of the expected maps.
        ComponentInfoMap map = Previous();
        EXPECT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(c.strDocument, map));
        EXPECT_EQ(c.mapExpected, map);
        EXPECT_EQ(c.vecRecords, StoreRecords(m_capture));
    }
}

TEST_F(ComponentInfoTextTest, TextsAFileCannotHoldAreNotStored) {
    // The first two texts are well-formed character references or look like them, and the last has
    // a byte that cannot occur in UTF-8. Each costs only the field it stands in, not the item or
    // the document.
    struct Case {
        const char* pszWhat;
        std::string strVersion; // as it stands in the file
    } cases[] = {
        {"a character reference to a control character", "1&#1;0"},
        {"a reference to U+FFFF", "&#xFFFF;"},
        {"bytes that are not UTF-8", "1.\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        m_capture.Clear();
        ComponentInfoMap map;
        ASSERT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(
            State("<components id='0'>" +
                  Item("<component_info.auKlass>3</component_info.auKlass><component_info.current>"
                       "<component_property.version>" +
                       c.strVersion +
                       "</component_property.version><component_property.wstrFileName>f</"
                       "component_property.wstrFileName></component_info.current>") +
                  "</components>"),
            map));
        ASSERT_EQ(1u, map[0].size());
        EXPECT_EQ(3, map[0][0].auKlass);
        // The whole text is dropped, not just the bad character: 1&#1;0 becomes neither 1 nor 10.
        // The file name after it is still read.
        EXPECT_EQ(u"", map[0][0].current.version);
        EXPECT_EQ(u"f", map[0][0].current.wstrFileName);
        EXPECT_EQ(std::vector<Rec>{R(3, u"component_info.cfg: component_property.version of item 0 in "
                                        u"components 0 is not valid, the default is kept.")},
                  StoreRecords(m_capture));
        // What was kept saves to a text that reads back the same.
        ComponentInfoMap mapAgain;
        EXPECT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(TextOf(map), mapAgain));
        EXPECT_EQ(map, mapAgain);
    }
}

TEST_F(ComponentInfoTextTest, DocumentsThatAreNotReadLeaveTheMap) {
    // This document would be accepted when complete, since even an item without fields counts as a
    // record of list 0. Its failure below is therefore due to the cut alone.
    const std::string strGood = State("<components id='0'>" + Item("") + "</components>");
    // The columns count from 1. For "not xml" the error is at 8, just past its seven characters.
    // The cut document ends in "</component": the state tag, the list tag and the empty item take
    // 7 + 19 + 13 = 39 characters, so the name in the end tag starts at column 42, which is 0x2a.
    struct Case {
        const char* pszWhat;
        std::string strDocument;
        std::vector<Rec> vecRecords;
    } cases[] = {
        {"empty text", "", {}},
        {"not XML",
         "not xml",
         {R(3, u"component_info.cfg parse failed."), R(3, u"description: No document element found"),
          R(3, u"detailed: row = 0x1, col = 0x8")}},
        {"truncated",
         strGood.substr(0, strGood.size() - 10),
         {R(3, u"component_info.cfg parse failed."), R(3, u"description: Start-end tags mismatch"),
          R(3, u"detailed: row = 0x2, col = 0x2a")}},
        {"another root", std::string(kDecl) + "<other><components id='0'><item/></components></other>",
         {R(3, u"component_info.cfg parse failed. There's no root element")}},
        {"declaration only", kDecl, {R(3, u"component_info.cfg parse failed. There's no root element")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        m_capture.Clear();
        ComponentInfoMap map = Previous();
        // False means that no state element could be read at all. A state without a usable list 0
        // leaves the map alone too, but returns true.
        EXPECT_FALSE(ComponentInfoManager::ParseXmlStr2InfoState(c.strDocument, map));
        EXPECT_EQ(Previous(), map);
        EXPECT_EQ(c.vecRecords, StoreRecords(m_capture));
    }
}

TEST_F(ComponentInfoTextTest, ParseAndTextAreTraced) {
    // Lowers the level set in SetUp so that the entry and exit traces are captured as well.
    m_capture.SetDefaultLevel(2);
    ComponentInfoMap map;
    EXPECT_FALSE(ComponentInfoManager::ParseXmlStr2InfoState("", map));
    EXPECT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(State(""), map));
    std::u16string wstrText;
    EXPECT_TRUE(ComponentInfoManager::InfoState2XmlStr(map, wstrText));
    // Three calls give three pairs. The first call returns false and still writes its closing
    // record, so the trace stays balanced when the reader leaves early.
    const std::vector<Rec> vecExpected = {
        R(2, u"==> ComponentInfoManager::ParseXmlStr2InfoState,"),
        R(2, u"<== ComponentInfoManager::ParseXmlStr2InfoState,"),
        R(2, u"==> ComponentInfoManager::ParseXmlStr2InfoState,"),
        R(2, u"<== ComponentInfoManager::ParseXmlStr2InfoState,"),
        R(2, u"==> ComponentInfoManager::InfoState2XmlStr,"),
        R(2, u"<== ComponentInfoManager::InfoState2XmlStr,"),
    };
    EXPECT_EQ(vecExpected, StoreRecords(m_capture));
}

TEST(ComponentInfoListsTest, GetAndSetWithTheChangedFlag) {
    ComponentInfoManager store(u"folder");
    EXPECT_EQ(u"folder", store.FolderPath());
    EXPECT_FALSE(store.IsChanged());

    // The list is filled beforehand so that a failed lookup can be seen to leave the caller's
    // records alone instead of clearing them.
    ComponentInfoList list{FullComponent(1)};
    EXPECT_EQ(ORVA_E_COMPONENTS_NOT_FOUND, store.GetComponents(0, list));
    EXPECT_EQ(ComponentInfoList{FullComponent(1)}, list); // untouched

    EXPECT_EQ(ORVA_S_OK, store.SetComponents(3, {FullComponent(1), FullComponent(2)}));
    EXPECT_TRUE(store.IsChanged());
    EXPECT_EQ(ORVA_S_OK, store.SetComponents(3, {FullComponent(4)})); // replaces
    // An empty list is stored under its ID like any other. Reading -1 below succeeds with no
    // records, while ID 0, which was not set, still gives the not found result.
    EXPECT_EQ(ORVA_S_OK, store.SetComponents(-1, {}));
    EXPECT_EQ(ORVA_S_OK, store.GetComponents(3, list));
    EXPECT_EQ(ComponentInfoList{FullComponent(4)}, list);
    EXPECT_EQ(ORVA_S_OK, store.GetComponents(-1, list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(ORVA_E_COMPONENTS_NOT_FOUND, store.GetComponents(0, list));
    // The snapshot holds just the two IDs that were set, so the failed lookups of ID 0 did not
    // create an entry.
    EXPECT_EQ((ComponentInfoMap{{-1, {}}, {3, {FullComponent(4)}}}), store.Snapshot());
}

TEST(ComponentInfoListsTest, TextsAFileCannotHoldAreRefused) {
    // The NUL case passes its length, because a string built from the bare pointer would end at
    // the NUL and hold only the letter a.
    struct Case {
        const char* pszWhat;
        std::u16string wstrText;
    } cases[] = {
        {"NUL", std::u16string(u"a\0b", 3)},
        {"a control character", u"a\u0001"},
        {"U+FFFE", u"\uFFFE"},
        {"a lone high surrogate", u"a\xD800"},
        {"a lone low surrogate", u"\xDC00z"},
        {"reversed surrogates", u"\xDC00\xD800"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Goes through the four texts of both copies: 0 to 3 pick one in current, 4 to 7 one in
        // latest. For example 6 is above 3 and 6 % 4 is 2, which is the file name of latest.
        for (int iField = 0; iField < 8; ++iField) {
            ComponentInfoManager store(u"");
            ASSERT_EQ(ORVA_S_OK, store.SetComponents(0, {FullComponent(1)}));
            // The first store is already marked as changed by its setup, so only an unused one can
            // show that a refused call leaves the flag clear.
            ComponentInfoManager fresh(u"");
            ComponentInfo info = FullComponent(2);
            ComponentProperty& property = iField < 4 ? info.current : info.latest;
            std::u16string* apTexts[] = {&property.wstrWorkingFolder, &property.wstrFilePath, &property.wstrFileName,
                                         &property.version};
            *apTexts[iField % 4] = c.wstrText;
            // The bad record stands behind a good one, so a store that copied records while
            // checking them would be left with a partial list. The snapshot below must still show
            // the old record.
            EXPECT_EQ(ORVA_E_REFUSED, store.SetComponents(0, {FullComponent(3), info}));
            EXPECT_EQ(ORVA_E_REFUSED, fresh.SetComponents(1, {info}));
            EXPECT_EQ((ComponentInfoMap{{0, {FullComponent(1)}}}), store.Snapshot());
            EXPECT_EQ(ComponentInfoMap{}, fresh.Snapshot());
            EXPECT_FALSE(fresh.IsChanged());
        }
    }
    // Tab, line feed, carriage return and characters beyond the BMP are fine.
    ComponentInfoManager store(u"");
    ComponentInfo info;
    // U+FFFD is the last BMP character that XML allows, right below the refused U+FFFE.
    info.current.version = u"\t\n\r\U0001F600\uFFFD";
    EXPECT_EQ(ORVA_S_OK, store.SetComponents(0, {info}));
}

} // namespace
