// CMsgStore.cpp - entries and pool records of one message.
#include "CMsgStore.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "CMessage.h"
#include "MsgLimits.h"

namespace orva_msg {

namespace {

// Appends that would take a compact store to this size split it in two.
constexpr size_t kSplitBytes = 128 * 1024;
// Smallest buffer: three numbers, or a number and a short text.
constexpr size_t kMinCapacity = 48;
// Positions are 32-bit; the last value stays free as "no position".
constexpr uint32_t kMaxEntries = 0xFFFFFFFEu;
// Dead record bytes below this are never worth a compaction.
constexpr size_t kMinDeadToCompact = 4096;

// Capacity for nNeed bytes that grows by half.
size_t GrownCapacity(size_t nNeed, size_t nNow) noexcept { return std::max(nNeed, nNow + nNow / 2); }

// The block grown (in place, or moved with its bytes; malloc remaps the
// pages of a large block instead of copying them). On failure the old block
// is untouched.
uint8_t* Resize(uint8_t* p, size_t nBytes) {
    void* pNew = std::realloc(p, nBytes);
    if (pNew == nullptr) throw std::bad_alloc();
    return static_cast<uint8_t*>(pNew);
}

} // namespace

CMsgStore::CMsgStore(CMsgStore&& other) noexcept
    : m_pEntries(std::exchange(other.m_pEntries, nullptr)),
      m_pRecordBase(std::exchange(other.m_pRecordBase, nullptr)),
      m_nCapacity(std::exchange(other.m_nCapacity, 0)),
      m_nPoolCapacity(std::exchange(other.m_nPoolCapacity, 0)),
      m_bSplit(std::exchange(other.m_bSplit, false)),
      m_uiEntries(std::exchange(other.m_uiEntries, 0)),
      m_nPoolBytes(std::exchange(other.m_nPoolBytes, 0)),
      m_nDeadBytes(std::exchange(other.m_nDeadBytes, 0)),
      m_ullValueBytes(std::exchange(other.m_ullValueBytes, 0)),
      m_uiLiveChildren(std::exchange(other.m_uiLiveChildren, 0)),
      m_pIndex(std::move(other.m_pIndex)) {}

CMsgStore& CMsgStore::operator=(CMsgStore&& other) noexcept {
    if (this != &other) {
        Release();
        m_pEntries = std::exchange(other.m_pEntries, nullptr);
        m_pRecordBase = std::exchange(other.m_pRecordBase, nullptr);
        m_nCapacity = std::exchange(other.m_nCapacity, 0);
        m_nPoolCapacity = std::exchange(other.m_nPoolCapacity, 0);
        m_bSplit = std::exchange(other.m_bSplit, false);
        m_uiEntries = std::exchange(other.m_uiEntries, 0);
        m_nPoolBytes = std::exchange(other.m_nPoolBytes, 0);
        m_nDeadBytes = std::exchange(other.m_nDeadBytes, 0);
        m_ullValueBytes = std::exchange(other.m_ullValueBytes, 0);
        m_uiLiveChildren = std::exchange(other.m_uiLiveChildren, 0);
        m_pIndex = std::move(other.m_pIndex);
    }
    return *this;
}

CMsgStore::~CMsgStore() { Release(); }

void CMsgStore::FreeBuffers() noexcept {
    std::free(m_pEntries);
    if (m_bSplit) std::free(m_pRecordBase);
}

void CMsgStore::Release() noexcept {
    for (uint32_t i = 0; i < m_uiEntries; ++i) {
        const CEntry& entry = EntryAt(i);
        if (entry.IsLiveMessage()) entry.m_pChild->Release();
    }
    FreeBuffers();
    m_pEntries = nullptr;
    m_pRecordBase = nullptr;
    m_nCapacity = 0;
    m_nPoolCapacity = 0;
    m_bSplit = false;
    m_uiEntries = 0;
    m_nPoolBytes = 0;
    m_nDeadBytes = 0;
    m_ullValueBytes = 0;
    m_uiLiveChildren = 0;
    m_pIndex.reset();
}

void CMsgStore::ClearForRefill() noexcept {
    m_uiEntries = 0;
    m_nPoolBytes = 0;
    m_nDeadBytes = 0;
    m_ullValueBytes = 0;
    m_pIndex.reset();
}

uint32_t CMsgStore::CountOf(uint32_t uiFieldID) const noexcept {
    if (m_pIndex) {
        const uint32_t uiFirst = m_pIndex->FirstOf(Entries(), uiFieldID);
        if (uiFirst == CFieldIndex::kNone) return 0;
        if ((EntryAt(uiFirst).m_uiFlags & kEntryMulti) == 0) return 1;
        return m_pIndex->RecordOf(uiFieldID).m_uiCount;
    }
    uint32_t uiCount = 0;
    for (uint32_t i = 0; i < m_uiEntries; ++i) uiCount += EntryAt(i).m_uiFieldID == uiFieldID ? 1 : 0;
    return uiCount;
}

uint32_t CMsgStore::FieldCount() const noexcept {
    if (m_pIndex) return static_cast<uint32_t>(m_pIndex->Firsts().size());
    uint32_t uiFields = 0;
    for (uint32_t i = 0; i < m_uiEntries; ++i) {
        bool bSeen = false;
        for (uint32_t j = 0; j < i && !bSeen; ++j) bSeen = EntryAt(j).m_uiFieldID == EntryAt(i).m_uiFieldID;
        uiFields += bSeen ? 0 : 1;
    }
    return uiFields;
}

void CMsgStore::GrowCompact(size_t nCapacity) {
    // realloc keeps the bytes (in place when it can); on failure the old
    // buffer is untouched.
    uint8_t* pNew = static_cast<uint8_t*>(std::realloc(m_pEntries, nCapacity));
    if (pNew == nullptr) throw std::bad_alloc();
    // The records go to the new end (the two ranges may overlap); their
    // offsets from the end stay as they are.
    if (m_nPoolBytes != 0) std::memmove(pNew + nCapacity - m_nPoolBytes, pNew + m_nCapacity - m_nPoolBytes, m_nPoolBytes);
    m_pEntries = pNew;
    m_pRecordBase = pNew + nCapacity;
    m_nCapacity = nCapacity;
}

void CMsgStore::Split(size_t nEntryCapacity, size_t nPoolCapacity) {
    // The records move to a buffer of their own; the entries stay at the
    // front of theirs.
    uint8_t* pRecords = static_cast<uint8_t*>(std::malloc(nPoolCapacity));
    if (pRecords == nullptr) throw std::bad_alloc();
    // The record block keeps its inner layout: a record d bytes below the
    // old end now sits at m_nPoolBytes - d.
    if (m_nPoolBytes != 0) std::memcpy(pRecords, m_pRecordBase - m_nPoolBytes, m_nPoolBytes);
    uint8_t* pEntries = nullptr;
    try {
        pEntries = Resize(m_pEntries, nEntryCapacity); // the entries stay at its front
    } catch (const std::bad_alloc&) {
        std::free(pRecords);
        throw;
    }
    CEntry* pNewEntries = reinterpret_cast<CEntry*>(pEntries);
    for (uint32_t i = 0; i < m_uiEntries; ++i) {
        if (pNewEntries[i].HasRecord()) pNewEntries[i].m_llRecordAt += static_cast<int64_t>(m_nPoolBytes);
    }
    m_pEntries = pEntries;
    m_pRecordBase = pRecords;
    m_nCapacity = nEntryCapacity;
    m_nPoolCapacity = nPoolCapacity;
    m_bSplit = true;
}

void CMsgStore::Grow(size_t nEntryBytes, size_t nRecordBytes, bool bExact) {
    const size_t nEntriesNeed = static_cast<size_t>(m_uiEntries) * sizeof(CEntry) + nEntryBytes;
    const size_t nPoolNeed = m_nPoolBytes + nRecordBytes;
    if (m_bSplit) {
        // Either part grows at its end; a failure of the second leaves the
        // first merely larger.
        if (nEntriesNeed > m_nCapacity) {
            const size_t nCapacity = bExact ? nEntriesNeed : GrownCapacity(nEntriesNeed, m_nCapacity);
            m_pEntries = Resize(m_pEntries, nCapacity);
            m_nCapacity = nCapacity;
        }
        if (nPoolNeed > m_nPoolCapacity) {
            const size_t nCapacity = bExact ? nPoolNeed : GrownCapacity(nPoolNeed, m_nPoolCapacity);
            m_pRecordBase = Resize(m_pRecordBase, nCapacity);
            m_nPoolCapacity = nCapacity;
        }
        return;
    }
    const size_t nNeed = nEntriesNeed + nPoolNeed;
    if (bExact) {
        GrowCompact(nNeed);
        return;
    }
    // Growing by half keeps appends amortised O(1).
    const size_t nCapacity = std::max({nNeed, m_nCapacity + m_nCapacity / 2, kMinCapacity});
    if (nCapacity >= kSplitBytes) {
        Split(GrownCapacity(nEntriesNeed, nEntriesNeed), GrownCapacity(nPoolNeed, nPoolNeed));
    } else {
        GrowCompact(nCapacity);
    }
}

void CMsgStore::Reserve(size_t nEntries, size_t nPoolBytes) {
    const size_t nEntryBytes = nEntries * sizeof(CEntry);
    const size_t nEntriesNeed = static_cast<size_t>(m_uiEntries) * sizeof(CEntry) + nEntryBytes;
    const bool bRoom = m_bSplit ? nEntriesNeed <= m_nCapacity && m_nPoolBytes + nPoolBytes <= m_nPoolCapacity
                                 : nEntriesNeed + m_nPoolBytes + nPoolBytes <= m_nCapacity;
    if (!bRoom) Grow(nEntryBytes, nPoolBytes, true);
}

bool CMsgStore::NoteNext(uint32_t uiFieldID) {
    if (m_uiEntries >= kMaxEntries) return false;
    CEntry* pEntries = reinterpret_cast<CEntry*>(m_pEntries);
    if (m_pIndex) return m_pIndex->Add(pEntries, uiFieldID, m_uiEntries, kMaxValuesPerField);
    if (m_uiEntries < kLinearLimit) return true; // no index yet, and a field of so few values is never full
    auto pIndex = std::make_unique<CFieldIndex>();
    try {
        for (uint32_t i = 0; i < m_uiEntries; ++i) (void)pIndex->Add(pEntries, pEntries[i].m_uiFieldID, i, kMaxValuesPerField);
        (void)pIndex->Add(pEntries, uiFieldID, m_uiEntries, kMaxValuesPerField);
    } catch (const std::bad_alloc&) {
        // The flags the partial index set mean nothing without it.
        for (uint32_t i = 0; i < m_uiEntries; ++i) pEntries[i].m_uiFlags &= static_cast<uint8_t>(~kEntryMulti);
        throw;
    }
    m_pIndex = std::move(pIndex);
    return true;
}

bool CMsgStore::AppendNumberSlow(uint32_t uiFieldID, EValueKind eKind, uint32_t uiBits) {
    EnsureRoom(0);
    if (!NoteNext(uiFieldID)) return false;
    WriteEntry(uiFieldID, eKind, 0, 0, 0);
    MutableEntryAt(m_uiEntries - 1).m_uiValue = uiBits;
    m_ullValueBytes += 5;
    return true;
}

void CMsgStore::MakeLive(CEntry& entry, CMessage* pChild) noexcept {
    const size_t nBody = RecordCount(entry);
    m_nDeadBytes += 4 + nBody;
    m_ullValueBytes -= 1 + nBody; // counted with the child from now on
    entry.m_uiFlags &= static_cast<uint8_t>(~kEntryFrozen);
    entry.m_uiHeight = 0;
    entry.m_pChild = pChild;
    ++m_uiLiveChildren;
    CompactIfWasteful();
}

void CMsgStore::CompactIfWasteful() noexcept {
    if (m_nDeadBytes < kMinDeadToCompact || m_nDeadBytes * 2 < m_nPoolBytes) return;
    // A compact buffer of exactly what is left.
    const size_t nEntryBytes = static_cast<size_t>(m_uiEntries) * sizeof(CEntry);
    const size_t nCapacity = nEntryBytes + m_nPoolBytes - m_nDeadBytes;
    uint8_t* pNew = static_cast<uint8_t*>(std::malloc(nCapacity));
    if (pNew == nullptr) return; // the dead bytes stay until a later chance
    std::memcpy(pNew, m_pEntries, nEntryBytes);
    CEntry* pEntries = reinterpret_cast<CEntry*>(pNew);
    uint8_t* const pEnd = pNew + nCapacity;
    size_t nPool = 0;
    for (uint32_t i = 0; i < m_uiEntries; ++i) {
        CEntry& entry = pEntries[i];
        if (!entry.HasRecord()) continue;
        const uint8_t* pFrom = RecordFrom(entry); // still the old offset and base
        const size_t nRecord = 4 + static_cast<size_t>(RecordPayloadBytes(entry.m_eKind, LoadU32(pFrom)));
        nPool += nRecord;
        std::memcpy(pEnd - nPool, pFrom, nRecord);
        entry.m_llRecordAt = -static_cast<int64_t>(nPool);
    }
    FreeBuffers();
    m_pEntries = pNew;
    m_pRecordBase = pEnd;
    m_nCapacity = nCapacity;
    m_nPoolCapacity = 0;
    m_bSplit = false;
    m_nPoolBytes = nPool;
    m_nDeadBytes = 0;
}

} // namespace orva_msg
