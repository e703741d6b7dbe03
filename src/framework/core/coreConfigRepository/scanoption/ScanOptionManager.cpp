// ScanOptionManager.cpp - the scan option store.
//
// Every operation that allocates catches std::bad_alloc and answers its
// failure result (0xE0190016 for the option operations); pugixml's own DOM
// calls report failure by their results, and a change that fails half way
// is undone so that the document stays as it was.
#include "scanoption/ScanOptionManager.h"

#include <cstring>
#include <mutex>
#include <new>

#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "ORVA_Context.h"
#include "OrvaResult.h"
#include "model/OrvaContextMsg.h"
#include "module/ConfigRepositoryIds.h"
#include "store/StoreFile.h"
#include "store/XmlText.h"
#include "util_TextConvert.h"

namespace {

constexpr char16_t kSource[] = u"ScanOptionManager";
constexpr char16_t kFileName[] = u"scan_options.cfg";

// The file's shape and the texts of its parse records (the label is the
// file name as the records have always spelled it).
const StoreFileFormat kFileFormat = [] {
    StoreFileFormat format;
    format.pszRootName = kScanOptionRootName;
    format.pwszModule = LOG_MODULE_CCR;
    format.pwszSource = kSource;
    format.pwszParseLabel = u"scan_optios.cfg";
    return format;
}();

// Every store parses with the same options (kStoreParseOptions).
constexpr unsigned int kParseOptions = kStoreParseOptions;

bool IsTextNode(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The node that holds an option's value: its first child that is not a
// comment or processing instruction, when that child is text. Skipping the
// leading markup reads the value a document without it would have, and a
// set changes that same node, so what a set wrote is what a get reads.
pugi::xml_node ValueNode(const pugi::xml_node& element) {
    pugi::xml_node child = element.first_child();
    while (child && (child.type() == pugi::node_comment || child.type() == pugi::node_pi)) child = child.next_sibling();
    return IsTextNode(child) ? child : pugi::xml_node();
}



bool HasMessageNamed(const ORVA_DataHandleWrapper* pParam, uint32_t uiNameID) {
    uint32_t uiActual = 0;
    return pParam != nullptr && ORVA_Msg_GetNameID(pParam->m_hData, &uiActual) >= 0 && uiActual == uiNameID;
}

// Appends a new element named pszName to parent, with a "value" attribute
// when pszValue is given; an empty node (parent unchanged) on failure.
pugi::xml_node AppendContainer(pugi::xml_node parent, const char* pszName, const std::string* pValue) {
    pugi::xml_node element = parent.append_child(pszName);
    if (!element || pValue == nullptr) return element;
    pugi::xml_attribute attribute = element.append_attribute(kScanOptionValueAttribute);
    if (!attribute || !attribute.set_value(pValue->c_str())) {
        parent.remove_child(element);
        return pugi::xml_node();
    }
    return element;
}

// The first ProductOptions of every top-level root whose "value" is
// strProductID byte for byte (no apostrophe rule: the IDs of an imported
// file are compared as the data they are).
pugi::xml_node FindProductLiterally(const pugi::xml_document& doc, const std::string& strProductID) {
    for (pugi::xml_node root = doc.first_child(); root; root = root.next_sibling()) {
        if (!IsScanOptionElement(root, kScanOptionRootName)) continue;
        for (pugi::xml_node product = root.first_child(); product; product = product.next_sibling()) {
            if (IsScanOptionElementWithValue(product, kScanOptionProductName, strProductID)) return product;
        }
    }
    return pugi::xml_node();
}

} // namespace

ScanOptionManager::ScanOptionManager(const std::u16string& wstrFolderPath)
    : m_wstrFolderPath(wstrFolderPath), m_freshness(StoreFile::BuildPath(wstrFolderPath, kFileName)) {}

ScanOptionManager::~ScanOptionManager() = default;

bool ScanOptionManager::HasDocument() const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_pDoc != nullptr;
}

