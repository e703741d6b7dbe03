// The value handle layouts, WriteTo / ReadConfigValue round trips and the
// decoder's answers to unknown or missing type codes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "model/CConfigValueComplex.h"
#include "model/ConfigModelIDs.h"
#include "ModelTestSupport.h"
#include "ValueTestTable.h"

namespace {

using W = std::u16string;

// The bytes of a message named ID_DATA_CONFIG_VALUE holding what `put` puts.
std::string ExpectedValueHandle(const std::function<void(MsgDataHandle)>& put) {
    ORVA_DataHandleWrapper expected;
    ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &expected.m_hData);
    put(expected.m_hData);
    return MsgBytes(expected.m_hData);
}

// The returned function holds its own copy of the value, so it stays valid after the row that
// built it is done. The blob has exactly sizeof(T) bytes, 1 for char and 8 for int64_t, so a value
// stored in the wrong width changes the compared bytes.
template <typename T>
std::function<void(MsgDataHandle)> PutBinary(T value) {
    return [value](MsgDataHandle h) {
        unsigned char abBytes[sizeof(T)];
        // The bytes are taken in the host's order, so the rows built this way pin width and
        // content but not byte order. BinaryElementsAreLittleEndian covers the order.
        std::memcpy(abBytes, &value, sizeof(T));
        ORVA_Msg_PutBinary(h, ID_DATA_CONFIG_VALUE, abBytes, sizeof(T));
    };
}

// One row: iType picks the value class, the alternative held by input is the type handed to the
// setter, and put writes the one element expected afterwards. The two types may differ, which is
// how the conversion rows work.
struct LayoutRow {
    int32_t iType;
    Scalar input;
    std::function<void(MsgDataHandle)> put;
};

// Booleans and 32-bit integers are expected as native integer elements, the 8, 16 and 64-bit
// integers as binary blobs of their own width, and text as a wide string with an explicit length.
// Changing a kind changes the message that WriteTo puts on the wire.
TEST(ConfigValueLayout, ScalarHandleHoldsOneElementOfTheTypesKind) {
    const std::vector<LayoutRow> rows = {
        {CFG_VALUE_BOOL, true, [](MsgDataHandle h) { ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE, 1); }},
        {CFG_VALUE_BOOL, false, [](MsgDataHandle h) { ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE, 0); }},
        {CFG_VALUE_INT8, char(-2), PutBinary<char>(-2)},
        {CFG_VALUE_INT16, int16_t(-2), PutBinary<int16_t>(-2)},
        {CFG_VALUE_INT32, int32_t(-2), [](MsgDataHandle h) { ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE, -2); }},
        {CFG_VALUE_INT64, int64_t(-2), PutBinary<int64_t>(-2)},
        {CFG_VALUE_UINT8, uint8_t(0xFE), PutBinary<uint8_t>(0xFE)},
        {CFG_VALUE_UINT16, uint16_t(0x1234), PutBinary<uint16_t>(0x1234)},
        {CFG_VALUE_UINT32, uint32_t(0xFFFFFFFE),
         [](MsgDataHandle h) { ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_VALUE, 0xFFFFFFFE); }},
        {CFG_VALUE_UINT64, uint64_t(0x0102030405060708ULL), PutBinary<uint64_t>(0x0102030405060708ULL)},
        {CFG_VALUE_WSTR, W(u"ab"), [](MsgDataHandle h) { ORVA_Msg_PutWString(h, ID_DATA_CONFIG_VALUE, u"ab", 2); }},
        // A setter of another type stores the converted value in the class's own kind.
        {CFG_VALUE_INT16, W(u"-2"), PutBinary<int16_t>(-2)},
        {CFG_VALUE_WSTR, int32_t(42), [](MsgDataHandle h) { ORVA_Msg_PutWString(h, ID_DATA_CONFIG_VALUE, u"42", 2); }},
    };
    for (const LayoutRow& row : rows) {
        // All rows share the same assertion lines, so the trace is what tells a failing row from
        // the others.
        SCOPED_TRACE(testing::Message() << "type " << row.iType << " input " << testing::PrintToString(row.input));
        ConfigValuePtr spValue = CreateConfigValue(row.iType);
        // The assertion ends the test before the pointer is dereferenced below; the remaining rows
        // are then not run.
        ASSERT_TRUE(spValue);
        ASSERT_EQ(SetScalar(*spValue, row.input), kOK);
        // Comparing the whole message also checks its name and that nothing else was added. A set
        // value's handle is named ID_DATA_CONFIG_VALUE, while a new one is still named 0.
        EXPECT_EQ(MsgBytes(spValue->Data().m_hData), ExpectedValueHandle(row.put));
    }
}

