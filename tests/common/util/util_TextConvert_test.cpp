// Tests of the narrow <-> wide text conversions and their result codes.
#include "util_TextConvert.h"

#include <gtest/gtest.h>

#include <string>

#include "OrvaResult.h"

namespace {

TEST(NarrowToWideTest, ResultsAndTexts) {
    struct Case {
        const char* pszName;
        const char* pszText;
        uint32_t uiCodePage;
        int32_t iExpected;
        std::u16string wstrExpected;
    };
    // A text that fails yields an empty result, not the part before the fault: "ab\xC3" gives u""
    // rather than u"ab", as \xC3 opens a two-byte sequence that never ends. \xED\xA0\x80 would
    // decode to U+D800, a surrogate, which UTF-8 does not allow. Only null has a result code of
    // its own. In the UTF-8 row 1 + 2 + 3 + 4 bytes become five UTF-16 units, the last character
    // taking a surrogate pair.
    const Case cases[] = {
        {"empty", "", CP_ACP, ORVA_S_OK, u""},
        {"ascii", "ORVA_CFG_IMPORT_MODE", CP_ACP, ORVA_S_OK, u"ORVA_CFG_IMPORT_MODE"},
        {"UTF-8", "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", CP_UTF8, ORVA_S_OK, u"h\u00e9\u20ac\U0001F600"},
        {"null", nullptr, CP_ACP, ORVA_E_REFUSED, u""},
        {"truncated sequence", "ab\xC3", CP_ACP, ORVA_E_SIZE_QUERY_N2W, u""},
        {"invalid byte", "\xFF", CP_UTF8, ORVA_E_SIZE_QUERY_N2W, u""},
        {"encoded surrogate", "\xED\xA0\x80", CP_UTF8, ORVA_E_SIZE_QUERY_N2W, u""},
        {"unknown code page", "abc", 1252, ORVA_E_SIZE_QUERY_N2W, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::u16string wstr = u"previous"; // emptied whatever the outcome
        EXPECT_EQ(NarrowToWide(c.pszText, wstr, c.uiCodePage), c.iExpected);
        EXPECT_EQ(wstr, c.wstrExpected);
        // The null case ends here because a std::string must not be built from a null pointer; the
        // other cases go through the string overload too and must give the same answer.
        if (c.pszText == nullptr) continue;
        std::u16string wstrFromString = u"previous";
        EXPECT_EQ(NarrowToWide(std::string(c.pszText), wstrFromString, c.uiCodePage), c.iExpected);
        EXPECT_EQ(wstrFromString, c.wstrExpected);
    }
}

TEST(WideToNarrowTest, ResultsAndTexts) {
    struct Case {
        const char* pszName;
        const char16_t* pwszText;
        uint32_t uiCodePage;
        int32_t iExpected;
        std::string strExpected;
    };
    // A surrogate half without its partner has no UTF-8 form, whether the high half ends the text
    // or the low half starts it. The valid 'a' before \xD800 is not returned either.
    const Case cases[] = {
        {"empty", u"", CP_ACP, ORVA_S_OK, ""},
        {"ascii", u"wstrFilePath", CP_ACP, ORVA_S_OK, "wstrFilePath"},
        {"UTF-8", u"h\u00e9\u20ac\U0001F600", CP_UTF8, ORVA_S_OK, "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"null", nullptr, CP_ACP, ORVA_E_REFUSED, ""},
        {"lone high surrogate", u"a\xD800", CP_ACP, ORVA_E_SIZE_QUERY_W2N, ""},
        {"lone low surrogate", u"\xDC00z", CP_UTF8, ORVA_E_SIZE_QUERY_W2N, ""},
        {"unknown code page", u"abc", 1252, ORVA_E_SIZE_QUERY_W2N, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string str = "previous";
        EXPECT_EQ(WideToNarrow(c.pwszText, str, c.uiCodePage), c.iExpected);
        EXPECT_EQ(str, c.strExpected);
        if (c.pwszText == nullptr) continue;
        std::string strFromString = "previous";
        EXPECT_EQ(WideToNarrow(std::u16string(c.pwszText), strFromString, c.uiCodePage), c.iExpected);
        EXPECT_EQ(strFromString, c.strExpected);
    }
}

// The string overloads convert up to an embedded terminator, like the
// terminated ones; what follows it is neither converted nor checked.
TEST(TextConvertTest, EmbeddedTerminatorEndsTheText) {
    std::u16string wstr;
    // The length 4 is passed because the constructor would otherwise stop at the \0 and never
    // store the \xFF, a byte that would fail the conversion if it were looked at.
    EXPECT_EQ(NarrowToWide(std::string("ab\0\xFF", 4), wstr), ORVA_S_OK);
    EXPECT_EQ(wstr, u"ab");
    std::string str;
    EXPECT_EQ(WideToNarrow(std::u16string(u"ab\0\xD800", 4), str), ORVA_S_OK);
    EXPECT_EQ(str, "ab");
    // With the terminator in first place the text is empty, which is a success. As str still holds
    // "ab" from the call before, the next check also shows that it is emptied.
    EXPECT_EQ(WideToUtf8(std::u16string(u"\0x", 2), str), ORVA_S_OK);
    EXPECT_EQ(str, "");
}

TEST(TextConvertTest, WideToUtf8UsesUtf8) {
    std::string str = "previous";
    EXPECT_EQ(WideToUtf8(u"\u00e9", str), ORVA_S_OK);
    EXPECT_EQ(str, "\xC3\xA9");
    EXPECT_EQ(WideToUtf8(std::u16string(u"\u20ac"), str), ORVA_S_OK);
    EXPECT_EQ(str, "\xE2\x82\xAC");
    str = "previous";
    EXPECT_EQ(WideToUtf8(static_cast<const char16_t*>(nullptr), str), ORVA_E_REFUSED);
    EXPECT_EQ(str, "");
    EXPECT_EQ(WideToUtf8(u"\xDBFF", str), ORVA_E_SIZE_QUERY_W2N);
    EXPECT_EQ(str, "");
}

TEST(TextConvertTest, AnsiConversionsAreEmptyOnFailure) {
    // These two return the text itself and no result code, so a caller cannot tell a failed
    // conversion from an empty input: both give an empty string.
    EXPECT_EQ(AnsiToWide("h\xC3\xA9"), u"h\u00e9");
    EXPECT_EQ(AnsiToWide(""), u"");
    EXPECT_EQ(AnsiToWide("ok\xFF"), u"");
    EXPECT_EQ(WideToAnsi(u"h\u00e9"), "h\xC3\xA9");
    EXPECT_EQ(WideToAnsi(u"ok\xD800"), "");
}

TEST(TextConvertTest, LongTextsRoundTrip) {
    std::u16string wstrIn;
    // Each round adds 5 UTF-16 units that become 10 bytes, so the whole is 15000 units and 30000
    // bytes.
    for (int i = 0; i < 3000; ++i) wstrIn += u"a\u00e9\u20ac\U0001F600";
    std::string str;
    ASSERT_EQ(WideToUtf8(wstrIn, str), ORVA_S_OK);
    EXPECT_EQ(str.size(), 3000u * (1 + 2 + 3 + 4));
    std::u16string wstrBack;
    ASSERT_EQ(NarrowToWide(str, wstrBack, CP_UTF8), ORVA_S_OK);
    EXPECT_EQ(wstrBack, wstrIn);
}

} // namespace
