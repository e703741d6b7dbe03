// Command batches: decoding, ordering, duplicates, encoding, the batch runner
// and the answers to malformed messages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigBatchRunner.h"
#include "model/ConfigModelIDs.h"
#include "ModelTestSupport.h"
#include "model/OrvaContextMsg.h"
#include "RecordingHandler.h"

namespace {

// Feeds command batches through decoding, running and encoding, and compares the results with
// handler calls and message bytes. BatchMessage puts together a received message element by
// element, so a test can leave out, repeat or mistype what it likes. CConfigBatchCommands decodes
// that message, RunCommands passes its commands to a RecordingHandler, and Encode writes the
// reply; RunConfigBatch covers the whole path in one call. Replies are checked either by decoding
// them again or byte for byte against a message built by hand. Messages, batches and handlers are
// locals of each test, so no state passes between tests.
constexpr int32_t kOK = 0x20FF0000;
constexpr int32_t kChanged = 0x20160004;
// The top bit is set, so this is negative as int32_t. The sign is what separates failures from
// successes such as 0x20FF0000 and 0x20160004.
constexpr int32_t kRefused = static_cast<int32_t>(0xE0FF0007);
constexpr int32_t kFail = static_cast<int32_t>(0xE0FF0001);

ORVA_Context ZeroContext() {
    ORVA_Context ctx;
    // Clears padding along with the fields, because contexts are also compared with memcmp over
    // the whole structure.
    std::memset(&ctx, 0, sizeof(ctx));
    return ctx;
}

// Builds received batch messages element by element.
class BatchMessage {
public:
    BatchMessage() { ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &m_Msg.m_hData); }
    BatchMessage& Manager(uint32_t uiManagerID) {
        // Adds a further element on each call instead of replacing the earlier one, which is how a
        // test gets a repeated manager ID.
        ORVA_Msg_PutUInt32(m_Msg.m_hData, ID_DATA_CONFIG_MANAGER_ID, uiManagerID);
        return *this;
    }
    BatchMessage& Context(const ORVA_Context& ctx) {
        EXPECT_EQ(PutOrvaContextGroup(m_Msg.m_hData, ID_GROUP_BATCH_CONTEXT, ctx), kOK);
        return *this;
    }
    // A command with a text value.
    BatchMessage& Command(int32_t iType, uint32_t uiConfigID, const std::u16string& wstrText,
                          int32_t iResult = 0x20FF0000) {
        // The group is written by CConfigCommand itself, so it has the layout the decoder expects.
        // Groups that must break that layout go through RawCommand.
        CConfigCommand command(iType, uiConfigID);
        EXPECT_EQ(command.SetWString(wstrText), kOK);
        // The result matters even for a request: a received command that carries a failure here
        // has its getters blocked.
        EXPECT_EQ(command.SetResult(iResult), kOK);
        ORVA_DataHandleWrapper group;
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData);
        EXPECT_EQ(command.WriteTo(group), kOK);
        ORVA_Msg_PutData(m_Msg.m_hData, group.m_hData);
        return *this;
    }
    // A command group holding whatever `put` puts.
    BatchMessage& RawCommand(const std::function<void(MsgDataHandle)>& put) {
        ORVA_DataHandleWrapper group;
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData);
        // Nothing is added around the callback's elements, so a callback that puts nothing yields
        // an empty command group.
        put(group.m_hData);
        ORVA_Msg_PutData(m_Msg.m_hData, group.m_hData);
        return *this;
    }
    MsgDataHandle Handle() const { return m_Msg.m_hData; }
    const ORVA_DataHandleWrapper& Wrapper() const { return m_Msg; }
    ORVA_DataHandleWrapper& Wrapper() { return m_Msg; }

private:
    ORVA_DataHandleWrapper m_Msg;
};

