// Tests of the strict UTF-8 <-> UTF-16 conversions of the OS layer.
#include "OsCodePage.h"
#include "OsError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks OsMultiByteToWideChar and OsWideCharToMultiByte by what they return, what they write and
// what they leave in the last-error slot. ToWide and ToNarrow ask for the size first and then
// convert into a buffer of just that size; the table tests feed them valid and malformed text.
// Tests that need another buffer size or odd arguments call the converters directly. The slot is
// state shared between calls, so it is set to kNotSet before a call whose error is checked, and a
// leftover value can't pass for a fresh one.
constexpr uint32_t kNotSet = 0xDEADBEEF;

// Converts with an exact-size buffer guarded by canaries on both sides, so an
// overrun or a write beyond the reported size shows.
struct WideResult {
    // Return of the size query: the UTF-16 units needed, terminator included when the length was
    // -1, or 0 on failure.
    int iSize = 0;
    // Return of the call with a buffer; stays 0 when the size query failed, since that call is
    // then skipped.
    int iWritten = 0;
    // Read right after the size query, before the second call can change it.
    uint32_t uiError = 0;
    std::u16string strOut;
};

// iLength goes to the converter as it is: a byte count, or -1 to convert up to and including the
// terminator that c_str() supplies.
WideResult ToWide(const std::string& strIn, int iLength)
{
    WideResult r;
    OsSetLastError(kNotSet);
    r.iSize = OsMultiByteToWideChar(CP_UTF8, strIn.c_str(), iLength, nullptr, 0);
    r.uiError = OsGetLastError();
    // Nothing to convert into; a negative size cast to size_t would also ask for a huge vector.
    if (r.iSize <= 0)
        return r;
    // For 3 units the vector holds 5: canary, 3 units, canary. The converter gets the address of
    // index 1 and a capacity of 3.
    std::vector<char16_t> buf(static_cast<size_t>(r.iSize) + 2, u'\xAAAA');
    r.iWritten = OsMultiByteToWideChar(CP_UTF8, strIn.c_str(), iLength, buf.data() + 1, r.iSize);
    EXPECT_EQ(buf.front(), u'\xAAAA');
    EXPECT_EQ(buf.back(), u'\xAAAA');
    // Takes iSize units rather than iWritten, so if the second call writes too little, the fill
    // left in the tail breaks the comparison with the expected text.
    r.strOut.assign(buf.data() + 1, static_cast<size_t>(r.iSize));
    return r;
}

struct NarrowResult {
    int iSize = 0;
    int iWritten = 0;
    uint32_t uiError = 0;
    std::string strOut;
};

// The same two calls as in ToWide, the other way round: iLength counts UTF-16 units, while iSize
// and iWritten count bytes.
NarrowResult ToNarrow(const std::u16string& strIn, int iLength)
{
    NarrowResult r;
    OsSetLastError(kNotSet);
    r.iSize = OsWideCharToMultiByte(CP_UTF8, strIn.c_str(), iLength, nullptr, 0);
    r.uiError = OsGetLastError();
    if (r.iSize <= 0)
        return r;
    std::vector<char> buf(static_cast<size_t>(r.iSize) + 2, '\x55');
    r.iWritten = OsWideCharToMultiByte(CP_UTF8, strIn.c_str(), iLength, buf.data() + 1, r.iSize);
    EXPECT_EQ(buf.front(), '\x55');
    EXPECT_EQ(buf.back(), '\x55');
    r.strOut.assign(buf.data() + 1, static_cast<size_t>(r.iSize));
    return r;
}

TEST(OsCodePageTest, AnsiCodePageIsUtf8)
{
    EXPECT_EQ(OsGetACP(), CP_UTF8);
}

