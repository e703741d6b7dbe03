// CMsgLoader.cpp - bounds-checked two-pass parser of the serialised form.
#include "CMsgLoader.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "MsgByteOrder.h"
#include "MsgLimits.h"
#include "ORVA_Msg.h"

namespace orva_msg {

namespace {

// Field IDs of one body, to find one given twice. A body of a few fields is
// checked in place; one of many sorts a copy (allocation proportional to the
// input, invariant 2).
class CFieldIDSet {
public:
    // Reserving here is also what selects the mode: a non-zero capacity tells Add to collect into
    // the vector. With 16 fields the inline array is used and nothing is allocated; with 17 the
    // vector is.
    explicit CFieldIDSet(uint32_t uiFieldCount) {
        if (uiFieldCount > kInline) m_Many.reserve(uiFieldCount);
    }
    void Add(uint32_t uiFieldID) {
        // Capacity is tested, not emptiness, because the vector is still empty at the first Add.
        // The inline branch has no bounds check, so a caller must not add more IDs than the count
        // it gave the constructor.
        if (m_Many.capacity() != 0) {
            m_Many.push_back(uiFieldID);
            return;
        }
        // Compares with every ID added before, at most 120 comparisons for 16 fields. A hit is
        // only remembered here; AllDistinct reports it.
        for (uint32_t i = 0; i < m_uiCount; ++i) m_bRepeat |= m_auiFew[i] == uiFieldID;
        m_auiFew[m_uiCount++] = uiFieldID;
    }
    [[nodiscard]] bool AllDistinct() {
        if (m_Many.empty()) return !m_bRepeat;
        // Sorting brings equal IDs side by side, so one pass over neighbours finds a repeat: 7, 3,
        // 7 becomes 3, 7, 7.
        std::sort(m_Many.begin(), m_Many.end());
        return std::adjacent_find(m_Many.begin(), m_Many.end()) == m_Many.end();
    }

private:
    static constexpr uint32_t kInline = 16;
    uint32_t m_auiFew[kInline];
    uint32_t m_uiCount = 0;
    bool m_bRepeat = false;
    std::vector<uint32_t> m_Many;
};

} // namespace

CMsgLoader::CMsgLoader(const uint8_t* pBytes, size_t nByteCount) noexcept
    : m_pCursor(pBytes), m_pEnd(pBytes + nByteCount) {}

uint32_t CMsgLoader::TakeU32() noexcept {
    const uint32_t v = LoadU32(m_pCursor);
    m_pCursor += 4;
    return v;
}

bool CMsgLoader::TakeHeader() noexcept {
    // Taken before the cursor moves, so it counts the header too, as the total stored in the
    // header does.
    const size_t nTotal = Left();
    if (nTotal > kMaxSerialisedBytes || !Have(kHeaderBytes)) return false;
    if (std::memcmp(m_pCursor, kMagic, sizeof(kMagic)) != 0) return false;
    if (LoadU16(m_pCursor + 4) != kFormatVersion || LoadU16(m_pCursor + 6) != 0) return false;
    // An exact match is required, so input that was cut short or has bytes appended is refused
    // before the body is looked at.
    if (LoadU32(m_pCursor + 8) != nTotal) return false;
    m_pCursor += kHeaderBytes;
    return true;
}

int32_t CMsgLoader::Load(uint32_t uiLevel, uint32_t* puiNameID, CMsgStore* pStore) {
    if (!TakeHeader()) return ORVA_MSG_E_BAD_FORMAT;
    // Field IDs are checked for repeats because these bytes come from outside, and refilling is
    // off, so the content is built in a separate store.
    return ParseBody(uiLevel, true, puiNameID, pStore, false) ? ORVA_MSG_OK : ORVA_MSG_E_BAD_FORMAT;
}

int32_t CMsgLoader::Check(const uint8_t** ppBody, size_t* pnBody, uint32_t* puiHeight) {
    if (!TakeHeader()) return ORVA_MSG_E_BAD_FORMAT;
    const uint8_t* const pBody = m_pCursor;
    uint32_t uiHeight = 0;
    // The same walk as a load into a root: the same bytes are accepted.
    if (!WalkBody(0, true, &uiHeight, nullptr) || m_pCursor != m_pEnd) return ORVA_MSG_E_BAD_FORMAT;
    *ppBody = pBody;
    *pnBody = static_cast<size_t>(m_pEnd - pBody);
    *puiHeight = uiHeight;
    return ORVA_MSG_OK;
}

bool CMsgLoader::ReadBody(const uint8_t* pBody, size_t nBytes, uint32_t uiLevel, uint32_t* puiNameID,
                          CMsgStore* pStore, bool bMayRefill) {
    // The repeat check is skipped for bytes already accepted once, but the bounds, count, kind and
    // depth checks of WalkBody still run.
    CMsgLoader loader(pBody, nBytes);
    return loader.ParseBody(uiLevel, false, puiNameID, pStore, bMayRefill);
}

bool CMsgLoader::ParseBody(uint32_t uiLevel, bool bCheckFields, uint32_t* puiNameID, CMsgStore* pStore,
                           bool bMayRefill) {
    const uint8_t* const pBody = m_pCursor;
    uint32_t uiHeight = 0;
    CShape shape;
    // The body must end exactly at the end of the input; bytes left over make it invalid even when
    // the walk itself succeeded.
    if (!WalkBody(uiLevel, bCheckFields, &uiHeight, &shape) || m_pCursor != m_pEnd) return false;
    // Back to the start of the body, since the second pass reads the same bytes again.
    m_pCursor = pBody;
    uint32_t uiNameID = 0;
    if (bMayRefill && pStore->CanRefill(shape.m_nEntries, shape.m_nPoolBytes)) {
        // Nothing below can fail: no allocation, no index, nothing released.
        pStore->ClearForRefill();
        FillBody(uiLevel, shape, &uiNameID, pStore);
        *puiNameID = uiNameID;
        return true;
    }
    // Built in a local store so that a std::bad_alloc from Reserve leaves both outputs as they
    // were.
    CMsgStore store;
    store.Reserve(shape.m_nEntries, shape.m_nPoolBytes);
    FillBody(uiLevel, shape, &uiNameID, &store);
    *puiNameID = uiNameID;
    *pStore = std::move(store);
    return true;
}

bool CMsgLoader::WalkBody(uint32_t uiLevel, bool bCheckFields, uint32_t* puiHeight, CShape* pShape) {
    // The recursion stops here: each nested body is walked at uiLevel + 1, so input cannot drive
    // the stack deeper than kMaxDepth allows.
    if (uiLevel > kMaxDepth || !Have(kBodyHeadBytes)) return false;
    m_pCursor += 4; // name ID
    const uint32_t uiFieldCount = TakeU32();
    // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
    // overflowing. Zero fields is a valid, empty body.
    if (uiFieldCount > Left() / kMinFieldBytes) return false;
    CFieldIDSet fieldIDs(bCheckFields ? uiFieldCount : 0);
    uint32_t uiHeight = 0;
    for (uint32_t f = 0; f < uiFieldCount; ++f) {
        if (!Have(kFieldHeadBytes)) return false;
        const uint32_t uiFieldID = TakeU32();
        const uint32_t uiValueCount = TakeU32();
        // A field without values is refused, so an empty field cannot appear in an accepted body.
        if (uiValueCount == 0 || uiValueCount > Left() / kMinValueBytes) return false;
        if (bCheckFields) fieldIDs.Add(uiFieldID);
        if (pShape != nullptr) pShape->m_nEntries += uiValueCount;
        for (uint32_t v = 0; v < uiValueCount; ++v) {
            if (!Have(1)) return false;
            const uint8_t uiKind = *m_pCursor++;
            // Stays 0 for numbers, which are counted as entries but need no record bytes.
            size_t nRecord = 0;
            switch (static_cast<EValueKind>(uiKind)) {
            case EValueKind::Int32:
            case EValueKind::UInt32:
                if (!Have(4)) return false;
                m_pCursor += 4;
                break;
            case EValueKind::String:
            case EValueKind::Binary: {
                if (!Have(4)) return false;
                const uint32_t uiLength = TakeU32();
                if (!Have(uiLength)) return false;
                m_pCursor += uiLength;
                // A record is the 4-byte count word plus the payload: a text of 5 bytes takes 9,
                // an empty one 4.
                nRecord = 4 + static_cast<size_t>(uiLength);
                break;
            }
            case EValueKind::WString: {
                if (!Have(4)) return false;
                const uint32_t uiLength = TakeU32();
                // The length counts two-byte units, so 3 units need 6 bytes here and a record of
                // 10.
                if (uiLength > Left() / 2) return false;
                m_pCursor += static_cast<size_t>(uiLength) * 2;
                nRecord = 4 + static_cast<size_t>(uiLength) * 2;
                break;
            }
            case EValueKind::Message: {
                // Marks the start of the nested body. The name ID is only peeked at below, because
                // the recursive WalkBody steps over it itself.
                const uint8_t* const pNested = m_pCursor;
                // A nested message is filed under its own name ID: no
                // sequence of puts makes anything else, and a reader that
                // fetches it by name would otherwise find nothing.
                if (!Have(4) || LoadU32(m_pCursor) != uiFieldID) return false;
                uint32_t uiBelow = 0;
                // No shape is passed down: the nested body counts as one record of this level,
                // whatever it contains. Its field IDs are still checked when bCheckFields is set.
                if (!WalkBody(uiLevel + 1, bCheckFields, &uiBelow, nullptr)) return false;
                // A nested message without nested messages of its own has height 0 and gives this
                // body height 1; the tallest one decides.
                uiHeight = std::max(uiHeight, uiBelow + 1);
                nRecord = 4 + static_cast<size_t>(m_pCursor - pNested);
                // Only the first four ends and heights are kept; the count goes on past them, and
                // FillBody walks the later ones again.
                if (pShape != nullptr && pShape->m_uiNested < CShape::kKnownNested) {
                    pShape->m_apNestedEnd[pShape->m_uiNested] = m_pCursor;
                    pShape->m_auiNestedHeight[pShape->m_uiNested] = static_cast<uint8_t>(uiBelow);
                }
                if (pShape != nullptr) ++pShape->m_uiNested;
                break;
            }
            default:
                return false; // unknown kind
            }
            if (pShape != nullptr) pShape->m_nPoolBytes += nRecord;
        }
    }
    if (bCheckFields && !fieldIDs.AllDistinct()) return false; // the same field ID twice
    *puiHeight = uiHeight;
    return true;
}

// Steps through the body exactly as WalkBody did but without bounds checks, so a change to the
// layout must be made in both.
void CMsgLoader::FillBody(uint32_t uiLevel, const CShape& shape, uint32_t* puiNameID, CMsgStore* pStore) {
    // Every count and length was checked by WalkBody, and the store holds
    // exactly what this level needs, so no append can be refused.
    uint32_t uiNested = 0;
    *puiNameID = TakeU32();
    const uint32_t uiFieldCount = TakeU32();
    for (uint32_t f = 0; f < uiFieldCount; ++f) {
        const uint32_t uiFieldID = TakeU32();
        const uint32_t uiValueCount = TakeU32();
        for (uint32_t v = 0; v < uiValueCount; ++v) {
            const EValueKind eKind = static_cast<EValueKind>(*m_pCursor++);
            switch (eKind) {
            case EValueKind::Int32:
            case EValueKind::UInt32:
                (void)pStore->AppendNumber(uiFieldID, eKind, TakeU32());
                break;
            case EValueKind::String:
            case EValueKind::Binary:
            case EValueKind::WString: {
                const uint32_t uiLength = TakeU32();
                // Must come to the same size WalkBody stepped over for this kind, or the cursor
                // drifts and the reserved room no longer fits.
                const size_t nBytes = static_cast<size_t>(RecordPayloadBytes(eKind, uiLength));
                (void)pStore->AppendRecord(uiFieldID, eKind, uiLength, m_pCursor, nBytes);
                m_pCursor += nBytes;
                break;
            }
            case EValueKind::Message: {
                const uint8_t* const pNested = m_pCursor;
                uint32_t uiBelow = 0;
                // Nested messages are met in the same order as in the first pass, so this index
                // picks the matching end and height.
                if (uiNested < CShape::kKnownNested) {
                    m_pCursor = shape.m_apNestedEnd[uiNested];
                    uiBelow = shape.m_auiNestedHeight[uiNested];
                } else {
                    (void)WalkBody(uiLevel + 1, false, &uiBelow, nullptr); // its end and height
                }
                ++uiNested;
                // For a nested message the count word holds bytes, name ID included, so an empty
                // one is kept as 8 bytes behind a count of 8.
                const size_t nBytes = static_cast<size_t>(m_pCursor - pNested);
                (void)pStore->AppendRecord(uiFieldID, eKind, static_cast<uint32_t>(nBytes), pNested, nBytes,
                                           static_cast<uint8_t>(uiBelow));
                break;
            }
            }
        }
    }
}

} // namespace orva_msg
