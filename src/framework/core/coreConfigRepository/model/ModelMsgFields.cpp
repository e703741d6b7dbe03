// ModelMsgFields.cpp - tolerant field readers of the command model.
#include "model/ModelMsgFields.h"

#include <new>
#include <stdexcept>

namespace orva_model {

bool ReadUInt32Field(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, uint32_t& uiOut) {
    uint32_t uiValue = 0;
    if (ORVA_Msg_GetUInt32At(h, uiFieldID, uiIndex, &uiValue) >= 0) {
        uiOut = uiValue;
        return true;
    }
    int32_t iValue = 0;
    if (ORVA_Msg_GetInt32At(h, uiFieldID, uiIndex, &iValue) >= 0) {
        uiOut = static_cast<uint32_t>(iValue);
        return true;
    }
    return false;
}

bool ReadInt32Field(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, int32_t& iOut) {
    int32_t iValue = 0;
    if (ORVA_Msg_GetInt32At(h, uiFieldID, uiIndex, &iValue) >= 0) {
        iOut = iValue;
        return true;
    }
    uint32_t uiValue = 0;
    if (ORVA_Msg_GetUInt32At(h, uiFieldID, uiIndex, &uiValue) >= 0) {
        iOut = static_cast<int32_t>(uiValue);
        return true;
    }
    return false;
}

namespace {

// Length query, then one fetch into a buffer one longer (the library writes a
// terminator). The text may hold NUL characters, so the length from the
// query, not the terminator, bounds what is kept.
template <typename CharT, typename Getter>
bool ReadTextField(MsgDataHandle h, uint32_t uiFieldID, std::basic_string<CharT>& out, Getter getter) {
    uint32_t uiLength = 0;
    if (getter(h, uiFieldID, 0, nullptr, 0, &uiLength) < 0) return false;
    if (uiLength == 0) {
        out.clear();
        return true;
    }
    try {
        std::basic_string<CharT> text(static_cast<size_t>(uiLength) + 1, CharT(0));
        uint32_t uiGot = 0;
        if (getter(h, uiFieldID, 0, &text[0], uiLength + 1, &uiGot) < 0) return false;
        text.resize(uiGot <= uiLength ? uiGot : uiLength);
        out.swap(text);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

} // namespace

bool ReadWStringField(MsgDataHandle h, uint32_t uiFieldID, std::u16string& wstrOut) {
    return ReadTextField<char16_t>(h, uiFieldID, wstrOut, ORVA_Msg_GetWStringAt);
}

bool ReadStringField(MsgDataHandle h, uint32_t uiFieldID, std::string& strOut) {
    return ReadTextField<char>(h, uiFieldID, strOut, ORVA_Msg_GetStringAt);
}

bool FetchNested(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, ORVA_DataHandleWrapper& out) {
    // GetDataAt needs a message of the caller's to re-point; use a scratch one
    // so that `out` stays as it was when there is nothing to fetch.
    MsgDataHandle hScratch{};
    if (ORVA_Msg_CreateDataHandle(0, &hScratch) < 0) return false;
    if (ORVA_Msg_GetDataAt(h, uiNameID, uiIndex, &hScratch) < 0) {
        ORVA_Msg_DestroyDataHandle(&hScratch);
        return false;
    }
    ReplaceHandle(out, hScratch);
    return true;
}

void ReplaceHandle(ORVA_DataHandleWrapper& target, MsgDataHandle& hNew) {
    if (target.m_hData.ullRef != 0) ORVA_Msg_DestroyDataHandle(&target.m_hData);
    target.m_hData = hNew;
    hNew = MsgDataHandle{};
}

} // namespace orva_model
