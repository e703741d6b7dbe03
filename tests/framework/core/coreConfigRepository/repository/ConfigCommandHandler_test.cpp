// Tests of ConfigCommandHandler: which requests are accepted, the context
// check of 0x200D / 0x200E, and how requests and replies cross to the
// repository core.
#include "repository/ConfigCommandHandler.h"

#include <gtest/gtest.h>

#include <cstring>

#include "FakePluginHost.h"
#include "LogCapture.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "module/ConfigRepositoryIds.h"
#include "repository/ConfigRepository.h"

namespace {

// Source name the expected log records carry, compared as the second field of a Rec.
const char16_t kSource[] = u"ConfigCommandHandler";
constexpr int32_t kOk = 0x20FF0000;
// The literal lies above INT32_MAX and is therefore unsigned. The cast gives the negative int32_t
// that CallFunc returns, so both sides of a comparison have the same type.
constexpr int32_t kFail = static_cast<int32_t>(0xE0FF0001);

// A request record as the host fills it; owns its request message.
struct Request {
    ORVA_CommandRequest record{};
    // Defaults build a batch request for manager 2, which the fixture registers as (5, 54), so a
    // test names just the part it wants to be wrong.
    Request(uint32_t uiCommandID, const char* pszContext, uint32_t uiNameID = ID_GROUP_CONFIG_BATCH,
            uint32_t uiManagerID = 2) {
        record.uiCommandID = uiCommandID;
        // strncpy writes no terminator when the text is as long as the field or longer. The
        // context test therefore fills the field itself with memcpy.
        std::strncpy(record.context.szContextID, pszContext, sizeof(record.context.szContextID));
        ORVA_Msg_CreateDataHandle(uiNameID, &record.hRequest);
        ORVA_Msg_PutUInt32(record.hRequest, ID_DATA_CONFIG_MANAGER_ID, uiManagerID);
    }
    // Destroys whatever handle the record holds at that moment, so a test that overwrites hRequest
    // has to put the original back before the Request goes out of scope.
    ~Request() { ORVA_Msg_DestroyDataHandle(&record.hRequest); }
    // A copy would hold the same handle, and both destructors would destroy it.
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
};

// A reply record; destroys whatever message the handler left in it.
struct Reply {
    ORVA_CommandReply record{};
    // This marker is neither 0 nor a name used here. A reply the handler left alone can thus be
    // told from one it filled with an empty message, whose name is 0.
    Reply() { record.uiNameID = 0xFFFFFFFF; }
    ~Reply() {
        // The value-initialised record starts with reference 0, which stands for no message, so
        // there is nothing to destroy if the handler left the handle alone.
        if (record.hReply.ullRef != 0) ORVA_Msg_DestroyDataHandle(&record.hReply);
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
};

class ConfigCommandHandlerTest : public ::testing::Test {
protected:
    // Registers two managers, 1 at (5, 53) and 2 at (5, 54), directly on the repository rather
    // than through the handler. This must not call a manager: RejectedRequests counts calls from
    // the start and expects zero.
    ConfigCommandHandlerTest() : m_Repository(&m_Host), m_Handler(&m_Repository) {
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
        m_Host.Add(5, 53, &m_Scan);
        m_Host.Add(5, 54, &m_Sys);
        // Known to the host but not registered as a manager, so a broadcast reaches two fakes and
        // not three.
        m_Host.Add(3, 31, &m_Sink);
        ConfigManagerKey scanKey{5, 53}, sysKey{5, 54};
        m_Repository.RegisterManager(1, &scanKey, 0x40016001);
        m_Repository.RegisterManager(2, &sysKey, 0x40016002);
    }

