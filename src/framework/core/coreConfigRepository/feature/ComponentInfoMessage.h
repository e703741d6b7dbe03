// ComponentInfoMessage.h - component records to and from message handles.
//
// A component list travels as one nested message 0x10098 inside a command's
// input or output handle:
//   0x10098 list    0x20001 = 0; binary 0 = record count (8 bytes, unsigned
//                   64-bit, host order); one nested 0x10097 per record
//   0x10097 record  0x20001 = 0; int32 1 class, 2 type, 3 language,
//                   4 platform, 5 region, 6 OEM; uint32 7 module ID; int32
//                   8 module type, 14 installed (0/1), 16 status, 17 number
//                   17; nested 0x1009B current copy, then nested 0x1009B
//                   latest copy
//   0x1009B copy    0x20001 = 0; int32 9 method; wide text 10 working
//                   folder, 11 file path, 12 file name, 13 version; int32
//                   15 priority; binary 0x12 creation time (8 bytes, signed
//                   64-bit, host order)
// Field 0x20001 is written but never read. Nested messages of one name are
// read in order of position, the first unread one each time.
//
// Reading: the records are as many as the count field says, read one after
// another from the nested 0x10097 messages; a record the count promises but
// the list lacks is all zero and empty. A list without a readable count (no
// field, or not eight bytes) holds the records it carries. A field a record
// or copy lacks, or holds as another kind of value, is zero or empty - also
// module type and status, which the file reads as 1 when missing: a
// message's record starts from zero. A count larger than the records present
// and than 65536 is refused rather than made up.
//
// Thread safety: none needed; a wrapper belongs to one thread.
#ifndef ORVA_COMPONENT_INFO_MESSAGE_H
#define ORVA_COMPONENT_INFO_MESSAGE_H

#include <cstdint>

#include "ORVA_DataHandleWrapper.h"
#include "feature/ComponentInfo.h"

// Message names and fields of the component messages.
constexpr uint32_t kMsgComponentInfoList = 0x10098;
constexpr uint32_t kMsgComponentInfo = 0x10097;
constexpr uint32_t kMsgComponentProperty = 0x1009B;

// How a reader treats a count that differs from the records present.
enum class ComponentCount {
    // As promised: missing records are all zero, surplus ones are not read
    // (what a sibling module's save gets, by the rule it was given).
    AsPromised,
    // Exact: a list whose count differs from the records it carries is
    // refused (a change through the plug-in must not store records nobody
    // sent, nor drop ones that were sent). A list without a count holds the
    // records it carries.
    Exact,
};

// Reads the next unread nested 0x10098 of input (advancing input's read
// position of that name) into list, replacing its content. false, list
// empty, when input holds no further 0x10098, its count is refused (above,
// and by eCount) or memory runs out. Texts are taken as they are (the store
// checks them). Never throws.
[[nodiscard]] bool ReadComponentInfoList(ORVA_DataHandleWrapper& input, ComponentInfoList& list,
                                         ComponentCount eCount = ComponentCount::AsPromised);

// Builds one 0x10098 of list and puts it as a nested message into
// output.m_hData (created, name 0, when output holds no handle yet).
// 0x20FF0000; 0xE0190016 when out of memory; the message library's negative
// code when a write fails - output then holds no part of the list.
// Never throws.
[[nodiscard]] int32_t WriteComponentInfoList(ORVA_DataHandleWrapper& output, const ComponentInfoList& list);

// The same steps on raw handles: hList is a 0x10098 message (read from its
// start; written into an empty handle the caller created with that name).
[[nodiscard]] bool ReadComponentInfoListMsg(MsgDataHandle hList, ComponentInfoList& list,
                                            ComponentCount eCount = ComponentCount::AsPromised);
[[nodiscard]] int32_t WriteComponentInfoListMsg(MsgDataHandle hList, const ComponentInfoList& list);

#endif // ORVA_COMPONENT_INFO_MESSAGE_H
