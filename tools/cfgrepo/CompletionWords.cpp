// CompletionWords.cpp - the words of shell completion (see CompletionWords.h).
#include "CompletionWords.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include <pugixml.hpp>

#include "CfgFileReader.h"
#include "FeatureDomain.h"
#include "ToolText.h"
#include "store/ConfigIdMapping.h"

namespace cfgrepo {

namespace {

// Appends strWord unless it is empty or already there (lists are short:
// a linear look keeps the file order without a second container).
void AddOnce(std::vector<std::string>& vecWords, const std::string& strWord) {
    if (!strWord.empty() && std::find(vecWords.begin(), vecWords.end(), strWord) == vecWords.end())
        vecWords.push_back(strWord);
}

// The root of scan_options.cfg in strFolder, read and decrypted the way the
// scan option domain reads it; an empty node when the file is missing or is
// no scan option document. A ScanOptionManager is not used on purpose: its
// load sweeps the folder's stale temporary files.
pugi::xml_node ScanOptionRoot(const std::string& strFolder, pugi::xml_document& doc) {
    std::string strPlain;
    if (CfgFileReader::Read(WideOf(strFolder + "/scan_options.cfg"), strPlain) != CfgReadResult::Ok)
        return pugi::xml_node();
    if (!doc.load_buffer(strPlain.data(), strPlain.size())) return pugi::xml_node();
    const pugi::xml_node root = doc.document_element();
    return std::strcmp(root.name(), "ScanOptionManager") == 0 ? root : pugi::xml_node();
}

} // namespace

std::vector<std::string> MappingKeyWords(const OrvaConfigIdMap& map, bool bDecimal) {
    // A text the resolver finds in several items is ambiguous to it: count
    // every text of its table first, offer the ones held once.
    std::map<std::u16string, size_t> mapPathUses, mapNameUses;
    for (const auto& item : map.PathTable()) ++mapPathUses[item.second.text];
    for (const auto& item : map.NameTable()) ++mapNameUses[item.second.text];
    std::set<std::string> setWords;
    for (const auto& item : map.PathTable()) {
        setWords.insert(HexId(item.first));
        if (bDecimal) setWords.insert(std::to_string(item.first));
        // A path without a backslash is looked up as a name, below.
        const std::u16string& wstrPath = item.second.text;
        if (wstrPath.find(u'\\') != std::u16string::npos && mapPathUses[wstrPath] == 1) setWords.insert(Utf8(wstrPath));
    }
    for (const auto& item : map.NameTable()) {
        const std::u16string& wstrName = item.second.text;
        if (!wstrName.empty() && wstrName.find(u'\\') == std::u16string::npos && mapNameUses[wstrName] == 1)
            setWords.insert(Utf8(wstrName));
    }
    return std::vector<std::string>(setWords.begin(), setWords.end());
}

std::vector<std::string> ScanProductWords(const std::string& strFolder) {
    std::vector<std::string> vecWords;
    pugi::xml_document doc;
    for (pugi::xml_node product : ScanOptionRoot(strFolder, doc).children("ProductOptions"))
        AddOnce(vecWords, product.attribute("value").value());
    return vecWords;
}

std::vector<std::string> ScanContextWords(const std::string& strFolder, const std::string* pProduct) {
    std::vector<std::string> vecWords;
    pugi::xml_document doc;
    for (pugi::xml_node product : ScanOptionRoot(strFolder, doc).children("ProductOptions")) {
        if (pProduct != nullptr && *pProduct != product.attribute("value").value()) continue;
        for (pugi::xml_node context : product.children("ContextOptions"))
            AddOnce(vecWords, context.attribute("value").value());
    }
    return vecWords;
}

std::vector<std::string> FeatureProductWords(const std::string& strFolder) {
    std::vector<std::string> vecWords;
    ProductFSList vecProducts;
    std::string strDetail;
    if (ReadProductStatusFile(strFolder, vecProducts, strDetail) != EStoreState::Read) return vecWords;
    for (const ProductFS& product : vecProducts) AddOnce(vecWords, Utf8(product.wstrProductID));
    return vecWords;
}

std::vector<std::string> WordsWithPrefix(const std::vector<std::string>& vecWords, const std::string& strPrefix) {
    std::vector<std::string> vecKept;
    for (const std::string& strWord : vecWords)
        if (strWord.compare(0, strPrefix.size(), strPrefix) == 0) vecKept.push_back(strWord);
    return vecKept;
}

} // namespace cfgrepo
