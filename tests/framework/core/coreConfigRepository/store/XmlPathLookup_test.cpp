// Tests of the XML path lookup: what an expression selects, that nothing
// malformed ever throws or selects, and which names are safe to place into a
// path.
#include "store/XmlPathLookup.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// name=text of each node, joined by ";" (text is the first child's value).
std::string Describe(const std::vector<pugi::xml_node>& vecNodes) {
    std::string str;
    for (const pugi::xml_node& node : vecNodes) {
        if (!str.empty()) str += ";";
        str += node.name();
        str += "=";
        str += node.first_child().value();
    }
    return str;
}

class XmlPathLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_doc.load_string("<!-- before -->"
                                      "<SysConfigManager>"
                                      "<G><A>1</A><B>2</B><A>3</A></G>"
                                      "<H><A>4</A><Deep><A>5</A></Deep></H>"
                                      "<G><A>6</A></G>"
                                      "<E id=\"x\">7</E>"
                                      "</SysConfigManager>"));
    }

    std::string Select(const std::u16string& wstrXPath) {
        std::vector<pugi::xml_node> vecNodes;
        getXmlNodesByPath(&m_doc, wstrXPath, vecNodes);
        return Describe(vecNodes);
    }

    pugi::xml_document m_doc;
};

TEST_F(XmlPathLookupTest, SelectsTheNodeSetInDocumentOrder) {
    struct Case {
        const char16_t* pwszXPath;
        const char* pszExpected;
    } const cases[] = {
        {u"/SysConfigManager/G/A", "A=1;A=3;A=6"}, // every G, not only the first
        {u"/SysConfigManager/G/B", "B=2"},
        {u"/SysConfigManager/H", "H="},
        {u"/SysConfigManager/*", "G=;H=;G=;E=7"},
        {u".//A", "A=1;A=3;A=4;A=5;A=6"}, // relative: below the root element
        {u"G/A", "A=1;A=3;A=6"},          // the root element is the context node
        {u"/SysConfigManager/H//A", "A=4;A=5"},
        {u"/SysConfigManager/G[2]/A", "A=6"},
        {u"/SysConfigManager/E[@id='x']", "E=7"},
        {u"/SysConfigManager/G/Missing", ""},
        {u"/Other", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszExpected));
        EXPECT_EQ(Select(c.pwszXPath), c.pszExpected);
    }
}

TEST_F(XmlPathLookupTest, SingleNodeFormGivesTheFirstNodeOfTheSet) {
    pugi::xml_node node = getXmlNodeByPath(&m_doc, u"/SysConfigManager/G/A");
    ASSERT_TRUE(node);
    EXPECT_STREQ(node.first_child().value(), "1");
    EXPECT_FALSE(getXmlNodeByPath(&m_doc, u"/SysConfigManager/G/Missing"));
}

TEST_F(XmlPathLookupTest, AttributeEntriesAreLeftOut) {
    EXPECT_EQ(Select(u"/SysConfigManager/E/@id"), "");
    EXPECT_EQ(Select(u"/SysConfigManager/E/@id | /SysConfigManager/E"), "E=7");
    EXPECT_FALSE(getXmlNodeByPath(&m_doc, u"/SysConfigManager/E/@id"));
    pugi::xml_node node = getXmlNodeByPath(&m_doc, u"/SysConfigManager/E/@id | /SysConfigManager/E");
    EXPECT_STREQ(node.name(), "E");
}

TEST_F(XmlPathLookupTest, NoDocumentOrNoRootSelectsNothing) {
    std::vector<pugi::xml_node> vecNodes{m_doc.document_element()}; // must be cleared
    getXmlNodesByPath(nullptr, u"/SysConfigManager/G/A", vecNodes);
    EXPECT_TRUE(vecNodes.empty());
    EXPECT_FALSE(getXmlNodeByPath(nullptr, u"/SysConfigManager/G/A"));

    pugi::xml_document emptyDoc;
    vecNodes.push_back(m_doc.document_element());
    getXmlNodesByPath(&emptyDoc, u"/*", vecNodes);
    EXPECT_TRUE(vecNodes.empty());
    EXPECT_FALSE(getXmlNodeByPath(&emptyDoc, u"/*"));
}

// Malformed expressions (names from the mapping are used unescaped) and
// expressions that are not node sets select nothing and never throw.
TEST_F(XmlPathLookupTest, BadExpressionsSelectNothing) {
    const std::u16string cases[] = {
        u"",
        u"/SysConfigManager/G/a b",
        u"/SysConfigManager/G/x]",
        u"/SysConfigManager/G/1abc",
        u"/SysConfigManager/G[",
        u"/SysConfigManager/G/A/",
        u"1+1",
        u"count(/SysConfigManager/G)",
        u"string(/SysConfigManager)",
        u"/SysConfigManager/G/A = 1",
        u"$undefined",
        u"unknown-function()",
        std::u16string(u"/SysConfigManager/G/A\0/../../H", 30), // NUL would cut it short
        std::u16string(u"/SysConfigManager/G/") + char16_t(0xD800),    // unpaired surrogate
    };
    for (const std::u16string& wstrXPath : cases) {
        SCOPED_TRACE(testing::PrintToString(wstrXPath.size()));
        EXPECT_EQ(Select(wstrXPath), "");
        EXPECT_FALSE(getXmlNodeByPath(&m_doc, wstrXPath));
    }
}

