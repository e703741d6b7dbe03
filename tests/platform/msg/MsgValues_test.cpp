// Typed values of a message: round trips of every kind, lists by index, mixed
// kinds in one field, answers for absent and mismatched values, the length
// protocol of the text and blob getters, and large field counts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MsgTestModel.h"
#include "ORVA_Msg.h"

using namespace msgtest;

namespace {

// Describes the message as a model, builds it through the put calls and lets MatchesModel read it
// back, so counts, order, kinds and the ends of the lists are checked together.
TEST(MsgValues, EveryKindRoundTripsAsAListInPutOrder) {
    MsgModel model;
    model.m_uiNameID = 0x70001;
    model.Add(1, int32_t{-5}).Add(1, int32_t{INT32_MIN}).Add(1, int32_t{INT32_MAX});
    model.Add(2, uint32_t{0}).Add(2, uint32_t{0xFFFFFFFFu});
    // The explicit length 3 is needed, because a std::string built from the bare literal would
    // stop at the first zero. The empty string between the two others must still take up an index
    // of its own.
    model.Add(3, std::string("first")).Add(3, std::string()).Add(3, std::string("a\0b", 3));
    // The character beyond the 16-bit range takes two units, so this text is 8 units long.
    model.Add(4, std::u16string(u"Grüße \U0001F600")).Add(4, std::u16string(u"x\0y", 3));
    model.Add(5, ModelBlob{std::string("\x00\xFF\x10", 3)}).Add(5, ModelBlob{});
    auto pChild = std::make_shared<MsgModel>();
    // Has to be set before AddNested, which files the child under this ID.
    pChild->m_uiNameID = 6;
    pChild->Add(1, uint32_t{7});
    model.AddNested(pChild);
    MsgDataHandle h{};
    BuildFromModel(model, &h);
    // EXPECT and not ASSERT, so that the destroy call below is reached even when the comparison
    // fails; this handle has no ScopedMsg around it.
    EXPECT_TRUE(MatchesModel(h, model));
    ORVA_Msg_DestroyDataHandle(&h);
}

TEST(MsgValues, MixedKindsInOneFieldAnswerByIndexAndKind) {
    ScopedMsg h(1);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(h.get(), 9, -1));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutString(h.get(), 9, "t", 1));
    // The name ID 9 is what puts this child into field 9, next to the plain values, at index 2.
    ScopedMsg hChild(9);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(h.get(), hChild.get()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(h.get(), 9, 3));

    uint32_t uiCount = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSizeOf(h.get(), 9, &uiCount));
    EXPECT_EQ(4u, uiCount);
    // A field that was never put is not an error for GetSizeOf: it answers OK with a count of 0.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSizeOf(h.get(), 10, &uiCount));
    EXPECT_EQ(0u, uiCount);

    // Each getter at each index: OK only for the kind that was put there; the
    // two 32-bit getters read either 32-bit kind.
    const int32_t OK = ORVA_MSG_OK, MIS = ORVA_MSG_E_TYPE_MISMATCH, NF = ORVA_MSG_E_NOT_FOUND;
    // Wraps the getters in one signature, so that the loop below can call them alike although
    // their output types differ.
    struct Getter {
        const char* pszName;
        std::function<int32_t(uint32_t uiField, uint32_t uiIndex)> call;
    };
    // The order must match the columns of the expected table. Text and blob getters are called as
    // length queries, which report a wrong kind or index without needing a buffer.
    const std::vector<Getter> getters = {
        {"Int32", [&](uint32_t f, uint32_t i) { int32_t v = 0; return ORVA_Msg_GetInt32At(h.get(), f, i, &v); }},
        {"UInt32", [&](uint32_t f, uint32_t i) { uint32_t v = 0; return ORVA_Msg_GetUInt32At(h.get(), f, i, &v); }},
        {"String", [&](uint32_t f, uint32_t i) { uint32_t n = 0; return ORVA_Msg_GetStringAt(h.get(), f, i, nullptr, 0, &n); }},
        {"WString", [&](uint32_t f, uint32_t i) { uint32_t n = 0; return ORVA_Msg_GetWStringAt(h.get(), f, i, nullptr, 0, &n); }},
        {"Binary", [&](uint32_t f, uint32_t i) { uint32_t n = 0; return ORVA_Msg_GetBinaryAt(h.get(), f, i, nullptr, 0, &n); }},
        {"Data", [&](uint32_t f, uint32_t i) { ScopedMsg o(0); return ORVA_Msg_ReadDataAt(h.get(), f, i, o.ptr()); }},
    };
    // Rows are the indexes in field 9, in the order of the puts above; the last row is one past
    // the four values.
    const int32_t expected[5][6] = {
        // Int32 UInt32 String WString Binary Data
        {OK, OK, MIS, MIS, MIS, MIS},   // index 0: int32
        {MIS, MIS, OK, MIS, MIS, MIS},  // index 1: text
        {MIS, MIS, MIS, MIS, MIS, OK},  // index 2: nested message
        {OK, OK, MIS, MIS, MIS, MIS},   // index 3: uint32
        {NF, NF, NF, NF, NF, NF},       // index 4: past the end
    };
    // Runs over the 5 rows, so index 4 checks that NOT_FOUND comes before any question of kind.
    for (uint32_t i = 0; i < 5; ++i) {
        for (size_t g = 0; g < getters.size(); ++g) {
            SCOPED_TRACE(std::string(getters[g].pszName) + " at index " + std::to_string(i));
            EXPECT_EQ(expected[i][g], getters[g].call(9, i));
            EXPECT_EQ(NF, getters[g].call(10, 0)); // a field never put
        }
    }
}

