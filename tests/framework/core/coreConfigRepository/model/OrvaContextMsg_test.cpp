// The message form of the caller context record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/ConfigModelIDs.h"
#include "ModelTestSupport.h"
#include "model/OrvaContextMsg.h"

namespace {

// The record is zeroed before any field is filled, so every byte the texts do not use is 0. The
// read-back test depends on this, because it compares the whole record with memcmp.
ORVA_Context SampleContext() {
    ORVA_Context ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    std::strcpy(ctx.szContextID, "00000001-context");
    std::strcpy(ctx.szText1, "first");
    std::strcpy(ctx.szText2, "second");
    const std::u16string wstrProduct = u"product-\u00E9";
    // Copies 9 units (18 bytes) without a terminator; the memset above supplies it.
    std::memcpy(ctx.wszProductID, wstrProduct.data(), wstrProduct.size() * sizeof(char16_t));
    ctx.uiNumber1 = 1;
    ctx.uiNumber2 = 0xFFFFFFFF;
    ctx.uiNumber3 = 3;
    ctx.uiNumber4 = 4;
    return ctx;
}

// The group form built by hand, in the documented order.
std::string ExpectedGroup(uint32_t uiGroupID, const std::string& strID, const std::string& strText1,
                          const std::string& strText2, const std::u16string& wstrProduct, const uint32_t (&auiNumbers)[4]) {
    // Works from four separate messages, each filled before it is put into its parent: numbers
    // into product, product into detail, detail into group. The tests compare serialised bytes, so
    // reordering any Put call changes the expected result.
    ORVA_DataHandleWrapper group, detail, product, numbers;
    ORVA_Msg_CreateDataHandle(uiGroupID, &group.m_hData);
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_DETAIL, &detail.m_hData);
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_PRODUCT, &product.m_hData);
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_NUMBERS, &numbers.m_hData);
    // Number 1 is not kept with the others: auiNumbers[0] goes into the product message, and only
    // the remaining three go here. With {1, 0xFFFFFFFF, 3, 4}, product holds 1 and numbers holds
    // 0xFFFFFFFF, 3, 4.
    ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER2, auiNumbers[1]);
    ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER3, auiNumbers[2]);
    ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER4, auiNumbers[3]);
    ORVA_Msg_PutUInt32(product.m_hData, ID_DATA_CONTEXT_NUMBER1, auiNumbers[0]);
    ORVA_Msg_PutWString(product.m_hData, ID_DATA_CONTEXT_PRODUCT_ID, wstrProduct.data(),
                        static_cast<uint32_t>(wstrProduct.size()));
    ORVA_Msg_PutData(product.m_hData, numbers.m_hData);
    ORVA_Msg_PutString(detail.m_hData, ID_DATA_CONTEXT_TEXT1, strText1.data(), static_cast<uint32_t>(strText1.size()));
    ORVA_Msg_PutString(detail.m_hData, ID_DATA_CONTEXT_TEXT2, strText2.data(), static_cast<uint32_t>(strText2.size()));
    ORVA_Msg_PutData(detail.m_hData, product.m_hData);
    ORVA_Msg_PutString(group.m_hData, ID_DATA_CONTEXT_ID, strID.data(), static_cast<uint32_t>(strID.size()));
    ORVA_Msg_PutData(group.m_hData, detail.m_hData);
    return MsgBytes(group.m_hData);
}

// Gives the bytes WriteOrvaContext produces in a new group, for comparison with ExpectedGroup. The
// code is checked with EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns a
// value.
std::string GroupBytes(uint32_t uiGroupID, const ORVA_Context& ctx) {
    ORVA_DataHandleWrapper group;
    ORVA_Msg_CreateDataHandle(uiGroupID, &group.m_hData);
    EXPECT_EQ(WriteOrvaContext(ctx, group.m_hData), 0x20FF0000);
    return MsgBytes(group.m_hData);
}

TEST(OrvaContextMsg, WritesTheElementsInOrderWithoutTerminators) {
    const ORVA_Context ctx = SampleContext();
    EXPECT_EQ(GroupBytes(ID_GROUP_BATCH_CONTEXT, ctx),
              ExpectedGroup(ID_GROUP_BATCH_CONTEXT, "00000001-context", "first", "second", u"product-\u00E9",
                            {1, 0xFFFFFFFF, 3, 4}));
}

