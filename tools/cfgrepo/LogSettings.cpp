// LogSettings.cpp - the log levels of -v / -vv.
#include "LogSettings.h"

#include <vector>

namespace cfgrepo {

namespace {

// Caps the levels in a comma-separated log specification. LowerLogLevels splits the text, lets
// ParseLevel judge the trimmed level part of each entry, rewrites only levels above the cap and
// joins the entries again, adding a default in front when none was found.
std::string Trimmed(const std::string& str) {
    const size_t uiStart = str.find_first_not_of(" \t");
    if (uiStart == std::string::npos) return std::string();
    return str.substr(uiStart, str.find_last_not_of(" \t") + 1 - uiStart);
}

// The library's rule for a level: decimal digits, at most 4294967295.
bool ParseLevel(const std::string& strText, uint32_t& uiLevel) {
    if (strText.empty() || strText.find_first_not_of("0123456789") != std::string::npos) return false;
    uint64_t ull = 0;
    for (char c : strText) {
        ull = ull * 10 + static_cast<uint64_t>(c - '0');
        // Checked at each digit, so the product above stays far below the 64-bit limit however
        // long the text is.
        if (ull > 0xFFFFFFFFull) return false;
    }
    uiLevel = static_cast<uint32_t>(ull);
    return true;
}

} // namespace

std::string LowerLogLevels(const std::string& strSpec, uint32_t uiLevel) {
    std::vector<std::string> vecEntries;
    size_t uiStart = 0;
    for (;;) {
        const size_t uiComma = strSpec.find(',', uiStart);
        // An empty strSpec still yields one empty entry, and a trailing comma yields an empty last
        // one.
        vecEntries.push_back(strSpec.substr(uiStart, uiComma == std::string::npos ? std::string::npos : uiComma - uiStart));
        if (uiComma == std::string::npos) break;
        uiStart = uiComma + 1;
    }
    bool bHasDefault = false;
    std::string strOut;
    for (const std::string& strEntry : vecEntries) {
        std::string strNew = strEntry;
        const size_t uiEq = strEntry.find('=');
        // An entry with two equal signs, such as "A=B=5", is not parsed and passes through
        // unchanged.
        const bool bOneEq = uiEq == std::string::npos || strEntry.find('=', uiEq + 1) == std::string::npos;
        const std::string strName = uiEq == std::string::npos ? std::string() : Trimmed(strEntry.substr(0, uiEq));
        uint32_t uiOld = 0;
        if (bOneEq && ParseLevel(Trimmed(uiEq == std::string::npos ? strEntry : strEntry.substr(uiEq + 1)), uiOld)) {
            // "=4" counts as a default too, because its trimmed name is empty.
            if (strName.empty()) bHasDefault = true;
            // The text up to the equal sign is kept with its blanks: with cap 3, "A = 5" becomes
            // "A =3".
            if (uiOld > uiLevel)
                strNew = (uiEq == std::string::npos ? std::string() : strEntry.substr(0, uiEq + 1)) +
                         std::to_string(uiLevel);
        }
        if (Trimmed(strNew).empty() && vecEntries.size() > 1) continue;  // "" between commas
        strOut += (strOut.empty() ? "" : ",") + strNew;
    }
    // With cap 3, "A=5,,B=1" has been joined to "A=3,B=1" and leaves as "3,A=3,B=1".
    if (!bHasDefault) strOut = std::to_string(uiLevel) + (Trimmed(strOut).empty() ? std::string() : "," + strOut);
    return strOut;
}

} // namespace cfgrepo
