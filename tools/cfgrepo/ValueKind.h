// ValueKind.h - the value types a command can carry (--type) and how the
// tool fills a command's value from text and reads it back.
#ifndef CFGREPO_VALUE_KIND_H
#define CFGREPO_VALUE_KIND_H

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "model/IConfigCommand.h"

namespace cfgrepo {

// "wstr" (also "text", "string"), "bool", "int8" ... "uint64", "complex" to
// the value type code; false for other names.
bool ParseValueKind(const std::string& strName, int32_t& iValueType);
// The canonical name of a code ("wstr", "int32", ...); "?" for others.
const char* ValueKindName(int32_t iValueType);
// The accepted names, for help texts.
const char* ValueKindNames();

// Gives the command a value of iValueType parsed from strText: a number in
// range, true/false/1/0, any text, or for complex the base64 text of a
// serialised message. false with strError when the text does not fit.
bool FillValue(IConfigCommand& command, int32_t iValueType, const std::string& strText, std::string& strError);
// Gives the command an empty value of iValueType (0, false, "", an empty
// message): get and remove commands must carry a value to run.
bool FillEmptyValue(IConfigCommand& command, int32_t iValueType);

// Reads the command's value as iValueType: jValue typed (number, bool,
// string; base64 text for complex), strText for people. Returns the
// getter's result (a failed command answers its own result).
int32_t ReadValue(IConfigCommand& command, int32_t iValueType, nlohmann::json& jValue, std::string& strText);

} // namespace cfgrepo

#endif // CFGREPO_VALUE_KIND_H
