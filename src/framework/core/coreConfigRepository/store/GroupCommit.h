// GroupCommit.h - one save for the changes of many concurrent batches.
//
// A long-lived store that rewrites its whole file after every change batch
// gets no more done with eight threads than with one when each batch saves
// for itself. With this class the batches that changed the store while a
// save ran share the next save: changes are numbered, one waiting batch at a
// time is elected to save, and each batch is told how the save that carried
// its change ended. It knows nothing of documents or files; the store's
// owner supplies the save step.
//
// Protocol for every batch that changes the store:
//   1. right after each change reached the document, still under the store's
//      exclusive lock: NoteChange(ticket);
//   2. with no store lock held: WaitDurable(ticket, save). It returns once
//      the first save whose text holds the ticket's last change has ended:
//      true when that save renamed its file in place, false when it failed.
//   The save step runs on the elected batch's thread, no lock of this class
//   held. Under one hold of the store's lock (shared is enough: changes are
//   made under the exclusive lock) it reads ChangeSeq() and prints; then it
//   writes without the store lock, so other batches keep changing the
//   document meanwhile. It reports the ChangeSeq() it read: every change up
//   to that number is in its text, none after it.
//
// Invariants:
//  1. At most one save step runs at a time (m_bSaving); saves therefore
//     print and rename in the same order, and each one's text is newer.
//  2. A ticket is linked into m_waiters exactly while it holds a change no
//     save has decided yet (state Pending). The first save that covers its
//     number decides it (Saved or Failed) and unlinks it; a later change of
//     the same ticket makes it Pending again with the new number.
//  3. Whenever tickets are Pending and no save runs, a waiter in WaitDurable
//     is woken to become the saver (every decision notifies all waiters);
//     a batch that has not reached WaitDurable yet elects itself there.
//  4. m_uiSavedSeq only grows: every change numbered up to it is on disk.
//
// Gathering: the batches a save releases come back with their next change
// a few microseconds later, just after the next save printed; without help
// the batches split into two halves that take turns. So an elected saver
// first waits until as many tickets are pending as were pending when the
// previous save ended, at most 1/kGatherDivisor of that save's duration
// (a batch that does not come back costs that much once). A lone batch
// never waits: it saw itself pending at the last save's end.
//
// Thread safety: every member may be called from any thread.
// m_mutex guards every member below it and the link fields and state of
// every ticket; it is a leaf (nothing else is locked while it is held, and
// the save step runs without it). Lock order of the owner: the store's lock,
// then m_mutex (NoteChange, ChangeSeq); never m_mutex, then the store's lock.
#ifndef ORVA_GROUP_COMMIT_H
#define ORVA_GROUP_COMMIT_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class GroupCommit {
public:
    // How the elected batch saves; see the protocol above.
    class ISaveStep {
    public:
        // Prints and writes; puts the ChangeSeq() the print covered into
        // uiCoveredSeq (read under the same hold of the store lock as the
        // print). true when the file was renamed in place. An exception
        // counts as a failed save.
        [[nodiscard]] virtual bool Save(uint64_t& uiCoveredSeq) = 0;

    protected:
        ~ISaveStep() = default;
    };

    // One batch's claim on the saves: the number of its last change and how
    // the save that covered it ended. Lives on the batch's stack; must not
    // outlive the GroupCommit it was noted in. Its destructor withdraws a
    // change not yet decided (the next save still writes it).
    class Ticket {
    public:
        Ticket() = default;
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        // Whether NoteChange was called for it.
        [[nodiscard]] bool HasChange() const { return m_pOwner != nullptr; }

    private:
        friend class GroupCommit;
        enum class State { Pending, Saved, Failed };

        GroupCommit* m_pOwner = nullptr; // set by the first NoteChange
        // Guarded by the owner's m_mutex:
        uint64_t m_uiSeq = 0;
        State m_eState = State::Saved;
        Ticket* m_pPrev = nullptr;
        Ticket* m_pNext = nullptr;
    };

    // Divisor of the previous save's duration that bounds a saver's gathering.
    static constexpr int64_t kGatherDivisor = 8;

    GroupCommit() = default;
    // REQUIRES: no ticket is linked and no thread is inside a member.
    ~GroupCommit() = default;
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Numbers a change that just reached the document and makes the ticket
    // pending with that number. REQUIRES: the store's exclusive lock, and
    // the ticket noted nowhere else. Never throws.
    void NoteChange(Ticket& ticket) noexcept;

    // The number of the newest change noted. For the save step, under the
    // store lock that also guards its print.
    [[nodiscard]] uint64_t ChangeSeq() const;

    // Returns at once with true for a ticket without a change or one already
    // saved, false for one whose save failed; else waits (saving itself when
    // elected) until a save decided it. REQUIRES: no store lock held (the
    // save step takes it). Never throws (the step's exceptions are caught).
    [[nodiscard]] bool WaitDurable(Ticket& ticket, ISaveStep& step);

    // Save steps run so far, failed ones included (for statistics).
    [[nodiscard]] uint64_t SaveCount() const;
    // Every change up to this number is on disk.
    [[nodiscard]] uint64_t SavedSeq() const;

private:
    using Clock = std::chrono::steady_clock;

    void Link(Ticket& ticket);   // REQUIRES: m_mutex; ticket not linked
    void Unlink(Ticket& ticket); // REQUIRES: m_mutex; ticket linked
    // Decides every pending ticket up to uiCoveredSeq. REQUIRES: m_mutex.
    void Decide(uint64_t uiCoveredSeq, bool bSaved);
    // The elected saver's wait for the batches of the last round.
    // REQUIRES: m_mutex held through lock, m_bSaving set by the caller.
    void Gather(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_cvDecided; // a save ended (or a saver is wanted)
    std::condition_variable m_cvArrived; // a change arrived while a saver gathers
    // Guarded by m_mutex:
    uint64_t m_uiChangeSeq = 0;     // newest change number handed out
    uint64_t m_uiSavedSeq = 0;      // invariant 4
    uint64_t m_uiSaves = 0;         // save steps run
    bool m_bSaving = false;         // invariant 1
    bool m_bGathering = false;      // the elected saver waits in Gather
    size_t m_uiPending = 0;         // tickets linked
    size_t m_uiGatherTarget = 0;    // tickets pending when the last save ended
    Clock::duration m_lastSaveTime{}; // how long the last save step took
    Ticket* m_pFirst = nullptr;     // pending tickets, in no particular order
};

#endif // ORVA_GROUP_COMMIT_H
