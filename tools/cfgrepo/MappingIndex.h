// MappingIndex.h - the folder's configuration ID mapping read once by the
// tool: the file found, read and read for its items one time (the loader's
// own reader, store/MappingItems.h), checked as the tool checks it (a
// missing or damaged mapping ends the run), and answering lookups by the
// plug-in's own loading rules (store/ConfigIdMapping.h).
//
// Why not the loader itself: the plug-in library the tool opens for its
// exports keeps its own copy of the mapping, which the tool cannot reach,
// and the loader copies every kept path out of the file. A command answers
// one key, or a batch of a few: the item texts in the file's own bytes
// answer those (the first lookup scans them, a second one sorts them), and
// the UTF-16 form is made only for the paths asked for.
//
// The rules reproduced, checked item for item against the loader by
// tests/tools/cfgrepo/cfgrepo_mapping_reads_test.cpp:
//  1. The file is "id_mapping.data", else "id_mapping.xml"; read by the
//     loader's reader (pugixml with the loader's options for any file that
//     is not of the plain shape); a document that does not parse, is
//     nested deeper than kMaxStoreDepth or has no root element holds no
//     item.
//  2. Items are the root's first child element named "item" and every
//     element sibling after it (whatever its name); one without an "id"
//     attribute, with an id ParseConfigMappingId refuses, or whose path is
//     not valid UTF-8 (the loader's strict conversion) is skipped.
//  3. An item's path is its first child when that is text, else empty; the
//     later of two items with one ID replaces the earlier one.
//
// One thread; not copyable. The document lives as long as the index.
#ifndef CFGREPO_MAPPING_INDEX_H
#define CFGREPO_MAPPING_INDEX_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/MappingItems.h"

namespace cfgrepo {

class CMappingIndex {
public:
    CMappingIndex();
    ~CMappingIndex();
    CMappingIndex(const CMappingIndex&) = delete;
    CMappingIndex& operator=(const CMappingIndex&) = delete;

    // Finds, reads and parses the mapping file of strFolder (absolute path).
    // true when it is an XML document with a root element (one nested too
    // deeply loads, as the plug-in loads it: without items). Otherwise false
    // with strError the text of the error line: "no id_mapping.data or
    // id_mapping.xml in DIR", "cannot read NAME in DIR: <reason>", or "NAME
    // is not an XML document (damaged): <parser text> at row R, col C".
    // REQUIRES: called once.
    [[nodiscard]] bool Load(const std::string& strFolder, std::string& strError);

    // "id_mapping.data" or "id_mapping.xml": the file Load read.
    const std::string& FileName() const { return m_strFileName; }

    // The items, one per ID, in ascending ID (the list is made at the first
    // call of any of these, and by the second lookup of Has or PathOf).
    size_t Size() const;
    uint32_t IdAt(size_t uiIndex) const;
    // The path of the item as the file holds it (UTF-8).
    std::string PathTextAt(size_t uiIndex) const;

    // Whether the ID has an item (also one with the empty path).
    bool Has(uint32_t uiConfigID) const;
    // The ID's path as the loader holds it; empty when it has no item.
    std::u16string PathOf(uint32_t uiConfigID) const;
    // The IDs, ascending, whose whole path (bWholePath) or whose name (the
    // path's part after its last backslash) is strText (UTF-8).
    std::vector<uint32_t> IdsWith(const std::string& strText, bool bWholePath) const;

private:
    struct Item {
        uint32_t uiID;
        uint32_t uiLength;    // bytes of the path
        const char* pszPath;  // into the document
    };
    template <typename Fn>
    void ForEachItem(Fn fn) const;
    // Builds m_vecItems from the document (rules 2 and 3) once.
    void Index() const;
    // The ID's item (rule 3); false when it has none. The first lookup
    // scans the document, later ones search m_vecItems.
    bool Find(uint32_t uiConfigID, Item& found) const;

    std::string m_strFileName;
    std::string m_strText;                          // the file's bytes, parsed in place
    std::unique_ptr<pugi::xml_document> m_upDoc;    // null: no item (rule 1); empty for a plain file
    std::vector<MappingItemText> m_vecTexts;        // rule 2's items, into m_strText or m_upDoc
    mutable bool m_bIndexed = false;
    mutable bool m_bLookedUp = false;               // a lookup has scanned the document
    mutable std::vector<Item> m_vecItems;           // ascending ID, unique
};

} // namespace cfgrepo

#endif // CFGREPO_MAPPING_INDEX_H