// Reads the IDs straight from the message by position. Going through CConfigBatchCommands would
// sort them and hide a wrong order in the encoded bytes.
std::vector<uint32_t> EncodedIDs(MsgDataHandle hBatch) {
    std::vector<uint32_t> ids;
    const uint32_t uiCount = CountOf(hBatch, ID_GROUP_CONFIG_COMMAND);
    for (uint32_t i = 0; i < uiCount; ++i) {
        ORVA_DataHandleWrapper group;
        ORVA_Msg_CreateDataHandle(0, &group.m_hData);
        ORVA_Msg_ReadDataAt(hBatch, ID_GROUP_CONFIG_COMMAND, i, &group.m_hData);
        // Stays in the list when the ID cannot be read, so a group without one shows up as 0xDEAD
        // and is not mistaken for ID 0.
        uint32_t uiID = 0xDEAD;
        ORVA_Msg_GetUInt32At(group.m_hData, ID_DATA_CONFIG_ID, 0, &uiID);
        ids.push_back(uiID);
    }
    return ids;
}

// Keeps the order in which the batch's own container iterates, which is also the order the tests
// expect for running and encoding.
std::vector<uint32_t> DecodedIDs(const CConfigBatchCommands& batch) {
    std::vector<uint32_t> ids;
    for (const auto& entry : batch.GetCommands()) ids.push_back(entry.first);
    return ids;
}

std::u16string TextOf(const ConfigCommandPtr& spCommand) {
    std::u16string wstrText = u"<none>";
    // A failed read leaves the text as it was: "<none>" also means "not readable as text".
    if (spCommand) (void)spCommand->GetWString(wstrText);
    return wstrText;
}

TEST(ConfigBatch, CommandsRunAndEncodeInAscendingConfigurationID) {
    BatchMessage in;
    // The IDs arrive as 30, 10, 20, so neither arrival order nor its reverse would pass for
    // ascending order.
    in.Manager(2).Context(ZeroContext()).Command(CFG_CMD_SET, 30, u"c").Command(CFG_CMD_SET, 10, u"a").Command(
        CFG_CMD_SET, 20, u"b");
    CConfigBatchCommands batch(in.Wrapper());
    ASSERT_TRUE(batch.IsValid());
    EXPECT_EQ(DecodedIDs(batch), (std::vector<uint32_t>{10, 20, 30}));

    RecordingHandler handler;
    EXPECT_EQ(batch.RunCommands(handler), kChanged);
    // Each pair is the handler slot, numbered like the command type, and the configuration ID.
    // CFG_CMD_SET is 2, hence {2, 10} for the first call.
    EXPECT_EQ(handler.m_Calls, (std::vector<RecordingHandler::Call>{{2, 10}, {2, 20}, {2, 30}}));

    ORVA_DataHandleWrapper out;
    ASSERT_EQ(batch.Encode(out), kOK);
    EXPECT_EQ(NameOf(out.m_hData), ID_GROUP_CONFIG_BATCH);
    EXPECT_EQ(EncodedIDs(out.m_hData), (std::vector<uint32_t>{10, 20, 30}));
}

