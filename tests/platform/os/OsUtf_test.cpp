// Tests of the UTF-8 / UTF-16 codec of the OS layer: valid forms at every
// length boundary, each class of malformed input in both modes, and buffers
// that end inside a sequence. Inputs are copied into heap blocks of exactly
// their length, so a read past the end shows under AddressSanitizer.
#include "OsError.h"
#include "OsUtf.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Holds the codec to fixed tables of code points and malformed texts, one row per case, with each
// row's expected result written out by hand. Well-formed rows go through the single-step decoders
// and encoders and then, joined into one text, through the whole-text converters. Malformed rows
// go through the converters in Strict mode, which must fail and leave the output as it was, and in
// Replace mode, which must also return false but still write the repaired text. For UTF-8 the
// single-step decoder is then run over the same input, so that both routes must agree on where
// each bad piece ends.
constexpr char16_t kFFFD = u'\uFFFD';

// The bytes (or units) on the heap with no slack behind them.
std::unique_ptr<char[]> ExactCopy(const std::string& str) {
    // Empty text still gets a block of one element. Any other text gets exactly its own size, with
    // no terminator, so callers must always pass the length along with the pointer.
    std::unique_ptr<char[]> p(new char[str.size() == 0 ? 1 : str.size()]);
    std::copy(str.begin(), str.end(), p.get());
    return p;
}

std::unique_ptr<char16_t[]> ExactCopy(const std::u16string& wstr) {
    std::unique_ptr<char16_t[]> p(new char16_t[wstr.size() == 0 ? 1 : wstr.size()]);
    std::copy(wstr.begin(), wstr.end(), p.get());
    return p;
}

// Every code point of the text through the one-code-point decoder; a failed
// step records U+FFFD and how far it moved.
struct Decoded {
    // The three lists run in parallel: index k in each belongs to the k-th decoder call.
    std::u32string cps;
    std::vector<size_t> steps;
    std::vector<bool> oks;
};

Decoded DecodeAll8(const std::string& str) {
    Decoded d;
    const auto p = ExactCopy(str);
    for (size_t i = 0; i < str.size();) {
        const size_t uiBefore = i;
        char32_t cp = 0;
        // The decoder advances i itself through the reference, so the loop has no increment of its
        // own.
        d.oks.push_back(OsUtf8DecodeOne(p.get(), str.size(), i, cp));
        d.cps.push_back(cp);
        d.steps.push_back(i - uiBefore);
        // The stuck step is recorded before the break, so it appears as a step of 0 and fails the
        // caller's check that every step is at least 1, instead of hanging the test.
        if (i == uiBefore) break; // no progress would loop forever
    }
    return d;
}

// ---- valid forms ----

struct ValidCase {
    // Shown through SCOPED_TRACE, so a failure inside a loop tells which row it came from.
    const char* pszName;
    char32_t cp;
    std::string strUtf8;
    std::u16string wstrUtf16;
};

