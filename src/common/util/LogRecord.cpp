// LogRecord.cpp - builder and gate of diagnostic log records (see LogRecord.h).
#include "LogRecord.h"

#include <cstring>
#include <mutex>
#include <new>

#include "LogLevelCell.h"
#include "OrvaLog.h"
#include "OsCodePage.h"

const char16_t LOG_MODULE_CCR[] = u"Core Config Repository";
const char16_t LOG_MODULE_UTIL_COMMON[] = u"Util COMMON";

namespace {
// Narrow texts up to this many wide characters convert without the heap.
constexpr int kFixedWideChars = 512;
const char16_t kNull[] = u"(NULL)";
} // namespace

namespace OrvaLogGate {

CacheEntry g_aCache[kCacheEntries];

namespace {

// Serialises the claiming of entries; readers never take it.
std::mutex g_CacheMutex;

// The gate asked of the library itself, for every record.
bool AskLibrary(uint32_t uiLevel, const char16_t* pwszModule) noexcept {
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    if (hLog == nullptr) return false;
    uint32_t uiCurrent = Log_GetLogLevel(hLog, pwszModule);
    return uiCurrent != 0 && uiCurrent <= uiLevel;
}

// The cell remembered for the address, probing from its home slot; null when
// it is not in the table. Sets uiFree to the first empty slot met (kCacheEntries
// when there is none): entries are filled in probe order and never removed,
// so an empty slot ends the search.
const std::atomic<uint32_t>* Probe(const char16_t* pwszModule, size_t& uiFree) noexcept {
    const size_t uiHome = HomeSlot(pwszModule);
    for (size_t i = 0; i < kCacheEntries; ++i) {
        const size_t uiSlot = (uiHome + i) & (kCacheEntries - 1);
        const char16_t* pwszKey = g_aCache[uiSlot].pwszModule.load(std::memory_order_acquire);
        if (pwszKey == pwszModule) return g_aCache[uiSlot].pCell;
        if (pwszKey == nullptr) {
            uiFree = uiSlot;
            return nullptr;
        }
    }
    uiFree = kCacheEntries;
    return nullptr;
}

} // namespace

bool IsOpenSlow(uint32_t uiLevel, const char16_t* pwszModule) noexcept {
    if (pwszModule == nullptr) return false; // the library answers 0 for it
    size_t uiFree = kCacheEntries;
    const std::atomic<uint32_t>* pCell = Probe(pwszModule, uiFree);
    if (pCell == nullptr && uiFree != kCacheEntries) {
        std::lock_guard<std::mutex> lock(g_CacheMutex);
        // Another thread may have claimed the slot, even for this address.
        pCell = Probe(pwszModule, uiFree);
        if (pCell == nullptr && uiFree != kCacheEntries) {
            pCell = LogGetLevelCell(pwszModule);
            if (pCell != nullptr) {
                g_aCache[uiFree].pCell = pCell;
                g_aCache[uiFree].pwszModule.store(pwszModule, std::memory_order_release);
            }
        }
    }
    // No cell (table full, library out of cells or memory): compare every time.
    if (pCell == nullptr) return AskLibrary(uiLevel, pwszModule);
    return CellPasses(pCell->load(std::memory_order_relaxed), uiLevel);
}

} // namespace OrvaLogGate

CLogRecord::CLogRecord(uint32_t uiLevel, const char16_t* pwszModule, const char16_t* pwszSource,
                       uint32_t uiLine)
    : m_bOpen(LogGateIsOpen(uiLevel, pwszModule)), m_uiLevel(uiLevel), m_pwszModule(pwszModule),
      m_pwszSource(pwszSource), m_uiLine(uiLine) {}

CLogRecord::CLogRecord(Passed, uint32_t uiLevel, const char16_t* pwszModule, const char16_t* pwszSource,
                       uint32_t uiLine)
    : m_bOpen(true), m_uiLevel(uiLevel), m_pwszModule(pwszModule), m_pwszSource(pwszSource), m_uiLine(uiLine) {}

CLogRecord::CLogRecord(Ungated, uint32_t uiLevel, const char16_t* pwszModule, const char16_t* pwszSource,
                       uint32_t uiLine)
    : m_uiLevel(uiLevel), m_pwszModule(pwszModule), m_pwszSource(pwszSource), m_uiLine(uiLine) {
    m_bOpen = Log_GetDefaultHandle() != nullptr;
}

CLogRecord::~CLogRecord() {
    if (m_bOpen) Flush();
}

void CLogRecord::Flush() {
    if (!m_bOpen) return;
    m_bOpen = false;
    // The handle is asked again: logging may have been switched off while
    // the text was built, and then the record is dropped.
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    if (hLog != nullptr) {
        const char16_t* pwszText = m_uiCount == 0 ? nullptr : m_Buffer.data();
        Log_Flush(hLog, m_pwszModule, m_uiLevel, m_pwszSource, m_uiLine, pwszText, m_uiCount);
    }
    std::vector<char16_t>().swap(m_Buffer);
    m_uiCount = 0;
}

