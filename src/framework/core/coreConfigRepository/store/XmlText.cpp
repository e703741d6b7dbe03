/*
 * Screens text for characters an XML 1.0 file cannot hold, and escapes markup in a single pass;
 * the two steps are independent, so escaping does not reject anything.
 */
#include "store/XmlText.h"

namespace {

// U+FFFE and U+FFFF in UTF-8: EF BF BE / EF BF BF.
bool IsNonCharacterAt(const std::string& str, size_t i) {
    // Adding to i, not subtracting from size(), keeps the unsigned test right for strings under
    // three bytes.
    return i + 2 < str.size() && static_cast<unsigned char>(str[i]) == 0xEF &&
           static_cast<unsigned char>(str[i + 1]) == 0xBF &&
           (static_cast<unsigned char>(str[i + 2]) == 0xBE || static_cast<unsigned char>(str[i + 2]) == 0xBF);
}

bool IsRefusedControl(unsigned int uiUnit) {
    return uiUnit < 0x20 && uiUnit != u'\t' && uiUnit != u'\n' && uiUnit != u'\r';
}

} // namespace

bool IsXmlStorableText(const std::u16string& wstrText) {
    for (char16_t wch : wstrText) {
        if (IsRefusedControl(wch) || wch == 0xFFFE || wch == 0xFFFF) return false;
    }
    return true;
}

bool IsXmlStorableText(const std::string& strUtf8) {
    for (size_t i = 0; i < strUtf8.size(); ++i) {
        // Going byte by byte is enough: in UTF-8 every byte of a multi-byte character is 0x80 or
        // above, so none passes for a control.
        if (IsRefusedControl(static_cast<unsigned char>(strUtf8[i])) || IsNonCharacterAt(strUtf8, i)) return false;
    }
    return true;
}

void AppendXmlEscaped(std::string& strOut, const std::string& strUtf8) {
    size_t uiFrom = 0;
    for (size_t i = 0; i < strUtf8.size(); ++i) {
        const char* pszEntity = nullptr;
        switch (strUtf8[i]) {
        case '&': pszEntity = "&amp;"; break;
        case '<': pszEntity = "&lt;"; break;
        case '>': pszEntity = "&gt;"; break;
        case '"': pszEntity = "&quot;"; break;
        case '\'': pszEntity = "&apos;"; break;
        // Continues the for loop, leaving the character in the pending run that starts at uiFrom.
        default: continue;
        }
        strOut.append(strUtf8, uiFrom, i - uiFrom);
        strOut.append(pszEntity);
        uiFrom = i + 1;
    }
    // For "a<b" the loop appended "a" and "&lt;" and set uiFrom to 2, so this adds "b"; after a
    // trailing markup character uiFrom equals size(), which append accepts as empty.
    strOut.append(strUtf8, uiFrom, std::string::npos);
}
