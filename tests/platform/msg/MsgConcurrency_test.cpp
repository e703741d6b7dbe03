// Reference counts and the handle registry under many threads: handles on one
// message shared and destroyed concurrently, independent messages created and
// destroyed concurrently, two threads racing to destroy one handle value,
// handles made on one thread and destroyed on another, one thread holding
// more live handles than one part of the table has slots, and a message
// taken over while other threads drop their last shares of it.
// Run under ASan (use after free, leaks) and TSan (data races) in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "MsgTestModel.h"
#include "ORVA_Msg.h"

using namespace msgtest;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 2000;

TEST(MsgConcurrency, ThreadsShareAndDestroyHandlesOnOneMessage) {
    MsgDataHandle hOrig{};
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(1, &hOrig));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hOrig, 1, 42));
    // Each thread starts with a share of its own, so the original may die
    // while they run; the last destroy (whichever thread) frees the message.
    std::vector<MsgDataHandle> starts(kThreads);
    for (auto& hStart : starts) ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hOrig, &hStart));
    std::atomic<int> nFailures{0};
    std::atomic<bool> bGo{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!bGo.load()) std::this_thread::yield();
            MsgDataHandle hMine = starts[t];
            for (int i = 0; i < kRounds; ++i) {
                MsgDataHandle hShare{};
                uint32_t uiValue = 0;
                if (ORVA_Msg_ShareDataHandle(hMine, &hShare) != ORVA_MSG_OK) ++nFailures;
                if (ORVA_Msg_GetUInt32At(hShare, 1, 0, &uiValue) != ORVA_MSG_OK || uiValue != 42) ++nFailures;
                // Alternate which handle survives, so every slot gets reused.
                MsgDataHandle* phDrop = (i % 2 == 0) ? &hMine : &hShare;
                if (ORVA_Msg_DestroyDataHandle(phDrop) != ORVA_MSG_OK) ++nFailures;
                if (i % 2 == 0) hMine = hShare;
            }
            if (ORVA_Msg_DestroyDataHandle(&hMine) != ORVA_MSG_OK) ++nFailures;
        });
    }
    bGo = true;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_DestroyDataHandle(&hOrig));
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(0, nFailures.load());
}

// Readers read their share and drop it while the owner takes the message
// over and changes it: whether Take saw them gone (and moved the handle) or
// not (and copied), the owner's changes come after their reads, and the
// message is freed exactly once.
TEST(MsgConcurrency, TakeWhileOtherThreadsDropTheirShares) {
    constexpr int kReaders = 3;
    std::atomic<int> nFailures{0};
    for (int iRound = 0; iRound < 300; ++iRound) {
        MsgDataHandle hOwn{};
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(1, &hOwn));
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hOwn, 1, 42));
        std::vector<MsgDataHandle> shares(kReaders);
        for (auto& hShare : shares) ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hOwn, &hShare));
        std::vector<std::thread> readers;
        for (int t = 0; t < kReaders; ++t) {
            readers.emplace_back([&, t] {
                uint32_t uiValue = 0;
                if (ORVA_Msg_GetUInt32At(shares[t], 1, 0, &uiValue) != ORVA_MSG_OK || uiValue != 42) ++nFailures;
                if (ORVA_Msg_DestroyDataHandle(&shares[t]) != ORVA_MSG_OK) ++nFailures;
            });
        }
        // The owner changes nothing before its Take: only then is the
        // message (or its copy) the owner's alone.
        MsgDataHandle hTaken{};
        if (ORVA_Msg_TakeDataHandle(&hOwn, &hTaken) != ORVA_MSG_OK) ++nFailures;
        if (ORVA_Msg_PutUInt32(hTaken, 1, 43) != ORVA_MSG_OK) ++nFailures;
        for (auto& thread : readers) thread.join();
        if (ORVA_Msg_DestroyDataHandle(&hTaken) != ORVA_MSG_OK) ++nFailures;
    }
    EXPECT_EQ(0, nFailures.load());
}

TEST(MsgConcurrency, ThreadsCreateAndDestroyIndependentMessages) {
    std::atomic<int> nFailures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds / 4; ++i) {
                MsgDataHandle h{}, hChild{}, hDup{};
                uint32_t uiValue = 0;
                if (ORVA_Msg_CreateDataHandle(t, &h) != ORVA_MSG_OK) ++nFailures;
                if (ORVA_Msg_CreateDataHandle(7, &hChild) != ORVA_MSG_OK) ++nFailures;
                ORVA_Msg_PutUInt32(hChild, 1, static_cast<uint32_t>(i));
                ORVA_Msg_PutData(h, hChild);
                ORVA_Msg_DuplicateDataHandle(h, &hDup);
                ORVA_Msg_DestroyDataHandle(&h); // the copy must not depend on the original
                if (ORVA_Msg_GetDataAt(hDup, 7, 0, &hChild) != ORVA_MSG_OK) ++nFailures;
                if (ORVA_Msg_GetUInt32At(hChild, 1, 0, &uiValue) != ORVA_MSG_OK || uiValue != uint32_t(i)) ++nFailures;
                ORVA_Msg_DestroyDataHandle(&hDup);
                ORVA_Msg_DestroyDataHandle(&hChild); // keeps the nested message alive until here
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(0, nFailures.load());
}

