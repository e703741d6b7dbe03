// LogRecord.h - the builder and gate of diagnostic log records.
//
// A record is a level, a module name, a source name and line, and a UTF-16
// text. The gate comes first: a record is built only when the log library has
// a handle and 0 < current level(module) <= the record's level. Handle and
// level are asked anew for every record (nothing cached), so a level change
// takes effect at the next record; a dropped record costs two library calls
// and no formatting, because the ORVA_LOG macro evaluates its << operands only
// after the gate passed.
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

// Not thread-safe: one record belongs to the thread that writes it. No
// operation throws; a piece that cannot be stored (no memory) is dropped and
// the rest of the record still goes out.
class CLogRecord {
public:
    struct Ungated {};

    // Gated record: open only when a handle exists and 0 < level <= uiLevel.
    CLogRecord(uint32_t uiLevel, const char16_t* pwszModule, const char16_t* pwszSource, uint32_t uiLine);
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
#define ORVA_LOG(level, module, source)                                                              \
    for (CLogRecord orvaLogRecord_((level), (module), (source), static_cast<uint32_t>(__LINE__));   \
         orvaLogRecord_.IsOpen(); orvaLogRecord_.Flush())                                           \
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
