// ScanOptionManager.h - the scan option store.
//
// Owns the "scan_options.cfg" document in memory: named option texts at three
// levels (global defaults, defaults of a product, options of one scan
// context of a product; ScanOptionPath.h shows the layout), loaded from and
// saved to the encrypted file through the shared store-file path
// (StoreFile). Lookups fall back from the context to the product defaults to
// the global defaults. Names and IDs are data: every place is found by
// walking the tree (ScanOptionPath), never by evaluating text as a path.
//
// Invariants:
//  1. m_bLoaded is true only after a load that parsed a well-formed document
//     holding a top-level "ScanOptionManager" element, or after a merge
//     import that gave a store without any document the root it needed.
//  2. A document never holds what a failed parse left behind (StoreFile
//     empties it), so a save can never replace a good file with the partial
//     tree of a damaged one: there is no root to print, and saveFile refuses.
//  3. Every element the store adds has a name that is an XML element name
//     and every text or attribute it writes can be held by an XML 1.0 file,
//     so a saved document always loads again with the same values.
//  4. A save writes back every top-level node as it was read (comments and
//     processing instructions included) apart from the changes made.
//
// State transitions: created (no document, not loaded) -> loadFile (document
// once the file decrypted; loaded when it parsed as in 1) -> additions,
// changes and removals act on the document only -> saveFile writes it ->
// Reload / Uninitialize drop the document (Reload loads again).
//
// Thread safety and locks. Every public operation takes the store's locks by
// itself; a sequence of operations (the fallback of GetScanOption, a whole
// batch) is not atomic.
//  - m_lock (reader/writer) guards m_pDoc and the document's nodes, the
//    loads' notes of m_freshness, and the writes of m_bLoaded. Shared: lookups,
//    saves, exports, IsOwnFileChanged. Exclusive: additions, changes,
//    removals, loadFile, Reload, Uninitialize, ReloadIfChanged and each
//    product step of a merge import.
//  - m_ownFileMutex serialises the saves of the own file, so the version
//    m_freshness keeps is the one of the last file renamed in place.
//  - Lock order: the own file's cross-process lock (OsFileLock on
//    OwnLockPath, taken by the owner around a load-change-save) first, then
//    m_lock, then m_ownFileMutex. The store itself never takes the
//    cross-process lock except by TryLock, which does not wait.
//
// Records carry the module "Core Config Repository", source
// "ScanOptionManager".
#ifndef ORVA_SCAN_OPTION_MANAGER_H
#define ORVA_SCAN_OPTION_MANAGER_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "store/StoreFreshness.h"

#include "ORVA_DataHandleWrapper.h"
#include "OsFileLock.h"
#include "scanoption/ScanOptionPath.h"

// Import modes (ORVA_CFG_IMPORT_MODE) and export scopes (ORVA_CFG_DATA_SCOPE)
// of the import and export requests.
enum ORVA_CFG_IMPORT_MODE : uint32_t {
    CFG_IMPORT_REPLACE = 0,
    CFG_IMPORT_MERGE = 1,
};
enum ORVA_CFG_DATA_SCOPE : uint32_t {
    CFG_SCOPE_ALL = 0,
    CFG_SCOPE_PRODUCT = 1,
    CFG_SCOPE_CONTEXT = 2,
};

class ScanOptionManager final {
public:
    // The store's own folder; not loaded, no document. The owner then calls
    // loadFile with the same folder.
    explicit ScanOptionManager(const std::u16string& wstrFolderPath);
    ~ScanOptionManager();
    ScanOptionManager(const ScanOptionManager&) = delete;
    ScanOptionManager& operator=(const ScanOptionManager&) = delete;

    // Reads, decrypts and parses folder\scan_options.cfg. A missing,
    // unreadable or undecryptable file leaves document and loaded as they
    // were; a file that decrypted replaces the document (emptied when the
    // parse failed, with the level 3 "scan_optios.cfg parse failed." records)
    // and sets loaded by the parse.
    void loadFile(const std::u16string& wstrFolderPath);
    // Drops the document, then loadFile(wstrFolderPath); the own folder
    // stays. Returns the new loaded.
    [[nodiscard]] bool Reload(const std::u16string& wstrFolderPath);
    // Drops the document; not loaded. The store may be loaded again.
    void Uninitialize();

    // Writes the declaration line, CR LF and every top-level node of the
    // document (four-space indent, LF), encrypted and crash-safe, to
    // folder\scan_options.cfg. true when written. false with a record when
    // there is no document (level 3 "pXmlDoc is NULL. Return false."), no
    // root to print (level 5 "ScanOptionManager::saveFile fail. Return
    // false.") or the write failed (level 5 "saveHelper.Save(...) fail.");
    // the old file is then untouched.
    [[nodiscard]] bool saveFile(const std::u16string& wstrFolderPath, bool bWriteThrough) const;

