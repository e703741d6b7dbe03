// Handles: share vs duplicate vs take, destruction, stale and forged
// handles, GetDataAt vs ReadDataAt, nesting several levels deep and its
// depth bound.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "MsgTestModel.h"
#include "ORVA_Msg.h"

using namespace msgtest;

namespace {

// Starts from 0xDEAD so that a failed call that writes nothing cannot pass for a real count such
// as 0. The check is EXPECT because ASSERT cannot be used in a function that returns a value; on
// failure the test goes on with whatever is in uiCount.
uint32_t CountOf(MsgDataHandle h, uint32_t uiField) {
    uint32_t uiCount = 0xDEADu;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetSizeOf(h, uiField, &uiCount));
    return uiCount;
}

// Indexes count from 0 in put order: after puts of 10, 11 and 12 into one field, index 2 gives 12.
// The 0xDEAD start serves the same purpose as in CountOf.
uint32_t UIntAt(MsgDataHandle h, uint32_t uiField, uint32_t uiIndex) {
    uint32_t uiValue = 0xDEADu;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetUInt32At(h, uiField, uiIndex, &uiValue));
    return uiValue;
}

// Compares the handle's bytes, so it tells whether two handles are the same value, not whether
// they reach the same message. A handle and its share differ here although both see the same puts.
bool SameHandle(const MsgDataHandle& a, const MsgDataHandle& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MsgHandles, ShareSeesChangesDuplicateIsIndependent) {
    MsgDataHandle hOrig{};
    // A plain handle rather than a ScopedMsg, because the test destroys it halfway through and
    // then looks at what is left in the variable.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0x70002, &hOrig));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hOrig, 1, 10));
    ScopedMsg hShare, hDup;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hOrig, hShare.ptr()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_DuplicateDataHandle(hOrig, hDup.ptr()));
    EXPECT_FALSE(SameHandle(hOrig, hShare.get())); // each handle is its own
    uint32_t uiName = 0;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(hDup.get(), &uiName));
    EXPECT_EQ(0x70002u, uiName);

    // The duplicate was made when field 1 held just 10, so these puts must not reach it. Field 2
    // is put into the duplicate alone, to check the opposite direction as well.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hOrig, 1, 11));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hShare.get(), 1, 12));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hDup.get(), 2, 99));
    // Field 1 now holds 10, 11, 12, whichever of the two sharing handles did the put. The
    // duplicate still counts one value, and a field that was not put counts as 0 with ORVA_MSG_OK
    // rather than as an error.
    EXPECT_EQ(3u, CountOf(hOrig, 1));
    EXPECT_EQ(3u, CountOf(hShare.get(), 1));
    EXPECT_EQ(12u, UIntAt(hOrig, 1, 2));
    EXPECT_EQ(1u, CountOf(hDup.get(), 1));
    EXPECT_EQ(0u, CountOf(hOrig, 2));

    // The message outlives its first handle while a share is alive.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_DestroyDataHandle(&hOrig));
    // Destroy writes the empty handle back through the pointer, so the variable no longer carries
    // the old reference.
    EXPECT_TRUE(SameHandle(MsgDataHandle{}, hOrig));
    EXPECT_EQ(11u, UIntAt(hShare.get(), 1, 1));
}

