// log_level_fuzz.cpp - the ORVA_LOG_LEVEL parser on arbitrary text.
//
// The bytes (up to the first NUL, as the environment would hand them over)
// are parsed by CLogLevelTable::Parse into a table that held other levels
// before. The expected table is worked out here from the documented text
// form alone (LogLevelTable.h): comma-separated entries "N", "Module=N" or
// "=N"; spaces and tabs around names and numbers ignored; N decimal up to
// 4294967295; malformed entries (no number, trailing characters, overflow,
// a second "=", a name that is not UTF-8) ignored; the last entry of a
// module counts; level 5 for every module without an entry unless an entry
// without name says otherwise. Levels above 5 are accepted as written: the
// format bounds N by 4294967295, not by the highest record level.
//
// Checked: every named module looks up its expected level, and modules
// without an entry (the platform's own names, names one character longer or
// shorter than a named one, the empty name, the name of the stale table)
// look up the expected default. Nothing may crash or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "LogLevelTable.h"

namespace {

std::string_view TrimBlanks(std::string_view sv) {
    while (!sv.empty() && (sv.front() == ' ' || sv.front() == '\t')) sv.remove_prefix(1);
    while (!sv.empty() && (sv.back() == ' ' || sv.back() == '\t')) sv.remove_suffix(1);
    return sv;
}

bool Number(std::string_view sv, uint32_t& uiOut) {
    if (sv.empty()) return false;
    uint64_t ull = 0;
    for (char ch : sv) {
        if (ch < '0' || ch > '9') return false;
        ull = ull * 10 + static_cast<uint64_t>(ch - '0');
        if (ull > 0xFFFFFFFFull) return false;
    }
    uiOut = static_cast<uint32_t>(ull);
    return true;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF)
// to UTF-16.
bool FromUtf8(std::string_view sv, std::u16string& wstrOut) {
    wstrOut.clear();
    size_t i = 0;
    while (i < sv.size()) {
        const uint8_t b0 = static_cast<uint8_t>(sv[i]);
        uint32_t cp = 0;
        size_t n = 0;
        if (b0 < 0x80) {
            cp = b0, n = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            cp = b0 & 0x1F, n = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            cp = b0 & 0x0F, n = 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            cp = b0 & 0x07, n = 4;
        } else {
            return false;
        }
        if (i + n > sv.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const uint8_t b = static_cast<uint8_t>(sv[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            wstrOut.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            wstrOut.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            wstrOut.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return true;
}

struct Expected {
    uint32_t uiDefault = 5;
    std::map<std::u16string, uint32_t> mapModules;
};

Expected Describe(std::string_view svText) {
    Expected expected;
    size_t uiStart = 0;
    while (uiStart < svText.size()) {
        size_t uiComma = svText.find(',', uiStart);
        if (uiComma == std::string_view::npos) uiComma = svText.size();
        const std::string_view svEntry = svText.substr(uiStart, uiComma - uiStart);
        uiStart = uiComma + 1;
        uint32_t uiLevel = 0;
        const size_t uiEquals = svEntry.find('=');
        if (uiEquals == std::string_view::npos) {
            if (Number(TrimBlanks(svEntry), uiLevel)) expected.uiDefault = uiLevel;
            continue;
        }
        const std::string_view svLevel = svEntry.substr(uiEquals + 1);
        if (svLevel.find('=') != std::string_view::npos || !Number(TrimBlanks(svLevel), uiLevel)) continue;
        const std::string_view svName = TrimBlanks(svEntry.substr(0, uiEquals));
        if (svName.empty()) {
            expected.uiDefault = uiLevel;
            continue;
        }
        std::u16string wstrName;
        if (FromUtf8(svName, wstrName)) expected.mapModules[wstrName] = uiLevel;
    }
    return expected;
}

uint32_t ExpectedLevel(const Expected& expected, const std::u16string& wstrModule) {
    auto it = expected.mapModules.find(wstrModule);
    return it == expected.mapModules.end() ? expected.uiDefault : it->second;
}

void Check(const CLogLevelTable& table, const Expected& expected, const std::u16string& wstrModule) {
    if (table.Lookup(wstrModule.c_str()) != ExpectedLevel(expected, wstrModule)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    if (uiSize > (1u << 16)) return -1;
    const std::string strText(reinterpret_cast<const char*>(pData), uiSize);
    const std::string_view svSeen(strText.c_str()); // what getenv would give: up to the first NUL

    CLogLevelTable table;
    // Parse replaces the table: nothing of an earlier text may survive.
    table.Parse("Stale Module=1, 3");
    table.Parse(strText.c_str());
    const Expected expected = Describe(svSeen);

    for (const auto& entry : expected.mapModules) {
        if (table.Lookup(entry.first.c_str()) != entry.second) std::abort();
        Check(table, expected, entry.first + u"x");
        if (!entry.first.empty()) Check(table, expected, entry.first.substr(0, entry.first.size() - 1));
    }
    static const std::u16string kPlatformNames[] = {
        u"Core Config Repository", u"Util COMMON", u"", u"Stale Module", u"core config repository",
    };
    for (const std::u16string& wstrName : kPlatformNames) Check(table, expected, wstrName);

    // A table never parsed, or parsed from nothing, gives 5 everywhere.
    CLogLevelTable fresh;
    if (fresh.Lookup(u"Core Config Repository") != CLogLevelTable::kDefaultLevel) std::abort();
    fresh.Parse(nullptr);
    if (fresh.Lookup(u"Core Config Repository") != CLogLevelTable::kDefaultLevel) std::abort();
    return 0;
}