void ScanOptionManager::loadFile(const std::u16string& wstrFolderPath) {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_index.Clear(); // before anything changes: no entry may outlive its nodes
    loadFileLocked(wstrFolderPath);
}

void ScanOptionManager::loadFileLocked(const std::u16string& wstrFolderPath) {
    const StoreFile file(kFileFormat);
    try {
        const std::u16string wstrFilePath = StoreFile::BuildPath(wstrFolderPath, kFileName);
        const bool bOwnFile = IsOwnFolder(wstrFolderPath);
        // Before the read: a replacement while it runs is then seen as a
        // change at the next check, never missed.
        if (bOwnFile) m_freshness.NoteLoading();
        const auto tpStarted = std::chrono::system_clock::now();
        std::string strPlainText;
        if (file.Read(wstrFilePath, strPlainText) != CfgReadResult::Ok) return; // loaded stays as it was
        if (!m_pDoc) m_pDoc.reset(new pugi::xml_document());
        const bool bLoaded = parseDocument(strPlainText);
        m_bLoaded.store(bLoaded, std::memory_order_release);
        // A load also clears what crashed saves left, but only when no
        // writer holds the file's lock (never waiting for one).
        OsFileLock fileLock;
        if (bLoaded && bOwnFile && fileLock.TryLock(OwnLockPath()))
            (void)StoreFile::RemoveStaleTempFiles(wstrFilePath, tpStarted);
    } catch (const std::bad_alloc&) {
        if (m_pDoc) m_pDoc->reset();
        m_bLoaded.store(false, std::memory_order_release);
    }
}

bool ScanOptionManager::parseDocument(const std::string& strPlainText) {
    return StoreFile(kFileFormat).Parse(*m_pDoc, strPlainText, kParseOptions) == StoreParse::Ok;
}

bool ScanOptionManager::Reload(const std::u16string& wstrFolderPath) {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_index.Clear(); // before anything changes: no entry may outlive its nodes
    m_bLoaded.store(false, std::memory_order_release);
    m_pDoc.reset();
    loadFileLocked(wstrFolderPath);
    return m_bLoaded.load(std::memory_order_acquire);
}

void ScanOptionManager::Uninitialize() {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_index.Clear(); // before anything changes: no entry may outlive its nodes
    m_pDoc.reset();
    m_bLoaded.store(false, std::memory_order_release);
}

bool ScanOptionManager::saveFile(const std::u16string& wstrFolderPath, bool bWriteThrough) const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return saveDocumentLocked(wstrFolderPath, m_pDoc.get(), bWriteThrough);
}

bool ScanOptionManager::saveDocumentLocked(const std::u16string& wstrFolderPath, const pugi::xml_document* pDoc,
                                           bool bWriteThrough) const {
    if (pDoc == nullptr) {
        ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"pXmlDoc is NULL. Return false.";
        return false;
    }
    const StoreFile file(kFileFormat);
    try {
        // Every top-level node, not only the first root: lookups see the
        // options of every top-level "ScanOptionManager", and comments and
        // processing instructions go back where they stood.
        std::string strText;
        if (!file.PrintDocument(*pDoc, strText)) {
            ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"ScanOptionManager::saveFile" << u" fail. Return false.";
            return false;
        }
        const std::u16string wstrFilePath = StoreFile::BuildPath(wstrFolderPath, kFileName);
        if (!IsOwnFolder(wstrFolderPath)) return file.Save(wstrFilePath, strText, bWriteThrough, StoreFileTarget::Named);
        // Own-file saves are serialised, so the identity kept is the one of
        // the file renamed last. Writers of other processes hold the file's
        // lock around their saves, so nobody replaces it in between.
        std::lock_guard<std::mutex> ownLock(m_ownFileMutex);
        if (!file.Save(wstrFilePath, strText, bWriteThrough, StoreFileTarget::OwnFile)) return false;
        m_freshness.NoteSaved();
        return true;
    } catch (const std::bad_alloc&) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"ScanOptionManager::saveFile" << u" fail. Return false.";
        return false;
    }
}

