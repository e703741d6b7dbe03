// CMsgStore.h - the values of one message. Internal to orva_msg.
//
// A store holds entries (16 bytes each, in put order, MsgValue.h) and pool
// records, in one of two layouts:
//   compact  one buffer of m_nCapacity bytes:
//              [ entries -> | free | <- records ]
//            entries from the front, records from the back;
//   split    two buffers, entries (m_nCapacity bytes) and records
//            (m_nPoolCapacity bytes), each filled from its front.
// A record is addressed by a signed offset from m_pRecordBase: the buffer's
// end when compact (offsets below 0), the records buffer's start when split.
// A compact store grows by realloc and moves its records to the new end
// (offsets stay valid); once appends would take it past 128 KiB it splits,
// and from then on each part only grows at its end, by realloc, which for
// large blocks remaps their pages instead of copying them: neither entries
// nor records are ever moved by the store again, and capacity not yet
// written is never touched. A message of a few small values is one
// allocation; a loaded or copied message is sized exactly, compact.
//
// Invariants:
//  1. Compact: m_uiEntries * 16 + m_nPoolBytes <= m_nCapacity. Split:
//     m_uiEntries * 16 <= m_nCapacity and m_nPoolBytes <= m_nPoolCapacity.
//     m_pEntries is null exactly when m_nCapacity is 0.
//  2. Each live Message entry holds one reference on its child, released by
//     the store; frozen ones and every other kind own nothing outside the
//     store. m_uiLiveChildren counts the live entries (only MakeLive makes
//     one).
//  3. m_pIndex exists exactly when there are more than kLinearLimit entries,
//     and then describes every entry (CFieldIndex.h); without it no entry
//     carries kEntryMulti.
//  4. m_nDeadBytes counts the pool bytes of records no entry uses any more
//     (frozen messages made live); they are dropped once they are most of
//     the pool.
//  5. m_ullValueBytes is the serialised size of every value but the live
//     children, kept with each change, so that a size needs no pass.
// Every change either completes or throws std::bad_alloc with the content
// unchanged. Not thread-safe: a message's content belongs to one thread.
#ifndef ORVA_MSG_CMSGSTORE_H
#define ORVA_MSG_CMSGSTORE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "CFieldIndex.h"
#include "MsgByteOrder.h"
#include "MsgValue.h"

namespace orva_msg {

class CMsgStore {
public:
    // Largest count of entries a scan answers without an index (a scan of a
    // few entries beats hashing; small messages carry no index).
    static constexpr size_t kLinearLimit = 8;

    CMsgStore() noexcept = default;
    CMsgStore(CMsgStore&& other) noexcept;
    CMsgStore& operator=(CMsgStore&& other) noexcept;
    CMsgStore(const CMsgStore&) = delete;
    CMsgStore& operator=(const CMsgStore&) = delete;
    ~CMsgStore();

    size_t Count() const noexcept { return m_uiEntries; }
    // Entry uiPosition in put order (REQUIRES: uiPosition < Count()).
    const CEntry& EntryAt(size_t uiPosition) const noexcept { return Entries()[uiPosition]; }
    const CEntry* Entries() const noexcept { return reinterpret_cast<const CEntry*>(m_pEntries); }

