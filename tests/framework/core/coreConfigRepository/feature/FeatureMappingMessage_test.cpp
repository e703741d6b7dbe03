// The mapping message: its exact layout (element order, kinds, the time's
// bytes), the round trip through the reader, and how both treat the output
// and input handles.
#include "feature/FeatureMappingMessage.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"

namespace {

// Owns one handle for the test.
class Handle {
public:
    // EXPECT, because a constructor returns nothing and gtest's ASSERT macros, which return from
    // the function, do not compile in one. A failed create is reported and the test goes on.
    explicit Handle(uint32_t uiNameID) { EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(uiNameID, &m_h)); }
    // The result is dropped, as a destructor has nobody to give it to. BuildExpected's children
    // end here while their parent is read afterwards, so the tests rely on a parent staying
    // complete without them.
    ~Handle() { (void)ORVA_Msg_DestroyDataHandle(&m_h); }
    // A copy would make two owners and destroy the same handle twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // A reference, so that &Get() can be the output argument of ORVA_Msg_ReadDataAt and what that
    // call stores is still destroyed by this object.
    MsgDataHandle& Get() { return m_h; }

private:
    MsgDataHandle m_h{};
};

// Copies the serialised form out of the handle, so that two messages can be compared with one
// EXPECT_EQ. If both calls fail the vector is empty, but the EXPECTs have already failed the test.
std::vector<uint8_t> Bytes(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetStartAddress(h, &pStart));
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataLen(h, &uiLength));
    const uint8_t* pBytes = static_cast<const uint8_t*>(pStart);
    return std::vector<uint8_t>(pBytes, pBytes + uiLength);
}

void PutText(MsgDataHandle h, uint32_t uiFieldID, const std::u16string& wstr) {
    // The length counts char16_t units without a terminator. A failing ASSERT leaves only this
    // helper, so the caller carries on with its next field.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutWString(h, uiFieldID, wstr.data(), static_cast<uint32_t>(wstr.size())));
}

// Six consecutive numbers from iBase, so no two fields are equal and a swapped pair shows up.
// iBase must be at most INT32_MAX - 5, or the platform's sum overflows.
ComponentF_C Component(int32_t iBase, int64_t llTime) {
    ComponentF_C c;
    c.iClass = iBase;
    c.iType = iBase + 1;
    c.iLanguage = iBase + 2;
    c.iRegion = iBase + 3;
    c.iOem = iBase + 4;
    c.iPlatform = iBase + 5;
    // The low three bits always give one digit from 0 to 7, for negative bases too: -3 & 7 is 5,
    // so the version is "1.2.5".
    c.wstrVersion = u"1.2." + std::u16string(1, static_cast<char16_t>(u'0' + (iBase & 7)));
    c.wstrPath = u"C:\\p\u00e9";
    c.wstrUpdatePath = u"%(version)";
    c.llTime = llTime;
    return c;
}

// One product "P" with feature 7 (status 2) holding one component, built
// by hand in the order of the message's table.
void BuildExpected(MsgDataHandle hMapping, const ComponentF_C& c) {
    // Filled from the inside out: a child is complete before it is put into its parent, and the
    // parent's later fields follow it.
    Handle product(kMsgMappingProduct), feature(kMsgMappingFeature), component(kMsgMappingComponent);
    // Each of the four levels starts with this field set to 0. The order of the puts matters,
    // since the finished messages are compared as bytes.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(component.Get(), 0x20001, 0));
    const int32_t aiNumbers[] = {c.iClass, c.iType, c.iLanguage, c.iRegion, c.iOem, c.iPlatform};
    // Field IDs 1 to 6 follow the array's order, with region and OEM before the platform. The
    // signed put matters as well, since the kinds are checked later.
    for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(component.Get(), i + 1, aiNumbers[i]));
    PutText(component.Get(), 7, c.wstrVersion);
    PutText(component.Get(), 8, c.wstrPath);
    PutText(component.Get(), 9, c.wstrUpdatePath);
    uint8_t abTime[8];
    // Shifting the unsigned value avoids sign extension, and taking the lowest byte first fixes
    // the order on any host: 0x0102030405060708 gives 08 at index 0 and 01 at index 7.
    for (int i = 0; i < 8; ++i) abTime[i] = static_cast<uint8_t>(static_cast<uint64_t>(c.llTime) >> (8 * i));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutBinary(component.Get(), 0x1E, abTime, sizeof(abTime)));

    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(feature.Get(), 0x20001, 0));
    // The count comes before the children it counts; the feature's own ID and status come after
    // them.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(feature.Get(), 10, 1));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(feature.Get(), component.Get()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(feature.Get(), 0x25, 7));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(feature.Get(), 0x26, 2));

    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(product.Get(), 0x20001, 0));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(product.Get(), 10, 1));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(product.Get(), feature.Get()));
    PutText(product.Get(), 0x27, u"P");

    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hMapping, 0x20001, 0));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hMapping, 10, 1));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hMapping, product.Get()));
}

