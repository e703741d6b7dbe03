// The log record builder: the gate, the rendering rules, the trace
// convention, ungated records and the text buffer, asserted as exact records
// through a LogCapture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "LogRecord.h"
#include "OrvaLog.h"

namespace {

// Drives log records from the macros or from a CLogRecord object into a LogCapture and compares
// what arrives there. A record passes the gate when it is opened, collects its pieces in a growing
// buffer and is handed over once, by Flush or by its destructor; after that it is closed and its
// buffer released. The fixture opens all modules at level 1, and tests then change levels or take
// the handle away through the shared m_Capture. Because an open record is written only when
// flushed, tests that build one directly must end its scope or call Flush before they read the
// captured records.
class LogRecordTest : public ::testing::Test {
protected:
    // Everything on unless a test says otherwise, whatever the environment.
    LogRecordTest() { m_Capture.SetDefaultLevel(1); }

    // Returns the texts of one module only, in captured order. A record under another module would
    // go unnoticed here, so tests that must show that nothing at all was written look at
    // m_Capture.Records() instead.
    std::vector<std::u16string> Texts(const std::u16string& wstrModule = LOG_MODULE_CCR) const
    {
        std::vector<std::u16string> texts;
        for (const CapturedLogRecord& record : m_Capture.Records(wstrModule))
            texts.push_back(record.wstrText);
        return texts;
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // capture at default level 1.
    LogCapture m_Capture;
};

using Texts16 = std::vector<std::u16string>;

// The fallback answer, used when the specialization below drops out because the append expression
// does not compile.
template <class T, class = void>
struct CanAppend : std::false_type {};
// Chosen when appending a T to a CLogRecord is well formed. The expression is only type-checked,
// never run; a deleted or ambiguous operator makes it ill-formed and so counts as a refusal.
template <class T>
struct CanAppend<T, std::void_t<decltype(std::declval<CLogRecord&>() << std::declval<T>())>> : std::true_type {};

// Pieces that would render as something else than they look are refused at
// compile time: a pointer would become "1", a character a number, and a
// 64-bit signed value has no rendering rule.
static_assert(CanAppend<const char16_t*>::value && CanAppend<char16_t*>::value && CanAppend<const char*>::value);
static_assert(CanAppend<size_t>::value && CanAppend<int>::value && CanAppend<unsigned>::value);
static_assert(!CanAppend<const void*>::value && !CanAppend<int*>::value && !CanAppend<const uint8_t*>::value);
static_assert(!CanAppend<char>::value && !CanAppend<char16_t>::value && !CanAppend<int64_t>::value);

// The rule has two parts: the configured level is not 0, and it is not above the record's level.
// Configured 5 drops a record of level 4 and passes 5 and 6; configured 0 drops a record of level
// 5 although 0 is the smaller number.
TEST_F(LogRecordTest, GateWritesExactlyWhenLevelIsOnAndNotAboveTheRecord)
{
    struct Case {
        uint32_t uiConfigured;
        uint32_t uiRecord;
        bool bWritten;
    };
    const Case cases[] = {
        {0, 5, false}, {0, 2, false}, {0, 6, false}, {2, 2, true}, {2, 5, true}, {3, 2, false},
        {3, 3, true},  {3, 5, true},  {5, 4, false}, {5, 5, true}, {5, 6, true}, {6, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "configured " << c.uiConfigured << ", record " << c.uiRecord);
        // Without this the count below would include the records of earlier rows.
        m_Capture.Clear();
        m_Capture.SetLevel(LOG_MODULE_CCR, c.uiConfigured);
        ORVA_LOG(c.uiRecord, LOG_MODULE_CCR, u"ConfigRepository") << u"text";
        const std::vector<CapturedLogRecord> records = m_Capture.Records();
        ASSERT_EQ(records.size(), c.bWritten ? 1u : 0u);
        if (c.bWritten) {
            EXPECT_EQ(records[0].uiLevel, c.uiRecord);
        }
    }
}

// Both modules get a level of their own, which overrides the fixture's default of 1. The two
// modules log at the same record level 5 with opposite outcomes, so a level shared between them
// would fail one of the checks.
TEST_F(LogRecordTest, LevelsArePerModule)
{
    m_Capture.SetLevel(LOG_MODULE_CCR, 0);
    m_Capture.SetLevel(LOG_MODULE_UTIL_COMMON, 5);
    ORVA_LOG(5, LOG_MODULE_CCR, u"ConfigRepository") << u"dropped";
    ORVA_LOG(5, LOG_MODULE_UTIL_COMMON, u"Std_Utils_String") << u"kept";
    ORVA_LOG(4, LOG_MODULE_UTIL_COMMON, u"Std_Utils_String") << u"below";
    EXPECT_EQ(Texts(), Texts16{});
    EXPECT_EQ(Texts(LOG_MODULE_UTIL_COMMON), Texts16{u"kept"});
}

TEST_F(LogRecordTest, RecordCarriesModuleLevelSourceAndLine)
{
    // The macro must stay on the line directly after this one. Anything put between them, even a
    // comment, makes the expected line number wrong.
    const uint32_t uiLine = __LINE__ + 1;
    ORVA_LOG(3, LOG_MODULE_UTIL_COMMON, u"util_OrvaDataCrypto") << u"x";
    const std::vector<CapturedLogRecord> records = m_Capture.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wstrModule, u"Util COMMON");
    EXPECT_EQ(records[0].uiLevel, 3u);
    EXPECT_EQ(records[0].wstrSource, u"util_OrvaDataCrypto");
    EXPECT_EQ(records[0].uiLine, uiLine);
    EXPECT_FALSE(records[0].bNullText);
    // The size counts bytes without a terminator: one UTF-16 unit is 2.
    EXPECT_EQ(records[0].uiTextBytes, 2u);
}

TEST_F(LogRecordTest, TracesAtLevelTwoAndErrorsSurviveLevelThree)
{
    const uint32_t uiNotifyID = 0x12171;
    // The same three records, entry trace, error and exit trace, are written under both levels, so
    // the difference in output comes from the level alone.
    auto writeCall = [&] {
        ORVA_TRACE_IN(LOG_MODULE_CCR, u"coreConfigRepository", u"Plugin_Interface_OnNotify")
            << u"uiNotifyID = " << uiNotifyID;
        // The cast makes the value negative. Signed numbers are rendered by their bit pattern, so
        // it appears as 0xe0ff0001 and not with a minus sign.
        ORVA_LOG(5, LOG_MODULE_CCR, u"coreConfigRepository") << u"failed, iRetCode = " << int32_t(0xE0FF0001);
        ORVA_TRACE_OUT(LOG_MODULE_CCR, u"coreConfigRepository", u"Plugin_Interface_OnNotify");
    };
    m_Capture.SetLevel(LOG_MODULE_CCR, 2);
    writeCall();
    // The comma after the function name belongs to the trace prefix, so the exit trace ends with
    // it although no piece follows.
    EXPECT_EQ(Texts(), (Texts16{u"==> Plugin_Interface_OnNotify,uiNotifyID = 0x12171",
                                u"failed, iRetCode = 0xe0ff0001", u"<== Plugin_Interface_OnNotify,"}));
    const std::vector<CapturedLogRecord> records = m_Capture.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].uiLevel, 2u);
    EXPECT_EQ(records[2].uiLevel, 2u);

    m_Capture.Clear();
    m_Capture.SetLevel(LOG_MODULE_CCR, 3);
    writeCall();
    EXPECT_EQ(Texts(), Texts16{u"failed, iRetCode = 0xe0ff0001"});
}

