// The C functions of the log library in this process: handle, argument
// checks and what Log_Flush hands on (seen through a LogCapture).
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "OrvaLog.h"

namespace {

// Calls the C functions directly and checks two things: the value each call returns, and the
// records a LogCapture has collected by then. A capture has to exist before the flushes it is to
// see. Records are compared by position, so the expected table follows the order of the calls.
const char16_t kModule[] = u"Core Config Repository";

TEST(OrvaLog, HandleIsStableAcrossCalls)
{
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    // Needs at least one module switched on in the environment, as there is no handle otherwise.
    ASSERT_NE(hLog, nullptr);
    EXPECT_EQ(Log_GetDefaultHandle(), hLog);
}

TEST(OrvaLog, NullOrForeignArgumentsAreOffAndNotDereferenced)
{
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    // A readable address that the library never handed out, so only a check of the handle's value
    // can refuse it.
    int iForeign = 0;
    LOG_HANDLE hForeign = &iForeign;
    EXPECT_EQ(Log_GetLogLevel(nullptr, kModule), 0u);
    EXPECT_EQ(Log_GetLogLevel(hForeign, kModule), 0u);
    EXPECT_EQ(Log_GetLogLevel(hLog, nullptr), 0u);

    LogCapture capture;
    EXPECT_EQ(Log_Flush(nullptr, kModule, 5, u"Src", 1, u"x", 2), -1);
    EXPECT_EQ(Log_Flush(hForeign, kModule, 5, u"Src", 1, u"x", 2), -1);
    // Refused calls return -1 and also hand nothing on.
    EXPECT_TRUE(capture.Records().empty());
}

TEST(OrvaLog, FlushHandsOnWhatTheCallerPassed)
{
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    LogCapture capture;
    // A low surrogate and then a high one, so they form no pair. The array has no terminator; its
    // length comes only from the byte count, 3 units = 6 bytes.
    const char16_t awszBroken[] = {u'a', 0xDC00, 0xD800};
    EXPECT_EQ(Log_Flush(hLog, kModule, 5, u"ConfigRepository", 120, u"text", 8), 0);
    EXPECT_EQ(Log_Flush(hLog, kModule, 2, u"ConfigRepository", 121, nullptr, 0), 0);
    EXPECT_EQ(Log_Flush(hLog, kModule, 3, u"ConfigRepository", 122, nullptr, 8), 0); // count without text
    // 5 bytes hold two whole units, so the text arrives as "od" while the record still reports the
    // 5 bytes passed.
    EXPECT_EQ(Log_Flush(hLog, kModule, 4, u"ConfigRepository", 123, u"odd", 5), 0);  // last byte dropped
    EXPECT_EQ(Log_Flush(hLog, kModule, 5, u"ConfigRepository", 124, awszBroken, 6), 0);
    // Null names are accepted and arrive as empty strings.
    EXPECT_EQ(Log_Flush(hLog, nullptr, 6, nullptr, 125, u"no names", 16), 0);

    struct Expected {
        uint32_t uiLevel;
        std::u16string wstrModule, wstrSource;
        uint32_t uiLine;
        std::u16string wstrText;
        // Tells null text from empty text, since wstrText is empty for both.
        bool bNullText;
        uint32_t uiTextBytes;
    };
    const std::vector<Expected> expected = {
        {5, kModule, u"ConfigRepository", 120, u"text", false, 8},
        {2, kModule, u"ConfigRepository", 121, u"", true, 0},
        {3, kModule, u"ConfigRepository", 122, u"", true, 8},
        {4, kModule, u"ConfigRepository", 123, u"od", false, 5},
        {5, kModule, u"ConfigRepository", 124, std::u16string(awszBroken, 3), false, 6},
        {6, u"", u"", 125, u"no names", false, 16},
    };
    const std::vector<CapturedLogRecord> records = capture.Records();
    // Guards the indexing in the loop and records[4] after it.
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].uiLevel, expected[i].uiLevel);
        EXPECT_EQ(records[i].wstrModule, expected[i].wstrModule);
        EXPECT_EQ(records[i].wstrSource, expected[i].wstrSource);
        EXPECT_EQ(records[i].uiLine, expected[i].uiLine);
        EXPECT_EQ(records[i].wstrText, expected[i].wstrText);
        EXPECT_EQ(records[i].bNullText, expected[i].bNullText);
        EXPECT_EQ(records[i].uiTextBytes, expected[i].uiTextBytes);
    }
    // The capture keeps the broken UTF-16 as passed; Utf8Text turns each lone surrogate into
    // U+FFFD, EF BF BD in UTF-8.
    EXPECT_EQ(records[4].Utf8Text(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