// The table above builds its blobs from host memory, so only explicit byte checks can fix the
// order: 0x1234 must be stored as 0x34 followed by 0x12.
TEST(ConfigValueLayout, BinaryElementsAreLittleEndian) {
    ConfigValuePtr spValue = CreateConfigValue(CFG_VALUE_UINT16);
    ASSERT_EQ(spValue->SetUInt16(0x1234), kOK);
    unsigned char abBytes[2] = {};
    uint32_t uiCount = sizeof(abBytes);
    ASSERT_EQ(ORVA_Msg_GetBinaryAt(spValue->Data().m_hData, ID_DATA_CONFIG_VALUE, 0, abBytes, 2, &uiCount), 0);
    EXPECT_EQ(uiCount, 2u);
    EXPECT_EQ(abBytes[0], 0x34);
    EXPECT_EQ(abBytes[1], 0x12);
}

// The loop walks the codes from CFG_VALUE_COMPLEX to CFG_VALUE_WSTR, so they must stay contiguous
// and each must have a class. The codes 0, 12 and -1 must give a null pointer; a new type that
// takes code 12 needs this test changed.
TEST(ConfigValueLayout, NewValueHasAnEmptyHandleNamedZero) {
    for (int32_t iType = CFG_VALUE_COMPLEX; iType <= CFG_VALUE_WSTR; ++iType) {
        SCOPED_TRACE(iType);
        ConfigValuePtr spValue = CreateConfigValue(iType);
        ASSERT_TRUE(spValue);
        EXPECT_EQ(spValue->GetType(), iType);
        EXPECT_EQ(NameOf(spValue->Data().m_hData), 0u);
        // Asking for the element count separately shows that a new value holds no element at all,
        // not an element holding zero.
        EXPECT_EQ(CountOf(spValue->Data().m_hData, ID_DATA_CONFIG_VALUE), 0u);
    }
    EXPECT_FALSE(CreateConfigValue(0));
    EXPECT_FALSE(CreateConfigValue(12));
    EXPECT_FALSE(CreateConfigValue(-1));
}

// A complex value takes two elements under its handle: the nested message's name as an unsigned
// 32-bit number, then the nested message itself. The order is part of the layout, since the
// messages are compared byte for byte.
TEST(ConfigValueComplex, SetComplexStoresTheNameThenTheNestedMessage) {
    ORVA_DataHandleWrapper nested;
    CreateMsg(nested, 0x4242);
    ORVA_Msg_PutWString(nested.m_hData, 7, u"inner", 5);

    ConfigValuePtr spValue = CreateConfigValue(CFG_VALUE_COMPLEX);
    ASSERT_EQ(spValue->SetComplex(nested), kOK);
    EXPECT_EQ(static_cast<CConfigValueComplex&>(*spValue).GetNestedNameID(), 0x4242u);
    // The expected message is built from the same source handle, so this comparison has to run
    // before element 8 is added to that source below.
    EXPECT_EQ(MsgBytes(spValue->Data().m_hData), ExpectedValueHandle([&](MsgDataHandle h) {
                  ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_VALUE, 0x4242);
                  ORVA_Msg_PutData(h, nested.m_hData);
              }));

    // The value keeps a copy: later changes of the source do not reach it.
    ORVA_Msg_PutInt32(nested.m_hData, 8, 1);
    ORVA_DataHandleWrapper out;
    ASSERT_EQ(spValue->GetComplex(out), kOK);
    EXPECT_EQ(NameOf(out.m_hData), 0x4242u);
    EXPECT_EQ(WStringAt(out.m_hData, 7), u"inner");
    // Element 8 was put into the source after SetComplex, so a count of 0 here proves that the
    // copy was made when the value was set.
    EXPECT_EQ(CountOf(out.m_hData, 8), 0u);
}

