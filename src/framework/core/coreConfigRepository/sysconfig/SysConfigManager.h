// SysConfigManager.h - the system configuration store.
//
// Owns one "system_config.cfg" document in memory: named text values in named
// groups,
//   <SysConfigManager><Group><ConfigName>value</ConfigName>...</Group>...</SysConfigManager>
// loaded from and saved to an encrypted file (CfgFileReader, SaveCfgHelper).
// Values and names are UTF-16 at the interface, UTF-8 in the document.
//
// Invariants:
//  1. m_bIsConfigReady is true only after a load that parsed a well-formed
//     document holding a top-level "SysConfigManager" element.
//  2. The document never holds what a failed parse left behind: a parse that
//     fails empties it, so saveFile can never replace a good file with the
//     partial tree of a damaged one (it refuses: there is no root to print).
//  3. Group and configuration names are matched literally against element
//     names by walking the tree ("/SysConfigManager/<group>/<name>" in the
//     records is only how the place is shown), never evaluated as a path
//     expression. A name that is not an XML element name (IsXmlElementName:
//     "", "*", "..", "a b", ...) selects nothing, so lookups, changes and
//     removals with it fail without touching the document; every XML Name,
//     "p:q" and ":a" included, can be got, set, added and removed.
//  4. The values of the password-bearing names (IsPasswordConfigName) never
//     reach a log record.
//  5. m_index maps every (group, name) the walk of invariant 3 can select to
//     the first element it selects in document order, and every (group, "")
//     to the first group element of that name; it holds no other key. The
//     walk over every top-level "SysConfigManager" element, every group of
//     the name and every child of the name is what defines the answer; the
//     index only remembers it, so a lookup costs two hash probes (group,
//     then name) instead of a walk over all groups. It is built whole at the
//     first lookup after the document was parsed (so a load does not pay
//     for it), cleared with the document, and kept in step by the only calls
//     that add or remove elements (AddSysConfig, RemoveSysConfig); SetSysConfig
//     changes text only. Nodes handed out by getXmlNode(s)ByPath must not be
//     used to add, remove or rename elements: such a change bypasses the
//     index.
//  6. m_printCache keeps the text of the last print (saveFile, PrintOwnFile)
//     and where each unit of it lies (PrintCache.h), so that the next print
//     prints again only what changed and still gives exactly
//     StoreFile::PrintDocument of the document. Every call that changes the
//     document notes the change there before the next print can run (Set:
//     the value element; Add: the appended element or group; Remove: each
//     element, before it is freed) or drops the cache; every call that
//     replaces or empties the document (a load that decrypted, Reload,
//     Import, Uninitialize) drops it, so the next print is a whole one. A
//     change that bypassed this would be saved stale, so handing out nodes
//     (getXmlNode(s)ByPath) turns the cache off until the document is
//     replaced, and a failed save drops it (not needed for the text to be
//     right, but a failure is rare and a whole print is always safe). While
//     valid it holds about twice the printed file's size.
//
// State transitions: created (no document, not ready) -> loadFile /
// Initialize / Reload (document once a file decrypted; ready when it parsed
// as above) -> Set/Add/Remove change the document only -> saveFile writes it
// -> Uninitialize (no document, not ready; may load again).
//
// Thread safety: none of its own. The owner serialises calls (the system
// configuration handler holds its process-wide lock: exclusive for changes,
// saves and imports, shared for gets and exports; concurrent const calls such
// as GetSysConfig on one store are safe with each other). That lock guards
// m_managedDoc and m_index alike: m_index is changed only by non-const calls
// (under the exclusive lock), except for its one-time build at the first
// lookup after a parse, which m_IndexMutex serialises among shared readers
// (m_bIndexBuilt publishes it); otherwise const calls only read it.
// m_printCache changes in const calls too (a print brings it up to date, a
// failed save or a hand-out of nodes drops it), which may run at the same
// time under the shared lock, or without any store lock (SavePrintedOwnFile):
// m_PrintMutex guards it and is held for every access. Lock order: the
// system configuration lock, then m_PrintMutex; m_PrintMutex and
// m_IndexMutex are never held together.
//
// Records carry the module "Core Config Repository", source "SysConfigManager".
#ifndef ORVA_SYS_CONFIG_MANAGER_H
#define ORVA_SYS_CONFIG_MANAGER_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "store/PrintCache.h"
#include "store/StoreFreshness.h"

