// NotificationReplies.cpp - see NotificationReplies.h.
#include "shell/NotificationReplies.h"

#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "model/MsgWriter.h"
#include "module/ModuleIdentity.h"

namespace {

// Builds a message of name uiNameID with fill and appends it to pReply's
// message; nothing is appended unless every put succeeded.
template <typename Fill>
int32_t AppendReply(ORVA_DataHandleWrapper* pReply, uint32_t uiNameID, Fill fill) {
    // The null check comes first because the final append reads pReply's handle.
    if (pReply == nullptr) return ORVA_E_FAIL;
    ORVA_DataHandleWrapper message;
    if (ORVA_Msg_CreateDataHandle(uiNameID, &message.m_hData) < 0) return ORVA_E_FAIL;
    MsgWriter writer(message.m_hData);
    fill(writer);
    // The result of each put is not looked at inside fill; writer.Ok() is asked once here, and the
    // short-circuit keeps an incomplete message from being appended.
    if (!writer.Ok() || ORVA_Msg_PutData(pReply->m_hData, message.m_hData) < 0) return ORVA_E_FAIL;
    return ORVA_S_OK;
}

} // namespace

int32_t WriteModuleInfo(ORVA_DataHandleWrapper* pReply) {
    return AppendReply(pReply, ID_MSG_MODULE_INFO, [](MsgWriter& writer) {
        writer.UInt32(ID_DATA_REPLY_HEADER, 0)
            .UInt32(ID_DATA_MODINFO_MODULE_ID, ORVA_CCR_MODULE_ID)
            .UInt32(ID_DATA_MODINFO_VERSION_MAJOR, ORVA_CCR_VERSION_MAJOR)
            .UInt32(ID_DATA_MODINFO_VERSION_MINOR, ORVA_CCR_VERSION_MINOR)
            .UInt32(ID_DATA_MODINFO_VERSION_PATCH, 0)
            .UInt32(ID_DATA_MODINFO_VERSION_BUILD, ORVA_CCR_VERSION_BUILD)
            .Int32(ID_DATA_MODINFO_KIND, 3)
            .Int32(ID_DATA_MODINFO_FLAGS, 1);
    });
}

int32_t WriteDescriptorList(ORVA_DataHandleWrapper* pReply) {
    // Rows are initialised by position, so the member order must match the table below. Values
    // that are the same for both descriptors (the zeros and the folder) are written in the loop
    // instead.
    struct Descriptor {
        int32_t iKlass;
        int32_t iAUID;
        uint32_t uiField7;
        int32_t iField8;
        uint32_t uiField16;
    };
    // Static, so the lambda below can use the table without capturing it.
    static const Descriptor kDescriptors[] = {
        {9, 922, 5, 3, 1},
        {3, 0x48040128, 0, 1, 0},
    };
    return AppendReply(pReply, ID_MSG_DESCRIPTOR_LIST, [](MsgWriter& writer) {
        // Taken from the table, so the announced count and the loop follow an added row.
        const uint32_t uiCount = sizeof(kDescriptors) / sizeof(kDescriptors[0]);
        writer.UInt32(ID_DATA_REPLY_HEADER, 0).UInt32(ID_DATA_DESCRIPTOR_COUNT, uiCount);
        // Counting from 0 would put the first descriptor's class at field 1, which already holds
        // the count.
        for (uint32_t i = 1; i <= uiCount; ++i) {
            const Descriptor& descriptor = kDescriptors[i - 1];
            // For i = 2 the base is 60: class at 61, update ID at 62, folder at 75. The largest
            // offset, 16, is below the stride of 30, so neighbours cannot overlap.
            const uint32_t uiBase = ID_DATA_DESCRIPTOR_STRIDE * i;
            writer.Int32(uiBase + ID_DESC_KLASS, descriptor.iKlass).Int32(uiBase + ID_DESC_AUID, descriptor.iAUID);
            // The upper bound is inclusive: the first descriptor gets zeros at 33 to 36.
            for (uint32_t uiField = ID_DESC_RESERVED_FIRST; uiField <= ID_DESC_RESERVED_LAST; ++uiField)
                writer.Int32(uiBase + uiField, 0);
            // Offsets 9 to 14 are left unwritten.
            writer.UInt32(uiBase + ID_DESC_FIELD7, descriptor.uiField7)
                .Int32(uiBase + ID_DESC_FIELD8, descriptor.iField8)
                .WString(uiBase + ID_DESC_FOLDER, u".\\")
                .UInt32(uiBase + ID_DESC_FIELD16, descriptor.uiField16);
        }
    });
}
