// The level cells of the log library: one per module text, always what
// Log_GetDefaultHandle and Log_GetLogLevel decide together, updated before
// any level change returns.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LogLevelCell.h"
#include "OrvaLog.h"

namespace {

// Checks the level cells from two sides: which pointer a module text yields, and which value that
// pointer shows as levels change. The second test fetches its cell pointers once and then reads
// only through them while two nested LogCapture objects override levels, so it also proves that a
// cell stays in place and is updated there. Expected recomputes the answer through the C functions
// for comparison.
const char16_t kCcr[] = u"Core Config Repository";
const char16_t kUtil[] = u"Util COMMON";
const char16_t kOther[] = u"Level Cell Other";

// Relaxed order is enough because only the number itself is checked; no other data is read on the
// strength of it.
uint32_t Value(const std::atomic<uint32_t>* pCell)
{
    return pCell->load(std::memory_order_relaxed);
}

// What the cell must hold: the two C functions' joint answer.
uint32_t Expected(const char16_t* pwszModule)
{
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    return hLog == nullptr ? 0 : Log_GetLogLevel(hLog, pwszModule);
}

TEST(LogLevelCell, OneCellPerTextWhateverTheAddress)
{
    const std::atomic<uint32_t>* pCcr = LogGetLevelCell(kCcr);
    ASSERT_NE(pCcr, nullptr);
    const std::u16string wstrCopy(kCcr); // same text on the heap
    EXPECT_EQ(LogGetLevelCell(wstrCopy.c_str()), pCcr);
    EXPECT_EQ(LogGetLevelCell(u"Core Config Repository"), pCcr);

    // Near misses of the same name: last letter changed, one letter short, one space too many, and
    // the empty text, which is a module text like the others.
    const char16_t* const neighbours[] = {u"Core Config Repositorz", u"Core Config Repositor",
                                          u"Core Config Repository ", u""};
    std::vector<const std::atomic<uint32_t>*> cells{pCcr};
    for (const char16_t* pwszName : neighbours) {
        const std::atomic<uint32_t>* pCell = LogGetLevelCell(pwszName);
        ASSERT_NE(pCell, nullptr);
        // Comparing with each earlier cell makes all five pairwise distinct, not just different
        // from the first.
        for (const std::atomic<uint32_t>* pSeen : cells)
            EXPECT_NE(pCell, pSeen);
        cells.push_back(pCell);
    }
    // Null, unlike the empty text, has no cell.
    EXPECT_EQ(LogGetLevelCell(nullptr), nullptr);
}

TEST(LogLevelCell, FollowsEveryCaptureChangeBeforeTheCallReturns)
{
    const std::atomic<uint32_t>* pCcr = LogGetLevelCell(kCcr);
    const std::atomic<uint32_t>* pUtil = LogGetLevelCell(kUtil);
    const std::atomic<uint32_t>* pOther = LogGetLevelCell(kOther);
    ASSERT_NE(pCcr, nullptr);
    ASSERT_NE(pUtil, nullptr);
    ASSERT_NE(pOther, nullptr);
    // Read before any capture exists, since the configured levels depend on the environment the
    // test runs in.
    const uint32_t uiConfiguredCcr = Expected(kCcr);
    const uint32_t uiConfiguredOther = Expected(kOther);
    EXPECT_EQ(Value(pCcr), uiConfiguredCcr);
    {
        LogCapture outer;
        outer.SetLevel(kCcr, 2);
        EXPECT_EQ(Value(pCcr), 2u);
        EXPECT_EQ(Value(pOther), uiConfiguredOther);
        // The default reaches only modules without a level of their own: kCcr keeps 2, the other
        // two go to 6.
        outer.SetDefaultLevel(6);
        EXPECT_EQ(Value(pCcr), 2u);
        EXPECT_EQ(Value(pUtil), 6u);
        EXPECT_EQ(Value(pOther), 6u);
        // Level 0 is an override like any other, so kUtil does not fall back to the default 6.
        outer.SetLevel(kUtil, 0);
        EXPECT_EQ(Value(pUtil), 0u);
        // A null handle outranks the levels but does not erase them: kCcr reads 0 here and 2 again
        // afterwards.
        outer.SetHandleNull(true);
        EXPECT_EQ(Value(pCcr), 0u);
        EXPECT_EQ(Value(pOther), 0u);
        outer.SetHandleNull(false);
        EXPECT_EQ(Value(pCcr), 2u);
        {
            LogCapture inner; // its own overrides only: none yet
            EXPECT_EQ(Value(pCcr), uiConfiguredCcr);
            EXPECT_EQ(Value(pOther), uiConfiguredOther);
            // The outer capture's level 2 for kCcr plays no part while the inner one decides, so
            // the inner default applies.
            inner.SetDefaultLevel(3);
            EXPECT_EQ(Value(pCcr), 3u);
        }
        // The end of the inner scope brings back the outer overrides, not the configured levels.
        EXPECT_EQ(Value(pCcr), 2u);
        EXPECT_EQ(Value(pUtil), 0u);
        EXPECT_EQ(Value(pOther), 6u);
        // A cell made while the capture decides starts with its answer.
        const std::atomic<uint32_t>* pLate = LogGetLevelCell(u"Level Cell Late");
        ASSERT_NE(pLate, nullptr);
        EXPECT_EQ(Value(pLate), 6u);
        for (const char16_t* pwszModule : {kCcr, kUtil, kOther})
            EXPECT_EQ(Value(LogGetLevelCell(pwszModule)), Expected(pwszModule));
    }
    EXPECT_EQ(Value(pCcr), uiConfiguredCcr);
    EXPECT_EQ(Value(pOther), uiConfiguredOther);
}

} // namespace
