// CMessage.h - one message object: name ID, its values (CMsgStore), and a
// cache of its serialised bytes. Internal to orva_msg.
//
// Objects exist for what a handle designates: roots (created, duplicated)
// and nested messages that GetDataAt handed out. Every other nested message
// is kept as bytes inside its parent (MsgValue.h).
//
// Lifetime: reference counted (atomic). A handle holds one reference, a live
// nested-message entry holds one. The message is deleted with its last
// reference, from whichever thread drops it.
//
// Invariants:
//  1. A message sits at a fixed level, 0 for a root, parent level + 1 for a
//     nested one. Level + height of the subtree never exceeds kMaxDepth, so
//     every recursion over a tree is bounded.
//  2. A live nested message has exactly one parent: every put, load and copy
//     copies, so trees never share nodes and have no cycles.
//  3. The serialisation cache is valid exactly while the tree's change stamp
//     still equals the one it was made at. A message without live nested
//     messages counts its own changes (m_ullOwnStamp); the first nested
//     message made live gets a CTreeStamp that the whole tree shares from
//     then on, so a change anywhere in the tree is seen at every level. This
//     needs no parent pointers, and a nested message kept alive by a handle
//     after its parent died stays safe to change.
//
// Thread-safety: only the reference count and the shared stamp are atomic.
// Content, stamp pointer and cache belong to the thread that handles the
// request (no lock); GetDataAt's making a nested message live is such a
// change of the parent (its bytes stay the same).
#ifndef ORVA_MSG_CMESSAGE_H
#define ORVA_MSG_CMESSAGE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "CMessageRef.h"
#include "CMsgStore.h"
#include "MsgValue.h"

