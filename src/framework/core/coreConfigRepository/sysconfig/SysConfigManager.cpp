// SysConfigManager.cpp - the system configuration store.
//
// Every operation that allocates catches std::bad_alloc and answers its
// failure result; pugixml's own DOM calls report failure by their results.
#include "sysconfig/SysConfigManager.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>

#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "OrvaResult.h"
#include "Std_Utils_String.h"
#include "module/ConfigRepositoryIds.h"
#include "store/StoreFile.h"
#include "store/XmlPathLookup.h"
#include "store/XmlText.h"
#include "util_TextConvert.h"

namespace {

constexpr char16_t kSource[] = u"SysConfigManager";
constexpr char kRootName[] = "SysConfigManager";
constexpr char16_t kDefaultFileName[] = u"system_config.cfg";

// The file's shape and the texts of its parse records.
const StoreFileFormat kFileFormat = [] {
    StoreFileFormat format;
    format.pszRootName = kRootName;
    format.pwszModule = LOG_MODULE_CCR;
    format.pwszSource = kSource;
    format.pwszParseLabel = u"system_config.cfg";
    return format;
}();

// The names whose values are secrets (proxy credentials).
constexpr const char16_t* kPasswordConfigNames[] = {
    u"ORVA_CFG_NURAX_FR_PROXY_AUTHPWD",
    u"ORVA_CFG_NURAX_CS_PROXY_AUTHPWD",
    u"ORVA_CFG_NURAX_DC_PROXY_AUTHPWD",
    u"ORVA_CFG_QDX_HANDLER_PROXY_PASSWORD",
};

// "/SysConfigManager/<group>" for an empty name, else
// "/SysConfigManager/<group>/<name>". Empty only when formatting failed,
// which selects nothing.
std::u16string ConfigXPath(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName) {
    std::u16string wstrXPath;
    if (wstrConfigName.empty()) {
        (void)Format(wstrXPath, u"/SysConfigManager/%s", wstrGroupName.c_str());
    } else {
        (void)Format(wstrXPath, u"/SysConfigManager/%s/%s", wstrGroupName.c_str(), wstrConfigName.c_str());
    }
    return wstrXPath;
}

// Whether the names can name elements at all: each must be an XML element
// name (an empty configuration name stands for the group itself). Anything
// else - "*", "..", "a b" - names no element, so it selects nothing.
bool IsSelectable(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName) {
    return IsXmlElementName(wstrGroupName) && (wstrConfigName.empty() || IsXmlElementName(wstrConfigName));
}

bool IsElementNamed(const pugi::xml_node& node, const std::string& strName) {
    return node.type() == pugi::node_element && strName == node.name();
}

// The elements "/SysConfigManager/<group>/<name>" selects (the groups when
// strConfigName is empty), in document order, found by walking the tree.
// The walk compares names literally, so every XML element name works,
// including those an XPath step would read otherwise ("p:q" is a prefixed
// name test, "child::b" an axis step, ":a" no step at all). With uiLimit 1
// it stops at the first.
void SelectConfigElements(const pugi::xml_document* pDoc, const std::string& strGroupName,
                          const std::string& strConfigName, std::vector<pugi::xml_node>& vecNodes,
                          size_t uiLimit = SIZE_MAX) {
    vecNodes.clear();
    if (pDoc == nullptr) return;
    for (pugi::xml_node root = pDoc->first_child(); root; root = root.next_sibling()) {
        if (!IsElementNamed(root, kRootName)) continue;
        for (pugi::xml_node group = root.first_child(); group; group = group.next_sibling()) {
            if (!IsElementNamed(group, strGroupName)) continue;
            if (strConfigName.empty()) {
                vecNodes.push_back(group);
                if (vecNodes.size() >= uiLimit) return;
                continue;
            }
            for (pugi::xml_node element = group.first_child(); element; element = element.next_sibling()) {
                if (!IsElementNamed(element, strConfigName)) continue;
                vecNodes.push_back(element);
                if (vecNodes.size() >= uiLimit) return;
            }
        }
    }
}

// The first of them by the same walk, or an empty node. Allocates nothing,
// so it can recompute an index entry after the tree has already changed.
pugi::xml_node WalkFirstConfigElement(const pugi::xml_document* pDoc, const std::string& strGroupName,
                                      const std::string& strConfigName) noexcept {
    if (pDoc == nullptr) return pugi::xml_node();
    for (pugi::xml_node root = pDoc->first_child(); root; root = root.next_sibling()) {
        if (!IsElementNamed(root, kRootName)) continue;
        for (pugi::xml_node group = root.first_child(); group; group = group.next_sibling()) {
            if (!IsElementNamed(group, strGroupName)) continue;
            if (strConfigName.empty()) return group;
            for (pugi::xml_node element = group.first_child(); element; element = element.next_sibling()) {
                if (IsElementNamed(element, strConfigName)) return element;
            }
        }
    }
    return pugi::xml_node();
}

// All of them. Throws std::bad_alloc.
void AllConfigElements(const pugi::xml_document* pDoc, const std::u16string& wstrGroupName,
                       const std::u16string& wstrConfigName, std::vector<pugi::xml_node>& vecNodes) {
    vecNodes.clear();
    if (!IsSelectable(wstrGroupName, wstrConfigName)) return;
    std::string strGroupName;
    std::string strConfigName;
    if (OrvaFailed(WideToUtf8(wstrGroupName, strGroupName)) || OrvaFailed(WideToUtf8(wstrConfigName, strConfigName)))
        return;
    SelectConfigElements(pDoc, strGroupName, strConfigName, vecNodes);
}

bool IsTextNode(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The node that holds an element's value: its first child that is not a
// comment or processing instruction, when that child is text. Comments and
// processing instructions are kept in the document so that a save writes
// them back where they stood; skipping the leading ones reads the value a
// document without them would have, and a set changes that same node.
pugi::xml_node ValueNode(const pugi::xml_node& element) {
    pugi::xml_node child = element.first_child();
    while (child && (child.type() == pugi::node_comment || child.type() == pugi::node_pi)) child = child.next_sibling();
    return IsTextNode(child) ? child : pugi::xml_node();
}

// The element's value: the text of its value node, else "".
const char* ElementText(const pugi::xml_node& element) {
    pugi::xml_node text = ValueNode(element);
    return text ? text.value() : "";
}



// Whether the wrapper holds a message named uiNameID.
bool HasMessageNamed(const ORVA_DataHandleWrapper* pParam, uint32_t uiNameID) {
    uint32_t uiActual = 0;
    return pParam != nullptr && ORVA_Msg_GetNameID(pParam->m_hData, &uiActual) >= 0 && uiActual == uiNameID;
}

} // namespace

SysConfigManager::SysConfigManager(const std::u16string& wstrFolderPath, const std::u16string& wstrConfigFileName)
    : m_wstrFolderPath(wstrFolderPath),
      m_wstrConfigFileName(wstrConfigFileName),
      m_freshness(StoreFile::BuildPath(wstrFolderPath, wstrConfigFileName)),
      m_printCache(kFileFormat) {}

SysConfigManager::~SysConfigManager() = default;

void SysConfigManager::invalidateIndex() {
    m_bIndexBuilt.store(false, std::memory_order_relaxed);
    m_uiLookupsUnindexed.store(0, std::memory_order_relaxed);
    m_index.clear();
}

void SysConfigManager::noteDocumentReplaced() const {
    std::lock_guard<std::mutex> lock(m_PrintMutex);
    m_printCache.NoteReplaced();
}

bool SysConfigManager::printLocked() const {
    try {
        if (m_printCache.Print(*m_managedDoc)) return true;
    } catch (const std::bad_alloc&) {
    }
    ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"SysConfigManager::saveFile Fail!. Return false.";
    return false;
}

void SysConfigManager::ensureIndex() const {
    if (m_bIndexBuilt.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(m_IndexMutex);
    if (m_bIndexBuilt.load(std::memory_order_relaxed)) return;
    m_index.clear();
    if (!m_managedDoc) {
        m_bIndexBuilt.store(true, std::memory_order_release);
        return;
    }
    try {
        // The walk of SelectConfigElements over everything: try_emplace keeps
        // the entry of the first element of each key in document order. The
        // tables are sized before they fill, so none is rehashed on the way.
        size_t uiGroups = 0;
        for (pugi::xml_node root = m_managedDoc->first_child(); root; root = root.next_sibling()) {
            if (!IsElementNamed(root, kRootName)) continue;
            for (pugi::xml_node group = root.first_child(); group; group = group.next_sibling()) ++uiGroups;
        }
        m_index.reserve(uiGroups);
        for (pugi::xml_node root = m_managedDoc->first_child(); root; root = root.next_sibling()) {
            if (!IsElementNamed(root, kRootName)) continue;
            for (pugi::xml_node group = root.first_child(); group; group = group.next_sibling()) {
                if (group.type() != pugi::node_element) continue;
                IndexGroup& entry = m_index.try_emplace(group.name(), IndexGroup{group, {}}).first->second;
                size_t uiChildren = 0;
                for (pugi::xml_node element = group.first_child(); element; element = element.next_sibling())
                    ++uiChildren;
                entry.names.reserve(entry.names.size() + uiChildren);
                for (pugi::xml_node element = group.first_child(); element; element = element.next_sibling()) {
                    if (element.type() != pugi::node_element) continue;
                    entry.names.try_emplace(element.name(), element);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        m_index.clear();
        throw;
    }
    m_bIndexBuilt.store(true, std::memory_order_release);
}

pugi::xml_node SysConfigManager::indexedElement(const std::u16string& wstrGroupName,
                                                const std::u16string& wstrConfigName) const {
    return findElement(wstrGroupName, wstrConfigName, false);
}

pugi::xml_node SysConfigManager::lookupElement(const std::u16string& wstrGroupName,
                                               const std::u16string& wstrConfigName) const {
    return findElement(wstrGroupName, wstrConfigName, true);
}

pugi::xml_node SysConfigManager::findElement(const std::u16string& wstrGroupName,
                                             const std::u16string& wstrConfigName, bool bMayWalk) const {
    if (!IsSelectable(wstrGroupName, wstrConfigName)) return pugi::xml_node();
    std::string strGroupName;
    std::string strConfigName;
    if (OrvaFailed(WideToUtf8(wstrGroupName, strGroupName)) || OrvaFailed(WideToUtf8(wstrConfigName, strConfigName)))
        return pugi::xml_node();
    // The walk selects what the index holds for the key (the first element
    // of its name in document order), so a reader's first lookup need not
    // build it.
    if (bMayWalk && !m_bIndexBuilt.load(std::memory_order_acquire) &&
        m_uiLookupsUnindexed.fetch_add(1, std::memory_order_relaxed) == 0)
        return WalkFirstConfigElement(m_managedDoc.get(), strGroupName, strConfigName);
    ensureIndex();
    // find only reads, so concurrent shared-lock readers are safe.
    const Index::const_iterator itGroup = m_index.find(strGroupName);
    if (itGroup == m_index.end()) return pugi::xml_node();
    if (strConfigName.empty()) return itGroup->second.firstGroup;
    const auto itName = itGroup->second.names.find(strConfigName);
    return itName == itGroup->second.names.end() ? pugi::xml_node() : itName->second;
}

bool SysConfigManager::IsPasswordConfigName(const std::u16string& wstrConfigName) {
    for (const char16_t* pwszName : kPasswordConfigNames) {
        if (wstrConfigName == pwszName) return true;
    }
    return false;
}

bool SysConfigManager::Initialize() {
    return loadFile(m_wstrFolderPath, m_wstrConfigFileName);
}

bool SysConfigManager::Uninitialize() {
    invalidateIndex();
    noteDocumentReplaced();
    m_managedDoc.reset();
    releaseDocumentText();
    m_bIsConfigReady = false;
    return true;
}

void SysConfigManager::getXmlNodesByPath(const std::u16string& wstrXPath,
                                         std::vector<pugi::xml_node>& vecNodes) const {
    {
        std::lock_guard<std::mutex> lock(m_PrintMutex);
        m_printCache.DisableUntilReplaced();
    }
    ::getXmlNodesByPath(m_managedDoc.get(), wstrXPath, vecNodes);
}

pugi::xml_node SysConfigManager::getXmlNodeByPath(const std::u16string& wstrXPath) const {
    {
        std::lock_guard<std::mutex> lock(m_PrintMutex);
        m_printCache.DisableUntilReplaced();
    }
    return ::getXmlNodeByPath(m_managedDoc.get(), wstrXPath);
}

pugi::xml_node SysConfigManager::configRoot() const {
    if (!m_managedDoc) return pugi::xml_node();
    return StoreFile(kFileFormat).Root(*m_managedDoc);
}

int32_t SysConfigManager::GetSysConfig(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName,
                                       std::u16string& wstrValue) const {
    if (wstrConfigName.empty()) return ORVA_E_FAIL;
    try {
        pugi::xml_node element = lookupElement(wstrGroupName, wstrConfigName);
        if (!element) {
            // The path text is built for the record alone: a get that finds
            // its value pays nothing for it.
            ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"GetSysConfig failed, id=" << wstrConfigName << u", xpath=["
                                                 << ConfigXPath(wstrGroupName, wstrConfigName) << u"]";
            return ORVA_E_FAIL;
        }
        std::u16string wstrText;
        if (OrvaFailed(NarrowToWide(ElementText(element), wstrText, CP_UTF8))) return ORVA_E_FAIL;
        wstrValue.swap(wstrText);
        return ORVA_S_OK;
    } catch (const std::bad_alloc&) {
        return ORVA_E_FAIL;
    }
}

int32_t SysConfigManager::SetSysConfig(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName,
                                       const std::u16string& wstrNewValue) {
    if (!IsPasswordConfigName(wstrConfigName)) {
        ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"SysConfigManager::SetSysConfig")
            << u"wstrGroupName = " << wstrGroupName << u", wstrConfigName = " << wstrConfigName
            << u", wstrNewValue = " << wstrNewValue;
    }
    if (!IsXmlStorableText(wstrNewValue)) {
        ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"SysConfigManager::SetSysConfig") << u"bRet = " << false;
        return ORVA_E_REFUSED;
    }
    bool bRet = false;
    try {
        std::string strValue;
        // An empty name would address the group element itself and append
        // the value as text into the group.
        if (OrvaSucceeded(WideToUtf8(wstrNewValue, strValue)) && !wstrConfigName.empty()) {
            // Text only: the index needs no change.
            pugi::xml_node element = indexedElement(wstrGroupName, wstrConfigName);
            if (element) {
                // Noted first: a set that fails half-way (a text child
                // appended, its value not set) has changed the element too.
                {
                    std::lock_guard<std::mutex> lock(m_PrintMutex);
                    m_printCache.NoteChanged(element);
                }
                pugi::xml_node text = ValueNode(element);
                if (!text) text = element.append_child(pugi::node_pcdata);
                bRet = text && text.set_value(strValue.c_str());
            }
        }
    } catch (const std::bad_alloc&) {
        bRet = false;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"SysConfigManager::SetSysConfig") << u"bRet = " << bRet;
    return bRet ? ORVA_S_OK : ORVA_E_FAIL;
}

int32_t SysConfigManager::AddSysConfig(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName,
                                       const std::u16string& wstrValue) {
    // An element needs a name: without this check an empty or malformed name
    // would be printed as "<>" or "<a b>" and make the saved file unreadable.
    if (wstrConfigName.empty() || !IsSelectable(wstrGroupName, wstrConfigName)) return ORVA_E_FAIL;
    if (!IsXmlStorableText(wstrValue)) return ORVA_E_REFUSED;
    try {
        std::string strGroupName;
        std::string strConfigName;
        std::string strValue;
        if (OrvaFailed(WideToUtf8(wstrGroupName, strGroupName)) ||
            OrvaFailed(WideToUtf8(wstrConfigName, strConfigName)) || OrvaFailed(WideToUtf8(wstrValue, strValue))) {
            return ORVA_E_FAIL;
        }
        if (indexedElement(wstrGroupName, wstrConfigName)) return ORVA_E_FAIL;

        pugi::xml_node group = indexedElement(wstrGroupName, std::u16string());
        pugi::xml_node newGroup;
        if (!group) {
            pugi::xml_node root = configRoot();
            if (!root) return ORVA_E_FAIL;
            newGroup = root.append_child(strGroupName.c_str());
            if (!newGroup) return ORVA_E_FAIL;
            group = newGroup;
        }
        pugi::xml_node element = group.append_child(strConfigName.c_str());
        pugi::xml_node text = element ? element.append_child(pugi::node_pcdata) : pugi::xml_node();
        if (!text || !text.set_value(strValue.c_str())) {
            // Out of memory inside the DOM: leave the document as it was.
            if (element) group.remove_child(element);
            if (newGroup) newGroup.parent().remove_child(newGroup);
            return ORVA_E_FAIL;
        }
        // The key was absent, so the new element (and a new group) is the
        // only one of its key: it becomes the entry. An element of an
        // existing group goes after the group's other children, so the
        // entries of every other key keep their first elements.
        Index::iterator itNewGroup = m_index.end();
        try {
            // An existing group is indexed: it was found through the index.
            if (newGroup) itNewGroup = m_index.try_emplace(strGroupName, IndexGroup{newGroup, {}}).first;
            Index::iterator itGroup = newGroup ? itNewGroup : m_index.find(strGroupName);
            itGroup->second.names.try_emplace(strConfigName, element);
        } catch (const std::bad_alloc&) {
            // A failed insertion leaves its table as it was; undo the rest.
            if (itNewGroup != m_index.end()) m_index.erase(itNewGroup);
            group.remove_child(element);
            if (newGroup) newGroup.parent().remove_child(newGroup);
            return ORVA_E_FAIL;
        }
        // The undone attempts above leave the document as it was; only the
        // element (or its new group) that stays is noted.
        std::lock_guard<std::mutex> lock(m_PrintMutex);
        if (newGroup) {
            m_printCache.NoteAppended(newGroup.parent(), newGroup);
        } else {
            m_printCache.NoteAppended(group, element);
        }
        return ORVA_S_OK;
    } catch (const std::bad_alloc&) {
        return ORVA_E_FAIL;
    }
}

int32_t SysConfigManager::RemoveSysConfig(const std::u16string& wstrGroupName, const std::u16string& wstrConfigName) {
    if (!IsSelectable(wstrGroupName, wstrConfigName)) return ORVA_E_FAIL;
    try {
        pugi::xml_node group = indexedElement(wstrGroupName, std::u16string());
        std::vector<pugi::xml_node> vecNodes;
        AllConfigElements(m_managedDoc.get(), wstrGroupName, wstrConfigName, vecNodes);
        bool bLastRemoved = false;
        if (group && !vecNodes.empty()) {
            // Everything that allocates is done before the tree changes.
            std::string strGroupName;
            std::string strConfigName;
            if (OrvaFailed(WideToUtf8(wstrGroupName, strGroupName)) ||
                OrvaFailed(WideToUtf8(wstrConfigName, strConfigName))) {
                return ORVA_E_FAIL;
            }
            // The group is indexed: it was found through the index.
            std::unordered_map<std::string, pugi::xml_node>& names = m_index.find(strGroupName)->second.names;
            const auto itEntry = strConfigName.empty() ? names.end() : names.find(strConfigName);
            bool bAnyRemoved = false;
            // The listed nodes are siblings at one depth, so removing one never
            // frees another that is still to be visited; remove_child refuses
            // nodes of other parents (a duplicate group) without touching them.
            // Each removal is noted before the node is freed, and only where
            // it happens (a child of this group).
            std::lock_guard<std::mutex> lock(m_PrintMutex);
            for (const pugi::xml_node& node : vecNodes) {
                const bool bChild = node.parent() == group;
                if (bChild) m_printCache.NoteRemoving(node);
                bLastRemoved = group.remove_child(node);
                if (bChild != bLastRemoved) m_printCache.Drop(); // cannot happen; never print a stale text
                bAnyRemoved = bAnyRemoved || bLastRemoved;
            }
            // Only elements of this key, children of the first group, can
            // have gone (with an empty name the listed nodes are groups, which
            // are never children of a group, so nothing goes), and their
            // descendants are in no entry. The entry moves to the first one
            // left, maybe in a later group of the name, or goes.
            if (bAnyRemoved && itEntry != names.end()) {
                pugi::xml_node first = WalkFirstConfigElement(m_managedDoc.get(), strGroupName, strConfigName);
                if (first) {
                    itEntry->second = first;
                } else {
                    names.erase(itEntry);
                }
            }
        }
        return bLastRemoved ? ORVA_S_OK : ORVA_E_FAIL;
    } catch (const std::bad_alloc&) {
        return ORVA_E_FAIL;
    }
}

int32_t SysConfigManager::GetAllSysConfigs(std::vector<SysConfigRecord>& vecConfigs) const {
    vecConfigs.clear();
    try {
        const std::u16string wstrXPath = ConfigXPath(u"*", std::u16string());
        std::vector<pugi::xml_node> vecGroups;
        // The free lookup: these nodes are only read here, so the print
        // cache stays on.
        ::getXmlNodesByPath(m_managedDoc.get(), wstrXPath, vecGroups);
        if (vecGroups.empty()) {
            ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"getXmlNodesByPath failed, xpath=[" << wstrXPath << u"]";
            return ORVA_E_FAIL;
        }
        ORVA_LOG(2, LOG_MODULE_CCR, kSource)
            << u"getXmlNodesByPath succeeds, groupNodeList.size() = " << static_cast<uint32_t>(vecGroups.size());
        bool bGroupSeen = false;
        for (size_t i = 0; i < vecGroups.size(); ++i) {
            const pugi::xml_node& group = vecGroups[i];
            if (group.type() != pugi::node_element) continue;
            bGroupSeen = true;
            SysConfigRecord record;
            if (OrvaFailed(NarrowToWide(group.name(), record.wstrGroupName, CP_UTF8))) continue;
            ORVA_LOG(2, LOG_MODULE_CCR, kSource)
                << u"groupNodeList[" << static_cast<uint32_t>(i) << u"]->Value() returns " << record.wstrGroupName;
            for (pugi::xml_node element = group.first_child(); element; element = element.next_sibling()) {
                if (element.type() != pugi::node_element) continue;
                if (OrvaFailed(NarrowToWide(element.name(), record.wstrConfigName, CP_UTF8)) ||
                    OrvaFailed(NarrowToWide(ElementText(element), record.wstrValue, CP_UTF8))) {
                    continue;
                }
                if (IsPasswordConfigName(record.wstrConfigName)) {
                    ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"Found a config: Group = " << record.wstrGroupName
                                                         << u", config name = " << record.wstrConfigName
                                                         << u", value = ";
                } else {
                    ORVA_LOG(2, LOG_MODULE_CCR, kSource)
                        << u"Found a config: Group = " << record.wstrGroupName << u", config name = "
                        << record.wstrConfigName << u", value = " << record.wstrValue;
                }
                vecConfigs.push_back(record);
            }
        }
        return bGroupSeen ? ORVA_S_OK : ORVA_E_FAIL;
    } catch (const std::bad_alloc&) {
        vecConfigs.clear();
        return ORVA_E_FAIL;
    }
}

bool SysConfigManager::Reload(const std::u16string& wstrFolderPath) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"SysConfigManager::Reload")
        << u"pwszFolderPath = " << wstrFolderPath << u", pwszConfigFileName = " << kDefaultFileName;
    m_bIsConfigReady = false;
    invalidateIndex();
    noteDocumentReplaced();
    m_managedDoc.reset();
    releaseDocumentText();
    bool bResult = false;
    try {
        bResult = loadFile(wstrFolderPath, kDefaultFileName);
    } catch (const std::bad_alloc&) {
        bResult = false;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"SysConfigManager::Reload") << u"bResult = " << bResult;
    return bResult;
}

bool SysConfigManager::loadFile(const std::u16string& wstrFolderPath, const std::u16string& wstrConfigFileName) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"SysConfigManager::loadFile")
        << u"pwszFolderPath = " << wstrFolderPath << u", pwszConfigFileName = " << wstrConfigFileName;
    const StoreFile file(kFileFormat);
    std::string strPlainText;
    try {
        const std::u16string wstrFilePath = StoreFile::BuildPath(wstrFolderPath, wstrConfigFileName);
        if (IsOwnFile(wstrFolderPath, wstrConfigFileName)) m_freshness.NoteLoading();
        const auto tpStarted = std::chrono::system_clock::now();
        if (file.Read(wstrFilePath, strPlainText) == CfgReadResult::Ok) {
            if (!m_managedDoc) m_managedDoc.reset(new pugi::xml_document());
            m_bIsConfigReady = parseDocument(strPlainText, wstrFilePath);
            // A load also clears what crashed saves left, but only when no
            // writer holds the lock (never waiting for one: reads do not).
            OsFileLock lock;
            if (m_bIsConfigReady && IsOwnFile(wstrFolderPath, wstrConfigFileName) && lock.TryLock(OwnLockPath()))
                (void)StoreFile::RemoveStaleTempFiles(wstrFilePath, tpStarted);
        }
    } catch (const std::bad_alloc&) {
        invalidateIndex();
        noteDocumentReplaced();
        if (m_managedDoc) m_managedDoc->reset();
        releaseDocumentText();
        m_bIsConfigReady = false;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"SysConfigManager::loadFile") << u"m_bIsConfigReady = " << m_bIsConfigReady;
    return m_bIsConfigReady;
}

