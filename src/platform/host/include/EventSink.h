// EventSink.h - host interface (3, 31): receives configuration-changed
// events and hands them to subscribers and to a queue.
//
// CallFunc(0x5E25, ORVA_ConfigChangedEvent* pRecord, ignored) keeps the
// record's event ID and a duplicate (ORVA_Msg_DuplicateDataHandle) of its
// message; the poster keeps and destroys its own handle. The event is then
// shown to every subscriber, synchronously on the posting thread, and only
// afterwards appended to the queue; so a subscriber never reads the message
// while a queue reader does. Queue order is the order in which posts
// finished.
//
// Results of CallFunc: 0x20FF0000 kept; 0xE0FF0001 for a null record, a
// function ID other than 0x5E25, or a message that could not be duplicated
// (an empty handle among them); nothing is kept then.
//
// Thread-safety: every method is safe for concurrent use.
//   m_SubscriberMutex guards m_Subscribers and m_ullNextToken;
//   m_QueueMutex guards m_Queue and m_ullReceived (m_QueueCond waits on it).
// The two are never held together, and no subscriber is called while either
// is held (callbacks run on a snapshot), so a callback may itself post,
// subscribe, unsubscribe or read the queue.
#ifndef ORVA_EVENT_SINK_H
#define ORVA_EVENT_SINK_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "HostEvent.h"
#include "ICommonPluginInterface.h"

class CEventSink final : public ICommonPluginInterface {
public:
    // Called on the posting thread with the event, which lives for the call
    // only (duplicate its message to keep it). Must not throw; an exception
    // is caught and ignored.
    using EventCallback = std::function<void(const CHostEvent&)>;

    CEventSink() = default;
    ~CEventSink() override = default;
    CEventSink(const CEventSink&) = delete;
    CEventSink& operator=(const CEventSink&) = delete;

    uint32_t GetModuleID() override;            // 3
    uint32_t GetInterfaceID() override;         // 31
    void GetVersion(uint32_t* puiVersion) override; // the host's version
    [[nodiscard]] int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) override;

    // Adds a subscriber; returns its token (never 0).
    uint64_t Subscribe(EventCallback fnCallback);
    // Removes it; false for an unknown token. Does not wait for a call of the
    // callback already running on another thread.
    [[nodiscard]] bool Unsubscribe(uint64_t ullToken);

    // The oldest queued event (ownership to the caller), or null when empty.
    std::unique_ptr<CHostEvent> Pop();
    // As Pop, waiting up to timeout for an event; null when none came.
    std::unique_ptr<CHostEvent> WaitPop(std::chrono::milliseconds timeout);
    // Events waiting in the queue.
    size_t Count() const;
    // Events received since creation (popped or not).
    uint64_t TotalReceived() const;
    // Drops every queued event.
    void Clear();

private:
    struct Subscriber {
        uint64_t ullToken;
        std::shared_ptr<EventCallback> spCallback;
    };

    mutable std::mutex m_SubscriberMutex;
    std::vector<Subscriber> m_Subscribers;       // guarded by m_SubscriberMutex
    uint64_t m_ullNextToken = 1;                 // guarded by m_SubscriberMutex

    mutable std::mutex m_QueueMutex;
    std::condition_variable m_QueueCond;         // signalled on each append
    std::deque<std::unique_ptr<CHostEvent>> m_Queue; // guarded by m_QueueMutex
    uint64_t m_ullReceived = 0;                  // guarded by m_QueueMutex
};

#endif // ORVA_EVENT_SINK_H
