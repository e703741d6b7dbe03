// Host interface (3, 31): the configuration-changed event record in, an
// owned copy kept, subscribers told, the queue read in order.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "HostTestSupport.h"

namespace {

// Drives the host's event sink from both ends: events go in through a PluginInterfaceClass holder
// or directly through CallFunc, and come out through Pop, WaitPop or a subscriber callback. Post
// puts a marker number in field 1 of a message, posts a duplicate of it and destroys both handles
// before returning. Marker later reads field 1 from the sink's event, so a right value shows that
// the sink holds a message of its own. GoogleTest builds a new fixture for each test, so every
// test starts with a fresh m_Host and its own counts.
class EventSinkTest : public ::testing::Test {
protected:
    // Posts an event the way the repository does: a duplicate of its reply
    // in the record, destroyed right after the call.
    int32_t Post(uint32_t uiEventID, int32_t iMarker) {
        MsgDataHandle hReply{};
        EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0x70001, &hReply));
        ORVA_Msg_PutInt32(hReply, 1, iMarker);
        ORVA_ConfigChangedEvent record{};
        record.uiEventID = uiEventID;
        ORVA_Msg_DuplicateDataHandle(hReply, &record.hData);
        PluginInterfaceClass sink(&m_Host, HOST_MODULE_EVENT_SINK, HOST_INTERFACE_EVENT_SINK);
        // The result is kept in a local because the record's handle is destroyed before returning;
        // the sink must have made its copy by the time this call ends.
        int32_t iRetCode = sink.CallFunc(HOST_FUNC_CONFIG_CHANGED, &record, nullptr);
        ORVA_Msg_DestroyDataHandle(&record.hData);
        ORVA_Msg_DestroyDataHandle(&hReply);
        return iRetCode;
    }
    static int32_t Marker(const CHostEvent& event) {
        // The start value differs from the markers posted here, so a read that leaves it untouched
        // fails the comparison.
        int32_t iValue = -1;
        ORVA_Msg_GetInt32At(event.Data(), 1, 0, &iValue);
        return iValue;
    }

    CPluginHost m_Host;
};

TEST_F(EventSinkTest, KeepsTheEventIDAndAnIndependentCopyOfTheMessage) {
    MsgDataHandle hPosted{};
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0x70001, &hPosted));
    ORVA_Msg_PutInt32(hPosted, 1, 11);
    ORVA_ConfigChangedEvent record{};
    record.uiEventID = 0x40016002;
    record.hData = hPosted;
    EXPECT_EQ(ORVA_S_OK, m_Host.CallFunc(&m_Host.Events(), HOST_FUNC_CONFIG_CHANGED, &record, nullptr));
    // The poster goes on changing, then destroys, its own handle.
    ORVA_Msg_PutInt32(hPosted, 1, 12);
    ORVA_Msg_DestroyDataHandle(&hPosted);

    ASSERT_EQ(1u, m_Host.Events().Count());
    std::unique_ptr<CHostEvent> upEvent = m_Host.Events().Pop();
    ASSERT_NE(nullptr, upEvent);
    EXPECT_EQ(0x40016002u, upEvent->EventID());
    uint32_t uiNameID = 0, uiCount = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(upEvent->Data(), &uiNameID));
    EXPECT_EQ(0x70001u, uiNameID);
    // Puts to one field add values, as the command ID lists rely on, so a message shared with the
    // poster would hold 2 values here after its second put.
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSizeOf(upEvent->Data(), 1, &uiCount));
    EXPECT_EQ(1u, uiCount);
    EXPECT_EQ(11, Marker(*upEvent));

    // Ownership moves to hMine: the event is left with a zero ref, its destruction must not take
    // the message along, and the test has to destroy the handle itself.
    MsgDataHandle hMine = upEvent->ReleaseData();
    EXPECT_EQ(0u, upEvent->Data().ullRef);
    upEvent.reset();
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(hMine, &uiNameID)); // still alive: it is ours
    ORVA_Msg_DestroyDataHandle(&hMine);
    EXPECT_EQ(nullptr, m_Host.Events().Pop());
}