// A handle value copied to two threads and destroyed in both (a caller bug)
// releases its reference once: exactly one destroy succeeds.
TEST(MsgConcurrency, RacingDestroysOfOneHandleReleaseOnce) {
    ScopedMsg hKeep(1);
    for (int i = 0; i < 200; ++i) {
        MsgDataHandle hShare{};
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hKeep.get(), &hShare));
        std::atomic<int> nSucceeded{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, hCopy = hShare]() mutable {
                if (ORVA_Msg_DestroyDataHandle(&hCopy) == ORVA_MSG_OK) ++nSucceeded;
            });
        }
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(1, nSucceeded.load());
    }
    uint32_t uiName = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(hKeep.get(), &uiName)); // over-release would have freed it
}

// Every thread makes handles and passes them on; the next thread reads and
// destroys them, so each destroy and each later stale use comes from a thread
// other than the one that created the handle.
TEST(MsgConcurrency, HandlesMadeOnOneThreadAreDestroyedOnAnother) {
    constexpr int kPerThread = 300;
    std::vector<std::vector<MsgDataHandle>> made(kThreads, std::vector<MsgDataHandle>(kPerThread));
    std::atomic<int> nFailures{0};
    {
        std::vector<std::thread> makers;
        for (int t = 0; t < kThreads; ++t) {
            makers.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    if (ORVA_Msg_CreateDataHandle(static_cast<uint32_t>(t), &made[t][i]) != ORVA_MSG_OK) ++nFailures;
                    ORVA_Msg_PutUInt32(made[t][i], 1, static_cast<uint32_t>(i));
                }
            });
        }
        for (auto& thread : makers) thread.join();
    }
    ASSERT_EQ(0, nFailures.load());
    std::vector<std::thread> destroyers;
    for (int t = 0; t < kThreads; ++t) {
        destroyers.emplace_back([&, t] {
            std::vector<MsgDataHandle>& theirs = made[(t + 1) % kThreads];
            const uint32_t uiOwner = static_cast<uint32_t>((t + 1) % kThreads);
            for (int i = 0; i < kPerThread; ++i) {
                uint32_t uiName = 0, uiValue = 0;
                if (ORVA_Msg_GetNameID(theirs[i], &uiName) != ORVA_MSG_OK || uiName != uiOwner) ++nFailures;
                if (ORVA_Msg_GetUInt32At(theirs[i], 1, 0, &uiValue) != ORVA_MSG_OK || uiValue != uint32_t(i))
                    ++nFailures;
                MsgDataHandle hStale = theirs[i];
                if (ORVA_Msg_DestroyDataHandle(&theirs[i]) != ORVA_MSG_OK) ++nFailures;
                // Freed slots are reused by this thread at once; the stale
                // value must reach neither the old message nor a new one.
                MsgDataHandle hNew{};
                if (ORVA_Msg_CreateDataHandle(99, &hNew) != ORVA_MSG_OK) ++nFailures;
                if (ORVA_Msg_GetNameID(hStale, &uiName) != ORVA_MSG_E_INVALIDARG) ++nFailures;
                if (ORVA_Msg_DestroyDataHandle(&hStale) != ORVA_MSG_E_INVALIDARG) ++nFailures;
                if (ORVA_Msg_DestroyDataHandle(&hNew) != ORVA_MSG_OK) ++nFailures;
            }
        });
    }
    for (auto& thread : destroyers) thread.join();
    EXPECT_EQ(0, nFailures.load());
}

// More live handles on one thread than one part of the table holds (64K):
// creation goes on in the other parts, and every handle stays distinct,
// resolvable and destroyable once.
TEST(MsgConcurrency, OneThreadMayHoldMoreHandlesThanOnePartOfTheTable) {
    constexpr uint32_t kHandles = (1u << 16) + 1000;
    ScopedMsg hMessage(5);
    std::vector<MsgDataHandle> handles(kHandles);
    std::vector<uint64_t> keys(kHandles);
    for (uint32_t i = 0; i < kHandles; ++i) {
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hMessage.get(), &handles[i])) << i;
        keys[i] = handles[i].ullRef;
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys.end(), std::adjacent_find(keys.begin(), keys.end()));
    uint32_t uiName = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(handles.front(), &uiName));
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(handles.back(), &uiName));
    EXPECT_EQ(5u, uiName);
    for (MsgDataHandle& h : handles) {
        MsgDataHandle hCopy = h;
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_DestroyDataHandle(&h));
        ASSERT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_DestroyDataHandle(&hCopy));
    }
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(hMessage.get(), &uiName)); // shares released exactly once each
}

} // namespace
