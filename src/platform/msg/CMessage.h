// CMessage.h - one message: name ID, fields of typed values, nested
// messages, and a cache of its serialised bytes. Internal to orva_msg.
//
// Lifetime: reference counted (atomic). A handle holds one reference, a
// nested-message value holds one (CMessageRef). The message is deleted with
// its last reference, from whichever thread drops it.
//
// Invariants:
//  1. A message sits at a fixed level, 0 for a root (created, duplicated),
//     parent level + 1 for a nested copy. Level + height of the subtree never
//     exceeds kMaxDepth, so every recursion over a tree is bounded.
//  2. A nested message has exactly one parent: PutData, ReadDataAt, Load and
//     Duplicate all deep-copy, so trees never share nodes and have no cycles.
//  3. All messages of one tree share one change stamp (CTreeStamp). Any change
//     anywhere in the tree bumps it, so a cached serialisation is valid
//     exactly while the stamp still equals the one it was made at. This needs
//     no parent pointers, and a nested message kept alive by a handle after
//     its parent died stays safe to change.
//
// Thread-safety: only the reference count and the stamp are atomic. Content
// and cache belong to the thread that handles the request (no lock).
#ifndef ORVA_MSG_CMESSAGE_H
#define ORVA_MSG_CMESSAGE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "CFieldTable.h"
#include "CMessageRef.h"
#include "MsgValue.h"

namespace orva_msg {

struct CTreeStamp {
    std::atomic<uint64_t> m_ullValue{1};
};

class CMessage {
public:
    // A new empty root message with one reference (the caller's).
    // Throws std::bad_alloc.
    static CMessage* CreateRoot(uint32_t uiNameID);
    // A nested message with the given content, at uiLevel of the tree whose
    // stamp is given. Throws std::bad_alloc.
    static CMessageRef CreateNested(uint32_t uiNameID, uint32_t uiLevel, std::shared_ptr<CTreeStamp> pStamp,
                                    CFieldTable&& fields);

    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    void AddRef() noexcept { m_uiRefs.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;

    uint32_t NameID() const noexcept { return m_uiNameID; }
    uint32_t Level() const noexcept { return m_uiLevel; }
    const std::shared_ptr<CTreeStamp>& Stamp() const noexcept { return m_pStamp; }
    const CFieldTable& Fields() const noexcept { return m_Fields; }

    // Appends one value to a field. ORVA_MSG_E_TOO_LARGE when the field is
    // full or the value alone would pass the serialised size limit; throws
    // std::bad_alloc (message unchanged).
    [[nodiscard]] int32_t Append(uint32_t uiFieldID, CValue&& value);

    // Depth of the subtree below this message (0 without nested messages).
    uint32_t Height() const noexcept;

    // A deep copy of the fields, every nested copy placed at uiLevel + 1 of
    // the tree stamped by pStamp. REQUIRES: uiLevel + Height() <= kMaxDepth.
    // Throws std::bad_alloc.
    CFieldTable CopyFields(uint32_t uiLevel, const std::shared_ptr<CTreeStamp>& pStamp) const;

    // Replaces name ID and fields (whose nested messages must already sit at
    // Level() + 1 of this tree). Never throws; the old content is released.
    void ReplaceContent(uint32_t uiNameID, CFieldTable&& fields) noexcept;

    // The serialised bytes, from the cache when nothing in the tree changed
    // since they were made. ORVA_MSG_E_TOO_LARGE past kMaxSerialisedBytes;
    // throws std::bad_alloc. The vector stays valid until the next call after
    // a change, or until the message dies.
    [[nodiscard]] int32_t Serialised(const std::vector<uint8_t>** ppBytes);

private:
    CMessage(uint32_t uiNameID, uint32_t uiLevel, std::shared_ptr<CTreeStamp> pStamp) noexcept;
    ~CMessage() = default;
    void MarkChanged() noexcept { m_pStamp->m_ullValue.fetch_add(1, std::memory_order_relaxed); }

    // Constant after construction.
    const uint32_t m_uiLevel;
    const std::shared_ptr<CTreeStamp> m_pStamp;

    std::atomic<uint32_t> m_uiRefs{1};

    // Content (owned by the handling thread).
    uint32_t m_uiNameID;
    CFieldTable m_Fields;

    // Cache: m_Serialised is current iff m_ullCachedStamp == stamp value.
    std::vector<uint8_t> m_Serialised;
    uint64_t m_ullCachedStamp = 0;
};

} // namespace orva_msg

#endif // ORVA_MSG_CMESSAGE_H
