// Tests of the product feature status message: the element order written,
// the reading by position, absent fields, a count that lies, and the output
// left untouched by a write that cannot happen.
#include "feature/ProductStatusMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePluginHost.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"

namespace {

// The writer's success code is not zero, while the ORVA_Msg calls in these tests report success as
// 0, so the two must not be swapped in a check.
constexpr int32_t kOk = 0x20FF0000;

// A nested message of the wrapper's, read at its position.
class Nested {
public:
    // The read result is kept instead of asserted, since the ASSERT macros of gtest cannot be used
    // in a constructor. A test asks Ok() before it relies on H().
    Nested(MsgDataHandle hParent, uint32_t uiName, uint32_t uiIndex) {
        ORVA_Msg_CreateDataHandle(0, &m_h);
        m_iRead = ORVA_Msg_ReadDataAt(hParent, uiName, uiIndex, &m_h);
    }
    // The handle is created and owned here whether or not the read succeeded. Copying is deleted
    // because two copies would destroy the same handle.
    ~Nested() { ORVA_Msg_DestroyDataHandle(&m_h); }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    bool Ok() const { return m_iRead >= 0; }
    MsgDataHandle H() const { return m_h; }

private:
    MsgDataHandle m_h{};
    // Negative means failure, so the object counts as not read until the constructor has stored a
    // result.
    int32_t m_iRead = -1;
};

// A 0x100B7 built field by field (to send what the writer never writes).
struct RawProduct {
    // bCount and bID decide whether the element is put at all, which differs from putting a zero
    // or an empty text. uiCount is independent of vecFeatures.size(), so a case can announce more
    // or fewer features than it sends.
    bool bCount = true;
    uint32_t uiCount = 0;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> vecFeatures; // (field, value) per nested 0x100B6
    bool bID = true;
    std::u16string wstrID;
};

// Adds one product message to the wrapper, making the outer message only when there is no handle
// yet. A failed ASSERT leaves this helper alone; the calling test goes on. The reserved field that
// the writer puts at both levels is left out here, so the reading cases also show that the reader
// does without it.
void PutRaw(ORVA_DataHandleWrapper& wrapper, const RawProduct& raw) {
    if (wrapper.m_hData.ullRef == 0) CreateMessage(wrapper, 0x515);
    MsgDataHandle hProduct{};
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(kMsgProductStatus, &hProduct), 0);
    if (raw.bCount) ORVA_Msg_PutUInt32(hProduct, kFieldFeatureCount, raw.uiCount);
    for (const auto& vecFields : raw.vecFeatures) {
        MsgDataHandle hFeature{};
        ORVA_Msg_CreateDataHandle(kMsgFeatureStatus, &hFeature);
        for (const auto& field : vecFields) ORVA_Msg_PutUInt32(hFeature, field.first, field.second);
        // The feature is filled completely before it goes into the product, and the local handle
        // is destroyed only after that. The product itself follows the same order below.
        ORVA_Msg_PutData(hProduct, hFeature);
        ORVA_Msg_DestroyDataHandle(&hFeature);
    }
    // The length is passed explicitly, so a NUL inside the ID does not end it: u"a\0b" goes in as
    // three units.
    if (raw.bID)
        ORVA_Msg_PutWString(hProduct, kFieldProductID, raw.wstrID.data(), static_cast<uint32_t>(raw.wstrID.size()));
    ASSERT_EQ(ORVA_Msg_PutData(wrapper.m_hData, hProduct), 0);
    ORVA_Msg_DestroyDataHandle(&hProduct);
}

// Checks the written message field by field before reading it back, so a writer and reader that
// share the same mistake would still be noticed.
TEST(ProductStatusMessageTest, WritesEveryElementAndReadsItBack) {
    // -2147483647 - 1 is the smallest int32_t, spelled so because 2147483648 does not fit an int
    // literal. With -1 it covers negative numbers going through unsigned fields.
    const ProductFS product{u"c20t1 <&>\u00e9\U0001F600", {{3, 0}, {7, 2}, {-1, -2147483647 - 1}}};
    ORVA_DataHandleWrapper output; // no handle yet: the writer makes one (name 0)
    ASSERT_EQ(WriteProductStatusMessage(output, product), kOk);
    EXPECT_EQ(MessageName(output.m_hData), 0u);
    ASSERT_EQ(FieldCount(output.m_hData, kMsgProductStatus), 1u);

    Nested msg(output.m_hData, kMsgProductStatus, 0);
    ASSERT_TRUE(msg.Ok());
    EXPECT_EQ(MessageName(msg.H()), kMsgProductStatus);
    uint32_t uiFields = 0;
    ORVA_Msg_GetFieldCount(msg.H(), &uiFields);
    // The count is of different field names, not of elements: the three features share one name,
    // so the result is 4 and not 6.
    EXPECT_EQ(uiFields, 4u); // 0x20001, 10, the nested features, 0x27
    EXPECT_EQ(UInt32Values(msg.H(), kFieldProductStatusReserved), std::vector<uint32_t>{0});
    EXPECT_EQ(UInt32Values(msg.H(), kFieldFeatureCount), std::vector<uint32_t>{3});
    EXPECT_EQ(WStringValue(msg.H(), kFieldProductID), product.wstrProductID);
    uint32_t uiKind = 0;
    ASSERT_EQ(ORVA_Msg_GetKindAt(msg.H(), kFieldFeatureCount, 0, &uiKind), 0);
    EXPECT_EQ(uiKind, ORVA_MSG_KIND_UINT32);
    // Signed values travel as their 32-bit patterns: -1 becomes 0xFFFFFFFF and the smallest int
    // becomes 0x80000000. Reading them back must restore the sign.
    const std::vector<std::vector<uint32_t>> expected = {{3, 0}, {7, 2}, {0xFFFFFFFFu, 0x80000000u}};
    ASSERT_EQ(FieldCount(msg.H(), kMsgFeatureStatus), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Nested feature(msg.H(), kMsgFeatureStatus, i);
        ASSERT_TRUE(feature.Ok());
        EXPECT_EQ(UInt32Values(feature.H(), kFieldProductStatusReserved), std::vector<uint32_t>{0});
        ASSERT_EQ(ORVA_Msg_GetKindAt(feature.H(), kFieldFeatureID, 0, &uiKind), 0);
        EXPECT_EQ(uiKind, ORVA_MSG_KIND_UINT32);
        EXPECT_EQ(UInt32Values(feature.H(), kFieldFeatureID), std::vector<uint32_t>{expected[i][0]});
        EXPECT_EQ(UInt32Values(feature.H(), kFieldFeatureStatus), std::vector<uint32_t>{expected[i][1]});
    }

    // Starts with old content to show that reading replaces the ID and the features instead of
    // adding to them.
    ProductFS read{u"stale", {{9, 9}}};
    ASSERT_TRUE(ReadProductStatusMessage(output, read));
    EXPECT_EQ(read, product);
    // Position 0 every time: a second read gives the same product.
    ProductFS again;
    ASSERT_TRUE(ReadProductStatusMessage(output, again));
    EXPECT_EQ(again, product);
}