#include "ORVA_DataHandleWrapper.h"
#include "OsFileLock.h"
#include "sysconfig/SysConfigRecord.h"

class SysConfigManager final {
public:
    // The store's own folder and file name (e.g. the working folder and
    // "system_config.cfg"); not ready, no document.
    SysConfigManager(const std::u16string& wstrFolderPath, const std::u16string& wstrConfigFileName);
    // Releases the document if the owner did not call Uninitialize.
    ~SysConfigManager();
    SysConfigManager(const SysConfigManager&) = delete;
    SysConfigManager& operator=(const SysConfigManager&) = delete;

    // loadFile(own folder, own file name); returns m_bIsConfigReady.
    [[nodiscard]] virtual bool Initialize();
    // Destroys the document, not ready; returns true.
    [[nodiscard]] virtual bool Uninitialize();

    // The value text of the first element /SysConfigManager/<group>/<name>
    // (its first child that is not a comment or processing instruction, when
    // that is text; else empty) into wstrValue: 0x20FF0000.
    // 0xE0FF0001 and wstrValue untouched: empty name (no record); not found,
    // or a name that is not an element name (level 3 record); a text that is
    // not valid UTF-8.
    [[nodiscard]] virtual int32_t GetSysConfig(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName,
                                 std::u16string& wstrValue) const;
    // Changes an existing value: replaces the first element's value text
    // (its first child that is not a comment or processing instruction, when
    // that is text), or appends a text child when there is none. 0x20FF0000;
    // 0xE0FF0001 when not found, for a name that is not an element name, or
    // a value that is not valid UTF-16; 0xE0FF0007 for a value that no XML
    // 1.0 file can hold (NUL, another C0 control but tab, LF and CR, U+FFFE,
    // U+FFFF). Nothing changes on failure.
    // An empty wstrConfigName is refused on purpose (0xE0FF0001, nothing
    // changes): the path without a name is the group element itself, and
    // setting it would append the value as text into the group.
    [[nodiscard]] virtual int32_t SetSysConfig(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName,
                                 const std::u16string& wstrNewValue);
    // Adds a value that does not exist yet, creating its group (at the end of
    // the root) when needed. 0x20FF0000; 0xE0FF0001 and the document
    // unchanged when it exists, when there is no "SysConfigManager" element,
    // for names that are not element names or text that is not valid UTF-16;
    // 0xE0FF0007 for a value no XML 1.0 file can hold (as SetSysConfig).
    [[nodiscard]] virtual int32_t AddSysConfig(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName,
                                 const std::u16string& wstrValue);

    // Removes every element /SysConfigManager/<group>/<name> that is a child
    // of the first such group. 0x20FF0000 when the last removal succeeded;
    // 0xE0FF0001 when nothing matched, for an empty name, or names that are
    // not element names.
    [[nodiscard]] int32_t RemoveSysConfig(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName);

    // Clears vecConfigs, then lists every value of every group in document
    // order. 0x20FF0000 when at least one group element was seen (possibly
    // with no values); 0xE0FF0001 otherwise (level 3 record when there is no
    // group at all). Values whose names or text are not valid UTF-8 are left
    // out.
    [[nodiscard]] int32_t GetAllSysConfigs(std::vector<SysConfigRecord>& vecConfigs) const;

    // Discards the document and loads "system_config.cfg" from
    // wstrFolderPath; the own folder stays. Returns the new readiness.
    [[nodiscard]] bool Reload(const std::u16string& wstrFolderPath);
    // Reads, decrypts and parses the file. A missing, unreadable or
    // undecryptable file leaves document and readiness as they were; a file
    // that decrypted replaces the document (emptied when the parse failed).
    // Returns m_bIsConfigReady afterwards.
    [[nodiscard]] bool loadFile(const std::u16string& wstrFolderPath, const std::u16string& wstrConfigFileName);
    // Writes the declaration line, CR LF and every top-level node of the
    // document (four-space indent, LF; comments and processing instructions
    // where they stood), encrypted, crash-safe, to folder\file.
    // true when written; false with a level 5 record when there is no
    // document, nothing to print, or the write failed (the old file is then
    // untouched). The text is printed incrementally (invariant 6); a save of
    // the own file writes it while m_PrintMutex is held, so a concurrent
    // PrintOwnFile waits for that write.
    [[nodiscard]] bool saveFile(const std::u16string& wstrFolderPath, const std::u16string& wstrConfigFileName,
                  bool bWriteThrough) const;