    // Clears vecValues, then appends the text of every element the path
    // selects, in document order (an element's text: its first child that
    // is not a comment or processing instruction, when that is text; else
    // empty). 0x20FF0000 when at least one element was found; 0xE01C0002
    // otherwise. Elements whose text is not valid UTF-8 are left out.
    [[nodiscard]] int32_t getOptionValues(const ScanOptionPath& path, std::vector<std::u16string>& vecValues) const;
    // The option's texts, looked up in context C of product P, then in the
    // defaults of P, then in the global defaults; the first level that has
    // it answers. 0x20FF0000; 0xE01C0002 for an empty name (no record) or
    // when no level has it (level 2 "GetScanOption failed, ..." record).
    [[nodiscard]] int32_t GetScanOption(const std::u16string& wstrProductID, const std::string& strContextID,
                                        const std::u16string& wstrConfigName,
                                        std::vector<std::u16string>& vecValues) const;

    // Adds an option that does not exist yet at its level, creating the
    // missing containers (ProductOptions, DefaultOptions, ContextOptions),
    // each appended as the last child of its parent. 0x20FF0000; 0xE01C0002
    // and the document unchanged when the option exists, when there is no
    // root element, for an empty name, a name that is not an element name
    // or an ID that cannot be placed (ScanOptionPath.h, rules 1 to 3);
    // 0xE0FF0007 (ORVA_E_REFUSED) for a value or ID that no XML 1.0 file can
    // hold (NUL, another C0 control but tab, LF and CR, U+FFFE, U+FFFF);
    // 0xE01C0004 when the new option element cannot be linked.
    [[nodiscard]] int32_t AddDefaultOption(const std::u16string& wstrConfigName, const std::u16string& wstrValue);
    [[nodiscard]] int32_t AddProductDefaultOption(const std::u16string& wstrProductID,
                                                  const std::u16string& wstrConfigName,
                                                  const std::u16string& wstrValue);
    [[nodiscard]] int32_t AddScanOption(const std::u16string& wstrProductID, const std::string& strContextID,
                                        const std::u16string& wstrConfigName, const std::u16string& wstrValue);

    // Changes the text of the first element an option path selects (its
    // value node, see getOptionValues), or appends a text child when it has
    // none. 0x20FF0000; 0xE01C0002 and nothing changed when the option is
    // absent or the path is a container path (an empty name); 0xE0FF0007 for
    // a value no XML 1.0 file can hold.
    [[nodiscard]] int32_t setOptionValue(const ScanOptionPath& path, const std::u16string& wstrValue);
    // setOptionValue on option N of context C of product P.
    [[nodiscard]] int32_t SetScanOption(const std::u16string& wstrProductID, const std::string& strContextID,
                                        const std::u16string& wstrConfigName, const std::u16string& wstrValue);

    // Removes every element the option path selects from the first element
    // the container path selects. 0x20FF0000 when the last removal
    // succeeded, 0xE01C0003 when it failed (the element lay in another
    // container of the same path); 0xE01C0002 when the container or the
    // option is absent, or the option path names no option.
    [[nodiscard]] int32_t removeOption(const ScanOptionPath& containerPath, const ScanOptionPath& optionPath);
    [[nodiscard]] int32_t RemoveDefaultOption(const std::u16string& wstrConfigName);
    [[nodiscard]] int32_t RemoveProductDefaultOption(const std::u16string& wstrProductID,
                                                     const std::u16string& wstrConfigName);
    [[nodiscard]] int32_t RemoveScanOption(const std::u16string& wstrProductID, const std::string& strContextID,
                                           const std::u16string& wstrConfigName);

    // Removes the (first) ProductOptions of P from the root, or the (first)
    // ContextOptions C from the first ProductOptions of P. 0x20FF0000, also
    // when there is nothing to remove; 0xE01C0003 when the removal fails.
    [[nodiscard]] int32_t RemoveProductOptions(const std::u16string& wstrProductID);
    [[nodiscard]] int32_t RemoveContextOptions(const std::u16string& wstrProductID, const std::string& strContextID);

