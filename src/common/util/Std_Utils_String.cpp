// Std_Utils_String.cpp - printf-style formatting into narrow and wide strings.
//
// One formatter serves both variants. A format is walked twice with the same
// parser and the same argument fetches, on two copies of the argument list:
//   1. the sizing walk adds up an upper bound of every item's output;
//   2. the render walk writes the items into a buffer of that bound + 2.
// Invariants:
//   - Both walks fetch exactly the same arguments in the same order, because
//     a directive's arguments are fetched only after the whole directive was
//     parsed and recognised; unknown directives fetch none.
//   - The render sink never writes past its capacity, even if a bound were
//     short; a short bound would truncate, never overrun. The tests hold the
//     bounds against the real output.
//   - The format is read only up to its terminator; a string argument only up
//     to its terminator or its precision, whichever comes first.
#include "Std_Utils_String.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "LogRecord.h"
#include "OsCodePage.h"
#include "OsUtf.h"

namespace {

const char16_t kSource[] = u"Std_Utils_String";
// The C runtime formats at most INT_MAX characters; a larger buffer is never
// needed for a successful format and is refused before any allocation.
constexpr uint64_t kMaxBufferChars = 0x7FFFFFFF;
const char kNullNarrow[] = "(null)";
const char16_t kNullWide[] = u"(null)";
constexpr size_t kNullLength = 6;

enum class ESize { None, HH, H, L, LL, LongL, J, Z, T, I32, W };

struct Directive {
    bool bMinus = false;
    bool bPlus = false;
    bool bZero = false;
    bool bSpace = false;
    bool bHash = false;
    bool bWidthStar = false;
    int iWidth = 0; // >= 0 once resolved
    bool bHasPrecision = false;
    bool bPrecisionStar = false;
    int iPrecision = 0; // meaningful when bHasPrecision
    ESize eSize = ESize::None;
    char chConv = 0;        // 0: not a supported directive, copied literally
    size_t uiTextLength = 0; // units of the directive text, "%" included
};

// The fetched argument of one directive.
struct Arg {
    long long llValue = 0;
    unsigned long long ullValue = 0;
    const void* pValue = nullptr;
    double dValue = 0;
    long double ldValue = 0;
    int iChar = 0;
    bool bWide = false; // c, C, s, S: the argument is of the wide form
    const char* pszText = nullptr;
    const char16_t* pwszText = nullptr;
};

// va_list wrapped so that it can be passed by reference and advanced by the
// callee (a bare va_list parameter is left indeterminate for the caller).
struct ArgList {
    va_list ap;
};

template <typename CharT>
int Unit(CharT ch) {
    return static_cast<int>(static_cast<typename std::make_unsigned<CharT>::type>(ch));
}

// ch is a whole code unit: wide units above 0x7F must not alias an ASCII
// letter through strchr's conversion to char.
bool IsConversion(int ch) {
    return ch > 0 && ch < 0x80 && std::strchr("diuxXopeEfFgGaAcCsSn%", ch) != nullptr;
}

int AddDigit(int iValue, int iDigit) {
    return iValue > (INT_MAX - iDigit) / 10 ? INT_MAX : iValue * 10 + iDigit;
}

// Parses the directive at p (p[0] == '%'). Reads no unit past a terminator.
template <typename CharT>
Directive ParseDirective(const CharT* p) {
    Directive d;
    size_t i = 1;
    for (;; ++i) {
        const int ch = Unit(p[i]);
        if (ch == '-') d.bMinus = true;
        else if (ch == '+') d.bPlus = true;
        else if (ch == '0') d.bZero = true;
        else if (ch == ' ') d.bSpace = true;
        else if (ch == '#') d.bHash = true;
        else break;
    }
    if (Unit(p[i]) == '*') {
        d.bWidthStar = true;
        ++i;
    } else {
        while (Unit(p[i]) >= '0' && Unit(p[i]) <= '9') d.iWidth = AddDigit(d.iWidth, Unit(p[i++]) - '0');
    }
    if (Unit(p[i]) == '.') {
        d.bHasPrecision = true;
        ++i;
        if (Unit(p[i]) == '*') {
            d.bPrecisionStar = true;
            ++i;
        } else {
            while (Unit(p[i]) >= '0' && Unit(p[i]) <= '9')
                d.iPrecision = AddDigit(d.iPrecision, Unit(p[i++]) - '0');
        }
    }
    // Size prefix. "F" is a prefix only before a conversion; alone it is one.
    const int ch0 = Unit(p[i]);
    const int ch1 = ch0 == 0 ? 0 : Unit(p[i + 1]);
    const int ch2 = ch1 == 0 ? 0 : Unit(p[i + 2]);
    if (ch0 == 'h' && ch1 == 'h') { d.eSize = ESize::HH; i += 2; }
    else if (ch0 == 'h') { d.eSize = ESize::H; i += 1; }
    else if (ch0 == 'l' && ch1 == 'l') { d.eSize = ESize::LL; i += 2; }
    else if (ch0 == 'l') { d.eSize = ESize::L; i += 1; }
    else if (ch0 == 'L') { d.eSize = ESize::LongL; i += 1; }
    else if (ch0 == 'q') { d.eSize = ESize::LL; i += 1; }
    else if (ch0 == 'j') { d.eSize = ESize::J; i += 1; }
    else if (ch0 == 'z') { d.eSize = ESize::Z; i += 1; }
    else if (ch0 == 't') { d.eSize = ESize::T; i += 1; }
    else if (ch0 == 'w') { d.eSize = ESize::W; i += 1; }
    else if (ch0 == 'I' && ch1 == '6' && ch2 == '4') { d.eSize = ESize::LL; i += 3; }
    else if (ch0 == 'I' && ch1 == '3' && ch2 == '2') { d.eSize = ESize::I32; i += 3; }
    else if (ch0 == 'I') { d.eSize = ESize::Z; i += 1; }
    else if ((ch0 == 'F' || ch0 == 'N') && IsConversion(ch1)) { i += 1; }
    const int chConv = Unit(p[i]);
    if (IsConversion(chConv)) {
        d.chConv = static_cast<char>(chConv);
        ++i;
    }
    d.uiTextLength = i; // an unknown conversion's character stays literal text
    return d;
}

// Fetches the "*" arguments and the value of a recognised directive.
Arg FetchArguments(Directive& d, ArgList& args, bool bWideVariant) {
    if (d.bWidthStar) {
        int iWidth = va_arg(args.ap, int);
        if (iWidth < 0) {
            d.bMinus = true;
            iWidth = iWidth == INT_MIN ? INT_MAX : -iWidth;
        }
        d.iWidth = iWidth;
    }
    if (d.bPrecisionStar) {
        const int iPrecision = va_arg(args.ap, int);
        d.bHasPrecision = iPrecision >= 0;
        d.iPrecision = iPrecision >= 0 ? iPrecision : 0;
    }
    Arg a;
    switch (d.chConv) {
    case 'd':
    case 'i':
        switch (d.eSize) {
        case ESize::HH: a.llValue = static_cast<signed char>(va_arg(args.ap, int)); break;
        case ESize::H: a.llValue = static_cast<short>(va_arg(args.ap, int)); break;
        case ESize::L: a.llValue = va_arg(args.ap, long); break;
        case ESize::LL:
        case ESize::LongL: a.llValue = va_arg(args.ap, long long); break;
        case ESize::J: a.llValue = va_arg(args.ap, intmax_t); break;
        case ESize::Z:
        case ESize::T: a.llValue = va_arg(args.ap, ptrdiff_t); break;
        default: a.llValue = va_arg(args.ap, int); break;
        }
        break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        switch (d.eSize) {
        case ESize::HH: a.ullValue = static_cast<unsigned char>(va_arg(args.ap, unsigned int)); break;
        case ESize::H: a.ullValue = static_cast<unsigned short>(va_arg(args.ap, unsigned int)); break;
        case ESize::L: a.ullValue = va_arg(args.ap, unsigned long); break;
        case ESize::LL:
        case ESize::LongL: a.ullValue = va_arg(args.ap, unsigned long long); break;
        case ESize::J: a.ullValue = va_arg(args.ap, uintmax_t); break;
        case ESize::Z:
        case ESize::T: a.ullValue = va_arg(args.ap, size_t); break;
        default: a.ullValue = va_arg(args.ap, unsigned int); break;
        }
        break;
    case 'p':
        a.pValue = va_arg(args.ap, const void*);
        break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (d.eSize == ESize::LongL) a.ldValue = va_arg(args.ap, long double);
        else a.dValue = va_arg(args.ap, double);
        break;
    case 'c':
    case 'C':
    case 's':
    case 'S': {
        const bool bUpper = d.chConv == 'C' || d.chConv == 'S';
        if (d.eSize == ESize::H) a.bWide = false;
        else if (d.eSize == ESize::L || d.eSize == ESize::W) a.bWide = true;
        else a.bWide = bUpper ? !bWideVariant : bWideVariant;
        if (d.chConv == 'c' || d.chConv == 'C') a.iChar = va_arg(args.ap, int);
        else if (a.bWide) a.pwszText = va_arg(args.ap, const char16_t*);
        else a.pszText = va_arg(args.ap, const char*);
        break;
    }
    case 'n':
        (void)va_arg(args.ap, void*); // skipped: nothing is written through it
        break;
    default:
        break;
    }
    return a;
}

size_t BoundedLength(const char* psz, const Directive& d) {
    return d.bHasPrecision ? strnlen(psz, static_cast<size_t>(d.iPrecision)) : std::strlen(psz);
}

size_t BoundedLength(const char16_t* pwsz, const Directive& d) {
    const size_t uiMax = d.bHasPrecision ? static_cast<size_t>(d.iPrecision) : SIZE_MAX;
    size_t n = 0;
    while (n < uiMax && pwsz[n] != 0) ++n;
    return n;
}

// The narrow directive handed to snprintf for a numeric item: flags, resolved
// width and precision, and the modifier of the fetched C type.
void BuildNumericDirective(const Directive& d, char* pszOut) {
    char* p = pszOut;
    *p++ = '%';
    if (d.bMinus) *p++ = '-';
    if (d.bPlus) *p++ = '+';
    if (d.bZero) *p++ = '0';
    if (d.bSpace) *p++ = ' ';
    if (d.bHash) *p++ = '#';
    if (d.iWidth > 0) p += std::sprintf(p, "%d", d.iWidth);
    if (d.bHasPrecision) p += std::sprintf(p, ".%d", d.iPrecision);
    switch (d.chConv) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        *p++ = 'l';
        *p++ = 'l';
        break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (d.eSize == ESize::LongL) *p++ = 'L';
        break;
    default:
        break;
    }
    *p++ = d.chConv;
    *p = '\0';
}

