// Configuration commands: forwarding rules, encoding, decoding and Execute.
#include <gtest/gtest.h>

#include <functional>

#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "ModelTestSupport.h"
#include "RecordingHandler.h"
#include "ValueTestTable.h"

namespace {

// Pins down how a single CConfigCommand behaves when built locally, received through Decode,
// written with WriteTo and run with Execute. A local command starts with a success result and no
// value; its first setter creates the value and fixes the type, and later setters convert into
// that type. A received command takes its type, ID, result and value from the message, and a
// failure result blocks its getters. Execute needs both a value and a handler, calls the slot for
// the command type and stores the answer as the new result.
constexpr int32_t kFail = static_cast<int32_t>(0xE0FF0001);

// A received command group holding what `put` puts.
std::shared_ptr<CConfigCommand> Received(const std::function<void(MsgDataHandle)>& put) {
    ORVA_DataHandleWrapper group;
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData);
    put(group.m_hData);
    // Decode returns an empty pointer when the group names no configuration ID, so tests check the
    // pointer before using it.
    return CConfigCommand::Decode(group.m_hData);
}

// Puts a text value (type 11) into a command group.
void PutTextValue(MsgDataHandle h, const char16_t* pwszText, uint32_t uiLength) {
    // The type goes into the command group itself, while the text goes into a nested message put
    // after it.
    ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE_TYPE, CFG_VALUE_WSTR);
    ORVA_DataHandleWrapper value;
    ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &value.m_hData);
    ORVA_Msg_PutWString(value.m_hData, ID_DATA_CONFIG_VALUE, pwszText, uiLength);
    ORVA_Msg_PutData(h, value.m_hData);
}

TEST(ConfigCommand, LocalCommandWithoutValueRefusesGettersAndWritesNothing) {
    CConfigCommand command(CFG_CMD_GET, 77);
    EXPECT_EQ(command.GetCommandType(), CFG_CMD_GET);
    EXPECT_EQ(command.GetConfigID(), 77u);
    EXPECT_EQ(command.GetResult(), kOK);
    // Type 0 means that no setter has created a value yet.
    EXPECT_EQ(command.GetValueType(), 0);
    std::u16string wstrOut = u"untouched";
    EXPECT_EQ(command.GetWString(wstrOut), kRefused);
    // A refused getter must not clear or overwrite the caller's variable.
    EXPECT_EQ(wstrOut, u"untouched");

    ORVA_DataHandleWrapper target, empty;
    CreateMsg(target, ID_GROUP_CONFIG_COMMAND);
    CreateMsg(empty, ID_GROUP_CONFIG_COMMAND);
    EXPECT_EQ(command.WriteTo(target), kRefused);
    // WriteTo refuses before putting anything, so the target does not end up with a type and ID
    // but no value.
    EXPECT_EQ(MsgBytes(target.m_hData), MsgBytes(empty.m_hData));
}

TEST(ConfigCommand, WriteToPutsTheFiveElementsInOrder) {
    CConfigCommand command(CFG_CMD_GET, 77);
    // Zero is a value like any other: the setter creates it, and that is what makes WriteTo
    // succeed.
    ASSERT_EQ(command.SetInt32(0), kOK);
    EXPECT_EQ(command.GetValueType(), CFG_VALUE_INT32);
    // A failure result blocks getters on a received command but not writing, since a reply has to
    // be able to carry it.
    ASSERT_EQ(command.SetResult(static_cast<int32_t>(0xE0160001)), kOK);

    ORVA_DataHandleWrapper target, expected, value;
    CreateMsg(target, ID_GROUP_CONFIG_COMMAND);
    ASSERT_EQ(command.WriteTo(target), kOK);

    CreateMsg(expected, ID_GROUP_CONFIG_COMMAND);
    ORVA_Msg_PutInt32(expected.m_hData, ID_DATA_CONFIG_COMMAND_TYPE, CFG_CMD_GET);
    ORVA_Msg_PutUInt32(expected.m_hData, ID_DATA_CONFIG_ID, 77);
    ORVA_Msg_PutInt32(expected.m_hData, ID_DATA_CONFIG_RESULT, static_cast<int32_t>(0xE0160001));
    ORVA_Msg_PutInt32(expected.m_hData, ID_DATA_CONFIG_VALUE_TYPE, CFG_VALUE_INT32);
    CreateMsg(value, ID_DATA_CONFIG_VALUE);
    // The inner element repeats the ID of the message around it and has the type announced in the
    // element before.
    ORVA_Msg_PutInt32(value.m_hData, ID_DATA_CONFIG_VALUE, 0);
    ORVA_Msg_PutData(expected.m_hData, value.m_hData);
    EXPECT_EQ(MsgBytes(target.m_hData), MsgBytes(expected.m_hData));
}