TEST(ConfigBatch, FirstCommandOfAConfigurationIDWins) {
    BatchMessage in;
    in.Manager(2).Command(CFG_CMD_SET, 10, u"a").Command(CFG_CMD_SET, 10, u"b");
    CConfigBatchCommands batch(in.Wrapper());
    RecordingHandler handler;
    EXPECT_EQ(batch.RunCommands(handler), kChanged);
    // The handler sees one text, so the second command for ID 10 is dropped before running and not
    // merely left out of the reply.
    EXPECT_EQ(handler.m_SeenTexts, (std::vector<std::u16string>{u"a"}));
    ORVA_DataHandleWrapper out;
    ASSERT_EQ(batch.Encode(out), kOK);
    CConfigBatchCommands reply(out);
    EXPECT_EQ(DecodedIDs(reply), (std::vector<uint32_t>{10}));
    EXPECT_EQ(TextOf(reply.FindCommand(10)), u"a");

    // Locally too: AddCommand keeps the first and still answers success.
    CConfigBatchCommands local(1);
    auto spFirst = std::make_shared<CConfigCommand>(CFG_CMD_SET, 4);
    ASSERT_EQ(spFirst->SetWString(u"first"), kOK);
    // The type differs from the first command's as well, which shows that the ID alone decides
    // what is a duplicate.
    auto spSecond = std::make_shared<CConfigCommand>(CFG_CMD_ADD, 4);
    ASSERT_EQ(spSecond->SetWString(u"second"), kOK);
    EXPECT_EQ(local.AddCommand(spFirst), kOK);
    EXPECT_EQ(local.AddCommand(spSecond), kOK);
    // Compares pointers: the batch holds the very object that was added, so changes made through
    // spFirst afterwards reach the batch.
    EXPECT_EQ(local.FindCommand(4), spFirst);
    // A null command is refused with an error, unlike a duplicate, which is dropped with a success
    // answer.
    EXPECT_EQ(local.AddCommand(nullptr), kRefused);
    EXPECT_FALSE(local.FindCommand(5));
}

// The bytes of a batch built by hand: manager ID, context group, commands.
std::string ExpectedBatch(uint32_t uiManagerID, const ORVA_Context& ctx,
                          const std::vector<std::function<void(MsgDataHandle)>>& commands) {
    // The elements are put in the order Encode must use. The comparison is by bytes, so a swapped
    // pair fails even when all values are right.
    ORVA_DataHandleWrapper batch;
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &batch.m_hData);
    ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, uiManagerID);
    EXPECT_EQ(PutOrvaContextGroup(batch.m_hData, ID_GROUP_BATCH_CONTEXT, ctx), kOK);
    for (const auto& put : commands) {
        ORVA_DataHandleWrapper group;
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData);
        put(group.m_hData);
        ORVA_Msg_PutData(batch.m_hData, group.m_hData);
    }
    return MsgBytes(batch.m_hData);
}

TEST(ConfigBatch, EmptyBatchEncodesManagerAndContextOnly) {
    CConfigBatchCommands batch(7);
    ORVA_DataHandleWrapper out;
    CreateMsg(out, 0);  // the caller's empty reply message is replaced
    EXPECT_EQ(batch.Encode(out), kOK);
    // A batch that was never given a context still writes the context group, filled with zeros,
    // instead of leaving it out.
    EXPECT_EQ(MsgBytes(out.m_hData), ExpectedBatch(7, ZeroContext(), {}));
    EXPECT_EQ(CountOf(out.m_hData, ID_GROUP_CONFIG_COMMAND), 0u);
}

TEST(ConfigBatch, LocalTextCommandEncodesToTheExactLayout) {
    CConfigBatchCommands batch(2);
    // AddTextCommand creates the command and its value in one step; the new command's result
    // starts as kOK, which is the 0x20FF0000 expected below.
    ASSERT_EQ(batch.AddTextCommand(CFG_CMD_SET, 1234, u"x"), kOK);
    ORVA_DataHandleWrapper out;
    ASSERT_EQ(batch.Encode(out), kOK);
    EXPECT_EQ(MsgBytes(out.m_hData), ExpectedBatch(2, ZeroContext(), {[](MsgDataHandle h) {
                                                        // Type and value type are written as plain numbers
                                                        // here, so a changed constant in the headers fails
                                                        // this test instead of silently altering the message
                                                        // layout.
                                                        ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_COMMAND_TYPE, 2);
                                                        ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_ID, 1234);
                                                        ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_RESULT, 0x20FF0000);
                                                        ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE_TYPE, 11);
                                                        ORVA_DataHandleWrapper value;
                                                        // The value sits in a message of its own, and the
                                                        // same ID names both that message and the element
                                                        // inside it.
                                                        ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &value.m_hData);
                                                        // The last argument is the text length in
                                                        // characters, without a terminator.
                                                        ORVA_Msg_PutWString(value.m_hData, ID_DATA_CONFIG_VALUE, u"x", 1);
                                                        ORVA_Msg_PutData(h, value.m_hData);
                                                    }}));
}

