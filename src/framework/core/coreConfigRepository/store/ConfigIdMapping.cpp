// ConfigIdMapping.cpp - loading and lookups of the configuration ID mapping.
//
// Invariants:
//  1. A published object (g_pIdMap / g_pStrMap not null) is never written
//     again; its tables are read without a lock.
//  2. An object is published only after its load finished, under its mutex,
//     with release order; readers load the pointer with acquire order.
//  3. A document that the parser rejects yields no items: pugixml keeps the
//     part it built before the error, and that part is dropped.
#include "store/ConfigIdMapping.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include <pugixml.hpp>

#include "LogRecord.h"
#include "OsCodePage.h"
#include "OsFile.h"
#include "store/MappingItems.h"
#include "store/StoreFile.h"

namespace {

const char16_t kSource[] = u"ConfigIdMapping";
const char16_t* const kMappingFileNames[] = {u"id_mapping.data", u"id_mapping.xml"};

// Creation locks are plain globals so that they exist before any dynamic
// initialisation of a caller; std::mutex's constructor is constexpr.
std::mutex g_IdMapMutex;
std::atomic<OrvaConfigIdMap*> g_pIdMap{nullptr};
std::mutex g_StrMapMutex;
std::atomic<OrvaConfigStrMap*> g_pStrMap{nullptr};

// Frees the objects when the library is unloaded (or the process ends), so
// that an unloaded plug-in leaves nothing behind.
struct MappingReaper {
    ~MappingReaper() {
        delete g_pIdMap.exchange(nullptr);
        delete g_pStrMap.exchange(nullptr);
    }
} g_MappingReaper;

std::u16string NameOfPath(const std::u16string& wstrPath) {
    size_t uiPos = wstrPath.rfind(u'\\');
    return uiPos == std::u16string::npos ? wstrPath : wstrPath.substr(uiPos + 1);
}

template <typename TKey>
struct MapKey;
template <>
struct MapKey<uint32_t> {
    static uint32_t Of(uint32_t uiID, const std::u16string&) { return uiID; }
};
template <>
struct MapKey<std::u16string> {
    static const std::u16string& Of(uint32_t, const std::u16string& wstrText) { return wstrText; }
};

// The exception that ends a load when the parser ran out of memory (pugixml
// reports that as a status, not by throwing).
struct ParserOutOfMemory : std::exception {};

} // namespace

bool ConfigMappingPathIsUtf8(const char* pText, size_t uiLength) {
    if (uiLength > 0x7FFFFFFF) return false;
    size_t i = 0;
    while (i < uiLength && static_cast<unsigned char>(pText[i]) < 0x80) ++i;
    if (i == uiLength) return true; // ASCII: every mapping shipped so far
    return OsMultiByteToWideChar(CP_UTF8, pText, static_cast<int>(uiLength), nullptr, 0) > 0;
}

std::u16string ConfigMappingWidePath(const char* pText, size_t uiLength) {
    std::u16string wstrOut;
    size_t i = 0;
    while (i < uiLength && static_cast<unsigned char>(pText[i]) < 0x80) ++i;
    if (i == uiLength) {
        wstrOut.assign(pText, pText + uiLength); // ASCII widens unit for unit
        return wstrOut;
    }
    const int iLength = static_cast<int>(uiLength);
    const int iWide = OsMultiByteToWideChar(CP_UTF8, pText, iLength, nullptr, 0);
    if (iWide <= 0) return wstrOut;
    wstrOut.resize(static_cast<size_t>(iWide));
    if (OsMultiByteToWideChar(CP_UTF8, pText, iLength, &wstrOut[0], iWide) != iWide) wstrOut.clear();
    return wstrOut;
}

bool ParseConfigMappingId(const char* pszText, uint32_t& uiID) {
    if (pszText == nullptr) return false;
    bool bNegative = false;
    if (*pszText == '+' || *pszText == '-') {
        bNegative = *pszText == '-';
        ++pszText;
    }
    if (*pszText == '\0') return false;
    uint64_t ullValue = 0;
    for (; *pszText != '\0'; ++pszText) {
        if (*pszText < '0' || *pszText > '9') return false;
        ullValue = ullValue * 10 + static_cast<uint64_t>(*pszText - '0');
        if (ullValue > 0xFFFFFFFFull) return false;
    }
    uint32_t uiValue = static_cast<uint32_t>(ullValue);
    uiID = bNegative ? static_cast<uint32_t>(0u - uiValue) : uiValue;
    return true;
}