int32_t ScanOptionManager::getOptionValues(const ScanOptionPath& path, std::vector<std::u16string>& vecValues) const {
    vecValues.clear();
    try {
        ResolvedScanOptionPath resolved;
        if (!ResolveScanOptionPath(path, resolved)) return ORVA_E_SCAN_OPTION_NOT_FOUND;
        std::vector<std::string> vecTexts;
        {
            std::shared_lock<std::shared_mutex> lock(m_lock);
            std::vector<pugi::xml_node> vecNodes;
            SelectScanOptionNodes(m_pDoc.get(), resolved, vecNodes, SIZE_MAX, &m_index);
            vecTexts.reserve(vecNodes.size());
            for (const pugi::xml_node& node : vecNodes) {
                const pugi::xml_node text = ValueNode(node);
                vecTexts.emplace_back(text ? text.value() : "");
            }
        }
        for (const std::string& strText : vecTexts) {
            std::u16string wstrText;
            if (OrvaFailed(NarrowToWide(strText, wstrText, CP_UTF8))) continue;
            vecValues.push_back(std::move(wstrText));
        }
        return vecValues.empty() ? ORVA_E_SCAN_OPTION_NOT_FOUND : ORVA_S_OK;
    } catch (const std::bad_alloc&) {
        vecValues.clear();
        return ORVA_E_OUT_OF_MEMORY;
    }
}

int32_t ScanOptionManager::GetScanOption(const std::u16string& wstrProductID, const std::string& strContextID,
                                         const std::u16string& wstrConfigName,
                                         std::vector<std::u16string>& vecValues) const {
    vecValues.clear();
    if (wstrConfigName.empty()) return ORVA_E_SCAN_OPTION_NOT_FOUND;
    int32_t iResult = getOptionValues(ScanOptionPath::ContextOption(wstrProductID, strContextID, wstrConfigName),
                                      vecValues);
    if (OrvaSucceeded(iResult)) return iResult;
    iResult = getOptionValues(ScanOptionPath::ProductDefault(wstrProductID, wstrConfigName), vecValues);
    if (OrvaSucceeded(iResult)) return iResult;
    iResult = getOptionValues(ScanOptionPath::GlobalDefault(wstrConfigName), vecValues);
    if (OrvaSucceeded(iResult)) return iResult;
    ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"GetScanOption failed, product id=" << wstrProductID
                                         << u", context key=" << strContextID << u", config id=" << wstrConfigName;
    return iResult;
}

int32_t ScanOptionManager::AddDefaultOption(const std::u16string& wstrConfigName, const std::u16string& wstrValue) {
    return addOptionLocked(ScanOptionPath::GlobalDefault(wstrConfigName), wstrValue);
}

int32_t ScanOptionManager::AddProductDefaultOption(const std::u16string& wstrProductID,
                                                   const std::u16string& wstrConfigName,
                                                   const std::u16string& wstrValue) {
    return addOptionLocked(ScanOptionPath::ProductDefault(wstrProductID, wstrConfigName), wstrValue);
}

int32_t ScanOptionManager::AddScanOption(const std::u16string& wstrProductID, const std::string& strContextID,
                                         const std::u16string& wstrConfigName, const std::u16string& wstrValue) {
    return addOptionLocked(ScanOptionPath::ContextOption(wstrProductID, strContextID, wstrConfigName), wstrValue);
}