// Each write adds another product message and leaves the name 0x4242 and the foreign field 5 as
// they were; the writer makes a message only where none exists.
TEST(ProductStatusMessageTest, WritesIntoAnExistingMessageAfterWhatItHolds) {
    ORVA_DataHandleWrapper output;
    CreateMessage(output, 0x4242);
    ORVA_Msg_PutUInt32(output.m_hData, 5, 77);
    ASSERT_EQ(WriteProductStatusMessage(output, ProductFS{u"A", {}}), kOk);
    ASSERT_EQ(WriteProductStatusMessage(output, ProductFS{u"B", {{1, 1}}}), kOk);
    EXPECT_EQ(MessageName(output.m_hData), 0x4242u);
    EXPECT_EQ(UInt32Values(output.m_hData, 5), std::vector<uint32_t>{77});
    EXPECT_EQ(FieldCount(output.m_hData, kMsgProductStatus), 2u);
    ProductFS read;
    ASSERT_TRUE(ReadProductStatusMessage(output, read)); // the first one
    EXPECT_EQ(read, (ProductFS{u"A", {}}));
}

// The announced count is an upper limit, and the features present are the other one. A count of 1
// with two features gives one, and 0xFFFFFFFF with a single feature also gives one, so the reader
// has to stop at the first feature it cannot find. An absent field reads as 0 or empty, and the
// read still returns true.
TEST(ProductStatusMessageTest, ReadsWhatASenderLeftOutAsZeroOrEmpty) {
    struct Case {
        const char* pszWhat;
        RawProduct raw;
        ProductFS expected;
    } const cases[] = {
        {"no count: no feature read", {false, 0, {{{0x25, 4}, {0x26, 2}}}, true, u"P"}, {u"P", {}}},
        {"count below the messages: only that many", {true, 1, {{{0x25, 4}, {0x26, 2}}, {{0x25, 5}}}, true, u"P"},
         {u"P", {{4, 2}}}},
        {"count above the messages: only those present", {true, 0xFFFFFFFF, {{{0x25, 4}, {0x26, 2}}}, true, u"P"},
         {u"P", {{4, 2}}}},
        {"feature without status", {true, 2, {{{0x25, 4}}, {{0x26, 9}}}, true, u"P"}, {u"P", {{4, 0}, {0, 9}}}},
        {"no product ID", {true, 1, {{{0x25, 1}, {0x26, 1}}}, false, u""}, {u"", {{1, 1}}}},
        {"product ID with a NUL is read whole", {true, 0, {}, true, std::u16string(u"a\0b", 3)},
         {std::u16string(u"a\0b", 3), {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ORVA_DataHandleWrapper input;
        PutRaw(input, c.raw);
        ProductFS read;
        ASSERT_TRUE(ReadProductStatusMessage(input, read));
        EXPECT_EQ(read, c.expected);
    }
}

// False is reserved for input in which no product message can be read, and the output is cleared
// even then, so a caller cannot mistake old content for a result.
TEST(ProductStatusMessageTest, InputWithoutProductGivesFalseAndAnEmptyProduct) {
    ProductFS read{u"stale", {{1, 1}}};
    ORVA_DataHandleWrapper none; // no handle at all
    EXPECT_FALSE(ReadProductStatusMessage(none, read));
    EXPECT_EQ(read, ProductFS());

    ORVA_DataHandleWrapper other;
    CreateMessage(other, 0x515);
    ORVA_Msg_PutUInt32(other.m_hData, kMsgProductStatus, 3); // a number where the message would be
    // Filled again, because the first failed read has already emptied it and the next check would
    // otherwise prove nothing.
    read = ProductFS{u"stale", {}};
    EXPECT_FALSE(ReadProductStatusMessage(other, read));
    EXPECT_EQ(read, ProductFS());
}

} // namespace