// Take hands on a handle nobody else sees: the very handle when nothing
// else holds the message, else a copy; the given handle is gone either way.
TEST(MsgHandles, TakeMovesASoleRootAndCopiesAnythingShared) {
    struct Case {
        const char* pszName;
        bool bShared;  // another handle on the same message
        bool bNested;  // the handle designates a nested message (GetDataAt)
    };
    // One row for each reason to copy, plus the one where the handle itself can be passed on. No
    // row sets both flags: the nested branch does not look at bShared.
    const Case cases[] = {{"sole root", false, false}, {"shared root", true, false}, {"nested", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScopedMsg parent(0x10);
        MsgDataHandle hGiven{};
        ScopedMsg other;
        if (c.bNested) {
            ScopedMsg child(0x11);
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(child.get(), 1, 7));
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(parent.get(), child.get()));
            // GetDataAt replaces a live handle and refuses an empty one, so hGiven must first
            // designate some message. The placeholder is released by the call that follows.
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0, &hGiven));
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(parent.get(), 0x11, 0, &hGiven));
        } else {
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0x11, &hGiven));
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hGiven, 1, 7));
            if (c.bShared) {
                ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hGiven, other.ptr()));
            }
        }
        // The bytes and the handle value are saved now because Take empties hGiven; afterwards
        // there would be nothing left to compare with.
        const std::vector<uint8_t> bytes = SerialisedBytes(hGiven);
        const MsgDataHandle hBefore = hGiven;
        MsgDataHandle hTaken{};
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_TakeDataHandle(&hGiven, &hTaken));
        EXPECT_TRUE(SameHandle(hGiven, MsgDataHandle{}));
        EXPECT_EQ(bytes, SerialisedBytes(hTaken));
        // True for the sole root alone. There hTaken must be bit for bit the handle that was
        // given; in the two other cases it must be a new one, since the message stays in use
        // elsewhere.
        const bool bMoved = !c.bShared && !c.bNested;
        EXPECT_EQ(bMoved, SameHandle(hTaken, hBefore));
        // What is taken is seen through no other handle, and the others live on.
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hTaken, 2, 8));
        // Field 2 was put through hTaken after the take, so a count of 1 here would mean that both
        // handles still reach one message.
        if (c.bShared) {
            EXPECT_EQ(CountOf(other.get(), 2), 0u);
        }
        // The parent still holds its nested message. It is read back by name and index, and must
        // lack the field 2 value put into the taken copy.
        if (c.bNested) {
            ScopedMsg copy(0);
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(parent.get(), 0x11, 0, copy.ptr()));
            EXPECT_EQ(CountOf(copy.get(), 2), 0u);
        }
        EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_DestroyDataHandle(&hTaken));
        // In the moved case hBefore equals hTaken, which was destroyed just above; in the copied
        // cases Take itself released it. Either way the old value must be refused. A separate
        // variable is needed because hBefore is const and Destroy takes a pointer it can write to.
        MsgDataHandle hOld = hBefore;
        EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_DestroyDataHandle(&hOld)); // destroyed or moved: once only
    }

    ScopedMsg live(1);
    // A plain copy of the handle value, not a share: it holds no reference of its own and must not
    // be destroyed here, as live still owns the message.
    MsgDataHandle hLive = live.get();
    MsgDataHandle hOut{};
    MsgDataHandle hForged{0x4F4D5347u, 0, 0x123456789ull};
    // Using one variable as both source and target is refused, although the handle in it is valid.
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_TakeDataHandle(&hLive, &hLive));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_TakeDataHandle(nullptr, &hOut));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_TakeDataHandle(&hLive, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_TakeDataHandle(&hForged, &hOut));
    // A refused take changes neither side: the source keeps its live handle and the output stays
    // empty.
    EXPECT_TRUE(SameHandle(hLive, live.get()));
    EXPECT_TRUE(SameHandle(hOut, MsgDataHandle{}));
}

TEST(MsgHandles, DuplicateCopiesNestedMessagesDeeply) {
    ScopedMsg h(1);
    ScopedMsg hChild(5);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hChild.get(), 1, 1));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(h.get(), hChild.get()));
    ScopedMsg hDup;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_DuplicateDataHandle(h.get(), hDup.ptr()));
    // A name argument makes a live message, which GetDataAt and ReadDataAt require in their output
    // handle. The ScopedMsg without an argument starts out empty and suits Share and Duplicate,
    // which write a new handle.
    ScopedMsg hInner(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hDup.get(), 5, 0, hInner.ptr()));
    // hInner is the nested message inside hDup, so this put changes the duplicate's tree: its
    // field 1 holds 1, 2. Had the duplicate shared its children with the original, the count read
    // from h below would be 2 instead of 1.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hInner.get(), 1, 2));
    ScopedMsg hOrigInner(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(h.get(), 5, 0, hOrigInner.ptr()));
    EXPECT_EQ(1u, CountOf(hOrigInner.get(), 1)); // the original's nested copy is untouched
    EXPECT_NE(SerialisedBytes(h.get()), SerialisedBytes(hDup.get()));
}