TEST_F(LogRecordTest, RendersEachKindOfPiece)
{
    struct Case {
        const char* pszName;
        // A callback instead of a value, because the pieces have different types and the type
        // selects the overload under test.
        std::function<void(CLogRecord&)> append;
        std::u16string wstrExpected;
    };
    // Typed null pointers, so that the wide and the narrow overload are each selected and each has
    // to render a null itself.
    const char16_t* pwszNull = nullptr;
    const char* pszNull = nullptr;
    const std::string strLongAscii(600, 'k');
    std::string strLongUtf8;
    for (int i = 0; i < 600; ++i)
        strLongUtf8 += "\xC3\xA9"; // 600 x U+00E9, beyond the fixed conversion buffer
    // The byte 0xFF cannot occur in UTF-8, so one bad byte in the middle makes the whole text fall
    // back to widening byte by byte. The ASCII around it looks the same either way, hence only
    // index 350 differs in the expected text.
    std::string strLongInvalid(700, 'z');
    strLongInvalid[350] = '\xFF';
    std::u16string wstrLongInvalid(700, u'z');
    wstrLongInvalid[350] = u'\u00FF';

    // Numbers are lower-case hex without leading zeros, and zero has no prefix. A 32-bit value
    // stays 32 bits wide: -1 gives eight f digits, not sixteen. The brackets in the row of empty
    // narrow pieces keep the record's text from being empty, which would be flushed as a null
    // pointer and fail the bNullText check.
    const std::vector<Case> cases = {
        {"zero", [](CLogRecord& r) { r << 0u; }, u"0"},
        {"sixteen", [](CLogRecord& r) { r << 16u; }, u"0x10"},
        {"signed sixteen", [](CLogRecord& r) { r << int32_t(16); }, u"0x10"},
        {"signed zero", [](CLogRecord& r) { r << int32_t(0); }, u"0"},
        {"minus one", [](CLogRecord& r) { r << int32_t(-1); }, u"0xffffffff"},
        {"int32 minimum", [](CLogRecord& r) { r << INT32_MIN; }, u"0x80000000"},
        {"uint32 maximum", [](CLogRecord& r) { r << UINT32_MAX; }, u"0xffffffff"},
        {"uint64 zero", [](CLogRecord& r) { r << uint64_t(0); }, u"0"},
        {"uint64 sixteen digits", [](CLogRecord& r) { r << uint64_t(0x123456789ABCDEF0ull); },
         u"0x123456789abcdef0"},
        {"uint64 maximum", [](CLogRecord& r) { r << UINT64_MAX; }, u"0xffffffffffffffff"},
        {"uint64 above 32 bits", [](CLogRecord& r) { r << uint64_t(0x100000000ull); }, u"0x100000000"},
        {"bool", [](CLogRecord& r) { r << true << false; }, u"10"},
        {"wide literal", [](CLogRecord& r) { r << u"Gr\u00fc\u00dfe \U0001F600"; }, u"Gr\u00fc\u00dfe \U0001F600"},
        {"wide string keeps embedded NUL", [](CLogRecord& r) { r << std::u16string(u"a\0b", 3); },
         std::u16string(u"a\0b", 3)},
        {"null wide", [&](CLogRecord& r) { r << pwszNull; }, u"(NULL)"},
        {"null narrow", [&](CLogRecord& r) { r << pszNull; }, u"(NULL)"},
        {"null narrow with length", [&](CLogRecord& r) { r << LogNarrow(pszNull, 4); }, u"(NULL)"},
        {"narrow UTF-8", [](CLogRecord& r) { r << "Gr\xC3\xBC\xC3\x9F" "e"; }, u"Gr\u00fc\u00dfe"},
        {"narrow std::string", [](CLogRecord& r) { r << std::string("system_config.cfg"); }, u"system_config.cfg"},
        {"narrow with length", [](CLogRecord& r) { r << LogNarrow("abcdef", 3); }, u"abc"},
        {"narrow empty", [](CLogRecord& r) { r << u"[" << "" << std::string() << LogNarrow("x", 0) << u"]"; },
         u"[]"},
        {"narrow invalid widened byte by byte", [](CLogRecord& r) { r << "a\xFF\x80" "b" << u"|"; },
         u"a\u00FF\u0080b|"},
        {"narrow cut sequence widened", [](CLogRecord& r) { r << LogNarrow("x\xC3\xBC", 2) << u"|"; },
         u"x\u00C3|"},
        {"long narrow ASCII", [&](CLogRecord& r) { r << strLongAscii; }, std::u16string(600, u'k')},
        {"long narrow UTF-8", [&](CLogRecord& r) { r << strLongUtf8; }, std::u16string(600, u'\u00E9')},
        {"long narrow invalid", [&](CLogRecord& r) { r << strLongInvalid; }, wstrLongInvalid},
        {"chained", [](CLogRecord& r) { r << u"nManagerId = " << 7u << u", " << "bWriteThrough = " << true; },
         u"nManagerId = 0x7, bWriteThrough = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_Capture.Clear();
        {
            // Built directly because the callback needs the record object. The inner block runs
            // its destructor, and with it the flush, before the capture is read.
            CLogRecord record(5, LOG_MODULE_CCR, u"LogRecord_test", 1);
            c.append(record);
        } // flushed here
        const std::vector<CapturedLogRecord> records = m_Capture.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].wstrText, c.wstrExpected);
        // Counts UTF-16 units, not characters: the wide literal with U+1F600 has 8 units, two of
        // them a surrogate pair, so 16 bytes.
        EXPECT_EQ(records[0].uiTextBytes, c.wstrExpected.size() * sizeof(char16_t));
        EXPECT_FALSE(records[0].bNullText);
    }
}

