// CFieldTable.h - the fields of one message, in first-put order, with an
// index by field ID. Internal to orva_msg.
//
// Invariants:
//  1. m_Fields holds each field ID at most once and no field without values.
//  2. m_Index is empty while there are at most kLinearLimit fields (a scan of
//     a few IDs beats hashing); above that it is an open-addressing table of
//     position + 1 (0 = free slot) whose size is a power of two at least twice
//     the field count, so lookups stay O(1) for messages of thousands of
//     fields.
// Not thread-safe: a message's content belongs to one thread.
#ifndef ORVA_MSG_CFIELDTABLE_H
#define ORVA_MSG_CFIELDTABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MsgValue.h"

namespace orva_msg {

class CFieldTable {
public:
    CFieldTable() = default;
    CFieldTable(CFieldTable&&) noexcept = default;
    CFieldTable& operator=(CFieldTable&&) noexcept = default;
    CFieldTable(const CFieldTable&) = delete;
    CFieldTable& operator=(const CFieldTable&) = delete;

    // The field of that ID, or nullptr when it was never put.
    const CField* Find(uint32_t uiFieldID) const noexcept;
    CField* Find(uint32_t uiFieldID) noexcept;

    // Appends value to the field's list, adding the field when new. Returns
    // false, table unchanged, when the field already holds nMaxValues values.
    // Throws std::bad_alloc; the table is then unchanged (strong guarantee).
    [[nodiscard]] bool Append(uint32_t uiFieldID, CValue&& value, size_t nMaxValues);

    // Adds a field that is not yet present (REQUIRES: field.m_Values not
    // empty). Returns false, table unchanged, when the ID is already there.
    // Throws std::bad_alloc with the table unchanged.
    [[nodiscard]] bool AddNew(CField&& field);

    // Room for nFields fields (and their index) in an empty table, so that a
    // load of a known field count neither reallocates nor rehashes.
    void Reserve(size_t nFields);
    size_t Count() const noexcept { return m_Fields.size(); }
    const std::vector<CField>& Fields() const noexcept { return m_Fields; }

private:
    static constexpr size_t kLinearLimit = 8;

    // Builds the index for nFields fields when one is due; the result is to be
    // committed after the field itself was stored. Empty when the current
    // index can simply take one more entry (or none is needed).
    std::vector<uint32_t> PrepareIndex(size_t nFields) const;
    void IndexInsert(uint32_t uiPosition) noexcept;
    void StoreNew(CField&& field);

    std::vector<CField> m_Fields;
    std::vector<uint32_t> m_Index;
};

} // namespace orva_msg

#endif // ORVA_MSG_CFIELDTABLE_H
