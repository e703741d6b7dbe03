// CMsgLoader.h - rebuilds message content from serialised bytes of outside
// origin. Internal to orva_msg.
//
// Every byte is untrusted. Invariants kept while parsing:
//  1. A read happens only after checking that the bytes are left
//     (m_pCursor + n <= m_pEnd); the cursor never passes m_pEnd.
//  2. A count is checked against the bytes left before anything is reserved
//     for it (each field needs >= kMinFieldBytes, each value >=
//     kMinValueBytes), so allocations stay proportional to the input.
//  3. Nesting deeper than kMaxDepth (counted from the target's level) is
//     refused before recursing.
//  4. Only the canonical form is accepted (see MsgLimits.h).
// All results are built in new objects; the target is touched only by the
// caller, after success.
#ifndef ORVA_MSG_CMSGLOADER_H
#define ORVA_MSG_CMSGLOADER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "CFieldTable.h"

namespace orva_msg {

struct CTreeStamp;

class CMsgLoader {
public:
    // pBytes/nByteCount are read, not kept (REQUIRES: pBytes not null).
    CMsgLoader(const uint8_t* pBytes, size_t nByteCount) noexcept;
    CMsgLoader(const CMsgLoader&) = delete;
    CMsgLoader& operator=(const CMsgLoader&) = delete;

    // Parses a whole serialised message for a target at uiLevel of the tree
    // stamped by pStamp. On success *puiNameID and *pFields hold the content;
    // ORVA_MSG_E_BAD_FORMAT otherwise (outputs untouched). Throws
    // std::bad_alloc.
    [[nodiscard]] int32_t Load(uint32_t uiLevel, const std::shared_ptr<CTreeStamp>& pStamp, uint32_t* puiNameID,
                 CFieldTable* pFields);

private:
    [[nodiscard]] bool Have(size_t n) const noexcept { return static_cast<size_t>(m_pEnd - m_pCursor) >= n; }
    size_t Left() const noexcept { return static_cast<size_t>(m_pEnd - m_pCursor); }
    uint32_t TakeU32() noexcept; // REQUIRES: Have(4)

    [[nodiscard]] bool ParseBody(uint32_t uiLevel, uint32_t* puiNameID, CFieldTable* pFields);
    [[nodiscard]] bool ParseValue(uint32_t uiLevel, CValue* pValue);

    const uint8_t* m_pCursor;
    const uint8_t* const m_pEnd;
    std::shared_ptr<CTreeStamp> m_pStamp;
};

} // namespace orva_msg

#endif // ORVA_MSG_CMSGLOADER_H
