// ComponentInfoManager.h - the component information store.
//
// Holds the components lists of "component_info.cfg": numbered lists (the
// components ID; list 0 is the one in use) of ComponentInfo records, read
// from and written to the encrypted file through the shared store-file path
// (StoreFile). The plain text is UTF-8 XML without any white space between
// elements and with single quotes around the list ID:
//   <?xml version="1.0" encoding="utf-8" ?>\r\n
//   <state><components id='0'><item><component_info.bInstalled>1</...>...
//   </item></components></state>
// It is built by hand, as pugixml's printer would indent it and quote with
// double quotes.
//
// Invariants:
//  1. Every text held in a map of this class converts to UTF-8 and can stand
//     in an XML 1.0 file (IsXmlStorableText): SetComponents refuses any
//     other, and the reader keeps the default for an element that delivered
//     one (a character reference such as "&#1;"). So a saved file always
//     loads again into an equal map.
//  2. A load replaces the map only with a well-formed document whose list 0
//     holds at least one record; otherwise the map stays as it was.
//  3. m_bChanged is false at construction, set by SetComponents, never
//     cleared.
//
// Reading rules (the writer never produces the odd cases):
//  - Lists: the first "components" child of the first top-level "state"
//    element that has one, then every element after it (whatever its
//    name). An element counts as a list only when its first attribute is
//    named "id" (or "i", a prefix of it: the name is compared over its own
//    length) and that attribute's text is a 32-bit signed decimal (optional
//    sign, digits, range checked; no blanks); others are skipped (an ID
//    that does not convert with a level 3 record), and so is every node
//    that is not an element. The first list of an ID wins.
//  - Items of a list: its first "item" child element, then every element
//    after it; nodes that are not elements (comments, processing
//    instructions) are skipped, so they never make an item.
//  - Within an item each element is looked for by name among its children
//    (the first of that name); a missing element keeps the default
//    (ComponentInfo.h). A number that is not a 32-bit signed decimal as
//    above keeps the default of that element only, with a level 3 record;
//    "bInstalled" is true for 1, false for 0, the default for anything
//    else. The creation time reads as the C library's 64-bit atoi: optional
//    blanks, an optional sign, then the digits up to the first other
//    character (0 when there are none); a value past the 64-bit range
//    saturates at INT64_MIN / INT64_MAX as strtoll does (no undefined
//    behaviour, nothing wraps).
//  - A text that is not valid UTF-8, or not storable (invariant 1), keeps
//    the default, with a level 3 record.
//
// Thread safety and locks: the components map of every instance is guarded
// by the process-wide component information lock (ComponentInfoLock.h):
// exclusive while a load swaps in a new map and while SetComponents changes
// it; shared while the file text is built and while GetComponents copies a
// list. File reads, decryption, parsing and file writes run outside the
// lock: a load parses into a map of its own and only swaps it in under the
// lock (freeing the old map after releasing it). m_bChanged is atomic. The folder is constant after construction.
// Two saves of one folder are not serialised here; each write is crash-safe
// by itself, so the file holds one of them whole.
//
// Records carry the module "Core Config Repository", source
// "ComponentInfoManager".
#ifndef ORVA_COMPONENT_INFO_MANAGER_H
#define ORVA_COMPONENT_INFO_MANAGER_H

#include <atomic>
#include <cstdint>
#include <string>

#include "feature/ComponentInfo.h"

namespace pugi {
class xml_document;
}

// The file's name, and the backup folder below the store's folder (the
// plug-in's module ID, 5).
constexpr char16_t kComponentInfoFileName[] = u"component_info.cfg";
constexpr char16_t kComponentInfoBackupFolder[] = u"backup\\5";

class ComponentInfoManager {
public:
    // Stores the folder; empty map; not changed.
    explicit ComponentInfoManager(const std::u16string& wstrFolder);
    virtual ~ComponentInfoManager();
    ComponentInfoManager(const ComponentInfoManager&) = delete;
    ComponentInfoManager& operator=(const ComponentInfoManager&) = delete;

    // Reads folder\component_info.cfg ("component_info.cfg" for an empty
    // folder), decrypts and parses it, and replaces the map as
    // ParseXmlStr2InfoState does. Returns its result. false, map unchanged:
    // the file is missing (no record), cannot be opened or read, is empty or
    // does not decrypt (level 5 "Fail to decrypt component info file"), or
    // does not parse (ParseXmlStr2InfoState's records).
    [[nodiscard]] bool loadFile(const std::u16string& wstrFolder);

    // Reads the lists of the document strText (UTF-8) as the reading rules
    // above say. When list 0 holds at least one record the lists replace
    // mapComponents; otherwise mapComponents stays. Returns true for a
    // well-formed document with a top-level "state" element (also when the
    // map stayed); false for an empty text, a document that does not parse
    // (three level 3 records "component_info.cfg parse failed.",
    // "description: ...", "detailed: row = R, col = C"), one without "state"
    // (level 3 "component_info.cfg parse failed. There's no root element")
    // or memory exhaustion. Never throws.
    // REQUIRES: when mapComponents is an instance's map, the caller holds
    // the component information lock exclusively.
    [[nodiscard]] static bool ParseXmlStr2InfoState(const std::string& strText, ComponentInfoMap& mapComponents);