TEST(MsgHandles, DestroyedAndReusedHandlesNoLongerResolve) {
    MsgDataHandle h{};
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(1, &h));
    // The value is saved because Destroy empties h, and the test needs the old bits to try them
    // again.
    const MsgDataHandle hStale = h;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_DestroyDataHandle(&h));
    // The freed slot is reused at once; the old value must not reach the new message.
    ScopedMsg hNew(2);
    // Gives the new message exactly one value in field 1. If the put through hStale got through,
    // the count at the end would be 2.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hNew.get(), 1, 1));
    uint32_t uiName = 0;
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetNameID(hStale, &uiName));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_PutUInt32(hStale, 1, 2));
    MsgDataHandle hCopy = hStale;
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_DestroyDataHandle(&hCopy)); // second destroy
    EXPECT_TRUE(SameHandle(hStale, hCopy));                              // left as it was
    EXPECT_EQ(1u, CountOf(hNew.get(), 1));
    // Destroying an empty handle is a harmless no-op.
    MsgDataHandle hEmpty{};
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_DestroyDataHandle(&hEmpty));
}

TEST(MsgHandles, GetDataAtSharesTheNestedMessageReadDataAtCopiesIt) {
    ScopedMsg hParent(1);
    ScopedMsg hSource(0x70003);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hSource.get(), 1, 1));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hParent.get(), hSource.get()));
    // The first nested message holds the single value 1, and the second put below copies the
    // source with 1, 2. The different counts show later which index was reached.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hSource.get(), 1, 2)); // PutData copied: not seen
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hParent.get(), hSource.get()));

    // ReadDataAt: an independent copy, in the caller's own message.
    ScopedMsg hRead(0);
    // ReadDataAt fills the message the caller already has, so the handle value must stay the same;
    // GetDataAt below swaps the handle instead.
    const MsgDataHandle hReadBefore = hRead.get();
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(hParent.get(), 0x70003, 1, hRead.ptr()));
    EXPECT_TRUE(SameHandle(hReadBefore, hRead.get()));
    EXPECT_EQ(2u, CountOf(hRead.get(), 1));
    // Goes into the copy alone. The nested message must still count two values when GetDataAt
    // reaches it.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hRead.get(), 1, 3));

    // GetDataAt: the nested message itself; the caller's message is released.
    ScopedMsg hCallerShare;
    ScopedMsg hGot(7);
    // Field 4 marks the caller's first message, so that the share can later prove this message
    // survived when hGot was pointed elsewhere.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hGot.get(), 4, 4));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hGot.get(), hCallerShare.ptr()));
    const MsgDataHandle hGotBefore = hGot.get();
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hParent.get(), 0x70003, 1, hGot.ptr()));
    uint32_t uiName = 0;
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetNameID(hGotBefore, &uiName)); // that handle is gone
    EXPECT_EQ(1u, CountOf(hCallerShare.get(), 4));                           // its message lives on through the share
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(hGot.get(), &uiName));
    EXPECT_EQ(0x70003u, uiName);
    EXPECT_EQ(2u, CountOf(hGot.get(), 1)); // the ReadDataAt copy's put is not there
    // Serialising before the put matters: it gives the parent bytes to cache, and the put through
    // the nested handle must make them out of date.
    const std::vector<uint8_t> before = SerialisedBytes(hParent.get());
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hGot.get(), 1, 5));

    ScopedMsg hCheck(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(hParent.get(), 0x70003, 1, hCheck.ptr()));
    EXPECT_EQ(3u, CountOf(hCheck.get(), 1));
    EXPECT_EQ(5u, UIntAt(hCheck.get(), 1, 2));
    EXPECT_NE(before, SerialisedBytes(hParent.get())); // the parent's cached bytes were invalidated
    // hCheck still holds three values from the read before. A count of 1 shows that ReadDataAt
    // replaces the old contents and does not add to them.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(hParent.get(), 0x70003, 0, hCheck.ptr()));
    EXPECT_EQ(1u, CountOf(hCheck.get(), 1)); // the first nested message is untouched

    // Two messages were put, so index 2 is one past the last; the next call names a field that was
    // not put. Both give the same NOT_FOUND result.
    EXPECT_EQ(ORVA_MSG_E_NOT_FOUND, ORVA_Msg_GetDataAt(hParent.get(), 0x70003, 2, hCheck.ptr()));
    EXPECT_EQ(ORVA_MSG_E_NOT_FOUND, ORVA_Msg_ReadDataAt(hParent.get(), 0x70004, 0, hCheck.ptr()));
}

