// CFieldIndex.h - where each field's values sit among the entries of a large
// message. Internal to orva_msg.
//
// A message keeps its values as one array of entries in put order (see
// CMsgStore.h). While it holds at most CMsgStore::kLinearLimit entries a scan
// of them answers every lookup; above that the store keeps this index. Most
// fields of a large message hold one value, so a field costs the index only
// the position of its first value:
//   - m_Firsts: the first position of every field, in first-put order (the
//     order of the serialised form);
//   - above kLinearFields fields, an open-addressing table of first
//     position + 1 (0 = free slot), keyed by the field ID of the entry there,
//     whose size is a power of two at least twice the field count (at most
//     half full), so lookups stay O(1) for messages of thousands of fields;
//   - a field of several values has its first entry flagged kEntryMulti and
//     a record: its count, and its first position when its values are
//     consecutive entries (always the case after a load or a copy, and for a
//     field put in one run), or a list of its positions when its puts were
//     interleaved with another field's ("scattered"). Records are found by a
//     scan while there are at most kLinearFields of them, by a table of the
//     same kind otherwise.
// Not thread-safe: a message's content belongs to one thread.
#ifndef ORVA_MSG_CFIELDINDEX_H
#define ORVA_MSG_CFIELDINDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MsgValue.h"

namespace orva_msg {

// A field of several values.
struct CFieldRecord {
    uint32_t m_uiFieldID;
    uint32_t m_uiCount;   // values of the field (>= 2)
    uint32_t m_uiFirst;   // position of its first value
    uint32_t m_uiScatter; // 0: consecutive; else index + 1 of its position list
};

class CFieldIndex {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    CFieldIndex() = default;
    CFieldIndex(const CFieldIndex&) = delete;
    CFieldIndex& operator=(const CFieldIndex&) = delete;

    // Position of the first value of the field in pEntries (the store's
    // entries), or kNone when it holds no value. Inline: every get of a large
    // message goes through it.
    uint32_t FirstOf(const CEntry* pEntries, uint32_t uiFieldID) const noexcept {
        if (m_FirstHash.empty()) {
            for (uint32_t uiFirst : m_Firsts) {
                if (pEntries[uiFirst].m_uiFieldID == uiFieldID) return uiFirst;
            }
            return kNone;
        }
        const size_t nMask = m_FirstHash.size() - 1;
        for (size_t i = MixFieldID(uiFieldID) & nMask;; i = (i + 1) & nMask) {
            const uint32_t uiSlot = m_FirstHash[i];
            if (uiSlot == 0) return kNone;
            if (pEntries[uiSlot - 1].m_uiFieldID == uiFieldID) return uiSlot - 1;
        }
    }

    // The record of a field whose first entry is flagged kEntryMulti.
    const CFieldRecord& RecordOf(uint32_t uiFieldID) const noexcept {
        if (m_RecordHash.empty()) {
            for (const CFieldRecord& record : m_Records) {
                if (record.m_uiFieldID == uiFieldID) return record;
            }
            return m_Records.back(); // not reached: the flag says there is one
        }
        const size_t nMask = m_RecordHash.size() - 1;
        for (size_t i = MixFieldID(uiFieldID) & nMask;; i = (i + 1) & nMask) {
            const CFieldRecord& record = m_Records[m_RecordHash[i] - 1];
            if (record.m_uiFieldID == uiFieldID) return record;
        }
    }

    // Position of value uiIndex of the record (REQUIRES: uiIndex < m_uiCount).
    uint32_t PositionOf(const CFieldRecord& record, uint32_t uiIndex) const noexcept {
        return record.m_uiScatter == 0 ? record.m_uiFirst + uiIndex : m_Scatter[record.m_uiScatter - 1][uiIndex];
    }

    // Notes that the entry at uiPosition (REQUIRES: past every position noted
    // so far; not yet written) is a value of uiFieldID; may flag an earlier
    // entry kEntryMulti. False, index unchanged, when the field already holds
    // uiMaxValues values; throws std::bad_alloc with the index and the
    // entries unchanged.
    [[nodiscard]] bool Add(CEntry* pEntries, uint32_t uiFieldID, uint32_t uiPosition, uint32_t uiMaxValues);

    // First positions of the fields, in first-put order.
    const std::vector<uint32_t>& Firsts() const noexcept { return m_Firsts; }

private:
    static constexpr size_t kLinearFields = 8;

    // Field IDs are often small, dense or share high bits (name-ID ranges
    // such as 0x70001...): mix all bits before masking.
    static uint32_t MixFieldID(uint32_t uiFieldID) noexcept {
        uint32_t h = uiFieldID;
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
        return h;
    }
    // A new table for nKeys keys when the present one is due to grow, else
    // empty.
    static std::vector<uint32_t> PrepareHash(const std::vector<uint32_t>& current, size_t nKeys);
    static void HashInsert(std::vector<uint32_t>& hash, uint32_t uiFieldID, uint32_t uiSlot) noexcept;
    CFieldRecord& MutableRecordOf(uint32_t uiFieldID) noexcept {
        return const_cast<CFieldRecord&>(RecordOf(uiFieldID));
    }
    // A record for a field gaining its second value.
    void AddRecord(uint32_t uiFieldID, uint32_t uiFirst, uint32_t uiPosition);
    // One more value of a field that has a record.
    [[nodiscard]] bool ExtendRecord(uint32_t uiFieldID, uint32_t uiPosition, uint32_t uiMaxValues);

    std::vector<uint32_t> m_Firsts;
    std::vector<uint32_t> m_FirstHash;
    std::vector<CFieldRecord> m_Records;
    std::vector<uint32_t> m_RecordHash;
    std::vector<std::vector<uint32_t>> m_Scatter;
};

} // namespace orva_msg

#endif // ORVA_MSG_CFIELDINDEX_H
