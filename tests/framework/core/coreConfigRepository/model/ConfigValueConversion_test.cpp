// Conversion tables of the value classes: one table per source class, each
// row an operation, its input, the expected code and the expected output.
#include <gtest/gtest.h>

#include <limits>
#include <locale>
#include <sstream>

#include "ValueTestTable.h"

namespace {

using W = std::u16string;

// Builds a getter row. The preset does two jobs: its type selects the getter, and its value is
// what the output holds before the call. Refused rows leave the expected value out.
ConversionRow G(Scalar initial, Scalar preset, int32_t iCode, Scalar expected = Scalar()) {
    return {std::move(initial), Op::Get, std::move(preset), iCode, std::move(expected)};
}
// Builds a setter row. The input's type selects the setter, and the expected value is what the
// object holds afterwards in its own type: setting true on an Int32 value that holds 9 expects
// int32_t(1).
ConversionRow S(Scalar initial, Scalar input, int32_t iCode, Scalar expected = Scalar()) {
    return {std::move(initial), Op::Set, std::move(input), iCode, std::move(expected)};
}

// Presets that no successful conversion in these tables produces, so an
// untouched output is told apart from a written one.
const W kW = u"untouched";
// The exact type of each preset matters, because a plain literal would be an int and would select
// the 32-bit signed getter instead of the intended one.
const uint64_t kU64 = 0xA5A5A5A5A5A5A5A5ULL;
const uint32_t kU32 = 0xA5A5A5A5u;
const uint16_t kU16 = 0xA5A5;
const uint8_t kU8 = 0xA5;
// The signed presets are negative, so they cannot be mistaken for the small positive results that
// many rows expect.
const int64_t kI64 = -0x5A5A5A5A5A5A5A5ALL;
const int32_t kI32 = -0x5A5A5A5A;
const int16_t kI16 = -0x5A5A;
const char kI8 = char(-0x5A);

// A number converts only if the target can hold it: 300 fits int16_t but neither 8-bit type, and
// 40000 exceeds 32767 yet fits uint16_t. Text may have one sign followed by ASCII digits and
// nothing else, so spaces, a trailing NUL, a hex prefix and the full-width digit U+FF11 are all
// refused.
TEST(ConfigValueConversion, Int32) {
    const int32_t m1 = -1;
    RunConversionTable(CFG_VALUE_INT32, {
        // Holding -1: the unsigned targets overflow negatively.
        G(m1, kU32, kRefused), G(m1, kU64, kRefused), G(m1, kU16, kRefused), G(m1, kU8, kRefused),
        G(m1, kI64, kOK, int64_t(-1)), G(m1, kI16, kOK, int16_t(-1)), G(m1, kI8, kOK, char(-1)),
        G(m1, true, kOK, true), G(m1, kW, kOK, W(u"-1")),
        // Narrowing above the target's maximum.
        G(int32_t(300), kI8, kRefused), G(int32_t(300), kU8, kRefused), G(int32_t(300), kI16, kOK, int16_t(300)),
        G(int32_t(40000), kI16, kRefused), G(int32_t(40000), kU16, kOK, uint16_t(40000)),
        G(int32_t(0), true, kOK, false),
        G(std::numeric_limits<int32_t>::max(), kU32, kOK, uint32_t(2147483647)),
        G(std::numeric_limits<int32_t>::min(), kW, kOK, W(u"-2147483648")),
        // Setters: range checks into int.
        S(int32_t(9), uint32_t(2147483648u), kRefused), S(int32_t(9), uint32_t(2147483647u), kOK, int32_t(2147483647)),
        S(int32_t(9), int64_t(-2147483649LL), kRefused), S(int32_t(9), int64_t(-2147483648LL), kOK, std::numeric_limits<int32_t>::min()),
        S(int32_t(9), std::numeric_limits<uint64_t>::max(), kRefused),
        S(int32_t(9), char(-5), kOK, int32_t(-5)), S(int32_t(9), uint8_t(200), kOK, int32_t(200)),
        S(int32_t(9), true, kOK, int32_t(1)), S(int32_t(9), false, kOK, int32_t(0)),
        // Text parsing.
        S(int32_t(9), W(u"+7"), kOK, int32_t(7)), S(int32_t(9), W(u"-2147483648"), kOK, std::numeric_limits<int32_t>::min()),
        S(int32_t(9), W(u"0007"), kOK, int32_t(7)),
        S(int32_t(9), W(u"2147483648"), kRefused), S(int32_t(9), W(u" 7"), kRefused), S(int32_t(9), W(u"7 "), kRefused),
        S(int32_t(9), W(u""), kRefused), S(int32_t(9), W(u"abc"), kRefused), S(int32_t(9), W(u"0x10"), kRefused),
        S(int32_t(9), W(u"+"), kRefused), S(int32_t(9), W(u"-"), kRefused), S(int32_t(9), W(u"+-7"), kRefused),
        S(int32_t(9), W(u"1.5"), kRefused), S(int32_t(9), W(u"\uFF11"), kRefused), S(int32_t(9), W(u"7\0", 2), kRefused),
    });
}

TEST(ConfigValueConversion, UInt32) {
    // This is one above the int32_t maximum, the smallest value that the unsigned type holds and
    // the signed one does not.
    const uint32_t big = 2147483648u;
    // Wrapping applies to text only: "-1" gives 4294967295, while the number -1 is refused. The
    // digits must fit the type before the sign is applied, so "-4294967296" is refused and does
    // not become 0.
    RunConversionTable(CFG_VALUE_UINT32, {
        G(big, kI32, kRefused), G(big, kI64, kOK, int64_t(2147483648LL)), G(big, kU64, kOK, uint64_t(2147483648u)),
        G(big, kW, kOK, W(u"2147483648")), G(big, kU16, kRefused),
        G(uint32_t(4294967295u), kW, kOK, W(u"4294967295")),
        S(uint32_t(9), int32_t(-1), kRefused), S(uint32_t(9), int64_t(4294967296LL), kRefused),
        S(uint32_t(9), int64_t(4294967295LL), kOK, uint32_t(4294967295u)),
        // "-" on an unsigned type wraps.
        S(uint32_t(9), W(u"-1"), kOK, uint32_t(4294967295u)), S(uint32_t(9), W(u"-0"), kOK, uint32_t(0)),
        S(uint32_t(9), W(u"4294967296"), kRefused), S(uint32_t(9), W(u"-4294967296"), kRefused),
        S(uint32_t(9), W(u"+4294967295"), kOK, uint32_t(4294967295u)),
    });
}

// Between numeric types an 8-bit value is a number, but as text it is a single character: 65
// renders as "A", not "65". The byte is widened without its sign, so -1 renders as U+00FF, and 0
// gives a text of length one holding NUL, not an empty one.
TEST(ConfigValueConversion, Int8IsACharacter) {
    RunConversionTable(CFG_VALUE_INT8, {
        S(char(9), uint32_t(127), kOK, char(127)), S(char(9), uint32_t(128), kRefused),
        S(char(9), int32_t(-129), kRefused), S(char(9), int32_t(-128), kOK, char(-128)),
        S(char(9), uint8_t(200), kRefused), S(char(9), true, kOK, char(1)),
        // Text never sets an 8-bit value, not even digits.
        S(char(9), W(u"65"), kRefused), S(char(9), W(u"A"), kRefused), S(char(9), W(u"1"), kRefused),
        G(char(65), kW, kOK, W(u"A")), G(char(65), kI32, kOK, int32_t(65)),
        G(char(-1), kU8, kRefused), G(char(-1), kI64, kOK, int64_t(-1)), G(char(-1), true, kOK, true),
        G(char(-1), kW, kOK, W(u"\u00FF")), G(char(0), kW, kOK, W(u"\0", 1)),
    });
}

// The unsigned 8-bit type follows the same character rule, with 200 rendering as U+00C8. Numeric
// range checks still apply, so 200 is refused for the signed 8-bit target and 256 and -1 are
// refused as inputs.
TEST(ConfigValueConversion, UInt8IsACharacter) {
    RunConversionTable(CFG_VALUE_UINT8, {
        G(uint8_t(66), kW, kOK, W(u"B")), G(uint8_t(200), kW, kOK, W(u"\u00C8")),
        G(uint8_t(200), kI8, kRefused), G(uint8_t(200), kU8, kOK, uint8_t(200)), G(uint8_t(200), kI16, kOK, int16_t(200)),
        S(uint8_t(9), W(u"66"), kRefused), S(uint8_t(9), int32_t(256), kRefused), S(uint8_t(9), int32_t(-1), kRefused),
        S(uint8_t(9), uint64_t(255), kOK, uint8_t(255)), S(uint8_t(9), char(-1), kRefused),
    });
}

// Both ends of the range are tried as text, -32768 and 32767, each with its neighbour just
// outside. The minimum must also widen to 32 bits with its sign intact.
TEST(ConfigValueConversion, Int16) {
    RunConversionTable(CFG_VALUE_INT16, {
        S(int16_t(9), W(u"-32768"), kOK, int16_t(-32768)), S(int16_t(9), W(u"32768"), kRefused),
        S(int16_t(9), W(u"+7"), kOK, int16_t(7)), S(int16_t(9), W(u" 7"), kRefused), S(int16_t(9), W(u""), kRefused),
        S(int16_t(9), W(u"-32769"), kRefused), S(int16_t(9), W(u"32767"), kOK, int16_t(32767)),
        S(int16_t(9), uint16_t(32768), kRefused), S(int16_t(9), int32_t(-32768), kOK, int16_t(-32768)),
        G(int16_t(-32768), kW, kOK, W(u"-32768")), G(int16_t(-32768), kU16, kRefused), G(int16_t(-32768), kI8, kRefused),
        G(int16_t(-32768), kI32, kOK, int32_t(-32768)), G(int16_t(127), kI8, kOK, char(127)),
    });
}

// Wrapping happens at the width of the type, not at 32 or 64 bits: "-65535" becomes 65536 - 65535
// = 1. "-65536" is refused because 65536 does not fit 16 bits, even though wrapping it would give
// 0.
TEST(ConfigValueConversion, UInt16) {
    RunConversionTable(CFG_VALUE_UINT16, {
        S(uint16_t(9), W(u"-1"), kOK, uint16_t(65535)), S(uint16_t(9), W(u"-65535"), kOK, uint16_t(1)),
        S(uint16_t(9), W(u"65536"), kRefused), S(uint16_t(9), W(u"-65536"), kRefused),
        S(uint16_t(9), int16_t(-1), kRefused), S(uint16_t(9), uint32_t(65536), kRefused),
        G(uint16_t(65535), kI16, kRefused), G(uint16_t(65535), kI32, kOK, int32_t(65535)),
        G(uint16_t(65535), kW, kOK, W(u"65535")),
    });
}

TEST(ConfigValueConversion, Int64) {
    // The minimum is taken from numeric_limits because it cannot be written as a plain signed
    // literal: the minus sign is applied to 9223372036854775808, which is already too large for
    // the type.
    const int64_t lo = std::numeric_limits<int64_t>::min();
    // The digits 9223372036854775808 are valid with a minus sign and refused without one, so a
    // parser must take the sign into account before it checks the range.
    RunConversionTable(CFG_VALUE_INT64, {
        G(lo, kW, kOK, W(u"-9223372036854775808")), G(lo, kU64, kRefused), G(lo, kI32, kRefused),
        G(int64_t(4294967295LL), kU32, kOK, uint32_t(4294967295u)), G(int64_t(4294967296LL), kU32, kRefused),
        S(int64_t(9), uint64_t(9223372036854775808ULL), kRefused),
        S(int64_t(9), uint64_t(9223372036854775807ULL), kOK, std::numeric_limits<int64_t>::max()),
        S(int64_t(9), W(u"-9223372036854775808"), kOK, lo), S(int64_t(9), W(u"9223372036854775808"), kRefused),
    });
}

TEST(ConfigValueConversion, UInt64) {
    // The maximum serves both as a value too large for every signed target and as the result that
    // the text "-1" must wrap to.
    const uint64_t hi = std::numeric_limits<uint64_t>::max();
    // At the widest type there is no larger integer to parse into, so the text
    // 18446744073709551616, one above the maximum, has to be recognised as overflow and not
    // wrapped to 0.
    RunConversionTable(CFG_VALUE_UINT64, {
        G(hi, kW, kOK, W(u"18446744073709551615")), G(hi, kI64, kRefused), G(hi, kU32, kRefused),
        G(uint64_t(5), kI8, kOK, char(5)),
        S(uint64_t(9), W(u"-1"), kOK, hi), S(uint64_t(9), W(u"18446744073709551616"), kRefused),
        S(uint64_t(9), int64_t(-1), kRefused), S(uint64_t(9), char(-1), kRefused),
        S(uint64_t(9), int64_t(std::numeric_limits<int64_t>::max()), kOK, uint64_t(9223372036854775807ULL)),
    });
}

// Getters parse the stored text on demand, and their rules are not those of the typed setters.
// "-1" read as uint64_t wraps to the maximum but is refused as uint32_t, whereas a UInt32 value
// accepts the same text. The 8-bit getters parse a number, while the 8-bit setters store a
// character, so a stored 66 becomes "B" and does not read back as a number.
TEST(ConfigValueConversion, WString) {
    // The rows are held in a vector, not passed inline, because the loop below appends one refused
    // row for each target type.
    std::vector<ConversionRow> rows = {
        G(W(u"300"), kU8, kRefused), G(W(u"300"), kI16, kOK, int16_t(300)), G(W(u"300"), kI8, kRefused),
        G(W(u"-1"), kU64, kOK, uint64_t(18446744073709551615ULL)), G(W(u"-1"), kU32, kRefused),
        G(W(u"-1"), kI32, kOK, int32_t(-1)), G(W(u"-1"), kI8, kOK, char(-1)), G(W(u"-1"), true, kOK, true),
        G(W(u"0"), true, kOK, false), G(W(u"+5"), kI32, kOK, int32_t(5)), G(W(u" 5"), kI32, kRefused),
        G(W(u"9223372036854775808"), kI64, kRefused), G(W(u"9223372036854775808"), true, kRefused),
        G(W(u"9223372036854775808"), kU64, kOK, uint64_t(9223372036854775808ULL)),
        // Non-ASCII and malformed UTF-16 never parse; the text itself reads back.
        G(W(u"\u00E9"), kI32, kRefused), G(W(u"\xD800", 1), kI32, kRefused), G(W(u"\xD800", 1), kW, kOK, W(u"\xD800", 1)),
        G(W(u""), kI32, kRefused), G(W(u""), kW, kOK, W(u"")),
        // Numbers and booleans stored as their text; the 8-bit inputs as a character.
        S(W(u"x"), char(66), kOK, W(u"B")), S(W(u"x"), uint8_t(65), kOK, W(u"A")), S(W(u"x"), true, kOK, W(u"1")),
        S(W(u"x"), false, kOK, W(u"0")), S(W(u"x"), int32_t(-1), kOK, W(u"-1")),
        S(W(u"x"), std::numeric_limits<uint64_t>::max(), kOK, W(u"18446744073709551615")),
        S(W(u"x"), int16_t(-32768), kOK, W(u"-32768")), S(W(u"x"), uint16_t(65535), kOK, W(u"65535")),
        S(W(u"x"), uint32_t(4294967295u), kOK, W(u"4294967295")),
        S(W(u"x"), std::numeric_limits<int64_t>::min(), kOK, W(u"-9223372036854775808")),
        S(W(u"x"), W(u"a\0b", 3), kOK, W(u"a\0b", 3)),
    };
    // Letters: every numeric getter and GetBool refuses; the text reads back.
    for (const Scalar& preset : {Scalar(kU64), Scalar(kU32), Scalar(kU16), Scalar(kU8), Scalar(kI64), Scalar(kI32),
                                 Scalar(kI16), Scalar(kI8), Scalar(true)}) {
        // Only the preset changes from row to row, and its type picks the getter, so this covers
        // each integer width in both signs as well as GetBool.
        rows.push_back(G(W(u"abc"), preset, kRefused));
    }
    // Reading text as text does no parsing, so it succeeds where the getters above refuse.
    rows.push_back(G(W(u"abc"), kW, kOK, W(u"abc")));
    RunConversionTable(CFG_VALUE_WSTR, rows);
}

// Text must amount to exactly 0 or 1. An optional sign and leading zeros are allowed, so "0001" is
// true, but "0101" leaves "101" after its leading zero and is refused. A minus sign is accepted
// only in front of zeros: "-000" is false and "-1" is refused. Successful setter rows start from
// the opposite value, so a setter that does nothing fails.
TEST(ConfigValueConversion, Bool) {
    RunConversionTable(CFG_VALUE_BOOL, {
        // The boolean text rule.
        S(false, W(u"1"), kOK, true), S(true, W(u"0"), kOK, false), S(false, W(u"+1"), kOK, true),
        S(false, W(u"0001"), kOK, true), S(true, W(u"-0"), kOK, false), S(true, W(u"+0"), kOK, false),
        S(true, W(u"-000"), kOK, false),
        S(true, W(u"-1"), kRefused), S(false, W(u"-1"), kRefused), S(true, W(u"true"), kRefused),
        S(true, W(u"2"), kRefused), S(true, W(u"1 "), kRefused), S(true, W(u" 1"), kRefused), S(true, W(u""), kRefused),
        S(true, W(u"+"), kRefused), S(true, W(u"-"), kRefused), S(true, W(u"10"), kRefused), S(true, W(u"0+1"), kRefused),
        S(true, W(u"++1"), kRefused), S(true, W(u"-01"), kRefused), S(true, W(u"0101"), kRefused),
        // Numbers store "not zero".
        S(false, int64_t(5), kOK, true), S(true, int64_t(0), kOK, false), S(false, uint8_t(255), kOK, true),
        S(false, char(-1), kOK, true), S(true, uint64_t(0), kOK, false),
        // Reads as 1 or 0 in every type.
        G(true, kI16, kOK, int16_t(1)), G(true, kU64, kOK, uint64_t(1)), G(false, kI8, kOK, char(0)),
        G(true, kI8, kOK, char(1)), G(true, kW, kOK, W(u"1")), G(false, kW, kOK, W(u"0")), G(true, false, kOK, true),
    });
}

// A complex value has no scalar form, so each of the ten scalar types is tried in both directions.
TEST(ConfigValueConversion, ComplexRefusesEveryScalar) {
    ConfigValuePtr spValue = CreateConfigValue(CFG_VALUE_COMPLEX);
    ASSERT_TRUE(spValue);
    for (const Scalar& preset : {Scalar(kW), Scalar(kU64), Scalar(kU32), Scalar(kU16), Scalar(kU8), Scalar(kI64),
                                 Scalar(kI32), Scalar(kI16), Scalar(kI8), Scalar(true)}) {
        SCOPED_TRACE(ScalarKind(preset));
        Scalar out = preset;
        EXPECT_EQ(GetScalar(*spValue, out), kRefused);
        // A refused getter must not touch its output, so callers can rely on a default they stored
        // there beforehand.
        EXPECT_EQ(out, preset);
        // The preset is reused as the setter's input, which keeps the getter and the setter under
        // test on the same type.
        EXPECT_EQ(SetScalar(*spValue, preset), kRefused);
    }
    EXPECT_EQ(spValue->GetType(), CFG_VALUE_COMPLEX);
}

// The loop starts at CFG_VALUE_BOOL to leave out the complex type and relies on the scalar codes
// being contiguous up to CFG_VALUE_WSTR.
TEST(ConfigValueConversion, ScalarsRefuseComplex) {
    for (int32_t iType = CFG_VALUE_BOOL; iType <= CFG_VALUE_WSTR; ++iType) {
        SCOPED_TRACE(iType);
        ConfigValuePtr spValue = CreateConfigValue(iType);
        ASSERT_TRUE(spValue);
        ORVA_DataHandleWrapper nested;
        // The source must be a real message. An empty wrapper is refused by the complex class too,
        // so it would not show that the scalar classes refuse complex input as such.
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(0x1234, &nested.m_hData), 0);
        EXPECT_EQ(spValue->SetComplex(nested), kRefused);
        ORVA_DataHandleWrapper out;
        EXPECT_EQ(spValue->GetComplex(out), kRefused);
        // The reference is still zero, so the refused call did not create a message in the output.
        EXPECT_EQ(out.m_hData.ullRef, 0u);
    }
}