TEST(MsgHandles, NestedMessageFromGetDataAtOutlivesItsParent) {
    MsgDataHandle hParent{};
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(1, &hParent));
    ScopedMsg hChild(2);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hParent, hChild.get()));
    // The caller's handle is a share of the parent: re-pointing it drops one
    // parent reference, the other keeps it; then the parent dies first.
    ScopedMsg hOut;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hParent, hOut.ptr()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hParent, 2, 0, hOut.ptr()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_DestroyDataHandle(&hParent));
    // The parent has no handles left at this point, so this put works only if hOut keeps the
    // nested message alive by itself.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hOut.get(), 1, 1));
    EXPECT_EQ(1u, CountOf(hOut.get(), 1));
    EXPECT_FALSE(SerialisedBytes(hOut.get()).empty());
}

TEST(MsgHandles, ReadDataAtIntoTheParentItselfReplacesItWithTheChild) {
    ScopedMsg hParent(1);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hParent.get(), 1, 1));
    ScopedMsg hChild(2);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hChild.get(), 3, 3));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hParent.get(), hChild.get()));
    ScopedMsg hAlias;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hParent.get(), hAlias.ptr()));
    // The destination is the message that contains the source. If the call cleared the destination
    // before it had copied the child, the data it is reading would be gone.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(hParent.get(), 2, 0, hAlias.ptr()));
    uint32_t uiName = 0;
    // hParent was not passed as the output, yet it shows the change, because hAlias designates the
    // same message. The name becomes 2, fields 1 and 2 are gone, and field 3 comes from the child.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetNameID(hParent.get(), &uiName));
    EXPECT_EQ(2u, uiName);
    EXPECT_EQ(0u, CountOf(hParent.get(), 1));
    EXPECT_EQ(3u, UIntAt(hParent.get(), 3, 0));
    EXPECT_EQ(0u, CountOf(hParent.get(), 2));
}

TEST(MsgHandles, PutDataCopiesAndRefusesTheMessageItself) {
    ScopedMsg hRoot(1);
    ScopedMsg hChild(2);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hRoot.get(), hChild.get()));
    ScopedMsg hShare;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hRoot.get(), hShare.ptr()));
    // The second attempt goes through a share, whose handle differs from hRoot. The refusal must
    // therefore rest on the message reached, not on the handle bytes.
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_PutData(hRoot.get(), hRoot.get()));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_PutData(hRoot.get(), hShare.get()));
    EXPECT_EQ(1u, CountOf(hRoot.get(), 2));
    // An ancestor put into its own descendant is copied as it was: no cycle.
    ScopedMsg hInner(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hRoot.get(), 2, 0, hInner.ptr()));
    // hInner lies inside hRoot. The copy shows the root as it was before this put: message 1
    // holding an empty message 2. It is stored under field 1, the root's name ID, so hGrand, the
    // message 2 inside the copy, has no field 1.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hInner.get(), hRoot.get()));
    EXPECT_EQ(1u, CountOf(hInner.get(), 1));
    ScopedMsg hCopyOfRoot(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(hInner.get(), 1, 0, hCopyOfRoot.ptr()));
    EXPECT_EQ(1u, CountOf(hCopyOfRoot.get(), 2));
    ScopedMsg hGrand(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(hCopyOfRoot.get(), 2, 0, hGrand.ptr()));
    EXPECT_EQ(0u, CountOf(hGrand.get(), 1));
}

TEST(MsgHandles, NestingSeveralLevelsDeepRoundTripsAndNavigates) {
    // Model: 6 levels, two nested messages per level, values on each.
    std::function<std::shared_ptr<MsgModel>(uint32_t)> make = [&](uint32_t uiLevel) {
        auto p = std::make_shared<MsgModel>();
        // Names run from 100 at the root to 105 at the deepest level, so the walk below can
        // compute the field to ask for from the level.
        p->m_uiNameID = 100 + uiLevel;
        std::u16string label = u"level ";
        label.push_back(static_cast<char16_t>(u'0' + uiLevel));
        p->Add(1, uiLevel).Add(2, label);
        // make is called twice so that the two siblings are separate objects; one shared pointer
        // would make the later change to the model appear under both. With two children per level
        // the tree has 1+2+4+8+16+32 = 63 messages.
        if (uiLevel < 5) p->AddNested(make(uiLevel + 1)).AddNested(make(uiLevel + 1));
        return p;
    };
    auto pModel = make(0);
    MsgDataHandle h{};
    BuildFromModel(*pModel, &h);
    EXPECT_TRUE(MatchesModel(h, *pModel));

    // Walk down through GetDataAt (index 1 each time), change the deepest one.
    ScopedMsg hCursor;
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(h, hCursor.ptr()));
    for (uint32_t uiLevel = 1; uiLevel <= 5; ++uiLevel) {
        // hCursor is parent and output in one call, so the child must be found before the old
        // handle is released. The walk starts from a share, which leaves h valid for the final
        // comparison.
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hCursor.get(), 100 + uiLevel, 1, hCursor.ptr()));
        EXPECT_EQ(uiLevel, UIntAt(hCursor.get(), 1, 0));
    }
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hCursor.get(), 1, 555));
    auto* pDeep = pModel.get();
    for (int i = 0; i < 5; ++i) {
        // Entries follow put order: 0 is the number, 1 the label, 2 the first nested message and 3
        // the second. Entry 3 therefore matches index 1 in the walk above.
        pDeep = std::get<std::shared_ptr<MsgModel>>(pDeep->m_Puts[3].second).get(); // second nested
    }
    pDeep->Add(1, uint32_t{555});
    EXPECT_TRUE(MatchesModel(h, *pModel));
    ORVA_Msg_DestroyDataHandle(&h);
}

