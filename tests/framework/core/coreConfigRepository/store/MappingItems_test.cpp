// Tests of the two readers of a mapping file's items: the plain pass takes
// exactly the files it can read as pugixml reads them, gives the same items,
// and leaves every other file to pugixml untouched.
#include "store/MappingItems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// Turns the C strings of the list into owned ones, so the result can be compared by content and
// outlives the text and the document that the readers worked on.
Items Copy(const std::vector<MappingItemText>& vecItems) {
    Items items;
    for (const MappingItemText& item : vecItems) items.emplace_back(item.pszID, item.pszPath);
    return items;
}

// The items pugixml reads from strText (the text is copied first).
bool Parsed(std::string strText, Items& items) {
    // The document and strText both have to live until the items are copied below; the list holds
    // pointers, not strings of its own.
    pugi::xml_document doc;
    std::vector<MappingItemText> vecItems;
    // A result other than Items counts as refused, and the caller's list then stays as it was.
    if (ParseMappingItems(strText, doc, vecItems) != MappingRead::Items) return false;
    items = Copy(vecItems);
    return true;
}

// The items the plain pass reads, or false when it refuses the text (then
// the text and the list must be as they were).
bool Plain(const std::string& strInput, Items& items) {
    // The pass gets a copy of its own, so strInput remains as the reference for the check that a
    // refusal changes nothing.
    std::string strText = strInput;
    std::vector<MappingItemText> vecItems;
    if (!ReadPlainMappingItems(strText, vecItems)) {
        // These are EXPECT and not ASSERT because ASSERT returns without a value, which a function
        // returning bool does not allow. A violation is still recorded against the test that
        // called.
        EXPECT_EQ(strText, strInput) << "a refused text was changed";
        EXPECT_TRUE(vecItems.empty());
        return false;
    }
    items = Copy(vecItems);
    return true;
}