template <typename TKey>
bool OrvaConfigMapBase<TKey>::LoadFromFolder(const std::u16string& wstrFolder) {
    try {
        std::u16string wstrFile;
        for (const char16_t* pwszName : kMappingFileNames) {
            std::u16string wstrCandidate = wstrFolder.empty() ? std::u16string(pwszName)
                                                              : wstrFolder + u"\\" + pwszName;
            if (OsAccess(wstrCandidate, 0) == 0) {
                wstrFile.swap(wstrCandidate);
                break;
            }
        }
        if (wstrFile.empty()) return loaded;
        std::string strText;
        {
            // The mapping is plain text; a damaged one writes no parse record.
            const StoreFile file(StoreFileFormat{/*bEncrypted=*/false, /*pszRootName=*/nullptr,
                                                 /*bDeclaration=*/false, LOG_MODULE_CCR, kSource, nullptr, nullptr});
            if (file.Read(wstrFile, strText) != CfgReadResult::Ok) return loaded;
        }

        // The bytes are read as they are, in place (the kept paths are
        // copied out before text and document go); a file saved as UTF-16/32
        // with a byte order mark is read too. A document that is not
        // well-formed, nests too deeply or has no root element yields no
        // items.
        pugi::xml_document doc;
        std::vector<MappingItemText> vecTexts;
        if (ReadMappingItems(strText, doc, vecTexts) == MappingRead::OutOfMemory) throw ParserOutOfMemory();
        loaded = true;

        // The kept paths take less room than the file (no markup, no ids).
        m_strPaths.reserve(strText.size() / 2);
        m_vecItems.reserve(vecTexts.size());
        for (const MappingItemText& item : vecTexts) {
            uint32_t uiID = 0;
            if (!ParseConfigMappingId(item.pszID, uiID)) {
                ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"invalid configuration mapping id = " << item.pszID;
                continue;
            }
            const size_t uiLength = std::strlen(item.pszPath);
            if (!ConfigMappingPathIsUtf8(item.pszPath, uiLength)) {
                // A path that is not UTF-8 could never match a store entry;
                // the item is dropped rather than stored garbled.
                ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"invalid configuration mapping path, id = " << item.pszID;
                continue;
            }
            m_vecItems.push_back(Item{uiID, static_cast<uint32_t>(uiLength), m_strPaths.size()});
            m_strPaths.append(item.pszPath, uiLength);
        }
        m_strPaths.shrink_to_fit();
        m_vecItems.shrink_to_fit();
    } catch (...) {
        ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"id_mapping.xml parse failed.";
        m_vecItems.clear();
        m_strPaths.clear();
        loaded = false;
    }
    return loaded;
}

template <typename TKey>
std::u16string OrvaConfigMapBase<TKey>::PathOf(const Item& item) const {
    return ConfigMappingWidePath(m_strPaths.data() + item.uiOffset, item.uiLength);
}

template <typename TKey>
void OrvaConfigMapBase<TKey>::BuildTables() const {
    try {
        Table pathTable, nameTable;
        for (const Item& item : m_vecItems) {
            std::u16string wstrPath = PathOf(item);
            std::u16string wstrName = NameOfPath(wstrPath);
            TKey pathKey = MapKey<TKey>::Of(item.uiID, wstrPath);
            TKey nameKey = MapKey<TKey>::Of(item.uiID, wstrName);
            // In ascending key order (OrvaConfigIdMap's items, and shipped
            // mappings by path) the place is at the end: a linear build.
            auto put = [](Table& table, TKey key, OrvaConfigMapEntry entry) {
                if (table.empty() || table.rbegin()->first < key)
                    table.emplace_hint(table.end(), std::move(key), std::move(entry));
                else
                    table[std::move(key)] = std::move(entry); // the later item wins
            };
            put(pathTable, std::move(pathKey), OrvaConfigMapEntry{item.uiID, std::move(wstrPath)});
            put(nameTable, std::move(nameKey), OrvaConfigMapEntry{item.uiID, std::move(wstrName)});
        }
        m_PathTable.swap(pathTable);
        m_NameTable.swap(nameTable);
    } catch (...) {
        ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"id_mapping.xml parse failed.";
    }
}