TEST(ConfigCommand, DecodeRestoresWhatWriteToWrote) {
    // The largest 32-bit ID is used to show that it is not reserved and does not change sign on
    // the way through the message.
    CConfigCommand command(CFG_CMD_SET, 0xFFFFFFFF);
    ASSERT_EQ(command.SetWString(u"v"), kOK);
    ORVA_DataHandleWrapper group;
    CreateMsg(group, ID_GROUP_CONFIG_COMMAND);
    ASSERT_EQ(command.WriteTo(group), kOK);
    auto spRead = CConfigCommand::Decode(group.m_hData);
    ASSERT_TRUE(spRead);
    EXPECT_EQ(spRead->GetCommandType(), CFG_CMD_SET);
    EXPECT_EQ(spRead->GetConfigID(), 0xFFFFFFFFu);
    EXPECT_EQ(spRead->GetResult(), kOK);
    EXPECT_EQ(spRead->GetValueType(), CFG_VALUE_WSTR);
    std::u16string wstrOut;
    EXPECT_EQ(spRead->GetWString(wstrOut), kOK);
    EXPECT_EQ(wstrOut, u"v");
}

TEST(ConfigCommand, ReceivedFailureResultBlocksGettersButNotSetters) {
    auto spCommand = Received([](MsgDataHandle h) {
        ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_COMMAND_TYPE, CFG_CMD_GET);
        ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_ID, 5);
        // The getter below returns exactly this code, so a caller learns why the command failed
        // and not just that reading was refused.
        ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_RESULT, static_cast<int32_t>(0xE0FF0002));
        PutTextValue(h, u"x", 1);
    });
    ASSERT_TRUE(spCommand);
    std::u16string wstrOut = u"untouched";
    EXPECT_EQ(spCommand->GetWString(wstrOut), static_cast<int32_t>(0xE0FF0002));
    EXPECT_EQ(wstrOut, u"untouched");
    EXPECT_EQ(spCommand->SetWString(u"y"), kOK);
    // Setting a value succeeds but does not clear the failure; the result changes through
    // SetResult or Execute.
    EXPECT_EQ(spCommand->GetResult(), static_cast<int32_t>(0xE0FF0002));
}

TEST(ConfigCommand, ReceivedCommandWithoutResultOrTypeStartsAsFailure) {
    auto spCommand = Received([](MsgDataHandle h) {
        ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_ID, 5);
        PutTextValue(h, u"x", 1);
    });
    ASSERT_TRUE(spCommand);
    // A missing result counts as a failure, whereas a command created locally starts with kOK.
    EXPECT_EQ(spCommand->GetResult(), kFail);
    EXPECT_EQ(spCommand->GetCommandType(), 0);
    std::u16string wstrOut;
    // The text was received, but the failure result is checked first and keeps it from being read.
    EXPECT_EQ(spCommand->GetWString(wstrOut), kFail);
    int32_t iOut = 3;
    EXPECT_EQ(spCommand->GetInt32(iOut), kFail);
    EXPECT_EQ(iOut, 3);
}

TEST(ConfigCommand, DecodeReadsThirtyTwoBitElementsWhetherSignedOrUnsigned) {
    auto spCommand = Received([](MsgDataHandle h) {
        ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_COMMAND_TYPE, CFG_CMD_REMOVE);
        // The 32 bits are taken as they are: -2 put as signed reads back as the unsigned ID
        // 0xFFFFFFFE.
        ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_ID, -2);
        ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_RESULT, 0xE0160002u);
    });
    ASSERT_TRUE(spCommand);
    EXPECT_EQ(spCommand->GetCommandType(), CFG_CMD_REMOVE);
    EXPECT_EQ(spCommand->GetConfigID(), 0xFFFFFFFEu);
    EXPECT_EQ(spCommand->GetResult(), static_cast<int32_t>(0xE0160002));
    // A group with no value still decodes, here to a command whose value pointer is empty.
    EXPECT_FALSE(spCommand->Value());
}

