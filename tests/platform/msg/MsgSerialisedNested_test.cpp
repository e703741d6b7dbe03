// Nested messages as serialised bytes (GetSerialisedAt, PutSerialised): each
// must give exactly what the way with handles gives (ReadDataAt +
// GetStartAddress, Load + PutData), refuse what that way refuses, and leave
// the message as it was on failure.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MsgTestModel.h"
#include "ORVA_Msg.h"

using namespace msgtest;

namespace {

// The serialised form of nested message (uiNameID, uiIndex), the way that
// needs a handle: a copy read into a root message.
std::vector<uint8_t> NestedBytesViaCopy(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex) {
    ScopedMsg copy(0);
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(h, uiNameID, uiIndex, copy.ptr()));
    return SerialisedBytes(copy.get());
}

std::vector<uint8_t> NestedBytes(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex) {
    uint32_t uiCount = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSerialisedAt(h, uiNameID, uiIndex, nullptr, 0, &uiCount));
    std::vector<uint8_t> bytes(uiCount);
    uint32_t uiWritten = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSerialisedAt(h, uiNameID, uiIndex, bytes.data(), uiCount, &uiWritten));
    EXPECT_EQ(uiCount, uiWritten);
    return bytes;
}

// A root whose nested messages are the models' (field = name ID).
struct Parent {
    ScopedMsg m_h{0x7777};
    std::vector<std::shared_ptr<MsgModel>> m_Nested;
    explicit Parent(std::mt19937& rng, int nNested) {
        for (int i = 0; i < nNested; ++i) {
            m_Nested.push_back(RandomModel(rng, 0x100 + static_cast<uint32_t>(i % 2), 3));
            MsgDataHandle hChild{};
            BuildFromModel(*m_Nested.back(), &hChild);
            EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(m_h.get(), hChild));
            ORVA_Msg_DestroyDataHandle(&hChild);
        }
    }
};

// A chain of uiLevels nested messages below a root named 0 (each named and
// filed as its level), built with puts, innermost first.
std::vector<uint8_t> ChainBytes(uint32_t uiLevels) {
    MsgDataHandle hInner{};
    ORVA_Msg_CreateDataHandle(uiLevels, &hInner);
    for (uint32_t uiLevel = uiLevels; uiLevel-- > 0;) {
        MsgDataHandle hOuter{};
        ORVA_Msg_CreateDataHandle(uiLevel, &hOuter);
        EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hOuter, hInner));
        ORVA_Msg_DestroyDataHandle(&hInner);
        hInner = hOuter;
    }
    std::vector<uint8_t> bytes = SerialisedBytes(hInner);
    ORVA_Msg_DestroyDataHandle(&hInner);
    return bytes;
}

TEST(MsgSerialisedNested, GetGivesTheBytesOfACopyFrozenOrLive) {
    std::mt19937 rng(7031);
    for (int iCase = 0; iCase < 30; ++iCase) {
        SCOPED_TRACE("case " + std::to_string(iCase));
        Parent parent(rng, 4);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(NestedBytesViaCopy(parent.m_h.get(), 0x100, i), NestedBytes(parent.m_h.get(), 0x100, i));
        }
        // Live: handed out, then changed through its handle.
        ScopedMsg live(0);
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(parent.m_h.get(), 0x101, 1, live.ptr()));
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutWString(live.get(), 0x33, u"added", 5));
        EXPECT_EQ(SerialisedBytes(live.get()), NestedBytes(parent.m_h.get(), 0x101, 1));
        EXPECT_EQ(NestedBytesViaCopy(parent.m_h.get(), 0x101, 0), NestedBytes(parent.m_h.get(), 0x101, 0));
    }
}

TEST(MsgSerialisedNested, GetFollowsTheLengthProtocolAndChangesNothing) {
    ScopedMsg parent(1);
    ScopedMsg child(5);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutString(child.get(), 9, "abc", 3));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(parent.get(), child.get()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(parent.get(), 6, 1));
    const std::vector<uint8_t> expected = SerialisedBytes(child.get());
    const void* pCached = nullptr;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetStartAddress(parent.get(), &pCached));
    const std::vector<uint8_t> parentBefore = SerialisedBytes(parent.get());

    const uint32_t uiSize = static_cast<uint32_t>(expected.size());
    std::vector<uint8_t> buffer(uiSize, 0xEE);
    uint32_t uiCount = 77;
    EXPECT_EQ(ORVA_MSG_E_BUFFER_TOO_SMALL,
              ORVA_Msg_GetSerialisedAt(parent.get(), 5, 0, buffer.data(), uiSize - 1, &uiCount));
    EXPECT_EQ(uiSize, uiCount);
    EXPECT_EQ(std::vector<uint8_t>(uiSize, 0xEE), buffer);
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSerialisedAt(parent.get(), 5, 0, buffer.data(), uiSize, nullptr));
    EXPECT_EQ(expected, buffer);

    struct Refusal {
        uint32_t uiNameID, uiIndex;
        bool bBuffer;
        uint32_t uiBufferSize;
        int32_t iExpected;
    };
    const Refusal refusals[] = {
        {5, 1, true, 64, ORVA_MSG_E_NOT_FOUND},
        {8, 0, true, 64, ORVA_MSG_E_NOT_FOUND},
        {6, 0, true, 64, ORVA_MSG_E_TYPE_MISMATCH},
        {5, 0, false, 4, ORVA_MSG_E_INVALIDARG},  // a size without a buffer
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::to_string(r.uiNameID) + "/" + std::to_string(r.uiIndex));
        std::vector<uint8_t> out(64, 0xEE);
        uint32_t uiOut = 77;
        EXPECT_EQ(r.iExpected, ORVA_Msg_GetSerialisedAt(parent.get(), r.uiNameID, r.uiIndex,
                                                        r.bBuffer ? out.data() : nullptr, r.uiBufferSize, &uiOut));
        EXPECT_EQ(77u, uiOut);
        EXPECT_EQ(std::vector<uint8_t>(64, 0xEE), out);
    }
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetSerialisedAt(parent.get(), 5, 0, nullptr, 0, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetSerialisedAt(MsgDataHandle{}, 5, 0, nullptr, 0, &uiCount));

    // A read only: the cached bytes of the parent are still the ones handed
    // out, and the nested message stays kept as bytes.
    const void* pAfter = nullptr;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetStartAddress(parent.get(), &pAfter));
    EXPECT_EQ(pCached, pAfter);
    EXPECT_EQ(parentBefore, SerialisedBytes(parent.get()));
}

