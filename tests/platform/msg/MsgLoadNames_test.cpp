// The loader accepts a nested message only under the field that is its own
// name ID: the one form a sequence of puts can make. A message whose nested
// name was changed in the bytes is refused instead of being kept where no
// reader fetching it by name would find it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ORVA_Msg.h"

namespace {

constexpr uint32_t kNested = 0x70005;

std::string Serialise(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    EXPECT_EQ(ORVA_Msg_GetStartAddress(h, &pStart), ORVA_MSG_OK);
    EXPECT_EQ(ORVA_Msg_GetDataLen(h, &uiLength), ORVA_MSG_OK);
    return std::string(static_cast<const char*>(pStart), uiLength);
}

TEST(MsgLoadNamesTest, ANestedMessageUnderAnotherFieldIsRefused) {
    MsgDataHandle hRoot{};
    MsgDataHandle hNested{};
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(0x70002, &hRoot), ORVA_MSG_OK);
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(kNested, &hNested), ORVA_MSG_OK);
    ASSERT_EQ(ORVA_Msg_PutInt32(hNested, 1, 7), ORVA_MSG_OK);
    ASSERT_EQ(ORVA_Msg_PutData(hRoot, hNested), ORVA_MSG_OK);
    const std::string strBytes = Serialise(hRoot);

    // The name ID appears twice: as the field, then as the nested name.
    const char kName[] = {0x05, 0x00, 0x07, 0x00};
    const size_t uiField = strBytes.find(std::string(kName, 4));
    ASSERT_NE(uiField, std::string::npos);
    const size_t uiName = strBytes.find(std::string(kName, 4), uiField + 4);
    ASSERT_NE(uiName, std::string::npos);

    MsgDataHandle hLoaded{};
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(0, &hLoaded), ORVA_MSG_OK);
    EXPECT_EQ(ORVA_Msg_Load(hLoaded, strBytes.data(), static_cast<uint32_t>(strBytes.size())), ORVA_MSG_OK);

    std::string strRenamed = strBytes;
    strRenamed[uiName + 2] = 0x27; // 0x270005
    EXPECT_EQ(ORVA_Msg_Load(hLoaded, strRenamed.data(), static_cast<uint32_t>(strRenamed.size())),
              ORVA_MSG_E_BAD_FORMAT);

    EXPECT_EQ(ORVA_Msg_DestroyDataHandle(&hLoaded), ORVA_MSG_OK);
    EXPECT_EQ(ORVA_Msg_DestroyDataHandle(&hNested), ORVA_MSG_OK);
    EXPECT_EQ(ORVA_Msg_DestroyDataHandle(&hRoot), ORVA_MSG_OK);
}

} // namespace