TEST_F(EventSinkTest, RejectedPostsKeepNothingAndTellNobody) {
    int iCalls = 0;
    m_Host.Events().Subscribe([&](const CHostEvent&) { ++iCalls; });
    ORVA_ConfigChangedEvent emptyHandle{};
    emptyHandle.uiEventID = 1;
    ORVA_ConfigChangedEvent valid{};
    // This record carries a real message, so in the third case only the function ID can cause the
    // refusal.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0, &valid.hData));
    struct Case {
        const char* pszName;
        uint32_t nFuncID;
        ORVA_ConfigChangedEvent* pRecord;
    };
    const Case cases[] = {
        {"null record", HOST_FUNC_CONFIG_CHANGED, nullptr},
        {"empty message handle", HOST_FUNC_CONFIG_CHANGED, &emptyHandle},
        {"other function", HOST_FUNC_CONFIG_CHANGED + 1, &valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(ORVA_E_FAIL, m_Host.Events().CallFunc(c.nFuncID, c.pRecord, nullptr));
    }
    ORVA_Msg_DestroyDataHandle(&valid.hData);
    EXPECT_EQ(0u, m_Host.Events().Count());
    // Checked besides Count because the total does not drop when events leave the queue, so it
    // would also show a post that was accepted and then lost.
    EXPECT_EQ(0u, m_Host.Events().TotalReceived());
    EXPECT_EQ(0, iCalls);
}

TEST_F(EventSinkTest, SubscribersSeeEachEventBeforeItIsQueued) {
    std::vector<uint32_t> seenA, seenB;
    std::vector<size_t> queuedWhenSeen;
    uint64_t ullA = m_Host.Events().Subscribe([&](const CHostEvent& e) {
        seenA.push_back(e.EventID());
        queuedWhenSeen.push_back(m_Host.Events().Count()); // reentrant use of the sink is allowed
        EXPECT_EQ(static_cast<int32_t>(e.EventID()) * 10, Marker(e));
    });
    uint64_t ullB = m_Host.Events().Subscribe([&](const CHostEvent& e) { seenB.push_back(e.EventID()); });
    EXPECT_NE(ullA, ullB);
    EXPECT_NE(0u, ullA);

    ASSERT_EQ(ORVA_S_OK, Post(1, 10));
    ASSERT_EQ(ORVA_S_OK, Post(2, 20));
    EXPECT_TRUE(m_Host.Events().Unsubscribe(ullA));
    EXPECT_FALSE(m_Host.Events().Unsubscribe(ullA));
    ASSERT_EQ(ORVA_S_OK, Post(3, 30));

    EXPECT_EQ((std::vector<uint32_t>{1, 2}), seenA);
    // Nothing is popped in this test, so event 1 finds 0 queued and event 2 finds 1; {1, 2} would
    // mean that events were queued before subscribers were told.
    EXPECT_EQ((std::vector<size_t>{0, 1}), queuedWhenSeen);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), seenB);

    // A throwing subscriber does not stop the event.
    m_Host.Events().Subscribe([](const CHostEvent&) { throw 1; });
    EXPECT_EQ(ORVA_S_OK, Post(4, 40));
    EXPECT_EQ(4u, m_Host.Events().Count());
}

TEST_F(EventSinkTest, QueueHandsEventsOutInPostOrder) {
    for (uint32_t i = 1; i <= 5; ++i) ASSERT_EQ(ORVA_S_OK, Post(i, static_cast<int32_t>(i)));
    EXPECT_EQ(5u, m_Host.Events().Count());
    for (uint32_t i = 1; i <= 3; ++i) {
        auto upEvent = m_Host.Events().WaitPop(std::chrono::milliseconds(0));
        ASSERT_NE(nullptr, upEvent);
        EXPECT_EQ(i, upEvent->EventID());
        EXPECT_EQ(static_cast<int32_t>(i), Marker(*upEvent));
    }
    m_Host.Events().Clear();
    EXPECT_EQ(0u, m_Host.Events().Count());
    // Three events were popped and two cleared, yet the total stays 5: it counts accepted posts,
    // not what is left.
    EXPECT_EQ(5u, m_Host.Events().TotalReceived());
    EXPECT_EQ(nullptr, m_Host.Events().WaitPop(std::chrono::milliseconds(1)));
}

TEST_F(EventSinkTest, WaitPopWakesForAnEventPostedOnAnotherThread) {
    std::thread poster([this] { EXPECT_EQ(ORVA_S_OK, Post(0x40016003, 3)); });
    // Both orders pass: the event may already be queued, or it arrives during the wait. The 30
    // seconds only bound a failing run.
    auto upEvent = m_Host.Events().WaitPop(std::chrono::seconds(30));
    // Join comes before the ASSERT, which returns from the test on failure; destroying a thread
    // that is still joinable would terminate the process.
    poster.join();
    ASSERT_NE(nullptr, upEvent);
    EXPECT_EQ(0x40016003u, upEvent->EventID());
}

} // namespace
