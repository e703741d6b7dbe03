// MsgByteOrder.h - little-endian stores and loads of the serialised form.
// Internal to orva_msg. Byte-wise so that they need no alignment and work on
// any host order; compilers turn them into single moves on x86.
#ifndef ORVA_MSG_BYTEORDER_H
#define ORVA_MSG_BYTEORDER_H

#include <cstdint>

namespace orva_msg {

inline uint8_t* StoreU16(uint8_t* p, uint16_t v) noexcept {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return p + 2;
}

inline uint8_t* StoreU32(uint8_t* p, uint32_t v) noexcept {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
    return p + 4;
}

inline uint16_t LoadU16(const uint8_t* p) noexcept {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadU32(const uint8_t* p) noexcept {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace orva_msg

#endif // ORVA_MSG_BYTEORDER_H
