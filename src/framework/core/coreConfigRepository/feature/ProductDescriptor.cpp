// ProductDescriptor.cpp - a product ID read as a component descriptor.
//
// The numbers follow the C runtime's _wtoi on a 32-bit int, with its
// overflow made defined: optional white space (space, \t \n \v \f \r),
// an optional sign, then ASCII decimal digits; no digit gives 0; a run of
// digits beyond the int range gives INT32_MAX, or INT32_MIN when negative
// (the runtime's own saturation, never a wrapped value).
#include "feature/ProductDescriptor.h"

#include <cstddef>
#include <limits>
#include <new>

#include "LogRecord.h"
#include "util_TextConvert.h"

namespace {

const char16_t kSource[] = u"util_StrConvert";
const char16_t kName[] = u"ConvertProductID";

bool IsKeyLetter(char16_t wch) {
    switch (wch) {
    case u'c':
    case u't':
    case u'l':
    case u'p':
    case u'r':
    case u'o':
    case u'v': return true;
    default: return false;
    }
}

bool IsWideSpace(char16_t wch) { return wch == u' ' || (wch >= u'\t' && wch <= u'\r'); }

// _wtoi of [pwszBegin, pwszEnd), saturating at the 32-bit range.
int32_t WideToInt32(const char16_t* pwszBegin, const char16_t* pwszEnd) {
    const char16_t* pwsz = pwszBegin;
    while (pwsz != pwszEnd && IsWideSpace(*pwsz)) ++pwsz;
    bool bNegative = false;
    if (pwsz != pwszEnd && (*pwsz == u'+' || *pwsz == u'-')) {
        bNegative = *pwsz == u'-';
        ++pwsz;
    }
    // The magnitude stops growing one past the largest a result can take,
    // so it never overflows however many digits follow.
    constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    int64_t llMagnitude = 0;
    for (; pwsz != pwszEnd && *pwsz >= u'0' && *pwsz <= u'9'; ++pwsz) {
        llMagnitude = llMagnitude * 10 + (*pwsz - u'0');
        if (llMagnitude > kLimit) llMagnitude = kLimit;
    }
    if (bNegative) return static_cast<int32_t>(-llMagnitude);
    return llMagnitude >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(llMagnitude);
}

} // namespace

void ConvertProductID(const std::u16string& wstrProductID, ORVA_AUIdentifier& identifier) {
    ORVA_TRACE_IN(LOG_MODULE_UTIL_COMMON, kSource, kName) << u"Parse : " << wstrProductID;
    if (wstrProductID.empty()) return;

    const char16_t* const pwszText = wstrProductID.data();
    const size_t uiLength = wstrProductID.size();
    try {
        // The first character always begins a segment, key letter or not.
        size_t uiKey = 0;
        while (uiKey < uiLength) {
            size_t uiEnd = uiKey + 1;
            while (uiEnd < uiLength && !IsKeyLetter(pwszText[uiEnd])) ++uiEnd;
            const char16_t* pwszValue = pwszText + uiKey + 1;
            const char16_t* pwszValueEnd = pwszText + uiEnd;
            switch (pwszText[uiKey]) {
            case u'c': identifier.iClass = WideToInt32(pwszValue, pwszValueEnd); break;
            case u't': identifier.iType = WideToInt32(pwszValue, pwszValueEnd); break;
            case u'l': identifier.iLanguage = WideToInt32(pwszValue, pwszValueEnd); break;
            case u'p': identifier.iPlatform = WideToInt32(pwszValue, pwszValueEnd); break;
            case u'r': identifier.iRegion = WideToInt32(pwszValue, pwszValueEnd); break;
            case u'o': identifier.iOem = WideToInt32(pwszValue, pwszValueEnd); break;
            case u'v':
                // Through the ANSI code page and back, as every version text
                // the platform compares has been; a value that does not
                // survive the conversion becomes empty.
                identifier.wstrVersion = AnsiToWide(WideToAnsi(std::u16string(pwszValue, pwszValueEnd)));
                break;
            default: break;
            }
            uiKey = uiEnd;
        }
    } catch (const std::bad_alloc&) {
        // Only the version's buffers allocate; the fields set so far stay.
        return;
    }

    ORVA_TRACE_OUT(LOG_MODULE_UTIL_COMMON, kSource, kName)
        << u"Result => ORVA_AUIdentifier:" << u" class = " << identifier.iClass << u" type = " << identifier.iType
        << u" version = " << identifier.wstrVersion << u" language = " << identifier.iLanguage << u" platform = "
        << identifier.iPlatform << u" region = " << identifier.iRegion << u" oem = " << identifier.iOem;
}