TEST(MsgSerialisedNested, PutEqualsLoadThenPutData) {
    std::mt19937 rng(5519);
    for (int iCase = 0; iCase < 30; ++iCase) {
        SCOPED_TRACE("case " + std::to_string(iCase));
        Parent source(rng, 3);
        ScopedMsg viaBytes(0x42), viaHandle(0x42);
        for (ScopedMsg* p : {&viaBytes, &viaHandle}) ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(p->get(), 1, 2));
        for (uint32_t uiName : {0x100u, 0x101u}) {
            uint32_t uiCount = 0;
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSizeOf(source.m_h.get(), uiName, &uiCount));
            for (uint32_t i = 0; i < uiCount; ++i) {
                const std::vector<uint8_t> bytes = NestedBytes(source.m_h.get(), uiName, i);
                ASSERT_EQ(ORVA_MSG_OK,
                          ORVA_Msg_PutSerialised(viaBytes.get(), bytes.data(), static_cast<uint32_t>(bytes.size())));
                ScopedMsg loaded(0);
                ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Load(loaded.get(), bytes.data(), static_cast<uint32_t>(bytes.size())));
                ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(viaHandle.get(), loaded.get()));
            }
        }
        EXPECT_EQ(SerialisedBytes(viaHandle.get()), SerialisedBytes(viaBytes.get()));
        // What was put reads back as the message itself.
        ScopedMsg first(0);
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(viaBytes.get(), 0x100, 0, first.ptr()));
        EXPECT_TRUE(MatchesModel(first.get(), *source.m_Nested[0]));
    }
}

TEST(MsgSerialisedNested, PutRefusesWhatLoadRefusesAndTooDeepNesting) {
    ScopedMsg target(3);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutString(target.get(), 4, "keep", 4));
    const std::vector<uint8_t> before = SerialisedBytes(target.get());

    ScopedMsg sample(9);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutWString(sample.get(), 2, u"xyz", 3));
    ScopedMsg inner(11);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(inner.get(), 1, -1));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(sample.get(), inner.get()));
    const std::vector<uint8_t> good = SerialisedBytes(sample.get());
    // Every truncation and every single flipped byte that Load refuses.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        cut.push_back(0);  // a readable byte, outside the count given
        EXPECT_EQ(ORVA_MSG_E_BAD_FORMAT, ORVA_Msg_PutSerialised(target.get(), cut.data(), static_cast<uint32_t>(n)));
    }
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0x5A;
        ScopedMsg probe(0);
        const int32_t iLoad = ORVA_Msg_Load(probe.get(), bad.data(), static_cast<uint32_t>(bad.size()));
        if (iLoad == ORVA_MSG_OK) continue;  // still a message (a changed ID or value)
        EXPECT_EQ(iLoad, ORVA_Msg_PutSerialised(target.get(), bad.data(), static_cast<uint32_t>(bad.size()))) << i;
    }
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_PutSerialised(target.get(), nullptr, 0));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG,
              ORVA_Msg_PutSerialised(MsgDataHandle{}, good.data(), static_cast<uint32_t>(good.size())));
    EXPECT_EQ(before, SerialisedBytes(target.get()));

    // 63 levels below a root fit under a root (64 in all), not under a
    // message that is itself nested; 64 never fit under anything.
    const std::vector<uint8_t> chain63 = ChainBytes(63), chain64 = ChainBytes(64);
    ScopedMsg nestedTarget(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(target.get(), sample.get()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(target.get(), 9, 0, nestedTarget.ptr()));
    const std::vector<uint8_t> nestedBefore = SerialisedBytes(nestedTarget.get());
    EXPECT_EQ(ORVA_MSG_E_TOO_LARGE,
              ORVA_Msg_PutSerialised(nestedTarget.get(), chain63.data(), static_cast<uint32_t>(chain63.size())));
    EXPECT_EQ(nestedBefore, SerialisedBytes(nestedTarget.get()));
    ScopedMsg root(1);
    EXPECT_EQ(ORVA_MSG_E_TOO_LARGE,
              ORVA_Msg_PutSerialised(root.get(), chain64.data(), static_cast<uint32_t>(chain64.size())));
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_PutSerialised(root.get(), chain63.data(), static_cast<uint32_t>(chain63.size())));
    EXPECT_EQ(chain63, NestedBytes(root.get(), 0, 0));
}

}  // namespace
