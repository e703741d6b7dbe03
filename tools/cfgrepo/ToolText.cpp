// ToolText.cpp - text helpers of the tool.
#include "ToolText.h"

#include <cstdio>
#include <new>

#include <nlohmann/json.hpp>

#include "OrvaResult.h"
#include "OsUtf.h"

namespace cfgrepo {

// Converts text between UTF-8 and UTF-16 and formats codes and values for output.
std::string Utf8(const std::u16string& wstrText) { return OsUtf16ToUtf8Replacing(wstrText); }

bool Wide(const std::string& strText, std::u16string& wstrOut) {
    wstrOut.clear();
    if (strText.find('\0') != std::string::npos) return false;  // would be cut short silently
    try {
        return OsUtf8ToUtf16(strText, wstrOut, OsUtfMode::Strict);
    } catch (const std::bad_alloc&) {
        return false;  // wstrOut is still empty
    }
}

// Drops the result of Wide(), so malformed text comes back as an empty string.
std::u16string WideOf(const std::string& strText) {
    std::u16string wstr;
    Wide(strText, wstr);
    return wstr;
}

std::string HexCode(int32_t iCode) {
    // Room for "0x", eight digits and the terminator, 11 characters. The cast below prints a
    // negative code as its bit pattern.
    char sz[16];
    std::snprintf(sz, sizeof(sz), "0x%08X", static_cast<uint32_t>(iCode));
    return sz;
}

std::string HexId(uint32_t uiID) {
    char sz[16];
    std::snprintf(sz, sizeof(sz), "0x%08X", uiID);
    return sz;
}

std::string ResultText(int32_t iCode) { return HexCode(iCode) + ": " + OrvaResultMeaning(iCode); }

std::string Quoted(const std::string& strValue) {
    return nlohmann::json(strValue).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace cfgrepo