// No piece at all and several empty pieces must end alike. The record is still written, so an
// empty text is not a reason to drop it.
TEST_F(LogRecordTest, EmptyTextIsFlushedAsNullPointerAndSizeZero)
{
    ORVA_LOG(5, LOG_MODULE_CCR, u"ConfigRepository");
    ORVA_LOG(5, LOG_MODULE_CCR, u"ConfigRepository") << u"" << std::u16string() << "" << LogNarrow("abc", 0);
    const std::vector<CapturedLogRecord> records = m_Capture.Records();
    ASSERT_EQ(records.size(), 2u);
    for (const CapturedLogRecord& record : records) {
        EXPECT_TRUE(record.bNullText);
        EXPECT_EQ(record.uiTextBytes, 0u);
    }
}

TEST_F(LogRecordTest, UngatedRecordsNeedOnlyAHandle)
{
    // Level 0 closes the gate for ordinary records, as the second record shows, while the ungated
    // one passes.
    m_Capture.SetDefaultLevel(0);
    ORVA_LOG_UNGATED(4, LOG_MODULE_CCR, u"ComponentUpdateHelper") << u"written at level 0";
    ORVA_LOG(5, LOG_MODULE_CCR, u"ComponentUpdateHelper") << u"gated and dropped";
    m_Capture.SetDefaultLevel(6);
    ORVA_LOG_UNGATED(4, LOG_MODULE_CCR, u"ComponentUpdateHelper") << u"written below the level";
    const std::vector<CapturedLogRecord> records = m_Capture.Records();
    EXPECT_EQ(Texts(), (Texts16{u"written at level 0", u"written below the level"}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].uiLevel, 4u);

    m_Capture.Clear();
    m_Capture.SetHandleNull(true);
    int iEvaluated = 0;
    // The comma expression counts evaluations and then yields the text. With no handle the count
    // stays 0, so even the ungated macro skips its pieces.
    ORVA_LOG_UNGATED(4, LOG_MODULE_CCR, u"ComponentUpdateHelper") << (++iEvaluated, u"no handle");
    EXPECT_EQ(iEvaluated, 0);
    EXPECT_TRUE(m_Capture.Records().empty());
}

