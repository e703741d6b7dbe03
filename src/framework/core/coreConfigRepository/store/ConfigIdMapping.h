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
// reloaded and later folders are ignored. The tables are written only before
// the object is published, so lookups take no lock and may run on any
// thread. The objects are owned by this file; callers never delete them.
//
// OrvaConfigIdMap also keeps every item's path split into group and name
// (m_Items, sorted by ID), so that the lookup a command makes for every item
// (FindConfigItemById) is a binary search that copies and allocates nothing.
// That index is built once, at the first such lookup (under a once flag, so
// concurrent first lookups wait for one build); a process that only reads
// the tables never builds it.
#ifndef ORVA_CONFIG_ID_MAPPING_H
#define ORVA_CONFIG_ID_MAPPING_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
}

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
    OrvaConfigMapBase() = default;
    OrvaConfigMapBase(const OrvaConfigMapBase&) = delete;
    OrvaConfigMapBase& operator=(const OrvaConfigMapBase&) = delete;

    // Finds the mapping file in pwszFolder (folder + "\" + name; no backslash
    // for an empty folder) and fills both tables. Returns the new `loaded`:
    // true once a file was read and handed to the parser, also when it is
    // not XML (the tables then stay empty); false when loading threw. When
    // no file exists or it cannot be read, nothing changes and the current
    // `loaded` is returned (false on a new object).
    // REQUIRES: the object is not yet published (it is not locked).
    [[nodiscard]] bool LoadFromFolder(const std::u16string& wstrFolder);

    bool loaded = false;
    std::map<TKey, OrvaConfigMapEntry> m_PathTable;  // entry text: the whole path
    std::map<TKey, OrvaConfigMapEntry> m_NameTable;  // entry text: the name alone

private:
    // Stores one valid item under its keys (later items replace earlier).
    void AddItem(uint32_t uiID, const std::u16string& wstrPath);
};

// One item of the ID table with its path split at the first backslash (as
// SplitConfigPath splits it).
struct OrvaConfigItem {
    uint32_t id = 0;
    const std::u16string* pPath = nullptr; // the path table's text, not empty
    bool bSplits = false;                  // the path holds a backslash
    std::u16string group;                  // before it (bSplits only)
    std::u16string name;                   // after it (bSplits only)
};

class OrvaConfigIdMap : public OrvaConfigMapBase<uint32_t> {
public:
    // The process's object: created and loaded from wstrFolder by the first
    // call, the same object afterwards (wstrFolder then ignored). Null only
    // when the object could not be allocated.
    static OrvaConfigIdMap* Instance(const std::u16string& wstrFolder);

    // The item of a configuration ID whose path is not empty, or nullptr.
    // The first call builds the index (IndexItems) once, under m_IndexOnce;
    // when memory is short then, every lookup finds nothing (0xE016000F for
    // the caller), with the record "id_mapping.xml parse failed.".
    const OrvaConfigItem* FindItem(uint32_t uiConfigID) const noexcept;

    // Every item of m_PathTable whose path is not empty, ascending by ID.
    // False, and no items, when memory is short. REQUIRES: m_PathTable is
    // complete (the object is loaded) and no lookup runs at the same time
    // (FindItem calls it under m_IndexOnce).
    [[nodiscard]] bool IndexItems();
    std::vector<OrvaConfigItem> m_Items;
    // m_Items' IDs alone, searched instead of the items: a few cache lines
    // for thousands of IDs.
    std::vector<uint32_t> m_ItemIDs;

private:
    mutable std::once_flag m_IndexOnce; // m_Items and m_ItemIDs are written once, under it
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

// The reading rules of the loader, for a reader of the same file that must
// see exactly the items the loader sees (the tool): the parse options, and
// the text of an item (its first child when that is character data or
// CDATA, else "").
[[nodiscard]] unsigned int ConfigMappingParseOptions();
[[nodiscard]] const char* ConfigMappingItemText(const pugi::xml_node& item);

// For tests of the impl library only (not exported from the plug-in):
// destroys both objects so that the next request creates and loads anew.
// REQUIRES: no other thread uses the mapping.
void OrvaConfigMappingResetForTest();

#endif // ORVA_CONFIG_ID_MAPPING_H