TEST(XmlElementNameTest, AcceptsExactlyTheNamesSafeForAPathStep) {
    struct Case {
        std::u16string wstrName;
        bool bValid;
    } const cases[] = {
        {u"A", true},
        {u"_x", true},
        {u"ORVA_CFG_IMPORT_MODE", true},
        {u"a-b.c1", true},
        {u"x\u00B7y", true},                  // middle dot: a name character
        {u"\u00E9t\u00E9", true},             // non-ASCII letters
        {u"\u65E5\u672C", true},              // CJK
        {u"\U00010000x", true},               // a surrogate pair
        {u"and", true},                       // XPath operator names are names in a step
        {u"text", true},
        {u"node", true},
        {u"", false},
        {u"*", false},
        {u".", false},
        {u"..", false},
        {u"a b", false},
        {u"x]", false},
        {u"a[1]", false},
        {u"1abc", false},
        {u"-a", false},
        {u".a", false},
        {u"a/b", false},
        {u"a|b", false},
        {u"@a", false},
        // ':' is a name character, also at the start and repeated.
        {u"p:q", true},
        {u":a", true},
        {u"a:", true},
        {u"a::b", true},
        {u"child::b", true},
        {u":", true},
        {u"p:*", false},
        {u":1", true},                        // after the start, digits are name characters
        {u"a(", false},
        {u"f()", false},
        {u"a\"b", false},
        {u"a\tb", false},
        {u"a=b", false},
        {u"a,b", false},
        {u"$a", false},
        // Non-ASCII: only the Name ranges.
        {u"\u00C0", true},
        {u"\u00D7", false},                  // multiplication sign, between two letter ranges
        {u"a\u00F7", false},                 // division sign
        {u"\u037E", false},                  // Greek question mark
        {u"a\u2000", false},                 // a space character
        {u"\u0300a", false},                 // combining mark: a name character, not a start
        {u"a\u0300", true},
        {u"\u203F", false},                  // undertie: likewise
        {u"a\u203F", true},
        {u"\U000EFFFF", true},
        {u"\U000F0000", false},              // private use plane
        {u"a'b", false},
        {u"\u00B7a", false},                  // name character, not a start character
        {std::u16string(u"a\0b", 3), false},
        {std::u16string(u"a") + char16_t(0xD800), false},  // high surrogate alone
        {std::u16string(u"a") + char16_t(0xDC00), false},  // low surrogate alone
        {u"a\uFFFE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.wstrName.size()) + " units, expected " + (c.bValid ? "valid" : "invalid"));
        EXPECT_EQ(IsXmlElementName(c.wstrName), c.bValid);
    }
}

// The safety claim behind IsXmlElementName: a name that passes, placed into
// a step, selects the element of exactly that name and nothing else.
TEST(XmlElementNameTest, AcceptedNamesSelectOnlyThemselves) {
    const std::u16string names[] = {u"and", u"or", u"div", u"mod", u"text", u"node", u"comment", u"child",
                                    u"processing-instruction", u"a-b.c1", u"x\u00B7y", u"\u65E5\u672C",
                                    u"\U00010000x"};
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("r");
    root.append_child("decoy").append_child(pugi::node_pcdata).set_value("decoy");
    // Build the elements from UTF-8 names and look each up by its UTF-16 name.
    const char* utf8Names[] = {"and", "or", "div", "mod", "text", "node", "comment", "child",
                               "processing-instruction", "a-b.c1", "x\xC2\xB7y", "\xE6\x97\xA5\xE6\x9C\xAC",
                               "\xF0\x90\x80\x80x"};
    static_assert(sizeof(utf8Names) / sizeof(utf8Names[0]) == sizeof(names) / sizeof(names[0]), "same table");
    for (const char* pszName : utf8Names) root.append_child(pszName).append_child(pugi::node_pcdata).set_value(pszName);
    for (size_t i = 0; i < sizeof(utf8Names) / sizeof(utf8Names[0]); ++i) {
        SCOPED_TRACE(utf8Names[i]);
        ASSERT_TRUE(IsXmlElementName(names[i]));
        std::vector<pugi::xml_node> vecNodes;
        getXmlNodesByPath(&doc, u"/r/" + names[i], vecNodes);
        ASSERT_EQ(vecNodes.size(), 1u);
        EXPECT_STREQ(vecNodes[0].name(), utf8Names[i]);
    }
}

} // namespace
