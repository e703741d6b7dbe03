// Values keep their content directly when they can and as a message when
// they must; either way they answer and travel exactly as the value message
// would. Checked against a value made to hold the very same message
// (ShareData): every getter, WriteTo, the value handle; for received
// messages of every shape, for every class, for texts on both sides of the
// inline length, and for the handle made by Data() as setters run. Batches
// decoded through their scratch messages give what each group decodes to on
// its own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/CConfigValueComplex.h"
#include "model/ConfigModelIDs.h"
#include "ModelTestSupport.h"
#include "model/OrvaContextMsg.h"
#include "ValueTestTable.h"

namespace {

using W = std::u16string;
using PutFn = std::function<void(MsgDataHandle)>;

// Every typed getter, from a preset output: the code and what the output
// holds afterwards.
std::vector<std::string> Readings(CConfigValue& value) {
    const std::vector<Scalar> presets = {W(u"preset"), uint64_t{0xA5A5}, uint32_t{0xA5}, uint16_t{0xA5},
                                         uint8_t{0xA5}, int64_t{-0xA5},  int32_t{-0xA5}, int16_t{-0xA5},
                                         char{'Z'},     true};
    std::vector<std::string> readings;
    for (Scalar out : presets) {
        const int32_t iCode = GetScalar(value, out);
        readings.push_back(std::to_string(iCode) + ":" + testing::PrintToString(out));
    }
    return readings;
}

// What WriteTo puts into an empty command group.
std::string Written(CConfigValue& value) {
    ORVA_DataHandleWrapper command;
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &command.m_hData);
    EXPECT_EQ(value.WriteTo(command), kOK);
    return MsgBytes(command.m_hData);
}

// A value message named ID_DATA_CONFIG_VALUE holding what `put` puts.
PutFn ValueMessage(const PutFn& put) {
    return [put](MsgDataHandle hCommand) {
        ORVA_DataHandleWrapper value;
        ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &value.m_hData);
        put(value.m_hData);
        ORVA_Msg_PutData(hCommand, value.m_hData);
    };
}

// A command group of value type iType whose value part `put` puts, as it
// arrives: loaded from bytes.
void ReceivedGroup(ORVA_DataHandleWrapper& group, int32_t iType, const PutFn& put) {
    ORVA_DataHandleWrapper built;
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &built.m_hData);
    ORVA_Msg_PutInt32(built.m_hData, ID_DATA_CONFIG_VALUE_TYPE, iType);
    put(built.m_hData);
    const std::string strBytes = MsgBytes(built.m_hData);
    ORVA_Msg_CreateDataHandle(0, &group.m_hData);
    ASSERT_EQ(ORVA_Msg_Load(group.m_hData, strBytes.data(), static_cast<uint32_t>(strBytes.size())), ORVA_MSG_OK);
}

template <typename T>
PutFn Blob(T value, uint32_t uiBytes = sizeof(T)) {
    return ValueMessage([value, uiBytes](MsgDataHandle h) {
        unsigned char ab[16] = {};
        std::memcpy(ab, &value, sizeof(T));
        ORVA_Msg_PutBinary(h, ID_DATA_CONFIG_VALUE, ab, uiBytes);
    });
}

PutFn Text(const W& wstr) {
    return ValueMessage([wstr](MsgDataHandle h) {
        ORVA_Msg_PutWString(h, ID_DATA_CONFIG_VALUE, wstr.data(), static_cast<uint32_t>(wstr.size()));
    });
}

struct ShapeRow {
    const char* pszName;
    PutFn put;
};

