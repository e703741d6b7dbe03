// LogLevelTable.h - the per-module levels of the log library.
//
// Built once from the text of ORVA_LOG_LEVEL and never changed afterwards, so
// Lookup needs no lock and allocates nothing: it sits on every request path
// of every module (each gated record asks it).
//
// Text form: entries separated by ",":
//   "N"          the level of every module without an entry of its own
//   "Module=N"   the level of one module (UTF-8 name, compared exactly)
//   "=N"         same as "N" (an entry without a module name)
// Spaces and tabs around names and numbers are ignored. N is a decimal
// number up to 4294967295; 0 turns the module off. Malformed entries (no
// number, trailing characters, overflow, more than one "=", a name that is
// not UTF-8) are ignored; for a module named twice the last entry counts.
#ifndef ORVA_LOG_LEVEL_TABLE_H
#define ORVA_LOG_LEVEL_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

class CLogLevelTable {
public:
    static constexpr uint32_t kDefaultLevel = 5;

    CLogLevelTable() = default;
    CLogLevelTable(const CLogLevelTable&) = delete;
    CLogLevelTable& operator=(const CLogLevelTable&) = delete;

    // Replaces the table with the one the text describes; null or empty
    // gives level 5 for everything. Only called before the table is shared.
    // May throw std::bad_alloc.
    void Parse(const char* pszLevels);

    // Level of the module (terminated UTF-16 name). REQUIRES: pwszModule != null.
    uint32_t Lookup(const char16_t* pwszModule) const;

    // true when every module is off (the default level and every named
    // module's level are 0): no record of any kind is wanted.
    [[nodiscard]] bool AllOff() const;

private:
    struct Entry {
        std::u16string wstrModule;
        uint32_t uiLevel;
    };
    uint32_t m_uiDefault = kDefaultLevel;
    std::vector<Entry> m_Entries; // few entries: a linear scan beats a map here
};

#endif // ORVA_LOG_LEVEL_TABLE_H