int32_t ScanOptionManager::addOptionLocked(const ScanOptionPath& optionPath, const std::u16string& wstrValue) {
    using Level = ScanOptionPath::Level;
    // An element needs a name: an empty one would be printed as "<>" and
    // make the saved file unreadable.
    if (!optionPath.IsOption()) return ORVA_E_SCAN_OPTION_NOT_FOUND;
    try {
        ResolvedScanOptionPath option;
        if (!ResolveScanOptionPath(optionPath, option)) return ORVA_E_SCAN_OPTION_NOT_FOUND;
        std::u16string wstrContextID;
        if (optionPath.eLevel == Level::Context &&
            OrvaFailed(NarrowToWide(optionPath.strContextID, wstrContextID, CP_UTF8)))
            return ORVA_E_SCAN_OPTION_NOT_FOUND;
        std::string strValue;
        if (!IsXmlStorableText(wstrValue) || !IsXmlStorableText(optionPath.wstrProductID) ||
            !IsXmlStorableText(wstrContextID) || OrvaFailed(WideToUtf8(wstrValue, strValue)))
            return ORVA_E_REFUSED;
        ResolvedScanOptionPath container = option;
        container.strName.clear();
        ResolvedScanOptionPath product = option;
        product.eLevel = Level::Product;
        product.strName.clear();
        ResolvedScanOptionPath root;

        std::unique_lock<std::shared_mutex> lock(m_lock);

        m_index.Clear(); // before anything changes: no entry may outlive its nodes
        const pugi::xml_document* pDoc = m_pDoc.get();
        if (FirstScanOptionNode(pDoc, option)) return ORVA_E_SCAN_OPTION_NOT_FOUND;

        // What this call created, undone when a later step fails.
        pugi::xml_node newProduct;
        pugi::xml_node newContainer;
        auto undo = [&newProduct, &newContainer]() {
            if (newContainer) newContainer.parent().remove_child(newContainer);
            if (newProduct) newProduct.parent().remove_child(newProduct);
        };
        pugi::xml_node parent = FirstScanOptionNode(pDoc, container);
        if (!parent) {
            pugi::xml_node containerParent;
            if (option.eLevel == Level::GlobalDefaults) {
                containerParent = FirstScanOptionNode(pDoc, root);
            } else {
                containerParent = FirstScanOptionNode(pDoc, product);
                if (!containerParent) {
                    pugi::xml_node rootNode = FirstScanOptionNode(pDoc, root);
                    if (!rootNode) return ORVA_E_SCAN_OPTION_NOT_FOUND;
                    newProduct = AppendContainer(rootNode, kScanOptionProductName, &option.strProductID);
                    if (!newProduct) return ORVA_E_SCAN_OPTION_NOT_FOUND;
                    containerParent = newProduct;
                }
            }
            if (!containerParent) return ORVA_E_SCAN_OPTION_NOT_FOUND;
            newContainer = option.eLevel == Level::Context
                               ? AppendContainer(containerParent, kScanOptionContextName, &option.strContextID)
                               : AppendContainer(containerParent, kScanOptionDefaultsName, nullptr);
            if (!newContainer) {
                undo();
                return ORVA_E_SCAN_OPTION_NOT_FOUND;
            }
            parent = newContainer;
        }
        pugi::xml_node element = parent.append_child(option.strName.c_str());
        if (!element) {
            undo();
            return ORVA_E_SCAN_OPTION_LINK;
        }
        // An empty value is an element without text: an empty text node
        // would print as "<N></N>" and read back as "<N />", so the first
        // save after a load would differ from the one before it.
        if (strValue.empty()) return ORVA_S_OK;
        pugi::xml_node text = element.append_child(pugi::node_pcdata);
        if (!text || !text.set_value(strValue.c_str())) {
            parent.remove_child(element);
            undo();
            return ORVA_E_SCAN_OPTION_LINK;
        }
        return ORVA_S_OK;
    } catch (const std::bad_alloc&) {
        // Nothing that throws runs after the tree changed.
        return ORVA_E_OUT_OF_MEMORY;
    }
}