bool SysConfigManager::parseDocument(std::string& strPlainText, const std::u16string& wstrFilePath) {
    // Loading frees the old nodes, so no entry (of the index or of the
    // print cache) may outlive this point. The index of the new document is
    // built by the first lookup, its print cache by the first print.
    invalidateIndex();
    noteDocumentReplaced();
    // The text is parsed where it lies and kept as long as the document
    // (no copy of the file in the parser); the old text goes only after no
    // node points into it any more.
    m_managedDoc->reset();
    m_strDocumentText.swap(strPlainText);
    const StoreFile file(kFileFormat);
    if (file.ParseInPlaceQuiet(*m_managedDoc, m_strDocumentText, kStoreParseOptions)) return true;
    // Not a document the store takes (the document is empty again): the
    // records of what is wrong with it come from a fresh copy of the file.
    releaseDocumentText();
    std::string strAgain;
    if (file.Read(wstrFilePath, strAgain) != CfgReadResult::Ok) return false;
    return file.Parse(*m_managedDoc, strAgain, kStoreParseOptions) == StoreParse::Ok;
}

void SysConfigManager::releaseDocumentText() { std::string().swap(m_strDocumentText); }

bool SysConfigManager::saveFile(const std::u16string& wstrFolderPath, const std::u16string& wstrConfigFileName,
                                bool bWriteThrough) const {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"SysConfigManager::saveFile")
        << u"pwszFolderPath = " << wstrFolderPath << u", pwszConfigFileName = " << wstrConfigFileName;
    if (!m_managedDoc) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"SysConfigManager::saveFile Fail. m_managedDoc is NULL, return false.";
        return false;
    }
    const StoreFile file(kFileFormat);
    try {
        // Every top-level node, not only the configuration element: lookups
        // and listings see the values of every top-level "SysConfigManager",
        // and a save must not drop what they showed.
        const std::u16string wstrFilePath = StoreFile::BuildPath(wstrFolderPath, wstrConfigFileName);
        const bool bOwnFile = IsOwnFile(wstrFolderPath, wstrConfigFileName);
        std::unique_lock<std::mutex> lock(m_PrintMutex);
        if (!printLocked()) return false;
        bool bSaved = false;
        if (bOwnFile) {
            // Written from the cache itself: no copy of the text.
            bSaved = file.Save(wstrFilePath, m_printCache.Text(), bWriteThrough, StoreFileTarget::OwnFile);
        } else {
            // An export writes a copy, so that prints of the own file need
            // not wait for the write to another folder.
            const std::string strText = m_printCache.Text();
            lock.unlock();
            bSaved = file.Save(wstrFilePath, strText, bWriteThrough, StoreFileTarget::Named);
            lock.lock();
        }
        if (!bSaved) {
            m_printCache.Drop();
            return false;
        }
        // The version now on disk is this document. Nobody else can have
        // replaced it since the rename: writers of the own file hold its lock.
        if (bOwnFile) m_freshness.NoteSaved();
    } catch (const std::bad_alloc&) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"SysConfigManager::saveFile Fail!. Return false.";
        return false;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"SysConfigManager::saveFile") << u"Return true";
    return true;
}

