// CMsgLoader.h - rebuilds message content from serialised bytes. Internal to
// orva_msg.
//
// Two passes over a body. The first walks it and checks it (the invariants
// below) and counts the entries and record bytes of its top level; the
// second fills a store reserved to exactly that size. Nested bodies are not
// rebuilt: each is kept as one record of its bytes (MsgValue.h), with the
// height the walk found.
//
// Every byte given to Load is untrusted. Invariants kept while walking:
//  1. A read happens only after checking that the bytes are left
//     (m_pCursor + n <= m_pEnd); the cursor never passes m_pEnd.
//  2. A count is checked against the bytes left before anything is reserved
//     for it (each field needs >= kMinFieldBytes, each value >=
//     kMinValueBytes), so allocations stay proportional to the input.
//  3. Nesting deeper than kMaxDepth (counted from the target's level) is
//     refused before recursing.
//  4. Only the canonical form is accepted (see MsgLimits.h): no field ID twice
//     in one body, at any depth.
// All results are built in new objects; the target is touched only by the
// caller, after success.
#ifndef ORVA_MSG_CMSGLOADER_H
#define ORVA_MSG_CMSGLOADER_H

#include <cstddef>
#include <cstdint>

#include "CMsgStore.h"

namespace orva_msg {

class CMsgLoader {
public:
    // pBytes/nByteCount are read, not kept (REQUIRES: pBytes not null).
    CMsgLoader(const uint8_t* pBytes, size_t nByteCount) noexcept;
    CMsgLoader(const CMsgLoader&) = delete;
    CMsgLoader& operator=(const CMsgLoader&) = delete;

    // Parses a whole serialised message (header and body) for a target at
    // uiLevel. On success *puiNameID and *pStore hold the content;
    // ORVA_MSG_E_BAD_FORMAT otherwise (outputs untouched). Throws
    // std::bad_alloc.
    [[nodiscard]] int32_t Load(uint32_t uiLevel, uint32_t* puiNameID, CMsgStore* pStore);

    // Parses one body (no header) that this library wrote or a load already
    // checked, for a message at uiLevel. False (outputs untouched) only for
    // bytes that are not such a body. Throws std::bad_alloc.
    // When bMayRefill and pStore->CanRefill the new content, it is written
    // into *pStore's own buffer (a scratch message read into again and
    // again then allocates nothing); REQUIRES then: the body does not lie in
    // that buffer.
    [[nodiscard]] static bool ReadBody(const uint8_t* pBody, size_t nBytes, uint32_t uiLevel, uint32_t* puiNameID,
                                       CMsgStore* pStore, bool bMayRefill = false);

    // Checks a whole serialised message (header and body) as Load does for
    // a root, without rebuilding it: on success *ppBody / *pnBody are its
    // body within the input and *puiHeight the height of its subtree;
    // ORVA_MSG_E_BAD_FORMAT otherwise (outputs untouched). Throws
    // std::bad_alloc (the repeat check of bodies with many fields).
    [[nodiscard]] int32_t Check(const uint8_t** ppBody, size_t* pnBody, uint32_t* puiHeight);

private:
    // What the top level of a body needs in a store, and where its first few
    // nested bodies end (so that the second pass need not walk them again).
    struct CShape {
        static constexpr uint32_t kKnownNested = 4;
        size_t m_nEntries = 0;
        size_t m_nPoolBytes = 0;
        uint32_t m_uiNested = 0;
        const uint8_t* m_apNestedEnd[kKnownNested];
        uint8_t m_auiNestedHeight[kKnownNested];
    };

    [[nodiscard]] bool Have(size_t n) const noexcept { return static_cast<size_t>(m_pEnd - m_pCursor) >= n; }
    size_t Left() const noexcept { return static_cast<size_t>(m_pEnd - m_pCursor); }
    uint32_t TakeU32() noexcept; // REQUIRES: Have(4)
    // Checks the header of a whole serialised message at the cursor against
    // the input's size and steps over it; false when it is not one.
    [[nodiscard]] bool TakeHeader() noexcept;

    // Walks one body at uiLevel (checking field IDs for repeats when
    // bCheckFields), sets *puiHeight to the height of its subtree and, when
    // pShape is given, adds up its top level. Throws std::bad_alloc (the
    // repeat check of bodies with many fields).
    [[nodiscard]] bool WalkBody(uint32_t uiLevel, bool bCheckFields, uint32_t* puiHeight, CShape* pShape);
    // Second pass over a body WalkBody accepted (with that shape), from the
    // same position.
    void FillBody(uint32_t uiLevel, const CShape& shape, uint32_t* puiNameID, CMsgStore* pStore);
    // Both passes over the body at the cursor.
    [[nodiscard]] bool ParseBody(uint32_t uiLevel, bool bCheckFields, uint32_t* puiNameID, CMsgStore* pStore,
                                 bool bMayRefill);

    const uint8_t* m_pCursor;
    const uint8_t* const m_pEnd;
};

} // namespace orva_msg

#endif // ORVA_MSG_CMSGLOADER_H
