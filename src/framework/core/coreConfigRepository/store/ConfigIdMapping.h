// ConfigIdMapping.h - the configuration ID mapping: configuration IDs to
// configuration paths ("Group\Name") and configuration names back to IDs.
//
// Two process-wide objects are read from the same mapping file by the same
// rules: OrvaConfigIdMap keys both of its tables by configuration ID,
// OrvaConfigStrMap keys its path table by the whole path and its name table
// by the configuration name (the part after the last backslash). Keys are
// compared as numbers or as UTF-16 code-unit sequences (case-sensitive); for
// a duplicate key the later item of the file wins.
//
// The mapping file is "id_mapping.data", else "id_mapping.xml", in the folder
// of the first request: plain XML, not encrypted, a root element of any name
// whose child elements are the items:
//     <map><item id="16842753">General\ORVA_CFG_IMPORT_MODE</item>...</map>
// An item's path is its first child node when that is text (character data
// or CDATA), else empty: a comment, processing instruction or element in
// front of the text leaves the item with the empty path. Character data is
// trimmed of leading and trailing whitespace; CDATA is taken as written. An
// invalid id is logged with the attribute's text as written (no whitespace
// folding).
//
// Lifetime and threads. Each object is created, loaded and published once,
// on first request, under its own process-wide mutex (double-checked through
// an atomic pointer), and lives until the library is unloaded; it is never
// reloaded and later folders are ignored. What the load fills is written
// only before the object is published; what is made later (the tables, the
// split-path index) is made once, under a once flag of its own, and never
// written again; so lookups take no lock and may run on any thread. The
// objects are owned by this file; callers never delete them.
//
// What a load keeps, and what is made only when asked. A load reads the
// file once and reads its items (store/MappingItems.h: one strict pass over
// the bytes for the plain shape every shipped mapping has, pugixml for any
// other), checks every item by the rules above (writing the records of
// invalid items then, once), and keeps the valid items as their IDs and
// UTF-8 paths in one block; file and document are freed. The two
// tables (std::map of UTF-16 copies) are made at the first call of
// PathTable() or NameTable(), both at once. OrvaConfigIdMap sorts its items
// by ID at the load (the later of two items with one ID kept), so that a
// single lookup (FindPath: what a direct export asks, one ID per process)
// is a binary search that converts one path and builds no table; and it
// keeps every item's path split into group and name (FindItem, the lookup a
// command makes for every item), built at the first such lookup. A process
// that asks one path never builds either.
#ifndef ORVA_CONFIG_ID_MAPPING_H
#define ORVA_CONFIG_ID_MAPPING_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

// The parse options of the mapping, also for every other reader of the
// file that must see exactly the items the loader sees. Comments and
// processing instructions are kept as nodes so that one in front of an
// item's text makes it "not the first child" (the item then has the empty
// path) instead of vanishing and promoting the text behind it. Attribute
// whitespace is not converted to spaces, so an invalid id is reported with
// its text as written (a tab stays a tab); entity references and the XML
// end-of-line rule (CR LF read as LF) still apply, since they define what
// the text of a document is. The text of an item is trimmed of leading and
// trailing whitespace: an indented file that puts the path on a line of
// its own names the same path as a compact one, and trimming changes a
// text node's value only, never which node comes first (whitespace-only
// text between tags is not kept as a node either way). CDATA sections are
// taken verbatim.
constexpr unsigned int kConfigMappingParseOptions = (pugi::parse_default & ~pugi::parse_wconv_attribute) |
                                                    pugi::parse_comments | pugi::parse_pi |
                                                    pugi::parse_trim_pcdata;

// One mapping item: its ID and either the whole configuration path (path
// table) or the configuration name alone (name table).
struct OrvaConfigMapEntry {
    uint32_t id = 0;
    std::u16string text;
};

// The state and loader shared by both mapping objects; TKey is uint32_t
// (keyed by ID) or std::u16string (keyed by text).
template <typename TKey>
class OrvaConfigMapBase {
public:
    using Table = std::map<TKey, OrvaConfigMapEntry>;

    OrvaConfigMapBase() = default;
    OrvaConfigMapBase(const OrvaConfigMapBase&) = delete;
    OrvaConfigMapBase& operator=(const OrvaConfigMapBase&) = delete;

    // Finds the mapping file in pwszFolder (folder + "\" + name; no backslash
    // for an empty folder) and keeps its valid items. Returns the new
    // `loaded`: true once a file was read and handed to the parser, also
    // when it is not XML (no items then); false when memory ran out (no
    // items, the record "id_mapping.xml parse failed."). When no file exists
    // or it cannot be read, nothing changes and the current `loaded` is
    // returned (false on a new object).
    // REQUIRES: the object is not yet published (it is not locked).
    [[nodiscard]] bool LoadFromFolder(const std::u16string& wstrFolder);

    bool loaded = false;

    // The path table (entry text: the whole path) and the name table (entry
    // text: the name alone, the part after the last backslash), a later item
    // replacing an earlier one of the same key. Both are made at the first
    // call of either (concurrent first calls wait for one build); when memory
    // is short then, both stay empty, with the record "id_mapping.xml parse
    // failed.". REQUIRES: the object is loaded (published).
    const Table& PathTable() const;
    const Table& NameTable() const;

protected:
    // One valid item, in file order (OrvaConfigIdMap: ascending ID, unique
    // after its load): its path is m_strPaths[uiOffset, uiOffset + uiLength),
    // valid UTF-8.
    struct Item {
        uint32_t uiID;
        uint32_t uiLength;
        size_t uiOffset;
    };
    // The UTF-16 path of an item.
    std::u16string PathOf(const Item& item) const;

