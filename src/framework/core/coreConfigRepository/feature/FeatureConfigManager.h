// FeatureConfigManager.h - the long-lived store of the feature domain.
//
// One instance, owned by the feature handler object, holds for the life of
// the plug-in:
//   - the product feature status: a status number per feature of every
//     product, kept in the encrypted file "product_fs.cfg";
//   - the feature-component mapping and its document text ("mapping text"),
//     kept in the encrypted file "feature_component_mapping.cfg";
//   - the product class m_iProductClass;
//   - the long-lived component information store (ComponentInfoManager).
// Every file lives in the folder given at construction; every file access
// goes through the shared store-file path (StoreFile: read and decrypt,
// crash-safe encrypted save).
//
// File "product_fs.cfg", plain text (UTF-8), without white space between
// elements:
//   <?xml version="1.0" encoding="utf-8" ?>\r\n<ProductFeatureStatus>
//   <Product id="P"><Feature id="F" status="S" />...</Product>...
//   </ProductFeatureStatus>
// F and S as unsigned decimal numbers (a negative value as its 32-bit two's
// complement), P with the five markup characters as the predefined entities.
//
// Reading rules of "product_fs.cfg" (the writer never produces the odd
// cases):
//  - The document must hold a top-level "ProductFeatureStatus" element (R).
//    The products are the first "Product" element below R (document order)
//    and every element that follows it as a sibling, whatever its name; the
//    features of a product are the first "Feature" element below it and
//    every element that follows that one as a sibling. Comments, processing
//    instructions and text among those siblings are skipped.
//  - The product ID is the value of the element's first attribute, whatever
//    its name; an element without attributes is kept with an empty ID.
//  - "id" and "status" read as the C library's atoi made defined: optional
//    white space, an optional sign, the decimal digits up to the first other
//    character (0 without any); a value past the 64-bit range saturates,
//    then the low 32 bits are taken as two's complement ("4294967295" reads
//    as -1, so every value the writer writes reads back the same). A missing
//    attribute reads 0 with a level 5 record ("pcszId is NULL" /
//    "pcszStatus is NULL"); the feature is kept.
//  - Attribute values are taken as they stand: white space in them is not
//    normalised to blanks, so a tab, line feed or carriage return the writer
//    wrote reads back as itself.
//  - A product ID that no XML 1.0 file can hold (a control character other
//    than tab, LF and CR, U+FFFE, U+FFFF - only a character reference such
//    as "&#1;" delivers one - or a code point no UTF-16 text can hold) is
//    kept with that character replaced by the text of its decimal character
//    reference ("&#1;" as the four characters & # 1 ;). So the product and
//    its features are never lost, and the next save writes "&amp;#1;",
//    which every XML parser reads.
//
// Invariants:
//  1. Every product ID held in m_vecProducts can stand in an XML 1.0 file
//     and converts to UTF-8: the edits refuse any other (0xE0FF0007), a read
//     never creates an entry for one, and the reader maps one as above. So a
//     saved "product_fs.cfg" always loads again into an equal list.
//  2. m_iProductClass is 0 until the first product ID of a class above 15
//     is read or edited, or a product class query finds it 0 and takes the
//     system value; it is never reset.
//  3. The two loaded flags are written only by loadFile.
//  4. The mapping text is replaced only together with a mapping that parsed
//     (a load whose document does not parse leaves both as they were).
//
// Thread safety and locks. Every public operation takes the locks it needs;
// a sequence of operations is not atomic.
//  - m_lockMapping (reader/writer) guards m_vecMapping and
//    m_wstrMappingText. Exclusive: loadFeatureComponent, the update from a
//    document (from the parse to the end of the save), the matching's
//    passes, the mapping part of an import (load and save). Shared: writing
//    the mapping message, the mapping part of an export.
//  - m_lockFeatureStatus (reader/writer) guards m_vecProducts,
//    m_iProductClass and the two loaded flags. Exclusive: every operation
//    that may change them (edits, renames, removals, reads of a product -
//    which may create it -, a load's replacement of the list, the class
//    updates, the matching's status pass). Shared: building the file text
//    for a save, IsReady.
//  - Lock order: m_lockMapping before m_lockFeatureStatus (only the
//    matching's status pass holds both); the process-wide component
//    information lock (ComponentInfoLock.h) is taken only inside
//    ComponentInfoManager, never while one of these is held.
//  - No lock is held across a call through the host (QueryProductClass), nor
//    while a file is encrypted or written (saveFeatureStatus builds the text
//    under the lock and writes it after releasing it).
//  - Concurrent saves of one file are not serialised: each is crash-safe by
//    itself, so the file holds one of them whole.
//
// Records carry the module "Core Config Repository", source
// "FeatureConfigManager".
#ifndef ORVA_FEATURE_CONFIG_MANAGER_H
#define ORVA_FEATURE_CONFIG_MANAGER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "ORVA_DataHandleWrapper.h"
#include "feature/ComponentInfo.h"
#include "feature/FeatureMappingRecords.h"
#include "feature/ProductFeatureStatus.h"
#include "store/StoreFreshness.h"

