// OrvaContextMsg.cpp - writing and reading the context record's message form.
//
// Nested groups are appended by copy (ORVA_Msg_PutData), so each group is
// built complete, innermost first, before it is put into its parent. They are
// read as copies too (ORVA_Msg_ReadDataAt), into two scratch messages taken
// in turn, each level copied out of the one above: reading a record makes
// two messages whatever its depth, and hands out none of the group's.
#include "model/OrvaContextMsg.h"

#include <cstring>
#include <string>

#include "model/ConfigModelIDs.h"
#include "model/ModelMsgFields.h"
#include "model/ScopedMsgHandle.h"
#include "ORVA_DataHandleWrapper.h"
#include "OrvaResult.h"

namespace {

template <typename CharT, size_t N>
uint32_t BoundedLength(const CharT (&field)[N]) {
    uint32_t uiLength = 0;
    while (uiLength < N && field[uiLength] != CharT(0)) ++uiLength;
    return uiLength;
}

// Reads a text truncated to its field and terminated. A text that fits is
// read straight into the field (the library writes the terminator; the
// field is zero already); a longer one through a copy of the whole text.
template <typename CharT, size_t N, typename Getter, typename ReadWhole>
void ReadTextInto(MsgDataHandle h, uint32_t uiFieldID, CharT (&field)[N], Getter getter, ReadWhole readWhole) {
    uint32_t uiLength = 0;
    if (getter(h, uiFieldID, 0, field, N, &uiLength) != ORVA_MSG_E_BUFFER_TOO_SMALL) return; // read, absent or mistyped
    std::basic_string<CharT> text;
    if (!readWhole(h, uiFieldID, text)) return;
    const size_t uiCopy = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), uiCopy * sizeof(CharT));
    field[uiCopy] = CharT(0);
}

template <size_t N>
void ReadNarrowField(MsgDataHandle h, uint32_t uiFieldID, char (&field)[N]) {
    ReadTextInto(h, uiFieldID, field, ORVA_Msg_GetStringAt, orva_model::ReadStringField);
}

template <size_t N>
void ReadWideField(MsgDataHandle h, uint32_t uiFieldID, char16_t (&field)[N]) {
    ReadTextInto(h, uiFieldID, field, ORVA_Msg_GetWStringAt, orva_model::ReadWStringField);
}

void ReadNumberField(MsgDataHandle h, uint32_t uiFieldID, uint32_t& uiField) {
    (void)orva_model::ReadUInt32Field(h, uiFieldID, 0, uiField); // absent: the field stays 0
}

// Keeps the first failed put's code; every put is made regardless.
class PutResults {
public:
    void operator()(int32_t iResult) {
        if (iResult < 0 && m_iFirstFailure >= 0) m_iFirstFailure = iResult;
    }
    int32_t FirstFailure() const { return m_iFirstFailure; }

private:
    int32_t m_iFirstFailure = ORVA_MSG_OK;
};

template <size_t N>
int32_t PutNarrowField(MsgDataHandle h, uint32_t uiFieldID, const char (&field)[N]) {
    return ORVA_Msg_PutString(h, uiFieldID, field, BoundedLength(field));
}

// The written form, in order, into hGroup; *pPuts gets the result of every
// put. 0x20FF0000, or 0xE0FF0007 when hGroup is empty or a builder of a
// nested group cannot be created (nothing written then).
int32_t WriteForm(const ORVA_Context& context, MsgDataHandle hGroup, PutResults* pPuts) {
    if (hGroup.ullRef == 0) return ORVA_E_REFUSED;
    ORVA_DataHandleWrapper numbers, product, detail;
    if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_NUMBERS, &numbers.m_hData) < 0 ||
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_PRODUCT, &product.m_hData) < 0 ||
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_DETAIL, &detail.m_hData) < 0) {
        return ORVA_E_REFUSED;
    }
    PutResults& put = *pPuts;
    put(ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER2, context.uiNumber2));
    put(ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER3, context.uiNumber3));
    put(ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER4, context.uiNumber4));

    put(ORVA_Msg_PutUInt32(product.m_hData, ID_DATA_CONTEXT_NUMBER1, context.uiNumber1));
    put(ORVA_Msg_PutWString(product.m_hData, ID_DATA_CONTEXT_PRODUCT_ID, context.wszProductID,
                            BoundedLength(context.wszProductID)));
    put(ORVA_Msg_PutData(product.m_hData, numbers.m_hData));

    put(PutNarrowField(detail.m_hData, ID_DATA_CONTEXT_TEXT1, context.szText1));
    put(PutNarrowField(detail.m_hData, ID_DATA_CONTEXT_TEXT2, context.szText2));
    put(ORVA_Msg_PutData(detail.m_hData, product.m_hData));

    put(PutNarrowField(hGroup, ID_DATA_CONTEXT_ID, context.szContextID));
    put(ORVA_Msg_PutData(hGroup, detail.m_hData));
    return ORVA_S_OK;
}

