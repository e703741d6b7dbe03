// LogCapture: records kept in memory, level and handle overrides, query
// counters, nesting and use from several threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "LogCapture.h"
#include "OrvaLog.h"

namespace {

const char16_t kCcr[] = u"Core Config Repository";
const char16_t kUtil[] = u"Util COMMON";

void Flush(const char16_t* pwszModule, uint32_t uiLevel, const std::u16string& wstrText)
{
    Log_Flush(Log_GetDefaultHandle(), pwszModule, uiLevel, u"LogCapture_test", 7, wstrText.data(),
              static_cast<uint32_t>(wstrText.size() * sizeof(char16_t)));
}

// Reduces records to their texts, so order and count can be checked in one comparison.
std::vector<std::u16string> Texts(const std::vector<CapturedLogRecord>& records)
{
    std::vector<std::u16string> texts;
    for (const CapturedLogRecord& record : records)
        texts.push_back(record.wstrText);
    return texts;
}

// Flush does not ask for the level first, so records of level 5, 3 and 2 are all kept, whatever is
// configured.
TEST(LogCapture, KeepsRecordsInOrderFiltersByModuleAndClears)
{
    LogCapture capture;
    Flush(kCcr, 5, u"one");
    Flush(kUtil, 3, u"two");
    Flush(kCcr, 2, u"three");

    const std::vector<CapturedLogRecord> records = capture.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].uiLevel, 3u);
    EXPECT_EQ(records[1].wstrModule, kUtil);
    EXPECT_EQ(records[1].wstrSource, u"LogCapture_test");
    EXPECT_EQ(records[1].uiLine, 7u);
    EXPECT_EQ(Texts(capture.Records(kCcr)), (std::vector<std::u16string>{u"one", u"three"}));
    EXPECT_EQ(Texts(capture.Records(kUtil)), (std::vector<std::u16string>{u"two"}));

    // Clear drops what was kept but does not end the capture, as the next record shows.
    capture.Clear();
    EXPECT_TRUE(capture.Records().empty());
    Flush(kCcr, 5, u"four");
    EXPECT_EQ(Texts(capture.Records()), (std::vector<std::u16string>{u"four"}));
}

TEST(LogCapture, LevelOverridesApplyPerModuleThenDefaultAndEndWithTheCapture)
{
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    // Read before any capture exists, as the baseline for modules without an override and for the
    // state after the capture.
    const uint32_t uiConfiguredCcr = Log_GetLogLevel(hLog, kCcr);
    const uint32_t uiConfiguredUtil = Log_GetLogLevel(hLog, kUtil);
    {
        LogCapture capture;
        EXPECT_EQ(Log_GetLogLevel(hLog, kCcr), uiConfiguredCcr);
        capture.SetLevel(kCcr, 2);
        EXPECT_EQ(Log_GetLogLevel(hLog, kCcr), 2u);
        EXPECT_EQ(Log_GetLogLevel(hLog, kUtil), uiConfiguredUtil);
        // The default reaches only modules without a level of their own: kCcr stays at 2 while
        // kUtil drops to 0.
        capture.SetDefaultLevel(0);
        EXPECT_EQ(Log_GetLogLevel(hLog, kCcr), 2u);
        EXPECT_EQ(Log_GetLogLevel(hLog, kUtil), 0u);
        // A second SetLevel for the same module replaces the first.
        capture.SetLevel(kCcr, 0);
        EXPECT_EQ(Log_GetLogLevel(hLog, kCcr), 0u);
        // Overrides never make a bad handle or module answer anything but 0.
        EXPECT_EQ(Log_GetLogLevel(nullptr, kUtil), 0u);
        // Raised from 0, so the 0 answered for a null module cannot simply be the default level.
        capture.SetDefaultLevel(3);
        EXPECT_EQ(Log_GetLogLevel(hLog, nullptr), 0u);
    }
    EXPECT_EQ(Log_GetLogLevel(hLog, kCcr), uiConfiguredCcr);
    EXPECT_EQ(Log_GetLogLevel(hLog, kUtil), uiConfiguredUtil);
}

TEST(LogCapture, HandleCanBeSwitchedOffAndOn)
{
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    {
        LogCapture capture;
        capture.SetHandleNull(true);
        EXPECT_EQ(Log_GetDefaultHandle(), nullptr);
        capture.SetHandleNull(false);
        EXPECT_EQ(Log_GetDefaultHandle(), hLog);
        // Left switched off on purpose: the check after the block shows that the end of the
        // capture alone brings the handle back.
        capture.SetHandleNull(true);
    }
    EXPECT_EQ(Log_GetDefaultHandle(), hLog);
}