// The two 32-bit getters reinterpret the stored bits and do no range check, so a value that does
// not fit the other type is still answered with OK.
TEST(MsgValues, ThirtyTwoBitKindsReadAsTheSameBits) {
    ScopedMsg h(1);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(h.get(), 1, -1));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(h.get(), 1, 0x80000000u));
    uint32_t uiValue = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetUInt32At(h.get(), 1, 0, &uiValue));
    // -1 has all 32 bits set, which reads as 0xFFFFFFFF when unsigned.
    EXPECT_EQ(0xFFFFFFFFu, uiValue);
    int32_t iValue = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetInt32At(h.get(), 1, 1, &iValue));
    // 0x80000000 has only the top bit set, which is INT32_MIN in two's complement.
    EXPECT_EQ(INT32_MIN, iValue);
}

// Callers may preset a default and skip the result check, which works only if a failed getter
// writes nothing. Each output gets a distinct preset that is compared after the failing calls.
TEST(MsgValues, FailedGettersLeaveTheOutputAsPreset) {
    ScopedMsg h(1);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutString(h.get(), 1, "abc", 3));
    int32_t iValue = 77;
    EXPECT_EQ(ORVA_MSG_E_TYPE_MISMATCH, ORVA_Msg_GetInt32At(h.get(), 1, 0, &iValue));
    EXPECT_EQ(ORVA_MSG_E_NOT_FOUND, ORVA_Msg_GetInt32At(h.get(), 2, 0, &iValue));
    // Covers both calls above, the wrong kind and the absent field.
    EXPECT_EQ(77, iValue);
    uint32_t uiValue = 78;
    // Field 1 has a single text, so index 1 is past its end and the answer is NOT_FOUND, not a
    // kind mismatch.
    EXPECT_EQ(ORVA_MSG_E_NOT_FOUND, ORVA_Msg_GetUInt32At(h.get(), 1, 1, &uiValue));
    EXPECT_EQ(78u, uiValue);
    uint32_t uiLength = 79;
    EXPECT_EQ(ORVA_MSG_E_TYPE_MISMATCH, ORVA_Msg_GetWStringAt(h.get(), 1, 0, nullptr, 0, &uiLength));
    EXPECT_EQ(ORVA_MSG_E_TYPE_MISMATCH, ORVA_Msg_GetBinaryAt(h.get(), 1, 0, nullptr, 0, &uiLength));
    EXPECT_EQ(79u, uiLength);
    ScopedMsg hOut(0);
    // Keeps the handle as it was, so that the comparison below shows whether GetDataAt or
    // ReadDataAt replaced it on failure.
    const MsgDataHandle hBefore = hOut.get();
    EXPECT_EQ(ORVA_MSG_E_TYPE_MISMATCH, ORVA_Msg_GetDataAt(h.get(), 1, 0, hOut.ptr()));
    EXPECT_EQ(ORVA_MSG_E_NOT_FOUND, ORVA_Msg_ReadDataAt(h.get(), 5, 0, hOut.ptr()));
    EXPECT_EQ(0, std::memcmp(&hBefore, hOut.ptr(), sizeof hBefore));
}