namespace orva_msg {

// Change stamp shared by the messages of one tree; intrusive count so that a
// nested message costs one pointer for it.
class CTreeStamp {
public:
    explicit CTreeStamp(uint64_t ullValue) noexcept : m_ullValue(ullValue) {}
    CTreeStamp(const CTreeStamp&) = delete;
    CTreeStamp& operator=(const CTreeStamp&) = delete;
    void AddRef() noexcept { m_uiRefs.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept {
        if (m_uiRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    std::atomic<uint64_t> m_ullValue;

private:
    std::atomic<uint32_t> m_uiRefs{1};
};

class CMessage {
public:
    // A new empty root message with one reference (the caller's).
    // Throws std::bad_alloc.
    static CMessage* CreateRoot(uint32_t uiNameID);

    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    void AddRef() noexcept { m_uiRefs.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;
    // True when the caller's reference is the only one (no other handle, no
    // parent). acquire: pairs with the release of a reference dropped on
    // another thread, whose changes are then seen.
    [[nodiscard]] bool IsSoleReference() const noexcept { return m_uiRefs.load(std::memory_order_acquire) == 1; }

    uint32_t NameID() const noexcept { return m_uiNameID; }
    uint32_t Level() const noexcept { return m_uiLevel; }
    const CMsgStore& Store() const noexcept { return m_Store; }
    CMsgStore& Store() noexcept { return m_Store; }

    // Appends one number, or one text / blob of uiCount units whose nBytes
    // bytes (in the serialised byte order) are copied. ORVA_MSG_E_TOO_LARGE
    // when the field is full or the value alone would pass the serialised
    // size limit; throws std::bad_alloc (message unchanged).
    [[nodiscard]] int32_t AppendNumber(uint32_t uiFieldID, EValueKind eKind, uint32_t uiBits);
    [[nodiscard]] int32_t AppendBytes(uint32_t uiFieldID, EValueKind eKind, uint32_t uiCount, const void* pData,
                                      size_t nBytes);
    // Appends a copy of source (name, values, nested messages), under the
    // field equal to its name ID, kept as bytes. REQUIRES: source is not this
    // message, Level() + 1 + source.Height() <= kMaxDepth. The source may be
    // an ancestor or a descendant. ORVA_MSG_E_TOO_LARGE as for AppendBytes;
    // throws std::bad_alloc (message unchanged).
    [[nodiscard]] int32_t AppendCopyOf(const CMessage& source);
    // Appends a nested message kept as bytes: a body of uiHeight that
    // CMsgLoader::Check accepted, whose first word is its name ID (the
    // field). REQUIRES: Level() + 1 + uiHeight <= kMaxDepth, pBody not inside
    // this message's store. ORVA_MSG_E_TOO_LARGE as for AppendBytes; throws
    // std::bad_alloc (message unchanged).
    [[nodiscard]] int32_t AppendBody(const uint8_t* pBody, size_t nBody, uint8_t uiHeight);

    // Empties the message and renames it; the store keeps its buffer when
    // that is compact and holds no live children. Never throws.
    void Reset(uint32_t uiNameID) noexcept;

    // Room for nValues more values with nBytes more payload bytes. Throws
    // std::bad_alloc (message unchanged).
    void Reserve(size_t nValues, size_t nBytes);

    // The nested message of a Message entry of this message, serialised as
    // a root (header and body): its byte count (past kMaxSerialisedBytes
    // once it is too large to matter), and the bytes, written at pOut
    // (REQUIRES: that many bytes of room, a count within the limit). Neither
    // changes anything.
    uint64_t NestedSerialisedSize(const CEntry& entry) const noexcept;
    void WriteNestedSerialised(const CEntry& entry, uint8_t* pOut) const noexcept;

    // Depth of the subtree below this message (0 without nested messages).
    uint32_t Height() const noexcept;

    // *pOut = a copy of the values, every nested message kept as bytes.
    // ORVA_MSG_E_TOO_LARGE when a nested message passes the serialised size
    // limit (*pOut untouched); throws std::bad_alloc.
    [[nodiscard]] int32_t CopyContent(CMsgStore* pOut) const;

    // The object of a Message entry of this message, made from its bytes
    // first when it has none (the entry then holds it). The caller gets no
    // reference of its own. Throws std::bad_alloc (message unchanged).
    CMessage* LiveChild(CEntry& entry);

    // Reads the nested message of a frozen entry as content for a message at
    // uiLevel (REQUIRES: uiLevel + entry.m_uiHeight <= kMaxDepth). Throws
    // std::bad_alloc.
    void ReadFrozen(const CEntry& entry, uint32_t uiLevel, uint32_t* puiNameID, CMsgStore* pOut) const;
    // Replaces this message's name ID and values by a copy of the nested
    // message of parent's frozen entry (REQUIRES: Level() + entry.m_uiHeight
    // <= kMaxDepth). Reuses this message's buffer when it can (a scratch
    // message read into again and again). Throws std::bad_alloc (message
    // unchanged).
    void ReplaceWithFrozen(const CMessage& parent, const CEntry& entry);

    // Replaces name ID and values. Never throws. The old values come back in
    // `store` (the caller drops them after this message is consistent
    // again: they may hold the caller's source).
    void ReplaceContent(uint32_t uiNameID, CMsgStore& store) noexcept;

    // The serialised bytes, from the cache when nothing in the tree changed
    // since they were made. ORVA_MSG_E_TOO_LARGE past kMaxSerialisedBytes;
    // throws std::bad_alloc. The vector stays valid until the next call after
    // a change, or until the message dies.
    [[nodiscard]] int32_t Serialised(const std::vector<uint8_t>** ppBytes);
    // Their count, without making them when the cache is not current.
    [[nodiscard]] int32_t SerialisedSize(uint32_t* puiBytes) const;

private:
    CMessage(uint32_t uiNameID, uint32_t uiLevel, CTreeStamp* pStamp) noexcept;
    ~CMessage();
    uint64_t CurrentStamp() const noexcept {
        return m_pStamp != nullptr ? m_pStamp->m_ullValue.load(std::memory_order_relaxed) : m_ullOwnStamp;
    }
    void MarkChanged() noexcept;

    struct CSerialCache {
        std::vector<uint8_t> m_Bytes;
        uint64_t m_ullStamp = 0;
    };

    // Constant after construction.
    const uint32_t m_uiLevel;

    std::atomic<uint32_t> m_uiRefs{1};

    // Content (owned by the handling thread).
    uint32_t m_uiNameID;
    CMsgStore m_Store;

    // Change stamp: the tree's once it has one (one reference held), else
    // this message's own count.
    CTreeStamp* m_pStamp;
    uint64_t m_ullOwnStamp = 1;

    // Serialised bytes; made on the first GetStartAddress, rewritten in place
    // on the first one after a change.
    std::unique_ptr<CSerialCache> m_pCache;
};

} // namespace orva_msg

#endif // ORVA_MSG_CMESSAGE_H