TEST(FeatureMappingMessageTest, LayoutIsTheTableOrderWithItsKinds) {
    ProductF_C product;
    product.wstrProductID = u"P";
    product.vecFeatures.resize(1);
    product.vecFeatures[0].iFeatureID = 7;
    product.vecFeatures[0].iStatus = 2;
    // Base -3 gives the numbers -3 to 2, so negative, zero and positive values are all covered.
    // The eight bytes of the time all differ, which exposes a wrong byte order.
    const ComponentF_C component = Component(-3, 0x0102030405060708LL);
    product.vecFeatures[0].vecComponents.push_back(component);

    // Left without a handle on purpose: the writer has to create one.
    ORVA_DataHandleWrapper output;
    ASSERT_EQ(ORVA_S_OK, WriteMappingMessage(output, {product}));
    // The output handle was made for it, with name 0.
    uint32_t uiName = 1;
    // uiName starts at 1, so the 0 expected below can only come from this call.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(output.m_hData, &uiName));
    EXPECT_EQ(0u, uiName);
    uint32_t uiCount = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSizeOf(output.m_hData, kMsgMapping, &uiCount));
    EXPECT_EQ(1u, uiCount);

    Handle written(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(output.m_hData, kMsgMapping, 0, &written.Get()));
    Handle expected(kMsgMapping);
    BuildExpected(expected.Get(), component);
    // Same values in the same order: the same serialised bytes.
    EXPECT_EQ(Bytes(expected.Get()), Bytes(written.Get()));

    // Kinds: signed component numbers, unsigned counts, IDs and status, the
    // time as eight little-endian bytes.
    Handle p(0), f(0), c(0);
    // Walks down one level at a time, each step reading the first child of its name from the
    // handle filled just before.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(written.Get(), kMsgMappingProduct, 0, &p.Get()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(p.Get(), kMsgMappingFeature, 0, &f.Get()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(f.Get(), kMsgMappingComponent, 0, &c.Get()));
    struct Kind {
        MsgDataHandle h;
        uint32_t uiField;
        uint32_t uiKind;
    } const kKinds[] = {
        {written.Get(), 0x20001, ORVA_MSG_KIND_UINT32}, {written.Get(), 10, ORVA_MSG_KIND_UINT32},
        {p.Get(), 10, ORVA_MSG_KIND_UINT32},            {p.Get(), 0x27, ORVA_MSG_KIND_WSTRING},
        {f.Get(), 0x25, ORVA_MSG_KIND_UINT32},          {f.Get(), 0x26, ORVA_MSG_KIND_UINT32},
        {c.Get(), 0x20001, ORVA_MSG_KIND_UINT32},       {c.Get(), 1, ORVA_MSG_KIND_INT32},
        {c.Get(), 6, ORVA_MSG_KIND_INT32},              {c.Get(), 9, ORVA_MSG_KIND_WSTRING},
        {c.Get(), 0x1E, ORVA_MSG_KIND_BINARY},
    };
    // ASSERT on the call and EXPECT on the kind: a missing field ends the test, while a wrong kind
    // still lets the remaining rows be checked.
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.uiField);
        uint32_t uiKind = 0;
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetKindAt(k.h, k.uiField, 0, &uiKind));
        EXPECT_EQ(k.uiKind, uiKind);
    }
    uint8_t abTime[8] = {};
    uint32_t uiBytes = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetBinaryAt(c.Get(), 0x1E, 0, abTime, sizeof(abTime), &uiBytes));
    EXPECT_EQ(8u, uiBytes);
    const uint8_t abExpected[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(0, std::memcmp(abExpected, abTime, sizeof(abTime)));
    // The optional flag is not carried: no field beyond the table's.
    uint32_t uiFields = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetFieldCount(c.Get(), &uiFields));
    // One leading field, six numbers, three texts and the time: 1 + 6 + 3 + 1 = 11.
    EXPECT_EQ(11u, uiFields);
}

