// The record gate once its address cache or the log library's level cells
// are full: names beyond them are gated by the library's C functions at every
// record, and answer exactly as cached names do, also after level changes.
//
// This file holds one test so that it starts with an empty cache and no
// cells (each test executable is its own process).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LogLevelCell.h"
#include "LogRecord.h"
#include "OrvaLog.h"

namespace {

constexpr size_t kNameChars = 16;
constexpr size_t kFirst = 32;  // cached, each with a cell of its own
constexpr size_t kNoCell = 16; // met after the cells ran out
// Texts of the first group at new addresses: the cache's free entries and
// eight more.
constexpr size_t kCopies = OrvaLogGate::kCacheEntries - kFirst + 8;

// Names with static storage (the gate's requirement), written before their
// first use and never changed.
char16_t g_aFirst[kFirst][kNameChars];
char16_t g_aNoCell[kNoCell][kNameChars];
char16_t g_aCopies[kCopies][kNameChars];

void Name(char16_t* pwszOut, const char* pszPrefix, size_t uiNumber)
{
    const std::string strName = pszPrefix + std::to_string(uiNumber);
    ASSERT_LT(strName.size(), kNameChars);
    for (size_t i = 0; i <= strName.size(); ++i)
        pwszOut[i] = static_cast<char16_t>(strName.c_str()[i]);
}

struct Probe {
    const char16_t* pwszModule;
    bool bCached; // expected to be answered without a library call
};

// Checks every record level against the module's expected level and says how
// many level queries the library saw.
uint64_t CheckGate(LogCapture& capture, const Probe& probe, uint32_t uiGate)
{
    const uint64_t uiBefore = capture.LevelQueries();
    for (uint32_t uiLevel = 0; uiLevel <= 7; ++uiLevel) {
        SCOPED_TRACE(::testing::Message() << "record level " << uiLevel);
        EXPECT_EQ(LogGateIsOpen(uiLevel, probe.pwszModule), uiGate != 0 && uiGate <= uiLevel);
    }
    return capture.LevelQueries() - uiBefore;
}

TEST(LogRecordGateFull, NamesBeyondTheCacheOrTheCellsAskTheLibraryAndAnswerAlike)
{
    static_assert(kFirst + kCopies > OrvaLogGate::kCacheEntries, "the copies must overflow the cache");
    static_assert(kFirst < OrvaLogGate::kCacheEntries, "the first group must fit");
    LogCapture capture;
    capture.SetDefaultLevel(4);

    std::vector<Probe> probes;
    for (size_t i = 0; i < kFirst; ++i) {
        Name(g_aFirst[i], "Full A ", i);
        probes.push_back({g_aFirst[i], true});
    }
    // Seen once each, so they hold entries and cells before the cells run out.
    for (size_t i = 0; i < kFirst; ++i)
        (void)LogGateIsOpen(5, g_aFirst[i]); // only the side effect counts here

    // Use up the remaining cells under names the gate never sees.
    const std::atomic<uint32_t>* pLastCell = nullptr;
    uint32_t uiFillers = 0;
    for (; uiFillers <= LogLevelCellLimit(); ++uiFillers) {
        const std::u16string wstrFiller = u"Cell filler " + std::u16string(1, u'a' + uiFillers % 26) +
                                          std::u16string(1, u'a' + uiFillers / 26);
        const std::atomic<uint32_t>* pCell = LogGetLevelCell(wstrFiller.c_str());
        if (pCell == nullptr)
            break;
        pLastCell = pCell;
    }
    ASSERT_EQ(uiFillers, LogLevelCellLimit() - kFirst);
    ASSERT_NE(pLastCell, nullptr);
    EXPECT_NE(LogGetLevelCell(g_aFirst[0]), nullptr); // known texts keep their cells
    EXPECT_EQ(LogGetLevelCell(g_aFirst[0]), LogGetLevelCell(u"Full A 0"));

    // New texts get no cell: they take no entry and ask the library each time.
    for (size_t i = 0; i < kNoCell; ++i) {
        Name(g_aNoCell[i], "Full B ", i);
        probes.push_back({g_aNoCell[i], false});
    }
    // Known texts at new addresses share the cells and fill the cache; the
    // last ones find it full.
    for (size_t i = 0; i < kCopies; ++i) {
        Name(g_aCopies[i], "Full A ", i % kFirst);
        probes.push_back({g_aCopies[i], kFirst + i < OrvaLogGate::kCacheEntries});
    }

    // Every name has a level of its own, 0 to 6; then every level moves.
    for (uint32_t uiShift : {0u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "shift " << uiShift);
        for (size_t i = 0; i < kFirst; ++i)
            capture.SetLevel(g_aFirst[i], static_cast<uint32_t>((i + uiShift) % 7));
        for (size_t i = 0; i < kNoCell; ++i)
            capture.SetLevel(g_aNoCell[i], static_cast<uint32_t>((i + 5 + uiShift) % 7));
        for (const Probe& probe : probes) {
            const std::u16string wstrText = probe.pwszModule;
            SCOPED_TRACE(std::string(wstrText.begin(), wstrText.end()));
            const uint32_t uiGate = Log_GetLogLevel(Log_GetDefaultHandle(), probe.pwszModule);
            const uint64_t uiQueries = CheckGate(capture, probe, uiGate);
            EXPECT_EQ(uiQueries, probe.bCached ? 0u : 8u);
        }
    }

    // Both kinds also see the handle go.
    capture.SetHandleNull(true);
    for (const Probe& probe : probes)
        EXPECT_FALSE(LogGateIsOpen(7, probe.pwszModule));
    capture.SetHandleNull(false);

    // And both kinds write their records.
    capture.Clear();
    capture.SetDefaultLevel(1);
    ORVA_LOG(7, g_aFirst[1], u"LogRecordGateFull_test") << u"cached";
    ORVA_LOG(7, g_aNoCell[2], u"LogRecordGateFull_test") << u"no cell";
    ORVA_LOG(7, g_aCopies[kCopies - 1], u"LogRecordGateFull_test") << u"cache full";
    const std::vector<CapturedLogRecord> records = capture.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].wstrModule, u"Full A 1");
    EXPECT_EQ(records[1].wstrModule, u"Full B 2");
    const std::string strLast = "Full A " + std::to_string((kCopies - 1) % kFirst);
    EXPECT_EQ(records[2].wstrModule, std::u16string(strLast.begin(), strLast.end()));
    EXPECT_EQ(records[2].wstrText, u"cache full");
}

} // namespace