TEST(ConfigCommand, DecodeDropsACommandThatNamesNoItem) {
    EXPECT_FALSE(Received([](MsgDataHandle h) {
        ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_COMMAND_TYPE, CFG_CMD_SET);
        PutTextValue(h, u"x", 1);
    }));
    EXPECT_FALSE(Received([](MsgDataHandle h) {
        // An ID given as text is not converted, so this counts as a missing ID and the command is
        // dropped.
        ORVA_Msg_PutWString(h, ID_DATA_CONFIG_ID, u"5", 1);
        PutTextValue(h, u"x", 1);
    }));
    EXPECT_FALSE(CConfigCommand::Decode(MsgDataHandle{}));
}

TEST(ConfigCommand, FirstSetterCreatesAValueOfItsOwnType) {
    const std::vector<std::pair<Scalar, int32_t>> rows = {
        {std::u16string(u"1"), CFG_VALUE_WSTR}, {uint64_t(1), CFG_VALUE_UINT64}, {uint32_t(1), CFG_VALUE_UINT32},
        {uint16_t(1), CFG_VALUE_UINT16},        {uint8_t(1), CFG_VALUE_UINT8},   {int64_t(1), CFG_VALUE_INT64},
        {int32_t(1), CFG_VALUE_INT32},          {int16_t(1), CFG_VALUE_INT16},   {char(1), CFG_VALUE_INT8},
        {true, CFG_VALUE_BOOL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(ScalarKind(row.first));
        // Each row needs a new command, because the first setter fixes the value type for good.
        CConfigCommand command(CFG_CMD_SET, 1);
        EXPECT_EQ(SetScalar(command, row.first), kOK);
        EXPECT_EQ(command.GetValueType(), row.second);
        Scalar out = row.first;
        EXPECT_EQ(GetScalar(command, out), kOK);
        EXPECT_EQ(out, row.first);
    }
    CConfigCommand command(CFG_CMD_SET, 1);
    ORVA_DataHandleWrapper nested;
    CreateMsg(nested, 0x31);
    EXPECT_EQ(command.SetComplex(nested), kOK);
    EXPECT_EQ(command.GetValueType(), CFG_VALUE_COMPLEX);
}

TEST(ConfigCommand, LaterSettersConvertIntoTheExistingTypeOrRefuse) {
    CConfigCommand command(CFG_CMD_SET, 1);
    ASSERT_EQ(command.SetInt32(41), kOK);
    // The value stays an int32: true is converted to 1 and replaces 41.
    EXPECT_EQ(command.SetBool(true), kOK);
    EXPECT_EQ(command.GetValueType(), CFG_VALUE_INT32);
    int32_t iOut = 0;
    EXPECT_EQ(command.GetInt32(iOut), kOK);
    EXPECT_EQ(iOut, 1);

    // This text is not a number, so it cannot become an int32. The refusal leaves both the type
    // and the earlier value 1 in place.
    EXPECT_EQ(command.SetWString(u"abc"), kRefused);
    EXPECT_EQ(command.GetValueType(), CFG_VALUE_INT32);
    EXPECT_EQ(command.GetInt32(iOut), kOK);
    EXPECT_EQ(iOut, 1);

    ORVA_DataHandleWrapper nested;
    CreateMsg(nested, 0x31);
    // A nested message has no conversion to a number, so it is refused in the same way.
    EXPECT_EQ(command.SetComplex(nested), kRefused);
    EXPECT_EQ(command.GetValueType(), CFG_VALUE_INT32);
}

TEST(ConfigCommandExecute, CallsTheSlotOfTheCommandTypeAndStoresItsAnswer) {
    for (int32_t iType = CFG_CMD_ADD; iType <= CFG_CMD_TYPE6; ++iType) {
        SCOPED_TRACE(iType);
        RecordingHandler handler;
        // Each type gets its own answer and ID, for type 2 the answer 0x20160002 and ID 42, so a
        // call to the wrong slot cannot match by chance.
        handler.m_aiAnswer[iType] = 0x20160000 + iType;
        CConfigCommand command(iType, 40 + iType);
        ASSERT_EQ(command.SetWString(u"x"), kOK);
        EXPECT_EQ(command.Execute(&handler), 0x20160000 + iType);
        EXPECT_EQ(command.GetResult(), 0x20160000 + iType);
        EXPECT_EQ(handler.m_Calls, (std::vector<RecordingHandler::Call>{{iType, uint32_t(40 + iType)}}));
    }
}

TEST(ConfigCommandExecute, FailureAnswerIsStoredAndReturned) {
    RecordingHandler handler;
    handler.m_aiAnswer[CFG_CMD_ADD] = static_cast<int32_t>(0xE01C0002);
    CConfigCommand command(CFG_CMD_ADD, 1);
    ASSERT_EQ(command.SetWString(u"x"), kOK);
    EXPECT_EQ(command.Execute(&handler), static_cast<int32_t>(0xE01C0002));
    EXPECT_EQ(command.GetResult(), static_cast<int32_t>(0xE01C0002));
}

TEST(ConfigCommandExecute, UnknownTypeStoresFailureWithoutCallingTheHandler) {
    // One type just below the known range, one just above it and a negative one.
    for (int32_t iType : {0, 7, -1}) {
        SCOPED_TRACE(iType);
        RecordingHandler handler;
        CConfigCommand command(iType, 1);
        // Without a value Execute would refuse the command for that reason and never get as far as
        // looking at the type.
        ASSERT_EQ(command.SetWString(u"x"), kOK);
        EXPECT_EQ(command.Execute(&handler), kFail);
        EXPECT_EQ(command.GetResult(), kFail);
        EXPECT_TRUE(handler.m_Calls.empty());
    }
}

TEST(ConfigCommandExecute, NoValueOrNoHandlerIsRefusedAndTheResultKept) {
    RecordingHandler handler;
    CConfigCommand removeWithoutValue(CFG_CMD_REMOVE, 1);
    // Even a remove, which might seem to need no value, is refused without one. The refusal is
    // only returned; the stored result stays kOK.
    EXPECT_EQ(removeWithoutValue.Execute(&handler), kRefused);
    EXPECT_EQ(removeWithoutValue.GetResult(), kOK);
    EXPECT_TRUE(handler.m_Calls.empty());

    CConfigCommand command(CFG_CMD_SET, 1);
    ASSERT_EQ(command.SetWString(u"x"), kOK);
    // A result other than the initial kOK shows that a refused run leaves the stored result alone
    // and does not reset it.
    ASSERT_EQ(command.SetResult(0x20160004), kOK);
    EXPECT_EQ(command.Execute(nullptr), kRefused);
    EXPECT_EQ(command.GetResult(), 0x20160004);
}

TEST(ConfigCommandExecute, GetAnswersInTheTypeOfTheRequestValue) {
    RecordingHandler handler;
    handler.m_wstrGetAnswer = u"42";
    CConfigCommand command(CFG_CMD_GET, 1);
    // The zero only sets the type of the answer: the handler's text "42" is converted into this
    // int32 value and comes back as 42.
    ASSERT_EQ(command.SetInt32(0), kOK);
    EXPECT_EQ(command.Execute(&handler), kOK);
    EXPECT_EQ(command.GetValueType(), CFG_VALUE_INT32);
    int32_t iOut = 0;
    EXPECT_EQ(command.GetInt32(iOut), kOK);
    EXPECT_EQ(iOut, 42);
}

// A domain slot that throws must not unwind through the runner.
class ThrowingHandler : public RecordingHandler {
public:
    // Overrides the set slot alone, so a test has to use CFG_CMD_SET to reach the exception.
    int32_t HandleSet(IConfigCommand*) override { throw std::bad_alloc(); }
};

TEST(ConfigCommandExecute, HandlerExceptionBecomesAFailureResult) {
    ThrowingHandler handler;
    CConfigCommand command(CFG_CMD_SET, 1);
    ASSERT_EQ(command.SetWString(u"x"), kOK);
    // Execute catches the exception and turns it into a result, which lets a batch go on with its
    // next command.
    EXPECT_EQ(command.Execute(&handler), kFail);
    EXPECT_EQ(command.GetResult(), kFail);
}

} // namespace
