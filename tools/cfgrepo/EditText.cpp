// EditText.cpp - the text of `cfgrepo edit` (see EditText.h).
#include "EditText.h"

#include <cstdio>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "FolderValues.h"
#include "ToolText.h"
#include "module/ConfigRepositoryIds.h"

namespace cfgrepo {

namespace {

// CR is not among them: ParseEditText drops the one at the end of a line itself, and any other
// stays part of the value.
constexpr const char* kBlanks = " \t";
constexpr const char* kSectionForms = "[global], [product \"P\"], [context \"C\" of \"P\"] or [context \"C\"]";

// Takes unsigned char because bytes of 0x80 and above, as in UTF-8 text, would be negative in a
// signed char and pass as control characters.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Accepts both cases, so 'b' and 'B' give 11; -1 for anything that is not a hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For "  a b " the start is 2 and the last non-blank is 4, so 4 + 1 - 2 = 3 characters remain: "a
// b". A text of blanks only returns early, as substr would throw for a start of npos.
std::string Trim(const std::string& str) {
    const size_t uiStart = str.find_first_not_of(kBlanks);
    if (uiStart == std::string::npos) return std::string();
    return str.substr(uiStart, str.find_last_not_of(kBlanks) + 1 - uiStart);
}

// A JSON string literal starting at uiPos (a '"'); uiPos moves past it.
// false when the literal does not end on the line or is not valid JSON.
[[nodiscard]] bool ReadLiteral(const std::string& strText, size_t& uiPos, std::string& strOut) {
    // A backslash skips the character after it, so an escaped quote does not end the literal: in
    // "a\"b" the scan goes 1, 2, 4, 5 and stops at the closing quote.
    size_t i = uiPos + 1;
    while (i < strText.size() && strText[i] != '"') i += strText[i] == '\\' ? 2 : 1;
    // The test is >= because a backslash at the end of the text moves i one past the size.
    if (i >= strText.size()) return false;
    // With exceptions turned off, invalid JSON gives a discarded value, which is_string then
    // refuses.
    const nlohmann::json j = nlohmann::json::parse(strText.substr(uiPos, i + 1 - uiPos), nullptr, false);
    if (!j.is_string()) return false;
    strOut = j.get<std::string>();
    uiPos = i + 1;
    return true;
}

// strLine: a trimmed line that begins with '['. Words and literals up to
// the closing ']' (one inside a literal does not close), then the forms of
// EditText.h.
[[nodiscard]] bool ParseSection(const std::string& strLine, EditScope& scope, std::string& strError) {
    struct Token {
        bool bLiteral;
        std::string strText;
    };
    std::vector<Token> vecTokens;
    // Starts behind the opening [.
    size_t i = 1;
    for (;;) {
        i = strLine.find_first_not_of(kBlanks, i);
        if (i == std::string::npos) {
            strError = "a section ends with ]";
            return false;
        }
        if (strLine[i] == ']') {
            ++i;
            break;
        }
        Token token{strLine[i] == '"', std::string()};
        if (token.bLiteral) {
            if (!ReadLiteral(strLine, i, token.strText)) {
                strError = "an ID of a section must be one JSON string literal (\"...\")";
                return false;
            }
        } else {
            // A word also ends at ] or a quote, which is left for the next round, so product"P"
            // reads as two tokens. The word is never empty, since blanks, ] and quotes were
            // handled before, and so the loop always moves on.
            const size_t uiEnd = strLine.find_first_of(" \t]\"", i);
            token.strText = strLine.substr(i, uiEnd == std::string::npos ? std::string::npos : uiEnd - i);
            // An unfinished word moves i to the end of the line, and the next search then reports
            // the missing ].
            i = uiEnd == std::string::npos ? strLine.size() : uiEnd;
        }
        vecTokens.push_back(std::move(token));
    }
    // The line came in trimmed, so whatever is left is real text. A # comment after the ] is
    // refused too.
    if (i != strLine.size()) {
        strError = "text after the ] of a section";
        return false;
    }
    // Keywords must be bare words: ["global"] holds a literal and matches no form.
    auto word = [&vecTokens](size_t k, const char* psz) {
        return k < vecTokens.size() && !vecTokens[k].bLiteral && vecTokens[k].strText == psz;
    };
    auto literal = [&vecTokens](size_t k) { return k < vecTokens.size() && vecTokens[k].bLiteral; };
    const size_t n = vecTokens.size();
    // Clears what the previous section left. Otherwise [context "C"] after [product "P"] would
    // keep P as its product.
    scope = EditScope();
    if (n == 1 && word(0, "global")) {
        scope.strLevel = "global";
    } else if (n == 2 && word(0, "product") && literal(1)) {
        scope.strLevel = "product";
        // Two tokens give a context without a product, four one with it: [context "C" of "P"]
        // reads as context, C, of, P, so token 1 is the context and token 3 the product.
        scope.strProduct = vecTokens[1].strText;
    } else if ((n == 2 || (n == 4 && word(2, "of") && literal(3))) && word(0, "context") && literal(1)) {
        scope.strLevel = "context";
        scope.strContext = vecTokens[1].strText;
        if (n == 4) scope.strProduct = vecTokens[3].strText;
    } else {
        strError = std::string("a section is ") + kSectionForms;
        return false;
    }
    return true;
}

} // namespace

// Grouping matters to WriteEditText, which starts a section whenever the scope changes: with the
// entries grouped, each scope gets one section line.
std::vector<EditEntry> EditEntriesOf(const IConfigDomain& domain, const StoreSnapshot& snapshot) {
    const bool bScan = domain.ManagerID() == ORVA_MANAGER_SCAN_OPTION;
    std::vector<EditScope> vecOrder;
    std::map<EditScope, std::vector<EditEntry>> mapByScope;
    std::set<std::pair<EditScope, std::string>> setSeen;
    for (const StoreRow& row : snapshot.vecRows) {
        EditEntry entry;
        // For a scan option row the first three cells are level, product and context, and the
        // fourth is the name. Rows of another shape keep an empty scope and use the row's own key.
        if (bScan && row.vecCells.size() == 5) {
            entry.scope = EditScope{row.vecCells[0], row.vecCells[1], row.vecCells[2]};
            entry.strKey = row.vecCells[3];
        } else {
            entry.strKey = row.Key();
        }
        entry.strValue = row.Value();
        entry.bSecret = row.bSecret;
        if (!setSeen.insert({entry.scope, entry.strKey}).second) continue;  // the plug-in reads the first
        auto it = mapByScope.find(entry.scope);
        if (it == mapByScope.end()) {
            // The map sorts by scope, so this vector remembers the order of first appearance. Rows
            // of global, product P and global again come out as both global rows, then P.
            vecOrder.push_back(entry.scope);
            it = mapByScope.emplace(entry.scope, std::vector<EditEntry>()).first;
        }
        it->second.push_back(std::move(entry));
    }
    std::vector<EditEntry> vecEntries;
    for (const EditScope& scope : vecOrder)
        for (EditEntry& entry : mapByScope[scope]) vecEntries.push_back(std::move(entry));
    return vecEntries;
}

// The explanatory lines begin with #, so ParseEditText skips them when the text is read back. A
// change to the escapes or section forms must be made here as well.
std::string EditHeader(const IConfigDomain& domain, const std::string& strPath, bool bScoped) {
    std::string str = "# cfgrepo edit: the " + domain.Title() + " of " + strPath + "\n";
    if (bScoped)
        str += "# Each section chooses the level of the lines below it:\n"
               "#   [global]  [product \"P\"]  [context \"C\" of \"P\"]  [context \"C\"] (a context of no product)\n"
               "# with the IDs as JSON string literals. KEY is the option's name.\n";
    else
        str += "# KEY is Group\\Name (or another key form get takes: an ID, a name).\n";
    str += "# One value per line: KEY = VALUE. Change a value to set it, add a line to add\n"
           "# a value, delete a line to remove it. Blank lines and lines that begin with #\n"
           "# are skipped. Save and quit to apply the changes together; leave the text as\n"
           "# it is to change nothing.\n"
           "# VALUE is the text after the first =, without blanks at either end. Escapes:\n"
           "#   \\\\ backslash  \\n line feed  \\r carriage return  \\t tab\n"
           "#   \\s a blank (written for blanks at either end)\n"
           "#   \\xHH another control character (01-1F, 7F)\n"
           "# A password value shows as " +
           std::string(kMasked) + " and stays as it is unless that text is replaced.\n";
    return str;
}

// Inverse of UnescapeEditValue. Blanks are escaped only at the ends, where ParseEditText would
// trim them: " a b " has its first non-blank at 1 and its last at 3, and becomes \sa b\s.
std::string EscapeEditValue(const std::string& strValue) {
    const size_t uiFirst = strValue.find_first_not_of(' ');
    const size_t uiLast = strValue.find_last_not_of(' ');
    std::string str;
    for (size_t i = 0; i < strValue.size(); ++i) {
        const char c = strValue[i];
        // In a value of blanks only, uiFirst is npos and each blank is escaped, so two blanks
        // become \s\s.
        if (c == ' ' && (uiFirst == std::string::npos || i < uiFirst || i > uiLast)) str += "\\s";
        else if (c == '\\') str += "\\\\";
        else if (c == '\n') str += "\\n";
        else if (c == '\r') str += "\\r";
        else if (c == '\t') str += "\\t";
        else if (IsControl(static_cast<unsigned char>(c))) {
            // Two digits are always written, as UnescapeEditValue reads exactly two: byte 0x1F
            // becomes \x1F, four characters and the NUL in a buffer of eight.
            char sz[8];
            std::snprintf(sz, sizeof(sz), "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            str += sz;
        } else {
            str += c;
        }
    }
    return str;
}

bool UnescapeEditValue(const std::string& strText, std::string& strValue, std::string& strError) {
    strValue.clear();
    for (size_t i = 0; i < strText.size(); ++i) {
        if (strText[i] != '\\') {
            strValue += strText[i];
            continue;
        }
        // Steps onto the character after the backslash; there is none when the backslash ends the
        // text.
        if (++i == strText.size()) {
            strError = "a \\ at the end of the value (write \\\\ for a backslash)";
            return false;
        }
        switch (strText[i]) {
        case '\\': strValue += '\\'; break;
        case 'n': strValue += '\n'; break;
        case 'r': strValue += '\r'; break;
        case 't': strValue += '\t'; break;
        case 's': strValue += ' '; break;
        case 'x': {
            // A digit beyond the end of the text counts as invalid, so a cut-off \x1 is refused
            // and not read past the end.
            const int iHigh = i + 1 < strText.size() ? HexDigit(strText[i + 1]) : -1;
            const int iLow = i + 2 < strText.size() ? HexDigit(strText[i + 2]) : -1;
            const int iByte = iHigh < 0 || iLow < 0 ? -1 : iHigh * 16 + iLow;
            // Refuses bad digits (-1), NUL (0) and anything printable: \x1F gives 1 * 16 + 15 = 31
            // and passes, \x41 gives 65 and fails.
            if (iByte <= 0 || !IsControl(static_cast<unsigned char>(iByte))) {
                strError = "\\x takes two hex digits of a control character (01-1F, 7F)";
                return false;
            }
            strValue += static_cast<char>(iByte);
            // Skips the two digits; the loop's own step then moves past the second one.
            i += 2;
            break;
        }
        default:
            strError = std::string("unknown escape \\") + strText[i] + " (write \\\\ for a backslash)";
            return false;
        }
    }
    return true;
}

std::string WriteEditText(const std::string& strHeader, const std::vector<EditEntry>& vecEntries, bool bScoped) {
    std::string str = strHeader;
    bool bFirst = true;
    EditScope last;
    for (const EditEntry& e : vecEntries) {
        // bFirst is tested as well because last starts out empty and would equal a first entry
        // with an empty scope, which would then get no section line.
        if (bScoped && (bFirst || !(e.scope == last))) {
            str += "\n[" + ScanScopeText(e.scope.strLevel, e.scope.strProduct, e.scope.strContext) + "]\n";
            last = e.scope;
        } else if (bFirst) {
            str += "\n";
        }
        bFirst = false;
        // A secret's stored text is replaced here, so it does not reach the file. An empty value
        // leaves nothing after the = and reads back as empty.
        str += e.strKey + " = " + (e.bSecret ? std::string(kMasked) : EscapeEditValue(e.strValue)) + "\n";
    }
    return str;
}

// Stops at the first bad line; vecLines then still holds the lines read before it, so callers must
// go by the return value.
bool ParseEditText(const std::string& strText, bool bScoped, std::vector<EditLine>& vecLines,
                   std::string& strError) {
    vecLines.clear();
    bool bInSection = false;
    EditScope scope;
    int iLine = 0;
    for (size_t uiStart = 0; uiStart < strText.size();) {
        size_t uiEnd = strText.find('\n', uiStart);
        if (uiEnd == std::string::npos) uiEnd = strText.size();
        std::string strLine = strText.substr(uiStart, uiEnd - uiStart);
        uiStart = uiEnd + 1;
        // Blank, comment and section lines count too, so the numbers in messages match those the
        // editor shows.
        ++iLine;
        // An editor that ends lines with CR LF: the CR is no part of the
        // value (a value's own CR is written as \r).
        if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
        const std::string strAt = "line " + std::to_string(iLine) + ": ";
        const std::string strTrimmed = Trim(strLine);
        // A # starts a comment only as the first non-blank character; in KEY = a # b it belongs to
        // the value.
        if (strTrimmed.empty() || strTrimmed[0] == '#') continue;
        if (strTrimmed[0] == '[') {
            if (!bScoped) {
                strError = strAt + "sections belong to scan options (cfgrepo edit --dir DIR scan)";
                return false;
            }
            if (!ParseSection(strTrimmed, scope, strError)) {
                strError = strAt + strError;
                return false;
            }
            bInSection = true;
            continue;
        }
        // The first = divides the line, so a value may contain more of them: A = b=c gives key A
        // and value b=c.
        const size_t uiEquals = strLine.find('=');
        if (uiEquals == std::string::npos) {
            strError = strAt + "expected KEY = VALUE";
            return false;
        }
        EditLine line;
        line.iLine = iLine;
        // The scope of the latest section applies until the next one; without sections it stays
        // empty.
        line.scope = scope;
        line.strKey = Trim(strLine.substr(0, uiEquals));
        if (line.strKey.empty()) {
            strError = strAt + "no KEY before the =";
            return false;
        }
        if (bScoped && !bInSection) {
            strError = strAt + "a value before the first section (" + kSectionForms + ")";
            return false;
        }
        // Trimming must come before unescaping: \sa becomes " a" and keeps its blank, which the
        // other order would drop.
        if (!UnescapeEditValue(Trim(strLine.substr(uiEquals + 1)), line.strValue, strError)) {
            strError = strAt + line.strKey + ": " + strError;
            return false;
        }
        vecLines.push_back(std::move(line));
    }
    return true;
}

} // namespace cfgrepo
