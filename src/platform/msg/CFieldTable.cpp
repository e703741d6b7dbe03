// CFieldTable.cpp - field list with a lazily built open-addressing index.
#include "CFieldTable.h"

#include <utility>

namespace orva_msg {

namespace {

// Field IDs are often small, dense or share high bits (name-ID ranges such as
// 0x70001...): mix all bits before masking.
inline uint32_t MixFieldID(uint32_t uiFieldID) noexcept {
    // Each step is reversible on 32 bits, so two different IDs never mix to the same value; they
    // can only collide once the mask keeps the low bits.
    uint32_t h = uiFieldID;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

} // namespace

const CField* CFieldTable::Find(uint32_t uiFieldID) const noexcept {
    if (m_Index.empty()) {
        for (const CField& field : m_Fields) {
            if (field.m_uiFieldID == uiFieldID) return &field;
        }
        return nullptr;
    }
    const size_t nMask = m_Index.size() - 1;
    // Linear probing, wrapping at the end of the table. It terminates because the index is at most
    // half full, so a free slot is always reached.
    for (size_t i = MixFieldID(uiFieldID) & nMask;; i = (i + 1) & nMask) {
        const uint32_t uiSlot = m_Index[i];
        if (uiSlot == 0) return nullptr;
        const CField& field = m_Fields[uiSlot - 1];
        if (field.m_uiFieldID == uiFieldID) return &field;
    }
}

CField* CFieldTable::Find(uint32_t uiFieldID) noexcept {
    // Casting const away is sound here because this overload runs only on a non-const table.
    return const_cast<CField*>(static_cast<const CFieldTable*>(this)->Find(uiFieldID));
}

bool CFieldTable::Append(uint32_t uiFieldID, CValue&& value, size_t nMaxValues) {
    if (CField* pField = Find(uiFieldID)) {
        if (pField->m_Values.size() >= nMaxValues) return false;
        pField->m_Values.push_back(std::move(value)); // strong guarantee
        return true;
    }
    CField field;
    field.m_uiFieldID = uiFieldID;
    field.m_Values.push_back(std::move(value));
    StoreNew(std::move(field));
    return true;
}

void CFieldTable::Reserve(size_t nFields) {
    m_Fields.reserve(nFields);
    // Only an empty table may take the zeroed index: fields already stored would have no slots in
    // it and could not be found.
    if (m_Fields.empty() && nFields > kLinearLimit) {
        std::vector<uint32_t> index = PrepareIndex(nFields);
        if (!index.empty()) m_Index.swap(index);
    }
}

bool CFieldTable::AddNew(CField&& field) {
    if (Find(field.m_uiFieldID) != nullptr) return false;
    StoreNew(std::move(field));
    return true;
}

std::vector<uint32_t> CFieldTable::PrepareIndex(size_t nFields) const {
    // The 9th field gets 64 slots (4 * 9 = 36, rounded up), which serve up to 32 fields; the 33rd
    // needs 66, so 256 are built.
    if (nFields <= kLinearLimit || m_Index.size() >= 2 * nFields) return {};
    // Grow to four times the count so that rebuilds stay amortised O(1).
    size_t nSize = 16;
    while (nSize < 4 * nFields) nSize *= 2;
    return std::vector<uint32_t>(nSize, 0);
}

// REQUIRES: the field is already in m_Fields, since its ID is read from there, and m_Index is not
// empty. Duplicates are not checked; callers look the ID up first.
void CFieldTable::IndexInsert(uint32_t uiPosition) noexcept {
    const size_t nMask = m_Index.size() - 1;
    size_t i = MixFieldID(m_Fields[uiPosition].m_uiFieldID) & nMask;
    while (m_Index[i] != 0) i = (i + 1) & nMask;
    m_Index[i] = uiPosition + 1;
}

void CFieldTable::StoreNew(CField&& field) {
    // Everything that can throw happens before the table changes.
    std::vector<uint32_t> newIndex = PrepareIndex(m_Fields.size() + 1);
    m_Fields.push_back(std::move(field));
    if (!newIndex.empty()) {
        m_Index.swap(newIndex);
        // The mask changed with the size, so every field is placed afresh, the new one included.
        for (size_t i = 0; i < m_Fields.size(); ++i) IndexInsert(static_cast<uint32_t>(i));
    } else if (!m_Index.empty()) {
        IndexInsert(static_cast<uint32_t>(m_Fields.size() - 1));
    }
}

} // namespace orva_msg
