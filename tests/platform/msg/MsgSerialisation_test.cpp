// Serialised form: round trips, the exact layout, the cache behind
// GetStartAddress, and Load's refusal of truncated, inconsistent, oversized,
// random and too deeply nested input (the target then stays unchanged).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MsgTestModel.h"
#include "ORVA_Msg.h"

using namespace msgtest;

namespace {

// Little-endian builder for hand-made inputs.
struct Bytes {
    std::vector<uint8_t> m_Data;
    Bytes& U8(uint8_t v) { m_Data.push_back(v); return *this; }
    Bytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Bytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Bytes& Raw(const std::string& s) { m_Data.insert(m_Data.end(), s.begin(), s.end()); return *this; }
    Bytes& Append(const Bytes& other) { m_Data.insert(m_Data.end(), other.m_Data.begin(), other.m_Data.end()); return *this; }
};

// Header + body, with the total byte count filled in (or given).
std::vector<uint8_t> Framed(const Bytes& body, int64_t llTotal = -1, uint16_t uiVersion = 1, uint16_t uiFlags = 0) {
    Bytes all;
    all.Raw("OMSG").U16(uiVersion).U16(uiFlags);
    all.U32(llTotal < 0 ? static_cast<uint32_t>(12 + body.m_Data.size()) : static_cast<uint32_t>(llTotal));
    all.Append(body);
    return all.m_Data;
}

int32_t LoadBytes(MsgDataHandle h, const std::vector<uint8_t>& bytes, size_t nLength) {
    // A copy of exactly nLength bytes, so ASan sees any read past the end.
    std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + nLength);
    static const uint8_t kDummy = 0;
    return ORVA_Msg_Load(h, exact.empty() ? &kDummy : exact.data(), static_cast<uint32_t>(nLength));
}

int32_t LoadBytes(MsgDataHandle h, const std::vector<uint8_t>& bytes) { return LoadBytes(h, bytes, bytes.size()); }

// A target with content of its own, to show that a failed load changes nothing.
struct Target {
    ScopedMsg m_h{0x5151};
    std::vector<uint8_t> m_Before;
    Target() {
        ORVA_Msg_PutString(m_h.get(), 3, "keep", 4);
        m_Before = SerialisedBytes(m_h.get());
    }
    bool Unchanged() { return SerialisedBytes(m_h.get()) == m_Before; }
};

MsgModel EveryKindModel() {
    MsgModel model;
    model.m_uiNameID = 0x70008;
    model.Add(1, int32_t{-2}).Add(2, uint32_t{3}).Add(3, std::string("abc")).Add(4, std::u16string(u"wx"));
    model.Add(5, ModelBlob{std::string("\0\1", 2)}).Add(1, uint32_t{4});
    auto pChild = std::make_shared<MsgModel>();
    pChild->m_uiNameID = 6;
    pChild->Add(7, std::string("in")).Add(7, int32_t{8});
    auto pGrand = std::make_shared<MsgModel>();
    pGrand->m_uiNameID = 9;
    pChild->AddNested(pGrand);
    model.AddNested(pChild);
    return model;
}

TEST(MsgSerialisation, RandomMessagesLoadBackEqual) {
    std::mt19937 rng(20240611);
    for (int iCase = 0; iCase < 60; ++iCase) {
        SCOPED_TRACE("case " + std::to_string(iCase));
        auto pModel = RandomModel(rng, static_cast<uint32_t>(rng()), 3);
        MsgDataHandle h{};
        BuildFromModel(*pModel, &h);
        const std::vector<uint8_t> bytes = SerialisedBytes(h);
        ORVA_Msg_DestroyDataHandle(&h);

        Target target; // Load replaces name and every value
        ASSERT_EQ(ORVA_MSG_OK, LoadBytes(target.m_h.get(), bytes));
        EXPECT_TRUE(MatchesModel(target.m_h.get(), *pModel));
        EXPECT_EQ(bytes, SerialisedBytes(target.m_h.get()));
    }
}

