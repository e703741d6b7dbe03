// Tests of the component information message: the layout written, the
// round trip through a command's handle, and what a reader makes of a
// message a sender built with fields or records left out.
#include "feature/ComponentInfoMessage.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "ComponentInfoTestSupport.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"

namespace {

using namespace component_info_test;

// A handle the test owns.
class Msg {
public:
    // H() returns a reference, so a call such as ORVA_Msg_GetDataAt can put another handle into
    // this object. The destructor destroys whatever handle is held at that time.
    explicit Msg(uint32_t uiNameID) { EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(uiNameID, &m_h)); }
    ~Msg() { EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_DestroyDataHandle(&m_h)); }
    // A copy would hold the same handle and destroy it a second time.
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;
    MsgDataHandle& H() { return m_h; }

private:
    MsgDataHandle m_h{};
};

// Writes the count as eight raw bytes in field 0. A failed ASSERT here leaves only this helper,
// and the calling test goes on.
void PutCount(MsgDataHandle h, uint64_t ullCount) {
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutBinary(h, 0, &ullCount, sizeof(ullCount)));
}

uint32_t Kind(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex = 0) {
    uint32_t uiKind = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetKindAt(h, uiFieldID, uiIndex, &uiKind)) << uiFieldID;
    return uiKind;
}

// The record a message reader starts from: zero in every field.
ComponentInfo Zero() {
    // A default record has 1 in orvaType and status, but fields absent from a message read as 0.
    // This differs from the file reader, which keeps the defaults.
    ComponentInfo info;
    info.orvaType = 0;
    info.status = 0;
    return info;
}

TEST(ComponentInfoMessageTest, RoundTripThroughACommandHandle) {
    ComponentInfoList list{FullComponent(1), ExampleComponent(), FullComponent(2)};
    list[0].number17 = -17;
    // The explicit length of 8 keeps the NUL and the three letters after it. The component store
    // refuses such a text, while the message carries it unchanged.
    list[1].current.version = std::u16string(u"with\0nul", 8); // taken as it is
    list[2].latest.wstrFileName = std::u16string(3000, u'\u00E9'); // past any fixed buffer

    ORVA_DataHandleWrapper output; // no handle yet: the writer makes one
    // Each write adds one more list to the same output, which the reads below take in turn. An
    // empty list counts as one too: its read returns true with no records, while a read past the
    // last list returns false.
    ASSERT_EQ(ORVA_S_OK, WriteComponentInfoList(output, list));
    ASSERT_EQ(ORVA_S_OK, WriteComponentInfoList(output, {}));
    ASSERT_EQ(ORVA_S_OK, WriteComponentInfoList(output, {FullComponent(3)}));

    // The lists are read in order, each once.
    ComponentInfoList read{FullComponent(9)};
    EXPECT_TRUE(ReadComponentInfoList(output, read));
    EXPECT_EQ(list, read);
    EXPECT_TRUE(ReadComponentInfoList(output, read));
    EXPECT_EQ(ComponentInfoList{}, read);
    EXPECT_TRUE(ReadComponentInfoList(output, read));
    EXPECT_EQ(ComponentInfoList{FullComponent(3)}, read);
    EXPECT_FALSE(ReadComponentInfoList(output, read));
    EXPECT_TRUE(read.empty());
    // The failed fourth read did not move the position on.
    EXPECT_EQ(3u, output.ReadPosition(kMsgComponentInfoList));

    ORVA_DataHandleWrapper empty;
    EXPECT_FALSE(ReadComponentInfoList(empty, read)); // no handle at all
}

