// ContextGroupBytes.cpp - a context group kept as its serialised bytes.
#include "model/ContextGroupBytes.h"

#include "model/ConfigModelIDs.h"
#include "model/OrvaContextMsg.h"
#include "model/ScopedMsgHandle.h"
#include "OrvaResult.h"

namespace {

// Thrown while the zero record's form cannot be made, so that the function
// static is initialised again on the next call.
struct FormNotMade {};

ContextGroupBytes MakeZeroBatchContext() {
    ORVA_Context zero;
    std::memset(&zero, 0, sizeof(zero));
    // The group is written into a parent and copied out of it, exactly as a
    // reply carries it; every put checked, since a form missing an element
    // would be passed on for good.
    ScopedMsgHandle parent;
    ContextGroupBytes bytes;
    bool bWhole = false;
    if (ORVA_Msg_CreateDataHandle(0, &parent.Get()) < 0 ||
        OrvaFailed(PutOrvaContextGroup(parent.Get(), ID_GROUP_BATCH_CONTEXT, zero, &bWhole)) || !bWhole ||
        bytes.CopyFrom(parent.Get(), ID_GROUP_BATCH_CONTEXT) != ContextGroupBytes::ECopy::kCopied) {
        throw FormNotMade();
    }
    return bytes;
}

} // namespace

ContextGroupBytes::ECopy ContextGroupBytes::CopyFrom(MsgDataHandle hParent, uint32_t uiGroupID) {
    uint32_t uiSize = 0;
    const int32_t iRet = ORVA_Msg_GetSerialisedAt(hParent, uiGroupID, 0, m_aBytes, kMaxBytes, &uiSize);
    if (iRet >= 0) {
        m_uiSize = uiSize;
        return ECopy::kCopied;
    }
    // What GetDataAt would not hand out either reads as no group; a group
    // that is there but too large for the buffer is read the usual way.
    if (iRet == ORVA_MSG_E_BUFFER_TOO_SMALL || iRet == ORVA_MSG_E_TOO_LARGE) return ECopy::kTooLarge;
    return ECopy::kAbsent;
}

int32_t ContextGroupBytes::PutInto(MsgDataHandle hTarget) const {
    return ORVA_Msg_PutSerialised(hTarget, m_aBytes, m_uiSize);
}

void ContextGroupBytes::ReadRecord(ORVA_Context& context) const { ReadOrvaContextBytes(m_aBytes, m_uiSize, context); }

const ContextGroupBytes* ContextGroupBytes::ZeroBatchContext() {
    try {
        static const ContextGroupBytes s_Zero = MakeZeroBatchContext();
        return &s_Zero;
    } catch (const FormNotMade&) {
        return nullptr;
    }
}
