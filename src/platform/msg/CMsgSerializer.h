// CMsgSerializer.h - writes a message tree in the library's serialised form
// (layout in MsgLimits.h). Internal to orva_msg.
//
// Two passes, both linear in the size of the tree: one adds up the byte
// count (and refuses a tree past kMaxSerialisedBytes before allocating), one
// writes into a buffer of exactly that size. Texts, blobs and nested messages
// kept as bytes are stored in their serialised form already and are copied
// whole.
#ifndef ORVA_MSG_CMSGSERIALIZER_H
#define ORVA_MSG_CMSGSERIALIZER_H

#include <cstdint>
#include <vector>

namespace orva_msg {

class CMessage;

class CMsgSerializer {
public:
    CMsgSerializer() = delete;

    // *pBytes = header + body of the message, written over what *pBytes held
    // (its storage is reused when large enough and not far too large).
    // ORVA_MSG_E_TOO_LARGE past kMaxSerialisedBytes; throws std::bad_alloc;
    // either way *pBytes is then untouched.
    [[nodiscard]] static int32_t Serialise(const CMessage& message, std::vector<uint8_t>* pBytes);

    // Byte count of the message's body (name ID onwards). Stops adding once
    // past kMaxSerialisedBytes (callers only compare with the limit).
    static uint64_t BodySize(const CMessage& message) noexcept;
    // Writes the body at pOut (REQUIRES: BodySize(message) bytes of room,
    // and a size within the limit); returns the end.
    static uint8_t* WriteBody(const CMessage& message, uint8_t* pOut) noexcept;
    // Writes the header of a serialised message of uiTotal bytes (header
    // included) at pOut (REQUIRES: kHeaderBytes of room); returns the end.
    static uint8_t* WriteHeader(uint8_t* pOut, uint32_t uiTotal) noexcept;
};

} // namespace orva_msg

#endif // ORVA_MSG_CMSGSERIALIZER_H