// Each text goes through three readers: the plain pass, pugixml alone, and ReadMappingItems, which
// chooses between them. All three must give the same written-out list.
TEST(MappingItemsTest, PlainFilesAreReadAsPugixmlReadsThem) {
    struct Case {
        const char* pszName;
        std::string strText;
        Items expected;
    };
    // Some literals are split, as in "\x9F" "e\\N", because a hex escape swallows every hex digit
    // that follows and the e would become part of it. In the malformed case \xC3 announces a
    // two-byte character but "(" cannot continue one; both readers must still hand the bytes on
    // unchanged.
    const Case kCases[] = {
        {"compact", "<m><item id=\"1\">A\\B</item><item id=\"2\">C\\D</item></m>", {{"1", "A\\B"}, {"2", "C\\D"}}},
        {"indented with CR LF between tags",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Mapping>\r\n\t<item id=\"16842753\">General\\X</item>\r\n"
         "</Mapping>\r\n",
         {{"16842753", "General\\X"}}},
        {"byte order mark and upper-case encoding", "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8' ?><m>"
                                                    "<item id='7'>G\\N</item></m>",
         {{"7", "G\\N"}}},
        {"declaration without encoding", "<?xml version=\"1.0\"?><m><item id=\"3\">P</item></m>", {{"3", "P"}}},
        {"blanks around the equals sign and in end tags",
         "<m ><item  id = \"4\" >G\\N</item ></m >", {{"4", "G\\N"}}},
        {"texts trimmed, blank-only and empty texts are empty",
         "<m><item id=\"1\">  \t G\\N \n </item><item id=\"2\"> \n\t </item><item id=\"3\"></item></m>",
         {{"1", "G\\N"}, {"2", ""}, {"3", ""}}},
        {"blanks inside a text stay", "<m><item id=\"1\">G\\Two  words\tand tab</item></m>",
         {{"1", "G\\Two  words\tand tab"}}},
        {"ids as written, invalid ones too",
         "<m><item id=\"\t7\">A</item><item id=\"7\n\">B</item><item id=\"\">C</item><item id=\"x>y\">D</item>"
         "<item id='a\"b'>E</item></m>",
         {{"\t7", "A"}, {"7\n", "B"}, {"", "C"}, {"x>y", "D"}, {"a\"b", "E"}}},
        {"bytes that are not ASCII, also malformed UTF-8",
         "<m><item id=\"1\">Gr\xC3\xBC\xC3\x9F" "e\\N</item><item id=\"2\">Bad\\\xC3(</item></m>",
         {{"1", "Gr\xC3\xBC\xC3\x9F" "e\\N"}, {"2", "Bad\\\xC3("}}},
        {"a greater-than sign and brackets in a text", "<m><item id=\"1\">a>b]]>c</item></m>", {{"1", "a>b]]>c"}}},
        {"no items", "<m></m>", {}},
        {"root names of every name character", "<_a:b-c.9><item id=\"1\">x</item></_a:b-c.9>", {{"1", "x"}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Items plain, parsed;
        ASSERT_TRUE(Plain(c.strText, plain)) << "the plain pass refused it";
        ASSERT_TRUE(Parsed(c.strText, parsed));
        // Both lists are compared with the expected one and not just with each other, so an error
        // that the two readers share shows as well.
        EXPECT_EQ(plain, c.expected);
        EXPECT_EQ(parsed, c.expected);
        // The reader used by the loader and the tool gives the same.
        std::string strText = c.strText;
        // A fresh text and document, since reading may change the text in place and the list may
        // point into either.
        pugi::xml_document doc;
        std::vector<MappingItemText> vecItems;
        ASSERT_EQ(ReadMappingItems(strText, doc, vecItems), MappingRead::Items);
        EXPECT_EQ(Copy(vecItems), c.expected);
    }
}

// For each text the plain pass must refuse and leave the input alone, and ReadMappingItems must
// then give pugixml's answer. A text newly accepted by the plain pass has to move to the test
// above, with the same items.
TEST(MappingItemsTest, EverythingElseIsLeftToPugixml) {
    struct Case {
        const char* pszName;
        std::string strText;
        MappingRead eRead;
        Items expected; // pugixml's items
    };
    // The expected lists also fix the rules for odd items. A comment or element in front of the
    // text gives an empty path, and an item without an id is dropped. Elements before the first
    // item are skipped, but later siblings are taken whatever their name: <other id="1"> is
    // missing from the list while <x id="3"> is in it. The UTF-16 text is built with its length, 2
    // bytes of mark and 4 characters of 2 bytes, as it would otherwise end at its first NUL.
    const Case kCases[] = {
        {"comment before a text", "<m><item id=\"1\"><!--c-->G\\N</item></m>", MappingRead::Items, {{"1", ""}}},
        {"comment between items", "<m><item id=\"1\">A</item><!--c--><item id=\"2\">B</item></m>", MappingRead::Items,
         {{"1", "A"}, {"2", "B"}}},
        {"comment before the root", "<!--c--><m><item id=\"1\">A</item></m>", MappingRead::Items, {{"1", "A"}}},
        {"CDATA taken verbatim", "<m><item id=\"1\"><![CDATA[  G\\N  ]]></item></m>", MappingRead::Items,
         {{"1", "  G\\N  "}}},
        {"entity in a text", "<m><item id=\"1\">A&amp;B</item></m>", MappingRead::Items, {{"1", "A&B"}}},
        {"character reference in an id", "<m><item id=\"&#49;\">A</item></m>", MappingRead::Items, {{"1", "A"}}},
        {"CR LF inside a text", "<m><item id=\"1\">A\r\nB</item></m>", MappingRead::Items, {{"1", "A\nB"}}},
        {"CR inside an id", "<m><item id=\"\r\n9\">A</item></m>", MappingRead::Items, {{"\n9", "A"}}},
        {"element inside an item", "<m><item id=\"1\"><b/>A</item></m>", MappingRead::Items, {{"1", ""}}},
        {"self-closing item", "<m><item id=\"1\"/></m>", MappingRead::Items, {{"1", ""}}},
        {"item without id", "<m><item>A</item><item id=\"2\">B</item></m>", MappingRead::Items, {{"2", "B"}}},
        {"second attribute", "<m><item id=\"1\" x=\"y\">A</item></m>", MappingRead::Items, {{"1", "A"}}},
        {"other element first", "<m><other id=\"1\">A</other><item id=\"2\">B</item><x id=\"3\">C</x></m>",
         MappingRead::Items, {{"2", "B"}, {"3", "C"}}},
        {"text between items", "<m>t<item id=\"1\">A</item></m>", MappingRead::Items, {{"1", "A"}}},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><m><item id=\"1\">\xE9</item></m>",
         MappingRead::Items, {{"1", "\xC3\xA9"}}},
        {"upper-case declaration target", "<?XML version=\"1.0\"?><m><item id=\"1\">A</item></m>",
         MappingRead::Items, {{"1", "A"}}},
        {"root with an attribute", "<m a=\"b\"><item id=\"1\">A</item></m>", MappingRead::Items, {{"1", "A"}}},
        {"self-closing root", "<m/>", MappingRead::Items, {}},
        {"UTF-16 with byte order mark", std::string("\xFF\xFE<\0m\0/\0>\0", 10), MappingRead::Items, {}},
        {"NUL byte in a text", std::string("<m><item id=\"1\">A\0B</item></m>", 29), MappingRead::NoDocument, {}},
        {"missing end tag", "<m><item id=\"1\">A</item>", MappingRead::NoDocument, {}},
        {"mismatched root end", "<m><item id=\"1\">A</item></n>", MappingRead::NoDocument, {}},
        {"mismatched item end", "<m><item id=\"1\">A</itemx></m>", MappingRead::NoDocument, {}},
        {"text after the root", "<m><item id=\"1\">A</item></m>x", MappingRead::Items, {{"1", "A"}}},
        {"empty", "", MappingRead::NoDocument, {}},
        {"blanks only", " \n", MappingRead::NoDocument, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Items plain;
        // An EXPECT, so that the reader below is still checked when the plain pass wrongly accepts
        // a text.
        EXPECT_FALSE(Plain(c.strText, plain)) << "the plain pass took it";
        std::string strText = c.strText;
        pugi::xml_document doc;
        std::vector<MappingItemText> vecItems;
        ASSERT_EQ(ReadMappingItems(strText, doc, vecItems), c.eRead);
        EXPECT_EQ(Copy(vecItems), c.expected);
    }
}

// Seeded mutations of plain files, most of them breaking the shape in one
// byte: every text the plain pass takes, pugixml takes too, with the same
// items. Both outcomes must occur often, or the test proves nothing.
TEST(MappingItemsTest, MutatedFilesNeverReadDifferently) {
    // The seeds differ in what they offer to break: the first has a declaration, line breaks, both
    // kinds of quotes and an empty text, the second a byte order mark, a non-ASCII character and
    // blanks inside the tags.
    const std::string kSeeds[] = {
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<map>\n  <item id=\"1\">A\\B</item>\n"
        "  <item id='2'> C\\D </item>\n  <item id=\"-3\"></item>\n</map>\n",
        "\xEF\xBB\xBF<m><item id=\"10\">Gr\xC3\xBC\\N</item><item  id = \"11\" >x y</item ></m>",
    };
    const std::string kAlphabet = std::string("<>/&;\"'=?! \t\r\nxmi-#[]\xC3\xEF", 24) + std::string(1, '\0');
    // A fixed seed, with the numbers reduced by % and not by a library distribution, whose results
    // may differ between standard libraries. A failing round can so be repeated.
    std::mt19937 rng(20261224);
    size_t uiTaken = 0, uiRefused = 0;
    for (int iRound = 0; iRound < 20000; ++iRound) {
        std::string strText = kSeeds[static_cast<size_t>(iRound) % 2];
        const int iEdits = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < iEdits; ++i) {
            // The position may equal the size, which lets an insertion append at the end and keeps
            // the divisor above zero even for an empty text. Erasing and overwriting need an
            // existing byte and skip that position, so a round can make fewer edits than it drew.
            const size_t uiAt = rng() % (strText.size() + 1);
            const char c = kAlphabet[rng() % kAlphabet.size()];
            switch (rng() % 3) {
            case 0:
                strText.insert(uiAt, 1, c);
                break;
            case 1:
                if (uiAt < strText.size()) strText.erase(uiAt, 1);
                break;
            default:
                if (uiAt < strText.size()) strText[uiAt] = c;
                break;
            }
        }
        Items plain, parsed;
        // Plain has already checked that the refused text and its list are untouched, so nothing
        // is left to compare.
        if (!Plain(strText, plain)) {
            ++uiRefused;
            continue;
        }
        ++uiTaken;
        ASSERT_TRUE(Parsed(strText, parsed)) << "pugixml refused a text the plain pass took:\n" << strText;
        ASSERT_EQ(plain, parsed) << strText;
    }
    // A pass that refused everything would get through the loop without one comparison. Each
    // outcome must therefore make up more than a tenth of the 20,000 rounds.
    EXPECT_GT(uiTaken, 2000u);
    EXPECT_GT(uiRefused, 2000u);
}

// At 100,000 items both readers give the same list (the plain pass ends
// the texts in place, and its list is reserved from the size).
TEST(MappingItemsTest, LargeFilesReadTheSame) {
    std::string strText = "<map>";
    for (int i = 0; i < 100000; ++i)
        strText += "<item id=\"" + std::to_string(i + 1) + "\">G" + std::to_string(i / 100) + "\\ORVA_CFG_V" +
                   std::to_string(i) + "</item>\n";
    strText += "</map>";
    Items plain, parsed;
    ASSERT_TRUE(Plain(strText, plain));
    ASSERT_TRUE(Parsed(strText, parsed));
    // The size is asserted first because back() on an empty list is undefined.
    ASSERT_EQ(plain.size(), 100000u);
    EXPECT_EQ(plain, parsed);
    // The last round has i = 99999, so the id is i + 1 = 100000 and the group is 99999 / 100 =
    // 999.
    EXPECT_EQ(plain.back(), (std::pair<std::string, std::string>("100000", "G999\\ORVA_CFG_V99999")));
}

} // namespace
