// The record gate's address cache: its answers against those of the log
// library's C functions, level changes under every cached address, and
// records written from several threads while levels change.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "LogRecord.h"
#include "OrvaLog.h"

namespace {

// Names with static storage, as the gate requires. Named arrays are distinct
// objects, so kCcrCopy has LOG_MODULE_CCR's text at another address.
const char16_t kCcrCopy[] = u"Core Config Repository";
const char16_t kCcrLastChar[] = u"Core Config Repositorz";
const char16_t kCcrShorter[] = u"Core Config Repositor";
const char16_t kCcrLonger[] = u"Core Config Repository ";
const char16_t kUnknown[] = u"Gate Test Unknown Module";
const char16_t kEmpty[] = u"";

constexpr uint32_t kMaxLevel = 7;

// The gate as it was before the cache: both C functions for every record.
bool AskTheLibrary(uint32_t uiLevel, const char16_t* pwszModule)
{
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    if (hLog == nullptr)
        return false;
    const uint32_t uiCurrent = Log_GetLogLevel(hLog, pwszModule);
    return uiCurrent != 0 && uiCurrent <= uiLevel;
}

std::string Narrow(const std::u16string& wstr)
{
    return std::string(wstr.begin(), wstr.end()); // the names here are ASCII
}

// A number as the records render it.
std::u16string Hex(uint32_t uiValue)
{
    if (uiValue == 0)
        return u"0";
    std::u16string wstrDigits;
    for (; uiValue != 0; uiValue >>= 4)
        wstrDigits.insert(wstrDigits.begin(), u"0123456789abcdef"[uiValue & 0xF]);
    return u"0x" + wstrDigits;
}

TEST(LogRecordGate, CachedAnswersEqualTheLibrarysForEveryKindOfName)
{
    struct Name {
        const char16_t* pwszModule;
        const char* pszWhat;
    };
    const Name names[] = {
        {LOG_MODULE_CCR, "plug-in name"},
        {kCcrCopy, "same text, other address"},
        {kCcrLastChar, "last character differs"},
        {kCcrShorter, "one character shorter"},
        {kCcrLonger, "one character longer"},
        {LOG_MODULE_UTIL_COMMON, "common utilities"},
        {kUnknown, "unknown name"},
        {kEmpty, "empty name"},
    };
    struct Setting {
        const char* pszName;
        bool bHandleNull;
        bool bHasDefault;
        uint32_t uiDefault;
        std::vector<std::pair<std::u16string, uint32_t>> levels;
        uint32_t expected[8]; // the gate level of each name above; 0: closed
    };
    const Setting settings[] = {
        {"one module lower", false, true, 4, {{LOG_MODULE_CCR, 2}}, {2, 2, 4, 4, 4, 4, 4, 4}},
        {"neighbours and the empty name",
         false,
         true,
         0,
         {{LOG_MODULE_CCR, 3}, {kCcrLastChar, 1}, {kEmpty, 6}, {LOG_MODULE_UTIL_COMMON, 5}},
         {3, 3, 1, 0, 0, 5, 0, 6}},
        {"module off, default high", false, true, 6, {{LOG_MODULE_CCR, 0}, {kCcrLonger, 2}}, {0, 0, 6, 6, 2, 6, 6, 6}},
        {"no handle", true, true, 2, {{LOG_MODULE_CCR, 2}}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.pszName);
        LogCapture capture;
        capture.SetHandleNull(setting.bHandleNull);
        if (setting.bHasDefault)
            capture.SetDefaultLevel(setting.uiDefault);
        for (const auto& [wstrModule, uiLevel] : setting.levels)
            capture.SetLevel(wstrModule, uiLevel);

        std::vector<std::pair<std::u16string, uint32_t>> expectedRecords; // module text, record level
        for (size_t n = 0; n < std::size(names); ++n) {
            SCOPED_TRACE(names[n].pszWhat);
            const uint32_t uiGate = setting.expected[n];
            for (uint32_t uiLevel = 0; uiLevel <= kMaxLevel; ++uiLevel) {
                SCOPED_TRACE(::testing::Message() << "record level " << uiLevel);
                const bool bExpected = uiGate != 0 && uiGate <= uiLevel;
                // Twice: the first may be the one that fills the cache.
                EXPECT_EQ(LogGateIsOpen(uiLevel, names[n].pwszModule), bExpected);
                EXPECT_EQ(LogGateIsOpen(uiLevel, names[n].pwszModule), bExpected);
                EXPECT_EQ(AskTheLibrary(uiLevel, names[n].pwszModule), bExpected);
                ORVA_LOG(uiLevel, names[n].pwszModule, u"LogRecordGate_test") << uiLevel;
                if (bExpected)
                    expectedRecords.emplace_back(names[n].pwszModule, uiLevel);
            }
        }
        const std::vector<CapturedLogRecord> records = capture.Records();
        ASSERT_EQ(records.size(), expectedRecords.size());
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << Narrow(expectedRecords[i].first) << " at "
                                              << expectedRecords[i].second);
            EXPECT_EQ(records[i].wstrModule, expectedRecords[i].first);
            EXPECT_EQ(records[i].uiLevel, expectedRecords[i].second);
            EXPECT_EQ(records[i].wstrText, Hex(expectedRecords[i].second));
        }
    }
}

TEST(LogRecordGate, NullModuleIsAlwaysClosed)
{
    LogCapture capture;
    capture.SetDefaultLevel(1);
    const char16_t* pwszNull = nullptr;
    for (uint32_t uiLevel = 0; uiLevel <= kMaxLevel; ++uiLevel) {
        EXPECT_FALSE(LogGateIsOpen(uiLevel, pwszNull));
        ORVA_LOG(uiLevel, pwszNull, u"LogRecordGate_test") << u"never";
    }
    EXPECT_TRUE(capture.Records().empty());
}