template <typename TKey>
const typename OrvaConfigMapBase<TKey>::Table& OrvaConfigMapBase<TKey>::PathTable() const {
    std::call_once(m_TablesOnce, [this] { BuildTables(); });
    return m_PathTable;
}

template <typename TKey>
const typename OrvaConfigMapBase<TKey>::Table& OrvaConfigMapBase<TKey>::NameTable() const {
    std::call_once(m_TablesOnce, [this] { BuildTables(); });
    return m_NameTable;
}

template class OrvaConfigMapBase<uint32_t>;
template class OrvaConfigMapBase<std::u16string>;

bool OrvaConfigIdMap::LoadFromFolder(const std::u16string& wstrFolder) {
    const bool bLoaded = OrvaConfigMapBase<uint32_t>::LoadFromFolder(wstrFolder);
    SortItems();
    return bLoaded;
}

void OrvaConfigIdMap::SortItems() {
    // Shipped mappings list their items in ascending ID already: then this
    // is one pass. Otherwise a stable sort keeps file order within an ID,
    // and the last of each run is the item that wins.
    const auto byID = [](const Item& a, const Item& b) { return a.uiID < b.uiID; };
    bool bStrictlyAscending = true;
    for (size_t i = 1; i < m_vecItems.size() && bStrictlyAscending; ++i)
        bStrictlyAscending = m_vecItems[i - 1].uiID < m_vecItems[i].uiID;
    if (bStrictlyAscending) return;
    std::stable_sort(m_vecItems.begin(), m_vecItems.end(), byID);
    size_t uiKept = 0;
    for (size_t i = 0; i < m_vecItems.size(); ++i) {
        if (i + 1 < m_vecItems.size() && m_vecItems[i + 1].uiID == m_vecItems[i].uiID) continue;
        m_vecItems[uiKept++] = m_vecItems[i];
    }
    m_vecItems.resize(uiKept);
}

const OrvaConfigIdMap::Item* OrvaConfigIdMap::FindLoaded(uint32_t uiConfigID) const {
    auto it = std::lower_bound(m_vecItems.begin(), m_vecItems.end(), uiConfigID,
                               [](const Item& item, uint32_t uiID) { return item.uiID < uiID; });
    return it != m_vecItems.end() && it->uiID == uiConfigID ? &*it : nullptr;
}

std::u16string OrvaConfigIdMap::FindPath(uint32_t uiConfigID) const {
    const Item* pItem = FindLoaded(uiConfigID);
    return pItem != nullptr ? PathOf(*pItem) : std::u16string();
}

bool OrvaConfigIdMap::IndexItems() const {
    try {
        std::vector<OrvaConfigItem> vecItems;
        vecItems.reserve(m_vecItems.size());
        for (const Item& loaded : m_vecItems) {
            if (loaded.uiLength == 0) continue; // never found, as GetConfigPathById
            OrvaConfigItem item;
            item.id = loaded.uiID;
            item.path = PathOf(loaded);
            if (item.path.empty()) continue;
            const size_t uiPos = item.path.find(u'\\');
            item.bSplits = uiPos != std::u16string::npos;
            if (item.bSplits) {
                item.group.assign(item.path, 0, uiPos);
                item.name.assign(item.path, uiPos + 1, std::u16string::npos);
            }
            vecItems.push_back(std::move(item));
        }
        std::vector<uint32_t> vecIDs;
        vecIDs.reserve(vecItems.size());
        for (const OrvaConfigItem& item : vecItems) vecIDs.push_back(item.id);
        m_Items.swap(vecItems);
        m_ItemIDs.swap(vecIDs);
        return true;
    } catch (...) {
        m_Items.clear();
        m_ItemIDs.clear();
        return false;
    }
}

const OrvaConfigItem* OrvaConfigIdMap::FindItem(uint32_t uiConfigID) const noexcept {
    // Built at the first lookup, not at the load: a process that asks one
    // path (a direct export: one lookup and gone) never pays for converting
    // and splitting every path.
    try {
        std::call_once(m_IndexOnce, [this] {
            if (!IndexItems()) ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"id_mapping.xml parse failed.";
        });
    } catch (...) {
        return nullptr; // the index could not be built; nothing is found
    }
    auto it = std::lower_bound(m_ItemIDs.begin(), m_ItemIDs.end(), uiConfigID);
    return it != m_ItemIDs.end() && *it == uiConfigID ? &m_Items[static_cast<size_t>(it - m_ItemIDs.begin())] : nullptr;
}

