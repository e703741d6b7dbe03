// ContextGroupBytes.h - a context group (OrvaContextMsg.h) held as the
// serialised bytes of its message, so that a batch can keep the group it
// received and pass it on into its reply with one copy, reading the record
// out of it only when a handler asks for it.
//
// The bytes fit a buffer of fixed size: kMaxBytes holds the written form of
// every record read from a message (texts of at most 36 narrow and 127 wide
// characters). A larger group is not kept.
//
// The written form of a record is what WriteOrvaContext writes for it. A
// group received in another form (elements in another order, mistyped,
// repeated or extra elements, over-long texts, NUL characters in texts) reads
// as the same record as some group in written form, and a reply must carry
// that written form, not the group as it came; WrittenContextForms.h tells
// which received groups are known to be written forms already.
//
// A value type; no lock (it belongs to the thread that handles the request).
#ifndef ORVA_CONTEXT_GROUP_BYTES_H
#define ORVA_CONTEXT_GROUP_BYTES_H

#include <cstdint>
#include <cstring>

#include "ORVA_Context.h"
#include "ORVA_Msg.h"

class ContextGroupBytes {
public:
    // Header 12, group 8 + context ID 49 + detail 9, detail 8 + texts 2 * 49
    // + product 9, product 8 + number 13 + product ID 267 + numbers 9,
    // numbers 8 + 3 * 13: 537 bytes, rounded up.
    static constexpr uint32_t kMaxBytes = 544;

    enum class ECopy { kCopied, kAbsent, kTooLarge };

    ContextGroupBytes() = default;

    // Copies nested message (uiGroupID, index 0) of hParent. kAbsent when
    // there is none or the value there is not a message (the record then
    // reads as all zero, as GetOrvaContextGroup reads it); kTooLarge when it
    // does not fit. Only kCopied fills the bytes; hParent is only read.
    [[nodiscard]] ECopy CopyFrom(MsgDataHandle hParent, uint32_t uiGroupID);

    // Appends the group to hTarget. Returns the library's result.
    [[nodiscard]] int32_t PutInto(MsgDataHandle hTarget) const;

    // Reads the record the group holds, exactly as ReadOrvaContext reads it
    // from the group's message. REQUIRES: the bytes are filled.
    void ReadRecord(ORVA_Context& context) const;

    const uint8_t* Data() const { return m_aBytes; }
    uint32_t Size() const { return m_uiSize; }
    [[nodiscard]] bool SameBytes(const ContextGroupBytes& other) const {
        return m_uiSize == other.m_uiSize && std::memcmp(m_aBytes, other.m_aBytes, m_uiSize) == 0;
    }

    // The written form of the all-zero record in group ID_GROUP_BATCH_CONTEXT
    // (the context of every batch built locally, and of every batch received
    // without a readable context group): made once per process; nullptr
    // while it cannot be made (memory short), to be tried again.
    static const ContextGroupBytes* ZeroBatchContext();

private:
    uint32_t m_uiSize = 0; // 0 while not filled (a serialised message is never empty)
    uint8_t m_aBytes[kMaxBytes];
};

#endif // ORVA_CONTEXT_GROUP_BYTES_H
