// Host interface (2, 21): announcement, withdrawal and delivery of commands.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FunctionInterface.h"
#include "HostTestSupport.h"

namespace {

// A target interface that keeps a copy of every request record it gets and
// answers with a reply message (name 0x70002, field 7 = command ID).
class CommandRegistryTest : public ::testing::Test {
protected:
    // Registers the target under (7, 71), the key the tests announce commands for, and creates the
    // request message that the fixture owns until TearDown.
    void SetUp() override {
        // The lambda has no declared return type, so each return in it must have the same type,
        // that of m_iTargetResult. It also writes to this fixture through the captured pointer, so
        // it must not be called once the fixture is gone.
        m_spTarget = std::make_shared<CFunctionInterface>(7, 71, [this](uint32_t nFuncID, void* pIn, void* pOut) {
            m_SeenFuncIDs.push_back(nFuncID);
            // The record is copied so that a test can look at it after SendCommand has returned.
            // Handles in it are copied as plain values, which keeps their tag and reference
            // comparable with the caller's.
            std::memcpy(&m_LastRequest, pIn, sizeof(ORVA_CommandRequest));
            auto* pReply = static_cast<ORVA_CommandReply*>(pOut);
            // This has to be read before the next step stores a handle in the reply record;
            // afterwards the record is no longer zero.
            m_bReplyWasZero = IsZero(pReply, sizeof(ORVA_CommandReply));
            if (ORVA_Msg_CreateDataHandle(0x70002, &pReply->hReply) < 0) return ORVA_E_FAIL;
            ORVA_Msg_PutUInt32(pReply->hReply, 7, static_cast<const ORVA_CommandRequest*>(pIn)->uiCommandID);
            pReply->uiNameID = 0x70002;
            // The configured result is returned although a reply already exists, which lets a test
            // combine a failure code with a valid reply message.
            return m_iTargetResult;
        });
        ASSERT_EQ(ORVA_S_OK, m_Host.RegisterInterface(7, 71, m_spTarget));
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0x70001, &m_hRequest));
    }
    // Runs after each test of this fixture, so each one also checks that the host ends with
    // nothing outstanding, whatever its own subject was.
    void TearDown() override {
        ORVA_Msg_DestroyDataHandle(&m_hRequest);
        EXPECT_EQ(0u, m_Host.OutstandingTotal());
    }
    // Compares byte by byte, so padding and reserved bytes count too. A size of zero gives true.
    static bool IsZero(const void* p, size_t n) {
        const auto* pb = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            if (pb[i] != 0) return false;
        return true;
    }

    // Declared first, so it is built before the members below and destroyed after them.
    CPluginHost m_Host;
    std::shared_ptr<CFunctionInterface> m_spTarget;
    std::vector<uint32_t> m_SeenFuncIDs;
    // Holds the latest request only, while m_SeenFuncIDs grows with each call; the list is what
    // shows how often the target was reached.
    ORVA_CommandRequest m_LastRequest{};
    // Starts as false so that a target that was never called cannot pass the check.
    bool m_bReplyWasZero = false;
    // A success code other than plain ORVA_S_OK, so a test sees whether the target's own result
    // comes back through SendCommand.
    int32_t m_iTargetResult = ORVA_S_BATCH_CHANGED;
    MsgDataHandle m_hRequest{};
};

