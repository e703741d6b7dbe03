// EventSink.cpp - host interface (3, 31): configuration-changed events.
#include "EventSink.h"

#include <utility>

#include "HostIds.h"
#include "ORVA_Context.h"
#include "OrvaResult.h"

// Takes configuration-changed events posted through CallFunc, hands each to the subscribers on the
// posting thread, and then queues it for Pop or WaitPop. Callbacks run from a snapshot with no
// sink lock held, so they may subscribe or unsubscribe. One mutex guards the subscriber list and
// another guards the queue with its running total. The queue has no upper limit, so events stay
// until they are popped or cleared.
uint32_t CEventSink::GetModuleID() { return HOST_MODULE_EVENT_SINK; }

uint32_t CEventSink::GetInterfaceID() { return HOST_INTERFACE_EVENT_SINK; }

void CEventSink::GetVersion(uint32_t* puiVersion) {
    if (puiVersion == nullptr) return;
    puiVersion[0] = HOST_VERSION_MAJOR;
    puiVersion[1] = HOST_VERSION_MINOR;
    puiVersion[2] = HOST_VERSION_BUILD;
}

int32_t CEventSink::CallFunc(uint32_t nFuncID, void* pInput, void* /*pOutput*/) {
    if (nFuncID != HOST_FUNC_CONFIG_CHANGED || pInput == nullptr) return ORVA_E_FAIL;
    const auto* pRecord = static_cast<const ORVA_ConfigChangedEvent*>(pInput);

    // The poster destroys its handle right after this call, so keep a deep
    // copy rather than a share: a share would also see later edits of it.
    MsgDataHandle hCopy{};
    if (OrvaFailed(ORVA_Msg_DuplicateDataHandle(pRecord->hData, &hCopy))) return ORVA_E_FAIL;

    std::unique_ptr<CHostEvent> upEvent;
    try {
        upEvent = std::make_unique<CHostEvent>(pRecord->uiEventID, hCopy);
    } catch (...) {
        // No event object exists yet to own the copy, so it is destroyed by hand. After a
        // successful construction the event's destructor does this.
        ORVA_Msg_DestroyDataHandle(&hCopy);
        return ORVA_E_FAIL;
    }

    std::vector<std::shared_ptr<EventCallback>> snapshot;
    try {
        std::lock_guard<std::mutex> lock(m_SubscriberMutex);
        snapshot.reserve(m_Subscribers.size());
        // Sharing the callback keeps it alive past an Unsubscribe, so one already in a snapshot
        // can still run after its token was removed.
        for (const Subscriber& sub : m_Subscribers) snapshot.push_back(sub.spCallback);
    } catch (...) {
        return ORVA_E_FAIL;
    }
    for (const auto& spCallback : snapshot) {
        try {
            (*spCallback)(*upEvent);
        } catch (...) {
            // A subscriber's failure is its own; the event is still kept.
        }
    }

    try {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        // Queued only after the callbacks ran, so a callback that calls Pop does not find the
        // event it is being told about.
        m_Queue.push_back(std::move(upEvent));
        ++m_ullReceived;
    } catch (...) {
        return ORVA_E_FAIL;
    }
    m_QueueCond.notify_all();
    return ORVA_S_OK;
}

uint64_t CEventSink::Subscribe(EventCallback fnCallback) {
    auto spCallback = std::make_shared<EventCallback>(std::move(fnCallback));
    std::lock_guard<std::mutex> lock(m_SubscriberMutex);
    uint64_t ullToken = m_ullNextToken++;
    m_Subscribers.push_back({ullToken, std::move(spCallback)});
    return ullToken;
}

bool CEventSink::Unsubscribe(uint64_t ullToken) {
    std::shared_ptr<EventCallback> spRemoved; // destroyed after the lock is released
    std::lock_guard<std::mutex> lock(m_SubscriberMutex);
    for (auto it = m_Subscribers.begin(); it != m_Subscribers.end(); ++it) {
        if (it->ullToken != ullToken) continue;
        spRemoved = std::move(it->spCallback);
        m_Subscribers.erase(it);
        return true;
    }
    return false;
}

std::unique_ptr<CHostEvent> CEventSink::Pop() {
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    if (m_Queue.empty()) return nullptr;
    std::unique_ptr<CHostEvent> upEvent = std::move(m_Queue.front());
    m_Queue.pop_front();
    return upEvent;
}

std::unique_ptr<CHostEvent> CEventSink::WaitPop(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_QueueMutex);
    // The condition is tested under the lock before any wait, so a queued event is returned at
    // once, even with a zero timeout. Wake-ups that find the queue empty go back to waiting for
    // the time left.
    if (!m_QueueCond.wait_for(lock, timeout, [this] { return !m_Queue.empty(); })) return nullptr;
    std::unique_ptr<CHostEvent> upEvent = std::move(m_Queue.front());
    m_Queue.pop_front();
    return upEvent;
}

size_t CEventSink::Count() const {
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    return m_Queue.size();
}

uint64_t CEventSink::TotalReceived() const {
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    // Counts events ever queued. Pop and Clear do not lower it.
    return m_ullReceived;
}

void CEventSink::Clear() {
    std::deque<std::unique_ptr<CHostEvent>> dropped; // messages destroyed outside the lock
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        dropped.swap(m_Queue);
    }
}
