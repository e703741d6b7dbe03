/*
 * Checks two text helpers against each other's domain, XML 1.0 files: one decides whether a text
 * can be stored at all, the other replaces markup characters by entities. The first is asked
 * through its UTF-16 and its UTF-8 form; the second is proved by parsing its output with pugixml
 * and comparing the value with the input.
 */
#include "store/XmlText.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

namespace {

TEST(XmlTextTest, RefusesExactlyWhatNoXml10FileCanHold) {
    struct Case {
        const char* pszName;
        std::u16string wstrText;
        bool bStorable;
    } cases[] = {
        {"plain", u"abc", true},
        {"tab, line feed, carriage return", u"a\tb\nc\rd", true},
        {"non-ASCII and a surrogate pair", u"\u00e9\U0001F600", true},
        {"U+FFFD", u"\uFFFD", true},
        {"NUL", std::u16string(u"a\0b", 3), false},
        {"U+0001", u"\u0001", false},
        {"U+001F", u"x\u001F", false},
        {"U+FFFE", u"\uFFFE", false},
        {"U+FFFF", u"a\uFFFF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(c.bStorable, IsXmlStorableText(c.wstrText));
    }
    // The UTF-8 form answers the same, also for what a parser hands back from
    // a character reference.
    EXPECT_TRUE(IsXmlStorableText(std::string("\xc3\xa9\xef\xbf\xbd")));
    EXPECT_FALSE(IsXmlStorableText(std::string("a\x01")));
    EXPECT_FALSE(IsXmlStorableText(std::string("\xef\xbf\xbe")));
    // The literal is split before b because b is a hex digit and would otherwise extend the
    // escape.
    EXPECT_FALSE(IsXmlStorableText(std::string("\xef\xbf\xbf" "b")));
    pugi::xml_document doc;
    // pugixml expands the reference to the raw byte 0x01, so a parsed value can hold a character
    // that the check must still refuse.
    ASSERT_TRUE(doc.load_string("<a x=\"&#1;\"/>"));
    EXPECT_FALSE(IsXmlStorableText(std::string(doc.child("a").attribute("x").value())));
}

TEST(XmlTextTest, EscapedTextReadsBackTheSameInContentAndBothQuotes) {
    const std::string texts[] = {"", "plain", "a&b<c>d\"e'f", "&amp;", "\xc3\xa9&"};
    for (const std::string& strText : texts) {
        SCOPED_TRACE(strText);
        std::string strEscaped;
        AppendXmlEscaped(strEscaped, strText);
        if (strText.find_first_of("&<>\"'") == std::string::npos) {
            EXPECT_EQ(strText, strEscaped);
        }
        for (const std::string& strDoc : {"<a>" + strEscaped + "</a>", "<a v=\"" + strEscaped + "\"/>",
                                          "<a v='" + strEscaped + "'/>"}) {
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_string(strDoc.c_str())) << strDoc;
            const pugi::xml_node a = doc.child("a");
            // The attribute handle is tested, not its value, so an empty text is still read from v
            // in the quoted forms.
            EXPECT_EQ(strText, a.attribute("v") ? a.attribute("v").value() : a.text().get()) << strDoc;
        }
    }
    // The leading "<" must stay as it is: the helper appends and does not escape what the output
    // already holds.
    std::string strOut = "<";
    AppendXmlEscaped(strOut, "a&b<c>d\"e'f");
    EXPECT_EQ("<a&amp;b&lt;c&gt;d&quot;e&apos;f", strOut);
}

} // namespace