int32_t ScanOptionManager::setOptionValue(const ScanOptionPath& path, const std::u16string& wstrValue) {
    // A container path would put the value as text into the container.
    if (!path.IsOption()) return ORVA_E_SCAN_OPTION_NOT_FOUND;
    try {
        ResolvedScanOptionPath resolved;
        if (!ResolveScanOptionPath(path, resolved)) return ORVA_E_SCAN_OPTION_NOT_FOUND;
        std::string strValue;
        if (!IsXmlStorableText(wstrValue) || OrvaFailed(WideToUtf8(wstrValue, strValue))) return ORVA_E_REFUSED;
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_index.Clear(); // before anything changes: no entry may outlive its nodes
        pugi::xml_node element = FirstScanOptionNode(m_pDoc.get(), resolved);
        if (!element) return ORVA_E_SCAN_OPTION_NOT_FOUND;
        pugi::xml_node text = ValueNode(element);
        const bool bNew = !text;
        if (bNew) text = element.append_child(pugi::node_pcdata);
        if (!text || !text.set_value(strValue.c_str())) {
            if (bNew && text) element.remove_child(text);
            return ORVA_E_OUT_OF_MEMORY;
        }
        return ORVA_S_OK;
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    }
}

int32_t ScanOptionManager::SetScanOption(const std::u16string& wstrProductID, const std::string& strContextID,
                                         const std::u16string& wstrConfigName, const std::u16string& wstrValue) {
    return setOptionValue(ScanOptionPath::ContextOption(wstrProductID, strContextID, wstrConfigName), wstrValue);
}

int32_t ScanOptionManager::removeOption(const ScanOptionPath& containerPath, const ScanOptionPath& optionPath) {
    // Without a name the option path is a container, never a child of one.
    if (!optionPath.IsOption()) return ORVA_E_SCAN_OPTION_NOT_FOUND;
    try {
        ResolvedScanOptionPath container;
        ResolvedScanOptionPath option;
        if (!ResolveScanOptionPath(containerPath, container) || !ResolveScanOptionPath(optionPath, option))
            return ORVA_E_SCAN_OPTION_NOT_FOUND;
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_index.Clear(); // before anything changes: no entry may outlive its nodes
        pugi::xml_node parent = FirstScanOptionNode(m_pDoc.get(), container);
        std::vector<pugi::xml_node> vecNodes;
        SelectScanOptionNodes(m_pDoc.get(), option, vecNodes);
        if (!parent || vecNodes.empty()) return ORVA_E_SCAN_OPTION_NOT_FOUND;
        // The options are siblings at one depth, so removing one never frees
        // another still to be visited; remove_child refuses (and leaves)
        // nodes of other parents, such as a duplicate container's.
        bool bLastRemoved = false;
        for (const pugi::xml_node& node : vecNodes) bLastRemoved = parent.remove_child(node);
        return bLastRemoved ? ORVA_S_OK : ORVA_E_SCAN_OPTION_REMOVE;
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    }
}

int32_t ScanOptionManager::RemoveDefaultOption(const std::u16string& wstrConfigName) {
    const ScanOptionPath option = ScanOptionPath::GlobalDefault(wstrConfigName);
    return removeOption(option.Container(), option);
}

int32_t ScanOptionManager::RemoveProductDefaultOption(const std::u16string& wstrProductID,
                                                      const std::u16string& wstrConfigName) {
    const ScanOptionPath option = ScanOptionPath::ProductDefault(wstrProductID, wstrConfigName);
    return removeOption(option.Container(), option);
}

int32_t ScanOptionManager::RemoveScanOption(const std::u16string& wstrProductID, const std::string& strContextID,
                                            const std::u16string& wstrConfigName) {
    const ScanOptionPath option = ScanOptionPath::ContextOption(wstrProductID, strContextID, wstrConfigName);
    return removeOption(option.Container(), option);
}

int32_t ScanOptionManager::RemoveProductOptions(const std::u16string& wstrProductID) {
    try {
        ResolvedScanOptionPath product;
        // An ID that cannot be placed names no product: nothing to remove.
        if (!ResolveScanOptionPath(ScanOptionPath::ProductPath(wstrProductID), product)) return ORVA_S_OK;
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_index.Clear(); // before anything changes: no entry may outlive its nodes
        pugi::xml_node element = FirstScanOptionNode(m_pDoc.get(), product);
        if (!element) return ORVA_S_OK;
        // Removed from its own root, which is the first root of any
        // well-formed document.
        return element.parent().remove_child(element) ? ORVA_S_OK : ORVA_E_SCAN_OPTION_REMOVE;
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    }
}