    // The file text of the map, without the declaration line: "<state>",
    // the lists in ascending ID, "</state>". Takes the component
    // information lock shared while it walks the map. false, wstrText empty,
    // when a text of the map does not convert or memory runs out (neither
    // can happen to a map filled through this class). Never throws.
    // REQUIRES: the caller does not hold the component information lock.
    [[nodiscard]] static bool InfoState2XmlStr(const ComponentInfoMap& mapComponents, std::u16string& wstrText);

    // Writes the declaration line, CR LF and the map's text, encrypted and
    // crash-safe, to folder\component_info.cfg (".\component_info.cfg" for an
    // empty folder). With bBackup the same bytes then go to
    // folder\backup\5\component_info.cfg, always written through; missing
    // folders of that path are made (mode 0700) without following a link
    // below the store's folder, and no link is followed below it when the
    // backup is written. true when everything was written. false, with a
    // level 5 record: the main save failed ("saveHelper.Save(<path>, <1|0>)
    // fail. Return false."; no backup attempted; the old file untouched), the
    // backup folder cannot be made ("SHCreateDirectoryExW() fail when backup
    // component info. wstrExportFilePath: ..."), or the backup cannot be
    // written ("ComponentInfoManager::saveFileAppendBackupPath <path> fail.
    // Return false"); the main file is then already written.
    [[nodiscard]] bool saveFile(const std::u16string& wstrFolder, bool bBackup, bool bWriteThrough);

    // Copies list iComponentsID into list (replacing it): 0x20FF0000; or
    // 0xE01E0001, list untouched, when the map has no such list. Takes the
    // lock shared. 0xE0190016, list untouched, when memory runs out.
    [[nodiscard]] int32_t GetComponents(int32_t iComponentsID, ComponentInfoList& list) const;

    // Stores list under iComponentsID (replacing a list there) and sets the
    // changed flag, under the lock held exclusively: 0x20FF0000. 0xE0FF0007
    // and nothing changed when a text of the list is not valid UTF-16 or
    // cannot stand in an XML 1.0 file (invariant 1); 0xE0190016 when memory
    // runs out.
    [[nodiscard]] int32_t SetComponents(int32_t iComponentsID, const ComponentInfoList& list);

    // Whether SetComponents was ever called successfully on this instance.
    [[nodiscard]] bool IsChanged() const { return m_bChanged.load(std::memory_order_acquire); }

    // Copies source\component_info.cfg to target\component_info.cfg as it is
    // (still encrypted, byte for byte). Each folder is normalised with
    // CoordinateBackSlash; an empty target folder means ".\". The target is
    // replaced crash-safely: it holds the old file or the whole copy, never
    // a part. 0x20FF0000 (level 2 "Successfully CopyFileEx()<src> to <dst>");
    // 0xE0FF000C when the copy failed (the failure text with the last error
    // in hexadecimal at level 4, ungated, and at level 5); 0xE0FF0007 and
    // nothing done for an empty source folder. Never throws.
    [[nodiscard]] static int32_t CopyInfoFile(const std::u16string& wstrSourceFolder,
                                              const std::u16string& wstrTargetFolder);

    const std::u16string& FolderPath() const { return m_wstrFolder; }

    // A copy of the whole map, under the lock shared (for tests and
    // diagnostics). Throws std::bad_alloc.
    ComponentInfoMap Snapshot() const;

    // Whether every text of the record converts to UTF-8 and can stand in an
    // XML 1.0 file.
    [[nodiscard]] static bool IsStorable(const ComponentInfo& info);

private:
    // The file text of the map (UTF-8, without the declaration) appended to
    // strText. REQUIRES: the caller holds the lock (either mode). false when
    // a text does not convert. Throws std::bad_alloc.
    [[nodiscard]] static bool AppendStateText(const ComponentInfoMap& mapComponents, std::string& strText);

    // Reads strText into mapNew; true when it is well-formed with a "state"
    // root (records as ParseXmlStr2InfoState). Throws std::bad_alloc.
    [[nodiscard]] static bool ParseLists(const std::string& strText, ComponentInfoMap& mapNew);
    // The lists of a parsed document into mapNew (the reading rules above).
    static void ReadLists(const pugi::xml_document& doc, ComponentInfoMap& mapNew);

    // Constant after construction.
    const std::u16string m_wstrFolder;

    // Guarded by ComponentInfoLock().
    ComponentInfoMap m_mapComponents;

    std::atomic<bool> m_bChanged{false};
};

#endif // ORVA_COMPONENT_INFO_MANAGER_H