// The output starts as a message named 0x99 and must end up as the one named 0x51, so an earlier
// handle in the wrapper is replaced and not merged or kept.
TEST(ConfigValueComplex, GetComplexReplacesWhatTheOutputHeld) {
    ORVA_DataHandleWrapper nested;
    CreateMsg(nested, 0x51);
    ConfigValuePtr spValue = CreateConfigValue(CFG_VALUE_COMPLEX);
    ASSERT_EQ(spValue->SetComplex(nested), kOK);
    ORVA_DataHandleWrapper out;
    CreateMsg(out, 0x99);
    ASSERT_EQ(spValue->GetComplex(out), kOK);
    EXPECT_EQ(NameOf(out.m_hData), 0x51u);
}

// Reading a complex value that was never set reports success yet writes nothing. The return code
// alone therefore does not tell a caller whether the output was filled.
TEST(ConfigValueComplex, NeverSetValueLeavesTheOutputAlone) {
    ConfigValuePtr spValue = CreateConfigValue(CFG_VALUE_COMPLEX);
    ORVA_DataHandleWrapper out;
    CreateMsg(out, 0x99);
    EXPECT_EQ(spValue->GetComplex(out), kOK);
    EXPECT_EQ(NameOf(out.m_hData), 0x99u);
}

// A wrapper without a message is an invalid source. The refusal must come before any state
// changes, so both the stored bytes and the separately reported nested name are checked against
// the earlier value.
TEST(ConfigValueComplex, EmptySourceIsRefusedAndTheValueKept) {
    ORVA_DataHandleWrapper nested;
    CreateMsg(nested, 0x51);
    ConfigValuePtr spValue = CreateConfigValue(CFG_VALUE_COMPLEX);
    ASSERT_EQ(spValue->SetComplex(nested), kOK);
    const std::string strBefore = MsgBytes(spValue->Data().m_hData);
    ORVA_DataHandleWrapper empty;
    EXPECT_EQ(spValue->SetComplex(empty), kRefused);
    EXPECT_EQ(MsgBytes(spValue->Data().m_hData), strBefore);
    EXPECT_EQ(static_cast<CConfigValueComplex&>(*spValue).GetNestedNameID(), 0x51u);
}

// WriteTo into a command handle, then ReadConfigValue from it.
ConfigValuePtr RoundTrip(CConfigValue& value) {
    // The command wrapper is local and leaves scope on return, so the decoded value must be usable
    // without it.
    ORVA_DataHandleWrapper command;
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &command.m_hData);
    // This has to be EXPECT, because the ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(value.WriteTo(command), kOK);
    return ReadConfigValue(command.m_hData);
}

// The expected message embeds the value's own handle, so this test fixes only the envelope: the
// type code as an Int32 first, the value handle second. The inside of that handle is covered by
// the layout tests.
TEST(ConfigValueCodec, WriteToPutsTheTypeCodeThenTheValueHandle) {
    ConfigValuePtr spValue = CreateConfigValue(CFG_VALUE_WSTR);
    ASSERT_EQ(spValue->SetWString(u"x"), kOK);
    ORVA_DataHandleWrapper command, expected;
    CreateMsg(command, ID_GROUP_CONFIG_COMMAND);
    CreateMsg(expected, ID_GROUP_CONFIG_COMMAND);
    ASSERT_EQ(spValue->WriteTo(command), kOK);
    ORVA_Msg_PutInt32(expected.m_hData, ID_DATA_CONFIG_VALUE_TYPE, CFG_VALUE_WSTR);
    ORVA_Msg_PutData(expected.m_hData, spValue->Data().m_hData);
    EXPECT_EQ(MsgBytes(command.m_hData), MsgBytes(expected.m_hData));
}

