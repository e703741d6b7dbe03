// NotificationReplies.h - the replies to the host's notifications 0x100D
// (module information) and 0x100C (descriptor list).
//
// Each builds one message and appends it to the reply wrapper's message with
// ORVA_Msg_PutData. What the host does with the values is outside the
// plug-in; they are sent unchanged.
#ifndef ORVA_NOTIFICATION_REPLIES_H
#define ORVA_NOTIFICATION_REPLIES_H

#include <cstdint>

#include "ORVA_DataHandleWrapper.h"

// Field IDs shared by both replies.
constexpr uint32_t ID_DATA_REPLY_HEADER = 0x20001;  // unsigned, always 0

// Module information (0x100D): message name and fields.
constexpr uint32_t ID_MSG_MODULE_INFO = 0x10018;
constexpr uint32_t ID_DATA_MODINFO_MODULE_ID = 1;        // unsigned: 5
constexpr uint32_t ID_DATA_MODINFO_VERSION_MAJOR = 2;    // unsigned: 6
constexpr uint32_t ID_DATA_MODINFO_VERSION_MINOR = 3;    // unsigned: 6
constexpr uint32_t ID_DATA_MODINFO_VERSION_PATCH = 4;    // unsigned: 0
constexpr uint32_t ID_DATA_MODINFO_VERSION_BUILD = 5;    // unsigned: 6743
constexpr uint32_t ID_DATA_MODINFO_KIND = 6;             // signed: 3
constexpr uint32_t ID_DATA_MODINFO_FLAGS = 7;            // signed: 1

// Descriptor list (0x100C): message name, the count, and the fields of
// descriptor i (counted from 1) at ID_DATA_DESCRIPTOR_STRIDE * i + offset.
constexpr uint32_t ID_MSG_DESCRIPTOR_LIST = 0x10017;
constexpr uint32_t ID_DATA_DESCRIPTOR_COUNT = 1;         // unsigned
constexpr uint32_t ID_DATA_DESCRIPTOR_STRIDE = 30;
constexpr uint32_t ID_DESC_KLASS = 1;                    // signed: component class
constexpr uint32_t ID_DESC_AUID = 2;                     // signed: update ID
constexpr uint32_t ID_DESC_RESERVED_FIRST = 3;           // signed 0 each, 3..6
constexpr uint32_t ID_DESC_RESERVED_LAST = 6;
constexpr uint32_t ID_DESC_FIELD7 = 7;                   // unsigned
constexpr uint32_t ID_DESC_FIELD8 = 8;                   // signed
constexpr uint32_t ID_DESC_FOLDER = 15;                  // wide text ".\"
constexpr uint32_t ID_DESC_FIELD16 = 16;                 // unsigned

// Appends the module information. 0x20FF0000; 0xE0FF0001 for a null pReply
// or when the message cannot be built or appended (nothing appended then).
[[nodiscard]] int32_t WriteModuleInfo(ORVA_DataHandleWrapper* pReply);

// Appends the list of the two descriptors (the second is the updatable
// system configuration that notification 0x1014 reports). Results as above.
[[nodiscard]] int32_t WriteDescriptorList(ORVA_DataHandleWrapper* pReply);

#endif // ORVA_NOTIFICATION_REPLIES_H
