// mapping_items_fuzz.cpp - the plain reader of a mapping file against the
// pugixml reading, on arbitrary bytes.
//
// Whenever the plain reader takes the bytes, pugixml (with the loader's
// options) must take them too and give the same items, texts byte for
// byte, in the same order; when it does not take them, it must leave the
// text and the item list untouched. Neither may crash or read out of
// bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/MappingItems.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    const std::string strInput(reinterpret_cast<const char*>(pData), uiSize);
    std::string strPlain = strInput;
    std::vector<MappingItemText> vecPlain;
    if (!ReadPlainMappingItems(strPlain, vecPlain)) {
        if (strPlain != strInput || !vecPlain.empty()) std::abort();
        return 0;
    }
    std::string strParsed = strInput;
    pugi::xml_document doc;
    std::vector<MappingItemText> vecParsed;
    if (ParseMappingItems(strParsed, doc, vecParsed) != MappingRead::Items) std::abort();
    if (vecParsed.size() != vecPlain.size()) std::abort();
    for (size_t i = 0; i < vecPlain.size(); ++i) {
        if (std::strcmp(vecPlain[i].pszID, vecParsed[i].pszID) != 0) std::abort();
        if (std::strcmp(vecPlain[i].pszPath, vecParsed[i].pszPath) != 0) std::abort();
    }
    return 0;
}
