// CMsgSerializer.h - writes a message tree in the library's serialised form
// (layout in MsgLimits.h). Internal to orva_msg.
//
// Two passes, both linear in the size of the tree: one adds up the byte
// count (and refuses a tree past kMaxSerialisedBytes before allocating), one
// writes into a buffer of exactly that size.
#ifndef ORVA_MSG_CMSGSERIALIZER_H
#define ORVA_MSG_CMSGSERIALIZER_H

#include <cstdint>
#include <vector>

#include "MsgValue.h"

namespace orva_msg {

class CMessage;

class CMsgSerializer {
public:
    CMsgSerializer() = delete;

    // Serialised size of one value, kind byte included (nested: its body).
    static uint64_t ValueSize(const CValue& value) noexcept;

    // *pBytes = header + body of the message. ORVA_MSG_E_TOO_LARGE past
    // kMaxSerialisedBytes (*pBytes untouched); throws std::bad_alloc.
    [[nodiscard]] static int32_t Serialise(const CMessage& message, std::vector<uint8_t>* pBytes);

private:
    static uint64_t BodySize(const CMessage& message) noexcept;
    static uint8_t* WriteBody(const CMessage& message, uint8_t* pOut) noexcept;
};

} // namespace orva_msg

#endif // ORVA_MSG_CMSGSERIALIZER_H