class ComponentInfoManager;

// The files of the store, in its folder.
constexpr char16_t kProductFsFileName[] = u"product_fs.cfg";
constexpr char16_t kFeatureComponentMappingFileName[] = u"feature_component_mapping.cfg";

// Message items read by the store besides the records' own messages.
constexpr uint32_t kFieldFeatureMappingDocument = 0x70013; // wide text, a ProductsF_C document
constexpr uint32_t kFieldFeatureScope = 0x70018;           // signed 32-bit, import / export scope
// Feature scopes of an import or export (absent: both; any other value:
// neither).
constexpr int32_t kFeatureScopeProductStatus = 10;
constexpr int32_t kFeatureScopeMapping = 11;

// The system configuration item of the product class.
constexpr uint32_t kConfigIdProductClass = 0x01E70002;

class FeatureConfigManager {
public:
    // Stores the folder, creates the component information store on it (null
    // when that fails, with the level 5 record "Memory allocate for
    // ComponentInfoManager Init failed.") and calls loadFile(folder).
    explicit FeatureConfigManager(const std::u16string& wstrFolder);
    // Destroys the component information store; saves nothing.
    ~FeatureConfigManager();
    FeatureConfigManager(const FeatureConfigManager&) = delete;
    FeatureConfigManager& operator=(const FeatureConfigManager&) = delete;

    const std::u16string& FolderPath() const { return m_wstrFolderPath; }

    // Loads, in this order, the product feature status (loaded flag :=
    // loadFeatureStatus; level 5 "feature status loading failed." when
    // false), the mapping (loaded flag := loadFeatureComponent; level 5
    // "feature component mapping loading failed.") and the component
    // information (level 5 "component info loading failed." when there is no
    // store or its load fails). A failed step does not stop the next.
    // Returns both loaded flags combined (what IsReady answers).
    [[nodiscard]] bool loadFile(const std::u16string& wstrFolder);

    // Reads folder\product_fs.cfg and replaces the products with the file's
    // (ParseXmlStr2ProductsFS). true when the parse result is not negative.
    // false, products unchanged, without a record of its own: the file is
    // missing, cannot be read, does not decrypt or is not UTF-8 text.
    [[nodiscard]] bool loadFeatureStatus(const std::u16string& wstrFolder);

    // Reads the document wstrText by the reading rules above into
    // vecProducts and updates the product class with every product ID read,
    // in order (under the feature status lock, which it takes; vecProducts
    // is replaced under it too). 0x20FF0000 when at least one product was
    // read; 0xE0FF0001 when none was (vecProducts emptied), the text does
    // not parse (the three level 3 "product_fs.cfg parse failed." records),
    // has no "ProductFeatureStatus" (level 3 "product_fs.cfg parse failed.
    // There's no root element") - vecProducts untouched in both cases - or
    // memory runs out; 0xE0FF0007, no record, for an empty text.
    // REQUIRES: the caller holds no lock of this store.
    [[nodiscard]] int32_t ParseXmlStr2ProductsFS(const std::u16string& wstrText, ProductFSList& vecProducts);