int32_t ScanOptionManager::RemoveContextOptions(const std::u16string& wstrProductID, const std::string& strContextID) {
    try {
        ResolvedScanOptionPath context;
        if (!ResolveScanOptionPath(ScanOptionPath::ContextOption(wstrProductID, strContextID), context))
            return ORVA_S_OK;
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_index.Clear(); // before anything changes: no entry may outlive its nodes
        // The first context of the path is removed from its own product
        // (which may be a later duplicate of the product's element).
        pugi::xml_node element = FirstScanOptionNode(m_pDoc.get(), context);
        if (!element) return ORVA_S_OK;
        return element.parent().remove_child(element) ? ORVA_S_OK : ORVA_E_SCAN_OPTION_REMOVE;
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    }
}

int32_t ScanOptionManager::ImportConfig(ORVA_DataHandleWrapper* pParam) {
    if (!HasMessageNamed(pParam, ID_DATA_CONFIG_PARAM_IMPORT)) return ORVA_E_IMPORT_NAME;
    bool bImported = false;
    try {
        std::u16string wstrFolderPath;
        const bool bFolderRead = GetMsgWString(*pParam, ID_DATA_CONFIG_FOLDER_PATH, wstrFolderPath) >= 0;
        if (!bFolderRead) {
            ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_IMPORT],"
                                                 << u"item id = [ID_DATA_CONFIG_FOLDER_PATH]";
        }
        uint32_t uiMode = 0;
        const bool bModeRead = ORVA_Msg_GetUInt32At(pParam->m_hData, ID_DATA_CONFIG_IMPORT_MODE, 0, &uiMode) >= 0;
        if (!bModeRead) {
            ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_IMPORT],"
                                                 << u"item id = [ID_DATA_CONFIG_IMPORT_MODE]";
        }
        if (bFolderRead && bModeRead) {
            if (uiMode == CFG_IMPORT_REPLACE) {
                bImported = Reload(wstrFolderPath);
            } else if (uiMode == CFG_IMPORT_MERGE) {
                bImported = mergeImport(wstrFolderPath);
            } else {
                ORVA_LOG(5, LOG_MODULE_CCR, kSource)
                    << u"invalid import mode: type = [ORVA_CFG_IMPORT_MODE]," << u"value = " << uiMode;
            }
        }
    } catch (const std::bad_alloc&) {
        bImported = false;
    }
    if (bImported) return ORVA_S_IMPORT_DONE;
    // Drops whatever the import changed in memory; loaded tells how the own
    // file read.
    (void)Reload(m_wstrFolderPath);
    return ORVA_E_IMPORT_FAILED;
}

pugi::xml_node ScanOptionManager::rootForMerge() {
    if (!m_pDoc) m_pDoc.reset(new pugi::xml_document());
    pugi::xml_node root = StoreFile(kFileFormat).Root(*m_pDoc);
    if (root) return root;
    // A document of another shape keeps its nodes: a second top-level
    // element beside them would make the file no XML document at all.
    if (m_pDoc->first_child()) return pugi::xml_node();
    // Nothing to lose (no file, or one that did not parse): the merge
    // builds the store it merges into.
    root = m_pDoc->append_child(kScanOptionRootName);
    if (root) m_bLoaded.store(true, std::memory_order_release);
    return root;
}