// The U+0000 row uses the count constructors because a string built from a plain literal would
// stop at the NUL and be empty. As an example of how the columns relate, U+1F600 less 0x10000 is
// 0xF600; its upper ten bits, 0x3D, give the unit D83D and its lower ten, 0x200, give DE00.
const ValidCase kValid[] = {
    {"U+0000", 0x0, std::string(1, '\0'), std::u16string(1, u'\0')},
    {"U+0041", 0x41, "A", u"A"},
    {"U+007F largest one-byte", 0x7F, "\x7F", u"\x7F"},
    {"U+0080 smallest two-byte", 0x80, "\xC2\x80", u"\u0080"},
    {"U+00FC", 0xFC, "\xC3\xBC", u"\u00FC"},
    {"U+07FF largest two-byte", 0x7FF, "\xDF\xBF", u"\u07FF"},
    {"U+0800 smallest three-byte", 0x800, "\xE0\xA0\x80", u"\u0800"},
    {"U+20AC", 0x20AC, "\xE2\x82\xAC", u"\u20AC"},
    {"U+D7FF last before surrogates", 0xD7FF, "\xED\x9F\xBF", u"\uD7FF"},
    {"U+E000 first after surrogates", 0xE000, "\xEE\x80\x80", u"\uE000"},
    {"U+FFFD", 0xFFFD, "\xEF\xBF\xBD", u"\uFFFD"},
    {"U+FFFF largest BMP", 0xFFFF, "\xEF\xBF\xBF", u"\uFFFF"},
    {"U+10000 smallest four-byte", 0x10000, "\xF0\x90\x80\x80", u"\U00010000"},
    {"U+1F600", 0x1F600, "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"U+10FFFF largest code point", 0x10FFFF, "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
};

TEST(OsUtfTest, ValidCodePointsDecodeAndEncodeBothWays) {
    for (const ValidCase& c : kValid) {
        SCOPED_TRACE(c.pszName);
        const auto p8 = ExactCopy(c.strUtf8);
        size_t uiPos = 0;
        char32_t cp = 0;
        EXPECT_TRUE(OsUtf8DecodeOne(p8.get(), c.strUtf8.size(), uiPos, cp));
        EXPECT_EQ(cp, c.cp);
        // The end position must equal the full length: a decoder that returned the right code
        // point but stopped early would make the next call start inside the sequence.
        EXPECT_EQ(uiPos, c.strUtf8.size());

        const auto p16 = ExactCopy(c.wstrUtf16);
        uiPos = 0;
        cp = 0;
        EXPECT_TRUE(OsUtf16DecodeOne(p16.get(), c.wstrUtf16.size(), uiPos, cp));
        EXPECT_EQ(cp, c.cp);
        EXPECT_EQ(uiPos, c.wstrUtf16.size());

        // Four bytes is the longest UTF-8 form. The encoder returns a count and the check builds
        // its string from that count, so no terminator is expected.
        char acBytes[4] = {};
        const size_t uiBytes = OsUtf8EncodeOne(c.cp, acBytes);
        EXPECT_EQ(std::string(acBytes, uiBytes), c.strUtf8);
        EXPECT_EQ(OsUtf8Length(c.cp), c.strUtf8.size());

        char16_t awcUnits[2] = {};
        const size_t uiUnits = OsUtf16EncodeOne(c.cp, awcUnits);
        EXPECT_EQ(std::u16string(awcUnits, uiUnits), c.wstrUtf16);
    }
}

// All boundaries in one text, converted whole, in both modes and both ways.
TEST(OsUtfTest, ValidTextConvertsWholeInBothModes) {
    // The U+0000 row lands in the middle of this text, so a converter that stopped at a NUL
    // instead of using the length would lose everything after the x.
    std::string strUtf8 = "x";
    std::u16string wstrUtf16 = u"x";
    for (const ValidCase& c : kValid) {
        strUtf8 += c.strUtf8;
        wstrUtf16 += c.wstrUtf16;
    }
    for (OsUtfMode eMode : {OsUtfMode::Strict, OsUtfMode::Replace}) {
        SCOPED_TRACE(eMode == OsUtfMode::Strict ? "strict" : "replace");
        // Old content in the output shows that a conversion replaces what was there and does not
        // append to it.
        std::u16string wstrOut = u"old";
        EXPECT_TRUE(OsUtf8ToUtf16(strUtf8, wstrOut, eMode));
        EXPECT_EQ(wstrOut, wstrUtf16);
        std::string strOut = "old";
        EXPECT_TRUE(OsUtf16ToUtf8(wstrUtf16, strOut, eMode));
        EXPECT_EQ(strOut, strUtf8);
    }
    EXPECT_EQ(OsUtf8ToUtf16Replacing(strUtf8), wstrUtf16);
    EXPECT_EQ(OsUtf16ToUtf8Replacing(wstrUtf16), strUtf8);

    std::u16string wstrOut = u"old";
    // Empty input is a success and clears the output, unlike a Strict failure, which leaves the
    // output unchanged.
    EXPECT_TRUE(OsUtf8ToUtf16("", wstrOut, OsUtfMode::Strict));
    EXPECT_EQ(wstrOut, u"");
    std::string strOut = "old";
    EXPECT_TRUE(OsUtf16ToUtf8(u"", strOut, OsUtfMode::Strict));
    EXPECT_EQ(strOut, "");
}

TEST(OsUtfTest, EncodersRefuseWhatIsNoScalarValue) {
    // The first four values are both ends of the high and of the low surrogate range, and 0x110000
    // is the first value past the largest code point. 0xFFFFFFFF would turn into -1 in a signed
    // comparison and slip under an upper limit.
    for (char32_t cp : {char32_t{0xD800}, char32_t{0xDBFF}, char32_t{0xDC00}, char32_t{0xDFFF},
                        char32_t{0x110000}, char32_t{0x7FFFFFFF}, char32_t{0xFFFFFFFF}}) {
        SCOPED_TRACE(static_cast<uint32_t>(cp));
        // Filled beforehand so that a refused value that still wrote a byte would show.
        char acBytes[4] = {'a', 'b', 'c', 'd'};
        EXPECT_EQ(OsUtf8EncodeOne(cp, acBytes), 0u);
        EXPECT_EQ(std::string(acBytes, 4), "abcd");
        char16_t awcUnits[2] = {u'a', u'b'};
        EXPECT_EQ(OsUtf16EncodeOne(cp, awcUnits), 0u);
        EXPECT_EQ(std::u16string(awcUnits, 2), u"ab");
        EXPECT_EQ(OsUtf8Length(cp), 0u);
    }
}

// ---- malformed UTF-8 ----

struct BadUtf8Case {
    // No field holds a Strict result, because each row must fail there with the output unchanged.
    const char* pszName;
    std::string strIn;
    std::u16string wstrReplaced; // the Replace-mode result
};

// One U+FFFD stands for the longest start that could still have become a valid sequence. E2 82 41
// gives one for E2 82 and then the letter A, while in E0 80 AF the 80 may not follow E0, so all
// three bytes fail separately. The letter is written \x41 because a plain A after a hex escape
// would be read as another digit of it. The NUL row passes its length for the same reason as in
// the valid table.
const BadUtf8Case kBadUtf8[] = {
    {"lone continuation", "a\x80z", u"a\uFFFDz"},
    {"continuation run", "\xBF\xBF", u"\uFFFD\uFFFD"},
    {"overlong 2-byte C0", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"overlong 2-byte C1", "\xC1\xBF", u"\uFFFD\uFFFD"},
    {"overlong 3-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong 3-byte max", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong 4-byte", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"overlong 4-byte max", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"high surrogate encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"low surrogate encoded", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
    {"surrogate pair encoded", "\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lead F5", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lead FE", "\xFE", u"\uFFFD"},
    {"lead FF", "\xFF", u"\uFFFD"},
    {"five-byte form", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"bad second byte", "\xC3\x41", u"\uFFFDA"},
    {"bad third byte", "\xE2\x82\x41", u"\uFFFDA"},
    {"bad fourth byte", "\xF0\x9F\x98\x41", u"\uFFFDA"},
    {"new lead inside a sequence", "\xE2\x82\xC3\xBC", u"\uFFFD\u00FC"},
    {"NUL inside a sequence", std::string("\xE2\0\xAC", 3), std::u16string(u"\uFFFD\0\uFFFD", 3)},
    {"truncated 2-byte at end", "ab\xC3", u"ab\uFFFD"},
    {"truncated 3-byte at end", "\xE2\x82", u"\uFFFD"},
    {"truncated 4-byte at end", "\xF0\x9F\x98", u"\uFFFD"},
    {"good text around a bad byte", "\xC3\xBC\xFF\xE2\x82\xAC", u"\u00FC\uFFFD\u20AC"},
};

TEST(OsUtfTest, MalformedUtf8FailsStrictAndIsReplacedPieceByPiece) {
    for (const BadUtf8Case& c : kBadUtf8) {
        SCOPED_TRACE(c.pszName);
        std::u16string wstrOut = u"untouched";
        EXPECT_FALSE(OsUtf8ToUtf16(c.strIn, wstrOut, OsUtfMode::Strict));
        EXPECT_EQ(wstrOut, u"untouched");

        // wstrOut still holds "untouched" here, so the next check also proves that Replace mode
        // writes its output although it returns false.
        EXPECT_FALSE(OsUtf8ToUtf16(c.strIn, wstrOut, OsUtfMode::Replace)); // false: something was replaced
        EXPECT_EQ(wstrOut, c.wstrReplaced);
        EXPECT_EQ(OsUtf8ToUtf16Replacing(c.strIn), c.wstrReplaced);

        // The one-code-point decoder agrees: its failures are the U+FFFDs
        // of the replaced text, and every step moves forward.
        const Decoded d = DecodeAll8(c.strIn);
        std::u16string wstrSteps;
        for (size_t k = 0; k < d.cps.size(); ++k) {
            EXPECT_GE(d.steps[k], 1u);
            // This equivalence holds only while no row contains a correctly encoded U+FFFD (EF BF
            // BD), which would decode with success to the same value. Keep such input out of the
            // table.
            EXPECT_EQ(d.oks[k], d.cps[k] != OS_UTF_REPLACEMENT_CHAR);
            char16_t awcUnits[2];
            // The encoder fills awcUnits while the arguments are evaluated, before append reads
            // the buffer.
            wstrSteps.append(awcUnits, OsUtf16EncodeOne(d.cps[k], awcUnits));
        }
        EXPECT_EQ(wstrSteps, c.wstrReplaced);
    }
}

// Each valid multi-byte form, cut short by the length (the bytes behind the
// cut are not in the block): never valid, never read beyond, one U+FFFD.
TEST(OsUtfTest, BufferEndingInsideASequenceIsTruncation) {
    for (const ValidCase& c : kValid) {
        // One-byte forms are skipped, since there is no cut between 1 and their length; F0 9F 98
        // 80 is tried with 1, 2 and 3 bytes.
        for (size_t uiCut = 1; uiCut < c.strUtf8.size(); ++uiCut) {
            SCOPED_TRACE(std::string(c.pszName) + " cut to " + std::to_string(uiCut));
            const std::string strCut = c.strUtf8.substr(0, uiCut);
            const auto p = ExactCopy(strCut);
            size_t uiPos = 0;
            char32_t cp = 0;
            EXPECT_FALSE(OsUtf8DecodeOne(p.get(), uiCut, uiPos, cp));
            EXPECT_EQ(cp, OS_UTF_REPLACEMENT_CHAR);
            EXPECT_EQ(uiPos, uiCut); // the whole start of the sequence is one piece

            std::u16string wstrOut = u"untouched";
            EXPECT_FALSE(OsUtf8ToUtf16(std::string_view(p.get(), uiCut), wstrOut, OsUtfMode::Strict));
            EXPECT_EQ(wstrOut, u"untouched");
            EXPECT_EQ(OsUtf8ToUtf16Replacing(std::string_view(p.get(), uiCut)), std::u16string(1, kFFFD));
        }
    }
}

// A high surrogate as the last unit of the given length, with its low
// surrogate right behind in memory but outside the length.
TEST(OsUtfTest, Utf16LengthCutsAPair) {
    // The block holds three units: a, D83D and DE00. The missing half is therefore readable
    // memory, and AddressSanitizer would not notice a read past the length. Only the results can
    // show it: such a decoder would return U+1F600 and move to 3 instead of 2.
    const auto p = ExactCopy(std::u16string(u"a\U0001F600"));
    size_t uiPos = 1;
    char32_t cp = 0;
    EXPECT_FALSE(OsUtf16DecodeOne(p.get(), 2, uiPos, cp));
    EXPECT_EQ(cp, OS_UTF_REPLACEMENT_CHAR);
    EXPECT_EQ(uiPos, 2u);
    std::string strOut = "untouched";
    EXPECT_FALSE(OsUtf16ToUtf8(std::u16string_view(p.get(), 2), strOut, OsUtfMode::Strict));
    EXPECT_EQ(strOut, "untouched");
    EXPECT_EQ(OsUtf16ToUtf8Replacing(std::u16string_view(p.get(), 2)), "a\xEF\xBF\xBD");
    // The same memory with length 3 gives the whole character, so the length alone made the
    // difference.
    EXPECT_EQ(OsUtf16ToUtf8Replacing(std::u16string_view(p.get(), 3)), "a\xF0\x9F\x98\x80");
}

TEST(OsUtfTest, DecodingAtOrPastTheEndFailsWithoutMoving) {
    const char* const pszNothing = nullptr;
    const char16_t* const pwszNothing = nullptr;
    // Positions 1 and 7 lie beyond the length of 0, so a decoder that only tested for position
    // equal to length would go on and read through the null pointer.
    for (size_t uiPos : {size_t{0}, size_t{1}, size_t{7}}) {
        SCOPED_TRACE(uiPos);
        size_t uiAt = uiPos;
        char32_t cp = 0;
        EXPECT_FALSE(OsUtf8DecodeOne(pszNothing, 0, uiAt, cp));
        EXPECT_EQ(uiAt, uiPos);
        EXPECT_EQ(cp, OS_UTF_REPLACEMENT_CHAR);
        cp = 0;
        EXPECT_FALSE(OsUtf16DecodeOne(pwszNothing, 0, uiAt, cp));
        EXPECT_EQ(uiAt, uiPos);
        EXPECT_EQ(cp, OS_UTF_REPLACEMENT_CHAR);
    }
    const auto p = ExactCopy(std::string("ab"));
    // The same rule with real text behind the pointer: position 2 is just past the last of two
    // bytes.
    size_t uiAt = 2;
    char32_t cp = 0;
    EXPECT_FALSE(OsUtf8DecodeOne(p.get(), 2, uiAt, cp));
    EXPECT_EQ(uiAt, 2u);
}

// ---- malformed UTF-16 ----

struct BadUtf16Case {
    const char* pszName;
    std::u16string wstrIn;
    std::string strReplaced; // the Replace-mode result
};

const BadUtf16Case kBadUtf16[] = {
    {"lone high", u"a\xD800z", "a\xEF\xBF\xBDz"},
    {"lone low", u"a\xDC00z", "a\xEF\xBF\xBDz"},
    {"high at end", u"ab\xD83D", "ab\xEF\xBF\xBD"},
    {"high then letter", u"\xD83Dx", "\xEF\xBF\xBDx"},
    {"low then high", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"two highs then low", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    {"high then NUL then low", std::u16string(u"\xD800\0\xDC00", 3), std::string("\xEF\xBF\xBD\0\xEF\xBF\xBD", 7)},
    {"pair then lone low", u"\U0001F600\xDFFF", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
};

TEST(OsUtfTest, UnpairedSurrogatesFailStrictAndAreReplacedOneByOne) {
    for (const BadUtf16Case& c : kBadUtf16) {
        SCOPED_TRACE(c.pszName);
        std::string strOut = "untouched";
        EXPECT_FALSE(OsUtf16ToUtf8(c.wstrIn, strOut, OsUtfMode::Strict));
        EXPECT_EQ(strOut, "untouched");

        EXPECT_FALSE(OsUtf16ToUtf8(c.wstrIn, strOut, OsUtfMode::Replace));
        EXPECT_EQ(strOut, c.strReplaced);
        EXPECT_EQ(OsUtf16ToUtf8Replacing(c.wstrIn), c.strReplaced);
    }
}

// The codec reports through its results only; the last error belongs to the
// callers with an error contract.
TEST(OsUtfTest, LeavesTheLastErrorAlone) {
    // A marker value set beforehand; both calls below must really fail, since it is on the failure
    // path that an error would be recorded.
    OsSetLastError(0xDEADBEEF);
    std::u16string wstrOut;
    std::string strOut;
    EXPECT_FALSE(OsUtf8ToUtf16("\xFF", wstrOut, OsUtfMode::Strict));
    EXPECT_FALSE(OsUtf16ToUtf8(u"\xD800", strOut, OsUtfMode::Strict));
    EXPECT_EQ(OsGetLastError(), 0xDEADBEEFu);
}

} // namespace