    // Declaration order matters here. The host and the fakes exist before the repository that
    // takes the host's address, the repository exists before the handler, and destruction runs the
    // other way round.
    TestWorkDir m_WorkDir;
    LogCapture m_Capture;
    FakePluginHost m_Host;
    FakeManager m_Scan{5, 53};
    FakeManager m_Sys{5, 54};
    FakeManager m_Sink{3, 31};
    CConfigRepository m_Repository;
    ConfigCommandHandler m_Handler;
};

TEST_F(ConfigCommandHandlerTest, Identity) {
    EXPECT_EQ(m_Handler.GetModuleID(), 5u);
    EXPECT_EQ(m_Handler.GetInterfaceID(), 52u);
    uint32_t auiVersion[3] = {};
    m_Handler.GetVersion(auiVersion);
    // The first two elements of the version are not checked.
    EXPECT_EQ(auiVersion[2], 6743u);
}

TEST_F(ConfigCommandHandlerTest, RejectedRequests) {
    struct Case {
        uint32_t nFuncID;
        uint32_t uiCommandID;
        bool bRequest;
        bool bReply;
    };
    // The rows fall into three groups: function IDs that are refused even with a valid command ID,
    // accepted function IDs with one or both records null, and accepted function IDs whose command
    // ID belongs to the other kind of request. 0x2003 and 0x200D work on the records themselves,
    // 0x2011 to 0x2015 on the messages inside them.
    const Case kCases[] = {
        {0x200F, 0x2011, true, true},  {0x2010, 0x2011, true, true},  {0x2016, 0x2011, true, true},
        {0x2002, 0x2003, true, true},  {0x2004, 0x2003, true, true},  {0, 0, true, true},
        {0x12171, 0x12171, true, true}, {0x2011, 0x2011, true, false}, {0x2011, 0x2011, false, true},
        {0x2003, 0x2003, false, true}, {0x200D, 0x200D, true, false}, {0x2015, 0x2015, false, false},
        // Command IDs of the other family: the repository would read the
        // records as message wrappers, or the message as a registration.
        {0x2003, 0x2012, true, true},  {0x2003, 0x12171, true, true}, {0x2011, 0x2003, true, true},
        {0x2012, 0x12171, true, true}, {0x2014, 0x12172, true, true}, {0x2013, 0x200E, true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "func 0x" << c.nFuncID << " command 0x" << c.uiCommandID
                                        << " request " << c.bRequest << " reply " << c.bReply);
        // This context passes the check of 0x200D and 0x200E, so a refusal cannot come from there;
        // that check would also return 0xE0160010 instead of kFail.
        Request request(c.uiCommandID, "00000003");
        Reply reply;
        EXPECT_EQ(m_Handler.CallFunc(c.nFuncID, c.bRequest ? &request.record : nullptr,
                                     c.bReply ? &reply.record : nullptr),
                  kFail);
        // The marker and the zero reference show that a refused request does not even get an empty
        // reply message.
        EXPECT_EQ(reply.record.uiNameID, 0xFFFFFFFFu);
        EXPECT_EQ(reply.record.hReply.ullRef, 0u);
    }
    // Checked once after the loop, so a single manager call or log record from any row fails the
    // test.
    EXPECT_EQ(m_Host.Calls().size(), 0u);
    EXPECT_EQ(m_Repository.ManagerIDs(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{});
}

TEST_F(ConfigCommandHandlerTest, ContextCheckOfBroadcasts) {
    struct Case {
        const char* pszName;
        uint32_t nFuncID;
        uint32_t uiCommandID;
        const char* pszContext;
        bool bPasses;
        std::u16string wstrRecord;
    };
    const char k37[] = "0000000112345678901234567890123456789";  // fills the field, no terminator
    // A context passes when it starts with the eight characters 00000003: "00000003-abc" is
    // accepted, the seven characters "0000000" are not. The check applies when either the function
    // ID or the command ID is 0x200D or 0x200E, as the last two rows show. The log record prints
    // the command ID, so function 0x200D carrying 0x2003 is reported as 0x2003.
    const Case kCases[] = {
        {"0x200D, context 00000003", 0x200D, 0x200D, "00000003", true, u""},
        {"0x200E, longer context starting 00000003", 0x200E, 0x200E, "00000003-abc", true, u""},
        {"0x200D, context 00000001", 0x200D, 0x200D, "00000001", false,
         u"Can not handle command, cmd id=[0x200d], context id =[00000001]."},
        {"0x200E, short context", 0x200E, 0x200E, "0000000", false,
         u"Can not handle command, cmd id=[0x200e], context id =[0000000]."},
        {"0x200D, empty context", 0x200D, 0x200D, "", false, u"Can not handle command, cmd id=[0x200d], context id =[]."},
        {"0x200D, context without terminator", 0x200D, 0x200D, k37, false,
         u"Can not handle command, cmd id=[0x200d], context id =[0000000112345678901234567890123456789]."},
        {"0x2003 is not checked", 0x2003, 0x2003, "00000001", true, u""},
        {"0x2003 carrying command 0x200D is checked", 0x2003, 0x200D, "00000001", false,
         u"Can not handle command, cmd id=[0x200d], context id =[00000001]."},
        {"0x200D carrying command 0x2003 is checked", 0x200D, 0x2003, "x", false,
         u"Can not handle command, cmd id=[0x2003], context id =[x]."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        m_Capture.Clear();
        m_Host.ClearCalls();
        Request request(c.uiCommandID, "");
        // Copies the terminator too when there is room. For a text that fills the field, min picks
        // the field size and the terminator is dropped, so the handler has to bound its own
        // reading of the field.
        std::memcpy(request.record.context.szContextID, c.pszContext,
                    std::min(std::strlen(c.pszContext) + 1, sizeof(request.record.context.szContextID)));
        Reply reply;
        int32_t iRetCode = m_Handler.CallFunc(c.nFuncID, &request.record, &reply.record);
        if (c.bPasses) {
            EXPECT_EQ(iRetCode, kOk);
            // The broadcast reached every manager with the records themselves.
            std::vector<FakeCall> vecCalls = m_Host.Calls();
            // The two calls are those to m_Scan and m_Sys; their order is not checked.
            ASSERT_EQ(vecCalls.size(), 2u);
            for (const FakeCall& call : vecCalls) {
                EXPECT_EQ(call.nFuncID, c.uiCommandID);
                // Comparing addresses shows that a broadcast passes the caller's records through,
                // without wrapping or copying them as the message requests do.
                EXPECT_EQ(call.pInput, &request.record);
                EXPECT_EQ(call.pOutput, &reply.record);
            }
            EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{});
        } else {
            // A failed context check has its own code, different from the kFail of a refused ID or
            // a null record, and it stops the request before a manager is called.
            EXPECT_EQ(iRetCode, static_cast<int32_t>(0xE0160010));
            EXPECT_EQ(m_Host.Calls().size(), 0u);
            EXPECT_EQ(CcrRecords(m_Capture), (std::vector<Rec>{{5, kSource, c.wstrRecord}}));
        }
    }
}

TEST_F(ConfigCommandHandlerTest, BatchReplyIsCopiedIntoTheReplyRecord) {
    // The manager answers with a batch of its own in place of the empty reply
    // and marks the request it was given.
    m_Sys.SetHook([](uint32_t, void* pInput, void* pOutput) {
        auto* pIn = static_cast<ORVA_DataHandleWrapper*>(pInput);
        // The mark goes into the request message, where the caller can find it after the call if
        // the message is shared.
        ORVA_Msg_PutUInt32(pIn->m_hData, 0x70004, 77);
        auto* pOut = static_cast<ORVA_DataHandleWrapper*>(pOutput);
        // The output arrives holding an empty message. It has to be destroyed before its handle is
        // overwritten, or nothing would refer to it any more.
        ORVA_Msg_DestroyDataHandle(&pOut->m_hData);
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &pOut->m_hData);
        ORVA_Msg_PutUInt32(pOut->m_hData, 0x70004, 42);
    });
    // An arbitrary result that is neither kOk nor kFail, to show that CallFunc hands the manager's
    // code back unchanged.
    m_Sys.Answer(0x2011, 0x2016ABCD);
    Request request(0x2011, "anything");
    Reply reply;
    EXPECT_EQ(m_Handler.CallFunc(0x2011, &request.record, &reply.record), 0x2016ABCD);
    // The name in the record has to agree with the name of the message beside it.
    EXPECT_EQ(reply.record.uiNameID, ID_GROUP_CONFIG_BATCH);
    EXPECT_EQ(MessageName(reply.record.hReply), ID_GROUP_CONFIG_BATCH);
    EXPECT_EQ(UInt32Values(reply.record.hReply, 0x70004), std::vector<uint32_t>{42});
    // The request went over shared, not copied.
    EXPECT_EQ(UInt32Values(request.record.hRequest, 0x70004), std::vector<uint32_t>{77});
}

// The reply record's message is the caller's alone, however the manager
// left the output: a message the manager still holds a share of, or one
// nested in a message of its own, reaches the caller as a copy, so that
// neither side sees the other's later changes.
TEST_F(ConfigCommandHandlerTest, ReplyMessageIsSharedWithNobody) {
    enum class Left { kFresh, kShared, kNested };
    struct Case {
        const char* pszName;
        Left eLeft;
    };
    const Case kCases[] = {{"a message of its own", Left::kFresh},
                           {"a message it keeps a share of", Left::kShared},
                           {"a message nested in one of its own", Left::kNested}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // The hook captures this and the case by reference, so it may run only within this pass of
        // the loop; the next pass installs a new one.
        ORVA_DataHandleWrapper kept; // what the manager holds on to after the call
        m_Sys.SetHook([&](uint32_t, void*, void* pOutput) {
            auto* pOut = static_cast<ORVA_DataHandleWrapper*>(pOutput);
            ORVA_DataHandleWrapper answer;
            ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &answer.m_hData);
            ORVA_Msg_PutUInt32(answer.m_hData, 0x70004, 42);
            switch (c.eLeft) {
            case Left::kFresh:
                // The swap hands the new message to the output and takes the empty one into
                // answer, whose lifetime ends with the hook.
                std::swap(pOut->m_hData, answer.m_hData);
                break;
            case Left::kShared:
                std::swap(pOut->m_hData, answer.m_hData);
                // Now the output and kept refer to one message, so without a copy the 43 added
                // later would show up in the caller's reply.
                ORVA_Msg_ShareDataHandle(pOut->m_hData, &kept.m_hData);
                break;
            case Left::kNested:
                // The output becomes a reference to an entry inside kept. Passing that handle on
                // as it is would tie the caller's reply to a message the manager owns.
                ORVA_Msg_CreateDataHandle(0x99, &kept.m_hData);
                ORVA_Msg_PutData(kept.m_hData, answer.m_hData);
                ORVA_Msg_GetDataAt(kept.m_hData, ID_GROUP_CONFIG_BATCH, 0, &pOut->m_hData);
                break;
            }
        });
        m_Sys.Answer(0x2011, kOk);
        Request request(0x2011, "c");
        Reply reply;
        ASSERT_EQ(m_Handler.CallFunc(0x2011, &request.record, &reply.record), kOk);
        ASSERT_EQ(reply.record.uiNameID, ID_GROUP_CONFIG_BATCH);
        EXPECT_EQ(UInt32Values(reply.record.hReply, 0x70004), std::vector<uint32_t>{42});

        // The manager changes what it kept, the caller its reply.
        if (c.eLeft == Left::kShared) ORVA_Msg_PutUInt32(kept.m_hData, 0x70004, 43);
        // Reaches the nested batch again through kept and adds 43 there, which is the change the
        // caller must not see.
        if (c.eLeft == Left::kNested) {
            ORVA_DataHandleWrapper nested;
            CreateMessage(nested, 0);
            ORVA_Msg_GetDataAt(kept.m_hData, ID_GROUP_CONFIG_BATCH, 0, &nested.m_hData);
            ORVA_Msg_PutUInt32(nested.m_hData, 0x70004, 43);
        }
        ORVA_Msg_PutUInt32(reply.record.hReply, 0x70004, 44);
        // Putting a value under an ID already in use appends to it, so the reply holds the
        // original 42 and the caller's own 44. A 43 in this list would mean that the message is
        // still shared.
        EXPECT_EQ(UInt32Values(reply.record.hReply, 0x70004), (std::vector<uint32_t>{42, 44}));
        // The opposite direction: the manager's message has its own 43 but not the caller's 44.
        if (c.eLeft == Left::kShared) {
            EXPECT_EQ(UInt32Values(kept.m_hData, 0x70004), (std::vector<uint32_t>{42, 43}));
        }
    }
}

TEST_F(ConfigCommandHandlerTest, RequestGoesUnderItsCommandID) {
    m_Sys.Answer(0x2012, 0x20160004);
    Request request(0x2012, "c");
    Reply reply;
    // The function ID 0x2011 merely admits the request; the repository and the manager see the
    // command ID 0x2012 from the record.
    EXPECT_EQ(m_Handler.CallFunc(0x2011, &request.record, &reply.record), 0x20160004);
    EXPECT_EQ(m_Sys.Funcs(), std::vector<uint32_t>{0x2012});
    // The fake at (3, 31) is no registered manager, yet this request calls it exactly once.
    EXPECT_EQ(m_Sink.Funcs(), std::vector<uint32_t>{0x5E25});
}

TEST_F(ConfigCommandHandlerTest, FailureStillLeavesAnEmptyReply) {
    struct Case {
        const char* pszName;
        uint32_t nFuncID;
        uint32_t uiNameID;
        uint32_t uiManagerID;
        int32_t iExpected;
    };
    // These requests pass the handler and fail further in, each for another reason. Name 0x70011
    // is refused by 0x2014 with 0xE0160005, while 0x2015 with the same name fails on manager 9
    // with 0xE0160004.
    const Case kCases[] = {
        {"unregistered manager", 0x2012, ID_GROUP_CONFIG_BATCH, 3, kFail},
        {"wrong batch name", 0x2013, 0x70002, 2, static_cast<int32_t>(0xE0160008)},
        {"wrong import name", 0x2014, 0x70011, 2, static_cast<int32_t>(0xE0160005)},
        {"export of an unregistered manager", 0x2015, 0x70011, 9, static_cast<int32_t>(0xE0160004)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Request request(c.nFuncID, "c", c.uiNameID, c.uiManagerID);
        Reply reply;
        EXPECT_EQ(m_Handler.CallFunc(c.nFuncID, &request.record, &reply.record), c.iExpected);
        // Unlike a request refused by the handler itself, the marker is gone: the record names an
        // empty message, and that message really exists.
        EXPECT_EQ(reply.record.uiNameID, 0u);
        ASSERT_NE(reply.record.hReply.ullRef, 0u);
        EXPECT_EQ(MessageName(reply.record.hReply), 0u);
        // The two lengths start out different, so the comparison also fails if neither call writes
        // its result.
        uint32_t uiBytes = 0, uiEmptyBytes = 1;
        ORVA_Msg_GetDataLen(reply.record.hReply, &uiBytes);
        // A freshly created empty message supplies the expected length, so the test does not
        // depend on how many bytes one takes.
        ORVA_DataHandleWrapper empty;
        CreateMessage(empty, 0);
        ORVA_Msg_GetDataLen(empty.m_hData, &uiEmptyBytes);
        EXPECT_EQ(uiBytes, uiEmptyBytes);
    }
}

TEST_F(ConfigCommandHandlerTest, EmptyRequestHandleIsRejectedByName) {
    Request request(0x2011, "c");
    // Destroying through the record itself leaves an empty handle in it. Such a request still
    // reaches the name check and gets the same 0xE0160008 as a wrong batch name, whereas a handle
    // that is set but refers to no live message is refused earlier with kFail.
    ORVA_Msg_DestroyDataHandle(&request.record.hRequest);
    Reply reply;
    EXPECT_EQ(m_Handler.CallFunc(0x2011, &request.record, &reply.record), static_cast<int32_t>(0xE0160008));
    EXPECT_EQ(reply.record.uiNameID, 0u);
}

TEST_F(ConfigCommandHandlerTest, RequestHandleThatIsNoLiveMessageIsRefused) {
    struct Case {
        const char* pszName;
        void (*pfnSpoil)(MsgDataHandle& h);
    };
    const Case kCases[] = {
        {"destroyed handle",
         [](MsgDataHandle& h) {
             // Destroying through a copy leaves h as it was, still referring to a message that no
             // longer exists.
             MsgDataHandle hCopy = h;
             ORVA_Msg_DestroyDataHandle(&hCopy);
         }},
        {"foreign tag", [](MsgDataHandle& h) { h.uiTag ^= 0x01010101u; }},
        {"reserved field set", [](MsgDataHandle& h) { h.uiReserved = 1; }},
        {"made-up reference", [](MsgDataHandle& h) { h.ullRef = 0x7FFFFFFF0000FFFFull; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Request request(0x2012, "c");
        MsgDataHandle hOriginal = request.record.hRequest;
        c.pfnSpoil(request.record.hRequest);
        Reply reply;
        EXPECT_EQ(m_Handler.CallFunc(0x2012, &request.record, &reply.record), kFail);
        // The untouched marker shows that the handle is checked before a reply message is made.
        EXPECT_EQ(reply.record.uiNameID, 0xFFFFFFFFu);
        EXPECT_EQ(reply.record.hReply.ullRef, 0u);
        request.record.hRequest = hOriginal;  // so that the request's message is destroyed once
    }
    EXPECT_EQ(m_Host.Calls().size(), 0u);
    EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{});
}

TEST_F(ConfigCommandHandlerTest, ReplyMessageDestroyedByTheManagerLeavesAnEmptyReply) {
    m_Sys.SetHook([](uint32_t, void*, void* pOutput) {
        // Takes away the empty message the handler supplied and puts nothing in its place.
        ORVA_Msg_DestroyDataHandle(&static_cast<ORVA_DataHandleWrapper*>(pOutput)->m_hData);
    });
    m_Sys.Answer(0x2011, 0x2016ABCD);
    Request request(0x2011, "c");
    Reply reply;
    // The manager's result is kept: the request was carried out.
    EXPECT_EQ(m_Handler.CallFunc(0x2011, &request.record, &reply.record), 0x2016ABCD);
    EXPECT_EQ(reply.record.uiNameID, 0u);
    // No message at all here, in contrast to the failures above, which leave a real but empty one.
    // The whole handle is cleared, so the caller does not receive a stale reference.
    EXPECT_EQ(reply.record.hReply.ullRef, 0u);
    EXPECT_EQ(reply.record.hReply.uiTag, 0u);
}

TEST_F(ConfigCommandHandlerTest, WithoutRepositoryEverythingSucceedsUntouched) {
    ConfigCommandHandler handler(nullptr);
    for (uint32_t nFuncID : {0x2003u, 0x200Du, 0x2011u, 0x2015u}) {
        SCOPED_TRACE(nFuncID);
        Request request(nFuncID, "00000003");
        Reply reply;
        // Without a repository the result is kOk and the reply keeps its marker, so a caller
        // cannot take kOk alone as proof that a reply was written.
        EXPECT_EQ(handler.CallFunc(nFuncID, &request.record, &reply.record), kOk);
        EXPECT_EQ(reply.record.uiNameID, 0xFFFFFFFFu);
        EXPECT_EQ(reply.record.hReply.ullRef, 0u);
    }
    // The test for a repository comes before the test for null records: the same null arguments
    // give kOk without a repository and kFail with one.
    EXPECT_EQ(handler.ForwardRequestRecord(nullptr, nullptr), kOk);
    EXPECT_EQ(m_Handler.ForwardRequestRecord(nullptr, nullptr), kFail);
    EXPECT_EQ(m_Handler.ForwardRequestMessage(nullptr, nullptr), kFail);
}

} // namespace
