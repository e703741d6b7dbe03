// The group commit of a long-lived store's saves, on a stand-in store: a
// map of values under a reader/writer lock, and a "disk" that the save step
// writes its printed copy to. The properties: a batch is answered by the
// first save whose print followed its change, with that save's outcome; one
// save runs at a time; the batches that changed while a save ran are all
// written by the next one.
#include "store/GroupCommit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Ticket = GroupCommit::Ticket;

struct FakeStore {
    // A change as the store's owner makes it: under the exclusive lock.
    void Change(Ticket& ticket, int iKey, int iValue) {
        std::unique_lock<std::shared_mutex> lock(mutex);
        doc[iKey] = iValue;
        commit.NoteChange(ticket);
    }
    int OnDisk(int iKey) {
        std::lock_guard<std::mutex> lock(diskMutex);
        const auto it = disk.find(iKey);
        return it == disk.end() ? -1 : it->second;
    }

    std::shared_mutex mutex;
    std::map<int, int> doc; // guarded by mutex
    std::mutex diskMutex;
    std::map<int, int> disk; // guarded by diskMutex
    GroupCommit commit;
};

// Prints under the shared lock with the change number, then "writes": the
// write callback decides the outcome (success when there is none).
class FakeSave final : public GroupCommit::ISaveStep {
public:
    using WriteFn = std::function<bool(int iCall, uint64_t uiCovered)>;
    explicit FakeSave(FakeStore& store, WriteFn fnWrite = nullptr) : m_store(store), m_fnWrite(std::move(fnWrite)) {}

    bool Save(uint64_t& uiCoveredSeq) override {
        if (m_iRunning.fetch_add(1) != 0) m_bOverlapped = true;
        const int iCall = m_iCalls.fetch_add(1) + 1;
        std::map<int, int> printed;
        {
            std::shared_lock<std::shared_mutex> lock(m_store.mutex);
            uiCoveredSeq = m_store.commit.ChangeSeq();
            printed = m_store.doc;
        }
        {
            std::lock_guard<std::mutex> lock(m_coveredMutex);
            m_vecCovered.push_back(uiCoveredSeq);
        }
        const bool bWritten = m_fnWrite ? m_fnWrite(iCall, uiCoveredSeq) : true;
        if (bWritten) {
            std::lock_guard<std::mutex> lock(m_store.diskMutex);
            m_store.disk = printed;
        }
        m_iRunning.fetch_sub(1);
        return bWritten;
    }

    int Calls() const { return m_iCalls.load(); }
    bool Overlapped() const { return m_bOverlapped.load(); }
    std::vector<uint64_t> Covered() {
        std::lock_guard<std::mutex> lock(m_coveredMutex);
        return m_vecCovered;
    }

private:
    FakeStore& m_store;
    WriteFn m_fnWrite;
    std::atomic<int> m_iCalls{0};
    std::atomic<int> m_iRunning{0};
    std::atomic<bool> m_bOverlapped{false};
    std::mutex m_coveredMutex;
    std::vector<uint64_t> m_vecCovered;
};

// A first save that holds its write until the test lets it go, with the
// outcome the test gives then; later saves succeed at once.
class HeldFirstWrite {
public:
    FakeSave::WriteFn Fn() {
        return [this](int iCall, uint64_t) {
            if (iCall != 1) return true;
            m_printed.set_value();
            return m_outcome.get_future().get();
        };
    }
    void WaitUntilPrinted() { m_printed.get_future().wait(); }
    void Finish(bool bWritten) { m_outcome.set_value(bWritten); }

private:
    std::promise<void> m_printed;
    std::promise<bool> m_outcome;
};

TEST(GroupCommitTest, ABatchWithoutAChangeNeitherWaitsNorSaves) {
    FakeStore store;
    FakeSave save(store);
    Ticket ticket;
    EXPECT_FALSE(ticket.HasChange());
    EXPECT_TRUE(store.commit.WaitDurable(ticket, save));
    EXPECT_EQ(save.Calls(), 0);
    EXPECT_EQ(store.commit.SaveCount(), 0u);
}

