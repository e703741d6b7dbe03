// ORVA_Context.h - the caller context record and the host's plain records.
//
// These records cross to the host framework and to sibling modules by
// pointer, so their byte layouts are fixed; the static_asserts below pin
// every offset the platform relies on.
#ifndef ORVA_CONTEXT_H
#define ORVA_CONTEXT_H

#include <cstddef>
#include <cstdint>

#include "ORVA_Msg.h"

// Caller context record, 916 bytes. Texts are terminated within their field.
// Bytes 37-39, 114-115 and 388-915 carry no meaning for this plug-in; the
// command model copies the record whole and zeroes them when it reads a
// record from a message.
struct ORVA_Context {
    char szContextID[37];           //   0: context ID (narrow)
    uint8_t abReserved37[3];        //  37
    char szText1[37];               //  40: detail group, text 1 (narrow)
    char szText2[37];               //  77: detail group, text 2 (narrow)
    uint8_t abReserved114[2];       // 114
    char16_t wszProductID[128];     // 116: product group, product ID (wide)
    uint32_t uiNumber1;             // 372: product group, number 1
    uint32_t uiNumber2;             // 376: number group, numbers 2 to 4
    uint32_t uiNumber3;             // 380
    uint32_t uiNumber4;             // 384
    uint8_t abReserved388[528];     // 388
};
static_assert(sizeof(ORVA_Context) == 916, "ORVA_Context is 916 bytes");
static_assert(offsetof(ORVA_Context, szContextID) == 0, "context ID at 0");
static_assert(offsetof(ORVA_Context, szText1) == 40, "text 1 at 40");
static_assert(offsetof(ORVA_Context, szText2) == 77, "text 2 at 77");
static_assert(offsetof(ORVA_Context, wszProductID) == 116, "product ID at 116");
static_assert(offsetof(ORVA_Context, uiNumber1) == 372, "number 1 at 372");
static_assert(offsetof(ORVA_Context, uiNumber2) == 376, "number 2 at 376");
static_assert(offsetof(ORVA_Context, uiNumber3) == 380, "number 3 at 380");
static_assert(offsetof(ORVA_Context, uiNumber4) == 384, "number 4 at 384");

// Command request record of the host (input of ConfigCommandHandler::CallFunc).
// The host's record has more fields; only these are read.
struct ORVA_CommandRequest {
    ORVA_Context context;           //   0
    uint32_t uiCommandID;           // 916: function ID handed to the repository
    uint8_t abReserved920[48];      // 920
    MsgDataHandle hRequest;         // 968: the request message (the caller's)
};
static_assert(offsetof(ORVA_CommandRequest, context) == 0, "context at 0");
static_assert(offsetof(ORVA_CommandRequest, uiCommandID) == 916, "command ID at 916");
static_assert(offsetof(ORVA_CommandRequest, hRequest) == 968, "request handle at 968");
static_assert(sizeof(ORVA_CommandRequest) == 984, "request record is 984 bytes");

// Command reply record of the host (output of ConfigCommandHandler::CallFunc).
struct ORVA_CommandReply {
    uint8_t abReserved0[52];        //  0
    uint32_t uiNameID;              // 52: name ID of the reply message
    MsgDataHandle hReply;           // 56: the reply message, owned by the receiver
};
static_assert(offsetof(ORVA_CommandReply, uiNameID) == 52, "reply name ID at 52");
static_assert(offsetof(ORVA_CommandReply, hReply) == 56, "reply handle at 56");
static_assert(sizeof(ORVA_CommandReply) == 72, "reply record is 72 bytes");

// Configuration-changed event record (input of host function 0x5E25),
// 272 bytes, all zero except the event ID and the message handle.
struct ORVA_ConfigChangedEvent {
    uint32_t uiEventID;             //  0
    uint8_t abReserved4[12];        //  4
    MsgDataHandle hData;            // 16: duplicate of the manager's reply
    uint8_t abReserved32[240];      // 32
};
static_assert(sizeof(ORVA_ConfigChangedEvent) == 272, "event record is 272 bytes");
static_assert(offsetof(ORVA_ConfigChangedEvent, uiEventID) == 0, "event ID at 0");
static_assert(offsetof(ORVA_ConfigChangedEvent, hData) == 16, "event handle at 16");

#endif // ORVA_CONTEXT_H
