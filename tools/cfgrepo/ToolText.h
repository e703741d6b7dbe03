// ToolText.h - text helpers of the tool: UTF-8 <-> UTF-16 for output, result
// codes as people read them, and quoting of values.
#ifndef CFGREPO_TOOL_TEXT_H
#define CFGREPO_TOOL_TEXT_H

#include <cstdint>
#include <string>

namespace cfgrepo {

// UTF-8 for printing: every unpaired surrogate becomes U+FFFD, so any UTF-16
// text prints (and nlohmann::json accepts the result).
std::string Utf8(const std::u16string& wstrText);
// Strict UTF-8 to UTF-16; false for malformed input (wstrOut then empty).
bool Wide(const std::string& strText, std::u16string& wstrOut);
// Wide() for text known to be valid (literals, paths checked earlier).
std::u16string WideOf(const std::string& strText);

// "0xE016000F": eight upper-case hex digits.
std::string HexCode(int32_t iCode);
// "0x01010002" for configuration IDs and event IDs.
std::string HexId(uint32_t uiID);
// "0xE016000F: configuration ID not in the mapping"
std::string ResultText(int32_t iCode);

// The value as a JSON string literal ("de-DE" with quotes, escapes for
// control characters): unambiguous in a transcript line.
std::string Quoted(const std::string& strValue);

// What a masked value prints as.
constexpr const char* kMasked = "********";

} // namespace cfgrepo

#endif // CFGREPO_TOOL_TEXT_H