// snprintf of one numeric item; returns the full length or -1.
int PrintNumeric(const Directive& d, const Arg& a, char* pBuffer, size_t uiSize) {
    char szDirective[48];
    BuildNumericDirective(d, szDirective);
    switch (d.chConv) {
    case 'd':
    case 'i': return std::snprintf(pBuffer, uiSize, szDirective, a.llValue);
    case 'u': case 'o': case 'x': case 'X': return std::snprintf(pBuffer, uiSize, szDirective, a.ullValue);
    case 'p': return std::snprintf(pBuffer, uiSize, szDirective, a.pValue);
    default:
        if (d.eSize == ESize::LongL) return std::snprintf(pBuffer, uiSize, szDirective, a.ldValue);
        return std::snprintf(pBuffer, uiSize, szDirective, a.dValue);
    }
}

// UTF-8 length of a wide text, a unit that cannot be encoded counting as "?".
size_t Utf8LengthOf(const char16_t* pwsz, size_t n) {
    size_t uiBytes = 0;
    for (size_t i = 0; i < n;) {
        if (pwsz[i] < 0x80) {
            ++uiBytes;
            ++i;
            continue;
        }
        char32_t cp;
        uiBytes += OsUtf16DecodeOne(pwsz, n, i, cp) ? OsUtf8Length(cp) : 1;
    }
    return uiBytes;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Upper bound of one recognised item's output.
uint64_t ItemBound(const Directive& d, const Arg& a, bool bWideVariant) {
    const uint64_t ullWidth = static_cast<uint64_t>(d.iWidth);
    const uint64_t ullPrecision = d.bHasPrecision ? static_cast<uint64_t>(d.iPrecision) : 0;
    uint64_t ullBound = 0;
    switch (d.chConv) {
    case '%': ullBound = 1; break;
    case 'n': ullBound = 0; break;
    case 'c':
    case 'C': ullBound = std::max<uint64_t>(ullWidth, 4); break; // a wide char is up to 3 UTF-8 bytes
    case 's':
    case 'S': {
        uint64_t ullLength;
        if (a.bWide ? a.pwszText == nullptr : a.pszText == nullptr)
            ullLength = kNullLength;
        else
            ullLength = a.bWide ? BoundedLength(a.pwszText, d) : BoundedLength(a.pszText, d);
        ullLength = std::max<uint64_t>(ullLength, 1);
        if (d.bHasPrecision) ullLength = std::min(ullLength, ullPrecision);
        if (a.bWide && !bWideVariant) ullLength *= 3; // UTF-16 unit -> up to 3 UTF-8 bytes
        ullBound = std::max(ullLength, ullWidth);
        break;
    }
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p':
        // + 3: a sign and a "0x" beyond a precision that fills the digits
        ullBound = std::max<uint64_t>(32, ullWidth + ullPrecision + 3);
        break;
    case 'f':
    case 'F':
        if (d.eSize == ESize::LongL) {
            // long double reaches 4933 integer digits: measure it exactly.
            const int n = PrintNumeric(d, a, nullptr, 0);
            ullBound = n < 0 ? 0 : static_cast<uint64_t>(n);
        } else {
            ullBound = GetItemLengthF(d.iWidth, d.bHasPrecision ? d.iPrecision : 0, a.dValue);
            if (d.bPlus || d.bSpace) ullBound += 1;
        }
        break;
    default: // e E g G a A: exponent forms, + 48 for sign, point, exponent, "0x"
        ullBound = std::max<uint64_t>(128, ullWidth + ullPrecision + 48);
        break;
    }
    return d.bHash ? SaturatingAdd(ullBound, 2) : ullBound;
}

// Output buffer of the render walk; every write is bounded by the capacity,
// one unit of which is kept for the terminator.
template <typename CharT>
struct Sink {
    CharT* pBuffer;
    size_t uiCapacity;
    size_t uiPos = 0;

    size_t Room() const { return uiCapacity - 1 - uiPos; }
    void Put(CharT ch) {
        if (Room() > 0) pBuffer[uiPos++] = ch;
    }
    void Fill(CharT ch, size_t n) {
        n = std::min(n, Room());
        std::fill(pBuffer + uiPos, pBuffer + uiPos + n, ch);
        uiPos += n;
    }
    void PutN(const CharT* p, size_t n) {
        n = std::min(n, Room());
        std::copy(p, p + n, pBuffer + uiPos);
        uiPos += n;
    }
};

template <typename CharT>
void PadBefore(Sink<CharT>& sink, const Directive& d, size_t uiContent) {
    if (!d.bMinus && static_cast<size_t>(d.iWidth) > uiContent)
        sink.Fill(CharT(' '), static_cast<size_t>(d.iWidth) - uiContent);
}

template <typename CharT>
void PadAfter(Sink<CharT>& sink, const Directive& d, size_t uiContent) {
    if (d.bMinus && static_cast<size_t>(d.iWidth) > uiContent)
        sink.Fill(CharT(' '), static_cast<size_t>(d.iWidth) - uiContent);
}

// Wide text as UTF-8; an unpaired surrogate is written as "?" (one byte, as
// Utf8LengthOf counts it), and a sequence that does not fit ends the text.
void PutUtf8(Sink<char>& sink, const char16_t* pwsz, size_t n) {
    for (size_t i = 0; i < n;) {
        if (pwsz[i] < 0x80) { // runs of ASCII skip the codec
            if (sink.Room() < 1) return;
            sink.Put(static_cast<char>(pwsz[i++]));
            continue;
        }
        char32_t cp;
        if (!OsUtf16DecodeOne(pwsz, n, i, cp)) {
            sink.Put('?');
            continue;
        }
        char acBytes[4];
        const size_t uiBytes = OsUtf8EncodeOne(cp, acBytes);
        if (sink.Room() < uiBytes) return; // never a partial sequence
        sink.PutN(acBytes, uiBytes);
    }
}

// Narrow text into wide output: UTF-8 when it is, else byte by byte.
void PutWidened(Sink<char16_t>& sink, const Directive& d, const char* psz, size_t n) {
    const int iSrc = static_cast<int>(std::min<size_t>(n, INT_MAX));
    const int iWide = iSrc == 0 ? 0 : OsMultiByteToWideChar(CP_UTF8, psz, iSrc, nullptr, 0);
    if (iSrc > 0 && iWide > 0 && static_cast<size_t>(iWide) <= sink.Room()) {
        PadBefore(sink, d, static_cast<size_t>(iWide));
        const int iDone = OsMultiByteToWideChar(CP_UTF8, psz, iSrc, sink.pBuffer + sink.uiPos,
                                                static_cast<int>(std::min<size_t>(sink.Room(), INT_MAX)));
        sink.uiPos += iDone > 0 ? static_cast<size_t>(iDone) : 0;
        PadAfter(sink, d, static_cast<size_t>(iWide));
        return;
    }
    PadBefore(sink, d, n);
    for (size_t i = 0; i < n; ++i) sink.Put(static_cast<char16_t>(static_cast<unsigned char>(psz[i])));
    PadAfter(sink, d, n);
}

void RenderNumeric(Sink<char>& sink, const Directive& d, const Arg& a) {
    const int n = PrintNumeric(d, a, sink.pBuffer + sink.uiPos, sink.Room() + 1);
    if (n > 0) sink.uiPos += std::min(static_cast<size_t>(n), sink.Room());
}

void RenderNumeric(Sink<char16_t>& sink, const Directive& d, const Arg& a) {
    // Formats the narrow text into the upper half of the free wide space,
    // viewed as bytes, and widens it forward in place. With R free units
    // (2R bytes) the text sits at byte R with room for R - 1 characters;
    // widening character i writes bytes 2i and 2i+1, both below byte R + i
    // (i <= R - 2), so it never overwrites a character not yet read. This
    // keeps the one-buffer-per-call rule for any width or precision.
    const size_t uiFree = sink.uiCapacity - sink.uiPos; // terminator unit included
    char* pBytes = reinterpret_cast<char*>(sink.pBuffer + sink.uiPos);
    const int n = PrintNumeric(d, a, pBytes + uiFree, uiFree);
    if (n <= 0) return;
    const size_t uiCount = std::min(static_cast<size_t>(n), uiFree - 1);
    const unsigned char* pNarrow = reinterpret_cast<const unsigned char*>(pBytes + uiFree);
    for (size_t i = 0; i < uiCount; ++i) {
        const unsigned char b = pNarrow[i];
        sink.pBuffer[sink.uiPos + i] = b;
    }
    sink.uiPos += uiCount;
}

void RenderChar(Sink<char>& sink, const Directive& d, const Arg& a) {
    if (a.bWide) {
        const char16_t wch = static_cast<char16_t>(a.iChar);
        const size_t n = Utf8LengthOf(&wch, 1);
        PadBefore(sink, d, n);
        PutUtf8(sink, &wch, 1);
        PadAfter(sink, d, n);
    } else {
        PadBefore(sink, d, 1);
        sink.Put(static_cast<char>(a.iChar));
        PadAfter(sink, d, 1);
    }
}

void RenderChar(Sink<char16_t>& sink, const Directive& d, const Arg& a) {
    PadBefore(sink, d, 1);
    sink.Put(a.bWide ? static_cast<char16_t>(a.iChar)
                     : static_cast<char16_t>(static_cast<unsigned char>(a.iChar)));
    PadAfter(sink, d, 1);
}

void RenderString(Sink<char>& sink, const Directive& d, const Arg& a) {
    if (a.bWide) {
        const char16_t* pwsz = a.pwszText != nullptr ? a.pwszText : kNullWide;
        const size_t n = BoundedLength(pwsz, d);
        const size_t uiBytes = Utf8LengthOf(pwsz, n);
        PadBefore(sink, d, uiBytes);
        PutUtf8(sink, pwsz, n);
        PadAfter(sink, d, uiBytes);
    } else {
        const char* psz = a.pszText != nullptr ? a.pszText : kNullNarrow;
        const size_t n = BoundedLength(psz, d);
        PadBefore(sink, d, n);
        sink.PutN(psz, n);
        PadAfter(sink, d, n);
    }
}

void RenderString(Sink<char16_t>& sink, const Directive& d, const Arg& a) {
    if (a.bWide) {
        const char16_t* pwsz = a.pwszText != nullptr ? a.pwszText : kNullWide;
        const size_t n = BoundedLength(pwsz, d);
        PadBefore(sink, d, n);
        sink.PutN(pwsz, n);
        PadAfter(sink, d, n);
    } else {
        const char* psz = a.pszText != nullptr ? a.pszText : kNullNarrow;
        PutWidened(sink, d, psz, BoundedLength(psz, d));
    }
}

// Walks the format, calling onLiteral(p, n) for literal text and
// onItem(directive, argument) for every recognised directive.
template <typename CharT, typename OnLiteral, typename OnItem>
void Walk(const CharT* pFormat, ArgList& args, OnLiteral onLiteral, OnItem onItem) {
    const bool bWideVariant = sizeof(CharT) == sizeof(char16_t);
    const CharT* p = pFormat;
    while (*p != 0) {
        if (*p != CharT('%')) {
            const CharT* pStart = p;
            while (*p != 0 && *p != CharT('%')) ++p;
            onLiteral(pStart, static_cast<size_t>(p - pStart));
            continue;
        }
        Directive d = ParseDirective(p);
        if (d.chConv == 0) {
            onLiteral(p, d.uiTextLength);
        } else {
            const Arg a = FetchArguments(d, args, bWideVariant);
            onItem(d, a);
        }
        p += d.uiTextLength;
    }
}

template <typename CharT>
bool FormatImpl(std::basic_string<CharT>& strOut, const CharT* pFormat, va_list args) {
    if (pFormat == nullptr) return false;
    const bool bWideVariant = sizeof(CharT) == sizeof(char16_t);

    uint64_t ullEstimate = 0;
    ArgList sizing;
    va_copy(sizing.ap, args);
    Walk(pFormat, sizing,
         [&](const CharT*, size_t n) { ullEstimate = SaturatingAdd(ullEstimate, n); },
         [&](const Directive& d, const Arg& a) {
             ullEstimate = SaturatingAdd(ullEstimate, ItemBound(d, a, bWideVariant));
         });
    va_end(sizing.ap);

    const uint64_t ullBufferLength = SaturatingAdd(ullEstimate, 2);
    CharT* pBuffer = nullptr;
    if (ullBufferLength <= kMaxBufferChars)
        pBuffer = new (std::nothrow) CharT[static_cast<size_t>(ullBufferLength)];
    if (pBuffer == nullptr) {
        ORVA_LOG(5, LOG_MODULE_UTIL_COMMON, kSource)
            << u"Failed to allocate memory in FormatV. Buffer length = " << ullBufferLength;
        return false;
    }

    Sink<CharT> sink{pBuffer, static_cast<size_t>(ullBufferLength)};
    ArgList render;
    va_copy(render.ap, args);
    Walk(pFormat, render, [&](const CharT* p, size_t n) { sink.PutN(p, n); },
         [&](const Directive& d, const Arg& a) {
             switch (d.chConv) {
             case '%': sink.Put(CharT('%')); break;
             case 'n': break;
             case 'c':
             case 'C': RenderChar(sink, d, a); break;
             case 's':
             case 'S': RenderString(sink, d, a); break;
             default: RenderNumeric(sink, d, a); break;
             }
         });
    va_end(render.ap);

    bool bDone = true;
    try {
        strOut.assign(pBuffer, sink.uiPos);
    } catch (const std::bad_alloc&) {
        bDone = false; // the string keeps what it held
    }
    delete[] pBuffer;
    return bDone;
}

} // namespace