bool ScanOptionManager::mergeImport(const std::u16string& wstrFolderPath) {
    // The imported file is read as a temporary store reads it (the same
    // records), but without becoming anyone's own file: no lock file is
    // made in the import folder.
    const StoreFile file(kFileFormat);
    pugi::xml_document imported;
    {
        std::string strPlainText;
        if (file.Read(StoreFile::BuildPath(wstrFolderPath, kFileName), strPlainText) != CfgReadResult::Ok)
            return false;
        if (file.Parse(imported, strPlainText, kParseOptions) != StoreParse::Ok) return false;
    }
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_index.Clear(); // before anything changes: no entry may outlive its nodes
        if (!rootForMerge()) return false;
    }
    for (pugi::xml_node importedRoot = imported.first_child(); importedRoot;
         importedRoot = importedRoot.next_sibling()) {
        if (!IsScanOptionElement(importedRoot, kScanOptionRootName)) continue;
        for (pugi::xml_node product = importedRoot.first_child(); product; product = product.next_sibling()) {
            if (!IsScanOptionElement(product, kScanOptionProductName)) continue;
            const pugi::xml_attribute productID = product.attribute(kScanOptionValueAttribute);
            if (!productID) {
                ORVA_LOG(3, LOG_MODULE_CCR, kSource)
                    << u"invalid product id for import, value = " << static_cast<const char*>(nullptr);
                continue;
            }
            const std::string strProductID = productID.value();
            std::unique_lock<std::shared_mutex> lock(m_lock);
            m_index.Clear(); // before anything changes: no entry may outlive its nodes
            // Another thread may have reloaded the store since the last step.
            pugi::xml_node ownRoot = rootForMerge();
            if (!ownRoot) continue;
            pugi::xml_node ownProduct = FindProductLiterally(*m_pDoc, strProductID);
            if (!ownProduct) {
                if (ownRoot.append_copy(product)) {
                    ORVA_LOG(2, LOG_MODULE_CCR, kSource)
                        << u"ProductOption value = " << strProductID << u" imported.";
                }
                continue;
            }
            for (pugi::xml_node context = product.first_child(); context; context = context.next_sibling()) {
                if (!IsScanOptionElement(context, kScanOptionContextName)) continue;
                const pugi::xml_attribute contextID = context.attribute(kScanOptionValueAttribute);
                if (!contextID) continue;
                const std::string strContextID = contextID.value();
                // The copy first: when it cannot be made, the own context
                // stays instead of being lost.
                pugi::xml_node copy = ownProduct.append_copy(context);
                if (!copy) continue;
                // Every own context of the ID goes, so the imported one is
                // the one lookups find.
                pugi::xml_node own = ownProduct.first_child();
                while (own) {
                    pugi::xml_node next = own.next_sibling();
                    if (own != copy && IsScanOptionElementWithValue(own, kScanOptionContextName, strContextID))
                        ownProduct.remove_child(own);
                    own = next;
                }
            }
        }
    }
    return true;
}

int32_t ScanOptionManager::ExportConfig(ORVA_DataHandleWrapper* pParam) const {
    if (!HasMessageNamed(pParam, ID_DATA_CONFIG_PARAM_EXPORT)) return ORVA_E_EXPORT_NAME;
    bool bExported = false;
    try {
        std::u16string wstrFolderPath;
        const bool bFolderRead = GetMsgWString(*pParam, ID_DATA_CONFIG_FOLDER_PATH, wstrFolderPath) >= 0;
        if (!bFolderRead) {
            ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_EXPORT],"
                                                 << u"item id = [ID_DATA_CONFIG_FOLDER_PATH]";
        }
        uint32_t uiScope = 0;
        const bool bScopeRead = ORVA_Msg_GetUInt32At(pParam->m_hData, ID_DATA_CONFIG_SCOPE, 0, &uiScope) >= 0;
        if (!bScopeRead) {
            ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_EXPORT],"
                                                 << u"item id = [ID_DATA_CONFIG_SCOPE]";
        }
        if (bFolderRead && bScopeRead) {
            if (uiScope == CFG_SCOPE_ALL) {
                std::shared_lock<std::shared_mutex> lock(m_lock);
                bExported = saveDocumentLocked(wstrFolderPath, m_pDoc.get(), true);
            } else if (uiScope == CFG_SCOPE_PRODUCT || uiScope == CFG_SCOPE_CONTEXT) {
                ORVA_Context context;
                if (GetOrvaContextGroup(pParam->m_hData, ID_GROUP_ORVA_CONTEXT, context) < 0) {
                    ORVA_LOG(5, LOG_MODULE_CCR, kSource)
                        << u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_EXPORT],"
                        << u"item id = [ID_GROUP_ORVA_CONTEXT]";
                } else {
                    // Both texts end within their fields (ReadOrvaContext).
                    const std::u16string wstrProductID(context.wszProductID);
                    const std::string strContextID(context.szContextID);
                    bExported = exportProduct(wstrFolderPath, wstrProductID, strContextID, uiScope);
                }
            } else {
                ORVA_LOG(5, LOG_MODULE_CCR, kSource)
                    << u"invalid export scope: type = [ORVA_CFG_DATA_SCOPE]," << u"value = " << uiScope;
            }
        }
    } catch (const std::bad_alloc&) {
        bExported = false;
    }
    return bExported ? ORVA_S_EXPORT_DONE : ORVA_E_EXPORT_FAILED;
}

