// convert_product_id_fuzz.cpp - product IDs read as component descriptors,
// on arbitrary UTF-16 text.
//
// The bytes are UTF-16 code units (little-endian pairs). The descriptor must
// equal the one a second, deliberately different reading computes: segments
// cut with find_first_of, numbers judged by their digit strings instead of
// by arithmetic. Fields whose key is absent keep their value. Nothing may
// crash, overflow or leak.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "feature/ProductDescriptor.h"
#include "util_TextConvert.h"

namespace {

const std::u16string kKeys = u"ctlprov";

int32_t ReferenceNumber(const std::u16string& wstrValue) {
    size_t i = 0;
    while (i < wstrValue.size() && (wstrValue[i] == u' ' || (wstrValue[i] >= u'\t' && wstrValue[i] <= u'\r'))) ++i;
    bool bNegative = false;
    if (i < wstrValue.size() && (wstrValue[i] == u'-' || wstrValue[i] == u'+')) bNegative = wstrValue[i++] == u'-';
    std::string strDigits;
    for (; i < wstrValue.size() && wstrValue[i] >= u'0' && wstrValue[i] <= u'9'; ++i) {
        if (strDigits.empty() && wstrValue[i] == u'0') continue; // leading zeros
        strDigits.push_back(static_cast<char>(wstrValue[i]));
    }
    const std::string strLimit = bNegative ? "2147483648" : "2147483647";
    if (strDigits.size() > strLimit.size() || (strDigits.size() == strLimit.size() && strDigits >= strLimit))
        return bNegative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    const int64_t llValue = strDigits.empty() ? 0 : std::stoll(strDigits);
    return static_cast<int32_t>(bNegative ? -llValue : llValue);
}

ORVA_AUIdentifier Reference(const std::u16string& wstrID, ORVA_AUIdentifier id) {
    size_t uiKey = 0;
    while (uiKey < wstrID.size()) {
        size_t uiEnd = wstrID.find_first_of(kKeys, uiKey + 1);
        if (uiEnd == std::u16string::npos) uiEnd = wstrID.size();
        const std::u16string wstrValue = wstrID.substr(uiKey + 1, uiEnd - uiKey - 1);
        switch (wstrID[uiKey]) {
        case u'c': id.iClass = ReferenceNumber(wstrValue); break;
        case u't': id.iType = ReferenceNumber(wstrValue); break;
        case u'l': id.iLanguage = ReferenceNumber(wstrValue); break;
        case u'p': id.iPlatform = ReferenceNumber(wstrValue); break;
        case u'r': id.iRegion = ReferenceNumber(wstrValue); break;
        case u'o': id.iOem = ReferenceNumber(wstrValue); break;
        case u'v': {
            std::string strUtf8;
            std::u16string wstrBack;
            // UTF-8 is the ANSI code page here.
            id.wstrVersion = WideToUtf8(wstrValue, strUtf8) >= 0 && NarrowToWide(strUtf8, wstrBack, CP_UTF8) >= 0
                                 ? wstrBack
                                 : std::u16string();
            break;
        }
        default: break;
        }
        uiKey = uiEnd;
    }
    return id;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*pArgc*/, char*** /*pArgv*/) {
    setenv("ORVA_LOG_FILE", "/dev/null", 0);
    setenv("ORVA_LOG_LEVEL", "2", 0); // the traces carry the fuzzed text
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    std::u16string wstrID;
    for (size_t i = 0; i + 1 < uiSize; i += 2)
        wstrID.push_back(static_cast<char16_t>(pData[i] | (static_cast<unsigned int>(pData[i + 1]) << 8)));

    ORVA_AUIdentifier start;
    start.iClass = 11;
    start.iType = 12;
    start.wstrVersion = u"kept";
    start.iLanguage = 13;
    start.iPlatform = 14;
    start.iRegion = 15;
    start.iOem = 16;
    ORVA_AUIdentifier id = start;
    ConvertProductID(wstrID, id);
    if (!(id == Reference(wstrID, start))) std::abort();
    return 0;
}