// Builds a chain root -> ... of uiHeight nested levels below the root.
void BuildChain(uint32_t uiHeight, MsgDataHandle* ph) {
    // A failed ASSERT leaves this helper only; the calling test carries on with whatever *ph then
    // holds.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(1, ph));
    for (uint32_t i = 0; i < uiHeight; ++i) {
        // Grows the chain from the bottom up, wrapping what exists in a new root on each pass.
        // PutData copies, so the old chain can be destroyed straight after. With uiHeight 2 the
        // result is a root, a child and a grandchild, each named 1 and so reached through field 1.
        MsgDataHandle hParent{};
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(1, &hParent));
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hParent, *ph));
        ORVA_Msg_DestroyDataHandle(ph);
        *ph = hParent;
    }
}

// Bytes must always load back, so puts may not build deeper than Load takes.
TEST(MsgHandles, NestingDepthIsBoundedAt64Levels) {
    ScopedMsg h64, h63;
    BuildChain(64, h64.ptr());
    BuildChain(63, h63.ptr());
    ScopedMsg hTop(1);
    // The root counts as level 0. Under hTop the root of h64 would sit at level 1 and its deepest
    // message at 1+64 = 65, one too many; h63 ends at exactly 64.
    EXPECT_EQ(ORVA_MSG_E_TOO_LARGE, ORVA_Msg_PutData(hTop.get(), h64.get()));
    EXPECT_EQ(0u, CountOf(hTop.get(), 1));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hTop.get(), h63.get()));

    // A nested message (level 1) takes a subtree of at most 62 more levels.
    ScopedMsg hLevel1(0);
    ScopedMsg hHolder(9);
    ScopedMsg hEmpty(2);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hHolder.get(), hEmpty.get()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hHolder.get(), 2, 0, hLevel1.ptr()));
    // The target is at level 1, so the added subtree starts at level 2. With h63 the deepest level
    // would be 2+63 = 65; with h62 it is 64. The limit thus depends on where the target sits, not
    // just on the height of what is put.
    EXPECT_EQ(ORVA_MSG_E_TOO_LARGE, ORVA_Msg_PutData(hLevel1.get(), h63.get()));
    ScopedMsg h62;
    BuildChain(62, h62.ptr());
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hLevel1.get(), h62.get()));
    // ReadDataAt into a level-2 message of a subtree 63 levels high.
    ScopedMsg hLevel2(0);
    // This is the top of the h62 copy, at level 2 inside hHolder. The message read from hTop is 63
    // levels high, so it would reach 2+63 = 65.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hLevel1.get(), 1, 0, hLevel2.ptr()));
    EXPECT_EQ(ORVA_MSG_E_TOO_LARGE, ORVA_Msg_ReadDataAt(hTop.get(), 1, 0, hLevel2.ptr()));
    EXPECT_EQ(1u, CountOf(hLevel2.get(), 1)); // unchanged

    // The deepest legal tree serialises and loads back.
    std::vector<uint8_t> bytes = SerialisedBytes(h64.get());
    ScopedMsg hLoaded(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Load(hLoaded.get(), bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(bytes, SerialisedBytes(hLoaded.get()));
    // ... but not into a nested message, where it would end one level too deep.
    EXPECT_EQ(ORVA_MSG_E_BAD_FORMAT, ORVA_Msg_Load(hLevel1.get(), bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// Every function, with each kind of bad handle and with null out pointers.
TEST(MsgHandles, InvalidHandlesAndNullPointersAreRefusedEverywhere) {
    ScopedMsg hLive(1);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(hLive.get(), 1, 1));
    ScopedMsg hNested(2);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hLive.get(), hNested.get()));
    MsgDataHandle hStale{};
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(1, &hStale));
    const MsgDataHandle hStaleCopy = hStale;
    ORVA_Msg_DestroyDataHandle(&hStale);
    // Destroy emptied the variable, so the old value is put back; otherwise this would just repeat
    // the empty case.
    hStale = hStaleCopy;

    // The low 32 bits of a reference select the slot and the high 32 bits the generation. Adding
    // 1ull << 32 therefore keeps a live slot and changes its generation alone, which must be
    // enough for a refusal.
    std::vector<std::pair<std::string, MsgDataHandle>> bad = {
        {"empty", MsgDataHandle{}},
        {"stale", hStale},
        {"live ref, wrong tag", MsgDataHandle{hLive.get().uiTag ^ 1u, 0, hLive.get().ullRef}},
        {"live ref, reserved set", MsgDataHandle{hLive.get().uiTag, 1, hLive.get().ullRef}},
        // (ref + 1 could be another live handle; these slots are not.)
        {"slot never handed out", MsgDataHandle{hLive.get().uiTag, 0, (1ull << 32) | 900u}},
        {"slot of an unallocated chunk", MsgDataHandle{hLive.get().uiTag, 0, (1ull << 32) | 0x00FFFF00u}},
        {"slot past the table", MsgDataHandle{hLive.get().uiTag, 0, (1ull << 32) | 0x7FFFFFFFu}},
        {"live tag, other generation", MsgDataHandle{hLive.get().uiTag, 0, hLive.get().ullRef + (1ull << 32)}},
    };
    // The fixed seed gives the same handles on every run, so a failure can be repeated. The masked
    // variant leaves the generation at 0 and picks a low slot number, where slots in use are
    // likelier than with a full random value.
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 8; ++i) {
        const uint64_t ullRandom = rng();
        bad.push_back({"random " + std::to_string(i), MsgDataHandle{hLive.get().uiTag, 0, ullRandom}});
        bad.push_back({"random low " + std::to_string(i), MsgDataHandle{hLive.get().uiTag, 0, ullRandom & 0xFFFF}});
    }

    using Call = std::function<int32_t(MsgDataHandle hBad)>;
    char szBuf[8];
    char16_t wszBuf[8];
    uint32_t uiOut = 0;
    int32_t iOut = 0;
    const void* pOut = nullptr;
    // The lambdas take the handle by value, so a call that writes to its output changes a private
    // copy and the entry in bad stays as it was. The other arguments are meant to be valid, which
    // leaves the handle as the reason for a refusal.
    const std::vector<std::pair<std::string, Call>> calls = {
        {"Share", [&](MsgDataHandle b) { MsgDataHandle o{}; return ORVA_Msg_ShareDataHandle(b, &o); }},
        {"Duplicate", [&](MsgDataHandle b) { MsgDataHandle o{}; return ORVA_Msg_DuplicateDataHandle(b, &o); }},
        {"GetNameID", [&](MsgDataHandle b) { return ORVA_Msg_GetNameID(b, &uiOut); }},
        {"PutInt32", [&](MsgDataHandle b) { return ORVA_Msg_PutInt32(b, 1, 1); }},
        {"PutUInt32", [&](MsgDataHandle b) { return ORVA_Msg_PutUInt32(b, 1, 1); }},
        {"PutString", [&](MsgDataHandle b) { return ORVA_Msg_PutString(b, 1, "x", 1); }},
        {"PutWString", [&](MsgDataHandle b) { return ORVA_Msg_PutWString(b, 1, u"x", 1); }},
        {"PutBinary", [&](MsgDataHandle b) { return ORVA_Msg_PutBinary(b, 1, "x", 1); }},
        {"PutData target", [&](MsgDataHandle b) { return ORVA_Msg_PutData(b, hNested.get()); }},
        {"PutData source", [&](MsgDataHandle b) { return ORVA_Msg_PutData(hLive.get(), b); }},
        {"GetSizeOf", [&](MsgDataHandle b) { return ORVA_Msg_GetSizeOf(b, 1, &uiOut); }},
        {"GetInt32At", [&](MsgDataHandle b) { return ORVA_Msg_GetInt32At(b, 1, 0, &iOut); }},
        {"GetUInt32At", [&](MsgDataHandle b) { return ORVA_Msg_GetUInt32At(b, 1, 0, &uiOut); }},
        {"GetStringAt", [&](MsgDataHandle b) { return ORVA_Msg_GetStringAt(b, 1, 0, szBuf, 8, &uiOut); }},
        {"GetWStringAt", [&](MsgDataHandle b) { return ORVA_Msg_GetWStringAt(b, 1, 0, wszBuf, 8, &uiOut); }},
        {"GetBinaryAt", [&](MsgDataHandle b) { return ORVA_Msg_GetBinaryAt(b, 1, 0, szBuf, 8, &uiOut); }},
        {"GetDataAt parent", [&](MsgDataHandle b) { ScopedMsg o(0); return ORVA_Msg_GetDataAt(b, 2, 0, o.ptr()); }},
        {"ReadDataAt parent", [&](MsgDataHandle b) { ScopedMsg o(0); return ORVA_Msg_ReadDataAt(b, 2, 0, o.ptr()); }},
        {"GetDataAt out", [&](MsgDataHandle b) { return ORVA_Msg_GetDataAt(hLive.get(), 2, 0, &b); }},
        {"ReadDataAt out", [&](MsgDataHandle b) { return ORVA_Msg_ReadDataAt(hLive.get(), 2, 0, &b); }},
        {"GetStartAddress", [&](MsgDataHandle b) { return ORVA_Msg_GetStartAddress(b, &pOut); }},
        {"GetDataLen", [&](MsgDataHandle b) { return ORVA_Msg_GetDataLen(b, &uiOut); }},
        {"Load", [&](MsgDataHandle b) {
             // Real bytes from a valid message, so that the refusal cannot come from the data.
             const std::vector<uint8_t> bytes = SerialisedBytes(hNested.get());
             return ORVA_Msg_Load(b, bytes.data(), static_cast<uint32_t>(bytes.size()));
         }},
        {"Destroy", [&](MsgDataHandle b) {
             // Translates Destroy's results for the common loop, which expects INVALIDARG. For an
             // empty handle, success is turned into INVALIDARG and anything else into OK. For the
             // others, a handle that was altered gives OK, so that the loop reports it.
             const MsgDataHandle before = b;
             int32_t iRet = ORVA_Msg_DestroyDataHandle(&b);
             // An empty handle is a no-op success; anything else is refused untouched.
             if (before.ullRef == 0) return iRet == ORVA_MSG_OK ? ORVA_MSG_E_INVALIDARG : ORVA_MSG_OK;
             return SameHandle(before, b) ? iRet : ORVA_MSG_OK;
         }},
    };
    const std::vector<uint8_t> liveBefore = SerialisedBytes(hLive.get());
    for (const auto& call : calls) {
        // Runs each of the 24 calls with each of the 24 handles, 8 listed and 16 random, 576 in
        // total. The trace names the pair that failed.
        for (const auto& b : bad) {
            SCOPED_TRACE(call.first + " with " + b.first + " handle");
            EXPECT_EQ(ORVA_MSG_E_INVALIDARG, call.second(b.second));
        }
    }
    EXPECT_EQ(liveBefore, SerialisedBytes(hLive.get())); // no refused call changed the live message

    // Null pointers with a live handle.
    const MsgDataHandle h = hLive.get();
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_CreateDataHandle(1, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_DestroyDataHandle(nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_ShareDataHandle(h, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_DuplicateDataHandle(h, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetNameID(h, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetSizeOf(h, 1, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetInt32At(h, 1, 0, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetUInt32At(h, 1, 0, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetDataAt(h, 2, 0, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_ReadDataAt(h, 2, 0, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetStartAddress(h, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetDataLen(h, nullptr));
    // A null buffer is refused with a length of 0 as well as 20: an empty length does not excuse
    // the missing pointer. The comparison after it shows that the live message kept its contents.
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_Load(h, nullptr, 20));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_Load(h, nullptr, 0));
    EXPECT_EQ(liveBefore, SerialisedBytes(hLive.get()));
}

} // namespace