    std::string m_strPaths;     // every kept item's UTF-8 path, back to back
    std::vector<Item> m_vecItems;

private:
    // Fills both tables from m_vecItems; under m_TablesOnce.
    void BuildTables() const;

    mutable std::once_flag m_TablesOnce;
    mutable Table m_PathTable; // written once, under m_TablesOnce
    mutable Table m_NameTable; // written once, under m_TablesOnce
};

// One item of the ID table with its path split at the first backslash (as
// SplitConfigPath splits it).
struct OrvaConfigItem {
    uint32_t id = 0;
    std::u16string path;    // not empty
    bool bSplits = false;   // the path holds a backslash
    std::u16string group;   // before it (bSplits only)
    std::u16string name;    // after it (bSplits only)
};

class OrvaConfigIdMap : public OrvaConfigMapBase<uint32_t> {
public:
    // The process's object: created and loaded from wstrFolder by the first
    // call, the same object afterwards (wstrFolder then ignored). Null only
    // when the object could not be allocated.
    static OrvaConfigIdMap* Instance(const std::u16string& wstrFolder);

    // The base's load, then the items sorted by ID, the later of two items
    // with one ID kept (what FindPath and FindItem search). Same contract
    // as the base's: out of memory, nothing is loaded.
    [[nodiscard]] bool LoadFromFolder(const std::u16string& wstrFolder);

    // The path of a configuration ID as the path table holds it: empty when
    // the ID has no item (or its item the empty path). Builds nothing.
    // Throws std::bad_alloc.
    std::u16string FindPath(uint32_t uiConfigID) const;

    // The item of a configuration ID whose path is not empty, or nullptr.
    // The first call builds the index (IndexItems) once, under m_IndexOnce;
    // when memory is short then, every lookup finds nothing (0xE016000F for
    // the caller), with the record "id_mapping.xml parse failed.".
    const OrvaConfigItem* FindItem(uint32_t uiConfigID) const noexcept;

private:
    // Sorts the loaded items by ID, keeping the later of two with one ID.
    // REQUIRES: not yet published.
    void SortItems();
    // Every item whose path is not empty, ascending by ID. False, and no
    // items, when memory is short. Under m_IndexOnce.
    [[nodiscard]] bool IndexItems() const;
    const Item* FindLoaded(uint32_t uiConfigID) const;

    mutable std::once_flag m_IndexOnce;
    mutable std::vector<OrvaConfigItem> m_Items; // written once, under m_IndexOnce
    // m_Items' IDs alone, searched instead of the items: a few cache lines
    // for thousands of IDs. Written once, under m_IndexOnce.
    mutable std::vector<uint32_t> m_ItemIDs;
};

class OrvaConfigStrMap : public OrvaConfigMapBase<std::u16string> {
public:
    // The process's object, created on first use from the relative folder
    // ".\" (the current directory). Null only when it could not be allocated.
    static OrvaConfigStrMap* Instance();
};

// Path of a configuration ID from OrvaConfigIdMap (requested with ".\" when
// it does not exist yet). On a miss wstrPath becomes empty. Returns true
// exactly when the resulting path is not empty.
[[nodiscard]] bool GetConfigPathById(uint32_t uiConfigID, std::u16string& wstrPath);

// Group and name of a configuration ID from OrvaConfigIdMap (requested with
// ".\" when it does not exist yet), as GetConfigPathById and SplitConfigPath
// give them, but as references to the mapping's own texts, valid for as long
// as the library is loaded: no copy, no allocation, no lock.
//   Found        *ppGroup and *ppName point at them;
//   NotMapped    GetConfigPathById would answer false (no item, empty path);
//   NoSeparator  the path holds no backslash.
// The outputs are written only for Found.
enum class ConfigItemLookup { Found, NotMapped, NoSeparator };
[[nodiscard]] ConfigItemLookup FindConfigItemById(uint32_t uiConfigID, const std::u16string** ppGroup,
                                                  const std::u16string** ppName);

// Splits at the first backslash: wstrGroup before it, wstrName after it
// (which may hold further backslashes). Returns false and leaves both outputs
// untouched for a path without backslash (also the empty path).
[[nodiscard]] bool SplitConfigPath(const std::u16string& wstrPath, std::u16string& wstrGroup, std::u16string& wstrName);

// ID of a configuration name from OrvaConfigStrMap's name table; 0 for a null
// name or a name not in the table (0 therefore also means "not found").
uint32_t GetConfigIdByName(const char16_t* pwszName);

// Converts the text of an item's "id" attribute: optional "+" or "-", then
// one or more decimal digits, value at most 4294967295; "-" negates modulo
// 2^32. Returns false (uiID untouched) for anything else, including empty
// text and blanks.
[[nodiscard]] bool ParseConfigMappingId(const char* pszText, uint32_t& uiID);

// Whether pText[0, uiLength) is a path the loader keeps: UTF-8 as its
// strict conversion takes it (malformed text would convert to nothing).
// The empty text is.
[[nodiscard]] bool ConfigMappingPathIsUtf8(const char* pText, size_t uiLength);

// A path ConfigMappingPathIsUtf8 took, as UTF-16 (ASCII widened unit for
// unit). Throws std::bad_alloc.
[[nodiscard]] std::u16string ConfigMappingWidePath(const char* pText, size_t uiLength);

// For tests of the impl library only (not exported from the plug-in):
// destroys both objects so that the next request creates and loads anew.
// REQUIRES: no other thread uses the mapping.
void OrvaConfigMappingResetForTest();

#endif // ORVA_CONFIG_ID_MAPPING_H