// Once both addresses of one text are cached, every kind of change reaches
// both at the next record, and the end of a capture restores what the
// earlier one said.
TEST(LogRecordGate, LevelChangesReachEveryCachedAddressAtOnce)
{
    LogCapture outer;
    outer.SetDefaultLevel(5);
    outer.SetLevel(LOG_MODULE_CCR, 3);
    auto writeBoth = [](uint32_t uiLevel) {
        ORVA_LOG(uiLevel, LOG_MODULE_CCR, u"LogRecordGate_test") << u"constant";
        ORVA_LOG(uiLevel, kCcrCopy, u"LogRecordGate_test") << u"copy";
    };
    auto texts = [](const LogCapture& capture) {
        std::vector<std::u16string> vec;
        for (const CapturedLogRecord& record : capture.Records())
            vec.push_back(record.wstrText);
        return vec;
    };
    using Texts = std::vector<std::u16string>;
    writeBoth(3); // both addresses cached (or remembered now)
    EXPECT_EQ(texts(outer), (Texts{u"constant", u"copy"}));

    outer.Clear();
    outer.SetLevel(kCcrCopy, 4); // set under the other address's text: the same module
    writeBoth(3);
    EXPECT_EQ(texts(outer), Texts{});
    writeBoth(4);
    EXPECT_EQ(texts(outer), (Texts{u"constant", u"copy"}));

    outer.Clear();
    outer.SetHandleNull(true);
    writeBoth(6);
    outer.SetHandleNull(false);
    EXPECT_EQ(texts(outer), Texts{});
    {
        LogCapture inner;
        inner.SetDefaultLevel(2); // no entry of its own for the module: the default
        writeBoth(2);
        EXPECT_EQ(texts(inner), (Texts{u"constant", u"copy"}));
        inner.Clear();
        inner.SetLevel(LOG_MODULE_CCR, 0);
        writeBoth(6);
        EXPECT_EQ(texts(inner), Texts{});
    }
    writeBoth(3); // the outer capture's level 4 again
    writeBoth(4);
    EXPECT_EQ(texts(outer), (Texts{u"constant", u"copy"}));
}

// The macros nest in an unbraced if / else as a plain statement would.
TEST(LogRecordGate, MacrosKeepTheMeaningOfAnUnbracedIfElse)
{
    LogCapture capture;
    capture.SetDefaultLevel(2);
    for (bool bCondition : {true, false}) {
        if (bCondition)
            ORVA_LOG(5, LOG_MODULE_CCR, u"LogRecordGate_test") << u"then";
        else
            ORVA_TRACE_IN(LOG_MODULE_CCR, u"LogRecordGate_test", u"Else");
    }
    const std::vector<CapturedLogRecord> records = capture.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].wstrText, u"then");
    EXPECT_EQ(records[1].wstrText, u"==> Else,");
}

// Eight threads, each with a module of its own under two addresses, switch
// that module's level between every record while all of them log and the
// default level flips: each thread's records are exactly those its own
// levels let through, in order, and the shared module loses none.
TEST(LogRecordGateConcurrency, EightThreadsLogWhileLevelsChange)
{
    constexpr int kThreads = 8;
    constexpr uint32_t kRecords = 120;
    static const char16_t kWorkers[kThreads][10] = {u"Worker 0", u"Worker 1", u"Worker 2", u"Worker 3",
                                                    u"Worker 4", u"Worker 5", u"Worker 6", u"Worker 7"};
    static const char16_t kWorkerCopies[kThreads][10] = {u"Worker 0", u"Worker 1", u"Worker 2", u"Worker 3",
                                                         u"Worker 4", u"Worker 5", u"Worker 6", u"Worker 7"};
    LogCapture capture;
    capture.SetDefaultLevel(5);
    capture.SetLevel(LOG_MODULE_UTIL_COMMON, 4);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&capture, t] {
            for (uint32_t r = 0; r < kRecords; ++r) {
                // Even records: level 2, the level-3 records pass; odd: 4, they drop.
                capture.SetLevel(kWorkers[t], r % 2 == 0 ? 2 : 4);
                ORVA_LOG(3, kWorkers[t], u"LogRecordGate_test") << r;
                ORVA_LOG(3, kWorkerCopies[t], u"LogRecordGate_test") << r;
                ORVA_LOG(4, LOG_MODULE_UTIL_COMMON, u"LogRecordGate_test") << r;
                ORVA_LOG(3, LOG_MODULE_UTIL_COMMON, u"LogRecordGate_test") << u"below";
                if (t % 2 == 0)
                    capture.SetDefaultLevel(r % 2 == 0 ? 6 : 5); // refreshes every cell
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        std::vector<std::u16string> texts, expected;
        for (const CapturedLogRecord& record : capture.Records(kWorkers[t]))
            texts.push_back(record.wstrText);
        for (uint32_t r = 0; r < kRecords; r += 2) {
            expected.push_back(Hex(r)); // under the constant
            expected.push_back(Hex(r)); // under the copy
        }
        EXPECT_EQ(texts, expected);
    }
    const std::vector<CapturedLogRecord> shared = capture.Records(LOG_MODULE_UTIL_COMMON);
    EXPECT_EQ(shared.size(), static_cast<size_t>(kThreads * kRecords));
    for (const CapturedLogRecord& record : shared)
        ASSERT_EQ(record.uiLevel, 4u);
}

} // namespace