    // Import request (name 0x70010: folder 0x7000D, mode 0x70012). Replace
    // (0): Reload from the folder. Merge (1): the folder's products merged
    // into the store (contexts of known products replaced or added, unknown
    // products appended whole; global defaults and the defaults of known
    // products are not taken over). 0x20160003; 0xE0160006 after reloading
    // the own file when a parameter is missing, the mode is unknown or the
    // source does not load; 0xE0160005 for a missing or other message.
    // Does not save.
    [[nodiscard]] int32_t ImportConfig(ORVA_DataHandleWrapper* pParam);
    // Export request (name 0x70011: folder 0x7000D, scope 0x7000F, and for
    // scopes 1 and 2 the context record group 0x1000A). Writes
    // folder\scan_options.cfg with write-through: the whole document (0),
    // the context record's product (1), or that product with only the
    // context (2). 0x20160002; 0xE0160004 for a missing parameter, an
    // unknown scope, an absent product or a failed write; 0xE0160003 for a
    // missing or other message. Does not change the store.
    [[nodiscard]] int32_t ExportConfig(ORVA_DataHandleWrapper* pParam) const;

    // Whether the own file is no longer the version this store last loaded
    // or saved (another process replaced it); as SysConfigManager: the
    // shared save generation at once, the file's identity with bFull or
    // every kIdentityCheckIntervalNs. A file the system cannot be asked
    // about counts as unchanged. Takes m_lock shared.
    [[nodiscard]] bool IsOwnFileChanged(bool bFull = false) const;
    // When the own file changed, loads it again (as loadFile) and returns
    // true; false when it had not changed. Takes m_lock exclusively.
    [[nodiscard]] bool ReloadIfChanged(bool bFull = false);
    static constexpr int64_t kIdentityCheckIntervalNs = StoreFreshness::kIdentityCheckIntervalNs;
    // Removes the temporary files crashed saves of the own file left, older
    // than tpStarted; the number removed.
    // REQUIRES: the caller holds the own file's lock (OwnLockPath).
    size_t RemoveStaleTempFiles(std::chrono::system_clock::time_point tpStarted) const;
    // The lock file every writer of the own file holds from the freshness
    // check to the save.
    [[nodiscard]] std::u16string OwnLockPath() const;

    [[nodiscard]] bool IsLoaded() const { return m_bLoaded.load(std::memory_order_acquire); }
    [[nodiscard]] bool HasDocument() const;
    const std::u16string& FolderPath() const { return m_wstrFolderPath; }

private:
    // loadFile with m_lock held exclusively.
    void loadFileLocked(const std::u16string& wstrFolderPath);
    // Parses the plain text into m_pDoc (keeping comments, processing
    // instructions, line ends and blank-only values); true when it holds
    // the root. Throws std::bad_alloc.
    [[nodiscard]] bool parseDocument(const std::string& strPlainText);
    // saveFile of pDoc; REQUIRES: m_lock held (shared or exclusive).
    [[nodiscard]] bool saveDocumentLocked(const std::u16string& wstrFolderPath, const pugi::xml_document* pDoc,
                                          bool bWriteThrough) const;
    // The merge of ImportConfig; true once the folder's file loaded.
    [[nodiscard]] bool mergeImport(const std::u16string& wstrFolderPath);
    // Scopes 1 and 2 of ExportConfig; true when the file was written.
    [[nodiscard]] bool exportProduct(const std::u16string& wstrFolderPath, const std::u16string& wstrProductID,
                                     const std::string& strContextID, uint32_t uiScope) const;
    // One addition at the level of optionPath; REQUIRES: m_lock exclusive.
    [[nodiscard]] int32_t addOptionLocked(const ScanOptionPath& optionPath, const std::u16string& wstrValue);
    // The document's root, created (with the document) when the store has
    // no document or an empty one; empty when the document holds other
    // nodes but no root. REQUIRES: m_lock exclusive. Throws std::bad_alloc.
    pugi::xml_node rootForMerge();
    [[nodiscard]] bool IsOwnFolder(const std::u16string& wstrFolderPath) const {
        return wstrFolderPath == m_wstrFolderPath;
    }
    [[nodiscard]] bool ownFileChangedLocked(bool bFull) const;

    // Constant after construction.
    const std::u16string m_wstrFolderPath;

    mutable std::shared_mutex m_lock;
    // Guarded by m_lock. Null before the first decrypted load and after
    // Reload / Uninitialize.
    std::unique_ptr<pugi::xml_document> m_pDoc;
    // Options by name per container of m_pDoc, for lookups under m_lock
    // shared (it locks its own entries); cleared every time m_lock is taken
    // exclusively, before the document changes.
    mutable ScanOptionNameIndex m_index;
    // Written under m_lock exclusively; read without it (atomic).
    std::atomic<bool> m_bLoaded{false};

    // Serialises the saves of the own file, so the version m_freshness keeps
    // is the one renamed last.
    mutable std::mutex m_ownFileMutex;
    // Whether the own file is still the version held; NoteLoading under
    // m_lock exclusive, NoteSaved under m_ownFileMutex.
    mutable StoreFreshness m_freshness;
};

#endif // ORVA_SCAN_OPTION_MANAGER_H