std::vector<ShapeRow> ReceivedShapes() {
    return {
        {"no value message", [](MsgDataHandle) {}},
        {"a number where the message belongs", [](MsgDataHandle h) { ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE, 4); }},
        {"signed 32-bit", ValueMessage([](MsgDataHandle h) { ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE, -5); })},
        {"unsigned 32-bit", ValueMessage([](MsgDataHandle h) { ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_VALUE, 5); })},
        {"unsigned 32-bit, all ones",
         ValueMessage([](MsgDataHandle h) { ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_VALUE, 0xFFFFFFFFu); })},
        {"blob of 0 bytes", Blob<uint8_t>(0, 0)},
        {"blob of 1 byte", Blob<uint8_t>(0xFE)},
        {"blob of 2 bytes", Blob<int16_t>(-300)},
        {"blob of 4 bytes", Blob<uint32_t>(0x01020304)},
        {"blob of 8 bytes", Blob<int64_t>(-1234567890123LL)},
        {"blob of 9 bytes", Blob<uint64_t>(42, 9)},
        {"empty text", Text(W())},
        {"text of a number", Text(u"-42")},
        {"text of 8 units", Text(u"12345678")},
        {"text of 9 units", Text(u"123456789")},
        {"long text with a NUL", Text(W(u"long text \0 with a NUL and more than eight units", 47))},
        {"boolean text", Text(u"1")},
        {"narrow text", ValueMessage([](MsgDataHandle h) { ORVA_Msg_PutString(h, ID_DATA_CONFIG_VALUE, "5", 1); })},
        {"no element", ValueMessage([](MsgDataHandle) {})},
        {"an element and an extra field", ValueMessage([](MsgDataHandle h) {
             ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE, 1);
             ORVA_Msg_PutInt32(h, 7, 2);
         })},
        {"two elements", ValueMessage([](MsgDataHandle h) {
             ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE, 1);
             ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE, 2);
         })},
        {"an extra field only", ValueMessage([](MsgDataHandle h) { ORVA_Msg_PutWString(h, 7, u"x", 1); })},
        {"a nested message as the element", ValueMessage([](MsgDataHandle h) {
             ORVA_DataHandleWrapper inner;
             ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &inner.m_hData);
             ORVA_Msg_PutInt32(inner.m_hData, ID_DATA_CONFIG_VALUE, 3);
             ORVA_Msg_PutData(h, inner.m_hData);
         })},
    };
}

TEST(ConfigValueStorage, ReceivedValuesReadAndTravelOnExactlyAsTheirMessage) {
    for (int32_t iType = CFG_VALUE_BOOL; iType <= CFG_VALUE_WSTR; ++iType) {
        for (const ShapeRow& shape : ReceivedShapes()) {
            SCOPED_TRACE(testing::Message() << "type " << iType << ", " << shape.pszName);
            ORVA_DataHandleWrapper group;
            ReceivedGroup(group, iType, shape.put);
            const std::string strReceived = MsgBytes(group.m_hData);
            ConfigValuePtr spDecoded = ReadConfigValue(group.m_hData);
            ASSERT_TRUE(spDecoded);
            // The reference holds the received value message itself (or,
            // when none came, nothing: a new value).
            ConfigValuePtr spHeld = CreateConfigValue(iType);
            ORVA_DataHandleWrapper received;
            ORVA_Msg_CreateDataHandle(0, &received.m_hData);
            if (ORVA_Msg_ReadDataAt(group.m_hData, ID_DATA_CONFIG_VALUE, 0, &received.m_hData) == ORVA_MSG_OK) {
                spHeld->ShareData(received.m_hData);
            }
            EXPECT_EQ(Readings(*spDecoded), Readings(*spHeld));
            EXPECT_EQ(Written(*spDecoded), Written(*spHeld));
            EXPECT_EQ(MsgBytes(spDecoded->Data().m_hData), MsgBytes(spHeld->Data().m_hData));
            EXPECT_EQ(MsgBytes(group.m_hData), strReceived); // decoding only read it
            // A setter then replaces the content alike (or refuses alike).
            EXPECT_EQ(spDecoded->SetInt32(12), spHeld->SetInt32(12));
            EXPECT_EQ(Readings(*spDecoded), Readings(*spHeld));
            EXPECT_EQ(Written(*spDecoded), Written(*spHeld));
        }
    }
}

TEST(ConfigValueStorage, TextsOfEveryLengthKeepEveryUnit) {
    for (size_t nUnits : {0, 1, 7, 8, 9, 16, 300}) {
        SCOPED_TRACE(nUnits);
        W wstrText(nUnits, u'\0');
        for (size_t i = 0; i < nUnits; ++i) wstrText[i] = static_cast<char16_t>(i % 3 == 0 ? 0 : 0xD800 + i);
        ConfigValuePtr spValue = CreateConfigValue(CFG_VALUE_WSTR);
        ASSERT_EQ(spValue->SetWString(wstrText), kOK);
        W wstrOut = u"preset";
        ASSERT_EQ(spValue->GetWString(wstrOut), kOK);
        EXPECT_EQ(wstrOut, wstrText);
        ORVA_DataHandleWrapper command;
        CreateMsg(command, ID_GROUP_CONFIG_COMMAND);
        ASSERT_EQ(spValue->WriteTo(command), kOK);
        ConfigValuePtr spRead = ReadConfigValue(command.m_hData);
        ASSERT_TRUE(spRead);
        wstrOut = u"preset";
        ASSERT_EQ(spRead->GetWString(wstrOut), kOK);
        EXPECT_EQ(wstrOut, wstrText);
        EXPECT_EQ(Written(*spRead), MsgBytes(command.m_hData));
    }
}