// Reads the record from the group hGroup, going down through the scratch
// messages hA and hB, either of which may be hGroup itself (its content is
// then replaced once its own elements are read).
void ReadLevels(MsgDataHandle hGroup, MsgDataHandle hA, MsgDataHandle hB, ORVA_Context& context) {
    std::memset(&context, 0, sizeof(context));
    ReadNarrowField(hGroup, ID_DATA_CONTEXT_ID, context.szContextID);

    MsgDataHandle ahScratch[2] = {hA, hB};
    int iNext = hGroup.ullRef == hA.ullRef ? 1 : 0;
    MsgDataHandle hLevel = hGroup;
    auto down = [&](uint32_t uiGroupID) {
        if (ORVA_Msg_ReadDataAt(hLevel, uiGroupID, 0, &ahScratch[iNext]) < 0) return false;
        hLevel = ahScratch[iNext];
        iNext ^= 1;
        return true;
    };
    if (!down(ID_GROUP_CONTEXT_DETAIL)) return;
    ReadNarrowField(hLevel, ID_DATA_CONTEXT_TEXT1, context.szText1);
    ReadNarrowField(hLevel, ID_DATA_CONTEXT_TEXT2, context.szText2);

    if (!down(ID_GROUP_CONTEXT_PRODUCT)) return;
    ReadNumberField(hLevel, ID_DATA_CONTEXT_NUMBER1, context.uiNumber1);
    ReadWideField(hLevel, ID_DATA_CONTEXT_PRODUCT_ID, context.wszProductID);

    if (!down(ID_GROUP_CONTEXT_NUMBERS)) return;
    ReadNumberField(hLevel, ID_DATA_CONTEXT_NUMBER2, context.uiNumber2);
    ReadNumberField(hLevel, ID_DATA_CONTEXT_NUMBER3, context.uiNumber3);
    ReadNumberField(hLevel, ID_DATA_CONTEXT_NUMBER4, context.uiNumber4);
}

} // namespace

int32_t WriteOrvaContext(const ORVA_Context& context, MsgDataHandle hGroup) {
    // Only a missing builder is reported, as callers have always been
    // answered.
    PutResults puts;
    return WriteForm(context, hGroup, &puts);
}

void ReadOrvaContext(MsgDataHandle hGroup, ORVA_Context& context) {
    ScopedMsgHandle a, b;
    if (ORVA_Msg_CreateDataHandle(0, &a.Get()) < 0 || ORVA_Msg_CreateDataHandle(0, &b.Get()) < 0) {
        // The nested groups cannot be read: they stay zero, as when absent.
        std::memset(&context, 0, sizeof(context));
        ReadNarrowField(hGroup, ID_DATA_CONTEXT_ID, context.szContextID);
        return;
    }
    ReadLevels(hGroup, a.Get(), b.Get(), context);
}

void ReadOrvaContextBytes(const void* pBytes, uint32_t uiByteCount, ORVA_Context& context) {
    std::memset(&context, 0, sizeof(context));
    ScopedMsgHandle a, b;
    if (ORVA_Msg_CreateDataHandle(0, &a.Get()) < 0 || ORVA_Msg_CreateDataHandle(0, &b.Get()) < 0) return;
    if (pBytes == nullptr || ORVA_Msg_Load(a.Get(), pBytes, uiByteCount) < 0) return;
    ReadLevels(a.Get(), a.Get(), b.Get(), context);
}

int32_t PutOrvaContextGroup(MsgDataHandle hParent, uint32_t uiGroupID, const ORVA_Context& context, bool* pbWhole) {
    if (pbWhole != nullptr) *pbWhole = false;
    if (hParent.ullRef == 0) return ORVA_E_REFUSED;
    ORVA_DataHandleWrapper group;
    if (ORVA_Msg_CreateDataHandle(uiGroupID, &group.m_hData) < 0) return ORVA_E_REFUSED;
    PutResults puts;
    int32_t iRetCode = WriteForm(context, group.m_hData, &puts);
    if (OrvaFailed(iRetCode)) return iRetCode;
    puts(ORVA_Msg_PutData(hParent, group.m_hData));
    if (pbWhole != nullptr) *pbWhole = puts.FirstFailure() >= 0;
    return ORVA_S_OK;
}

int32_t GetOrvaContextGroup(MsgDataHandle hParent, uint32_t uiGroupID, ORVA_Context& context) {
    // The group itself is read as a copy too, into the first scratch message.
    ScopedMsgHandle a, b;
    if (ORVA_Msg_CreateDataHandle(0, &a.Get()) < 0 || ORVA_Msg_CreateDataHandle(0, &b.Get()) < 0 ||
        ORVA_Msg_ReadDataAt(hParent, uiGroupID, 0, &a.Get()) < 0) {
        std::memset(&context, 0, sizeof(context));
        return ORVA_E_FAIL;
    }
    ReadLevels(a.Get(), a.Get(), b.Get(), context);
    return ORVA_S_OK;
}