// The length protocol, the same for narrow text, wide text (plus terminator)
// and blobs (no terminator). Value of length 5 in each.
TEST(MsgValues, LengthProtocolOfTextAndBlobGetters) {
    ScopedMsg h(1);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutString(h.get(), 1, "hello", 5));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutWString(h.get(), 2, u"héllo", 5));
    // The zeros inside the blob show that the getter goes by the stored count and does not stop at
    // a zero byte.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutBinary(h.get(), 3, "h\0l\0o", 5));

    // One call shape with its expected results. Both text getters share iNarrow, because they need
    // 6 characters for a value of length 5, while the blob needs 5 bytes.
    struct Case {
        const char* pszName;
        bool bNullBuffer;
        uint32_t uiSize;
        bool bNullLength;
        int32_t iNarrow;  // text getters (need 6)
        int32_t iBinary;  // blob getter (needs 5)
    };
    // Size 5 is the row where text and blob differ: the blob fits, the text lacks room for its
    // terminator. A null buffer is accepted only with size 0 and with somewhere to write the
    // length.
    const Case cases[] = {
        {"length query", true, 0, false, ORVA_MSG_OK, ORVA_MSG_OK},
        {"null buffer with a size", true, 6, false, ORVA_MSG_E_INVALIDARG, ORVA_MSG_E_INVALIDARG},
        {"length query without out length", true, 0, true, ORVA_MSG_E_INVALIDARG, ORVA_MSG_E_INVALIDARG},
        {"buffer of size 0", false, 0, false, ORVA_MSG_E_BUFFER_TOO_SMALL, ORVA_MSG_E_BUFFER_TOO_SMALL},
        {"exactly the length (no room for terminator)", false, 5, false, ORVA_MSG_E_BUFFER_TOO_SMALL, ORVA_MSG_OK},
        {"one short of the length", false, 4, false, ORVA_MSG_E_BUFFER_TOO_SMALL, ORVA_MSG_E_BUFFER_TOO_SMALL},
        {"length + 1", false, 6, false, ORVA_MSG_OK, ORVA_MSG_OK},
        {"length + 1 without out length", false, 6, true, ORVA_MSG_OK, ORVA_MSG_OK},
        {"large buffer", false, 64, false, ORVA_MSG_OK, ORVA_MSG_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Narrow.
        {
            // 64 is the largest size in the table, so the buffer is never smaller than the size
            // passed to the getter.
            std::string buffer(64, '#');
            uint32_t uiLength = 99;
            int32_t iRet = ORVA_Msg_GetStringAt(h.get(), 1, 0, c.bNullBuffer ? nullptr : &buffer[0], c.uiSize,
                                                c.bNullLength ? nullptr : &uiLength);
            EXPECT_EQ(c.iNarrow, iRet);
            if (!c.bNullLength) {
                // An invalid call leaves the preset 99. Otherwise the length is reported, even
                // when the buffer is too small, so a caller can allocate length + 1 and try again.
                EXPECT_EQ(iRet == ORVA_MSG_E_INVALIDARG ? 99u : 5u, uiLength);
            }
            if (iRet == ORVA_MSG_OK && !c.bNullBuffer) {
                // Compares 7 bytes: the five letters, the terminator and the next '#'. The last
                // one proves that nothing is written behind the terminator, even when the size
                // given is 64.
                EXPECT_EQ(0, std::memcmp(buffer.data(), "hello\0#", 7));
            } else {
                EXPECT_EQ(std::string(64, '#'), buffer); // nothing written
            }
        }
        // Wide.
        {
            // Sizes and lengths are in char16_t units here, so the same table rows apply
            // unchanged.
            std::u16string buffer(64, u'#');
            uint32_t uiLength = 99;
            int32_t iRet = ORVA_Msg_GetWStringAt(h.get(), 2, 0, c.bNullBuffer ? nullptr : &buffer[0], c.uiSize,
                                                 c.bNullLength ? nullptr : &uiLength);
            EXPECT_EQ(c.iNarrow, iRet);
            if (!c.bNullLength) {
                EXPECT_EQ(iRet == ORVA_MSG_E_INVALIDARG ? 99u : 5u, uiLength);
            }
            if (iRet == ORVA_MSG_OK && !c.bNullBuffer) {
                // The length 7 keeps the zero and the '#' in the expected string; without it the
                // literal would end at the zero.
                EXPECT_EQ(std::u16string(u"héllo\0#", 7), buffer.substr(0, 7));
            } else {
                EXPECT_EQ(std::u16string(64, u'#'), buffer);
            }
        }
        // Blob.
        {
            std::string buffer(64, '#');
            uint32_t uiCount = 99;
            int32_t iRet = ORVA_Msg_GetBinaryAt(h.get(), 3, 0, c.bNullBuffer ? nullptr : &buffer[0], c.uiSize,
                                                c.bNullLength ? nullptr : &uiCount);
            EXPECT_EQ(c.iBinary, iRet);
            if (!c.bNullLength) {
                // Reports the byte count under the same rule as the text getters.
                EXPECT_EQ(iRet == ORVA_MSG_E_INVALIDARG ? 99u : 5u, uiCount);
            }
            if (iRet == ORVA_MSG_OK && !c.bNullBuffer) {
                // Compares 6 bytes: the five of the blob and then an untouched '#', since no
                // terminator follows a blob.
                EXPECT_EQ(0, std::memcmp(buffer.data(), "h\0l\0o#", 6));
            } else {
                EXPECT_EQ(std::string(64, '#'), buffer);
            }
        }
    }
}