TEST(ComponentInfoMessageTest, TheWrittenLayout) {
    ComponentInfo info = FullComponent(2);
    info.number17 = 17;
    Msg list(kMsgComponentInfoList);
    // Writes the same record twice so that the checks below can look at index 1 and show that
    // records after the first are complete.
    ASSERT_EQ(ORVA_S_OK, WriteComponentInfoListMsg(list.H(), {info, info}));

    uint32_t uiValue = 1;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetUInt32At(list.H(), 0x20001, 0, &uiValue));
    EXPECT_EQ(0u, uiValue);
    uint64_t ullCount = 0;
    uint32_t uiBytes = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetBinaryAt(list.H(), 0, 0, &ullCount, sizeof(ullCount), &uiBytes));
    EXPECT_EQ(8u, uiBytes);
    EXPECT_EQ(2u, ullCount);
    uint32_t uiRecords = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSizeOf(list.H(), kMsgComponentInfo, &uiRecords));
    EXPECT_EQ(2u, uiRecords);

    Msg record(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(list.H(), kMsgComponentInfo, 1, &record.H()));
    // The value alone does not show how a field was stored, because ORVA_Msg_GetInt32At reads the
    // unsigned fields as well. The kind is therefore compared separately.
    struct Field {
        uint32_t uiID;
        uint32_t uiKind;
        int32_t iValue;
    } fields[] = {
        {0x20001, ORVA_MSG_KIND_UINT32, 0},
        {1, ORVA_MSG_KIND_INT32, info.auKlass},
        {2, ORVA_MSG_KIND_INT32, info.auType},
        {3, ORVA_MSG_KIND_INT32, info.auLanguage},
        {4, ORVA_MSG_KIND_INT32, info.auPlatform},
        {5, ORVA_MSG_KIND_INT32, info.auRegion},
        {6, ORVA_MSG_KIND_INT32, info.auOem},
        {7, ORVA_MSG_KIND_UINT32, static_cast<int32_t>(info.orvaModuleID)},
        {8, ORVA_MSG_KIND_INT32, info.orvaType},
        {14, ORVA_MSG_KIND_INT32, 1},
        {16, ORVA_MSG_KIND_INT32, info.status},
        {17, ORVA_MSG_KIND_INT32, 17},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.uiID);
        EXPECT_EQ(f.uiKind, Kind(record.H(), f.uiID));
        int32_t iValue = 0;
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetInt32At(record.H(), f.uiID, 0, &iValue));
        EXPECT_EQ(f.iValue, iValue);
    }
    uint32_t uiFields = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetFieldCount(record.H(), &uiFields));
    EXPECT_EQ(13u, uiFields); // the twelve above and the two copies under one name

    Msg latest(0);
    // Both copies lie under one name and only their order tells them apart, with latest at index
    // 1. Swapping the two writes would exchange them for a reader.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(record.H(), kMsgComponentProperty, 1, &latest.H()));
    EXPECT_EQ(ORVA_MSG_KIND_UINT32, Kind(latest.H(), 0x20001));
    EXPECT_EQ(ORVA_MSG_KIND_INT32, Kind(latest.H(), 9));
    EXPECT_EQ(ORVA_MSG_KIND_INT32, Kind(latest.H(), 15));
    for (uint32_t uiText : {10u, 11u, 12u, 13u}) EXPECT_EQ(ORVA_MSG_KIND_WSTRING, Kind(latest.H(), uiText));
    int64_t iTime = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetBinaryAt(latest.H(), 0x12, 0, &iTime, sizeof(iTime), &uiBytes));
    EXPECT_EQ(8u, uiBytes);
    EXPECT_EQ(info.latest.createTime, iTime);
    char16_t awcName[16] = {};
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetWStringAt(latest.H(), 12, 0, awcName, 16, &uiBytes));
    EXPECT_EQ(info.latest.wstrFileName, std::u16string(awcName));
}

TEST(ComponentInfoMessageTest, AHandBuiltMessageWithFieldsLeftOut) {
    Msg input(0);
    {
        // The inner handles are destroyed at the end of their blocks, before anything is read, so
        // each message must keep what was put into it without the handle it came from.
        Msg list(kMsgComponentInfoList);
        PutCount(list.H(), 3); // one more than it carries
        Msg record(kMsgComponentInfo);
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(record.H(), 1, 13));
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(record.H(), 14, 5)); // any non-zero is installed
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutWString(record.H(), 16, u"x", 1)); // another kind: not read
        {
            Msg current(kMsgComponentProperty);
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutWString(current.H(), 13, u"2.0", 3));
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutBinary(current.H(), 0x12, "abc", 3)); // not eight bytes
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(record.H(), current.H()));
        }
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(list.H(), record.H()));
        Msg bare(kMsgComponentInfo);
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(list.H(), bare.H()));
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(input.H(), list.H()));
    }
    ORVA_DataHandleWrapper wrapper;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(input.H(), &wrapper.m_hData));
    ComponentInfoList list;
    ASSERT_TRUE(ReadComponentInfoList(wrapper, list));
    // Field 16 came as text and the time as three bytes, so status and createTime stay 0. The
    // second record had no fields, and the third exists only because the count said 3.
    ComponentInfo first = Zero();
    first.auKlass = 13;
    first.bInstalled = true;
    first.current.version = u"2.0";
    EXPECT_EQ((ComponentInfoList{first, Zero(), Zero()}), list);
}