    // The file text of vecProducts without the declaration line (see above).
    // A character that no XML 1.0 file can hold (never found in the store's
    // own list, invariant 1) is written as "&amp;#N;", so the text always
    // parses. wstrText is empty when memory runs out.
    void SaveProductsFS2XmlStr(const ProductFSList& vecProducts, std::u16string& wstrText);

    // Writes the declaration line, CR LF and the products' text, encrypted
    // and crash-safe, to folder\product_fs.cfg. true when written; false
    // with the level 5 record "saveHelper.Save(<path>, <1|0>) fail. Return
    // false." (the old file untouched).
    [[nodiscard]] bool saveFeatureStatus(const std::u16string& wstrFolder, bool bWriteThrough);

    // saveFeatureStatus(folder, no write-through) and, when the component
    // information store was changed, its saveFile(folder, with backup, no
    // write-through). true when both succeeded. false with level 5
    // "Invalid parameter. Empty folder path!!" (nothing written) for an
    // empty folder, "feature status save failed." / "component info save
    // failed." when a save failed. The mapping is not saved here.
    [[nodiscard]] bool saveFile(const std::u16string& wstrFolder);

    // When the product ID's class (ConvertProductID) is above 15 and the
    // product class is still 0, it becomes that class (level 2 "set
    // m_iProductClass =" + class). Takes the feature status lock.
    void UpdateProductClass(const std::u16string& wstrProductID);

    // Applies the product feature status message (0x100B7) of input to the
    // product wstrProductID (the caller's context): existing features get
    // the request's statuses, missing ones are appended; a product that does
    // not exist is appended as the request (with the request's own ID).
    // Writes the changed or added features into output as a 0x100B7 and
    // updates the product class with wstrProductID. 0x20FF0000 (also for an
    // input without such a message: an empty request); 0xE0FF0007 and
    // nothing changed when wstrProductID or the request's product ID cannot
    // stand in an XML 1.0 file; the message library's code (or 0xE0190016)
    // when the reply cannot be written - the change is then made already.
    [[nodiscard]] int32_t EditProductStatus(const std::u16string& wstrProductID, ORVA_DataHandleWrapper& input,
                                            ORVA_DataHandleWrapper& output);

    // Renames the first product whose ID is input's 0x20649 to input's
    // 0x20641. 0x20FF0000; 0xE0FF000F when no product has the old ID;
    // 0xE0FF0007, nothing changed, when either ID is empty or cannot stand
    // in an XML 1.0 file. The product class is not recomputed.
    [[nodiscard]] int32_t EditProductIDInProductStatus(ORVA_DataHandleWrapper& input);

    // Removes the first product of that ID (the others keep their order).
    // Always 0x20FF0000, also when none matched.
    [[nodiscard]] int32_t RemoveProductStatus(const std::u16string& wstrProductID);

    // Writes into output a 0x100B7 with the product's ID and its features
    // of status 0 or 2, in order. A product that does not exist is created
    // without features (saved with the next save) - except for an ID that
    // cannot stand in an XML 1.0 file, which gets an empty reply and no
    // entry. 0x20FF0000; the message library's code (or 0xE0190016) when
    // the reply cannot be written.
    [[nodiscard]] int32_t GetProductStatus(const std::u16string& wstrProductID, ORVA_DataHandleWrapper& output);