TEST(LogCapture, CountsEveryQueryFromItsStart)
{
    {
        // Its queries are its own; the counters of the next capture still start at 0.
        LogCapture earlier;
        Log_GetDefaultHandle();
        Log_GetLogLevel(nullptr, kCcr);
    }
    LogCapture capture;
    EXPECT_EQ(capture.HandleQueries(), 0u);
    EXPECT_EQ(capture.LevelQueries(), 0u);
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    Log_GetLogLevel(hLog, kCcr);
    Log_GetLogLevel(nullptr, kCcr); // counted too: it is a call all the same
    Log_GetLogLevel(hLog, nullptr);
    capture.SetHandleNull(true);
    Log_GetDefaultHandle();
    // The query answered with null counts as well, which makes two.
    EXPECT_EQ(capture.HandleQueries(), 2u);
    // One valid query, one with a null handle and one with a null module.
    EXPECT_EQ(capture.LevelQueries(), 3u);
}

// Captures nest like a stack: the newest one alone receives records, answers level queries and
// counts them, and when it ends the one before takes over with its overrides and records intact.
TEST(LogCapture, LaterCaptureIsTheTargetUntilItEnds)
{
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    const uint32_t uiConfigured = Log_GetLogLevel(hLog, kCcr);
    LogCapture outer;
    outer.SetLevel(kCcr, 2);
    Flush(kCcr, 5, u"to outer");
    {
        LogCapture inner;
        // The outer capture's overrides do not reach through the inner one.
        EXPECT_EQ(Log_GetLogLevel(hLog, kCcr), uiConfigured);
        inner.SetLevel(kCcr, 4);
        EXPECT_EQ(Log_GetLogLevel(hLog, kCcr), 4u);
        Flush(kCcr, 5, u"to inner");
        EXPECT_EQ(Texts(inner.Records()), (std::vector<std::u16string>{u"to inner"}));
        // The two level checks made inside this block.
        EXPECT_EQ(inner.LevelQueries(), 2u);
    }
    EXPECT_EQ(Log_GetLogLevel(hLog, kCcr), 2u);
    Flush(kCcr, 5, u"to outer again");
    EXPECT_EQ(Texts(outer.Records()), (std::vector<std::u16string>{u"to outer", u"to outer again"}));
    // Only the query made after the inner capture ended. The one for uiConfigured came before the
    // outer capture existed, and the inner capture counted its own two.
    EXPECT_EQ(outer.LevelQueries(), 1u);
}

TEST(LogCapture, RecordsAndCountsFromManyThreads)
{
    constexpr int kThreads = 8;
    constexpr int kRecords = 200;
    LogCapture capture;
    // Makes every level query answer 5, so no thread skips its flush because of the configured
    // level.
    capture.SetDefaultLevel(5);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the threads are running.
        threads.emplace_back([t] {
            for (int r = 0; r < kRecords; ++r) {
                LOG_HANDLE hLog = Log_GetDefaultHandle();
                // The line number serves as a unique id from 0 to 1599: thread 3 with r = 10
                // writes 3 * 200 + 10 = 610. The length 2 is the single char16_t in bytes.
                if (Log_GetLogLevel(hLog, kCcr) != 0)
                    Log_Flush(hLog, kCcr, 5, u"T", static_cast<uint32_t>(t * kRecords + r), u"x", 2);
            }
        });
    }
    // All threads must have finished before the counters and records are read.
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(capture.HandleQueries(), static_cast<uint64_t>(kThreads * kRecords));
    EXPECT_EQ(capture.LevelQueries(), static_cast<uint64_t>(kThreads * kRecords));
    const std::vector<CapturedLogRecord> records = capture.Records();
    ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kRecords));
    // One counter per id. With 1600 records in total, a count of exactly 1 everywhere means none
    // was lost, doubled or garbled, and at() throws on an id out of range instead of writing past
    // the end.
    std::vector<int> seen(kThreads * kRecords, 0);
    for (const CapturedLogRecord& record : records)
        ++seen.at(record.uiLine);
    for (int n : seen)
        ASSERT_EQ(n, 1);
}

} // namespace