bool SysConfigManager::PrintOwnFile(std::string& strText) const {
    if (!m_managedDoc) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"SysConfigManager::saveFile Fail. m_managedDoc is NULL, return false.";
        return false;
    }
    try {
        std::lock_guard<std::mutex> lock(m_PrintMutex);
        if (printLocked()) {
            strText.assign(m_printCache.Text());
            return true;
        }
    } catch (const std::bad_alloc&) {
        // The copy ran out of memory; the cache itself is still right.
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"SysConfigManager::saveFile Fail!. Return false.";
    }
    strText.clear();
    return false;
}

bool SysConfigManager::SavePrintedOwnFile(const std::string& strText, bool bWriteThrough) const {
    try {
        const std::u16string wstrFilePath = StoreFile::BuildPath(m_wstrFolderPath, m_wstrConfigFileName);
        if (StoreFile(kFileFormat).Save(wstrFilePath, strText, bWriteThrough, StoreFileTarget::OwnFile)) {
            m_freshness.NoteSaved();
            return true;
        }
    } catch (const std::bad_alloc&) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"SysConfigManager::saveFile Fail!. Return false.";
    }
    std::lock_guard<std::mutex> lock(m_PrintMutex);
    m_printCache.Drop();
    return false;
}

bool SysConfigManager::IsOwnFile(const std::u16string& wstrFolderPath, const std::u16string& wstrConfigFileName) const {
    return wstrFolderPath == m_wstrFolderPath && wstrConfigFileName == m_wstrConfigFileName;
}

