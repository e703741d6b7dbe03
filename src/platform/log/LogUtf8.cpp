// LogUtf8.cpp - lenient UTF-16 -> UTF-8 encoding (see LogUtf8.h).
#include "LogUtf8.h"

#include "OsUtf.h"

namespace {

void AppendEscaped(std::string& strOut, char16_t wch)
{
    static const char kHex[] = "0123456789abcdef";
    switch (wch) {
    case u'\n':
        strOut += "\\n";
        return;
    case u'\r':
        strOut += "\\r";
        return;
    default:
        strOut += "\\x";
        strOut.push_back(kHex[(wch >> 4) & 0xF]);
        strOut.push_back(kHex[wch & 0xF]);
        return;
    }
}

} // namespace

void LogAppendUtf8(std::string& strOut, const char16_t* pwsz, size_t uiChars, bool bOneLine)
{
    size_t i = 0;
    while (i < uiChars) {
        const char16_t wch = pwsz[i];
        if (wch < 0x80) {
            ++i;
            if (bOneLine && wch < 0x20 && wch != u'\t')
                AppendEscaped(strOut, wch);
            else
                strOut.push_back(static_cast<char>(wch));
            continue;
        }
        // A record is written whatever the text holds: each unpaired
        // surrogate becomes U+FFFD, and the unit after a lone high surrogate
        // is decoded on its own.
        char32_t cp;
        if (!OsUtf16DecodeOne(pwsz, uiChars, i, cp))
            cp = OS_UTF_REPLACEMENT_CHAR;
        char acBytes[4];
        strOut.append(acBytes, OsUtf8EncodeOne(cp, acBytes));
    }
}

void LogAppendUtf8(std::string& strOut, const char16_t* pwsz, bool bOneLine)
{
    if (pwsz == nullptr)
        return;
    size_t uiChars = 0;
    while (pwsz[uiChars] != 0)
        ++uiChars;
    LogAppendUtf8(strOut, pwsz, uiChars, bOneLine);
}
