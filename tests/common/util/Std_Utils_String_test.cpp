// Tests of Format / FormatV (narrow and wide) and GetItemLengthF.
//
// The formatter sizes its buffer first and truncates rather than overruns when
// a bound is short, so a complete output proves the bound held: the numeric
// tables compare every output with the C runtime's own snprintf of the same
// format and arguments, for both variants.
#include "Std_Utils_String.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LogRecord.h"

namespace {

// Checks the printf-style formatter against the C runtime where the two must agree, and against
// literal results where it has rules of its own, such as text crossing between narrow and wide
// forms. Ref produces the reference output, and the tables pair it or a literal with lambdas that
// call Format, so each case carries its own argument types. Later tests cover the argument-list
// entry points, the null format, and the log records written when a length is too large. The last
// one calls the float measuring function directly.
__attribute__((format(printf, 1, 2))) std::string Ref(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    // The measuring pass consumes the list it is given, so it works on a copy and the second pass
    // can start again at the first argument.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    // The measured length leaves out the terminator, which vsnprintf also writes: an output of
    // "42" gives n = 2 and needs 3 characters.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), pszFormat, args);
    va_end(args);
    // The explicit length leaves the terminator out of the result.
    return std::string(buf.data(), static_cast<size_t>(n));
}

// Widens byte by byte, which is right for the ASCII output of the numeric cases but is no UTF-8
// decoder. The unsigned loop variable keeps a byte such as 0xE9 at 0x00E9; a signed char would
// extend it to 0xFFE9.
std::u16string Widen(const std::string& str) {
    std::u16string wstr;
    for (unsigned char ch : str) wstr.push_back(ch);
    return wstr;
}

// The callables are run later by the test, while strExpected is already computed when the table is
// built. pszName shows the format once, although the calls use it three times.
struct NumericCase {
    const char* pszName;
    std::function<bool(std::string&)> narrow;
    std::function<bool(std::u16string&)> wide;
    std::string strExpected;
};

// One case: the same format and arguments through the narrow variant, the
// wide variant and the C runtime's snprintf. The format is repeated three
// times: the buffer has 2 characters beyond the bound, so a bound short by
// even one character per item shows as a cut output.
#define NUMERIC_CASE(fmt, ...)                                                                       \
    NumericCase {                                                                                    \
        fmt, [=](std::string& s) { return Format(s, fmt fmt fmt, __VA_ARGS__, __VA_ARGS__, __VA_ARGS__); }, \
            [=](std::u16string& s) {                                                                 \
                return Format(s, u"" fmt fmt fmt, __VA_ARGS__, __VA_ARGS__, __VA_ARGS__);           \
            },                                                                                       \
            Ref(fmt fmt fmt, __VA_ARGS__, __VA_ARGS__, __VA_ARGS__)                                  \
    }

TEST(FormatTest, NumericDirectivesMatchTheCRuntime) {
    int iDummy = 0;
    // One real address shared by the three calls of a case, since %p output can be compared only
    // for the same pointer.
    const void* pPointer = &iDummy;
    // The arguments sit at the edges of the printf rules. A negative star width means
    // left-justified, so -20 pads on the right, and a negative star precision counts as none
    // given. hh and h cut the value down first: 300 prints as 44 and 70000 as 4464. A zero with
    // precision 0 prints no digits, so that case expects an empty string.
    const NumericCase cases[] = {
        NUMERIC_CASE("%d", 0),
        NUMERIC_CASE("%d|%i", INT_MIN, INT_MAX),
        NUMERIC_CASE("%+.40d", -5),
        NUMERIC_CASE("% .40d", 5),
        NUMERIC_CASE("%-10d|", 42),
        NUMERIC_CASE("%010d", -42),
        NUMERIC_CASE("%*d", 20, 7),
        NUMERIC_CASE("%*d|", -20, 7),
        NUMERIC_CASE("%.*d", 30, -1),
        NUMERIC_CASE("%.*d", -1, 5),
        NUMERIC_CASE("%*.*d", 5, 3, 9),
        NUMERIC_CASE("%.0d", 0),
        NUMERIC_CASE("%#x %#X %#o", 255u, 255u, 8u),
        NUMERIC_CASE("%#.30X", UINT_MAX),
        NUMERIC_CASE("%#40o", UINT_MAX),
        NUMERIC_CASE("%u %x", 0u, 0xDEADBEEFu),
        NUMERIC_CASE("%lu", ULONG_MAX),
        NUMERIC_CASE("%#lo", ULONG_MAX),
        NUMERIC_CASE("%ld", LONG_MIN),
        NUMERIC_CASE("%lld %llu", LLONG_MIN, ULLONG_MAX),
        NUMERIC_CASE("%hhd %hhu", 300, 300u),
        NUMERIC_CASE("%hd %hu", 70000, 70000u),
        NUMERIC_CASE("%zu %zd", SIZE_MAX, static_cast<ptrdiff_t>(-3)),
        NUMERIC_CASE("%jd %td", INTMAX_MIN, static_cast<ptrdiff_t>(-7)),
        NUMERIC_CASE("%p", pPointer),
        NUMERIC_CASE("%30p|%-30p|", pPointer, pPointer),
        NUMERIC_CASE("%e", 1e300),
        NUMERIC_CASE("%.200e", -1.5e-300),
        NUMERIC_CASE("%E", DBL_MAX),
        NUMERIC_CASE("%g %G", 1e-10, 1e100),
        NUMERIC_CASE("%#.100g", 1.0 / 3),
        NUMERIC_CASE("%.300g", -DBL_MAX),
        NUMERIC_CASE("%a %A", 1.0, -DBL_MAX),
        NUMERIC_CASE("%.150a", DBL_MIN),
        NUMERIC_CASE("%f", DBL_MAX),
        NUMERIC_CASE("%f", -DBL_MAX),
        NUMERIC_CASE("%+f", 9.9999999),
        NUMERIC_CASE("% f", 1.0),
        NUMERIC_CASE("%+f", -DBL_MAX),
        NUMERIC_CASE("%.0f %.0f", 0.5, 9.5),
        NUMERIC_CASE("%#.0f", 1.0),
        NUMERIC_CASE("%.300f", DBL_MIN),
        NUMERIC_CASE("%*.*f", 400, 10, -DBL_MAX),
        NUMERIC_CASE("%-*.*f|", 400, 0, 1.0),
        NUMERIC_CASE("%.*f", -1, 2.5),
        NUMERIC_CASE("%f %F %f", INFINITY, -INFINITY, NAN),
        NUMERIC_CASE("%010.3f", -3.14159),
        NUMERIC_CASE("%Lf", LDBL_MAX),
        NUMERIC_CASE("%Le %Lg %La", 1.0L, LDBL_MIN, 2.0L),
        NUMERIC_CASE("%d%%%d", 1, 2),
        NUMERIC_CASE("%5d%c%-5u|", 12, 'x', 34u),
    };
    for (const NumericCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Old content shows whether Format replaces the string or appends to it, which matters
        // most for the case whose output is empty.
        std::string str = "previous";
        ASSERT_TRUE(c.narrow(str));
        EXPECT_EQ(str, c.strExpected);
        std::u16string wstr = u"previous";
        ASSERT_TRUE(c.wide(wstr));
        EXPECT_EQ(wstr, Widen(c.strExpected));
    }
}

TEST(FormatTest, MicrosoftSizePrefixesSelectTheArgumentType) {
    std::string str;
    ASSERT_TRUE(Format(str, "%I64d %I64x %I32d %Id %Iu", LLONG_MIN, ULLONG_MAX, INT_MIN,
                       static_cast<ptrdiff_t>(PTRDIFF_MIN), SIZE_MAX));
    // The same arguments with the standard prefixes: ll for I64, none for I32, t and z for the
    // plain I.
    EXPECT_EQ(str, Ref("%lld %llx %d %td %zu", LLONG_MIN, ULLONG_MAX, INT_MIN,
                       static_cast<ptrdiff_t>(PTRDIFF_MIN), SIZE_MAX));
    // F and N are pointer-size prefixes of old and change nothing.
    ASSERT_TRUE(Format(str, "%Fs %Nd %F", "far", 7, 1.5));
    // F is skipped as a prefix in front of s, but the last F ends its directive and is therefore
    // the float conversion, printing 1.5 with six decimals.
    EXPECT_EQ(str, "far 7 1.500000");
}

TEST(FormatTest, NarrowStringsAndCharacters) {
    // Each lambda holds a complete call, because arguments of different number and type cannot be
    // kept in a table column.
    struct Case {
        const char* pszName;
        std::function<bool(std::string&)> format;
        std::string strExpected;
    };
    // Typed variables, so the variadic call receives a null of the character pointer type that the
    // directive reads.
    const char* pszNull = nullptr;
    const char16_t* pwszNull = nullptr;
    // Width counts output bytes: the text of the %10ls case takes 1 + 2 + 4 = 7 bytes in UTF-8, so
    // three spaces are added. Precision counts input units: 2 takes the whole surrogate pair,
    // while 1 takes half of it, which cannot be encoded and becomes a question mark. The null text
    // obeys both, so %.3s gives "(nu" and %8s adds two spaces.
    const Case cases[] = {
        {"widths and precisions",
         [](std::string& s) { return Format(s, "[%s|%5s|%-5s|%.2s|%5.1s]", "abc", "ab", "ab", "abc", "xyz"); },
         "[abc|   ab|ab   |ab|    x]"},
        {"star width and precision", [](std::string& s) { return Format(s, "[%*.*s]", -6, 2, "abcdef"); },
         "[ab    ]"},
        {"empty", [](std::string& s) { return Format(s, "[%s]", ""); }, "[]"},
        {"null narrow", [=](std::string& s) { return Format(s, "%s|%.3s|%8s", pszNull, pszNull, pszNull); },
         "(null)|(nu|  (null)"},
        {"null wide", [=](std::string& s) { return Format(s, "%ls", pwszNull); }, "(null)"},
        {"hs is narrow", [](std::string& s) { return Format(s, "%hs %hS", "a", "b"); }, "a b"},
        {"wide to UTF-8", [](std::string& s) { return Format(s, "%ls|%S|%ws", u"h\u00e9", u"\u20ac", u"\U0001F600"); },
         "h\xC3\xA9|\xE2\x82\xAC|\xF0\x9F\x98\x80"},
        {"wide width counts output bytes",
         [](std::string& s) { return Format(s, "[%10ls]", u"h\u00e9\U0001F600"); },
         "[   h\xC3\xA9\xF0\x9F\x98\x80]"},
        {"wide precision counts units", [](std::string& s) { return Format(s, "%.2ls|%.1ls", u"\U0001F600x", u"\U0001F600x"); },
         "\xF0\x9F\x98\x80|?"},
        {"lone surrogate", [](std::string& s) { return Format(s, "%ls", u"a\xD800z"); }, "a?z"},
        {"characters", [](std::string& s) { return Format(s, "%c|%3c|%-3c|%hc", 'x', 'y', 'z', 'w'); }, "x|  y|z  |w"},
        {"wide characters",
         [](std::string& s) { return Format(s, "%lc|%C|%wc", u'\u00e9', u'\u20ac', u'A'); },
         "\xC3\xA9|\xE2\x82\xAC|A"},
        {"percent", [](std::string& s) { return Format(s, "100%%"); }, "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string str = "previous";
        ASSERT_TRUE(c.format(str));
        EXPECT_EQ(str, c.strExpected);
    }
}

TEST(FormatTest, WideStringsAndCharacters) {
    struct Case {
        const char* pszName;
        std::function<bool(std::u16string&)> format;
        std::u16string wstrExpected;
    };
    const char* pszNull = nullptr;
    const char16_t* pwszNull = nullptr;
    // In the wide variant plain %s and %c read wide arguments and %S and %C narrow ones, the
    // reverse of the narrow variant; h and l fix the form in both. Narrow text is decoded as UTF-8
    // when it is valid. The bytes FF 41 are not, so each becomes a unit of the same value.
    const Case cases[] = {
        {"joined path",
         [](std::u16string& s) { return Format(s, u"/SysConfigManager/%s/%s", u"ORVA_GROUP", u"ORVA_CFG_ITEM"); },
         u"/SysConfigManager/ORVA_GROUP/ORVA_CFG_ITEM"},
        {"empty argument keeps both slashes",
         [](std::u16string& s) { return Format(s, u"/SysConfigManager/%s/%s", u"", u"ORVA_CFG_ITEM"); },
         u"/SysConfigManager//ORVA_CFG_ITEM"},
        {"wide forms", [](std::u16string& s) { return Format(s, u"%s|%ls|%ws|%lS", u"a\u00e9", u"b", u"c", u"d"); },
         u"a\u00e9|b|c|d"},
        {"narrow forms", [](std::u16string& s) { return Format(s, u"%hs|%S|%hS", "h\xC3\xA9", "b", "c"); },
         u"h\u00e9|b|c"},
        {"narrow text not UTF-8 is widened byte by byte",
         [](std::u16string& s) { return Format(s, u"%hs", "\xFF\x41"); }, u"\u00FF\u0041"},
        {"widths and precisions",
         [](std::u16string& s) { return Format(s, u"[%5s|%-5s|%.1s|%4hs|%.2hs]", u"ab", u"ab", u"ab", "x", "xyz"); },
         u"[   ab|ab   |a|   x|xy]"},
        {"null", [=](std::u16string& s) { return Format(s, u"%s|%hs|%.2s", pwszNull, pszNull, pwszNull); },
         u"(null)|(null)|(n"},
        {"characters", [](std::u16string& s) { return Format(s, u"%c|%lc|%hc|%C|%2c", u'\u00e9', u'b', 'c', 'd', u'e'); },
         u"\u00e9|b|c|d| e"},
        {"surrogate pair passes unchanged", [](std::u16string& s) { return Format(s, u"%s", u"\U0001F600"); },
         u"\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::u16string wstr = u"previous";
        ASSERT_TRUE(c.format(wstr));
        EXPECT_EQ(wstr, c.wstrExpected);
    }
}

TEST(FormatTest, LongArgumentsAreNotCut) {
    // Long enough to show a fixed-size buffer or a fixed limit per item.
    const std::u16string wstrLong(5000, u'w');
    const std::string strLong(5000, 'n');
    std::u16string wstr;
    ASSERT_TRUE(Format(wstr, u"<%s><%hs>", wstrLong.c_str(), strLong.c_str()));
    EXPECT_EQ(wstr, u"<" + wstrLong + u"><" + std::u16string(5000, u'n') + u">");
    // The argument is empty and the whole length comes from the star width, so the bound has to
    // use the width's value and not the text's length.
    ASSERT_TRUE(Format(wstr, u"%*s|", 3000, u""));
    EXPECT_EQ(wstr, std::u16string(3000, u' ') + u"|");
    // A wide text of three-byte characters in the narrow variant.
    const std::u16string wstrEuro(2000, u'\u20ac');
    std::string str;
    ASSERT_TRUE(Format(str, "%ls", wstrEuro.c_str()));
    // 2000 characters of three bytes each; a bound that counted units would stop at about a third.
    EXPECT_EQ(str.size(), 6000u);
}

// Items whose output is longer than their argument (text crossing forms,
// padding, the null text), three at a time so that a short bound shows.
TEST(FormatTest, StringBoundsHoldForRepeatedItems) {
    const char16_t* pwszNull = nullptr;
    std::string str;
    // Each item has 2 units but needs 6 bytes, 18 in all, so a bound of one byte per unit would
    // cut the output.
    ASSERT_TRUE(Format(str, "%ls%ls%ls", u"\u20ac\u20ac", u"\u20ac\u20ac", u"\u20ac\u20ac"));
    EXPECT_EQ(str, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
    ASSERT_TRUE(Format(str, "%lc%C%wc", u'\u20ac', u'\u20ac', u'\u20ac'));
    EXPECT_EQ(str, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
    // A surrogate pair is 2 units and becomes 4 bytes, less per unit than the euro sign's 3 bytes
    // but still more than its unit count.
    ASSERT_TRUE(Format(str, "%ls%ls%ls", u"\U0001F600", u"\U0001F600", u"\U0001F600"));
    EXPECT_EQ(str, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
    // A null argument has no length to measure, yet each item prints the six characters of
    // "(null)".
    ASSERT_TRUE(Format(str, "%ls%ls%ls", pwszNull, pwszNull, pwszNull));
    EXPECT_EQ(str, "(null)(null)(null)");
    // The # flag has no effect on a character, but the item must still be bounded by its width
    // like the others.
    ASSERT_TRUE(Format(str, "%3c%3c%3c%#3c", 'a', 'b', 'c', 'd'));
    EXPECT_EQ(str, "  a  b  c  d");
    std::u16string wstr;
    // The casts give the nulls the narrow pointer type that %hs and %S read in the wide variant.
    ASSERT_TRUE(Format(wstr, u"%s%hs%S", pwszNull, static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)));
    EXPECT_EQ(wstr, u"(null)(null)(null)");
    // Nothing but padding: three empty texts of width 4 make 12 spaces.
    ASSERT_TRUE(Format(wstr, u"%4s%4s%4s", u"", u"", u""));
    EXPECT_EQ(wstr, std::u16string(12, u' '));
}

// Unsupported directives are copied literally and take no argument, so the
// arguments stay aligned with the directives that follow.
TEST(FormatTest, UnsupportedDirectivesAreLiteral) {
    struct Case {
        const char* pszName;
        std::function<bool(std::string&)> format;
        std::string strExpected;
    };
    // A recognisable value that must survive, because %n would otherwise store the count of
    // characters written so far.
    int iWritten = 77;
    // In "%k%d" the 5 goes to %d, and the stars before y must not use up the 7, so arguments may
    // be fetched only once the conversion is known. %n differs from the others: it prints nothing,
    // not even its own text, but does take its pointer, so the 3 reaches %d.
    const Case cases[] = {
        {"unknown conversion", [](std::string& s) { return Format(s, "%k%d", 5); }, "%k5"},
        {"stars of an unknown directive take nothing", [](std::string& s) { return Format(s, "%*.*y %d", 7); },
         "%*.*y 7"},
        {"trailing percent", [](std::string& s) { return Format(s, "abc%"); }, "abc%"},
        {"unfinished directive", [](std::string& s) { return Format(s, "abc%-5.2"); }, "abc%-5.2"},
        {"n is skipped", [&](std::string& s) { return Format(s, "ab%ncd%d", &iWritten, 3); }, "abcd3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string str = "previous";
        ASSERT_TRUE(c.format(str));
        EXPECT_EQ(str, c.strExpected);
    }
    EXPECT_EQ(iWritten, 77);
    std::u16string wstr;
    ASSERT_TRUE(Format(wstr, u"%\u00e9%s", u"x"));
    EXPECT_EQ(wstr, u"%\u00e9x");
    // Units whose low byte is a conversion letter ("d", "s", "%") are not one.
    ASSERT_TRUE(Format(wstr, u"%\u0164%\u0173%\u0125%d", 4));
    // The expected text ends in U+0125 followed by the digit 4, since the escape takes exactly
    // four hex digits.
    EXPECT_EQ(wstr, u"%\u0164%\u0173%\u01254");
}

// Turns variable arguments into the va_list that FormatV needs. The result is stored first because
// va_end must run in the function that called va_start, before it returns.
bool CallFormatV(std::u16string& wstrOut, const char16_t* pwszFormat, ...) {
    va_list args;
    va_start(args, pwszFormat);
    const bool bDone = FormatV(wstrOut, pwszFormat, args);
    va_end(args);
    return bDone;
}

bool CallFormatV(std::string& strOut, const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const bool bDone = FormatV(strOut, pszFormat, args);
    va_end(args);
    return bDone;
}

TEST(FormatTest, FormatVTakesAnArgumentList) {
    std::u16string wstr;
    ASSERT_TRUE(CallFormatV(wstr, u"%s=%d", u"nFuncID", 0x2012));
    // 0x2012 is 8210 in decimal.
    EXPECT_EQ(wstr, u"nFuncID=8210");
    std::string str;
    ASSERT_TRUE(CallFormatV(str, "%s=%x", "iRetCode", 0x20FF0000u));
    EXPECT_EQ(str, "iRetCode=20ff0000");
}

TEST(FormatTest, NullFormatLeavesTheStringAlone) {
    std::string str = "kept";
    // The false result is the sign of failure here; the output is neither cleared nor partly
    // written, so a caller still has its old text.
    EXPECT_FALSE(Format(str, nullptr));
    EXPECT_EQ(str, "kept");
    std::u16string wstr = u"kept";
    EXPECT_FALSE(Format(wstr, static_cast<const char16_t*>(nullptr)));
    EXPECT_EQ(wstr, u"kept");
}

// Fixture for the tests that look at what the formatter logs; the capture must exist before the
// call under test.
class FormatLogTest : public ::testing::Test {
protected:
    FormatLogTest() { m_Capture.SetDefaultLevel(2); }

    void ExpectRecords(const std::vector<std::u16string>& vTexts) {
        // Reads without a module filter, so a record from anywhere else would also break the
        // count.
        const std::vector<CapturedLogRecord> records = m_Capture.Records();
        ASSERT_EQ(records.size(), vTexts.size());
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(records[i].uiLevel, 5u);
            EXPECT_EQ(records[i].wstrModule, u"Util COMMON");
            EXPECT_EQ(records[i].wstrSource, u"Std_Utils_String");
            EXPECT_EQ(records[i].wstrText, vTexts[i]) << records[i].Utf8Text();
        }
    }

    LogCapture m_Capture;
};

// A buffer beyond what the C runtime can fill is refused like a failed
// allocation: the record, and the string unchanged.
TEST_F(FormatLogTest, OversizedBufferIsReportedAndTheStringKept) {
    std::string str = "kept";
    // Each item is bounded by width + 3: (0x7fffffff + 3) * 2 + 2.
    EXPECT_FALSE(Format(str, "%*d%*d", INT_MAX, 1, INT_MAX, 1));
    EXPECT_EQ(str, "kept");
    std::u16string wstr = u"kept";
    EXPECT_FALSE(Format(wstr, u"%*d%*d", INT_MAX, 1, INT_MAX, 1));
    EXPECT_EQ(wstr, u"kept");
    // One record for each variant. Per item the sum is 0x80000002, twice that 0x100000004, and 2
    // more give the value shown, which no longer fits in 32 bits. Both records agree, so the
    // length is in characters and not in bytes.
    ExpectRecords({u"Failed to allocate memory in FormatV. Buffer length = 0x100000006",
                   u"Failed to allocate memory in FormatV. Buffer length = 0x100000006"});
}

// The failed measurement does not end the call: the computed bound stands in for the measured
// length, and the format buffer built from it is then refused too. That explains two records, in
// this order, for one call.
TEST_F(FormatLogTest, OversizedFloatMeasureIsReportedAndUsedAsTheLength) {
    std::string str = "kept";
    // GetItemLengthF: max(0, 0x7fffffff + 318) + 1 = 0x8000013e, the item's
    // length; the format buffer is 2 more.
    EXPECT_FALSE(Format(str, "%.*f", INT_MAX, 1.0));
    EXPECT_EQ(str, "kept");
    ExpectRecords({u"Failed to allocate memory in GetItemLengthF. Buffer length = 0x8000013e",
                   u"Failed to allocate memory in FormatV. Buffer length = 0x80000140"});
}

TEST_F(FormatLogTest, SuccessWritesNoRecord) {
    std::u16string wstr;
    // Includes a float because that conversion has a measuring step with a failure record of its
    // own.
    ASSERT_TRUE(Format(wstr, u"%d %f %s", 1, 2.0, u"x"));
    EXPECT_TRUE(m_Capture.Records().empty());
}

TEST(GetItemLengthFTest, MeasuresWithSixMoreDigits) {
    struct Case {
        // Negative means left-justified in the absolute width, so -12 asks for at least 12
        // characters.
        int iWidth;
        int iPrecision;
        double dArg;
        // The length without a terminator: "1.000000" counts as 8.
        size_t uiExpected;
    };
    // Six digits are added to the precision before measuring, and the larger of text and width
    // wins. With precision 2, -1.5 has 8 decimals and measures 1 + 1 + 1 + 8 = 11, one more than
    // its width of 10.
    const Case cases[] = {
        {0, 0, 1.0, 8},         // "1.000000"
        {10, 2, -1.5, 11},      // "-1.50000000"
        {-12, 0, 0.0, 12},      // "0.000000" left-justified in 12
        {20, 0, 1.0, 20},       // width wins
        {0, 0, DBL_MAX, 316},   // 309 digits, ".", 6 decimals
        {0, 10, -DBL_MAX, 327}, // sign, 309 digits, ".", 16 decimals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iWidth << " " << c.iPrecision << " " << c.dArg);
        EXPECT_EQ(GetItemLengthF(c.iWidth, c.iPrecision, c.dArg), c.uiExpected);
    }
}

} // namespace
