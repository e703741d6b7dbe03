// ModelTestSupport.h - small helpers shared by the command model's tests.
#ifndef ORVA_MODEL_TEST_SUPPORT_H
#define ORVA_MODEL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"

// A wrapper holding a new message named uiNameID.
inline void CreateMsg(ORVA_DataHandleWrapper& w, uint32_t uiNameID) {
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(uiNameID, &w.m_hData), ORVA_MSG_OK);
}

// The serialised bytes of a message: two messages with the same bytes hold
// the same name, fields, field order and values.
inline std::string MsgBytes(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetStartAddress(h, &pStart) < 0 || ORVA_Msg_GetDataLen(h, &uiLength) < 0) return std::string();
    return std::string(static_cast<const char*>(pStart), uiLength);
}

inline uint32_t NameOf(MsgDataHandle h) {
    uint32_t uiNameID = 0xFFFFFFFF;
    ORVA_Msg_GetNameID(h, &uiNameID);
    return uiNameID;
}

inline uint32_t CountOf(MsgDataHandle h, uint32_t uiFieldID) {
    uint32_t uiCount = 0xFFFFFFFF;
    ORVA_Msg_GetSizeOf(h, uiFieldID, &uiCount);
    return uiCount;
}

inline std::u16string WStringAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex = 0) {
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetWStringAt(h, uiFieldID, uiIndex, nullptr, 0, &uiLength) < 0) return u"<absent>";
    std::u16string text(uiLength + 1, u'\0');
    ORVA_Msg_GetWStringAt(h, uiFieldID, uiIndex, &text[0], uiLength + 1, &uiLength);
    text.resize(uiLength);
    return text;
}

inline std::string StringAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex = 0) {
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetStringAt(h, uiFieldID, uiIndex, nullptr, 0, &uiLength) < 0) return "<absent>";
    std::string text(uiLength + 1, '\0');
    ORVA_Msg_GetStringAt(h, uiFieldID, uiIndex, &text[0], uiLength + 1, &uiLength);
    text.resize(uiLength);
    return text;
}

#endif // ORVA_MODEL_TEST_SUPPORT_H