TEST(GroupCommitTest, ALoneBatchSavesItselfAndEveryLaterChangeAgain) {
    FakeStore store;
    FakeSave save(store);
    Ticket ticket;
    store.Change(ticket, 1, 10);
    store.Change(ticket, 2, 20);
    EXPECT_TRUE(store.commit.WaitDurable(ticket, save));
    EXPECT_EQ(save.Calls(), 1);
    EXPECT_EQ(store.commit.SavedSeq(), 2u);
    EXPECT_EQ(store.OnDisk(2), 20);

    // Decided: asking again costs nothing; a new change is pending again.
    EXPECT_TRUE(store.commit.WaitDurable(ticket, save));
    EXPECT_EQ(save.Calls(), 1);
    store.Change(ticket, 1, 11);
    EXPECT_TRUE(store.commit.WaitDurable(ticket, save));
    EXPECT_EQ(save.Calls(), 2);
    EXPECT_EQ(store.OnDisk(1), 11);
    EXPECT_EQ(store.commit.SaveCount(), 2u);
}

// C changed before the running save printed (but has not asked yet), A is
// that save's batch, B changed after its print. The save fails: A and C
// fail, although C's value reaches the disk with B's save afterwards (the
// answer is the outcome of the save that carried the change); B waits for
// the next save, which it runs itself.
TEST(GroupCommitTest, AFailedSaveFailsExactlyTheConcurrentBatchesItCarriedAndTheNextOneSavesAgain) {
    FakeStore store;
    HeldFirstWrite held;
    FakeSave save(store, held.Fn());
    Ticket ticketC;
    store.Change(ticketC, 3, 30);
    bool bA = true, bB = false;
    std::thread threadA([&] {
        Ticket ticketA;
        store.Change(ticketA, 1, 10);
        bA = store.commit.WaitDurable(ticketA, save);
    });
    held.WaitUntilPrinted();
    std::promise<void> bNoted;
    std::thread threadB([&] {
        Ticket ticketB;
        store.Change(ticketB, 2, 20);
        bNoted.set_value();
        bB = store.commit.WaitDurable(ticketB, save);
    });
    bNoted.get_future().wait();
    held.Finish(false);
    threadA.join();
    threadB.join();

    EXPECT_FALSE(bA);
    EXPECT_FALSE(store.commit.WaitDurable(ticketC, save));
    EXPECT_TRUE(bB);
    EXPECT_EQ(save.Calls(), 2);
    EXPECT_EQ(save.Covered(), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(store.commit.SavedSeq(), 3u);
    EXPECT_EQ(store.disk, (std::map<int, int>{{1, 10}, {2, 20}, {3, 30}}));
}

// The core of the group commit: five batches that change while a save runs
// are answered by one following save, all of them.
TEST(GroupCommitTest, ConcurrentBatchesThatChangeWhileASaveRunsShareTheNextSave) {
    FakeStore store;
    HeldFirstWrite held;
    FakeSave save(store, held.Fn());
    constexpr int kLate = 5;
    std::atomic<int> iSaved{0};
    std::thread first([&] {
        Ticket ticket;
        store.Change(ticket, 0, 1);
        if (store.commit.WaitDurable(ticket, save)) ++iSaved;
    });
    held.WaitUntilPrinted();
    std::vector<std::promise<void>> vecNoted(kLate);
    std::vector<std::thread> vecLate;
    for (int i = 0; i < kLate; ++i) {
        vecLate.emplace_back([&, i] {
            Ticket ticket;
            store.Change(ticket, 1 + i, 1);
            vecNoted[i].set_value();
            if (store.commit.WaitDurable(ticket, save)) ++iSaved;
        });
    }
    for (auto& noted : vecNoted) noted.get_future().wait();
    held.Finish(true);
    first.join();
    for (std::thread& thread : vecLate) thread.join();
    EXPECT_EQ(iSaved.load(), 1 + kLate);
    EXPECT_EQ(save.Calls(), 2);
    EXPECT_EQ(save.Covered(), (std::vector<uint64_t>{1, 1 + kLate}));
}

// A save step that cannot be trusted with the batch fails it, and leaves
// the group commit ready for the next save.
TEST(GroupCommitTest, AThrowingOrMisreportingSaveStepFailsTheBatch) {
    struct Case {
        const char* pszName;
        std::function<bool(uint64_t&)> fnStep;
    };
    const Case kCases[] = {
        {"throws", [](uint64_t&) -> bool { throw std::runtime_error("step"); }},
        {"reports success without a number", [](uint64_t& uiCovered) { uiCovered = 0; return true; }},
        {"fails before it read the number", [](uint64_t&) { return false; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        struct Step final : GroupCommit::ISaveStep {
            explicit Step(const std::function<bool(uint64_t&)>& fn) : fnStep(fn) {}
            bool Save(uint64_t& uiCovered) override { return fnStep(uiCovered); }
            const std::function<bool(uint64_t&)>& fnStep;
        } bad(c.fnStep);
        FakeStore store;
        Ticket ticket;
        store.Change(ticket, 1, 1);
        EXPECT_FALSE(store.commit.WaitDurable(ticket, bad));
        EXPECT_EQ(store.commit.SavedSeq(), 0u);

        FakeSave good(store);
        store.Change(ticket, 1, 2);
        EXPECT_TRUE(store.commit.WaitDurable(ticket, good));
        EXPECT_EQ(store.OnDisk(1), 2);
    }
}

// A batch that goes away before it asked (an exception on its way, say)
// takes its ticket out; its change is still in the document and goes to
// disk with the next save.
TEST(GroupCommitTest, AWithdrawnChangeIsWrittenByTheNextSave) {
    FakeStore store;
    FakeSave save(store);
    {
        Ticket gone;
        store.Change(gone, 1, 10);
    }
    Ticket ticket;
    store.Change(ticket, 2, 20);
    EXPECT_TRUE(store.commit.WaitDurable(ticket, save));
    EXPECT_EQ(save.Calls(), 1);
    EXPECT_EQ(store.disk, (std::map<int, int>{{1, 10}, {2, 20}}));
}

// Eight threads, each changing values of its own and, after every answer,
// looking at the disk: its value is there, saves never overlap, and the
// saves are fewer than the changes.
TEST(GroupCommitConcurrentTest, EveryAnsweredChangeIsOnDiskAndSavesNeverOverlap) {
    constexpr int kThreads = 8;
    constexpr int kChanges = 40;
    FakeStore store;
    // A save as slow as a small flush, so that batches pile up behind it.
    FakeSave save(store, [](int, uint64_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return true;
    });
    std::atomic<int> iWrong{0};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&, t] {
            for (int i = 0; i < kChanges; ++i) {
                Ticket ticket;
                const int iKey = t * 10 + i % 3;
                store.Change(ticket, iKey, i);
                if (!store.commit.WaitDurable(ticket, save) || store.OnDisk(iKey) != i) ++iWrong;
            }
        });
    }
    for (std::thread& thread : vecThreads) thread.join();
    EXPECT_EQ(iWrong.load(), 0);
    EXPECT_FALSE(save.Overlapped());
    EXPECT_EQ(store.commit.SavedSeq(), static_cast<uint64_t>(kThreads * kChanges));
    EXPECT_LT(store.commit.SaveCount(), static_cast<uint64_t>(kThreads * kChanges));
    const std::vector<uint64_t> vecCovered = save.Covered();
    for (size_t i = 1; i < vecCovered.size(); ++i) EXPECT_LE(vecCovered[i - 1], vecCovered[i]);
}

} // namespace