// The gate answers from the library's level cells: a dropped record calls
// the library not at all and evaluates none of its pieces; a written one
// asks only for the handle it flushes with. Every change is seen by the very
// next record.
TEST_F(LogRecordTest, GateCallsNothingForADroppedRecordAndSeesEveryChangeAtOnce)
{
    int iEvaluated = 0;
    auto sideEffect = [&iEvaluated]() -> uint32_t { return static_cast<uint32_t>(++iEvaluated); };

    struct Step {
        const char* pszName;
        uint32_t uiConfigured;
        bool bHandleNull;
        uint64_t uiHandleQueries; // the one before the flush of a written record
        bool bWritten;
    };
    // The order matters: open and closed steps follow each other, so an answer kept from the step
    // before would show up. In the step without a handle, level 2 alone would let the record pass.
    const Step steps[] = {
        {"open", 2, false, 1, true},
        {"closed by level", 3, false, 0, false},
        {"closed by level 0", 0, false, 0, false},
        {"no handle", 2, true, 0, false},
        {"open again", 2, false, 1, true},
        {"closed again", 6, false, 0, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pszName);
        m_Capture.SetLevel(LOG_MODULE_CCR, step.uiConfigured);
        m_Capture.SetHandleNull(step.bHandleNull);
        m_Capture.Clear();
        // The counters are compared as differences and read only after the setup calls, so queries
        // made by those calls do not count against the record.
        const uint64_t uiHandleBefore = m_Capture.HandleQueries();
        const uint64_t uiLevelBefore = m_Capture.LevelQueries();
        const int iEvaluatedBefore = iEvaluated;
        ORVA_LOG(2, LOG_MODULE_CCR, u"ConfigRepository") << u"n = " << sideEffect();
        EXPECT_EQ(m_Capture.HandleQueries() - uiHandleBefore, step.uiHandleQueries);
        EXPECT_EQ(m_Capture.LevelQueries() - uiLevelBefore, 0u);
        EXPECT_EQ(iEvaluated - iEvaluatedBefore, step.bWritten ? 1 : 0);
        EXPECT_EQ(m_Capture.Records().size(), step.bWritten ? 1u : 0u);
    }
}

