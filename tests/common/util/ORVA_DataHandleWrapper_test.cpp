// Tests of the owning message wrapper: its layout seen by other modules, its
// read cursor per nested message name, and its single release.
#include "ORVA_DataHandleWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ORVA_Msg.h"

namespace {

constexpr uint32_t kParentName = 0x70003;
constexpr uint32_t kChildName = 0x70002;
constexpr uint32_t kOtherName = 0x70004;
constexpr uint32_t kFieldValue = 0x21;

void PutChild(MsgDataHandle hParent, uint32_t uiName, uint32_t uiValue) {
    MsgDataHandle hChild{};
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(uiName, &hChild), ORVA_MSG_OK);
    ASSERT_EQ(ORVA_Msg_PutUInt32(hChild, kFieldValue, uiValue), ORVA_MSG_OK);
    ASSERT_EQ(ORVA_Msg_PutData(hParent, hChild), ORVA_MSG_OK);
    ASSERT_EQ(ORVA_Msg_DestroyDataHandle(&hChild), ORVA_MSG_OK);
}

// Reads the next child of uiName into a fresh message; returns the result and
// the child's value (0 when the read failed).
int32_t ReadChild(ORVA_DataHandleWrapper& wrapper, uint32_t uiName, uint32_t& uiValue) {
    ORVA_DataHandleWrapper out;
    EXPECT_EQ(ORVA_Msg_CreateDataHandle(0, &out.m_hData), ORVA_MSG_OK);
    const int32_t iRet = wrapper.ReadNext(uiName, &out.m_hData);
    uiValue = 0;
    if (iRet >= 0) {
        EXPECT_EQ(ORVA_Msg_GetUInt32At(out.m_hData, kFieldValue, 0, &uiValue), ORVA_MSG_OK);
    }
    return iRet;
}

class WrapperTest : public ::testing::Test {
protected:
    WrapperTest() { EXPECT_EQ(ORVA_Msg_CreateDataHandle(kParentName, &m_Wrapper.m_hData), ORVA_MSG_OK); }
    ORVA_DataHandleWrapper m_Wrapper;
};

TEST_F(WrapperTest, ReadNextWalksTheNestedMessagesOfOneName) {
    PutChild(m_Wrapper.m_hData, kChildName, 10);
    PutChild(m_Wrapper.m_hData, kOtherName, 99);
    PutChild(m_Wrapper.m_hData, kChildName, 20);
    uint32_t uiValue = 0;
    EXPECT_EQ(m_Wrapper.ReadPosition(kChildName), 0u);
    EXPECT_GE(ReadChild(m_Wrapper, kChildName, uiValue), 0);
    EXPECT_EQ(uiValue, 10u);
    EXPECT_GE(ReadChild(m_Wrapper, kChildName, uiValue), 0);
    EXPECT_EQ(uiValue, 20u);
    EXPECT_LT(ReadChild(m_Wrapper, kChildName, uiValue), 0);
    EXPECT_EQ(m_Wrapper.ReadPosition(kChildName), 2u);
    // A failed read does not move the cursor; the next one fails the same way.
    EXPECT_LT(ReadChild(m_Wrapper, kChildName, uiValue), 0);
    EXPECT_EQ(m_Wrapper.ReadPosition(kChildName), 2u);
    // Each name has a cursor of its own.
    EXPECT_EQ(m_Wrapper.ReadPosition(kOtherName), 0u);
    EXPECT_GE(ReadChild(m_Wrapper, kOtherName, uiValue), 0);
    EXPECT_EQ(uiValue, 99u);
    EXPECT_EQ(m_Wrapper.ReadPosition(kOtherName), 1u);
}

TEST_F(WrapperTest, ReadNextRejectsANullOutHandle) {
    PutChild(m_Wrapper.m_hData, kChildName, 10);
    EXPECT_EQ(m_Wrapper.ReadNext(kChildName, nullptr), ORVA_MSG_E_INVALIDARG);
    EXPECT_EQ(m_Wrapper.ReadPosition(kChildName), 0u);
}

