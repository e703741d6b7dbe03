// LogRecord.h - the builder and gate of diagnostic log records.
//
// A record is a level, a module name, a source name and line, and a UTF-16
// text. The gate comes first: a record is built only when the log library has
// a handle and 0 < current level(module) <= the record's level.
//
// The gate sits on every request path, so it answers from a cache keyed by
// the module name's address: the first record under an address compares the
// name's text once (LogGetLevelCell, LogLevelCell.h) and remembers the log
// library's level cell for it; later records under that address cost one
// table probe and one atomic load, inline, with no call. Names with the same
// text at different addresses share the cell, and the library rewrites its
// cells before any level change returns, so a change takes effect at the
// next record under every address. A name without a cell (the cache or the
// library's cells are full) is gated by Log_GetDefaultHandle and
// Log_GetLogLevel at every record, as before the cache existed.
// A dropped record calls nothing and formats nothing: the macros evaluate
// their << operands only after the gate passed and build no record object
// before.
//
// REQUIRES of a module name given to the gate: its storage and its text stay
// for as long as the code that passes it is loaded (LOG_MODULE_CCR,
// LOG_MODULE_UTIL_COMMON, a literal or another constant), because its
// address stands for its text. Each image (program or shared library) that
// links this code has its own cache, which goes away with the image.
//
// Rendering rules of the << operators:
//   wide text                 the characters unchanged; a null pointer "(NULL)"
//   narrow text               converted from the ANSI code page; null "(NULL)";
//                             bytes that do not convert are widened one byte
//                             to one character, so no byte is lost and the
//                             text stays aligned
//   uint32_t, int32_t         "0x" + lower-case hex without leading zeros; a
//                             signed value as its 32-bit two's complement;
//                             zero as "0" alone
//   uint64_t                  the same with up to 16 digits
//   bool                      "1" or "0"
//
// Usage:
//   ORVA_LOG(5, LOG_MODULE_CCR, u"ConfigRepository") << u"can't find nManagerId = " << uiId;
//   ORVA_TRACE_IN(LOG_MODULE_CCR, u"coreConfigRepository", u"Plugin_Interface_OnNotify")
//       << u"uiNotifyID = " << uiNotifyID;
//   ORVA_LOG_UNGATED(4, LOG_MODULE_CCR, u"ComponentUpdateHelper") << u"...";
//
// A record object is used by one thread and lives for one record.
#ifndef ORVA_LOG_RECORD_H
#define ORVA_LOG_RECORD_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern const char16_t LOG_MODULE_CCR[];         // u"Core Config Repository"
extern const char16_t LOG_MODULE_UTIL_COMMON[]; // u"Util COMMON"

// Narrow text with an explicit byte count (may hold no terminator).
struct LogNarrowText {
    const char* pszText;
    size_t uiLength;
};
inline LogNarrowText LogNarrow(const char* pszText, size_t uiLength) { return {pszText, uiLength}; }

// The gate's address cache. Internal to the record builder: declared here
// only so that the probe below is inlined at every record.
namespace OrvaLogGate {

// One remembered name: the address a caller passed and the library's level
// cell for its text. pCell is set before pwszModule is published (release)
// and neither changes afterwards, so a reader that sees its address
// (acquire) may read pCell without a lock. Entries are never removed.
struct CacheEntry {
    std::atomic<const char16_t*> pwszModule{nullptr};
    const std::atomic<uint32_t>* pCell = nullptr;
};

// 256 entries (4 KiB), linear probing from the home slot. The addresses move
// with every run (address space randomisation), so the table is kept sparse
// enough that a name rarely lands beyond the two slots the inline probe
// looks at; all module names of the plug-in fit many times over.
constexpr unsigned kCacheBits = 8;
constexpr size_t kCacheEntries = size_t(1) << kCacheBits;
extern CacheEntry g_aCache[kCacheEntries];

// Fibonacci hashing of the address: names are 2-byte aligned, often far more,
// so the low bits alone would crowd a few slots.
inline size_t HomeSlot(const char16_t* pwszModule) noexcept
{
    const uint64_t ullAddress = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pwszModule));
    return static_cast<size_t>((ullAddress * 0x9E3779B97F4A7C15ull) >> (64 - kCacheBits));
}

