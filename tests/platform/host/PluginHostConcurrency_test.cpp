// Many threads sending commands and posting events while another one
// registers, replaces and withdraws interfaces and announcements; many
// threads obtaining, calling and releasing one key while it is replaced and
// withdrawn (exact counts, faults, no object kept too long or too short);
// two threads releasing one obtain. Run under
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
            EXPECT_EQ(ORVA_S_OK, host.RegisterInterface(7, 71, MakeCounter(7, 71, &iTargetCalls)));
            EXPECT_EQ(ORVA_S_OK, host.RegisterInterface(9, 91, MakeCounter(9, 91, &iToggledCalls)));
            const uint32_t uiSpare = 100 + static_cast<uint32_t>(i % 4);
            EXPECT_EQ(ORVA_S_OK, host.RegisterInterface(8, uiSpare, MakeCounter(8, uiSpare, &iToggledCalls)));
            SendToRegistry(host, HOST_FUNC_ANNOUNCE_COMMANDS, {0x2014}, 8, static_cast<int32_t>(uiSpare));
            EXPECT_EQ(ORVA_S_OK, host.UnregisterInterface(9, 91));
            SendToRegistry(host, HOST_FUNC_WITHDRAW_COMMANDS, {0x2014}, 8, static_cast<int32_t>(uiSpare));
            EXPECT_EQ(ORVA_S_OK, host.UnregisterInterface(8, uiSpare));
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

// Every object ever registered is destroyed by the end (none kept alive by
// the host's accounting), each exactly once; the counts add up to what the
// threads did; a one-shot call rule fires exactly once across all threads.
TEST(PluginHostConcurrencyTest, ObtainsCallsAndFaultsStayExactWhileTheTargetIsReplaced) {
    constexpr int kCallers = 6;
    constexpr int kCalls = 400;
    constexpr uint32_t kFunc = 0x51;
    constexpr int32_t kFault = static_cast<int32_t>(0xE0FF00AA);
    const uint64_t ullKey = MakeInterfaceKey(7, 72);
    std::atomic<int> iCreated{0}, iDestroyed{0}, iDelivered{0};
    auto make = [&] {
        iCreated.fetch_add(1);
        return std::shared_ptr<ICommonPluginInterface>(
            new CFunctionInterface(7, 72, [&](uint32_t, void*, void*) { iDelivered.fetch_add(1); return ORVA_S_OK; }),
            [&](ICommonPluginInterface* p) {
                delete p;
                iDestroyed.fetch_add(1);
            });
    };
    {
        CPluginHost host;
        ASSERT_EQ(ORVA_S_OK, host.RegisterInterface(7, 72, make()));
        host.Faults().FailCall(ullKey, kFunc, kFault, 100);

        std::atomic<int> iObtained{0}, iNull{0}, iFaulted{0}, iUnexpected{0};
        std::atomic<bool> bDone{false};
        std::vector<std::thread> callers;
        for (int t = 0; t < kCallers; ++t) {
            callers.emplace_back([&] {
                for (int i = 0; i < kCalls; ++i) {
                    ICommonPluginInterface* pTarget = host.GetInterface(ullKey);
                    if (pTarget == nullptr) {
                        iNull.fetch_add(1);
                    } else {
                        iObtained.fetch_add(1);
                        const int32_t iRet = host.CallFunc(pTarget, kFunc, nullptr, nullptr);
                        if (iRet == kFault) iFaulted.fetch_add(1);
                        else if (iRet != ORVA_S_OK) iUnexpected.fetch_add(1);
                    }
                    host.ReleaseInterface(pTarget);
                }
            });
        }
        // Only the replacer changes the registration, so each of its steps has
        // one right answer; it also tells which step it ended on.
        bool bLeftRegistered = true;
        std::thread replacer([&] {
            for (int i = 0; !bDone.load(); ++i) {
                if (i % 4 == 3) {
                    EXPECT_EQ(ORVA_S_OK, host.UnregisterInterface(7, 72));
                    bLeftRegistered = false;
                } else {
                    EXPECT_EQ(ORVA_S_OK, host.RegisterInterface(7, 72, make()));
                    bLeftRegistered = true;
                }
                std::this_thread::yield();
            }
        });
        for (std::thread& t : callers) t.join();
        bDone = true;
        replacer.join();

        EXPECT_EQ(0, iUnexpected.load());
        EXPECT_EQ(1, iFaulted.load());
        EXPECT_EQ(iObtained.load() - 1, iDelivered.load());
        EXPECT_EQ(static_cast<uint64_t>(iObtained.load()), host.ObtainCount(ullKey));
        EXPECT_EQ(static_cast<uint64_t>(iObtained.load()), host.CallCount(ullKey, kFunc));
        EXPECT_EQ(static_cast<uint64_t>(iNull.load()), host.NullObtainCount());
        EXPECT_EQ(host.NullObtainCount(), host.NullReleaseCount());
        EXPECT_EQ(0u, host.OutstandingTotal());
        EXPECT_EQ(0u, host.StrayReleaseCount());
        EXPECT_EQ(bLeftRegistered ? ORVA_S_OK : ORVA_E_FAIL, host.UnregisterInterface(7, 72));
        // Nothing holds or registers any of them any more.
        EXPECT_EQ(iCreated.load(), iDestroyed.load());
    }
    EXPECT_EQ(iCreated.load(), iDestroyed.load());
}

// One obtain released from two threads at once (a caller bug): one release
// gives it back, the other is counted as stray; the count never goes below
// zero.
TEST(PluginHostConcurrencyTest, RacingReleasesOfOneObtainGiveItBackOnce) {
    CPluginHost host;
    std::atomic<int> iCalls{0};
    ASSERT_EQ(ORVA_S_OK, host.RegisterInterface(7, 73, MakeCounter(7, 73, &iCalls)));
    const uint64_t ullKey = MakeInterfaceKey(7, 73);
    for (int i = 0; i < 200; ++i) {
        ICommonPluginInterface* pTarget = host.GetInterface(ullKey);
        ASSERT_NE(nullptr, pTarget);
        std::thread first([&] { host.ReleaseInterface(pTarget); });
        std::thread second([&] { host.ReleaseInterface(pTarget); });
        first.join();
        second.join();
        ASSERT_EQ(0u, host.OutstandingObtains(ullKey));
        ASSERT_EQ(static_cast<uint64_t>(i + 1), host.StrayReleaseCount());
    }
}

} // namespace