TEST(ConfigBatch, LocalComplexCommandCarriesTheNestedMessage) {
    ORVA_DataHandleWrapper nested;
    CreateMsg(nested, 0x600);
    // Gives the nested message some content, so that the byte comparison at the end covers more
    // than its name.
    ORVA_Msg_PutWString(nested.m_hData, 1, u"n", 1);
    CConfigBatchCommands batch(2);
    ASSERT_EQ(batch.AddComplexCommand(CFG_CMD_SET, 9, nested), kOK);
    ORVA_DataHandleWrapper out;
    ASSERT_EQ(batch.Encode(out), kOK);

    CConfigBatchCommands reply(out);
    ConfigCommandPtr spCommand = reply.FindCommand(9);
    ASSERT_TRUE(spCommand);
    EXPECT_EQ(spCommand->GetValueType(), CFG_VALUE_COMPLEX);
    ORVA_DataHandleWrapper got;
    ASSERT_EQ(spCommand->GetComplex(got), kOK);
    // Equal bytes mean the nested message came through encoding and decoding with its name and
    // elements intact.
    EXPECT_EQ(MsgBytes(got.m_hData), MsgBytes(nested.m_hData));
}

struct OverallRow {
    const char* pszName;
    std::vector<std::pair<int32_t, int32_t>> commands;  // command type, handler answer
    int32_t iOverall;
};

// The overall answer is kChanged as soon as one command other than a get has a non-negative
// result. Failures do not show in it: a get and a failing add give kOK, and a failing set after a
// successful remove still gives kChanged. Type 7 has no slot, so it fails and counts as no change,
// whatever answer its row names.
TEST(ConfigBatch, OverallResultIsChangedOnlyWhenANonGetCommandSucceeds) {
    const std::vector<OverallRow> rows = {
        {"no commands", {}, kOK},
        {"only gets", {{CFG_CMD_GET, kOK}, {CFG_CMD_GET, kOK}}, kOK},
        {"gets and a successful add", {{CFG_CMD_GET, kOK}, {CFG_CMD_ADD, kOK}, {CFG_CMD_GET, kOK}}, kChanged},
        {"gets and a failing add", {{CFG_CMD_GET, kOK}, {CFG_CMD_ADD, kFail}}, kOK},
        {"a failing set after a successful remove", {{CFG_CMD_REMOVE, kOK}, {CFG_CMD_SET, kFail}}, kChanged},
        {"type 5 counts as a change", {{CFG_CMD_TYPE5, kOK}}, kChanged},
        {"a non-negative non-OK answer counts", {{CFG_CMD_SET, 0x20160001}}, kChanged},
        {"unknown type fails", {{7, kOK}}, kOK},
    };
    for (const OverallRow& row : rows) {
        SCOPED_TRACE(row.pszName);
        BatchMessage in;
        in.Manager(1);
        RecordingHandler handler;
        // IDs count up from 1 so that no command is dropped as a duplicate, and so that ascending
        // order equals the order in the row.
        uint32_t uiID = 1;
        for (const auto& command : row.commands) {
            in.Command(command.first, uiID++, u"v");
            // Answers are stored per command type, not per command, so two commands of one type in
            // a row share the last answer. The range check keeps type 7 from indexing outside the
            // array.
            if (command.first >= 1 && command.first <= 6) handler.m_aiAnswer[command.first] = command.second;
        }
        ORVA_DataHandleWrapper out;
        EXPECT_EQ(RunConfigBatch(&in.Wrapper(), &out, handler), row.iOverall);
    }
}

