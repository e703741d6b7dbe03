// FeatureMappingMessage.h - the feature-component mapping as a message.
//
// The mapping travels as one nested message 0x100AD inside a command's
// output handle; every message begins with 0x20001 = 0 (unsigned), counts
// are unsigned 32-bit and come first, the IDs after the nested lists:
//   0x100AD mapping    0x20001 = 0; 10 = product count; one nested 0x100AC
//                      per product
//   0x100AC product    0x20001 = 0; 10 = feature count; one nested 0x100AB
//                      per feature; wide text 0x27 = product ID
//   0x100AB feature    0x20001 = 0; 10 = component count; one nested
//                      0x10019 per component; unsigned 0x25 = feature ID,
//                      0x26 = status
//   0x10019 component  0x20001 = 0; signed 1 class, 2 type, 3 language,
//                      4 region, 5 OEM, 6 platform; wide text 7 version,
//                      8 path, 9 update path; binary 0x1E time (8 bytes,
//                      signed 64-bit, little-endian)
// The optional flag is not part of the message.
//
// Thread safety: none needed; a wrapper belongs to one thread, and the
// caller holds the mapping lock (shared) while the mapping is written.
#ifndef ORVA_FEATURE_MAPPING_MESSAGE_H
#define ORVA_FEATURE_MAPPING_MESSAGE_H

#include <cstdint>

#include "ORVA_DataHandleWrapper.h"
#include "feature/FeatureMappingRecords.h"

constexpr uint32_t kMsgMapping = 0x100AD;
constexpr uint32_t kMsgMappingProduct = 0x100AC;
constexpr uint32_t kMsgMappingFeature = 0x100AB;
constexpr uint32_t kMsgMappingComponent = 0x10019;

// Builds one 0x100AD of vecMapping (lists in order) and puts it as a nested
// message into output.m_hData (created, name 0, when output holds no handle
// yet). 0x20FF0000; 0xE0190016 when out of memory; the message library's
// negative code when a write fails - output then holds no part of the
// mapping. Never throws.
[[nodiscard]] int32_t WriteMappingMessage(ORVA_DataHandleWrapper& output, const ProductF_CList& vecMapping);

// Reads the next unread nested 0x100AD of input (advancing input's read
// position of that name) into vecMapping, replacing its content; every
// optional flag reads false. A field a message lacks, or holds as another
// kind of value, reads as 0 or empty (a time not of eight bytes as 0).
// false, vecMapping empty, when input holds no further 0x100AD, when a count
// differs from the nested messages present, or when memory runs out.
// Never throws.
[[nodiscard]] bool ReadMappingMessage(ORVA_DataHandleWrapper& input, ProductF_CList& vecMapping);

#endif // ORVA_FEATURE_MAPPING_MESSAGE_H