    // Value uiIndex of the field, or nullptr when there is none.
    const CEntry* Find(uint32_t uiFieldID, uint32_t uiIndex) const noexcept {
        if (m_pIndex) {
            const uint32_t uiFirst = m_pIndex->FirstOf(Entries(), uiFieldID);
            if (uiFirst == CFieldIndex::kNone) return nullptr;
            const CEntry& first = EntryAt(uiFirst);
            if ((first.m_uiFlags & kEntryMulti) == 0) return uiIndex == 0 ? &first : nullptr;
            const CFieldRecord& record = m_pIndex->RecordOf(uiFieldID);
            return uiIndex < record.m_uiCount ? &EntryAt(m_pIndex->PositionOf(record, uiIndex)) : nullptr;
        }
        if (uiIndex == 0) {
            // The first value of a field (most lookups): a scan of fixed
            // length with a conditional move, no branch on where it stops.
            uint32_t uiFound = m_uiEntries;
            for (uint32_t i = m_uiEntries; i-- > 0;) uiFound = EntryAt(i).m_uiFieldID == uiFieldID ? i : uiFound;
            return uiFound < m_uiEntries ? &EntryAt(uiFound) : nullptr;
        }
        for (uint32_t i = 0; i < m_uiEntries; ++i) {
            const CEntry& entry = EntryAt(i);
            if (entry.m_uiFieldID != uiFieldID) continue;
            if (uiIndex == 0) return &entry;
            --uiIndex;
        }
        return nullptr;
    }
    CEntry* Find(uint32_t uiFieldID, uint32_t uiIndex) noexcept {
        return const_cast<CEntry*>(static_cast<const CMsgStore*>(this)->Find(uiFieldID, uiIndex));
    }
    // Values of the field (0 when never put).
    uint32_t CountOf(uint32_t uiFieldID) const noexcept;
    // Distinct fields.
    uint32_t FieldCount() const noexcept;

    // The record of an entry that has one (REQUIRES: entry.HasRecord()): its
    // count, and its payload. RecordFrom is the count and payload together,
    // as the serialised form writes them for texts and blobs.
    uint32_t RecordCount(const CEntry& entry) const noexcept { return LoadU32(RecordFrom(entry)); }
    const uint8_t* RecordData(const CEntry& entry) const noexcept { return RecordFrom(entry) + 4; }
    const uint8_t* RecordFrom(const CEntry& entry) const noexcept { return m_pRecordBase + entry.m_llRecordAt; }

    // Room for nEntries more entries and nPoolBytes more record bytes (count
    // words included), exactly, so that a load or a copy allocates once.
    void Reserve(size_t nEntries, size_t nPoolBytes);

    // Appends. False, store unchanged, when the field already holds
    // kMaxValuesPerField values or the store holds the most entries it can
    // address; throws std::bad_alloc with the store unchanged.
    // A number (Int32 / UInt32: the 32 bits).
    [[nodiscard]] bool AppendNumber(uint32_t uiFieldID, EValueKind eKind, uint32_t uiBits) {
        // Inline for a small store with room (every value of a load into a
        // scratch message): no index to note, no field can be full.
        if (m_uiEntries < kLinearLimit && HasRoom(0)) {
            WriteEntry(uiFieldID, eKind, 0, 0, 0);
            MutableEntryAt(m_uiEntries - 1).m_uiValue = uiBits;
            m_ullValueBytes += 5;
            return true;
        }
        return AppendNumberSlow(uiFieldID, eKind, uiBits);
    }
    // A record of uiCount units whose nBytes payload bytes are copied from
    // pData (already in the serialised byte order; REQUIRES: not inside this
    // store); uiHeight for a frozen message.
    [[nodiscard]] bool AppendRecord(uint32_t uiFieldID, EValueKind eKind, uint32_t uiCount, const void* pData,
                                    size_t nBytes, uint8_t uiHeight = 0) {
        uint8_t* pPayload = PrepareRecord(nBytes);
        if (nBytes != 0) std::memcpy(pPayload, pData, nBytes);
        return CommitRecord(uiFieldID, eKind, uiCount, nBytes, uiHeight);
    }
    // A record written in place, in two steps: PrepareRecord makes room and
    // returns where the nBytes payload bytes go (valid until the store next
    // changes; the bytes there are no content until committed); CommitRecord
    // then appends the entry. Used to serialise a message straight into its
    // new parent.
    uint8_t* PrepareRecord(size_t nBytes) {
        EnsureRoom(4 + nBytes);
        return NextRecord(nBytes) + 4;
    }
    [[nodiscard]] bool CommitRecord(uint32_t uiFieldID, EValueKind eKind, uint32_t uiCount, size_t nBytes,
                                    uint8_t uiHeight) {
        if (m_uiEntries >= kLinearLimit && !NoteNext(uiFieldID)) return false;
        uint8_t* pRecord = NextRecord(nBytes);
        StoreU32(pRecord, uiCount);
        m_nPoolBytes += 4 + nBytes;
        // Kind byte, then the count word and payload; a nested body has no
        // count word in the form.
        m_ullValueBytes += (eKind == EValueKind::Message ? 1 : 5) + nBytes;
        WriteEntry(uiFieldID, eKind, eKind == EValueKind::Message ? kEntryFrozen : 0, uiHeight,
                   pRecord - m_pRecordBase);
        return true;
    }

