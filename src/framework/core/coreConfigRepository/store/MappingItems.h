// MappingItems.h - the items of a configuration ID mapping file, read the
// way the mapping loader reads them (store/ConfigIdMapping.h), for the
// loader itself and for the tool, which must see exactly the same items.
//
// Two readers, one answer. Every shipped mapping has one plain shape:
//     [BOM] [<?xml ... ?>] <root> { <item id="N">path</item> } </root>
// with nothing but whitespace between the tags; a strict pass over the
// bytes reads that shape without building a document (at 100,000 items a
// parse builds 17 MB of nodes that the loader walks once and frees). The
// pass accepts a file only when every byte is of that shape and pugixml
// would read the same texts from it (MappingPlainItems.cpp lists the rules);
// anything else - comments, CDATA, entity or character references,
// carriage returns inside a text, other elements, more attributes, other
// encodings, damage - is left to pugixml with the loader's options.
// fuzz/mapping_items and the tests compare the two on every input they
// try.
//
// Threads: none of its own; the caller owns the text and the document.
#ifndef ORVA_MAPPING_ITEMS_H
#define ORVA_MAPPING_ITEMS_H

#include <string>
#include <vector>

#include <pugixml.hpp>

// One item as the loader reads it, both texts NUL-terminated.
struct MappingItemText {
    const char* pszID;   // the "id" attribute's text, as written
    const char* pszPath; // the item's first child when that is text (trimmed), else ""
};

enum class MappingRead {
    Items,       // a document with a root element: its items follow (maybe none)
    NoDocument,  // empty, not well-formed, nested deeper than kMaxStoreDepth or rootless
    OutOfMemory, // the parser ran out of memory
};

// The items of strText (a mapping file's bytes), in file order: the root
// element's first child element named "item" and every element sibling
// after it that has an "id" attribute. strText is changed (the texts are
// ended in place, or parsed in place into doc) and, with doc, must outlive
// the items. NoDocument and OutOfMemory leave no items. Throws
// std::bad_alloc (the item list).
[[nodiscard]] MappingRead ReadMappingItems(std::string& strText, pugi::xml_document& doc,
                                           std::vector<MappingItemText>& vecItems);

// The plain pass alone (for the tests and the fuzzer): true, with the
// items, when strText has the plain shape; false, and strText and vecItems
// untouched, when it does not. Throws std::bad_alloc.
[[nodiscard]] bool ReadPlainMappingItems(std::string& strText, std::vector<MappingItemText>& vecItems);

// The pugixml reading alone, of the same contract as ReadMappingItems.
[[nodiscard]] MappingRead ParseMappingItems(std::string& strText, pugi::xml_document& doc,
                                            std::vector<MappingItemText>& vecItems);

#endif // ORVA_MAPPING_ITEMS_H