// Valid texts convert both ways with exact sizes, explicit length and
// terminated (-1, terminator counted) alike.
TEST(OsCodePageTest, ValidTextRoundTrips)
{
    struct Case {
        const char* pszName;
        std::string strUtf8;
        std::u16string strUtf16;
    };
    // Several rows sit where the encoded length changes: U+07FF takes 2 bytes and U+0800 takes 3,
    // U+FFFF takes 3 and U+10000 takes 4. The mixed row splits its literal because b is a hex
    // digit and would be read as part of the escape before it.
    const Case cases[] = {
        {"ascii", "Core Config Repository", u"Core Config Repository"},
        {"two-byte", "\xC3\xA4\xC3\xB6\xC3\xBC", u"\u00E4\u00F6\u00FC"},
        {"smallest two-byte", "\xC2\x80", u"\u0080"},
        {"largest two-byte", "\xDF\xBF", u"\u07FF"},
        {"smallest three-byte", "\xE0\xA0\x80", u"\u0800"},
        {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"first after surrogates", "\xEE\x80\x80", u"\uE000"},
        {"largest BMP", "\xEF\xBF\xBF", u"\uFFFF"},
        {"smallest supplementary", "\xF0\x90\x80\x80", u"\U00010000"},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"mixed", "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80" "c", u"a\u20ACb\U0001F600c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // For the mixed row this is 1+3+1+4+1 = 10 bytes, against 1+1+1+2+1 = 6 units in UTF-16.
        const int iLen8 = static_cast<int>(c.strUtf8.size());
        const int iLen16 = static_cast<int>(c.strUtf16.size());

        WideResult w = ToWide(c.strUtf8, iLen8);
        EXPECT_EQ(w.iSize, iLen16);
        EXPECT_EQ(w.iWritten, iLen16);
        EXPECT_EQ(w.strOut, c.strUtf16);

        // With -1 the terminator is converted and counted, so the mixed row now gives 7 units and
        // the text ends in a NUL.
        WideResult wt = ToWide(c.strUtf8, -1);
        EXPECT_EQ(wt.iSize, iLen16 + 1);
        EXPECT_EQ(wt.iWritten, iLen16 + 1);
        EXPECT_EQ(wt.strOut, c.strUtf16 + u'\0');

        NarrowResult n = ToNarrow(c.strUtf16, iLen16);
        EXPECT_EQ(n.iSize, iLen8);
        EXPECT_EQ(n.iWritten, iLen8);
        EXPECT_EQ(n.strOut, c.strUtf8);

        NarrowResult nt = ToNarrow(c.strUtf16, -1);
        EXPECT_EQ(nt.iSize, iLen8 + 1);
        EXPECT_EQ(nt.iWritten, iLen8 + 1);
        EXPECT_EQ(nt.strOut, c.strUtf8 + '\0');
    }
}