// The handle Data() gave out stays the value's handle: every later setter
// shows in it, a refused one leaves it.
TEST(ConfigValueStorage, TheValueHandleFollowsEverySetter) {
    struct StepRow {
        Scalar input;
        int32_t iCode;
        PutFn expected; // the element of the value handle afterwards
    };
    struct ClassRow {
        int32_t iType;
        std::vector<StepRow> steps;
    };
    const std::vector<ClassRow> classes = {
        {CFG_VALUE_WSTR,
         {{W(u"short"), kOK, [](MsgDataHandle h) { ORVA_Msg_PutWString(h, ID_DATA_CONFIG_VALUE, u"short", 5); }},
          {W(u"a text longer than eight"), kOK,
           [](MsgDataHandle h) { ORVA_Msg_PutWString(h, ID_DATA_CONFIG_VALUE, u"a text longer than eight", 24); }},
          {int32_t(7), kOK, [](MsgDataHandle h) { ORVA_Msg_PutWString(h, ID_DATA_CONFIG_VALUE, u"7", 1); }}}},
        {CFG_VALUE_INT16,
         {{int16_t(-2), kOK,
           [](MsgDataHandle h) {
               const int16_t s = -2;
               ORVA_Msg_PutBinary(h, ID_DATA_CONFIG_VALUE, &s, 2);
           }},
          {int64_t(1) << 40, kRefused,
           [](MsgDataHandle h) {
               const int16_t s = -2;
               ORVA_Msg_PutBinary(h, ID_DATA_CONFIG_VALUE, &s, 2);
           }}}},
        {CFG_VALUE_UINT32,
         {{uint32_t(9), kOK, [](MsgDataHandle h) { ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_VALUE, 9); }},
          {W(u"-1"), kOK, [](MsgDataHandle h) { ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_VALUE, 0xFFFFFFFFu); }}}},
        {CFG_VALUE_BOOL,
         {{true, kOK, [](MsgDataHandle h) { ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE, 1); }},
          {W(u"x"), kRefused, [](MsgDataHandle h) { ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE, 1); }}}},
    };
    for (const ClassRow& row : classes) {
        SCOPED_TRACE(row.iType);
        ConfigValuePtr spValue = CreateConfigValue(row.iType);
        ASSERT_TRUE(spValue);
        const ORVA_DataHandleWrapper& data = spValue->Data();
        EXPECT_EQ(NameOf(data.m_hData), 0u); // never set
        EXPECT_EQ(CountOf(data.m_hData, ID_DATA_CONFIG_VALUE), 0u);
        for (const StepRow& step : row.steps) {
            SCOPED_TRACE(testing::PrintToString(step.input));
            EXPECT_EQ(SetScalar(*spValue, step.input), step.iCode);
            EXPECT_EQ(&spValue->Data(), &data);
            ORVA_DataHandleWrapper expected;
            CreateMsg(expected, ID_DATA_CONFIG_VALUE);
            step.expected(expected.m_hData);
            EXPECT_EQ(MsgBytes(data.m_hData), MsgBytes(expected.m_hData));
            EXPECT_EQ(Written(*spValue).find(MsgBytes(expected.m_hData).substr(12)) != std::string::npos, true);
        }
    }
}

