// LogUtf8.cpp - lenient UTF-16 -> UTF-8 encoding (see LogUtf8.h).
#include "LogUtf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendCodePoint(std::string& strOut, char32_t cp)
{
    if (cp < 0x80) {
        strOut.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        strOut.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        strOut.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        strOut.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        strOut.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        strOut.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        strOut.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        strOut.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        strOut.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        strOut.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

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
        const char16_t wch = pwsz[i++];
        if (wch < 0x80) {
            if (bOneLine && wch < 0x20 && wch != u'\t')
                AppendEscaped(strOut, wch);
            else
                strOut.push_back(static_cast<char>(wch));
        } else if (wch >= 0xD800 && wch <= 0xDBFF) {
            // A high surrogate counts only when a low one follows it.
            if (i < uiChars && pwsz[i] >= 0xDC00 && pwsz[i] <= 0xDFFF) {
                const char32_t cp = 0x10000 + ((static_cast<char32_t>(wch) - 0xD800) << 10) +
                                    (static_cast<char32_t>(pwsz[i]) - 0xDC00);
                ++i;
                AppendCodePoint(strOut, cp);
            } else {
                AppendCodePoint(strOut, kReplacement);
            }
        } else if (wch >= 0xDC00 && wch <= 0xDFFF) {
            AppendCodePoint(strOut, kReplacement); // low surrogate without a high one
        } else {
            AppendCodePoint(strOut, wch);
        }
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