    // saveFile of the own file in two halves, so that a save can write while
    // other threads change the document. PrintOwnFile prints the document as
    // saveFile would (REQUIRES: the system configuration lock, shared or
    // exclusive; the print cache it updates has its own mutex, so shared is
    // enough also for several at once); SavePrintedOwnFile writes such a
    // text crash-safely to the own file and notes it as saved (REQUIRES: the
    // own file's lock; it touches no document, so no store lock is needed;
    // a failure drops the print cache under its mutex). Both write
    // saveFile's failure records; neither throws.
    [[nodiscard]] bool PrintOwnFile(std::string& strText) const;
    [[nodiscard]] bool SavePrintedOwnFile(const std::string& strText, bool bWriteThrough) const;

    // Import request (name 0x70010): Reload from its folder (item 0x7000D);
    // 0x20160003, or 0xE0160006 after reloading the own file when that fails;
    // 0xE0160005 for a missing or other message. Does not save.
    [[nodiscard]] int32_t ImportConfig(ORVA_DataHandleWrapper* pParam);
    // Export request (name 0x70011): saveFile(its folder, "system_config.cfg",
    // write-through). 0x20160002; 0xE0160004 when the save failed;
    // 0xE0160003 for a missing or other message.
    [[nodiscard]] int32_t ExportConfig(ORVA_DataHandleWrapper* pParam) const;

    // The XML path lookup (XmlPathLookup.h) on this store's document. The
    // nodes belong to the document and are valid until it changes or goes.
    // Since a change made through them would bypass the print cache, handing
    // them out turns it off until the document is replaced (invariant 6).
    void getXmlNodesByPath(const std::u16string& wstrXPath, std::vector<pugi::xml_node>& vecNodes) const;
    pugi::xml_node getXmlNodeByPath(const std::u16string& wstrXPath) const;

    // Whether the own file (own folder and file name) is no longer the
    // version this store last loaded or saved: another process replaced it.
    // Writers that bump the shared save generation (every writer of this
    // code base) are seen at once for the cost of one shared load; with
    // bFull, or when kIdentityCheckIntervalNs passed since the last look,
    // the file's identity is compared too, which also sees writers that do
    // not bump. A file the system cannot be asked about counts as
    // unchanged. The caller holds the lock (shared is enough).
    [[nodiscard]] bool IsOwnFileChanged(bool bFull = false) const;
    // When the own file changed (IsOwnFileChanged(bFull)), loads it again
    // (document and readiness as loadFile leaves them) and returns true;
    // false when it had not changed. The caller holds the lock exclusively.
    [[nodiscard]] bool ReloadIfChanged(bool bFull = false);

    // How often a long-lived store compares its file's identity when the
    // shared generation says nothing changed.
    static constexpr int64_t kIdentityCheckIntervalNs = StoreFreshness::kIdentityCheckIntervalNs;
    // Removes the temporary files crashed saves of the own file left, older
    // than tpStarted (StoreFile::RemoveStaleTempFiles); the number removed.
    // REQUIRES: the caller holds the own file's lock (OwnLockPath).
    size_t RemoveStaleTempFiles(std::chrono::system_clock::time_point tpStarted) const;
    // The lock file every writer of the own file holds from the freshness
    // check to the save (StoreFile::LockPath of the own file).
    [[nodiscard]] std::u16string OwnLockPath() const;

    [[nodiscard]] bool IsConfigReady() const { return m_bIsConfigReady; }
    [[nodiscard]] bool HasDocument() const { return m_managedDoc != nullptr; }
    const std::u16string& FolderPath() const { return m_wstrFolderPath; }
    const std::u16string& ConfigFileName() const { return m_wstrConfigFileName; }