// Empty texts must still be present as elements of length 0; a writer that skipped them would give
// different bytes.
TEST(OrvaContextMsg, ZeroRecordWritesEmptyTextsAndZeros) {
    ORVA_Context ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    EXPECT_EQ(GroupBytes(ID_GROUP_BATCH_CONTEXT, ctx), ExpectedGroup(ID_GROUP_BATCH_CONTEXT, "", "", "", u"", {0, 0, 0, 0}));
}

TEST(OrvaContextMsg, UnterminatedFieldsAreWrittenOnlyUpToTheirSize) {
    ORVA_Context ctx;
    // With no zero byte in the texts, only the field size can end them: 37 chars for each narrow
    // text, 128 units for the product ID.
    std::memset(&ctx, 'A', sizeof(ctx));  // no terminator anywhere
    for (char16_t& wc : ctx.wszProductID) wc = u'P';
    ctx.uiNumber1 = ctx.uiNumber2 = ctx.uiNumber3 = ctx.uiNumber4 = 0;
    EXPECT_EQ(GroupBytes(ID_GROUP_BATCH_CONTEXT, ctx),
              ExpectedGroup(ID_GROUP_BATCH_CONTEXT, std::string(37, 'A'), std::string(37, 'A'), std::string(37, 'A'),
                            std::u16string(128, u'P'), {0, 0, 0, 0}));
}

TEST(OrvaContextMsg, ReadBackGivesTheSameRecordWithUnusedBytesZero) {
    const ORVA_Context ctx = SampleContext();
    ORVA_DataHandleWrapper parent;
    CreateMsg(parent, ID_GROUP_CONFIG_BATCH);
    ASSERT_EQ(PutOrvaContextGroup(parent.m_hData, ID_GROUP_ORVA_CONTEXT, ctx), 0x20FF0000);

    ORVA_Context read;
    // The 0xCD fill makes any byte the reader fails to set show up in the memcmp below, including
    // those after a text's terminator.
    std::memset(&read, 0xCD, sizeof(read));
    ASSERT_EQ(GetOrvaContextGroup(parent.m_hData, ID_GROUP_ORVA_CONTEXT, read), 0x20FF0000);
    EXPECT_EQ(std::memcmp(&read, &ctx, sizeof(ctx)), 0);
}

TEST(OrvaContextMsg, OverlongTextsAreTruncatedToTheirFieldsAndTerminated) {
    ORVA_Context ctx;
    std::memset(&ctx, 'A', sizeof(ctx));
    for (char16_t& wc : ctx.wszProductID) wc = u'P';
    ORVA_DataHandleWrapper group;
    CreateMsg(group, ID_GROUP_BATCH_CONTEXT);
    ASSERT_EQ(WriteOrvaContext(ctx, group.m_hData), 0x20FF0000);

    ORVA_Context read;
    std::memset(&read, 0xCD, sizeof(read));
    ReadOrvaContext(group.m_hData, read);
    // The writer sent all 37 chars, but the reader keeps the last place for the terminator, so 36
    // remain. In the same way 128 product units become 127.
    EXPECT_EQ(std::string(read.szContextID), std::string(36, 'A'));
    EXPECT_EQ(std::string(read.szText1), std::string(36, 'A'));
    EXPECT_EQ(std::string(read.szText2), std::string(36, 'A'));
    EXPECT_EQ(std::u16string(read.wszProductID), std::u16string(127, u'P'));
    // The source record held 'A' in these reserved bytes and the output started as 0xCD, so 0
    // shows that they are cleared on reading and not carried over in the message.
    EXPECT_EQ(read.abReserved37[0], 0);
    EXPECT_EQ(read.abReserved114[0], 0);
    EXPECT_EQ(read.abReserved388[527], 0);
}