bool SysConfigManager::IsOwnFileChanged(bool bFull) const {
    return m_freshness.IsChanged(bFull);
}

bool SysConfigManager::ReloadIfChanged(bool bFull) {
    if (!IsOwnFileChanged(bFull)) return false;
    ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"system_config.cfg was replaced by another writer, reloading.";
    // A file that no longer reads keeps the document; one that no longer
    // parses leaves the store not ready, so nothing is saved over it.
    (void)loadFile(m_wstrFolderPath, m_wstrConfigFileName);
    return true;
}

size_t SysConfigManager::RemoveStaleTempFiles(std::chrono::system_clock::time_point tpStarted) const {
    try {
        return StoreFile::RemoveStaleTempFiles(StoreFile::BuildPath(m_wstrFolderPath, m_wstrConfigFileName), tpStarted);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

std::u16string SysConfigManager::OwnLockPath() const {
    return StoreFile::LockPath(StoreFile::BuildPath(m_wstrFolderPath, m_wstrConfigFileName));
}

int32_t SysConfigManager::ImportConfig(ORVA_DataHandleWrapper* pParam) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"SysConfigManager::ImportConfig");
    int32_t iStatus = ORVA_E_IMPORT_NAME;
    if (HasMessageNamed(pParam, ID_DATA_CONFIG_PARAM_IMPORT)) {
        std::u16string wstrFolderPath;
        // A missing folder item leaves the folder empty: the working folder.
        (void)GetMsgWString(*pParam, ID_DATA_CONFIG_FOLDER_PATH, wstrFolderPath);
        if (Reload(wstrFolderPath)) {
            iStatus = ORVA_S_IMPORT_DONE;
        } else {
            // Back to the own file; readiness tells how that went.
            (void)Reload(m_wstrFolderPath);
            iStatus = ORVA_E_IMPORT_FAILED;
        }
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"SysConfigManager::ImportConfig") << u"aStatus = " << iStatus;
    return iStatus;
}

int32_t SysConfigManager::ExportConfig(ORVA_DataHandleWrapper* pParam) const {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"SysConfigManager::ExportConfig");
    int32_t iStatus = ORVA_E_EXPORT_NAME;
    if (HasMessageNamed(pParam, ID_DATA_CONFIG_PARAM_EXPORT)) {
        std::u16string wstrFolderPath;
        (void)GetMsgWString(*pParam, ID_DATA_CONFIG_FOLDER_PATH, wstrFolderPath); // missing: the working folder
        iStatus = saveFile(wstrFolderPath, kDefaultFileName, true) ? ORVA_S_EXPORT_DONE : ORVA_E_EXPORT_FAILED;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"SysConfigManager::ExportConfig") << u"aStatus = " << iStatus;
    return iStatus;
}
