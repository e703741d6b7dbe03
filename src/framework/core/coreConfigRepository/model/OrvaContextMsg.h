// OrvaContextMsg.h - the message form of the caller context record.
//
// Inside its group (ID_GROUP_BATCH_CONTEXT in a batch, ID_GROUP_ORVA_CONTEXT
// in export requests) the record travels as
//   ID_DATA_CONTEXT_ID (narrow), group ID_GROUP_CONTEXT_DETAIL {
//     ID_DATA_CONTEXT_TEXT1, ID_DATA_CONTEXT_TEXT2 (narrow), group ID_GROUP_CONTEXT_PRODUCT {
//       ID_DATA_CONTEXT_NUMBER1, ID_DATA_CONTEXT_PRODUCT_ID (wide), group ID_GROUP_CONTEXT_NUMBERS {
//         ID_DATA_CONTEXT_NUMBER2, ID_DATA_CONTEXT_NUMBER3, ID_DATA_CONTEXT_NUMBER4 } } }
// in this order. Only those fields travel; the rest of the record does not.
//
// Texts are written without terminator, up to the first terminator and never
// past their field, so a record whose field holds no terminator is still read
// only within the field. On reading the record is zeroed first; each text is
// truncated to its field (36 narrow or 127 wide characters) and terminated;
// an absent or mistyped element leaves its field zero or empty.
#ifndef ORVA_ORVA_CONTEXT_MSG_H
#define ORVA_ORVA_CONTEXT_MSG_H

#include <cstdint>

#include "ORVA_Context.h"
#include "ORVA_Msg.h"

// Appends the record's elements to hGroup (a group the caller created).
// Returns 0x20FF0000, or 0xE0FF0007 when hGroup is empty or a nested group
// cannot be created. A put that fails leaves its element out.
[[nodiscard]] int32_t WriteOrvaContext(const ORVA_Context& context, MsgDataHandle hGroup);

// Zeroes the record, then reads it from the elements of hGroup. Never fails;
// an empty or foreign group gives an all-zero record. hGroup is only read
// (its nested groups are read as copies, not handed out).
void ReadOrvaContext(MsgDataHandle hGroup, ORVA_Context& context);
// The same from a group in serialised form (ORVA_Msg_GetSerialisedAt);
// bytes that are not a message read as an empty group.
void ReadOrvaContextBytes(const void* pBytes, uint32_t uiByteCount, ORVA_Context& context);

// Creates a group named uiGroupID holding the record and appends it to
// hParent. Returns 0x20FF0000, or 0xE0FF0007 when hParent is empty or the
// group cannot be created. *pbWhole (when given) tells whether every put
// succeeded, the group's final one included: only then does hParent hold the
// record's whole written form (a caller that keeps that form asks).
[[nodiscard]] int32_t PutOrvaContextGroup(MsgDataHandle hParent, uint32_t uiGroupID, const ORVA_Context& context,
                                          bool* pbWhole = nullptr);

// Reads the record from group uiGroupID (index 0) of hParent. Returns
// 0x20FF0000, or 0xE0FF0001 with an all-zero record when that group is absent.
[[nodiscard]] int32_t GetOrvaContextGroup(MsgDataHandle hParent, uint32_t uiGroupID, ORVA_Context& context);

#endif // ORVA_ORVA_CONTEXT_MSG_H