TEST_F(CommandRegistryTest, AnnouncedCommandReachesItsInterfaceWithTheRequestRecord) {
    // Announced in descending order but expected back in ascending order, so the list does not
    // depend on the order of the message.
    ASSERT_EQ(ORVA_S_OK, SendToRegistry(m_Host, HOST_FUNC_ANNOUNCE_COMMANDS, {0x2012, 0x2011}, 7, 71));
    EXPECT_EQ((std::vector<uint32_t>{0x2011, 0x2012}), m_Host.Commands().AnnouncedFunctions(MakeInterfaceKey(7, 71)));

    ORVA_Context context{};
    std::strcpy(context.szContextID, "00000003-0000-0000-0000-000000000001");
    std::strcpy(context.szText2, "detail");
    context.uiNumber1 = 77;
    context.uiNumber4 = 0xDEADBEEF;
    // A byte deep in the reserved area is set as well, so passing on only the named fields would
    // fail the memcmp below.
    context.abReserved388[527] = 0x5A;
    MsgDataHandle hReply{};
    uint32_t uiReplyName = 0;
    EXPECT_EQ(ORVA_S_BATCH_CHANGED, m_Host.Commands().SendCommand(0x2012, context, m_hRequest, &hReply, &uiReplyName));

    // One entry means one delivery, and the function ID the target is called with is the command
    // ID itself.
    ASSERT_EQ((std::vector<uint32_t>{0x2012}), m_SeenFuncIDs);
    EXPECT_EQ(0, std::memcmp(&context, &m_LastRequest.context, sizeof(ORVA_Context)));
    EXPECT_EQ(0x2012u, m_LastRequest.uiCommandID);
    EXPECT_EQ(m_hRequest.uiTag, m_LastRequest.hRequest.uiTag);
    EXPECT_EQ(m_hRequest.ullRef, m_LastRequest.hRequest.ullRef); // the caller's handle, not a copy
    EXPECT_TRUE(IsZero(m_LastRequest.abReserved920, sizeof(m_LastRequest.abReserved920)));
    EXPECT_TRUE(m_bReplyWasZero);

    // The reply message is the caller's now.
    EXPECT_EQ(0x70002u, uiReplyName);
    // Stops the test here if there is no reply, because the reads below need a live handle.
    ASSERT_NE(0u, hReply.ullRef);
    uint32_t uiNameID = 0, uiValue = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(hReply, &uiNameID));
    EXPECT_EQ(0x70002u, uiNameID);
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetUInt32At(hReply, 7, 0, &uiValue));
    // The value has made the whole trip: 0x2012 went into uiCommandID of the request, the target
    // put it in field 7, and the caller reads it back.
    EXPECT_EQ(0x2012u, uiValue);
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_DestroyDataHandle(&hReply));
}

TEST_F(CommandRegistryTest, FailureResultStillHandsTheReplyOver) {
    m_iTargetResult = ORVA_E_ID_NOT_MAPPED;
    ASSERT_EQ(ORVA_S_OK, SendToRegistry(m_Host, HOST_FUNC_ANNOUNCE_COMMANDS, {0x2011}, 7, 71));
    ORVA_Context context{};
    MsgDataHandle hReply{};
    EXPECT_EQ(ORVA_E_ID_NOT_MAPPED, m_Host.Commands().SendCommand(0x2011, context, m_hRequest, &hReply));
    EXPECT_NE(0u, hReply.ullRef);
    ORVA_Msg_DestroyDataHandle(&hReply);
    // Without a place for it, the registry destroys the reply itself.
    EXPECT_EQ(ORVA_E_ID_NOT_MAPPED, m_Host.Commands().SendCommand(0x2011, context, m_hRequest, nullptr));
}

TEST_F(CommandRegistryTest, UnannouncedOrUnobtainableTargetsAreReported) {
    ORVA_Context context{};
    MsgDataHandle hReply{};
    // Starts at 99 so that the zero expected below proves that a failed send clears the name.
    uint32_t uiReplyName = 99;
    // The interface is registered since SetUp, but without an announcement the command has no
    // owner.
    EXPECT_EQ(ORVA_E_INTERFACE_UNAVAILABLE,
              m_Host.Commands().SendCommand(0x2012, context, m_hRequest, &hReply, &uiReplyName));
    EXPECT_EQ(0u, hReply.ullRef);
    EXPECT_EQ(0u, uiReplyName);

    ASSERT_EQ(ORVA_S_OK, SendToRegistry(m_Host, HOST_FUNC_ANNOUNCE_COMMANDS, {0x2012}, 7, 71));
    // The command now has an owner, but the host refuses to hand out its interface, which gives a
    // different error from having no owner.
    m_Host.Faults().RefuseInterface(MakeInterfaceKey(7, 71));
    EXPECT_EQ(ORVA_E_INTERFACE_NOT_OBTAINABLE, m_Host.Commands().SendCommand(0x2012, context, m_hRequest, &hReply));
    EXPECT_EQ(0u, hReply.ullRef);
    EXPECT_TRUE(m_SeenFuncIDs.empty());
    EXPECT_EQ(m_Host.NullObtainCount(), m_Host.NullReleaseCount());
}