// The integer rows use the edges of each range, the minimum for signed types and the maximum for
// unsigned ones, where a lost byte or a wrong sign shows up. The text row has a non-ASCII letter
// and an embedded NUL; its explicit length of 6 keeps the part after the NUL.
TEST(ConfigValueCodec, EveryTypeRoundTrips) {
    const std::vector<std::pair<int32_t, Scalar>> rows = {
        {CFG_VALUE_BOOL, true},
        {CFG_VALUE_INT8, char(-128)},
        {CFG_VALUE_INT16, int16_t(-32768)},
        {CFG_VALUE_INT32, std::numeric_limits<int32_t>::min()},
        {CFG_VALUE_INT64, std::numeric_limits<int64_t>::min()},
        {CFG_VALUE_UINT8, uint8_t(255)},
        {CFG_VALUE_UINT16, uint16_t(65535)},
        {CFG_VALUE_UINT32, uint32_t(4294967295u)},
        {CFG_VALUE_UINT64, std::numeric_limits<uint64_t>::max()},
        {CFG_VALUE_WSTR, W(u"t\u00E9xt\0z", 6)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        ConfigValuePtr spValue = CreateConfigValue(row.first);
        ASSERT_EQ(SetScalar(*spValue, row.second), kOK);
        ConfigValuePtr spRead = RoundTrip(*spValue);
        ASSERT_TRUE(spRead);
        EXPECT_EQ(spRead->GetType(), row.first);
        Scalar out = row.second;
        // Clearing the content keeps the variant's alternative, which selects the getter, while
        // removing the expected value, so the comparison below depends on what the getter writes.
        std::visit([](auto& x) { x = {}; }, out);
        EXPECT_EQ(GetScalar(*spRead, out), kOK);
        EXPECT_EQ(out, row.second);
    }
}

// The nested name travels twice, as a number and as the name of the nested message, so the number
// and the full nested bytes are both checked after decoding.
TEST(ConfigValueCodec, ComplexRoundTripsWithItsNestedName) {
    ORVA_DataHandleWrapper nested;
    CreateMsg(nested, 0x777);
    ORVA_Msg_PutUInt32(nested.m_hData, 3, 33);
    ConfigValuePtr spValue = CreateConfigValue(CFG_VALUE_COMPLEX);
    ASSERT_EQ(spValue->SetComplex(nested), kOK);
    ConfigValuePtr spRead = RoundTrip(*spValue);
    ASSERT_TRUE(spRead);
    EXPECT_EQ(static_cast<CConfigValueComplex&>(*spRead).GetNestedNameID(), 0x777u);
    ORVA_DataHandleWrapper out;
    ASSERT_EQ(spRead->GetComplex(out), kOK);
    EXPECT_EQ(MsgBytes(out.m_hData), MsgBytes(nested.m_hData));
}

// A value that was never set can still be written and decoded with its type intact. Its getter
// then succeeds with the type's zero instead of reporting that nothing was there.
TEST(ConfigValueCodec, NeverSetValueReadsAsZeroFalseOrEmptyAfterARoundTrip) {
    const std::vector<std::pair<int32_t, Scalar>> rows = {
        {CFG_VALUE_BOOL, false},      {CFG_VALUE_INT8, char(0)},          {CFG_VALUE_INT16, int16_t(0)},
        {CFG_VALUE_INT32, int32_t(0)}, {CFG_VALUE_INT64, int64_t(0)},      {CFG_VALUE_UINT8, uint8_t(0)},
        {CFG_VALUE_UINT16, uint16_t(0)}, {CFG_VALUE_UINT32, uint32_t(0)}, {CFG_VALUE_UINT64, uint64_t(0)},
        {CFG_VALUE_WSTR, W()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        ConfigValuePtr spValue = CreateConfigValue(row.first);
        ConfigValuePtr spRead = RoundTrip(*spValue);
        ASSERT_TRUE(spRead);
        EXPECT_EQ(spRead->GetType(), row.first);
        // Preset to something else of the same type; the read must overwrite it.
        Scalar out = row.second;
        std::visit([](auto& x) {
            using X = std::decay_t<decltype(x)>;
            // The branches must be chosen at compile time: the lambda is instantiated for every
            // alternative, and assigning text to a number would not compile.
            if constexpr (std::is_same_v<X, std::u16string>) x = u"preset";
            else if constexpr (std::is_same_v<X, bool>) x = true;
            else x = X(7);
        }, out);
        EXPECT_EQ(GetScalar(*spRead, out), kOK);
        EXPECT_EQ(out, row.second);
        bool bFlag = true;
        // A numeric zero reads as false, but an empty text is not a number, so GetBool refuses it.
        // The output is checked only where the call succeeds.
        EXPECT_EQ(spRead->GetBool(bFlag), row.first == CFG_VALUE_WSTR ? kRefused : kOK);
        if (row.first != CFG_VALUE_WSTR) {
            EXPECT_FALSE(bFlag);
        }
    }
}

// Every row also carries a well-formed value handle holding 5, so the null result can come only
// from the type code. A code stored as the text "5" counts as missing; it is not parsed.
TEST(ConfigValueCodec, UnknownOrMissingTypeCodeDecodesToNoValue) {
    struct Row {
        const char* pszName;
        std::function<void(MsgDataHandle)> put;
    };
    const std::vector<Row> rows = {
        {"code 0", [](MsgDataHandle h) { ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE_TYPE, 0); }},
        {"code 12", [](MsgDataHandle h) { ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE_TYPE, 12); }},
        {"code -1", [](MsgDataHandle h) { ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE_TYPE, -1); }},
        {"no code", [](MsgDataHandle) {}},
        {"code as text", [](MsgDataHandle h) { ORVA_Msg_PutWString(h, ID_DATA_CONFIG_VALUE_TYPE, u"5", 1); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        ORVA_DataHandleWrapper command;
        CreateMsg(command, ID_GROUP_CONFIG_COMMAND);
        row.put(command.m_hData);
        ORVA_DataHandleWrapper value;
        CreateMsg(value, ID_DATA_CONFIG_VALUE);
        ORVA_Msg_PutInt32(value.m_hData, ID_DATA_CONFIG_VALUE, 5);
        ORVA_Msg_PutData(command.m_hData, value.m_hData);
        EXPECT_FALSE(ReadConfigValue(command.m_hData));
    }
}

// With a valid type code, a damaged or absent value does not make decoding fail. The result is a
// value of the stated type that reads as 0, the same as one never set.
TEST(ConfigValueCodec, MissingOrMistypedValueElementReadsAsNeverSet) {
    struct Row {
        const char* pszName;
        std::function<void(MsgDataHandle)> put;
    };
    const std::vector<Row> rows = {
        {"no value handle", [](MsgDataHandle) {}},
        {"value is a number, not a message", [](MsgDataHandle h) { ORVA_Msg_PutInt32(h, ID_DATA_CONFIG_VALUE, 9); }},
        {"value handle holds a text", [](MsgDataHandle h) {
             ORVA_DataHandleWrapper value;
             ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &value.m_hData);
             // The text "9" must not be parsed here, although SetWString on a 16-bit value accepts
             // digits. Decoding takes only the element kind that belongs to the type.
             ORVA_Msg_PutWString(value.m_hData, ID_DATA_CONFIG_VALUE, u"9", 1);
             ORVA_Msg_PutData(h, value.m_hData);
         }},
        {"value handle holds a 4-byte blob", [](MsgDataHandle h) {
             ORVA_DataHandleWrapper value;
             ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &value.m_hData);
             // The blob is four bytes where a 16-bit value needs two. Taking just the first two,
             // 04 03 on a little-endian host, would give 0x0304, or 772, instead of the expected
             // 0.
             const uint32_t uiBytes = 0x01020304;
             ORVA_Msg_PutBinary(value.m_hData, ID_DATA_CONFIG_VALUE, &uiBytes, 4);
             ORVA_Msg_PutData(h, value.m_hData);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        ORVA_DataHandleWrapper command;
        CreateMsg(command, ID_GROUP_CONFIG_COMMAND);
        ORVA_Msg_PutInt32(command.m_hData, ID_DATA_CONFIG_VALUE_TYPE, CFG_VALUE_INT16);
        row.put(command.m_hData);
        ConfigValuePtr spValue = ReadConfigValue(command.m_hData);
        ASSERT_TRUE(spValue);
        EXPECT_EQ(spValue->GetType(), CFG_VALUE_INT16);
        // Starting from 7 shows that the getter really writes the 0.
        int16_t sOut = 7;
        EXPECT_EQ(spValue->GetInt16(sOut), kOK);
        EXPECT_EQ(sOut, 0);
    }
}

// The snapshot is taken before decoding, so it catches a change made by ReadConfigValue itself as
// well as one made by the later SetInt32 on the decoded value.
TEST(ConfigValueCodec, DecodedValueDoesNotChangeTheReceivedMessage) {
    ConfigValuePtr spValue = CreateConfigValue(CFG_VALUE_INT32);
    ASSERT_EQ(spValue->SetInt32(5), kOK);
    ORVA_DataHandleWrapper command;
    CreateMsg(command, ID_GROUP_CONFIG_COMMAND);
    ASSERT_EQ(spValue->WriteTo(command), kOK);
    const std::string strBefore = MsgBytes(command.m_hData);
    ConfigValuePtr spRead = ReadConfigValue(command.m_hData);
    ASSERT_EQ(spRead->SetInt32(6), kOK);
    EXPECT_EQ(MsgBytes(command.m_hData), strBefore);
}

} // namespace
