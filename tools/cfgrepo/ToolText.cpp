// ToolText.cpp - text helpers of the tool.
#include "ToolText.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "OrvaResult.h"
#include "util_TextConvert.h"

namespace cfgrepo {

std::string Utf8(const std::u16string& wstrText) {
    std::string strOut;
    strOut.reserve(wstrText.size());
    auto put = [&strOut](uint32_t uiCode) {
        if (uiCode < 0x80) {
            strOut.push_back(static_cast<char>(uiCode));
        } else if (uiCode < 0x800) {
            strOut.push_back(static_cast<char>(0xC0 | (uiCode >> 6)));
            strOut.push_back(static_cast<char>(0x80 | (uiCode & 0x3F)));
        } else if (uiCode < 0x10000) {
            strOut.push_back(static_cast<char>(0xE0 | (uiCode >> 12)));
            strOut.push_back(static_cast<char>(0x80 | ((uiCode >> 6) & 0x3F)));
            strOut.push_back(static_cast<char>(0x80 | (uiCode & 0x3F)));
        } else {
            strOut.push_back(static_cast<char>(0xF0 | (uiCode >> 18)));
            strOut.push_back(static_cast<char>(0x80 | ((uiCode >> 12) & 0x3F)));
            strOut.push_back(static_cast<char>(0x80 | ((uiCode >> 6) & 0x3F)));
            strOut.push_back(static_cast<char>(0x80 | (uiCode & 0x3F)));
        }
    };
    for (size_t i = 0; i < wstrText.size(); ++i) {
        const uint32_t uiUnit = wstrText[i];
        if (uiUnit >= 0xD800 && uiUnit <= 0xDBFF && i + 1 < wstrText.size() && wstrText[i + 1] >= 0xDC00 &&
            wstrText[i + 1] <= 0xDFFF) {
            put(0x10000 + ((uiUnit - 0xD800) << 10) + (wstrText[i + 1] - 0xDC00));
            ++i;
        } else if (uiUnit >= 0xD800 && uiUnit <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(uiUnit);
        }
    }
    return strOut;
}

bool Wide(const std::string& strText, std::u16string& wstrOut) {
    wstrOut.clear();
    if (strText.find('\0') != std::string::npos) return false;  // would be cut short silently
    return NarrowToWide(strText, wstrOut, CP_UTF8) == ORVA_S_OK;
}

std::u16string WideOf(const std::string& strText) {
    std::u16string wstr;
    Wide(strText, wstr);
    return wstr;
}

std::string HexCode(int32_t iCode) {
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
