// Reference counts and the handle registry under many threads: handles on one
// message shared and destroyed concurrently, independent messages created and
// destroyed concurrently, and two threads racing to destroy one handle value.
// Run under ASan (use after free, leaks) and TSan (data races) in CI.
#include <gtest/gtest.h>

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

} // namespace
