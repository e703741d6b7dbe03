// MsgLimits.h - the library's fixed limits and the constants of its
// serialised form. Internal to orva_msg.
//
// Serialised form (all numbers little-endian, no padding, no alignment):
//
//   header   "OMSG" magic (4 bytes), version u16 (= 1), flags u16 (= 0),
//            total byte count u32 (header included; equals the buffer size)
//   body     name ID u32, field count u32, then each field:
//              field ID u32, value count u32 (>= 1), then each value:
//                kind u8 (EValueKind), then by kind:
//                  Int32 / UInt32   4 bytes
//                  String / Binary  byte count u32, the bytes
//                  WString          length in UTF-16 units u32, 2 bytes each
//                  Message          a nested body (same layout, recursive)
//
// The form is canonical: fields in first-put order, values in put order, no
// empty field, no field ID twice in one body, no byte after the root body.
// Load rejects anything else, so every accepted input re-serialises to the
// very same bytes.
#ifndef ORVA_MSG_LIMITS_H
#define ORVA_MSG_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace orva_msg {

// Deepest level a nested message may sit at; a root is level 0. Bounds the
// recursion of copy, serialise, load and destruction.
constexpr uint32_t kMaxDepth = 64;

// Largest serialised message. Kept below 2 GiB so that byte counts stay
// positive in every caller's signed arithmetic.
constexpr uint64_t kMaxSerialisedBytes = 0x7FFFFFFFu;

// Most values one field may hold (GetSizeOf answers a 32-bit count).
constexpr uint64_t kMaxValuesPerField = 0xFFFFFFFFu;

constexpr uint8_t kMagic[4] = {'O', 'M', 'S', 'G'};
constexpr uint16_t kFormatVersion = 1;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kBodyHeadBytes = 8;    // name ID, field count
constexpr size_t kFieldHeadBytes = 8;   // field ID, value count
constexpr size_t kMinValueBytes = 5;    // kind + the smallest payload (4)
constexpr size_t kMinFieldBytes = kFieldHeadBytes + kMinValueBytes;

} // namespace orva_msg

#endif // ORVA_MSG_LIMITS_H