// One bad sequence fails the whole call, even after valid text as in the truncated 2-byte row;
// nothing is replaced or skipped.
TEST(OsCodePageTest, MalformedUtf8Fails)
{
    struct Case {
        const char* pszName;
        std::string strIn;
    };
    // Overlong rows encode a value in more bytes than it needs: E0 80 AF would give U+002F, and E0
    // 9F BF gives U+07FF, one below the first value that needs three bytes. F4 90 80 80 would be
    // U+110000, one past the last code point. The last row states its length because a plain
    // literal would end at the NUL.
    const Case cases[] = {
        {"lone continuation", "a\x80z"},
        {"continuation run", "\xBF\xBF"},
        {"overlong 2-byte C0", "\xC0\xAF"},
        {"overlong 2-byte C1", "\xC1\xBF"},
        {"overlong 3-byte", "\xE0\x80\xAF"},
        {"overlong 3-byte max", "\xE0\x9F\xBF"},
        {"overlong 4-byte", "\xF0\x80\x80\xAF"},
        {"overlong 4-byte max", "\xF0\x8F\xBF\xBF"},
        {"high surrogate in UTF-8", "\xED\xA0\x80"},
        {"low surrogate in UTF-8", "\xED\xBF\xBF"},
        {"surrogate pair in UTF-8", "\xED\xA0\xBD\xED\xB8\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead F5", "\xF5\x80\x80\x80"},
        {"lead FF", "\xFF"},
        {"lead FE", "\xFE"},
        {"five-byte form", "\xF8\x88\x80\x80\x80"},
        {"truncated 2-byte", "ab\xC3"},
        {"truncated 3-byte", "\xE2\x82"},
        {"truncated 4-byte", "\xF0\x9F\x98"},
        {"bad continuation", "\xC3\x41"},
        {"bad third byte", "\xE2\x82\x41"},
        {"terminator inside sequence", std::string("\xE2\x00\xAC", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The two lengths reach the failure differently: for E2 82 the explicit size ends the
        // source early, while -1 lets the converter meet the NUL where a continuation byte
        // belongs.
        for (int iLength : {static_cast<int>(c.strIn.size()), -1}) {
            if (iLength == -1 && c.strIn.find('\0') != std::string::npos)
                continue; // -1 stops at the embedded terminator
            SCOPED_TRACE(iLength);
            WideResult w = ToWide(c.strIn, iLength);
            EXPECT_EQ(w.iSize, 0);
            EXPECT_EQ(w.uiError, OS_ERROR_NO_UNICODE_TRANSLATION);
            // Also with a buffer: the failure must not depend on the size query.
            char16_t buf[16] = {};
            OsSetLastError(kNotSet);
            // CP_ACP has to be as strict as the CP_UTF8 used in ToWide. The longest row has 6
            // bytes, so 16 units rule out a short buffer as the cause of the 0.
            EXPECT_EQ(OsMultiByteToWideChar(CP_ACP, c.strIn.c_str(), iLength, buf, 16), 0);
            EXPECT_EQ(OsGetLastError(), OS_ERROR_NO_UNICODE_TRANSLATION);
        }
    }
}

TEST(OsCodePageTest, UnpairedSurrogatesFail)
{
    struct Case {
        const char* pszName;
        std::u16string strIn;
    };
    // In the last row a NUL stands between the halves. Length 3 shows the converter D800 followed
    // by NUL, and -1 ends the text at that NUL, so the high half has no partner either way and no
    // row needs skipping.
    const Case cases[] = {
        {"lone high", u"a\xD800z"},
        {"lone low", u"a\xDC00z"},
        {"high at end", u"abc\xDBFF"},
        {"low then high", u"\xDC00\xD800"},
        {"two highs", u"\xD800\xD800"},
        {"high then terminator", std::u16string(u"\xD800\0\xDC00", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        for (int iLength : {static_cast<int>(c.strIn.size()), -1}) {
            SCOPED_TRACE(iLength);
            NarrowResult n = ToNarrow(c.strIn, iLength);
            EXPECT_EQ(n.iSize, 0);
            EXPECT_EQ(n.uiError, OS_ERROR_NO_UNICODE_TRANSLATION);
        }
    }
}

// A pair split by an explicit length is unpaired within the given range; the
// converter must not look at the unit after it.
TEST(OsCodePageTest, ExplicitLengthBoundsTheSource)
{
    // In UTF-16 this is D83D DE00; a length of 1 hands over D83D alone, with its partner still
    // next to it in memory.
    const std::u16string strPair = u"\U0001F600";
    NarrowResult n = ToNarrow(strPair, 1);
    EXPECT_EQ(n.iSize, 0);
    EXPECT_EQ(n.uiError, OS_ERROR_NO_UNICODE_TRANSLATION);

    const std::string strEuro = "\xE2\x82\xAC";
    WideResult w = ToWide(strEuro, 2);
    EXPECT_EQ(w.iSize, 0);
    EXPECT_EQ(w.uiError, OS_ERROR_NO_UNICODE_TRANSLATION);

    // Embedded terminators are ordinary units with an explicit length.
    const std::string strNul("a\0b", 3);
    WideResult wn = ToWide(strNul, 3);
    EXPECT_EQ(wn.strOut, std::u16string(u"a\0b", 3));
}

TEST(OsCodePageTest, InsufficientBufferFailsWithoutOverrun)
{
    const std::string strUtf8 = "ab\xF0\x9F\x98\x80";   // 2 + surrogate pair = 4 units
    const std::u16string strUtf16 = u"ab\U0001F600";     // 2 + 4 bytes = 6 bytes
    // Capacity 3 is the telling case: a, b and the first half of the pair would fit, yet the call
    // must fail.
    for (int iCap = 1; iCap < 4; ++iCap) {
        SCOPED_TRACE(iCap);
        std::vector<char16_t> buf(8, u'#');
        OsSetLastError(kNotSet);
        EXPECT_EQ(OsMultiByteToWideChar(CP_UTF8, strUtf8.c_str(), 6, buf.data(), iCap), 0);
        EXPECT_EQ(OsGetLastError(), OS_ERROR_INSUFFICIENT_BUFFER);
        // Only units from iCap on are checked; what a failed call leaves below iCap is not fixed
        // by this test.
        for (size_t k = static_cast<size_t>(iCap); k < buf.size(); ++k)
            EXPECT_EQ(buf[k], u'#');
    }
    for (int iCap = 1; iCap < 6; ++iCap) {
        SCOPED_TRACE(iCap);
        std::vector<char> buf(8, '#');
        OsSetLastError(kNotSet);
        EXPECT_EQ(OsWideCharToMultiByte(CP_UTF8, strUtf16.c_str(), 4, buf.data(), iCap), 0);
        EXPECT_EQ(OsGetLastError(), OS_ERROR_INSUFFICIENT_BUFFER);
        for (size_t k = static_cast<size_t>(iCap); k < buf.size(); ++k)
            EXPECT_EQ(buf[k], '#');
    }
    // Room for the text but not the terminator with -1.
    char16_t wbuf[2];
    OsSetLastError(kNotSet);
    // With -1 the source needs 3 units: a, b and the terminator.
    EXPECT_EQ(OsMultiByteToWideChar(CP_UTF8, "ab", -1, wbuf, 2), 0);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_INSUFFICIENT_BUFFER);
    // A larger buffer than needed: only the needed units are written.
    char nbuf[8];
    std::fill(std::begin(nbuf), std::end(nbuf), '#');
    EXPECT_EQ(OsWideCharToMultiByte(CP_UTF8, u"ab", 2, nbuf, 8), 2);
    // The third char is still the fill, which shows that an explicit length adds no terminator.
    EXPECT_EQ(std::string(nbuf, 3), "ab#");
}

TEST(OsCodePageTest, InvalidParametersFail)
{
    char16_t wbuf[4];
    char nbuf[4];
    // Evaluated one at a time so the last error belongs to the call.
    auto check = [](const char* pszName, auto fn) {
        SCOPED_TRACE(pszName);
        OsSetLastError(kNotSet);
        EXPECT_EQ(fn(), 0);
        EXPECT_EQ(OsGetLastError(), OS_ERROR_INVALID_PARAMETER);
    };
    // Each check spoils one argument and keeps the others usable, so the error can be put down to
    // that argument.
    check("null source w", [&] { return OsMultiByteToWideChar(CP_UTF8, nullptr, -1, wbuf, 4); });
    check("null source n", [&] { return OsWideCharToMultiByte(CP_UTF8, nullptr, -1, nbuf, 4); });
    // A length of 0 is an error, not an empty text that converts to nothing.
    check("zero length w", [&] { return OsMultiByteToWideChar(CP_UTF8, "a", 0, wbuf, 4); });
    check("zero length n", [&] { return OsWideCharToMultiByte(CP_UTF8, u"a", 0, nbuf, 4); });
    check("length -2 w", [&] { return OsMultiByteToWideChar(CP_UTF8, "a", -2, wbuf, 4); });
    check("length -2 n", [&] { return OsWideCharToMultiByte(CP_UTF8, u"a", -2, nbuf, 4); });
    // A null destination goes only with capacity 0, the size query; with capacity 4 it is an
    // error.
    check("null dst w", [&] { return OsMultiByteToWideChar(CP_UTF8, "a", 1, nullptr, 4); });
    check("null dst n", [&] { return OsWideCharToMultiByte(CP_UTF8, u"a", 1, nullptr, 4); });
    check("neg cap w", [&] { return OsMultiByteToWideChar(CP_UTF8, "a", 1, wbuf, -1); });
    check("neg cap n", [&] { return OsWideCharToMultiByte(CP_UTF8, u"a", 1, nbuf, -1); });
    check("code page w", [&] { return OsMultiByteToWideChar(1252, "a", 1, wbuf, 4); });
    check("code page n", [&] { return OsWideCharToMultiByte(1252, u"a", 1, nbuf, 4); });
}

// A successful call leaves the last error alone.
TEST(OsCodePageTest, SuccessKeepsLastError)
{
    OsSetLastError(kNotSet);
    char16_t buf[4];
    // Three letters and the terminator fill the 4 units exactly, and that terminator lets buf be
    // read as a string below.
    EXPECT_EQ(OsMultiByteToWideChar(CP_ACP, "abc", -1, buf, 4), 4);
    EXPECT_EQ(OsGetLastError(), kNotSet);
    EXPECT_EQ(std::u16string(buf), u"abc");
}

} // namespace
