// Many threads sending commands and posting events while another one
// registers, replaces and withdraws interfaces and announcements. Run under
// ThreadSanitizer too: the assertions catch lost calls and unbalanced
// obtains, the sanitizer catches the races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "FunctionInterface.h"
#include "HostTestSupport.h"

namespace {

constexpr int kSenders = 4;
constexpr int kPosters = 2;
constexpr int kRounds = 150;

std::shared_ptr<CFunctionInterface> MakeCounter(uint32_t uiModule, uint32_t uiInterface, std::atomic<int>* pCalls) {
    return std::make_shared<CFunctionInterface>(uiModule, uiInterface, [pCalls](uint32_t, void* pIn, void* pOut) {
        if (pIn == nullptr || pOut == nullptr) return ORVA_E_FAIL;
        pCalls->fetch_add(1);
        auto* pReply = static_cast<ORVA_CommandReply*>(pOut);
        if (ORVA_Msg_CreateDataHandle(0x70001, &pReply->hReply) < 0) return ORVA_E_FAIL;
        ORVA_Msg_PutUInt32(pReply->hReply, 1, static_cast<ORVA_CommandRequest*>(pIn)->uiCommandID);
        return ORVA_S_OK;
    });
}

TEST(PluginHostConcurrencyTest, CommandsEventsAndRegistrationsInParallel) {
    CPluginHost host;
    std::atomic<int> iTargetCalls{0};
    std::atomic<int> iToggledCalls{0};
    ASSERT_EQ(ORVA_S_OK, host.RegisterInterface(7, 71, MakeCounter(7, 71, &iTargetCalls)));
    ASSERT_EQ(ORVA_S_OK, SendToRegistry(host, HOST_FUNC_ANNOUNCE_COMMANDS, {0x2011, 0x2012}, 7, 71));
    ASSERT_EQ(ORVA_S_OK, SendToRegistry(host, HOST_FUNC_ANNOUNCE_COMMANDS, {0x2013}, 9, 91));

    std::atomic<int> iSentOk{0}, iToggledOk{0}, iToggledRefused{0}, iUnexpected{0};
    std::atomic<int> iEventsSeenBySubscriber{0};
    host.Events().Subscribe([&](const CHostEvent&) { iEventsSeenBySubscriber.fetch_add(1); });

    std::vector<std::thread> threads;
    for (int t = 0; t < kSenders; ++t) {
        threads.emplace_back([&, t] {
            MsgDataHandle hRequest{};
            ORVA_Msg_CreateDataHandle(0x70001, &hRequest);
            ORVA_Context context{};
            context.uiNumber1 = static_cast<uint32_t>(t);
            for (int i = 0; i < kRounds; ++i) {
                MsgDataHandle hReply{};
                int32_t iRet = host.Commands().SendCommand((i & 1) ? 0x2011 : 0x2012, context, hRequest, &hReply);
                if (iRet == ORVA_S_OK && hReply.ullRef != 0) iSentOk.fetch_add(1); else iUnexpected.fetch_add(1);
                ORVA_Msg_DestroyDataHandle(&hReply);
                // (9, 91) comes and goes: either delivered or not obtainable.
                iRet = host.Commands().SendCommand(0x2013, context, hRequest, nullptr);
                if (iRet == ORVA_S_OK) iToggledOk.fetch_add(1);
                else if (iRet == ORVA_E_INTERFACE_NOT_OBTAINABLE) iToggledRefused.fetch_add(1);
                else iUnexpected.fetch_add(1);
            }
            ORVA_Msg_DestroyDataHandle(&hRequest);
        });
    }
    for (int t = 0; t < kPosters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                ORVA_ConfigChangedEvent record{};
                record.uiEventID = static_cast<uint32_t>(t * kRounds + i);
                ORVA_Msg_CreateDataHandle(0x70001, &record.hData);
                PluginInterfaceClass sink(&host, HOST_MODULE_EVENT_SINK, HOST_INTERFACE_EVENT_SINK);
                if (sink.CallFunc(HOST_FUNC_CONFIG_CHANGED, &record, nullptr) != ORVA_S_OK) iUnexpected.fetch_add(1);
                ORVA_Msg_DestroyDataHandle(&record.hData);
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Replace the busy target: callers keep whichever object they hold.
            host.RegisterInterface(7, 71, MakeCounter(7, 71, &iTargetCalls));
            host.RegisterInterface(9, 91, MakeCounter(9, 91, &iToggledCalls));
            const uint32_t uiSpare = 100 + static_cast<uint32_t>(i % 4);
            host.RegisterInterface(8, uiSpare, MakeCounter(8, uiSpare, &iToggledCalls));
            SendToRegistry(host, HOST_FUNC_ANNOUNCE_COMMANDS, {0x2014}, 8, static_cast<int32_t>(uiSpare));
            host.UnregisterInterface(9, 91);
            SendToRegistry(host, HOST_FUNC_WITHDRAW_COMMANDS, {0x2014}, 8, static_cast<int32_t>(uiSpare));
            host.UnregisterInterface(8, uiSpare);
        }
    });
    std::atomic<int> iConsumed{0};
    std::thread consumer([&] {
        while (iConsumed.load() < kPosters * kRounds) {
            auto upEvent = host.Events().WaitPop(std::chrono::seconds(30));
            if (!upEvent) break; // stuck: the count check below reports it
            iConsumed.fetch_add(1);
        }
    });
    for (std::thread& t : threads) t.join();
    consumer.join();

    EXPECT_EQ(0, iUnexpected.load());
    EXPECT_EQ(kSenders * kRounds, iSentOk.load());
    EXPECT_EQ(kSenders * kRounds, iTargetCalls.load());
    EXPECT_EQ(kSenders * kRounds, iToggledOk.load() + iToggledRefused.load());
    EXPECT_EQ(iToggledOk.load(), iToggledCalls.load());
    EXPECT_EQ(kPosters * kRounds, iConsumed.load());
    EXPECT_EQ(kPosters * kRounds, iEventsSeenBySubscriber.load());
    EXPECT_EQ(0u, host.OutstandingTotal());
    EXPECT_EQ(host.NullObtainCount(), host.NullReleaseCount());
    EXPECT_EQ(0u, host.StrayReleaseCount());
    EXPECT_EQ((std::vector<uint32_t>{0x2011, 0x2012}), host.Commands().AnnouncedFunctions(MakeInterfaceKey(7, 71)));
}

} // namespace