TEST(ComponentInfoMessageTest, TheCountDecidesHowManyRecords) {
    // A count above the records carried is filled up with zero records, but only to a limit: 1000
    // is accepted and 65537 is refused. A refused count also empties the caller's list.
    struct Case {
        const char* pszWhat;
        bool bCount;
        uint64_t ullCount;
        uint32_t uiPresent;
        bool bRead;
        size_t uiRecords;
    } cases[] = {
        {"as many as carried", true, 2, 2, true, 2},
        {"fewer than carried", true, 1, 3, true, 1},
        {"none", true, 0, 2, true, 0},
        {"no count: the records carried", false, 0, 2, true, 2},
        {"more than carried, within reason", true, 1000, 1, true, 1000},
        {"a count nothing backs", true, UINT64_MAX, 1, false, 0},
        {"just past the limit", true, 65537, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Msg list(kMsgComponentInfoList);
        if (c.bCount) PutCount(list.H(), c.ullCount);
        for (uint32_t i = 0; i < c.uiPresent; ++i) {
            Msg record(kMsgComponentInfo);
            // Numbering from 1 shows the order and sets carried records apart from added ones,
            // which have 0. With a count of 1000 and one record, index 0 gives 1 and the rest 0.
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(record.H(), 2, static_cast<int32_t>(i + 1)));
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(list.H(), record.H()));
        }
        ComponentInfoList read{FullComponent(1)};
        EXPECT_EQ(c.bRead, ReadComponentInfoListMsg(list.H(), read));
        ASSERT_EQ(c.uiRecords, read.size());
        for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(i < c.uiPresent ? static_cast<int32_t>(i + 1) : 0, read[i].auType);
    }
}

TEST(ComponentInfoMessageTest, AFailedWriteIsReportedAndLeavesNoPartOfTheList) {
    // The output is a message nested so deep that a list (three levels)
    // cannot be put below it.
    Msg root(0);
    // Msg can be neither copied nor moved, so the vector holds pointers and can grow without
    // touching the handles.
    std::vector<std::unique_ptr<Msg>> vecLevels;
    MsgDataHandle hDeep = root.H();
    for (int i = 0; i < 62; ++i) {
        Msg child(1);
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hDeep, child.H()));
        vecLevels.push_back(std::make_unique<Msg>(0));
        // Fetches the child back from its parent, so that the next round puts its message inside
        // the nested one and not into the separate child.
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hDeep, 1, 0, &vecLevels.back()->H()));
        hDeep = vecLevels.back()->H();
    }
    ORVA_DataHandleWrapper output;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hDeep, &output.m_hData));
    EXPECT_EQ(ORVA_MSG_E_TOO_LARGE, WriteComponentInfoList(output, {FullComponent(1), FullComponent(2)}));
    // Starts at 1 so that the 0 expected below has to come from the call.
    uint32_t uiLists = 1;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSizeOf(output.m_hData, kMsgComponentInfoList, &uiLists));
    EXPECT_EQ(0u, uiLists);
    // A list without records is two levels shallower and fits.
    EXPECT_EQ(ORVA_S_OK, WriteComponentInfoList(output, {}));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSizeOf(output.m_hData, kMsgComponentInfoList, &uiLists));
    EXPECT_EQ(1u, uiLists);
    while (!vecLevels.empty()) vecLevels.pop_back(); // innermost view first
}

} // namespace
