// GroupCommit.cpp - one save for the changes of many concurrent batches
// (see GroupCommit.h).
#include "store/GroupCommit.h"

GroupCommit::Ticket::~Ticket() {
    if (m_pOwner == nullptr) return;
    std::lock_guard<std::mutex> lock(m_pOwner->m_mutex);
    if (m_eState == State::Pending) m_pOwner->Unlink(*this);
}

void GroupCommit::Link(Ticket& ticket) {
    ticket.m_pPrev = nullptr;
    ticket.m_pNext = m_pFirst;
    if (m_pFirst != nullptr) m_pFirst->m_pPrev = &ticket;
    m_pFirst = &ticket;
    ++m_uiPending;
}

void GroupCommit::Unlink(Ticket& ticket) {
    if (ticket.m_pPrev != nullptr)
        ticket.m_pPrev->m_pNext = ticket.m_pNext;
    else
        m_pFirst = ticket.m_pNext;
    if (ticket.m_pNext != nullptr) ticket.m_pNext->m_pPrev = ticket.m_pPrev;
    ticket.m_pPrev = ticket.m_pNext = nullptr;
    --m_uiPending;
}

void GroupCommit::NoteChange(Ticket& ticket) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    ticket.m_pOwner = this;
    ticket.m_uiSeq = ++m_uiChangeSeq;
    if (ticket.m_eState != Ticket::State::Pending) {
        ticket.m_eState = Ticket::State::Pending;
        Link(ticket);
    }
    if (m_bGathering && m_uiPending >= m_uiGatherTarget) m_cvArrived.notify_one();
}

uint64_t GroupCommit::ChangeSeq() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uiChangeSeq;
}

uint64_t GroupCommit::SaveCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uiSaves;
}

uint64_t GroupCommit::SavedSeq() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uiSavedSeq;
}

void GroupCommit::Decide(uint64_t uiCoveredSeq, bool bSaved) {
    for (Ticket* pTicket = m_pFirst; pTicket != nullptr;) {
        Ticket* pNext = pTicket->m_pNext;
        if (pTicket->m_uiSeq <= uiCoveredSeq) {
            Unlink(*pTicket);
            pTicket->m_eState = bSaved ? Ticket::State::Saved : Ticket::State::Failed;
        }
        pTicket = pNext;
    }
    if (bSaved && uiCoveredSeq > m_uiSavedSeq) m_uiSavedSeq = uiCoveredSeq;
}

void GroupCommit::Gather(std::unique_lock<std::mutex>& lock) {
    if (m_uiPending >= m_uiGatherTarget) return;
    // Bounded by a share of the last save: a batch that is not coming back
    // costs the group that much once, and the next round expects one fewer.
    const Clock::time_point tpDeadline = Clock::now() + m_lastSaveTime / kGatherDivisor;
    m_bGathering = true;
    (void)m_cvArrived.wait_until(lock, tpDeadline, [this] { return m_uiPending >= m_uiGatherTarget; });
    m_bGathering = false;
}

bool GroupCommit::WaitDurable(Ticket& ticket, ISaveStep& step) {
    if (ticket.m_pOwner == nullptr) return true; // changed nothing: nothing to wait for
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (ticket.m_eState == Ticket::State::Saved) return true;
        if (ticket.m_eState == Ticket::State::Failed) return false;
        if (!m_bSaving) break;
        m_cvDecided.wait(lock);
    }
    // Elected: pending, and nobody saves.
    m_bSaving = true;
    Gather(lock);
    lock.unlock();

    const Clock::time_point tpStarted = Clock::now();
    uint64_t uiCoveredSeq = 0;
    bool bSaved = false;
    try {
        bSaved = step.Save(uiCoveredSeq);
    } catch (...) {
        bSaved = false;
    }
    const Clock::duration elapsed = Clock::now() - tpStarted;

    lock.lock();
    // The step printed after this ticket's change (its owner is this thread,
    // blocked here), so a smaller number means the step failed before it read
    // one, or misreported: the ticket must still be answered, and never as
    // saved by a text that may not hold it.
    if (uiCoveredSeq < ticket.m_uiSeq) {
        uiCoveredSeq = ticket.m_uiSeq;
        bSaved = false;
    }
    ++m_uiSaves;
    m_lastSaveTime = elapsed;
    m_uiGatherTarget = m_uiPending;
    Decide(uiCoveredSeq, bSaved);
    m_bSaving = false;
    m_cvDecided.notify_all();
    return ticket.m_eState == Ticket::State::Saved;
}