TEST_F(CommandRegistryTest, WithdrawalRemovesOnlyTheListedIDsOfThatInterface) {
    const uint64_t ullTarget = MakeInterfaceKey(7, 71);
    const uint64_t ullOther = MakeInterfaceKey(8, 81);
    ASSERT_EQ(ORVA_S_OK, SendToRegistry(m_Host, HOST_FUNC_ANNOUNCE_COMMANDS, {0x2011, 0x2012, 0x2013}, 7, 71));
    // No interface is registered under (8, 81) in this test, yet the announcement succeeds:
    // announcing does not require the target to exist.
    ASSERT_EQ(ORVA_S_OK, SendToRegistry(m_Host, HOST_FUNC_ANNOUNCE_COMMANDS, {0x3001}, 8, 81));

    // Another interface cannot withdraw what it does not hold.
    EXPECT_EQ(ORVA_S_OK, SendToRegistry(m_Host, HOST_FUNC_WITHDRAW_COMMANDS, {0x2011}, 8, 81));
    EXPECT_EQ((std::vector<uint32_t>{0x2011, 0x2012, 0x2013}), m_Host.Commands().AnnouncedFunctions(ullTarget));

    // 0x2999 was never announced; it is skipped without turning the result into a failure.
    EXPECT_EQ(ORVA_S_OK, SendToRegistry(m_Host, HOST_FUNC_WITHDRAW_COMMANDS, {0x2012, 0x2013, 0x2999}, 7, 71));
    EXPECT_EQ((std::vector<uint32_t>{0x2011}), m_Host.Commands().AnnouncedFunctions(ullTarget));
    EXPECT_EQ((std::vector<uint32_t>{0x3001}), m_Host.Commands().AnnouncedFunctions(ullOther));
    // Four IDs were announced and two withdrawn, which leaves 0x2011 and 0x3001.
    EXPECT_EQ(2u, m_Host.Commands().Count());

    ORVA_Context context{};
    EXPECT_EQ(ORVA_E_INTERFACE_UNAVAILABLE, m_Host.Commands().SendCommand(0x2012, context, m_hRequest, nullptr));

    // The last announcement of an ID wins.
    EXPECT_EQ(ORVA_S_OK, SendToRegistry(m_Host, HOST_FUNC_ANNOUNCE_COMMANDS, {0x2011}, 8, 81));
    uint64_t ullOwner = 0;
    // An ID has a single owner, so the new announcement moves 0x2011 to (8, 81). The first
    // interface is left with an empty list because its other two IDs are already withdrawn.
    ASSERT_TRUE(m_Host.Commands().FindOwner(0x2011, &ullOwner));
    EXPECT_EQ(ullOther, ullOwner);
    EXPECT_TRUE(m_Host.Commands().AnnouncedFunctions(ullTarget).empty());
}

// Sends malformed messages straight to the registry interface and checks after each that the one
// earlier announcement still stands.
TEST_F(CommandRegistryTest, UnreadableAnnouncementsChangeNothing) {
    ASSERT_EQ(ORVA_S_OK, SendToRegistry(m_Host, HOST_FUNC_ANNOUNCE_COMMANDS, {0x2011}, 7, 71));
    struct Case {
        const char* pszName;
        uint32_t nFuncID;
        bool bNullInput;
        // bModule and bInterface say whether that field is put in the message; bBadFunction
        // appends a text entry to the function IDs.
        bool bModule, bInterface, bBadFunction;
    };
    const Case cases[] = {
        {"null input", HOST_FUNC_ANNOUNCE_COMMANDS, true, true, true, false},
        {"unknown function", 0x3715, false, true, true, false},
        {"no module ID", HOST_FUNC_ANNOUNCE_COMMANDS, false, false, true, false},
        {"no interface ID", HOST_FUNC_WITHDRAW_COMMANDS, false, true, false, false},
        {"function ID as text", HOST_FUNC_ANNOUNCE_COMMANDS, false, true, true, true},
        {"withdrawal with function ID as text", HOST_FUNC_WITHDRAW_COMMANDS, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ORVA_DataHandleWrapper message;
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0, &message.m_hData));
        ORVA_Msg_PutInt32(message.m_hData, HOST_FIELD_FUNCTION_ID, 0x2011);
        // A second entry under the same field, which is how a message lists several IDs. 0x2011
        // already belongs to (7, 71) and 0x2015 is new, so an announcement applied in part would
        // show as a changed owner or a count of 2.
        ORVA_Msg_PutInt32(message.m_hData, HOST_FIELD_FUNCTION_ID, 0x2015);
        // The text entry comes after two readable IDs, so the registry has to read the whole list
        // before it applies any of it.
        if (c.bBadFunction) ORVA_Msg_PutString(message.m_hData, HOST_FIELD_FUNCTION_ID, "x", 1);
        if (c.bModule) ORVA_Msg_PutInt32(message.m_hData, HOST_FIELD_MODULE_ID, 9);
        if (c.bInterface) ORVA_Msg_PutInt32(message.m_hData, HOST_FIELD_INTERFACE_ID, 91);
        PluginInterfaceClass registry(&m_Host, HOST_MODULE_COMMAND_REGISTRY, HOST_INTERFACE_COMMAND_REGISTRY);
        EXPECT_EQ(ORVA_E_FAIL, registry.CallFunc(c.nFuncID, c.bNullInput ? nullptr : &message, nullptr));
        uint64_t ullOwner = 0;
        ASSERT_TRUE(m_Host.Commands().FindOwner(0x2011, &ullOwner));
        EXPECT_EQ(MakeInterfaceKey(7, 71), ullOwner);
        EXPECT_EQ(1u, m_Host.Commands().Count());
    }
}