// The layout is stored and exchanged (as base64 text): pin it.
TEST(MsgSerialisation, LayoutIsVersionedLittleEndianAndLengthPrefixed) {
    ScopedMsg h(0x01020304);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(h.get(), 0x0A0B0C0D, 0x11223344));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutWString(h.get(), 0x0A0B0C0D, u"\u0102", 1));
    ScopedMsg hChild(7);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutBinary(hChild.get(), 8, "\xAB", 1));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(h.get(), hChild.get()));
    const std::vector<uint8_t> expected = {
        'O', 'M', 'S', 'G', 1, 0, 0, 0, 71, 0, 0, 0,         // magic, version 1, flags, total length 71
        4, 3, 2, 1, 2, 0, 0, 0,                              // name ID, 2 fields
        0x0D, 0x0C, 0x0B, 0x0A, 2, 0, 0, 0,                  // field, 2 values
        2, 0x44, 0x33, 0x22, 0x11,                           // uint32
        4, 1, 0, 0, 0, 0x02, 0x01,                           // wide text, 1 unit
        7, 0, 0, 0, 1, 0, 0, 0,                              // field 7, 1 value
        6, 7, 0, 0, 0, 1, 0, 0, 0,                           // nested: name 7, 1 field
        8, 0, 0, 0, 1, 0, 0, 0, 5, 1, 0, 0, 0, 0xAB,         // field 8: blob of 1 byte
    };
    EXPECT_EQ(expected, SerialisedBytes(h.get()));
    ScopedMsg hEmpty(0);
    EXPECT_EQ((std::vector<uint8_t>{'O', 'M', 'S', 'G', 1, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              SerialisedBytes(hEmpty.get()));
}

TEST(MsgSerialisation, CachedBytesFollowEveryChange) {
    ScopedMsg h(1);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(h.get(), 1, 1));
    const void* p1 = nullptr;
    const void* p2 = nullptr;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetStartAddress(h.get(), &p1));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetStartAddress(h.get(), &p2));
    EXPECT_EQ(p1, p2); // served from the cache
    const std::vector<uint8_t> before = SerialisedBytes(h.get());

    ScopedMsg hChild(2);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(h.get(), hChild.get()));
    const std::vector<uint8_t> withChild = SerialisedBytes(h.get());
    EXPECT_EQ(before.size() + 9 + 8, withChild.size()); // kind + empty body, field head

    // A change deep inside, made through another handle, is seen too.
    ScopedMsg hInner(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(h.get(), 2, 0, hInner.ptr()));
    const std::vector<uint8_t> innerBefore = SerialisedBytes(hInner.get());
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutString(hInner.get(), 3, "x", 1));
    const std::vector<uint8_t> withInner = SerialisedBytes(h.get());
    EXPECT_EQ(withChild.size() + 8 + 6, withInner.size());
    EXPECT_NE(innerBefore, SerialisedBytes(hInner.get()));

    // Load replaces the content: the cache too.
    ASSERT_EQ(ORVA_MSG_OK, LoadBytes(h.get(), before));
    EXPECT_EQ(before, SerialisedBytes(h.get()));
    uint32_t uiLength = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataLen(h.get(), &uiLength));
    EXPECT_EQ(before.size(), uiLength);
}

TEST(MsgSerialisation, LoadFromItsOwnBytesKeepsTheMessage) {
    MsgModel model = EveryKindModel();
    MsgDataHandle h{};
    BuildFromModel(model, &h);
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetStartAddress(h, &pStart));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataLen(h, &uiLength));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Load(h, pStart, uiLength));
    EXPECT_TRUE(MatchesModel(h, model));
    ORVA_Msg_DestroyDataHandle(&h);
}

// Every prefix of a valid serialisation, both as it is (the header's count no
// longer matches) and with the header's count patched to the prefix (so the
// body parser meets the cut).
TEST(MsgSerialisation, LoadRefusesTruncationAtEveryByte) {
    MsgModel model = EveryKindModel();
    MsgDataHandle h{};
    BuildFromModel(model, &h);
    const std::vector<uint8_t> bytes = SerialisedBytes(h);
    ORVA_Msg_DestroyDataHandle(&h);
    Target target;
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
        EXPECT_EQ(ORVA_MSG_E_BAD_FORMAT, LoadBytes(target.m_h.get(), bytes, n));
        if (n >= 12) {
            std::vector<uint8_t> patched(bytes.begin(), bytes.begin() + n);
            patched[8] = uint8_t(n);
            patched[9] = uint8_t(n >> 8);
            EXPECT_EQ(ORVA_MSG_E_BAD_FORMAT, LoadBytes(target.m_h.get(), patched));
        }
    }
    EXPECT_TRUE(target.Unchanged());
    ASSERT_EQ(ORVA_MSG_OK, LoadBytes(target.m_h.get(), bytes));
}

// Random bodies behind a plausible header, and random bit flips of a valid
// message: either refused with the target unchanged, or accepted as a
// canonical message that re-serialises to the very same bytes.
TEST(MsgSerialisation, LoadOfRandomBytesRefusesOrIsCanonical) {
    std::mt19937 rng(77);
    MsgModel model = EveryKindModel();
    MsgDataHandle h{};
    BuildFromModel(model, &h);
    const std::vector<uint8_t> valid = SerialisedBytes(h);
    ORVA_Msg_DestroyDataHandle(&h);
    int nAccepted = 0;
    for (int iCase = 0; iCase < 3000; ++iCase) {
        std::vector<uint8_t> input;
        if (iCase % 2 == 0) {
            Bytes body;
            const size_t n = rng() % 64;
            for (size_t i = 0; i < n; ++i) body.U8(static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 8 : rng()));
            input = iCase % 4 == 0 ? Framed(body) : body.m_Data;
        } else {
            input = valid;
            for (int f = 0; f < 1 + iCase % 3; ++f) input[12 + rng() % (input.size() - 12)] ^= uint8_t(1u << (rng() % 8));
        }
        Target target;
        const int32_t iRet = LoadBytes(target.m_h.get(), input);
        if (iRet == ORVA_MSG_OK) {
            ++nAccepted;
            EXPECT_EQ(input, SerialisedBytes(target.m_h.get())) << "case " << iCase;
        } else {
            EXPECT_EQ(ORVA_MSG_E_BAD_FORMAT, iRet) << "case " << iCase;
            EXPECT_TRUE(target.Unchanged()) << "case " << iCase;
        }
    }
    EXPECT_GT(nAccepted, 0); // flips inside values keep the message valid
}

