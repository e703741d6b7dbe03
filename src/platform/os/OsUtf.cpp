// OsUtf.cpp - the UTF-8 / UTF-16 codec (see OsUtf.h).
//
// The UTF-8 decoder narrows the allowed range of the second byte by lead
// byte (0xE0: A0..BF, 0xED: 80..9F, 0xF0: 90..BF, 0xF4: 80..8F, else 80..BF).
// That one check rejects overlong forms, encoded surrogates and values above
// U+10FFFF as soon as the second byte shows them, which is also what makes
// the replaced piece the longest start that could still have become valid:
// a decode that fails at byte k has consumed exactly bytes 0..k-1.
#include "OsUtf.h"

namespace {

constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool IsScalarValue(char32_t c) { return c <= OS_UTF_MAX_CODE_POINT && !(c >= 0xD800 && c <= 0xDFFF); }

// Appends cp (a scalar value: the decoders produce nothing else) as UTF-16.
void AppendUtf16(std::u16string& wstrOut, char32_t cp)
{
    if (cp < 0x10000) {
        wstrOut.push_back(static_cast<char16_t>(cp));
        return;
    }
    cp -= 0x10000;
    wstrOut.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    wstrOut.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void AppendUtf8(std::string& strOut, char32_t cp)
{
    char acBytes[4];
    const size_t uiBytes = OsUtf8EncodeOne(cp, acBytes);
    strOut.append(acBytes, uiBytes);
}

} // namespace

bool OsUtf8DecodeOne(const char* pSrc, size_t uiLength, size_t& uiPos, char32_t& cpOut)
{
    cpOut = OS_UTF_REPLACEMENT_CHAR;
    if (uiPos >= uiLength)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(pSrc) + uiPos;
    const size_t uiAvail = uiLength - uiPos;
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cpOut = b0;
        ++uiPos;
        return true;
    }
    size_t uiTrail;
    char32_t cp;
    unsigned char bLow = 0x80;
    unsigned char bHigh = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) { // 0xC0/0xC1 only start overlong forms
        uiTrail = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        uiTrail = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            bLow = 0xA0; // below: overlong
        else if (b0 == 0xED)
            bHigh = 0x9F; // above: U+D800..U+DFFF
    } else if (b0 >= 0xF0 && b0 <= 0xF4) { // 0xF5.. only start values above U+10FFFF
        uiTrail = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            bLow = 0x90; // below: overlong
        else if (b0 == 0xF4)
            bHigh = 0x8F; // above: past U+10FFFF
    } else {
        ++uiPos; // a continuation byte without a lead, or a byte no sequence uses
        return false;
    }
    size_t k = 1;
    for (; k <= uiTrail; ++k) {
        if (k >= uiAvail)
            break; // the buffer ends inside the sequence
        const unsigned char b = p[k];
        if (b < bLow || b > bHigh)
            break;
        cp = (cp << 6) | (b & 0x3F);
        bLow = 0x80;
        bHigh = 0xBF;
    }
    uiPos += k;
    if (k <= uiTrail)
        return false;
    cpOut = cp;
    return true;
}

bool OsUtf16DecodeOne(const char16_t* pSrc, size_t uiLength, size_t& uiPos, char32_t& cpOut)
{
    cpOut = OS_UTF_REPLACEMENT_CHAR;
    if (uiPos >= uiLength)
        return false;
    const char16_t u0 = pSrc[uiPos];
    if (!IsHighSurrogate(u0) && !IsLowSurrogate(u0)) {
        cpOut = u0;
        ++uiPos;
        return true;
    }
    if (IsHighSurrogate(u0) && uiLength - uiPos >= 2 && IsLowSurrogate(pSrc[uiPos + 1])) {
        cpOut = 0x10000 + ((static_cast<char32_t>(u0) - 0xD800) << 10) + (static_cast<char32_t>(pSrc[uiPos + 1]) - 0xDC00);
        uiPos += 2;
        return true;
    }
    ++uiPos; // the surrogate alone; a following unit is decoded on its own
    return false;
}

size_t OsUtf8EncodeOne(char32_t cp, char (&acOut)[4])
{
    if (!IsScalarValue(cp))
        return 0;
    if (cp < 0x80) {
        acOut[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        acOut[0] = static_cast<char>(0xC0 | (cp >> 6));
        acOut[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        acOut[0] = static_cast<char>(0xE0 | (cp >> 12));
        acOut[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        acOut[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    acOut[0] = static_cast<char>(0xF0 | (cp >> 18));
    acOut[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    acOut[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    acOut[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t OsUtf16EncodeOne(char32_t cp, char16_t (&awcOut)[2])
{
    if (!IsScalarValue(cp))
        return 0;
    if (cp < 0x10000) {
        awcOut[0] = static_cast<char16_t>(cp);
        return 1;
    }
    cp -= 0x10000;
    awcOut[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    awcOut[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

size_t OsUtf8Length(char32_t cp)
{
    if (!IsScalarValue(cp))
        return 0;
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

bool OsUtf8ToUtf16(std::string_view svSrc, std::u16string& wstrOut, OsUtfMode eMode)
{
    // Built aside and swapped in: a strict failure or an exhausted heap
    // leaves the caller's text as it was.
    std::u16string wstr;
    wstr.reserve(svSrc.size()); // never more units than bytes
    bool bWellFormed = true;
    const size_t n = svSrc.size();
    for (size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(svSrc[i]);
        if (b < 0x80) { // runs of ASCII skip the decoder
            wstr.push_back(b);
            ++i;
            continue;
        }
        char32_t cp;
        if (!OsUtf8DecodeOne(svSrc.data(), n, i, cp)) {
            if (eMode == OsUtfMode::Strict)
                return false;
            bWellFormed = false;
            cp = OS_UTF_REPLACEMENT_CHAR;
        }
        AppendUtf16(wstr, cp);
    }
    wstrOut.swap(wstr);
    return bWellFormed;
}

bool OsUtf16ToUtf8(std::u16string_view wsvSrc, std::string& strOut, OsUtfMode eMode)
{
    std::string str;
    str.reserve(wsvSrc.size());
    bool bWellFormed = true;
    const size_t n = wsvSrc.size();
    for (size_t i = 0; i < n;) {
        const char16_t u = wsvSrc[i];
        if (u < 0x80) {
            str.push_back(static_cast<char>(u));
            ++i;
            continue;
        }
        char32_t cp;
        if (!OsUtf16DecodeOne(wsvSrc.data(), n, i, cp)) {
            if (eMode == OsUtfMode::Strict)
                return false;
            bWellFormed = false;
            cp = OS_UTF_REPLACEMENT_CHAR;
        }
        AppendUtf8(str, cp);
    }
    strOut.swap(str);
    return bWellFormed;
}

std::u16string OsUtf8ToUtf16Replacing(std::string_view svSrc)
{
    std::u16string wstr;
    static_cast<void>(OsUtf8ToUtf16(svSrc, wstr, OsUtfMode::Replace)); // Replace always delivers the text
    return wstr;
}

std::string OsUtf16ToUtf8Replacing(std::u16string_view wsvSrc)
{
    std::string str;
    static_cast<void>(OsUtf16ToUtf8(wsvSrc, str, OsUtfMode::Replace));
    return str;
}
