// Product IDs read as component descriptors: segments, _wtoi numbers that
// saturate instead of overflowing, the version's code page round trip, and
// the two trace records.
#include "feature/ProductDescriptor.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "LogRecord.h"
#include "TestRecords.h"

// Found by argument-dependent lookup, so in the record's (global) namespace.
void PrintTo(const ORVA_AUIdentifier& id, std::ostream* os) {
    *os << "{c" << id.iClass << " t" << id.iType << " v\"" << Printable(id.wstrVersion) << "\" l" << id.iLanguage
        << " p" << id.iPlatform << " r" << id.iRegion << " o" << id.iOem << "}";
}

namespace {

constexpr char16_t kSource[] = u"util_StrConvert";
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

std::vector<Rec> UtilRecords(const LogCapture& capture) {
    std::vector<Rec> vec;
    for (const CapturedLogRecord& record : capture.Records(LOG_MODULE_UTIL_COMMON))
        vec.push_back(Rec{record.uiLevel, record.wstrSource, record.wstrText});
    return vec;
}

ORVA_AUIdentifier Id(int32_t iClass, int32_t iType, std::u16string wstrVersion, int32_t iLanguage, int32_t iPlatform,
                     int32_t iRegion, int32_t iOem) {
    ORVA_AUIdentifier id;
    id.iClass = iClass;
    id.iType = iType;
    id.wstrVersion = std::move(wstrVersion);
    id.iLanguage = iLanguage;
    id.iPlatform = iPlatform;
    id.iRegion = iRegion;
    id.iOem = iOem;
    return id;
}

TEST(ConvertProductIDTest, SegmentsAndValues) {
    struct Case {
        const char* pszName;
        std::u16string wstrID;
        ORVA_AUIdentifier expected;
    };
    const Case kCases[] = {
        {"all seven keys", u"c20t1l9p2r0o0v6.5", Id(20, 1, u"6.5", 9, 2, 0, 0)},
        // The t of "beta" is a key letter: the version ends before it and
        // "a2" is a type segment without digits, overwriting type 7.
        {"key letter inside the version", u"c20t7v1.0beta2", Id(20, 0, u"1.0be", 0, 0, 0, 0)},
        {"leading segment of another key skipped", u"x5c20", Id(20, 0, u"", 0, 0, 0, 0)},
        {"first character not a letter", u"5c3", Id(3, 0, u"", 0, 0, 0, 0)},
        {"key twice: the last wins", u"c1t2c3", Id(3, 2, u"", 0, 0, 0, 0)},
        {"key with an empty value", u"cc5v", Id(5, 0, u"", 0, 0, 0, 0)},
        // Upper-case letters begin no segment: "C20T1" is one segment of
        // key C, and in "c20T1" the value stops being digits at T.
        {"upper-case letters are no keys", u"C20T1", Id(0, 0, u"", 0, 0, 0, 0)},
        {"upper-case letter inside a value", u"c20T1", Id(20, 0, u"", 0, 0, 0, 0)},
        {"white space, signs, trailing text", u"c +5t\t-3l x9p12ab", Id(5, -3, u"", 0, 12, 0, 0)},
        {"a sign alone or doubled", u"c-t+-4", Id(0, 0, u"", 0, 0, 0, 0)},
        {"the int range exactly", u"c2147483647t-2147483648", Id(kMax, kMin, u"", 0, 0, 0, 0)},
        // Past the range the value saturates; it never wraps (4294967297
        // would wrap to 1).
        {"one past the range", u"c2147483648t-2147483649", Id(kMax, kMin, u"", 0, 0, 0, 0)},
        {"a long run of digits", u"c4294967297r99999999999999999999999o-99999999999999999999",
         Id(kMax, 0, u"", 0, 0, kMax, kMin)},
        {"leading zeros are no overflow", u"c000000000000000000042", Id(42, 0, u"", 0, 0, 0, 0)},
        {"non-ASCII version kept", u"v6.5\u00e9\u4e2d\U0001F600", Id(0, 0, u"6.5\u00e9\u4e2d\U0001F600", 0, 0, 0, 0)},
        // An unpaired surrogate does not survive the code page: empty.
        {"version that does not convert", std::u16string(u"c1v6\xD800") + u"l2", Id(1, 0, u"", 2, 0, 0, 0)},
        {"full-width digits are no digits", u"c\uFF11\uFF12", Id(0, 0, u"", 0, 0, 0, 0)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        ORVA_AUIdentifier id;
        ConvertProductID(c.wstrID, id);
        EXPECT_EQ(c.expected, id);
    }
}

TEST(ConvertProductIDTest, FieldsWhoseKeyIsAbsentKeepTheirValue) {
    ORVA_AUIdentifier id = Id(1, 2, u"old", 3, 4, 5, 6);
    ConvertProductID(u"r50", id);
    EXPECT_EQ(Id(1, 2, u"old", 3, 4, 50, 6), id);
    ConvertProductID(u"", id);
    EXPECT_EQ(Id(1, 2, u"old", 3, 4, 50, 6), id);
    // A version segment replaces the old version even when empty.
    ConvertProductID(u"vc7", id);
    EXPECT_EQ(Id(7, 2, u"", 3, 4, 50, 6), id);
}

TEST(ConvertProductIDTest, TracesEntryAndResult) {
    LogCapture capture;
    capture.SetDefaultLevel(2);
    ORVA_AUIdentifier id;
    ConvertProductID(u"c20t1l9p2r0o0v6.5", id);
    ConvertProductID(u"c-1o255", id);
    const std::vector<Rec> kExpected = {
        {2, kSource, u"==> ConvertProductID,Parse : c20t1l9p2r0o0v6.5"},
        {2, kSource,
         u"<== ConvertProductID,Result => ORVA_AUIdentifier: class = 0x14 type = 0x1 version = 6.5 language = 0x9 "
         u"platform = 0x2 region = 0 oem = 0"},
        {2, kSource, u"==> ConvertProductID,Parse : c-1o255"},
        // Fields the second ID does not name keep the first one's values.
        {2, kSource,
         u"<== ConvertProductID,Result => ORVA_AUIdentifier: class = 0xffffffff type = 0x1 version = 6.5 "
         u"language = 0x9 platform = 0x2 region = 0 oem = 0xff"},
    };
    EXPECT_EQ(kExpected, UtilRecords(capture));
    EXPECT_TRUE(capture.Records(LOG_MODULE_CCR).empty());
}

TEST(ConvertProductIDTest, EmptyIDTracesTheEntryOnly) {
    LogCapture capture;
    capture.SetDefaultLevel(2);
    ORVA_AUIdentifier id;
    ConvertProductID(u"", id);
    EXPECT_EQ((std::vector<Rec>{{2, kSource, u"==> ConvertProductID,Parse : "}}), UtilRecords(capture));

    // Level 3 drops both traces.
    capture.Clear();
    capture.SetDefaultLevel(3);
    ConvertProductID(u"c1", id);
    EXPECT_TRUE(capture.Records().empty());
    EXPECT_EQ(1, id.iClass);
}

} // namespace