// A global locale with digit grouping, installed for one scope.
class ScopedGroupingLocale {
public:
    // std::locale::global returns the locale it replaces, which is kept for the destructor. The
    // new locale takes over the facet and deletes it once no locale uses it, so the bare new needs
    // no matching delete here.
    ScopedGroupingLocale() : m_previous(std::locale::global(std::locale(std::locale::classic(), new Grouping))) {}
    // Runs on an early return from a failed assertion as well, so the grouping does not leak into
    // later tests in the same process.
    ~ScopedGroupingLocale() { std::locale::global(m_previous); }
    // A copy would restore the locale a second time, possibly after another one had been
    // installed.
    ScopedGroupingLocale(const ScopedGroupingLocale&) = delete;
    ScopedGroupingLocale& operator=(const ScopedGroupingLocale&) = delete;

private:
    // Only the punctuation for char is replaced; everything else comes from the classic locale.
    struct Grouping : std::numpunct<char> {
        char do_thousands_sep() const override { return ','; }
        // The string holds the byte value 3, not the digit character. The last group size repeats,
        // so 1234567 is written as 1,234,567.
        std::string do_grouping() const override { return "\3"; }
    };
    std::locale m_previous;
};

// Number texts follow their own rules whatever locale the host installs:
// no grouping when rendering, a separator is never a digit when parsing.
TEST(ConfigValueConversion, TextRulesIgnoreTheGlobalLocale) {
    // Must be installed before any conversion runs, because a stream takes the global locale at
    // the moment it is constructed.
    ScopedGroupingLocale locale;
    {
        std::ostringstream probe; // the locale is really in force for streams
        probe << 1234567;
        // If grouping were not in force, the tables below would pass without testing anything, so
        // the test stops here in that case.
        ASSERT_EQ(probe.str(), "1,234,567");
    }
    // The numbers have at least four digits, as shorter ones would render the same with or without
    // grouping. "1,234" must be refused outright, neither cut to 1 at the comma nor read as 1234.
    RunConversionTable(CFG_VALUE_WSTR, {
        S(W(u"x"), int32_t(1234567), kOK, W(u"1234567")), S(W(u"x"), int32_t(-1234567), kOK, W(u"-1234567")),
        S(W(u"x"), std::numeric_limits<uint64_t>::max(), kOK, W(u"18446744073709551615")),
        S(W(u"x"), int16_t(-32768), kOK, W(u"-32768")), S(W(u"x"), uint16_t(65535), kOK, W(u"65535")),
        G(W(u"1234567"), kI32, kOK, int32_t(1234567)), G(W(u"1,234"), kI32, kRefused),
        G(W(u"1,234"), kU64, kRefused), G(W(u"-1,234"), kI16, kRefused),
    });
    // Repeats the check from the numeric side, where GetWString renders and SetWString parses.
    // Even "1,234,567", correctly grouped for the installed locale, is refused.
    RunConversionTable(CFG_VALUE_INT32, {
        G(int32_t(1234567), kW, kOK, W(u"1234567")),
        S(int32_t(9), W(u"1,234"), kRefused), S(int32_t(9), W(u"1,234,567"), kRefused),
        S(int32_t(9), W(u"-1234567"), kOK, int32_t(-1234567)),
    });
    // The wrap of "-1" is repeated here to show that the sign rule for unsigned text also holds
    // under a foreign locale.
    RunConversionTable(CFG_VALUE_UINT32, {
        G(uint32_t(4294967295u), kW, kOK, W(u"4294967295")), S(uint32_t(9), W(u"4,294"), kRefused),
        S(uint32_t(9), W(u"-1"), kOK, uint32_t(4294967295u)),
    });
    // The 64-bit minimum has the most digits of any signed value, so it would show several
    // separators if the locale were used for rendering.
    RunConversionTable(CFG_VALUE_INT64, {
        G(std::numeric_limits<int64_t>::min(), kW, kOK, W(u"-9223372036854775808")),
        S(int64_t(9), W(u"1,000"), kRefused),
    });
}

} // namespace