    // Turns a frozen Message entry (REQUIRES: of this store) live: it takes
    // over the caller's reference on pChild, and its record becomes dead.
    void MakeLive(CEntry& entry, CMessage* pChild) noexcept;
    [[nodiscard]] bool HasLiveChildren() const noexcept { return m_uiLiveChildren != 0; }

    // True when content of nEntries entries and nPoolBytes record bytes can
    // replace this store's in its buffer without allocating and without
    // releasing anything: compact, no live children, at most kLinearLimit
    // entries (no index to build), and room enough.
    [[nodiscard]] bool CanRefill(size_t nEntries, size_t nPoolBytes) const noexcept {
        return !m_bSplit && m_uiLiveChildren == 0 && nEntries <= kLinearLimit &&
               nEntries * sizeof(CEntry) + nPoolBytes <= m_nCapacity;
    }
    // Empties the store, keeping its buffer (REQUIRES: no live children).
    void ClearForRefill() noexcept;
    // Empties the store keeping its buffer, when that is compact and no live
    // child needs releasing; false, store unchanged, otherwise.
    [[nodiscard]] bool ClearForReuse() noexcept {
        if (m_bSplit || m_uiLiveChildren != 0) return false;
        ClearForRefill();
        return true;
    }

    // Pool bytes in use (dead records not counted).
    size_t LivePoolBytes() const noexcept { return m_nPoolBytes - m_nDeadBytes; }
    // Serialised bytes of the values (kind byte included), live children
    // not counted (their size changes with them).
    uint64_t ValueBytes() const noexcept { return m_ullValueBytes; }

    // Calls onField(fieldID, valueCount) for each field in first-put order,
    // each followed by onValue(entry) for its values in put order: the order
    // of the serialised form.
    template <typename FField, typename FValue>
    void ForEachCanonical(FField&& onField, FValue&& onValue) const;

private:
    CEntry& MutableEntryAt(size_t uiPosition) noexcept { return reinterpret_cast<CEntry*>(m_pEntries)[uiPosition]; }
    // Where the next record of nBytes payload bytes starts (REQUIRES: room).
    uint8_t* NextRecord(size_t nBytes) const noexcept {
        return m_bSplit ? m_pRecordBase + m_nPoolBytes : m_pRecordBase - m_nPoolBytes - 4 - nBytes;
    }
    // Room for one more entry and nRecordBytes more pool bytes.
    [[nodiscard]] bool HasRoom(size_t nRecordBytes) const noexcept {
        const size_t nEntryBytes = (static_cast<size_t>(m_uiEntries) + 1) * sizeof(CEntry);
        return m_bSplit ? nEntryBytes <= m_nCapacity && m_nPoolBytes + nRecordBytes <= m_nPoolCapacity
                         : nEntryBytes + m_nPoolBytes + nRecordBytes <= m_nCapacity;
    }
    void EnsureRoom(size_t nRecordBytes) {
        if (!HasRoom(nRecordBytes)) Grow(sizeof(CEntry), nRecordBytes);
    }
    // Makes room for nEntryBytes more entry bytes and nRecordBytes more pool
    // bytes; bExact sizes a compact store to exactly that. Throws
    // std::bad_alloc with the store unchanged.
    void Grow(size_t nEntryBytes, size_t nRecordBytes, bool bExact = false);
    void GrowCompact(size_t nCapacity);
    void Split(size_t nEntryCapacity, size_t nPoolCapacity);
    [[nodiscard]] bool AppendNumberSlow(uint32_t uiFieldID, EValueKind eKind, uint32_t uiBits);
    // Notes the next entry in the index (and builds the index when the store
    // passes kLinearLimit entries). False when the field is full.
    [[nodiscard]] bool NoteNext(uint32_t uiFieldID);
    void WriteEntry(uint32_t uiFieldID, EValueKind eKind, uint8_t uiFlags, uint8_t uiHeight,
                    int64_t llPayload) noexcept {
        CEntry& entry = MutableEntryAt(m_uiEntries);
        entry.m_uiFieldID = uiFieldID;
        entry.m_eKind = eKind;
        entry.m_uiFlags = uiFlags;
        entry.m_uiHeight = uiHeight;
        entry.m_uiUnused = 0;
        entry.m_llRecordAt = llPayload;
        ++m_uiEntries;
    }
    // Drops dead records when they are most of the pool (best effort: kept
    // as they are when memory is short).
    void CompactIfWasteful() noexcept;
    void FreeBuffers() noexcept;
    void Release() noexcept;