// A cell value lets a record at uiLevel pass: 0 < uiCell <= uiLevel (0 wraps
// to the largest value, so one comparison covers both).
inline bool CellPasses(uint32_t uiCell, uint32_t uiLevel) noexcept
{
    return uiCell - 1u < uiLevel;
}

// Everything the inline probe does not answer: an address more than one slot
// past its home, a name not seen yet (remembered now), a name without a cell.
[[nodiscard]] bool IsOpenSlow(uint32_t uiLevel, const char16_t* pwszModule) noexcept;

} // namespace OrvaLogGate

// The gate of a record at uiLevel: true when the library has a handle and
// 0 < current level(pwszModule) <= uiLevel. A null name is always closed.
// REQUIRES: pwszModule is a name as the top of this file says.
[[nodiscard]] inline bool LogGateIsOpen(uint32_t uiLevel, const char16_t* pwszModule) noexcept
{
    using namespace OrvaLogGate;
    const size_t uiHome = HomeSlot(pwszModule);
    // For a constant name the compiler drops the null test.
    if (pwszModule != nullptr) {
        const CacheEntry& home = g_aCache[uiHome];
        if (home.pwszModule.load(std::memory_order_acquire) == pwszModule)
            return CellPasses(home.pCell->load(std::memory_order_relaxed), uiLevel);
        const CacheEntry& next = g_aCache[(uiHome + 1) & (kCacheEntries - 1)];
        if (next.pwszModule.load(std::memory_order_acquire) == pwszModule)
            return CellPasses(next.pCell->load(std::memory_order_relaxed), uiLevel);
    }
    return IsOpenSlow(uiLevel, pwszModule);
}

// The gate's decision for one record, taken before any record object exists.
class CLogGate {
public:
    CLogGate(uint32_t uiLevel, const char16_t* pwszModule) noexcept
        : m_uiLevel(uiLevel), m_pwszModule(pwszModule), m_bOpen(LogGateIsOpen(uiLevel, pwszModule))
    {
    }
    [[nodiscard]] bool IsOpen() const noexcept { return m_bOpen; }
    void Close() noexcept { m_bOpen = false; }
    [[nodiscard]] uint32_t Level() const noexcept { return m_uiLevel; }
    [[nodiscard]] const char16_t* Module() const noexcept { return m_pwszModule; }

private:
    uint32_t m_uiLevel;
    const char16_t* m_pwszModule;
    bool m_bOpen;
};

// Not thread-safe: one record belongs to the thread that writes it. No
// operation throws; a piece that cannot be stored (no memory) is dropped and
// the rest of the record still goes out.
class CLogRecord {
public:
    struct Ungated {};

    // Gated record: open only when a handle exists and 0 < level <= uiLevel.
    CLogRecord(uint32_t uiLevel, const char16_t* pwszModule, const char16_t* pwszSource, uint32_t uiLine);
    struct Passed {};

    // Gated record whose gate (CLogGate) was asked and passed: open.
    CLogRecord(Passed, uint32_t uiLevel, const char16_t* pwszModule, const char16_t* pwszSource, uint32_t uiLine);
    // Ungated record: open whenever a log handle exists, whatever the level.
    CLogRecord(Ungated, uint32_t uiLevel, const char16_t* pwszModule, const char16_t* pwszSource,
               uint32_t uiLine);
    // Flushes a record that is still open.
    ~CLogRecord();
    CLogRecord(const CLogRecord&) = delete;
    CLogRecord& operator=(const CLogRecord&) = delete;

    // True from a gate that passed until the flush; a closed record ignores
    // every piece (builds nothing).
    [[nodiscard]] bool IsOpen() const { return m_bOpen; }
    // The record itself; lets the macros below end in a call, so a record
    // without any piece ("ORVA_LOG(...);") is a statement with an effect.
    CLogRecord& Builder() { return *this; }

