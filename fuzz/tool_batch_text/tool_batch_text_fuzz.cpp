// tool_batch_text_fuzz.cpp - the batch script parser of the command-line tool
// on arbitrary text.
//
// Checked, beside "no crash, no leak, no read out of bounds", against what
// BatchScript.h promises:
//  - a parsed script lists its lines in order, numbered from 1 within the
//    input's line count; each is a set, add, get or remove of a non-empty
//    KEY without blanks, of the line's named value type or the default; get
//    and remove carry no value;
//  - a refused script names a line ("line N: ...") that exists, and every
//    line before it parses on its own while that line alone is refused as
//    line 1;
//  - a parsed script written out again in one canonical form (operation
//    with its type, KEY, the value bare or as a JSON string literal) parses
//    to the same operations, types, keys and values.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BatchScript.h"
#include "ValueKind.h"
#include "model/CConfigValue.h"
#include "model/IConfigCommand.h"

namespace {

// The same default the tool gives (--type absent), and another one to show
// that a line's own type wins over it.
constexpr int32_t kDefaultType = CFG_VALUE_WSTR;
constexpr int32_t kOtherDefault = CFG_VALUE_UINT16;

bool Parse(const std::string& strText, int32_t iDefault, std::vector<cfgrepo::ScriptLine>& vecLines,
           std::string& strError) {
    std::istringstream in(strText);
    return cfgrepo::ParseBatchScript(in, iDefault, vecLines, strError);
}

// Lines as std::getline counts them.
int LineCount(const std::string& strText) {
    int iCount = 0;
    size_t uiStart = 0;
    while (uiStart < strText.size()) {
        const size_t uiEnd = strText.find('\n', uiStart);
        ++iCount;
        if (uiEnd == std::string::npos) break;
        uiStart = uiEnd + 1;
    }
    return iCount;
}

// The first uiLines lines, each with its line end.
std::string FirstLines(const std::string& strText, int iLines) {
    size_t uiPos = 0;
    for (int i = 0; i < iLines; ++i) {
        uiPos = strText.find('\n', uiPos);
        if (uiPos == std::string::npos) return strText;
        ++uiPos;
    }
    return strText.substr(0, uiPos);
}

std::string LineAt(const std::string& strText, int iLine) {
    const std::string strBefore = FirstLines(strText, iLine - 1);
    const std::string strRest = strText.substr(strBefore.size());
    return strRest.substr(0, strRest.find('\n'));
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

const char* OperationWord(int32_t iCommandType) {
    switch (iCommandType) {
    case CFG_CMD_SET: return "set";
    case CFG_CMD_ADD: return "add";
    case CFG_CMD_GET: return "get";
    case CFG_CMD_REMOVE: return "rm";
    default: std::abort();
    }
}

// One canonical line; false when the value has no written form. A bare value
// cannot begin with a quote or blank, end with a blank or hold a line break
// (an escape of a JSON literal can put one there); a JSON literal cannot hold
// text that is not UTF-8.
bool CanonicalLine(const cfgrepo::ScriptLine& line, std::string& strOut) {
    strOut = std::string(OperationWord(line.iCommandType)) + ":" + cfgrepo::ValueKindName(line.iValueType) + " " +
             line.strKey;
    if (line.iCommandType == CFG_CMD_SET || line.iCommandType == CFG_CMD_ADD) {
        const std::string& v = line.strValue;
        if (!v.empty() && v.front() != '"' && !IsBlank(v.front()) && !IsBlank(v.back()) &&
            v.find('\n') == std::string::npos) {
            strOut += " " + v;
        } else {
            try {
                strOut += " " + nlohmann::json(v).dump();
            } catch (const nlohmann::json::exception&) {
                return false;
            }
        }
    }
    // CR LF: a text that itself ends in CR keeps it (one CR is the line end).
    strOut += "\r\n";
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    if (uiSize > (1u << 16)) return -1;
    const std::string strText(reinterpret_cast<const char*>(pData), uiSize);
    std::vector<cfgrepo::ScriptLine> vecLines;
    std::string strError;
    const bool bParsed = Parse(strText, kDefaultType, vecLines, strError);
    const int iLineCount = LineCount(strText);

    if (!bParsed) {
        // "line N: ..."
        if (strError.compare(0, 5, "line ") != 0) std::abort();
        size_t uiDigits = 5;
        while (uiDigits < strError.size() && strError[uiDigits] >= '0' && strError[uiDigits] <= '9') ++uiDigits;
        if (uiDigits == 5 || uiDigits > 14 || strError.compare(uiDigits, 2, ": ") != 0) std::abort();
        const long lLine = std::strtol(strError.substr(5, uiDigits - 5).c_str(), nullptr, 10);
        if (lLine < 1 || lLine > iLineCount) std::abort();
        const int iBad = static_cast<int>(lLine);

        std::vector<cfgrepo::ScriptLine> vecBefore;
        std::string strBeforeError;
        if (!Parse(FirstLines(strText, iBad - 1), kDefaultType, vecBefore, strBeforeError)) std::abort();
        std::vector<cfgrepo::ScriptLine> vecAlone;
        std::string strAloneError;
        if (Parse(LineAt(strText, iBad), kDefaultType, vecAlone, strAloneError) ||
            strAloneError.compare(0, 8, "line 1: ") != 0)
            std::abort();
        return 0;
    }

    int iPrevious = 0;
    for (const cfgrepo::ScriptLine& line : vecLines) {
        if (line.iLine <= iPrevious || line.iLine > iLineCount) std::abort();
        iPrevious = line.iLine;
        if (line.iCommandType != CFG_CMD_SET && line.iCommandType != CFG_CMD_ADD &&
            line.iCommandType != CFG_CMD_GET && line.iCommandType != CFG_CMD_REMOVE)
            std::abort();
        int32_t iNamed = 0;
        if (line.iValueType != kDefaultType &&
            (!cfgrepo::ParseValueKind(cfgrepo::ValueKindName(line.iValueType), iNamed) || iNamed != line.iValueType))
            std::abort();
        if (line.strKey.empty()) std::abort();
        for (char ch : line.strKey)
            if (IsBlank(ch) || ch == '\n') std::abort();
        if ((line.iCommandType == CFG_CMD_GET || line.iCommandType == CFG_CMD_REMOVE) && !line.strValue.empty())
            std::abort();
    }

    std::string strCanonical;
    for (const cfgrepo::ScriptLine& line : vecLines) {
        std::string strLine;
        if (!CanonicalLine(line, strLine)) return 0;
        strCanonical += strLine;
    }
    std::vector<cfgrepo::ScriptLine> vecAgain;
    std::string strAgainError;
    if (!Parse(strCanonical, kOtherDefault, vecAgain, strAgainError) || vecAgain.size() != vecLines.size())
        std::abort();
    for (size_t i = 0; i < vecLines.size(); ++i) {
        const cfgrepo::ScriptLine& a = vecLines[i];
        const cfgrepo::ScriptLine& b = vecAgain[i];
        if (b.iLine != static_cast<int>(i) + 1 || a.iCommandType != b.iCommandType || a.iValueType != b.iValueType ||
            a.strKey != b.strKey || a.strValue != b.strValue)
            std::abort();
    }
    return 0;
}