    uint8_t* m_pEntries = nullptr;    // compact: the buffer
    uint8_t* m_pRecordBase = nullptr; // compact: the buffer's end; split: the records buffer
    size_t m_nCapacity = 0;           // compact: the buffer; split: the entries buffer
    size_t m_nPoolCapacity = 0;       // split: the records buffer
    bool m_bSplit = false;
    uint32_t m_uiEntries = 0;
    size_t m_nPoolBytes = 0;
    size_t m_nDeadBytes = 0;
    uint64_t m_ullValueBytes = 0;
    uint32_t m_uiLiveChildren = 0;
    std::unique_ptr<CFieldIndex> m_pIndex;
};

template <typename FField, typename FValue>
void CMsgStore::ForEachCanonical(FField&& onField, FValue&& onValue) const {
    if (m_pIndex) {
        for (uint32_t uiFirst : m_pIndex->Firsts()) {
            const CEntry& first = EntryAt(uiFirst);
            if ((first.m_uiFlags & kEntryMulti) == 0) {
                onField(first.m_uiFieldID, 1);
                onValue(first);
                continue;
            }
            const CFieldRecord& record = m_pIndex->RecordOf(first.m_uiFieldID);
            onField(record.m_uiFieldID, record.m_uiCount);
            if (record.m_uiScatter == 0) {
                const CEntry* pEntry = &first;
                for (uint32_t i = 0; i < record.m_uiCount; ++i) onValue(pEntry[i]);
            } else {
                for (uint32_t i = 0; i < record.m_uiCount; ++i) onValue(EntryAt(m_pIndex->PositionOf(record, i)));
            }
        }
        return;
    }
    // A few entries: group them by field with a scan.
    for (uint32_t i = 0; i < m_uiEntries; ++i) {
        const uint32_t uiFieldID = EntryAt(i).m_uiFieldID;
        bool bSeen = false;
        for (uint32_t j = 0; j < i && !bSeen; ++j) bSeen = EntryAt(j).m_uiFieldID == uiFieldID;
        if (bSeen) continue;
        uint32_t uiCount = 0;
        for (uint32_t j = i; j < m_uiEntries; ++j) uiCount += EntryAt(j).m_uiFieldID == uiFieldID ? 1 : 0;
        onField(uiFieldID, uiCount);
        for (uint32_t j = i; j < m_uiEntries; ++j) {
            if (EntryAt(j).m_uiFieldID == uiFieldID) onValue(EntryAt(j));
        }
    }
}

} // namespace orva_msg

#endif // ORVA_MSG_CMSGSTORE_H
