// BatchScript.cpp - the line format of `cfgrepo batch`.
#include "BatchScript.h"

#include <nlohmann/json.hpp>

#include "ValueKind.h"
#include "model/IConfigCommand.h"

namespace cfgrepo {

namespace {

// Turns a text stream into a list of parsed commands, one input line at a time, and stops at the
// first line that does not fit the format. A single cursor, uiPos, runs through each line:
// NextWord moves it past the operation and then past the key, and whatever follows is the value.
// Entries from earlier lines stay in vecLines after a failure, so the return value decides whether
// the list may be used.
constexpr const char* kBlanks = " \t";

[[nodiscard]] bool ParseOperation(const std::string& strWord, int32_t& iCommandType) {
    if (strWord == "set") iCommandType = CFG_CMD_SET;
    else if (strWord == "add") iCommandType = CFG_CMD_ADD;
    else if (strWord == "get") iCommandType = CFG_CMD_GET;
    else if (strWord == "rm" || strWord == "remove") iCommandType = CFG_CMD_REMOVE;
    else return false;
    return true;
}

// The next blank-separated word from uiPos; uiPos moves past it.
std::string NextWord(const std::string& strLine, size_t& uiPos) {
    size_t uiStart = strLine.find_first_not_of(kBlanks, uiPos);
    if (uiStart == std::string::npos) {
        uiPos = strLine.size();
        return std::string();
    }
    size_t uiEnd = strLine.find_first_of(kBlanks, uiStart);
    if (uiEnd == std::string::npos) uiEnd = strLine.size();
    uiPos = uiEnd;
    return strLine.substr(uiStart, uiEnd - uiStart);
}

} // namespace

bool ParseBatchScript(std::istream& in, int32_t iDefaultValueType, std::vector<ScriptLine>& vecLines,
                      std::string& strError) {
    std::string strLine;
    int iLine = 0;
    while (std::getline(in, strLine)) {
        ++iLine;
        // getline removes only the line feed, so a file with CRLF endings would otherwise leave a
        // carriage return at the end of the key or the value.
        if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
        const std::string strAt = "line " + std::to_string(iLine) + ": ";
        size_t uiPos = 0;
        std::string strOp = NextWord(strLine, uiPos);
        if (strOp.empty() || strOp[0] == '#') continue;
        ScriptLine line;
        line.iLine = iLine;
        line.iValueType = iDefaultValueType;
        // "set:int32" splits at index 3: "int32" replaces the default type for this line alone,
        // and strOp shrinks to "set" so that ParseOperation can match it. The suffix is read
        // first, so a line wrong in both parts reports its type.
        size_t uiColon = strOp.find(':');
        if (uiColon != std::string::npos) {
            if (!ParseValueKind(strOp.substr(uiColon + 1), line.iValueType)) {
                strError = strAt + "unknown value type '" + strOp.substr(uiColon + 1) + "' (" + ValueKindNames() + ")";
                return false;
            }
            strOp.resize(uiColon);
        }
        if (!ParseOperation(strOp, line.iCommandType)) {
            strError = strAt + "unknown operation '" + strOp + "' (set, add, get, rm)";
            return false;
        }
        line.strKey = NextWord(strLine, uiPos);
        if (line.strKey.empty()) {
            strError = strAt + strOp + " needs a KEY";
            return false;
        }
        size_t uiValue = strLine.find_first_not_of(kBlanks, uiPos);
        const bool bNeedsValue = line.iCommandType == CFG_CMD_SET || line.iCommandType == CFG_CMD_ADD;
        if (!bNeedsValue) {
            if (uiValue != std::string::npos) {
                strError = strAt + strOp + " takes no value";
                return false;
            }
        } else if (uiValue == std::string::npos) {
            strError = strAt + strOp + " needs a VALUE (write \"\" for an empty one)";
            return false;
        } else if (strLine[uiValue] == '"') {
            // Parsing without exceptions yields a discarded value for broken JSON, and that is no
            // string either. Text after the closing quote, as in "a" b, therefore ends in the same
            // error.
            nlohmann::json jValue = nlohmann::json::parse(strLine.substr(uiValue), nullptr, false);
            if (!jValue.is_string()) {
                strError = strAt + "a value that begins with \" must be one JSON string literal";
                return false;
            }
            line.strValue = jValue.get<std::string>();
        } else {
            // Only the outer blanks go: "set K a  b  " stores "a  b". The search cannot fail,
            // because uiValue already found a non-blank character.
            size_t uiEnd = strLine.find_last_not_of(kBlanks);
            line.strValue = strLine.substr(uiValue, uiEnd + 1 - uiValue);
        }
        vecLines.push_back(std::move(line));
    }
    return true;
}

} // namespace cfgrepo