    // Reads folder\feature_component_mapping.cfg and merges its document
    // into the mapping (ParseProductsF_C); on success the mapping text
    // becomes the file's own text. true when the parse result is not
    // negative. false, mapping and text unchanged: the file is missing,
    // unreadable, does not decrypt, is not UTF-8 text, or does not parse
    // (ParseProductsF_C's records). Takes the mapping lock exclusively.
    [[nodiscard]] bool loadFeatureComponent(const std::u16string& wstrFolder);

    // Writes wstrText as it is (it carries its own declaration), encrypted
    // and crash-safe, to folder\feature_component_mapping.cfg. true when
    // written; false with the level 5 "saveHelper.Save(<path>, <1|0>) fail.
    // Return false." record. A save of the own file is noted for freshness.
    [[nodiscard]] bool saveFeatureComponent(const std::u16string& wstrFolder, const std::u16string& wstrText,
                                            bool bWriteThrough);

    // Merges the ProductsF_C document of input (0x70013) into the mapping
    // and saves the new mapping text into the store's folder, under the
    // mapping lock held exclusively from the parse to the end of the save.
    // Then, when input holds a component list (0x10098), matches it
    // (MatchComponents). Finally writes the mapping message into output.
    // Returns the parse result (0xE0FF0007 for an empty or missing document,
    // 0xE0FF0001 when it does not parse - mapping, text and file unchanged;
    // also when a list came and was matched), else MatchComponents' when a
    // list came; 0xE01F0002 without any reply
    // when the save failed (level 5 "saveFeatureComponent failed."; the new
    // mapping stays in memory); the message library's code when the reply
    // cannot be written.
    [[nodiscard]] int32_t UpdateMappingFromDocument(ORVA_DataHandleWrapper& input, ORVA_DataHandleWrapper& output);

    // Writes the mapping message (0x100AD) into output under the mapping
    // lock held shared. WriteMappingMessage's result.
    [[nodiscard]] int32_t WriteMapping(ORVA_DataHandleWrapper& output);

    // Fills versions, times and locations of the mapping from vecComponents
    // (mapping lock exclusive), then reconciles the products with the
    // mapping (mapping lock, then feature status lock, both exclusive) and,
    // when a product lost or gained a feature, saves the product feature
    // status into the store's folder (its result is not reported). Always
    // 0x20FF0000.
    [[nodiscard]] int32_t MatchComponents(const ComponentInfoList& vecComponents);

    // The product class: asks the system configuration (0x01E70002, through
    // the host to this plug-in's repository; no lock of this store is held
    // meanwhile); a class found in the product IDs wins, the system value
    // fills in only while the class is 0. When the two differ, the level 4
    // (ungated) and level 6 records " Different product class values. ...".
    // 0 when no class is known.
    [[nodiscard]] int32_t QueryProductClass();

    // Import request (0x70010: folder 0x7000D, feature scope 0x70018):
    // scope absent or 10: the folder's product feature status replaces the
    // store's and is saved into the store's folder; absent or 11: the
    // folder's mapping is merged in and the text of the merged mapping (not
    // the imported file's, which lacks the products only the store named)
    // becomes the mapping text and is saved into the store's folder; any
    // other scope: nothing. 0x20160002; 0xE0160004 when the
    // folder is missing or empty, a load or a save failed; 0xE0160005 for a
    // missing request or one of another name. The loaded flags and the
    // component information stay as they were.
    [[nodiscard]] int32_t ImportFeatureConfig(ORVA_DataHandleWrapper* pInput);

    // Export request (0x70011: folder 0x7000D, feature scope 0x70018): scope
    // absent or 10: product_fs.cfg; absent or 11: the mapping text; in every
    // case the component information (no backup; its result not reported).
    // Every file written through. 0x20160002; 0xE0160004 when the folder is
    // missing or empty or a save failed (the other files are written all the
    // same); 0xE0160003 for a missing request or one of another name.
    [[nodiscard]] int32_t ExportFeatureConfig(ORVA_DataHandleWrapper* pInput);