TEST_F(CommandRegistryTest, UnsignedFieldsAndEmptyListsAreAccepted) {
    ORVA_DataHandleWrapper message;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0, &message.m_hData));
    // Above the signed 32-bit range, so the ID must keep its top bit on the way through the
    // registry.
    ORVA_Msg_PutUInt32(message.m_hData, HOST_FIELD_FUNCTION_ID, 0x80002011u);
    ORVA_Msg_PutUInt32(message.m_hData, HOST_FIELD_MODULE_ID, 7);
    ORVA_Msg_PutUInt32(message.m_hData, HOST_FIELD_INTERFACE_ID, 71);
    PluginInterfaceClass registry(&m_Host, HOST_MODULE_COMMAND_REGISTRY, HOST_INTERFACE_COMMAND_REGISTRY);
    EXPECT_EQ(ORVA_S_OK, registry.CallFunc(HOST_FUNC_ANNOUNCE_COMMANDS, &message, nullptr));
    EXPECT_EQ((std::vector<uint32_t>{0x80002011u}), m_Host.Commands().AnnouncedFunctions(MakeInterfaceKey(7, 71)));

    // An empty announcement succeeds and leaves the earlier ID in place: announcing adds to an
    // interface's list and does not replace it.
    EXPECT_EQ(ORVA_S_OK, SendToRegistry(m_Host, HOST_FUNC_ANNOUNCE_COMMANDS, {}, 7, 71));
    EXPECT_EQ(1u, m_Host.Commands().Count());
}

TEST(CommandRegistryPluginTest, PluginAnnouncesReceivesCommandsAndWithdraws) {
    CPluginHost host;
    ASSERT_EQ(ORVA_S_OK, host.LoadPlugin(ORVA_FAKE_PLUGIN_PATH)) << host.LoadError();
    FakePluginAccess fake;
    // Needs the library that LoadPlugin has just loaded, so it cannot come earlier.
    ASSERT_TRUE(fake.Resolve(host.Library()));
    // Cleared before Start, so the call counts checked below begin from a reset state.
    fake.pfnReset();
    ASSERT_EQ(ORVA_S_OK, host.Start());
    const uint64_t ullHandler = MakeInterfaceKey(5, 52);
    EXPECT_EQ((std::vector<uint32_t>{0x2003, 0x2011, 0x2012}), host.Commands().AnnouncedFunctions(ullHandler));

    ORVA_Context context{};
    std::strcpy(context.szContextID, "00000001");
    context.uiNumber1 = 4242;
    MsgDataHandle hRequest{};
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0x70001, &hRequest));
    MsgDataHandle hReply{};
    uint32_t uiReplyName = 0;
    EXPECT_EQ(ORVA_S_OK, host.Commands().SendCommand(0x2011, context, hRequest, &hReply, &uiReplyName));
    FakeRequestSeen seen = fake.LastRequest();
    EXPECT_EQ(1u, seen.uiCalls);
    EXPECT_EQ(1u, seen.uiExportCalls); // delivered through Plugin_Interface_CallFunc
    EXPECT_EQ(0x2011u, seen.nFuncID);
    EXPECT_EQ(0x2011u, seen.uiCommandID);
    EXPECT_STREQ("00000001", seen.szContextID);
    EXPECT_EQ(4242u, seen.uiNumber1);
    EXPECT_EQ(hRequest.ullRef, seen.hRequest.ullRef);
    // The plug-in's reply carries the name 0x70001 and the command ID in field 1, unlike the
    // fixture's target with 0x70002 and field 7.
    EXPECT_EQ(0x70001u, uiReplyName);
    uint32_t uiValue = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetUInt32At(hReply, 1, 0, &uiValue));
    EXPECT_EQ(0x2011u, uiValue);
    ORVA_Msg_DestroyDataHandle(&hReply);
    ORVA_Msg_DestroyDataHandle(&hRequest);

    ASSERT_EQ(ORVA_S_OK, host.Stop());
    // Stopping withdraws 0x2011 and 0x2012 but leaves 0x2003 announced, so the list is not empty
    // after Stop.
    EXPECT_EQ((std::vector<uint32_t>{0x2003}), host.Commands().AnnouncedFunctions(ullHandler));
    EXPECT_EQ(0u, host.OutstandingTotal());
    EXPECT_EQ(host.NullObtainCount(), host.NullReleaseCount());
}

} // namespace