    CLogRecord& operator<<(const char16_t* pwszText);
    CLogRecord& operator<<(const std::u16string& wstrText);
    CLogRecord& operator<<(const char* pszText);
    CLogRecord& operator<<(const std::string& strText);
    CLogRecord& operator<<(LogNarrowText text);
    CLogRecord& operator<<(uint32_t uiValue);
    CLogRecord& operator<<(int32_t iValue);
    CLogRecord& operator<<(uint64_t ullValue);
    CLogRecord& operator<<(bool bValue);
    // A lone character would render as a number: spell it as a string.
    CLogRecord& operator<<(char16_t) = delete;
    CLogRecord& operator<<(char) = delete;
    // Any other pointer would silently convert to bool and render as "1".
    CLogRecord& operator<<(const void*) = delete;

    // Asks the library for the handle once more and hands the record over
    // (a null handle now drops it); then releases the text and closes.
    void Flush();

    // Text built so far (UTF-16 code units); for tests of the builder.
    std::u16string Text() const;
    // Capacity of the text buffer in bytes; for tests of the growth rule.
    size_t CapacityBytes() const { return m_Buffer.size() * sizeof(char16_t); }

private:
    // Room for uiChars more units at the end of the text (the count already
    // includes them), or null when the piece must be dropped (no memory, or
    // the 32-bit byte count would overflow).
    char16_t* Extend(size_t uiChars);
    void AppendWide(const char16_t* pwsz, size_t uiChars);
    void AppendNarrow(const char* psz, size_t uiLength);
    void AppendHex(uint64_t ullValue);

    bool m_bOpen = false;
    uint32_t m_uiLevel;
    const char16_t* m_pwszModule;
    const char16_t* m_pwszSource;
    uint32_t m_uiLine;
    // Growable text buffer: m_Buffer.size() units are the capacity, m_uiCount
    // the bytes in use (always even: every piece is whole UTF-16 units). When
    // a piece does not fit, the capacity becomes twice the needed size in
    // bytes (zero-filled). Held as char16_t so the library reads the text
    // through its own type.
    std::vector<char16_t> m_Buffer;
    uint32_t m_uiCount = 0;
};

// Writes a gated record; the << operands are evaluated only when it is open.
// The outer loop is the inline gate: a dropped record ends there, before a
// record object is built (loops rather than if/else, so that an unbraced
// "if (...) ORVA_LOG(...) << ...; else ..." keeps its meaning).
#define ORVA_LOG(level, module, source)                                                          \
    for (CLogGate orvaLogGate_((level), (module)); orvaLogGate_.IsOpen(); orvaLogGate_.Close())  \
        for (CLogRecord orvaLogRecord_(CLogRecord::Passed{}, orvaLogGate_.Level(),               \
                                       orvaLogGate_.Module(), (source),                          \
                                       static_cast<uint32_t>(__LINE__));                         \
             orvaLogRecord_.IsOpen(); orvaLogRecord_.Flush())                                    \
    orvaLogRecord_.Builder()

// Writes a record whenever a log handle exists (level gate skipped).
#define ORVA_LOG_UNGATED(level, module, source)                                                      \
    for (CLogRecord orvaLogRecord_(CLogRecord::Ungated{}, (level), (module), (source),              \
                                   static_cast<uint32_t>(__LINE__));                                \
         orvaLogRecord_.IsOpen(); orvaLogRecord_.Flush())                                           \
    orvaLogRecord_.Builder()

// Level-2 entry and exit traces: "==> Name," / "<== Name," + optional detail.
#define ORVA_TRACE_IN(module, source, name) ORVA_LOG(2, module, source) << u"==> " << (name) << u","
#define ORVA_TRACE_OUT(module, source, name) ORVA_LOG(2, module, source) << u"<== " << (name) << u","

#endif // ORVA_LOG_RECORD_H