// A null pointer is accepted on put only together with length 0, and then stores an empty value
// that counts like any other.
TEST(MsgValues, EmptyValuesAndNullPointersOnPut) {
    ScopedMsg h(1);
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_PutString(h.get(), 1, nullptr, 0));
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_PutWString(h.get(), 2, nullptr, 0));
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_PutBinary(h.get(), 3, nullptr, 0));
    // Length 1 with no data to read from is refused, in the same fields that already hold an empty
    // value.
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_PutString(h.get(), 1, nullptr, 1));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_PutWString(h.get(), 2, nullptr, 1));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_PutBinary(h.get(), 3, nullptr, 1));
    for (uint32_t uiField : {1u, 2u, 3u}) {
        uint32_t uiCount = 0;
        ORVA_Msg_GetSizeOf(h.get(), uiField, &uiCount);
        EXPECT_EQ(1u, uiCount) << "field " << uiField; // the refused puts added nothing
    }
    // An empty text reads back as a lone terminator.
    char szOne[1] = {'#'};
    // Preset to a value other than 0, so that the 0 checked below must have been written by the
    // getter.
    uint32_t uiLength = 9;
    // Size 1 is the smallest that works for an empty text: length 0 plus the terminator.
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetStringAt(h.get(), 1, 0, szOne, 1, &uiLength));
    EXPECT_EQ('\0', szOne[0]);
    EXPECT_EQ(0u, uiLength);
    // An empty blob: the length query and a zero-size copy both succeed.
    uint32_t uiCount = 9;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetBinaryAt(h.get(), 3, 0, nullptr, 0, &uiCount));
    EXPECT_EQ(0u, uiCount);
    // A real buffer of size 0 is enough here, because an empty blob needs no bytes; for the
    // five-byte blob in the length protocol test the same size is too small.
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetBinaryAt(h.get(), 3, 0, szOne, 0, &uiCount));
}

// Past the linear-scan limit the field table switches to a hash index; every
// field must stay reachable through growth, including IDs that collide in
// their low bits and the ID range of real names.
TEST(MsgValues, TenThousandFieldsStayAddressable) {
    ScopedMsg h(1);
    // Even i give IDs whose low 16 bits are all zero (2 gives 0x20000), odd i give a dense range
    // (3 gives 0x70003). The two sets cannot overlap, since an odd i below 65536 leaves the low
    // bits nonzero. Field ID 0 is included, from i = 0.
    auto fieldOf = [](uint32_t i) { return (i % 2 == 0) ? i << 16 : 0x70000u + i; };
    const uint32_t kFields = 10000;
    // ASSERT stops at the first failure, which keeps a broken table from reporting thousands of
    // errors.
    for (uint32_t i = 0; i < kFields; ++i) {
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(h.get(), fieldOf(i), i));
    }
    // A second pass once all fields exist: each put has to find its field again and append at
    // index 1. A lookup that missed would show as a count other than 2 below.
    for (uint32_t i = 0; i < kFields; ++i) ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(h.get(), fieldOf(i), -int32_t(i)));
    for (uint32_t i = 0; i < kFields; ++i) {
        uint32_t uiCount = 0, uiValue = 0;
        int32_t iValue = 0;
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSizeOf(h.get(), fieldOf(i), &uiCount));
        ASSERT_EQ(2u, uiCount) << i;
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetUInt32At(h.get(), fieldOf(i), 0, &uiValue));
        ASSERT_EQ(i, uiValue);
        // The signed value at index 1 comes from the second pass, so this checks the order within
        // the field as well as the lookup.
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetInt32At(h.get(), fieldOf(i), 1, &iValue));
        ASSERT_EQ(-int32_t(i), iValue);
    }
    // Preset to 7 to show that the 0 is really written. fieldOf never yields 1: even i give
    // multiples of 65536, and odd i start at 0x70001.
    uint32_t uiCount = 7;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSizeOf(h.get(), 1, &uiCount)); // never put
    EXPECT_EQ(0u, uiCount);
    // And the whole thing survives a round trip.
    std::vector<uint8_t> bytes = SerialisedBytes(h.get());
    // Created with name ID 0 and then filled by the load from the copied bytes.
    ScopedMsg hLoaded(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Load(hLoaded.get(), bytes.data(), static_cast<uint32_t>(bytes.size())));
    // Serialising the loaded message must give the same bytes, which compares the whole content
    // without reading the fields one by one.
    EXPECT_EQ(bytes, SerialisedBytes(hLoaded.get()));
    uint32_t uiValue = 0;
    // Besides the byte comparison, one lookup by ID shows that fields can be found after a load:
    // 9999 is odd, so its field is 0x7270F.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetUInt32At(hLoaded.get(), fieldOf(9999), 0, &uiValue));
    EXPECT_EQ(9999u, uiValue);
}

} // namespace