TEST(ConfigBatch, RunnerWritesEachCommandsResultAndReadValueIntoTheReply) {
    BatchMessage in;
    in.Manager(1).Command(CFG_CMD_GET, 1, u"").Command(CFG_CMD_ADD, 2, u"new");
    RecordingHandler handler;
    handler.m_wstrGetAnswer = u"read";
    // The add fails with a code of its own, so the reply can be seen to carry the handler's answer
    // and not a general failure.
    handler.m_aiAnswer[CFG_CMD_ADD] = static_cast<int32_t>(0xE01C0002);
    ORVA_DataHandleWrapper out;
    // The get never counts as a change and the add failed, so the batch as a whole answers kOK. A
    // caller has to look at each command's result to find the failure.
    ASSERT_EQ(RunConfigBatch(&in.Wrapper(), &out, handler), kOK);

    CConfigBatchCommands reply(out);
    EXPECT_EQ(reply.GetManagerID(), 1u);
    ASSERT_TRUE(reply.FindCommand(1));
    EXPECT_EQ(reply.FindCommand(1)->GetResult(), kOK);
    // The request held an empty text; the handler's answer has replaced it in the reply.
    EXPECT_EQ(TextOf(reply.FindCommand(1)), u"read");
    ASSERT_TRUE(reply.FindCommand(2));
    EXPECT_EQ(reply.FindCommand(2)->GetResult(), static_cast<int32_t>(0xE01C0002));

    // The reply is optional: without one the overall result is still returned. The input is not
    // optional, and a null there is refused.
    EXPECT_EQ(RunConfigBatch(&in.Wrapper(), nullptr, handler), kOK);
    EXPECT_EQ(RunConfigBatch(nullptr, &out, handler), kRefused);
}

TEST(ConfigBatch, DecodeThenEncodeKeepsManagerAndContext) {
    ORVA_Context ctx;
    // Fills the text fields to their last byte, leaving no terminator for the decoder to find.
    std::memset(&ctx, 'Q', sizeof(ctx));  // over-long, unterminated texts
    // The byte fill would leave two Q bytes in each 16-bit character, so this text is set again to
    // a value that is easy to compare.
    for (char16_t& wc : ctx.wszProductID) wc = u'R';
    ctx.uiNumber1 = 11;
    ctx.uiNumber2 = 22;
    ctx.uiNumber3 = 33;
    ctx.uiNumber4 = 44;
    BatchMessage in;
    in.Manager(7).Context(ctx).Command(CFG_CMD_GET, 3, u"g");
    CConfigBatchCommands first(in.Wrapper());
    EXPECT_EQ(first.GetManagerID(), 7u);
    // Decoding cuts the text to 36 characters and ends it with a zero. Without that zero, building
    // this string would read past the field.
    EXPECT_EQ(std::string(first.GetContext().szContextID), std::string(36, 'Q'));
    EXPECT_EQ(std::u16string(first.GetContext().wszProductID), std::u16string(127, u'R'));
    EXPECT_EQ(first.GetContext().uiNumber3, 33u);

    ORVA_DataHandleWrapper out;
    ASSERT_EQ(first.Encode(out), kOK);
    CConfigBatchCommands second(out);
    EXPECT_EQ(second.GetManagerID(), 7u);
    // Compares with the decoded context and not with ctx, whose texts were shortened on the way
    // in. From then on a round trip must change nothing.
    EXPECT_EQ(std::memcmp(&second.GetContext(), &first.GetContext(), sizeof(ORVA_Context)), 0);
    EXPECT_EQ(DecodedIDs(second), (std::vector<uint32_t>{3}));
}

