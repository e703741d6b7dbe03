// MsgValue.h - one typed value of a message, as the message's store keeps it.
// Internal to orva_msg.
//
// A value is a 16-byte entry. Numbers sit in the entry itself; texts, blobs
// and nested messages kept as bytes sit in the store's pool as a record
//   count u32 (little-endian), then the payload
// whose count is the byte count (narrow text, blob, nested body) or the
// number of UTF-16 units (wide text, payload 2 bytes each, little-endian).
// For texts and blobs that record is, byte for byte, the value's payload in
// the serialised form, so serialising it is one copy.
//
// A nested message is either
//   - kept as bytes ("frozen"): the record holds its serialised body, and the
//     entry the height of that subtree. Every copy (PutData, Duplicate,
//     ReadDataAt, Load) makes nested messages frozen: a nested message costs
//     its serialised bytes plus one entry, not an object per message;
//   - live: a CMessage object holding one reference, made from the bytes the
//     first time GetDataAt hands the nested message out ("thawing"), since a
//     handle must designate an object whose changes the parent sees.
// Both read the same through every getter and serialise to the same bytes.
#ifndef ORVA_MSG_VALUE_H
#define ORVA_MSG_VALUE_H

#include <cstdint>

namespace orva_msg {

class CMessage;

// Kind numbers are part of the serialised form and of the C API
// (ORVA_MSG_KIND_*): never renumber.
enum class EValueKind : uint8_t {
    Int32 = 1,
    UInt32 = 2,
    String = 3,
    WString = 4,
    Binary = 5,
    Message = 6,
};

// Entry flags.
constexpr uint8_t kEntryFrozen = 1; // a Message entry whose body is a pool record
constexpr uint8_t kEntryMulti = 2;  // first value of a field of several, in an indexed store (CFieldIndex.h)

// Trivially copyable on purpose: the store moves entries with memcpy. A live
// Message entry owns one reference on m_pChild; the store releases it.
struct CEntry {
    uint32_t m_uiFieldID;
    EValueKind m_eKind;
    uint8_t m_uiFlags;   // kEntryFrozen, kEntryMulti
    uint8_t m_uiHeight;  // frozen message: height of its subtree (0..kMaxDepth)
    uint8_t m_uiUnused;
    union {
        int32_t m_iValue;        // Int32
        uint32_t m_uiValue;      // UInt32 (and the 32 bits of either number kind)
        int64_t m_llRecordAt;    // pool record: its offset from the store's record base
        CMessage* m_pChild;      // live Message
    };

    [[nodiscard]] bool HasRecord() const noexcept {
        return m_eKind == EValueKind::String || m_eKind == EValueKind::WString || m_eKind == EValueKind::Binary ||
               (m_eKind == EValueKind::Message && (m_uiFlags & kEntryFrozen) != 0);
    }
    [[nodiscard]] bool IsLiveMessage() const noexcept {
        return m_eKind == EValueKind::Message && (m_uiFlags & kEntryFrozen) == 0;
    }
};
static_assert(sizeof(CEntry) == 16, "an entry is 16 bytes");

// Payload bytes of a record of uiCount units of that kind.
inline uint64_t RecordPayloadBytes(EValueKind eKind, uint32_t uiCount) noexcept {
    return eKind == EValueKind::WString ? 2 * static_cast<uint64_t>(uiCount) : uiCount;
}

} // namespace orva_msg

#endif // ORVA_MSG_VALUE_H
