// MappingItems.cpp - the pugixml reader of a mapping file's items, and the
// choice between it and the plain pass (MappingPlainItems.cpp).
#include "store/MappingItems.h"

#include <cstring>

#include "store/ConfigIdMapping.h"
#include "store/StoreFile.h"

namespace {

bool IsElement(const pugi::xml_node& node) { return node.type() == pugi::node_element; }

// The text of an item: its first child when that is a text node.
const char* ItemText(const pugi::xml_node& item) {
    pugi::xml_node first = item.first_child();
    if (first && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) return first.value();
    return "";
}

} // namespace

MappingRead ParseMappingItems(std::string& strText, pugi::xml_document& doc, std::vector<MappingItemText>& vecItems) {
    vecItems.clear();
    // The mapping is plain text; a damaged one writes no parse record.
    const StoreFile file(StoreFileFormat{/*bEncrypted=*/false, /*pszRootName=*/nullptr, /*bDeclaration=*/false,
                                         nullptr, nullptr, nullptr, nullptr});
    bool bOutOfMemory = false;
    if (!file.ParseInPlaceQuiet(doc, strText, kConfigMappingParseOptions, &bOutOfMemory))
        return bOutOfMemory ? MappingRead::OutOfMemory : MappingRead::NoDocument;
    const pugi::xml_node root = doc.document_element();
    pugi::xml_node item;
    for (pugi::xml_node node = root.first_child(); node && !item; node = node.next_sibling())
        if (IsElement(node) && std::strcmp(node.name(), "item") == 0) item = node;
    for (; item; item = item.next_sibling()) {
        if (!IsElement(item)) continue;
        const pugi::xml_attribute attrID = item.attribute("id");
        if (attrID) vecItems.push_back(MappingItemText{attrID.value(), ItemText(item)});
    }
    return MappingRead::Items;
}

MappingRead ReadMappingItems(std::string& strText, pugi::xml_document& doc, std::vector<MappingItemText>& vecItems) {
    if (ReadPlainMappingItems(strText, vecItems)) return MappingRead::Items;
    return ParseMappingItems(strText, doc, vecItems);
}