TEST(ConfigBatch, CommandWithoutValueIsKeptRefusedAndEncodedEmpty) {
    BatchMessage in;
    in.Manager(1)
        .Command(CFG_CMD_SET, 1, u"ok")
        .RawCommand([](MsgDataHandle h) {
            ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_COMMAND_TYPE, CFG_CMD_SET);
            ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_ID, 2);
            // Announces a value type but puts no value element, so the decoded command has no
            // value to work with.
            ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE_TYPE, 12);
        });
    CConfigBatchCommands batch(in.Wrapper());
    ASSERT_EQ(DecodedIDs(batch), (std::vector<uint32_t>{1, 2}));
    RecordingHandler handler;
    // The valid set on ID 1 makes the batch answer kChanged; the unusable command beside it
    // neither stops the run nor lowers the answer.
    EXPECT_EQ(batch.RunCommands(handler), kChanged);
    EXPECT_EQ(handler.m_Calls, (std::vector<RecordingHandler::Call>{{2, 1}}));
    // The group held no result element, so the command began as a failure. Running it was refused
    // before the handler was called, which leaves that result in place.
    EXPECT_EQ(batch.FindCommand(2)->GetResult(), kFail);

    ORVA_DataHandleWrapper out;
    // The refusal does not mean there is no output: the message is complete, and the command that
    // could not be written keeps its place as an empty group.
    EXPECT_EQ(batch.Encode(out), kRefused);
    ASSERT_EQ(CountOf(out.m_hData, ID_GROUP_CONFIG_COMMAND), 2u);
    ORVA_DataHandleWrapper second, empty;
    CreateMsg(second, 0);
    CreateMsg(empty, ID_GROUP_CONFIG_COMMAND);
    // Index 1 is the second group, the one for ID 2, since groups are written in ascending ID.
    ORVA_Msg_ReadDataAt(out.m_hData, ID_GROUP_CONFIG_COMMAND, 1, &second.m_hData);
    EXPECT_EQ(MsgBytes(second.m_hData), MsgBytes(empty.m_hData));
}

TEST(ConfigBatchBadInput, MissingElementsGiveAnEmptyBatch) {
    const ORVA_Context zero = ZeroContext();
    ORVA_DataHandleWrapper empty;
    CreateMsg(empty, ID_GROUP_CONFIG_BATCH);
    // Its handle is left as the wrapper initialises it; decoding must treat this like a message
    // with no elements.
    ORVA_DataHandleWrapper noMessage;  // not even a message
    for (const ORVA_DataHandleWrapper* pIn : {&empty, &noMessage}) {
        CConfigBatchCommands batch(*pIn);
        // Missing elements do not make a batch invalid. They read as manager ID 0, a zeroed
        // context and no commands.
        ASSERT_TRUE(batch.IsValid());
        EXPECT_EQ(batch.GetManagerID(), 0u);
        EXPECT_EQ(std::memcmp(&batch.GetContext(), &zero, sizeof(zero)), 0);
        EXPECT_TRUE(batch.GetCommands().empty());
        RecordingHandler handler;
        // With nothing to run there is no change to report, so the answer is kOK and not an error.
        EXPECT_EQ(batch.RunCommands(handler), kOK);
    }
}