std::u16string CLogRecord::Text() const {
    if (m_uiCount == 0) return std::u16string();
    return std::u16string(m_Buffer.data(), m_uiCount / sizeof(char16_t));
}

char16_t* CLogRecord::Extend(size_t uiChars) {
    if (uiChars > (UINT32_MAX - m_uiCount) / sizeof(char16_t)) return nullptr;
    const size_t uiNeededBytes = m_uiCount + uiChars * sizeof(char16_t);
    if (m_Buffer.size() * sizeof(char16_t) < uiNeededBytes) {
        try {
            // Twice the needed bytes, i.e. as many units as needed bytes.
            m_Buffer.resize(uiNeededBytes, u'\0');
        } catch (...) {
            return nullptr; // the piece is dropped; the record goes on
        }
    }
    char16_t* pwszEnd = m_Buffer.data() + m_uiCount / sizeof(char16_t);
    m_uiCount = static_cast<uint32_t>(uiNeededBytes);
    return pwszEnd;
}

void CLogRecord::AppendWide(const char16_t* pwsz, size_t uiChars) {
    if (!m_bOpen || uiChars == 0) return;
    char16_t* pwszDst = Extend(uiChars);
    if (pwszDst != nullptr) std::memcpy(pwszDst, pwsz, uiChars * sizeof(char16_t));
}

void CLogRecord::AppendNarrow(const char* psz, size_t uiLength) {
    if (!m_bOpen || uiLength == 0) return;
    int iLength = uiLength > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(uiLength);
    int iWide = OsMultiByteToWideChar(CP_ACP, psz, iLength, nullptr, 0);
    if (iWide > 0) {
        char16_t awszFixed[kFixedWideChars];
        char16_t* pwsz = awszFixed;
        char16_t* pwszHeap = nullptr;
        if (iWide > kFixedWideChars) {
            pwszHeap = new (std::nothrow) char16_t[static_cast<size_t>(iWide)];
            if (pwszHeap == nullptr) return; // heap failure drops this piece
            pwsz = pwszHeap;
        }
        int iDone = OsMultiByteToWideChar(CP_ACP, psz, iLength, pwsz, iWide);
        if (iDone > 0) {
            AppendWide(pwsz, static_cast<size_t>(iDone));
            delete[] pwszHeap;
            return;
        }
        delete[] pwszHeap;
    }
    // Not convertible: keep every byte, one byte to one UTF-16 unit. Copying
    // the bytes themselves into the UTF-16 text would pair them up into
    // unrelated characters and shift everything after an odd count.
    char16_t* pwszDst = Extend(static_cast<size_t>(iLength));
    if (pwszDst == nullptr) return;
    for (int i = 0; i < iLength; ++i) pwszDst[i] = static_cast<unsigned char>(psz[i]);
}

void CLogRecord::AppendHex(uint64_t ullValue) {
    if (!m_bOpen) return;
    if (ullValue == 0) {
        AppendWide(u"0", 1);
        return;
    }
    char16_t awsz[18];
    size_t uiPos = sizeof(awsz) / sizeof(awsz[0]);
    while (ullValue != 0) {
        awsz[--uiPos] = u"0123456789abcdef"[ullValue & 0xF];
        ullValue >>= 4;
    }
    awsz[--uiPos] = u'x';
    awsz[--uiPos] = u'0';
    AppendWide(awsz + uiPos, sizeof(awsz) / sizeof(awsz[0]) - uiPos);
}

CLogRecord& CLogRecord::operator<<(const char16_t* pwszText) {
    if (pwszText == nullptr) pwszText = kNull;
    AppendWide(pwszText, std::char_traits<char16_t>::length(pwszText));
    return *this;
}

CLogRecord& CLogRecord::operator<<(const std::u16string& wstrText) {
    AppendWide(wstrText.data(), wstrText.size());
    return *this;
}

CLogRecord& CLogRecord::operator<<(const char* pszText) {
    if (pszText == nullptr) return *this << kNull;
    AppendNarrow(pszText, std::strlen(pszText));
    return *this;
}

CLogRecord& CLogRecord::operator<<(const std::string& strText) {
    AppendNarrow(strText.data(), strText.size());
    return *this;
}

CLogRecord& CLogRecord::operator<<(LogNarrowText text) {
    if (text.pszText == nullptr) return *this << kNull;
    AppendNarrow(text.pszText, text.uiLength);
    return *this;
}

CLogRecord& CLogRecord::operator<<(uint32_t uiValue) {
    AppendHex(uiValue);
    return *this;
}

CLogRecord& CLogRecord::operator<<(int32_t iValue) {
    AppendHex(static_cast<uint32_t>(iValue));
    return *this;
}

CLogRecord& CLogRecord::operator<<(uint64_t ullValue) {
    AppendHex(ullValue);
    return *this;
}

CLogRecord& CLogRecord::operator<<(bool bValue) {
    AppendWide(bValue ? u"1" : u"0", 1);
    return *this;
}