OrvaConfigIdMap* OrvaConfigIdMap::Instance(const std::u16string& wstrFolder) {
    OrvaConfigIdMap* pMap = g_pIdMap.load(std::memory_order_acquire);
    if (pMap != nullptr) return pMap;
    std::lock_guard<std::mutex> lock(g_IdMapMutex);
    pMap = g_pIdMap.load(std::memory_order_relaxed);
    if (pMap != nullptr) return pMap;
    pMap = new (std::nothrow) OrvaConfigIdMap();
    if (pMap == nullptr) return nullptr;
    (void)pMap->LoadFromFolder(wstrFolder); // kept in `loaded`, which callers read
    g_pIdMap.store(pMap, std::memory_order_release);
    return pMap;
}

OrvaConfigStrMap* OrvaConfigStrMap::Instance() {
    OrvaConfigStrMap* pMap = g_pStrMap.load(std::memory_order_acquire);
    if (pMap != nullptr) return pMap;
    std::lock_guard<std::mutex> lock(g_StrMapMutex);
    pMap = g_pStrMap.load(std::memory_order_relaxed);
    if (pMap != nullptr) return pMap;
    pMap = new (std::nothrow) OrvaConfigStrMap();
    if (pMap == nullptr) return nullptr;
    (void)pMap->LoadFromFolder(u".\\"); // kept in `loaded`, which callers read
    g_pStrMap.store(pMap, std::memory_order_release);
    return pMap;
}

bool GetConfigPathById(uint32_t uiConfigID, std::u16string& wstrPath) {
    try {
        wstrPath.clear();
        OrvaConfigIdMap* pMap = OrvaConfigIdMap::Instance(u".\\");
        if (pMap == nullptr) return false;
        if (const OrvaConfigItem* pItem = pMap->FindItem(uiConfigID)) wstrPath = pItem->path;
        return !wstrPath.empty();
    } catch (...) {
        wstrPath.clear();
        return false;
    }
}

ConfigItemLookup FindConfigItemById(uint32_t uiConfigID, const std::u16string** ppGroup,
                                    const std::u16string** ppName) {
    const OrvaConfigIdMap* pMap = OrvaConfigIdMap::Instance(u".\\");
    const OrvaConfigItem* pItem = pMap != nullptr ? pMap->FindItem(uiConfigID) : nullptr;
    if (pItem == nullptr) return ConfigItemLookup::NotMapped;
    if (!pItem->bSplits) return ConfigItemLookup::NoSeparator;
    *ppGroup = &pItem->group;
    *ppName = &pItem->name;
    return ConfigItemLookup::Found;
}

bool SplitConfigPath(const std::u16string& wstrPath, std::u16string& wstrGroup, std::u16string& wstrName) {
    size_t uiPos = wstrPath.find(u'\\');
    if (uiPos == std::u16string::npos) return false;
    try {
        std::u16string wstrNewGroup = wstrPath.substr(0, uiPos);
        std::u16string wstrNewName = wstrPath.substr(uiPos + 1);
        wstrGroup.swap(wstrNewGroup);
        wstrName.swap(wstrNewName);
        return true;
    } catch (...) {
        return false;
    }
}

uint32_t GetConfigIdByName(const char16_t* pwszName) {
    if (pwszName == nullptr) return 0;
    try {
        OrvaConfigStrMap* pMap = OrvaConfigStrMap::Instance();
        if (pMap == nullptr) return 0;
        const auto& table = pMap->NameTable();
        auto it = table.find(std::u16string(pwszName));
        return it == table.end() ? 0 : it->second.id;
    } catch (...) {
        return 0;
    }
}

void OrvaConfigMappingResetForTest() {
    {
        std::lock_guard<std::mutex> lock(g_IdMapMutex);
        delete g_pIdMap.exchange(nullptr);
    }
    std::lock_guard<std::mutex> lock(g_StrMapMutex);
    delete g_pStrMap.exchange(nullptr);
}
