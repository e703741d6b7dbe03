// OrvaContextMsg.cpp - writing and reading the context record's message form.
//
// Nested groups are appended by copy (ORVA_Msg_PutData), so each group is
// built complete, innermost first, before it is put into its parent.
#include "model/OrvaContextMsg.h"

#include <cstring>
#include <string>

#include "model/ConfigModelIDs.h"
#include "model/ModelMsgFields.h"
#include "ORVA_DataHandleWrapper.h"
#include "OrvaResult.h"

namespace {

template <typename CharT, size_t N>
uint32_t BoundedLength(const CharT (&field)[N]) {
    uint32_t uiLength = 0;
    while (uiLength < N && field[uiLength] != CharT(0)) ++uiLength;
    return uiLength;
}

template <size_t N>
void PutNarrowField(MsgDataHandle h, uint32_t uiFieldID, const char (&field)[N]) {
    ORVA_Msg_PutString(h, uiFieldID, field, BoundedLength(field));
}

template <size_t N>
void ReadNarrowField(MsgDataHandle h, uint32_t uiFieldID, char (&field)[N]) {
    std::string strText;
    if (!orva_model::ReadStringField(h, uiFieldID, strText)) return;
    const size_t uiCopy = strText.size() < N - 1 ? strText.size() : N - 1;
    std::memcpy(field, strText.data(), uiCopy);
    field[uiCopy] = '\0';
}

template <size_t N>
void ReadWideField(MsgDataHandle h, uint32_t uiFieldID, char16_t (&field)[N]) {
    std::u16string wstrText;
    if (!orva_model::ReadWStringField(h, uiFieldID, wstrText)) return;
    const size_t uiCopy = wstrText.size() < N - 1 ? wstrText.size() : N - 1;
    std::memcpy(field, wstrText.data(), uiCopy * sizeof(char16_t));
    field[uiCopy] = u'\0';
}

void ReadNumberField(MsgDataHandle h, uint32_t uiFieldID, uint32_t& uiField) {
    (void)orva_model::ReadUInt32Field(h, uiFieldID, 0, uiField); // absent: the field stays 0
}

} // namespace

int32_t WriteOrvaContext(const ORVA_Context& context, MsgDataHandle hGroup) {
    if (hGroup.ullRef == 0) return ORVA_E_REFUSED;
    ORVA_DataHandleWrapper numbers, product, detail;
    if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_NUMBERS, &numbers.m_hData) < 0 ||
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_PRODUCT, &product.m_hData) < 0 ||
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_DETAIL, &detail.m_hData) < 0) {
        return ORVA_E_REFUSED;
    }
    ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER2, context.uiNumber2);
    ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER3, context.uiNumber3);
    ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER4, context.uiNumber4);

    ORVA_Msg_PutUInt32(product.m_hData, ID_DATA_CONTEXT_NUMBER1, context.uiNumber1);
    ORVA_Msg_PutWString(product.m_hData, ID_DATA_CONTEXT_PRODUCT_ID, context.wszProductID,
                        BoundedLength(context.wszProductID));
    ORVA_Msg_PutData(product.m_hData, numbers.m_hData);

    PutNarrowField(detail.m_hData, ID_DATA_CONTEXT_TEXT1, context.szText1);
    PutNarrowField(detail.m_hData, ID_DATA_CONTEXT_TEXT2, context.szText2);
    ORVA_Msg_PutData(detail.m_hData, product.m_hData);

    PutNarrowField(hGroup, ID_DATA_CONTEXT_ID, context.szContextID);
    ORVA_Msg_PutData(hGroup, detail.m_hData);
    return ORVA_S_OK;
}

void ReadOrvaContext(MsgDataHandle hGroup, ORVA_Context& context) {
    std::memset(&context, 0, sizeof(context));
    ReadNarrowField(hGroup, ID_DATA_CONTEXT_ID, context.szContextID);

    ORVA_DataHandleWrapper detail;
    if (!orva_model::FetchNested(hGroup, ID_GROUP_CONTEXT_DETAIL, 0, detail)) return;
    ReadNarrowField(detail.m_hData, ID_DATA_CONTEXT_TEXT1, context.szText1);
    ReadNarrowField(detail.m_hData, ID_DATA_CONTEXT_TEXT2, context.szText2);

    ORVA_DataHandleWrapper product;
    if (!orva_model::FetchNested(detail.m_hData, ID_GROUP_CONTEXT_PRODUCT, 0, product)) return;
    ReadNumberField(product.m_hData, ID_DATA_CONTEXT_NUMBER1, context.uiNumber1);
    ReadWideField(product.m_hData, ID_DATA_CONTEXT_PRODUCT_ID, context.wszProductID);

    ORVA_DataHandleWrapper numbers;
    if (!orva_model::FetchNested(product.m_hData, ID_GROUP_CONTEXT_NUMBERS, 0, numbers)) return;
    ReadNumberField(numbers.m_hData, ID_DATA_CONTEXT_NUMBER2, context.uiNumber2);
    ReadNumberField(numbers.m_hData, ID_DATA_CONTEXT_NUMBER3, context.uiNumber3);
    ReadNumberField(numbers.m_hData, ID_DATA_CONTEXT_NUMBER4, context.uiNumber4);
}

int32_t PutOrvaContextGroup(MsgDataHandle hParent, uint32_t uiGroupID, const ORVA_Context& context) {
    if (hParent.ullRef == 0) return ORVA_E_REFUSED;
    ORVA_DataHandleWrapper group;
    if (ORVA_Msg_CreateDataHandle(uiGroupID, &group.m_hData) < 0) return ORVA_E_REFUSED;
    int32_t iRetCode = WriteOrvaContext(context, group.m_hData);
    if (OrvaFailed(iRetCode)) return iRetCode;
    ORVA_Msg_PutData(hParent, group.m_hData);
    return ORVA_S_OK;
}

int32_t GetOrvaContextGroup(MsgDataHandle hParent, uint32_t uiGroupID, ORVA_Context& context) {
    ORVA_DataHandleWrapper group;
    if (!orva_model::FetchNested(hParent, uiGroupID, 0, group)) {
        std::memset(&context, 0, sizeof(context));
        return ORVA_E_FAIL;
    }
    ReadOrvaContext(group.m_hData, context);
    return ORVA_S_OK;
}