    // true for the four names whose values never reach a record (exact,
    // code unit by code unit).
    [[nodiscard]] static bool IsPasswordConfigName(const std::u16string& wstrConfigName);

private:
    // Whether folder and file name are the store's own.
    bool IsOwnFile(const std::u16string& wstrFolderPath, const std::u16string& wstrConfigFileName) const;
    // The top-level "SysConfigManager" element, or an empty node.
    pugi::xml_node configRoot() const;
    // Parses strPlainText (the decrypted content of wstrFilePath) into
    // m_managedDoc, in place: the text becomes m_strDocumentText (strPlainText
    // gets the old one). A text that does not parse is read again from the
    // file and parsed from that copy, which writes the parse records.
    // Forgets m_index. Throws std::bad_alloc (the caller then empties
    // document and text).
    [[nodiscard]] bool parseDocument(std::string& strPlainText, const std::u16string& wstrFilePath);
    // Frees m_strDocumentText. REQUIRES: no node of m_managedDoc points into
    // it (the document was reset, deleted or parsed from another text).
    void releaseDocumentText();
    // Fills m_index with the first elements of the current document (empty
    // without one) unless it is built already. Safe for concurrent const
    // callers (double-checked under m_IndexMutex). Throws std::bad_alloc,
    // leaving m_index empty and not built.
    void ensureIndex() const;
    // Forgets m_index; the next lookup builds it again. Non-const callers
    // only (the exclusive lock is held).
    void invalidateIndex();
    // The document was replaced or emptied: the print cache starts over.
    void noteDocumentReplaced() const;
    // Prints the document into m_printCache. REQUIRES: m_PrintMutex held, a
    // document. false with the level 5 record when there is nothing to
    // print or no memory.
    [[nodiscard]] bool printLocked() const;
    // The first element for the names (the first group when wstrConfigName
    // is empty) from m_index, or an empty node. Names that are not element
    // names select nothing. Throws std::bad_alloc.
    pugi::xml_node indexedElement(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName) const;
    // The same element for a reader (GetSysConfig): the first lookup after
    // the document was loaded or replaced walks the document instead of
    // building the index, which a store asked once (a direct export: load,
    // one get, release) never needs; every later lookup goes through
    // indexedElement. Safe for concurrent const callers. Throws
    // std::bad_alloc.
    pugi::xml_node lookupElement(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName) const;
    // Both: with bMayWalk the first lookup since the index was forgotten
    // walks (WalkFirstConfigElement), everything else asks the index.
    pugi::xml_node findElement(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName,
                               bool bMayWalk) const;

    // The index by UTF-8 group name, then UTF-8 configuration name: the key
    // is the pair, split in two levels so that building it for a large
    // document touches one small table per group (cache-resident) instead of
    // probing one table of every value, which doubled the load time.
    struct IndexGroup {
        pugi::xml_node firstGroup;                              // never empty
        std::unordered_map<std::string, pugi::xml_node> names;  // name -> first element
    };
    using Index = std::unordered_map<std::string, IndexGroup>;

    bool m_bIsConfigReady = false;
    // Constant after construction.
    const std::u16string m_wstrFolderPath;
    const std::u16string m_wstrConfigFileName;
    // The document in memory; null before the first decrypted load and after
    // Uninitialize / Reload.
    std::unique_ptr<pugi::xml_document> m_managedDoc;
    // The text m_managedDoc was parsed from in place: its names and values
    // point into it, so it lives exactly as long as that document (empty
    // when the document was parsed from a copy or there is none).
    std::string m_strDocumentText;
    // The first elements of m_managedDoc by name (invariant 5), valid while
    // m_bIndexBuilt; empty while there is no document. Its nodes belong to
    // m_managedDoc. Mutable for the one-time build by const lookups.
    mutable Index m_index;
    mutable std::atomic<bool> m_bIndexBuilt{false};
    // Lookups by lookupElement since the index was last forgotten; the
    // first one walks. Reset with the index (exclusive lock).
    mutable std::atomic<unsigned int> m_uiLookupsUnindexed{0};
    // Whether the own file is still the version held (generation and
    // identity at the last load or save of the own file). Mutable because
    // saveFile is const.
    mutable StoreFreshness m_freshness;
    mutable std::mutex m_IndexMutex; // serialises the build among shared readers
    // The printed document (invariant 6). Guarded by m_PrintMutex.
    mutable std::mutex m_PrintMutex;
    mutable PrintCache m_printCache;
};

#endif // ORVA_SYS_CONFIG_MANAGER_H