// A received batch of every kind of command decodes, through its scratch
// messages, to exactly what each group decodes to on its own; a complex
// value still hands out the nested message inside the request.
TEST(ConfigBatchStorage, EveryCommandDecodesAsItsGroupDoesAlone) {
    ORVA_DataHandleWrapper batch;
    CreateMsg(batch, ID_GROUP_CONFIG_BATCH);
    ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, 2);
    ORVA_Context context{};
    ASSERT_EQ(PutOrvaContextGroup(batch.m_hData, ID_GROUP_BATCH_CONTEXT, context), kOK);
    const std::vector<ShapeRow> shapes = ReceivedShapes();
    uint32_t uiID = 1;
    for (int iRound = 0; iRound < 3; ++iRound) {
        for (const ShapeRow& shape : shapes) {
            ORVA_DataHandleWrapper group;
            CreateMsg(group, ID_GROUP_CONFIG_COMMAND);
            ORVA_Msg_PutInt32(group.m_hData, ID_DATA_CONFIG_COMMAND_TYPE, 1 + static_cast<int32_t>(uiID % 4));
            ORVA_Msg_PutUInt32(group.m_hData, ID_DATA_CONFIG_ID, uiID);
            ORVA_Msg_PutInt32(group.m_hData, ID_DATA_CONFIG_RESULT, static_cast<int32_t>(0x20FF0000u + uiID));
            ORVA_Msg_PutInt32(group.m_hData, ID_DATA_CONFIG_VALUE_TYPE,
                              CFG_VALUE_BOOL + static_cast<int32_t>(uiID % 10));
            shape.put(group.m_hData);
            ORVA_Msg_PutData(batch.m_hData, group.m_hData);
            ++uiID;
        }
        // A complex command, one without an ID, and a number in the command field.
        ORVA_DataHandleWrapper nested, complexValue, group, noID;
        CreateMsg(nested, 0x600);
        ORVA_Msg_PutWString(nested.m_hData, 1, u"inner", 5);
        CConfigCommand complexCommand(CFG_CMD_SET, 1000 + iRound);
        ASSERT_EQ(complexCommand.SetComplex(nested), kOK);
        CreateMsg(group, ID_GROUP_CONFIG_COMMAND);
        ASSERT_EQ(complexCommand.WriteTo(group), kOK);
        ORVA_Msg_PutData(batch.m_hData, group.m_hData);
        CreateMsg(noID, ID_GROUP_CONFIG_COMMAND);
        Text(u"orphan")(noID.m_hData);
        ORVA_Msg_PutData(batch.m_hData, noID.m_hData);
        ORVA_Msg_PutInt32(batch.m_hData, ID_GROUP_CONFIG_COMMAND, 5);
    }
    const std::string strRequest = MsgBytes(batch.m_hData);

    CConfigBatchCommands decoded(batch);
    ASSERT_TRUE(decoded.IsValid());
    uint32_t uiGroups = CountOf(batch.m_hData, ID_GROUP_CONFIG_COMMAND);
    size_t nAlone = 0;
    for (uint32_t i = 0; i < uiGroups; ++i) {
        SCOPED_TRACE(i);
        ORVA_DataHandleWrapper group;
        CreateMsg(group, 0);
        if (ORVA_Msg_ReadDataAt(batch.m_hData, ID_GROUP_CONFIG_COMMAND, i, &group.m_hData) != ORVA_MSG_OK) continue;
        std::shared_ptr<CConfigCommand> spAlone = CConfigCommand::Decode(group.m_hData);
        if (!spAlone) continue;
        ++nAlone;
        ConfigCommandPtr spBatch = decoded.FindCommand(spAlone->GetConfigID());
        ASSERT_TRUE(spBatch);
        auto& batchCommand = static_cast<CConfigCommand&>(*spBatch);
        EXPECT_EQ(batchCommand.GetCommandType(), spAlone->GetCommandType());
        EXPECT_EQ(batchCommand.GetResult(), spAlone->GetResult());
        EXPECT_EQ(batchCommand.GetValueType(), spAlone->GetValueType());
        ASSERT_EQ(static_cast<bool>(batchCommand.Value()), static_cast<bool>(spAlone->Value()));
        if (!spAlone->Value()) continue;
        EXPECT_EQ(Readings(*batchCommand.Value()), Readings(*spAlone->Value()));
        EXPECT_EQ(Written(*batchCommand.Value()), Written(*spAlone->Value()));
    }
    EXPECT_EQ(decoded.GetCommands().size(), nAlone);
    EXPECT_EQ(MsgBytes(batch.m_hData), strRequest); // decoding only read the request

    // The complex value is an alias of the request's nested message.
    ConfigCommandPtr spComplex = decoded.FindCommand(1000);
    ASSERT_TRUE(spComplex);
    ORVA_DataHandleWrapper alias;
    ASSERT_EQ(spComplex->GetComplex(alias), kOK);
    EXPECT_EQ(WStringAt(alias.m_hData, 1), u"inner");
    ORVA_Msg_PutInt32(alias.m_hData, 2, 99); // what a caller must not do, to show the alias
    EXPECT_NE(MsgBytes(batch.m_hData), strRequest);
}

} // namespace