size_t GetItemLengthF(int iWidth, int iPrecision, double dArg) {
    const int64_t llWidth = iWidth < 0 ? -static_cast<int64_t>(iWidth) : iWidth;
    const int64_t llPrecision = iPrecision < 0 ? 0 : iPrecision;
    const uint64_t ullBufferLength = static_cast<uint64_t>(std::max(llWidth, llPrecision + 318)) + 1;
    char* pBuffer = nullptr;
    if (ullBufferLength <= kMaxBufferChars) pBuffer = new (std::nothrow) char[static_cast<size_t>(ullBufferLength)];
    if (pBuffer == nullptr) {
        ORVA_LOG(5, LOG_MODULE_UTIL_COMMON, kSource)
            << u"Failed to allocate memory in GetItemLengthF. Buffer length = " << ullBufferLength;
        return static_cast<size_t>(ullBufferLength);
    }
    const int iFormatPrecision = static_cast<int>(std::min<int64_t>(llPrecision + 6, INT_MAX));
    const int n = std::snprintf(pBuffer, static_cast<size_t>(ullBufferLength), "%*.*f", iWidth, iFormatPrecision, dArg);
    delete[] pBuffer;
    return n < 0 ? static_cast<size_t>(ullBufferLength) : static_cast<size_t>(n);
}

bool FormatV(std::string& strOut, const char* pszFormat, va_list args) {
    return FormatImpl(strOut, pszFormat, args);
}

bool Format(std::string& strOut, const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const bool bDone = FormatImpl(strOut, pszFormat, args);
    va_end(args);
    return bDone;
}

bool FormatV(std::u16string& wstrOut, const char16_t* pwszFormat, va_list args) {
    return FormatImpl(wstrOut, pwszFormat, args);
}

bool Format(std::u16string& wstrOut, const char16_t* pwszFormat, ...) {
    va_list args;
    va_start(args, pwszFormat);
    const bool bDone = FormatImpl(wstrOut, pwszFormat, args);
    va_end(args);
    return bDone;
}
