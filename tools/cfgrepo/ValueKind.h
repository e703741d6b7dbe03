// ValueKind.h - the value types a command can carry (--type) and how the
// tool fills a command's value from text and reads it back.
#ifndef CFGREPO_VALUE_KIND_H
#define CFGREPO_VALUE_KIND_H

#include <cstdint>
#include <string>

#include "model/IConfigCommand.h"

namespace cfgrepo {

// "wstr" (also "text", "string"), "bool", "int8" ... "uint64", "complex" to
// the value type code; false for other names.
[[nodiscard]] bool ParseValueKind(const std::string& strName, int32_t& iValueType);
// The canonical name of a code ("wstr", "int32", ...); "?" for others.
const char* ValueKindName(int32_t iValueType);
// The accepted names, for help texts.
const char* ValueKindNames();

// How JSON output types a value of the type: text (wstr, complex and
// unknown codes), true / false, or a signed or unsigned number.
enum class EValueForm { Text, Bool, Signed, Unsigned };
EValueForm ValueFormOf(int32_t iValueType);

// Gives the command a value of iValueType parsed from strText: a number in
// range, true/false/1/0, any text, or for complex the base64 text of a
// serialised message. false with strError when the text does not fit.
[[nodiscard]] bool FillValue(IConfigCommand& command, int32_t iValueType, const std::string& strText,
                             std::string& strError);
// Gives the command an empty value of iValueType (0, false, "", an empty
// message): get and remove commands must carry a value to run.
[[nodiscard]] bool FillEmptyValue(IConfigCommand& command, int32_t iValueType);

// Reads the command's value as iValueType into strText: a number in
// decimal, "true" / "false", the text, or for complex the base64 text of the
// message without line breaks. A number's text is exact, so its typed form
// (ValueFormOf) is recovered from it. Returns the getter's result (a failed
// command answers its own result).
[[nodiscard]] int32_t ReadValue(IConfigCommand& command, int32_t iValueType, std::string& strText);

} // namespace cfgrepo

#endif // CFGREPO_VALUE_KIND_H
