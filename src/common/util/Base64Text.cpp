// Base64Text.cpp - base64 text of message bytes with the stored line
// breaking, and its lenient decoder (see Base64Text.h).
#include "Base64Text.h"

#include <new>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineChars = 76;
constexpr uint8_t kNotAlphabet = 0xFF;

// Inverse of kAlphabet: each of the 64 characters maps to its 6-bit value and every other byte to
// kNotAlphabet, which cannot collide with a value of 0 to 63.
struct DecodeTable {
    uint8_t aValue[256];
    DecodeTable() {
        for (uint8_t& v : aValue) v = kNotAlphabet;
        for (uint8_t i = 0; i < 64; ++i) aValue[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
};

const DecodeTable& Table() {
    static const DecodeTable table;
    return table;
}

} // namespace

// Must equal what Base64EncodeLines writes, since that function fills the string through a raw
// pointer. A break follows each full line of whole groups, even at the end of the text, but none
// follows a padded group: 57 bytes give 76 + 2 = 78, while 56 give 72 + 4 = 76.
size_t Base64EncodedLength(size_t uiByteCount) {
    const size_t uiGroupChars = uiByteCount / 3 * 4;
    return uiGroupChars + uiGroupChars / kLineChars * 2 + (uiByteCount % 3 != 0 ? 4 : 0);
}

bool Base64EncodeLines(const uint8_t* pBytes, size_t uiByteCount, std::string& strOut) {
    strOut.clear();
    if (uiByteCount == 0) return true;
    if (pBytes == nullptr) return false;
    try {
        strOut.resize(Base64EncodedLength(uiByteCount));
    } catch (const std::exception&) { // bad_alloc or length_error
        strOut.clear();
        return false;
    }
    char* pOut = &strOut[0];
    size_t uiLine = 0;
    size_t i = 0;
    for (; i + 3 <= uiByteCount; i += 3) {
        const uint32_t uiBits = (uint32_t{pBytes[i]} << 16) | (uint32_t{pBytes[i + 1]} << 8) | pBytes[i + 2];
        *pOut++ = kAlphabet[(uiBits >> 18) & 0x3F];
        *pOut++ = kAlphabet[(uiBits >> 12) & 0x3F];
        *pOut++ = kAlphabet[(uiBits >> 6) & 0x3F];
        *pOut++ = kAlphabet[uiBits & 0x3F];
        uiLine += 4;
        // The equality is always met because 76 is a multiple of the 4 characters added per group.
        if (uiLine == kLineChars) {
            *pOut++ = '\r';
            *pOut++ = '\n';
            uiLine = 0;
        }
    }
    const size_t uiRest = uiByteCount - i;
    if (uiRest != 0) {
        // Missing bytes count as zero bits: the single byte 0x4D gives the values 19 and 16, so
        // "TQ==".
        const uint32_t uiBits = (uint32_t{pBytes[i]} << 16) | (uiRest == 2 ? uint32_t{pBytes[i + 1]} << 8 : 0);
        *pOut++ = kAlphabet[(uiBits >> 18) & 0x3F];
        *pOut++ = kAlphabet[(uiBits >> 12) & 0x3F];
        *pOut++ = uiRest == 2 ? kAlphabet[(uiBits >> 6) & 0x3F] : '=';
        *pOut++ = '=';
    }
    return true;
}

bool Base64DecodeLenient(const char* pszText, size_t uiLength, std::vector<uint8_t>& vOut) {
    vOut.clear();
    if (pszText == nullptr || uiLength == 0) return true;
    try {
        // Reserving here keeps the later push_back calls, which stand outside the try, from
        // allocating.
        vOut.reserve(uiLength / 4 * 3 + 3); // the text's length always suffices
    } catch (const std::exception&) {
        return false;
    }
    const DecodeTable& table = Table();
    uint32_t uiBits = 0;
    int iChars = 0;
    for (size_t i = 0; i < uiLength; ++i) {
        // A zero byte inside an unfinished group does not stop the loop; it is skipped below like
        // any other foreign byte.
        if (pszText[i] == '\0' && iChars == 0) break; // the end of a terminated text
        const uint8_t v = table.aValue[static_cast<unsigned char>(pszText[i])];
        // Line breaks and '=' are skipped here too, so a short last group is recognised only by
        // iChars after the loop.
        if (v == kNotAlphabet) continue;
        uiBits = (uiBits << 6) | v;
        if (++iChars == 4) {
            vOut.push_back(static_cast<uint8_t>(uiBits >> 16));
            vOut.push_back(static_cast<uint8_t>(uiBits >> 8));
            vOut.push_back(static_cast<uint8_t>(uiBits));
            uiBits = 0;
            iChars = 0;
        }
    }
    // floor(6k/8) bytes of a short last group: 1 char none, 2 one, 3 two.
    if (iChars == 2) {
        // Two characters hold 12 bits, the low 4 of them filler: "TQ" gives 1232, and 1232 >> 4 is
        // 0x4D.
        vOut.push_back(static_cast<uint8_t>(uiBits >> 4));
    } else if (iChars == 3) {
        vOut.push_back(static_cast<uint8_t>(uiBits >> 10));
        vOut.push_back(static_cast<uint8_t>(uiBits >> 2));
    }
    return true;
}