    // The lock files of the three own files (StoreFile::LockPath of
    // product_fs.cfg, feature_component_mapping.cfg, component_info.cfg), in
    // the order every writer of more than one of them takes them. Every
    // writer of these files - the feature handler around a batch, an import,
    // a removal; the private exports - holds the lock of each file it may
    // write from its freshness check to its rename. Throws std::bad_alloc.
    std::vector<std::u16string> OwnLockPaths() const;

    // Reloads each own file that another writer replaced since this store
    // last loaded or saved it (StoreFreshness: the shared save generation
    // and the file's identity, see bFull): the product feature status
    // and the component information as their loads do (a file that no
    // longer loads leaves what is held), the mapping replaced by the file's
    // (not merged into what is held). Level 3 "<file> was replaced by
    // another writer, reloading." for each. Returns how many were reloaded.
    // In-memory changes not yet saved (a removal by function 0x2003, a
    // product created by a read) give way to the other writer's file.
    // REQUIRES: no lock of this store is held; a caller that goes on to
    // write holds the locks of OwnLockPaths (a reader may refresh without
    // them: it reads the last completed save, and the writers that hold
    // them save nothing another process has not seen).
    // bFull compares every file's identity now (a writer holding the locks
    // does); without it the identity is compared at most every 100 ms and
    // the shared generation at every call (a batch of reads).
    size_t RefreshOwnFiles(bool bFull = true);

    // The long-lived component information store; null when its creation
    // failed.
    ComponentInfoManager* ComponentInfo();
    // Both loaded flags, read under the feature status lock shared.
    bool IsReady();

    // Copies for tests and diagnostics, each under its lock. Throw
    // std::bad_alloc.
    ProductFSList ProductsCopy() const;
    ProductF_CList MappingCopy() const;
    std::u16string MappingTextCopy() const;
    int32_t ProductClass() const;
    // true when neither lock of the store is held by anyone (tried, and
    // released at once); for tests of what runs outside the locks.
    [[nodiscard]] bool LocksFreeForTest() const;

private:
    // The class update; REQUIRES: m_lockFeatureStatus held exclusively.
    void updateProductClassLocked(const std::u16string& wstrProductID);
    // loadFeatureComponent; REQUIRES: m_lockMapping held exclusively. With
    // bReplace the file's mapping replaces the one held instead of being
    // merged into it (a reload of the own file another writer replaced).
    [[nodiscard]] bool loadFeatureComponentLocked(const std::u16string& wstrFolder, bool bReplace = false);
    // The component information store's load of wstrFolder, noted for
    // freshness when it is the own folder.
    [[nodiscard]] bool loadComponentInfo(const std::u16string& wstrFolder);
    // Whether a save into wstrFolder writes the store's own file.
    [[nodiscard]] bool IsOwnFolder(const std::u16string& wstrFolder) const { return wstrFolder == m_wstrFolderPath; }

    // Constant after construction.
    const std::u16string m_wstrFolderPath;
    // Created at construction; null when that failed. Its map is guarded by
    // the process-wide component information lock.
    std::unique_ptr<ComponentInfoManager> m_pComponentInfo;
    // Whether each own file is still the version held: noted before every
    // load and after every save of the own file (each is thread-safe by
    // itself; the file locks of OwnLockPaths order loads and saves across
    // processes).
    StoreFreshness m_freshStatus;
    StoreFreshness m_freshMapping;
    StoreFreshness m_freshInfo;

    mutable std::shared_mutex m_lockMapping;
    // Guarded by m_lockMapping.
    ProductF_CList m_vecMapping;
    std::u16string m_wstrMappingText;

    mutable std::shared_mutex m_lockFeatureStatus;
    // Guarded by m_lockFeatureStatus.
    ProductFSList m_vecProducts;
    int32_t m_iProductClass = 0;
    bool m_bFeatureStatusLoaded = false;
    bool m_bFeatureComponentLoaded = false;
};

#endif // ORVA_FEATURE_CONFIG_MANAGER_H