TEST(OrvaContextMsg, HugeTextsFromAPeerAreTruncated) {
    const std::string strLong(5000, 'x');
    const std::u16string wstrLong(5000, u'y');
    // WriteOrvaContext stops at the field sizes and cannot produce 5000 units, so the group is
    // built by hand and loaded from its bytes.
    const std::string strGroup =
        ExpectedGroup(ID_GROUP_BATCH_CONTEXT, strLong, strLong, strLong, wstrLong, {1, 2, 3, 4});
    ORVA_DataHandleWrapper group;
    CreateMsg(group, 0);
    ASSERT_EQ(ORVA_Msg_Load(group.m_hData, strGroup.data(), static_cast<uint32_t>(strGroup.size())), 0);
    ORVA_Context read;
    ReadOrvaContext(group.m_hData, read);
    EXPECT_EQ(std::string(read.szContextID), std::string(36, 'x'));
    EXPECT_EQ(std::string(read.szText2), std::string(36, 'x'));
    EXPECT_EQ(std::u16string(read.wszProductID), std::u16string(127, u'y'));
    // Number 4 lies in the innermost message, so this also shows that cutting the texts short
    // neither stops the reading of nested groups nor damages the numbers.
    EXPECT_EQ(read.uiNumber4, 4u);
}

TEST(OrvaContextMsg, AbsentOrMistypedElementsLeaveFieldsZero) {
    // Only the context ID, and a detail group whose texts are numbers and
    // whose product group is missing.
    ORVA_DataHandleWrapper group, detail;
    CreateMsg(group, ID_GROUP_BATCH_CONTEXT);
    CreateMsg(detail, ID_GROUP_CONTEXT_DETAIL);
    ORVA_Msg_PutInt32(detail.m_hData, ID_DATA_CONTEXT_TEXT1, 5);
    // A wide string where a narrow one belongs counts as mistyped: szText2 must stay empty, not
    // receive a converted "wide".
    ORVA_Msg_PutWString(detail.m_hData, ID_DATA_CONTEXT_TEXT2, u"wide", 4);
    ORVA_Msg_PutString(group.m_hData, ID_DATA_CONTEXT_ID, "00000003", 8);
    ORVA_Msg_PutData(group.m_hData, detail.m_hData);

    ORVA_Context read;
    std::memset(&read, 0xCD, sizeof(read));
    ReadOrvaContext(group.m_hData, read);
    ORVA_Context expected;
    std::memset(&expected, 0, sizeof(expected));
    std::strcpy(expected.szContextID, "00000003");
    EXPECT_EQ(std::memcmp(&read, &expected, sizeof(read)), 0);

    // Filled again so that zeros left by the first read cannot make the empty-handle case pass.
    std::memset(&read, 0xCD, sizeof(read));
    ReadOrvaContext(MsgDataHandle{}, read);
    std::memset(&expected, 0, sizeof(expected));
    EXPECT_EQ(std::memcmp(&read, &expected, sizeof(read)), 0);
}

TEST(OrvaContextMsg, MissingGroupGivesAZeroRecordAndAFailure) {
    ORVA_DataHandleWrapper parent;
    CreateMsg(parent, ID_GROUP_CONFIG_BATCH);
    ORVA_Msg_PutInt32(parent.m_hData, ID_GROUP_BATCH_CONTEXT, 1);  // a number, not a group
    ORVA_Context read;
    std::memset(&read, 0xCD, sizeof(read));
    // The output is cleared even when the call fails. The cast is needed because 0xE0FF0001 does
    // not fit in int32_t; as a signed code it is negative, -520159231, while 0x20FF0000 is
    // positive.
    EXPECT_EQ(GetOrvaContextGroup(parent.m_hData, ID_GROUP_BATCH_CONTEXT, read), static_cast<int32_t>(0xE0FF0001));
    ORVA_Context zero;
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(&read, &zero, sizeof(read)), 0);
    // An empty handle gives a different code from a group that cannot be found: 0xE0FF0007, not
    // 0xE0FF0001.
    EXPECT_EQ(WriteOrvaContext(zero, MsgDataHandle{}), static_cast<int32_t>(0xE0FF0007));
    EXPECT_EQ(PutOrvaContextGroup(MsgDataHandle{}, ID_GROUP_ORVA_CONTEXT, zero), static_cast<int32_t>(0xE0FF0007));
}

} // namespace