bool ScanOptionManager::exportProduct(const std::u16string& wstrFolderPath, const std::u16string& wstrProductID,
                                      const std::string& strContextID, uint32_t uiScope) const {
    ResolvedScanOptionPath product;
    if (!ResolveScanOptionPath(ScanOptionPath::ProductPath(wstrProductID), product)) return false;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    const pugi::xml_node element = FirstScanOptionNode(m_pDoc.get(), product);
    if (!element) return false;
    // A part of the store written over the store's own file would lose the
    // rest of it at the next load; an alias of the own folder ("." for the
    // working folder) is the same file.
    const std::u16string wstrTarget = StoreFile::BuildPath(wstrFolderPath, kFileName);
    OsFileIdentity target;
    OsFileIdentity own;
    if (IsOwnFolder(wstrFolderPath) ||
        (OsGetFileIdentity(wstrTarget, target) && OsGetFileIdentity(StoreFile::BuildPath(m_wstrFolderPath, kFileName), own) &&
         target.bExists && own.bExists && target.uiDevice == own.uiDevice && target.uiInode == own.uiInode)) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource)
            << u"exportProduct refused: " << wstrTarget << u" is the store's own file.";
        return false;
    }
    // No declaration node: the saver writes the declaration line itself.
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(kScanOptionRootName);
    if (!root) return false;
    if (uiScope == CFG_SCOPE_PRODUCT) {
        if (!root.append_copy(element)) return false;
    } else {
        const std::string strProductValue = element.attribute(kScanOptionValueAttribute).value();
        pugi::xml_node copy = AppendContainer(root, element.name(), &strProductValue);
        if (!copy) return false;
        for (pugi::xml_node context = element.first_child(); context; context = context.next_sibling()) {
            if (!IsScanOptionElementWithValue(context, kScanOptionContextName, strContextID)) continue;
            if (!copy.append_copy(context)) return false;
            break;
        }
    }
    return saveDocumentLocked(wstrFolderPath, &doc, true);
}

bool ScanOptionManager::ownFileChangedLocked(bool bFull) const {
    return m_freshness.IsChanged(bFull);
}

bool ScanOptionManager::IsOwnFileChanged(bool bFull) const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return ownFileChangedLocked(bFull);
}

bool ScanOptionManager::ReloadIfChanged(bool bFull) {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_index.Clear(); // before anything changes: no entry may outlive its nodes
    if (!ownFileChangedLocked(bFull)) return false;
    ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"scan_options.cfg was replaced by another writer, reloading.";
    // A file that no longer reads keeps the document; one that no longer
    // parses leaves the store not loaded, so nothing is saved over it.
    loadFileLocked(m_wstrFolderPath);
    return true;
}

size_t ScanOptionManager::RemoveStaleTempFiles(std::chrono::system_clock::time_point tpStarted) const {
    try {
        return StoreFile::RemoveStaleTempFiles(StoreFile::BuildPath(m_wstrFolderPath, kFileName), tpStarted);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

std::u16string ScanOptionManager::OwnLockPath() const {
    return StoreFile::LockPath(StoreFile::BuildPath(m_wstrFolderPath, kFileName));
}