TEST(ConfigBatchBadInput, MistypedAndRepeatedElements) {
    ORVA_Context ctxA = ZeroContext(), ctxB = ZeroContext();
    std::strcpy(ctxA.szContextID, "A");
    std::strcpy(ctxB.szContextID, "B");
    {
        SCOPED_TRACE("repeated manager ID and context: the first counts");
        BatchMessage in;
        in.Manager(2).Manager(7).Context(ctxA).Context(ctxB);
        CConfigBatchCommands batch(in.Wrapper());
        EXPECT_EQ(batch.GetManagerID(), 2u);
        EXPECT_STREQ(batch.GetContext().szContextID, "A");
    }
    {
        SCOPED_TRACE("manager ID as text, context as a number");
        BatchMessage in;
        // Text is not converted to a number here, so the manager ID reads as 0 and not as 2.
        ORVA_Msg_PutWString(in.Handle(), ID_DATA_CONFIG_MANAGER_ID, u"2", 1);
        ORVA_Msg_PutUInt32(in.Handle(), ID_GROUP_BATCH_CONTEXT, 5);
        CConfigBatchCommands batch(in.Wrapper());
        EXPECT_EQ(batch.GetManagerID(), 0u);
        EXPECT_EQ(batch.GetContext().szContextID[0], '\0');
    }
    {
        SCOPED_TRACE("non-message entries among the command groups are skipped");
        BatchMessage in;
        in.Command(CFG_CMD_SET, 1, u"a");
        // These two entries use the command group's ID but are not messages. A decoder that
        // stopped at the first one would lose command 2 behind them.
        ORVA_Msg_PutInt32(in.Handle(), ID_GROUP_CONFIG_COMMAND, 99);
        ORVA_Msg_PutWString(in.Handle(), ID_GROUP_CONFIG_COMMAND, u"junk", 4);
        in.Command(CFG_CMD_SET, 2, u"b");
        CConfigBatchCommands batch(in.Wrapper());
        EXPECT_EQ(DecodedIDs(batch), (std::vector<uint32_t>{1, 2}));
        EXPECT_EQ(TextOf(batch.FindCommand(2)), u"b");
    }
    {
        SCOPED_TRACE("command groups without a configuration ID are dropped");
        BatchMessage in;
        in.RawCommand([](MsgDataHandle h) {
              ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_COMMAND_TYPE, CFG_CMD_SET);
              ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_RESULT, 0x20FF0000);
          })
            .RawCommand([](MsgDataHandle) {})
            .Command(CFG_CMD_SET, 0, u"zero");
        CConfigBatchCommands batch(in.Wrapper());
        EXPECT_EQ(DecodedIDs(batch), (std::vector<uint32_t>{0}));
        EXPECT_EQ(TextOf(batch.FindCommand(0)), u"zero");
    }
    {
        SCOPED_TRACE("a command group holding a batch of its own");
        BatchMessage inner;
        inner.Manager(1).Command(CFG_CMD_SET, 5, u"inner");
        BatchMessage in;
        in.RawCommand([&inner](MsgDataHandle h) {
            // The outer group has an ID, so it is kept; the batch inside it is no value element
            // and is ignored.
            ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_ID, 6);
            ORVA_Msg_PutData(h, inner.Handle());
        });
        CConfigBatchCommands batch(in.Wrapper());
        // ID 5 from the inner batch is absent, so decoding does not descend into nested batches.
        EXPECT_EQ(DecodedIDs(batch), (std::vector<uint32_t>{6}));
        EXPECT_EQ(batch.FindCommand(6)->GetValueType(), 0);
    }
}

TEST(ConfigBatchBadInput, ManyCommandsForOneIDKeepOne) {
    BatchMessage in;
    in.Manager(1);
    // Only the first of the 2000 texts differs, so keeping any later command would show in the
    // text even though the ID list looked right.
    for (int i = 0; i < 2000; ++i) in.Command(CFG_CMD_SET, 42, i == 0 ? u"first" : u"later");
    CConfigBatchCommands batch(in.Wrapper());
    EXPECT_EQ(DecodedIDs(batch), (std::vector<uint32_t>{42}));
    EXPECT_EQ(TextOf(batch.FindCommand(42)), u"first");
}

TEST(ConfigBatchBadInput, DecodingLeavesTheInputUnchanged) {
    BatchMessage in;
    in.Manager(1).Context(ZeroContext()).Command(CFG_CMD_GET, 1, u"old");
    // Taken before the run, since the batch is decoded, executed and encoded in the call below.
    const std::string strBefore = MsgBytes(in.Handle());
    RecordingHandler handler;
    handler.m_wstrGetAnswer = u"new";
    ORVA_DataHandleWrapper out;
    EXPECT_EQ(RunConfigBatch(&in.Wrapper(), &out, handler), kOK);
    // The handler's "new" goes to the reply; the received message must still hold "old", so
    // results may not be written through to the input.
    EXPECT_EQ(MsgBytes(in.Handle()), strBefore);
}

} // namespace