TEST_F(LogRecordTest, HandleGoneBeforeTheFlushDropsTheRecord)
{
    {
        CLogRecord record(5, LOG_MODULE_CCR, u"ConfigRepository", 1);
        ASSERT_TRUE(record.IsOpen());
        record << u"built";
        // The handle goes away after the gate has let the record open, so it is Flush that meets
        // the null handle. It must then drop the text and still close the record and release its
        // buffer.
        m_Capture.SetHandleNull(true);
        record.Flush();
        EXPECT_FALSE(record.IsOpen());
        EXPECT_EQ(record.Text(), u""); // released
    }
    m_Capture.SetHandleNull(false);
    EXPECT_TRUE(m_Capture.Records().empty());
}

TEST_F(LogRecordTest, OpenRecordIsFlushedOnceWhenItGoesOutOfScope)
{
    {
        CLogRecord record(5, LOG_MODULE_CCR, u"ConfigRepository", 9);
        record << u"from the destructor";
    }
    {
        CLogRecord record(5, LOG_MODULE_CCR, u"ConfigRepository", 10);
        record << u"flushed";
        record.Flush();
        // The first Flush closed the record, so this one and the destructor have nothing to write;
        // three chances to flush give one record.
        record.Flush();
    }
    EXPECT_EQ(Texts(), (Texts16{u"from the destructor", u"flushed"}));
}

// When the used bytes plus the new piece exceed the capacity, the new capacity is twice that sum;
// otherwise it stays. Nothing is allocated before the first piece.
TEST_F(LogRecordTest, BufferGrowsToTwiceTheNeededBytesOnlyWhenAPieceDoesNotFit)
{
    CLogRecord record(5, LOG_MODULE_CCR, u"ConfigRepository", 1);
    ASSERT_TRUE(record.IsOpen());
    EXPECT_EQ(record.CapacityBytes(), 0u);
    struct Piece {
        std::u16string wstrPiece;
        size_t uiCapacityAfter;
    };
    // Each row builds on the text of the rows before it, so their order is part of the test. The
    // bytes in use before each piece are 0, 6, 14, 16 and 28; the exact fit at 28 shows that no
    // room is kept for a terminator.
    const Piece pieces[] = {
        {u"abc", 12},        // 0 + 6 bytes do not fit: 2 * 6
        {u"defg", 28},       // 6 + 8 = 14 > 12: 2 * 14
        {u"h", 28},          // 16 fits
        {u"ijklmn", 28},     // 28 fits exactly
        {u"o", 60},          // 30 > 28: 2 * 30
    };
    std::u16string wstrExpected;
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(std::string(piece.wstrPiece.begin(), piece.wstrPiece.end()));
        record << piece.wstrPiece;
        wstrExpected += piece.wstrPiece;
        EXPECT_EQ(record.CapacityBytes(), piece.uiCapacityAfter);
        // The whole text is compared after each piece, so content lost while moving to a larger
        // buffer would be seen.
        EXPECT_EQ(record.Text(), wstrExpected);
    }
    record.Flush();
    EXPECT_EQ(record.CapacityBytes(), 0u);
    EXPECT_EQ(Texts(), Texts16{wstrExpected});
}

TEST_F(LogRecordTest, ClosedRecordBuildsNothing)
{
    m_Capture.SetDefaultLevel(0);
    // The constructor applies the gate itself, so a record made without the macro is closed as
    // well.
    CLogRecord record(5, LOG_MODULE_CCR, u"ConfigRepository", 1);
    EXPECT_FALSE(record.IsOpen());
    // Without the macro the operands are evaluated, but a closed record ignores them and allocates
    // no buffer.
    record << u"ignored" << "ignored" << 5u;
    EXPECT_EQ(record.Text(), u"");
    EXPECT_EQ(record.CapacityBytes(), 0u);
    record.Flush();
    EXPECT_TRUE(m_Capture.Records().empty());
}

} // namespace
