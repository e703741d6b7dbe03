// The shared hold of a store file's lock: the first batch of a burst takes
// the file lock and runs the freshness step before anyone joins, later
// batches join without either, the last one out releases it; an exclusive
// holder waits for the burst to drain and keeps new batches out; a burst
// past its time takes no new batches until it drained. Whether the file lock
// is held is asked of a second OsFileLock (flock locks of two descriptors of
// one process exclude each other, as those of two processes do).
#include "store/StoreLockHold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "OsFileLock.h"
#include "TestWorkDir.h"

namespace {

class CountingStep final : public StoreLockHold::IOnLocked {
public:
    explicit CountingStep(std::function<void()> fn = nullptr) : m_fn(std::move(fn)) {}
    void OnLocked() override {
        ++m_iCalls;
        if (m_fn) m_fn();
    }
    int Calls() const { return m_iCalls.load(); }

private:
    std::function<void()> m_fn;
    std::atomic<int> m_iCalls{0};
};

class StoreLockHoldTest : public ::testing::Test {
protected:
    std::u16string LockPath() const { return m_Dir.WPath() + u"\\.store.cfg.lock"; }
    // Whether anyone holds the file lock (without waiting).
    bool FileLocked() const {
        OsFileLock probe;
        return !probe.TryLock(LockPath());
    }
    // Lets other threads run for a moment, so that one that is about to
    // block has blocked (nothing here depends on how long it takes).
    static void LetOthersRun() {
        for (int i = 0; i < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    TestWorkDir m_Dir;
};

TEST_F(StoreLockHoldTest, TheFirstOfABurstLocksAndChecksTheLastOneOutReleases) {
    StoreLockHold hold(LockPath());
    CountingStep step;
    EXPECT_FALSE(hold.IsHeld());
    ASSERT_TRUE(hold.Join(step));
    EXPECT_TRUE(hold.IsHeld());
    EXPECT_TRUE(FileLocked());
    EXPECT_TRUE(hold.TakesNewBatches());
    ASSERT_TRUE(hold.Join(step));
    EXPECT_EQ(step.Calls(), 1) << "a batch that joins a burst checks nothing";
    hold.Leave();
    EXPECT_TRUE(FileLocked());
    hold.Leave();
    EXPECT_FALSE(hold.IsHeld());
    EXPECT_FALSE(FileLocked());

    // The next burst checks again.
    ASSERT_TRUE(hold.Join(step));
    EXPECT_EQ(step.Calls(), 2);
    hold.Leave();
}

// The freshness step reloads the store; a batch that joined before it ended
// could change the document the reload then replaces.
TEST_F(StoreLockHoldTest, NoConcurrentBatchJoinsBeforeTheFirstOnesCheckEnded) {
    StoreLockHold hold(LockPath());
    std::atomic<bool> bCheckDone{false};
    bool bSawCheckDone = false;
    CountingStep step;
    std::thread joiner;
    // The second batch comes while the first one's check runs.
    CountingStep slowStep([&] {
        joiner = std::thread([&] {
            if (hold.Join(step)) {
                bSawCheckDone = bCheckDone.load();
                hold.Leave();
            }
        });
        LetOthersRun();
        bCheckDone = true;
    });
    ASSERT_TRUE(hold.Join(slowStep));
    joiner.join();
    hold.Leave();
    EXPECT_TRUE(bSawCheckDone);
    EXPECT_EQ(step.Calls(), 0);
}

TEST_F(StoreLockHoldTest, AnotherHolderOfTheFileLockKeepsTheBurstWaiting) {
    StoreLockHold hold(LockPath());
    CountingStep step;
    OsFileLock other; // another process, or a store of its own in this one
    ASSERT_TRUE(other.Lock(LockPath()));
    std::atomic<bool> bReleased{false};
    bool bJoinedAfterRelease = false;
    std::thread joiner([&] {
        if (hold.Join(step)) {
            bJoinedAfterRelease = bReleased.load();
            hold.Leave();
        }
    });
    LetOthersRun();
    bReleased = true;
    other.Unlock();
    joiner.join();
    EXPECT_TRUE(bJoinedAfterRelease);
    EXPECT_EQ(step.Calls(), 1);
}

// An import must not land between a shared save's print and its write: it
// waits until the burst drained, and batches that come meanwhile wait for it.
TEST_F(StoreLockHoldTest, AnExclusiveHolderWaitsForTheBurstAndKeepsConcurrentBatchesOut) {
    StoreLockHold hold(LockPath());
    CountingStep step;
    ASSERT_TRUE(hold.Join(step));
    std::atomic<int> iOrder{0};
    int iExclusiveIn = 0, iLateIn = 0;
    std::thread exclusive([&] {
        if (!hold.LockExclusive()) return;
        iExclusiveIn = ++iOrder;
        LetOthersRun();
        hold.UnlockExclusive();
    });
    // The exclusive holder waits now.
    for (int i = 0; i < 20000 && hold.TakesNewBatches(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(hold.TakesNewBatches());
    std::thread late([&] {
        if (!hold.Join(step)) return;
        iLateIn = ++iOrder;
        hold.Leave();
    });
    LetOthersRun();
    const int iLeft = ++iOrder;
    hold.Leave();
    exclusive.join();
    late.join();
    EXPECT_EQ(iLeft, 1);
    EXPECT_EQ(iExclusiveIn, 2);
    EXPECT_EQ(iLateIn, 3);
    EXPECT_EQ(step.Calls(), 2) << "the late batch starts a burst of its own";
    EXPECT_FALSE(hold.IsHeld());
    EXPECT_FALSE(FileLocked());
}

// With no time allowed, a burst takes nobody once it began: the second batch
// waits for the first to leave and starts a burst of its own (with its own
// check), which lets other processes in between.
TEST_F(StoreLockHoldTest, ABurstPastItsTimeDrainsBeforeNewBatchesJoin) {
    StoreLockHold hold(LockPath(), 0);
    CountingStep step;
    ASSERT_TRUE(hold.Join(step));
    std::atomic<bool> bFirstLeft{false};
    bool bJoinedAfterFirstLeft = false;
    std::thread second([&] {
        if (hold.Join(step)) {
            bJoinedAfterFirstLeft = bFirstLeft.load();
            hold.Leave();
        }
    });
    EXPECT_FALSE(hold.TakesNewBatches()) << "the burst is past its time";
    LetOthersRun();
    bFirstLeft = true;
    hold.Leave();
    second.join();
    EXPECT_TRUE(bJoinedAfterFirstLeft);
    EXPECT_EQ(step.Calls(), 2);
}

TEST_F(StoreLockHoldTest, ALockThatCannotBeTakenJoinsNothing) {
    StoreLockHold hold(m_Dir.WPath() + u"\\missing\\.store.cfg.lock");
    CountingStep step;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(hold.Join(step));
        EXPECT_FALSE(hold.IsHeld());
        EXPECT_FALSE(hold.LockExclusive());
        EXPECT_FALSE(hold.IsHeld());
    }
    EXPECT_EQ(step.Calls(), 0);
}

// Batches joining and leaving on many threads, with an exclusive holder
// coming in now and then: whenever a batch is in, the file lock is held and
// no exclusive holder is; whenever the exclusive holder is in, no batch is.
TEST_F(StoreLockHoldTest, ConcurrentBatchesAndAnExclusiveHolderNeverMeet) {
    StoreLockHold hold(LockPath());
    std::atomic<int> iBatchesIn{0};
    std::atomic<bool> bExclusiveIn{false};
    std::atomic<int> iWrong{0};
    CountingStep step([&] {
        if (bExclusiveIn.load()) ++iWrong;
    });
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < 6; ++t) {
        vecThreads.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                if (!hold.Join(step)) {
                    ++iWrong;
                    continue;
                }
                ++iBatchesIn;
                if (bExclusiveIn.load() || !hold.IsHeld() || !FileLocked()) ++iWrong;
                --iBatchesIn;
                hold.Leave();
            }
        });
    }
    vecThreads.emplace_back([&] {
        for (int i = 0; i < 5; ++i) {
            if (!hold.LockExclusive()) {
                ++iWrong;
                continue;
            }
            bExclusiveIn = true;
            if (iBatchesIn.load() != 0 || !FileLocked()) ++iWrong;
            bExclusiveIn = false;
            hold.UnlockExclusive();
        }
    });
    for (std::thread& thread : vecThreads) thread.join();
    EXPECT_EQ(iWrong.load(), 0);
    EXPECT_GE(step.Calls(), 1);
    EXPECT_FALSE(hold.IsHeld());
    EXPECT_FALSE(FileLocked());
}

} // namespace
