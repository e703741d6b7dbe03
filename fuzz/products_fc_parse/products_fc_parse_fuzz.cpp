// products_fc_parse_fuzz.cpp - the ProductsF_C reader and the merge on
// arbitrary document text.
//
// The bytes are taken as UTF-8 text (or, when they are not UTF-8, as UTF-16
// code units, so that unpaired surrogates reach the reader too) and merged
// into an empty mapping and into one that already holds products. A failed
// merge must change neither mapping nor text. A successful one must write
// the text of the merged mapping, keep every product the document does not
// name, and that text must read back, into an empty mapping, as the same
// mapping and the same text. Nothing may crash or leak.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OrvaResult.h"
#include "feature/FeatureMapping.h"
#include "util_TextConvert.h"

namespace {

std::u16string Document(const uint8_t* pData, size_t uiSize) {
    const std::string strText(reinterpret_cast<const char*>(pData), uiSize);
    std::u16string wstrText;
    if (NarrowToWide(strText, wstrText, CP_UTF8) >= 0) return wstrText;
    wstrText.clear();
    for (size_t i = 0; i + 1 < uiSize; i += 2)
        wstrText.push_back(static_cast<char16_t>(pData[i] | (static_cast<unsigned int>(pData[i + 1]) << 8)));
    return wstrText;
}

ProductF_CList StartingMapping() {
    ProductF_CList vecMapping(2);
    vecMapping[0].wstrProductID = u"X";
    vecMapping[0].vecFeatures.resize(1);
    vecMapping[0].vecFeatures[0].iFeatureID = 7;
    vecMapping[0].vecFeatures[0].vecComponents.resize(1);
    vecMapping[0].vecFeatures[0].vecComponents[0].iClass = 3;
    vecMapping[0].vecFeatures[0].vecComponents[0].bOptional = true;
    vecMapping[1].wstrProductID = u"c20t1l9p2r0o0";
    return vecMapping;
}

bool EqualFolded(const std::u16string& wstrLeft, const std::u16string& wstrRight) {
    if (wstrLeft.size() != wstrRight.size()) return false;
    for (size_t i = 0; i < wstrLeft.size(); ++i) {
        char16_t a = wstrLeft[i], b = wstrRight[i];
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
        if (a != b) return false;
    }
    return true;
}

// The text must read back as the same mapping and the same text.
void CheckRoundTrip(const ProductF_CList& vecMapping, const std::u16string& wstrText) {
    std::u16string wstrBuilt;
    BuildMappingText(vecMapping, wstrBuilt);
    if (wstrBuilt != wstrText) std::abort();
    ProductF_CList vecAgain;
    std::u16string wstrAgain;
    if (ParseProductsF_C(wstrText, vecAgain, wstrAgain) != ORVA_S_OK) std::abort();
    if (vecAgain != vecMapping || wstrAgain != wstrText) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*pArgc*/, char*** /*pArgv*/) {
    // Records carry fuzzed text, and standard error is the fuzzer's own
    // output; they are still built, at every level.
    setenv("ORVA_LOG_FILE", "/dev/null", 0);
    setenv("ORVA_LOG_LEVEL", "2", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    const std::u16string wstrDocument = Document(pData, uiSize);

    ProductF_CList vecEmpty;
    std::u16string wstrText = u"sentinel";
    const int32_t iResult = ParseProductsF_C(wstrDocument, vecEmpty, wstrText);
    if (OrvaFailed(iResult)) {
        if (!vecEmpty.empty() || wstrText != u"sentinel") std::abort();
    } else {
        if (iResult != ORVA_S_OK) std::abort();
        CheckRoundTrip(vecEmpty, wstrText);
    }

    const ProductF_CList vecStart = StartingMapping();
    ProductF_CList vecMapping = vecStart;
    wstrText = u"sentinel";
    const int32_t iMerged = ParseProductsF_C(wstrDocument, vecMapping, wstrText);
    // The same document gives the same answer whatever the mapping holds.
    if (iMerged != iResult) std::abort();
    if (OrvaFailed(iMerged)) {
        if (vecMapping != vecStart || wstrText != u"sentinel") std::abort();
        return 0;
    }
    // The products read come after or in place of the starting ones; a
    // starting product the document does not name is kept as it was.
    if (vecMapping.size() < vecStart.size() || vecMapping.size() > vecStart.size() + vecEmpty.size()) std::abort();
    for (size_t i = 0; i < vecStart.size(); ++i) {
        bool bNamed = false;
        for (const ProductF_C& read : vecEmpty) bNamed = bNamed || EqualFolded(read.wstrProductID, vecStart[i].wstrProductID);
        if (!bNamed && vecMapping[i] != vecStart[i]) std::abort();
        if (bNamed && !EqualFolded(vecMapping[i].wstrProductID, vecStart[i].wstrProductID)) std::abort();
    }
    CheckRoundTrip(vecMapping, wstrText);
    return 0;
}