TEST(FeatureMappingMessageTest, ReaderGivesBackWhatWasWritten) {
    ProductF_CList vecMapping(3);
    vecMapping[0].wstrProductID = u"c20t1l9p2r0o0";
    vecMapping[0].vecFeatures.resize(2);
    vecMapping[0].vecFeatures[0].iFeatureID = -1; // unsigned 0xFFFFFFFF in the message
    vecMapping[0].vecFeatures[0].iStatus = 0;
    // The extremes of both integer types. INT32_MAX - 5 is the largest base that fits, as its
    // platform becomes exactly INT32_MAX.
    vecMapping[0].vecFeatures[0].vecComponents = {Component(INT32_MIN, -1), Component(1, INT64_MIN),
                                                  Component(INT32_MAX - 5, INT64_MAX)};
    vecMapping[0].vecFeatures[1].iFeatureID = 12;
    // The explicit length is needed because the constructor would otherwise stop at the NUL. It is
    // 4 + 1 + 3 + 1 units plus a surrogate pair, 11 in all.
    vecMapping[1].wstrProductID = std::u16string(u"with\0nul \U0001F600", 11);
    vecMapping[2].vecFeatures.resize(1); // empty ID, a feature without components

    ORVA_DataHandleWrapper output;
    ASSERT_EQ(ORVA_S_OK, WriteMappingMessage(output, vecMapping));
    ASSERT_EQ(ORVA_S_OK, WriteMappingMessage(output, {})); // a second, empty one after it
    // Starts with one product, so a reader that appended instead of replacing would return four.
    ProductF_CList vecRead = {ProductF_C{}};
    ASSERT_TRUE(ReadMappingMessage(output, vecRead));
    EXPECT_TRUE(vecMapping == vecRead);
    // The same call moves on to the next mapping: the first read used position 0, this one
    // position 1.
    ASSERT_TRUE(ReadMappingMessage(output, vecRead));
    EXPECT_TRUE(vecRead.empty());
    // No third one: false, the list emptied, the read position kept.
    vecRead = vecMapping;
    EXPECT_FALSE(ReadMappingMessage(output, vecRead));
    EXPECT_TRUE(vecRead.empty());
    EXPECT_EQ(2u, output.ReadPosition(kMsgMapping));

    // The optional flag does not travel.
    vecMapping[0].vecFeatures[0].vecComponents[0].bOptional = true;
    // A fresh wrapper, so reading starts at its first mapping and not at the position reached
    // above.
    ORVA_DataHandleWrapper again;
    ASSERT_EQ(ORVA_S_OK, WriteMappingMessage(again, vecMapping));
    ASSERT_TRUE(ReadMappingMessage(again, vecRead));
    EXPECT_FALSE(vecRead[0].vecFeatures[0].vecComponents[0].bOptional);
}

TEST(FeatureMappingMessageTest, OutputKeepsWhatItHeldAndReaderRefusesFalseCounts) {
    // An output that already holds a message gets the mapping appended.
    ORVA_DataHandleWrapper output;
    // The test creates this handle itself. Name 0x77 and the value 99 must both survive the write.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0x77, &output.m_hData));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(output.m_hData, 5, 99));
    ProductF_CList vecMapping(1);
    vecMapping[0].wstrProductID = u"A";
    ASSERT_EQ(ORVA_S_OK, WriteMappingMessage(output, vecMapping));
    uint32_t uiName = 0, uiValue = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(output.m_hData, &uiName));
    EXPECT_EQ(0x77u, uiName);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetUInt32At(output.m_hData, 5, 0, &uiValue));
    EXPECT_EQ(99u, uiValue);

    // A mapping whose count promises a product it does not hold.
    ORVA_DataHandleWrapper input;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0, &input.m_hData));
    {
        Handle mapping(kMsgMapping);
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(mapping.Get(), 0x20001, 0));
        // The count says 2, but only one product is put in below.
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(mapping.Get(), 10, 2));
        Handle product(kMsgMappingProduct);
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(mapping.Get(), product.Get()));
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(input.m_hData, mapping.Get()));
    }
    // Filled beforehand, so that the empty list checked below proves the reader cleared it.
    ProductF_CList vecRead = vecMapping;
    EXPECT_FALSE(ReadMappingMessage(input, vecRead));
    EXPECT_TRUE(vecRead.empty());

    // An input without any mapping.
    ORVA_DataHandleWrapper none;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0, &none.m_hData));
    vecRead = vecMapping;
    EXPECT_FALSE(ReadMappingMessage(none, vecRead));
    EXPECT_TRUE(vecRead.empty());
}

} // namespace