TEST(MsgSerialisation, LoadRefusesInconsistentCountsLengthsAndHeaders) {
    auto body = [](uint32_t uiFields) { Bytes b; b.U32(0x99).U32(uiFields); return b; };
    auto oneValue = [&](uint8_t uiKind, const Bytes& payload) {
        Bytes b = body(1);
        b.U32(1).U32(1).U8(uiKind).Append(payload);
        return b;
    };
    const Bytes valid = oneValue(3, Bytes().U32(2).Raw("ok"));
    struct Case {
        const char* pszName;
        std::vector<uint8_t> input;
    };
    const Case cases[] = {
        {"empty input", {}},
        {"header only", Framed(Bytes(), 12)},
        {"wrong magic", [&] { auto v = Framed(valid); v[0] = 'X'; return v; }()},
        {"version 2", Framed(valid, -1, 2)},
        {"version 0", Framed(valid, -1, 0)},
        {"flags set", Framed(valid, -1, 1, 1)},
        {"total one short", Framed(valid, 12 + int64_t(valid.m_Data.size()) - 1)},
        {"total one long", Framed(valid, 12 + int64_t(valid.m_Data.size()) + 1)},
        {"total 0xFFFFFFFF", Framed(valid, 0xFFFFFFFFll)},
        {"byte after the body", Framed(Bytes(valid).U8(0))},
        {"field count 0xFFFFFFFF", Framed(body(0xFFFFFFFFu))},
        {"field count one more than present", Framed(Bytes(body(2)).U32(1).U32(1).U8(2).U32(5))},
        {"value count 0xFFFFFFFF", Framed(Bytes(body(1)).U32(1).U32(0xFFFFFFFFu).U8(2).U32(5))},
        {"value count 0 (empty field)", Framed(Bytes(body(1)).U32(1).U32(0))},
        {"same field twice", Framed(Bytes(body(2)).U32(1).U32(1).U8(2).U32(5).U32(1).U32(1).U8(2).U32(6))},
        {"unknown kind 0", Framed(oneValue(0, Bytes().U32(0)))},
        {"unknown kind 7", Framed(oneValue(7, Bytes().U32(0)))},
        {"unknown kind 0xFF", Framed(oneValue(0xFF, Bytes().U32(0)))},
        {"text length 0xFFFFFFFF", Framed(oneValue(3, Bytes().U32(0xFFFFFFFFu).Raw("ab")))},
        {"text length one past the end", Framed(oneValue(3, Bytes().U32(3).Raw("ab")))},
        {"blob length one past the end", Framed(oneValue(5, Bytes().U32(3).Raw("ab")))},
        {"wide length overflowing twice", Framed(oneValue(4, Bytes().U32(0x80000001u).Raw("abcd")))},
        {"wide length odd byte short", Framed(oneValue(4, Bytes().U32(2).Raw("abc")))},
        {"int32 cut", Framed(oneValue(1, Bytes().U16(1)))},
        {"nested field count huge", Framed(oneValue(6, Bytes().U32(5).U32(0x10000000u)))},
        {"nested body cut", Framed(oneValue(6, Bytes().U32(5)))},
    };
    Target target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(ORVA_MSG_E_BAD_FORMAT, LoadBytes(target.m_h.get(), c.input));
        EXPECT_TRUE(target.Unchanged());
    }
    // The builder itself makes loadable messages.
    ASSERT_EQ(ORVA_MSG_OK, LoadBytes(target.m_h.get(), Framed(valid)));
    char szText[3] = {};
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetStringAt(target.m_h.get(), 1, 0, szText, 3, nullptr));
    EXPECT_STREQ("ok", szText);
}

// A chain of nested bodies, uiLevels below the root.
std::vector<uint8_t> NestedChain(uint32_t uiLevels) {
    Bytes b;
    for (uint32_t i = 0; i < uiLevels; ++i) b.U32(i).U32(1).U32(i + 1).U32(1).U8(6);
    b.U32(uiLevels).U32(0);
    return Framed(b);
}

TEST(MsgSerialisation, LoadBoundsNestingDepth) {
    Target target;
    EXPECT_EQ(ORVA_MSG_OK, LoadBytes(target.m_h.get(), NestedChain(64)));
    EXPECT_EQ(NestedChain(64), SerialisedBytes(target.m_h.get()));
    Target target2;
    EXPECT_EQ(ORVA_MSG_E_BAD_FORMAT, LoadBytes(target2.m_h.get(), NestedChain(65)));
    // Far deeper than any stack would take if the parser recursed freely.
    EXPECT_EQ(ORVA_MSG_E_BAD_FORMAT, LoadBytes(target2.m_h.get(), NestedChain(200000)));
    EXPECT_TRUE(target2.Unchanged());
}

} // namespace
