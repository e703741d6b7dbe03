// CFieldIndex.cpp - first positions of the fields of a large message, and
// records of its fields of several values.
#include "CFieldIndex.h"

#include <utility>

namespace orva_msg {

std::vector<uint32_t> CFieldIndex::PrepareHash(const std::vector<uint32_t>& current, size_t nKeys) {
    if (nKeys <= kLinearFields || current.size() >= 2 * nKeys) return {};
    // At least three times the count: the size doubles from one rebuild to
    // the next (amortised O(1)) and the table is never more than half full.
    size_t nSize = 16;
    while (nSize < 3 * nKeys) nSize *= 2;
    return std::vector<uint32_t>(nSize, 0);
}

void CFieldIndex::HashInsert(std::vector<uint32_t>& hash, uint32_t uiFieldID, uint32_t uiSlot) noexcept {
    const size_t nMask = hash.size() - 1;
    size_t i = MixFieldID(uiFieldID) & nMask;
    while (hash[i] != 0) i = (i + 1) & nMask;
    hash[i] = uiSlot;
}

bool CFieldIndex::Add(CEntry* pEntries, uint32_t uiFieldID, uint32_t uiPosition, uint32_t uiMaxValues) {
    // Every path allocates before it changes anything (strong guarantee).
    const uint32_t uiFirst = FirstOf(pEntries, uiFieldID);
    if (uiFirst == kNone) {
        std::vector<uint32_t> newHash = PrepareHash(m_FirstHash, m_Firsts.size() + 1);
        m_Firsts.push_back(uiPosition);
        if (!newHash.empty()) {
            // The new entry is not written yet: its field ID comes from here.
            m_FirstHash.swap(newHash);
            for (size_t i = 0; i + 1 < m_Firsts.size(); ++i) {
                HashInsert(m_FirstHash, pEntries[m_Firsts[i]].m_uiFieldID, m_Firsts[i] + 1);
            }
            HashInsert(m_FirstHash, uiFieldID, uiPosition + 1);
        } else if (!m_FirstHash.empty()) {
            HashInsert(m_FirstHash, uiFieldID, uiPosition + 1);
        }
        return true;
    }
    CEntry& first = pEntries[uiFirst];
    if ((first.m_uiFlags & kEntryMulti) == 0) {
        if (uiMaxValues < 2) return false;
        AddRecord(uiFieldID, uiFirst, uiPosition);
        first.m_uiFlags |= kEntryMulti;
        return true;
    }
    return ExtendRecord(uiFieldID, uiPosition, uiMaxValues);
}

void CFieldIndex::AddRecord(uint32_t uiFieldID, uint32_t uiFirst, uint32_t uiPosition) {
    std::vector<uint32_t> newHash = PrepareHash(m_RecordHash, m_Records.size() + 1);
    CFieldRecord record{uiFieldID, 2, uiFirst, 0};
    if (uiPosition != uiFirst + 1) {
        // Another field was put in between: the field keeps the list of its
        // positions.
        m_Scatter.reserve(m_Scatter.size() + 1);
        std::vector<uint32_t> positions{uiFirst, uiPosition};
        m_Records.reserve(m_Records.size() + 1);
        m_Scatter.push_back(std::move(positions));
        record.m_uiScatter = static_cast<uint32_t>(m_Scatter.size());
    }
    m_Records.push_back(record); // no throw when reserved above; else nothing changed yet
    if (!newHash.empty()) {
        m_RecordHash.swap(newHash);
        for (size_t i = 0; i < m_Records.size(); ++i) {
            HashInsert(m_RecordHash, m_Records[i].m_uiFieldID, static_cast<uint32_t>(i + 1));
        }
    } else if (!m_RecordHash.empty()) {
        HashInsert(m_RecordHash, uiFieldID, static_cast<uint32_t>(m_Records.size()));
    }
}

bool CFieldIndex::ExtendRecord(uint32_t uiFieldID, uint32_t uiPosition, uint32_t uiMaxValues) {
    CFieldRecord& record = MutableRecordOf(uiFieldID);
    if (record.m_uiCount >= uiMaxValues) return false;
    if (record.m_uiScatter != 0) {
        m_Scatter[record.m_uiScatter - 1].push_back(uiPosition);
    } else if (record.m_uiFirst + record.m_uiCount != uiPosition) {
        m_Scatter.reserve(m_Scatter.size() + 1);
        std::vector<uint32_t> positions;
        positions.reserve(static_cast<size_t>(record.m_uiCount) + 1);
        for (uint32_t i = 0; i < record.m_uiCount; ++i) positions.push_back(record.m_uiFirst + i);
        positions.push_back(uiPosition);
        m_Scatter.push_back(std::move(positions));
        record.m_uiScatter = static_cast<uint32_t>(m_Scatter.size());
    }
    ++record.m_uiCount;
    return true;
}

} // namespace orva_msg