// Other modules read the handle at byte 8 of the object, after the table of
// virtual operations.
TEST(WrapperLayoutTest, HandleSitsAtByteEight) {
    auto spWrapper = std::make_unique<ORVA_DataHandleWrapper>();
    const char* pObject = reinterpret_cast<const char*>(spWrapper.get());
    const char* pHandle = reinterpret_cast<const char*>(&spWrapper->m_hData);
    EXPECT_EQ(pHandle - pObject, 8);
    MsgDataHandle hZero{};
    EXPECT_EQ(std::memcmp(pObject + 8, &hZero, sizeof hZero), 0); // empty at construction

    ASSERT_EQ(ORVA_Msg_CreateDataHandle(kParentName, &spWrapper->m_hData), ORVA_MSG_OK);
    MsgDataHandle hSeen;
    std::memcpy(&hSeen, pObject + 8, sizeof hSeen);
    uint32_t uiName = 0;
    EXPECT_EQ(ORVA_Msg_GetNameID(hSeen, &uiName), ORVA_MSG_OK);
    EXPECT_EQ(uiName, kParentName);
}

TEST(WrapperLifetimeTest, DestructionReleasesTheHandleOnce) {
    MsgDataHandle hOwned{};
    MsgDataHandle hOther{};
    {
        ORVA_DataHandleWrapper wrapper;
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(kParentName, &wrapper.m_hData), ORVA_MSG_OK);
        ASSERT_EQ(ORVA_Msg_ShareDataHandle(wrapper.m_hData, &hOther), ORVA_MSG_OK);
        hOwned = wrapper.m_hData;
    }
    uint32_t uiName = 0;
    // The wrapper's handle is gone ...
    EXPECT_EQ(ORVA_Msg_GetNameID(hOwned, &uiName), ORVA_MSG_E_INVALIDARG);
    EXPECT_EQ(ORVA_Msg_DestroyDataHandle(&hOwned), ORVA_MSG_E_INVALIDARG);
    // ... but only its own reference went with it.
    EXPECT_EQ(ORVA_Msg_GetNameID(hOther, &uiName), ORVA_MSG_OK);
    EXPECT_EQ(uiName, kParentName);
    EXPECT_EQ(ORVA_Msg_DestroyDataHandle(&hOther), ORVA_MSG_OK);
}

TEST(WrapperLifetimeTest, SharedInHandleIsReleasedByTheWrapper) {
    MsgDataHandle hSource{};
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(kParentName, &hSource), ORVA_MSG_OK);
    MsgDataHandle hShared{};
    {
        ORVA_DataHandleWrapper wrapper;
        ASSERT_EQ(ORVA_Msg_ShareDataHandle(hSource, &wrapper.m_hData), ORVA_MSG_OK);
        hShared = wrapper.m_hData;
        ASSERT_EQ(ORVA_Msg_PutUInt32(wrapper.m_hData, kFieldValue, 5), ORVA_MSG_OK);
    }
    uint32_t uiName = 0;
    EXPECT_EQ(ORVA_Msg_GetNameID(hShared, &uiName), ORVA_MSG_E_INVALIDARG);
    uint32_t uiValue = 0;
    EXPECT_EQ(ORVA_Msg_GetUInt32At(hSource, kFieldValue, 0, &uiValue), ORVA_MSG_OK);
    EXPECT_EQ(uiValue, 5u);
    EXPECT_EQ(ORVA_Msg_DestroyDataHandle(&hSource), ORVA_MSG_OK);
}

TEST(WrapperLifetimeTest, EmptyWrapperDestroysNothing) {
    // Nothing to assert beyond a clean exit under the sanitizers.
    ORVA_DataHandleWrapper wrapper;
    EXPECT_EQ(wrapper.ReadPosition(kChildName), 0u);
    MsgDataHandle hOut{};
    EXPECT_EQ(wrapper.ReadNext(kChildName, &hOut), ORVA_MSG_E_INVALIDARG);
}

} // namespace
