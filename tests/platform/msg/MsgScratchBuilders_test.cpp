// What builders that fill messages again and again rely on: Reserve
// changes no content and Reset empties a message as a new one would be,
// whatever it held (values, nested messages kept as bytes or handed out),
// seen through every handle, and keeps a nested message filed correctly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MsgTestModel.h"
#include "ORVA_Msg.h"

using namespace msgtest;

namespace {

// The same model is filled in twice, into a plain message and into one with room reserved
// beforehand, so equal bytes show that a reservation leaves no trace in the serialised form.
TEST(MsgScratchBuilders, ReserveKeepsContentAndLimits) {
    std::mt19937 rng(99);
    auto pModel = RandomModel(rng, 0x55, 2);
    MsgDataHandle hPlain{};
    BuildFromModel(*pModel, &hPlain);
    ScopedMsg reserved(pModel->m_uiNameID);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Reserve(reserved.get(), 64, 4096));
    FillFromModel(reserved.get(), *pModel);
    EXPECT_EQ(SerialisedBytes(hPlain), SerialisedBytes(reserved.get()));
    // Reserving again, also less than what is there, changes nothing, and
    // puts past the room still work.
    const std::vector<uint8_t> before = SerialisedBytes(reserved.get());
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Reserve(reserved.get(), 0, 0));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Reserve(reserved.get(), 2, 10));
    EXPECT_EQ(before, SerialisedBytes(reserved.get()));
    // 200 values are more than the 64 first reserved, so the storage has to grow on its own. Both
    // messages get the same puts and must stay equal.
    for (uint32_t i = 0; i < 200; ++i) {
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(reserved.get(), 0x900, i));
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hPlain, 0x900, i));
    }
    EXPECT_EQ(SerialisedBytes(hPlain), SerialisedBytes(reserved.get()));
    ORVA_Msg_DestroyDataHandle(&hPlain);

    // Both requests pass 0x7FFFFFFF bytes. 0x80000000 does so by one. In the second, even the
    // smallest value takes five bytes (kind, then a number or length), and 429496730 values times
    // 5 is 2147483650, three too many.
    EXPECT_EQ(ORVA_MSG_E_TOO_LARGE, ORVA_Msg_Reserve(reserved.get(), 0, 0x80000000u));
    EXPECT_EQ(ORVA_MSG_E_TOO_LARGE, ORVA_Msg_Reserve(reserved.get(), 0x7FFFFFFFu / 5 + 1, 0));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_Reserve(MsgDataHandle{}, 1, 1));
}

// The second handle is taken before the first Reset and the rounds are compared through it, so a
// Reset that gave only the calling handle a new message would show up here.
TEST(MsgScratchBuilders, ResetGivesAFreshMessageAgainAndAgain) {
    std::mt19937 rng(4242);
    ScopedMsg scratch(1);
    ScopedMsg shared;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(scratch.get(), shared.ptr()));
    for (int iRound = 0; iRound < 20; ++iRound) {
        SCOPED_TRACE("round " + std::to_string(iRound));
        auto pModel = RandomModel(rng, 0x300 + static_cast<uint32_t>(iRound), 3);
        // Reset has to come before the fill, or the values of the last round would stay in front
        // of the new ones. The name differs in each round, so it must be replaced too.
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Reset(scratch.get(), pModel->m_uiNameID));
        FillFromModel(scratch.get(), *pModel);
        MsgDataHandle hFresh{};
        BuildFromModel(*pModel, &hFresh);
        EXPECT_EQ(SerialisedBytes(hFresh), SerialisedBytes(shared.get()));
        ORVA_Msg_DestroyDataHandle(&hFresh);
    }
    // A nested message handed out keeps living on its own handle.
    ScopedMsg child(0x44);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(child.get(), 1, 5));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(scratch.get(), child.get()));
    ScopedMsg live(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(scratch.get(), 0x44, 0, live.ptr()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Reset(scratch.get(), 9));
    ScopedMsg empty(9);
    EXPECT_EQ(SerialisedBytes(empty.get()), SerialisedBytes(scratch.get()));
    // If the scratch message still held the nested one, this put would show up in its bytes. They
    // must stay those of an empty message named 9.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(live.get(), 2, 6));
    EXPECT_EQ(SerialisedBytes(empty.get()), SerialisedBytes(scratch.get()));
    uint32_t uiValue = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetUInt32At(live.get(), 1, 0, &uiValue));
    EXPECT_EQ(5u, uiValue);
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_Reset(MsgDataHandle{}, 1));
}

// A nested message is filed in its parent under its own name, so a Reset to 0x45 would leave it in
// field 0x44 with another name. That is refused and changes nothing, while a Reset to 0x44 empties
// it in place.
TEST(MsgScratchBuilders, ResetOfANestedMessageKeepsItsName) {
    ScopedMsg parent(1);
    ScopedMsg child(0x44);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutWString(child.get(), 1, u"old", 3));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(parent.get(), child.get()));
    ScopedMsg live(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(parent.get(), 0x44, 0, live.ptr()));
    const std::vector<uint8_t> before = SerialisedBytes(parent.get());
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_Reset(live.get(), 0x45));
    EXPECT_EQ(before, SerialisedBytes(parent.get()));

    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Reset(live.get(), 0x44));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(live.get(), 2, 7));
    ScopedMsg expected(1), expectedChild(0x44);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(expectedChild.get(), 2, 7));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(expected.get(), expectedChild.get()));
    const std::vector<uint8_t> after = SerialisedBytes(parent.get());
    EXPECT_EQ(SerialisedBytes(expected.get()), after);
    ScopedMsg reloaded(0);
    // Load refuses counts and lengths that disagree, so this also shows that the parent's bytes
    // are consistent after the nested Reset.
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_Load(reloaded.get(), after.data(), static_cast<uint32_t>(after.size())));
}

} // namespace
