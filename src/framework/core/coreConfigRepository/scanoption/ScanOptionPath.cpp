// ScanOptionPath.cpp - see ScanOptionPath.h.
#include "scanoption/ScanOptionPath.h"

#include <cstring>

#include "OrvaResult.h"
#include "store/XmlPathLookup.h"
#include "util_TextConvert.h"

const char kScanOptionRootName[] = "ScanOptionManager";
// Global defaults and product defaults share this element name. Only the parent tells them apart:
// directly under the root it holds the global ones, inside a product element that product's.
const char kScanOptionDefaultsName[] = "DefaultOptions";
const char kScanOptionProductName[] = "ProductOptions";
const char kScanOptionContextName[] = "ContextOptions";
const char kScanOptionValueAttribute[] = "value";

// The type test keeps out comments, text and the empty node. The name comparison is exact, so a
// difference in case is no match.
bool IsScanOptionElement(const pugi::xml_node& node, const char* pszName) {
    return node.type() == pugi::node_element && std::strcmp(node.name(), pszName) == 0;
}

// An element without the attribute never matches, not even for an empty strValue, while one with
// value="" matches exactly that. The length is compared before the bytes, so memcmp stays within
// both texts.
bool IsScanOptionElementWithValue(const pugi::xml_node& node, const char* pszName, const std::string& strValue) {
    if (!IsScanOptionElement(node, pszName)) return false;
    const pugi::xml_attribute attribute = node.attribute(kScanOptionValueAttribute);
    // A value holding a NUL byte can never equal an attribute's text.
    return attribute && strValue.size() == std::strlen(attribute.value()) &&
           std::memcmp(strValue.data(), attribute.value(), strValue.size()) == 0;
}

// Checks a path and converts its parts to the UTF-8 that the tree is compared with. Use resolved
// only after true: a failure can leave it partly filled, for example with strName set and the
// product ID refused.
bool ResolveScanOptionPath(const ScanOptionPath& path, ResolvedScanOptionPath& resolved) {
    using Level = ScanOptionPath::Level;
    resolved = ResolvedScanOptionPath();
    resolved.eLevel = path.eLevel;
    const bool bNeedsProduct = path.eLevel == Level::Product || path.eLevel == Level::ProductDefaults ||
                               path.eLevel == Level::Context;
    const bool bTakesName = path.eLevel == Level::GlobalDefaults || path.eLevel == Level::ProductDefaults ||
                            path.eLevel == Level::Context;
    // Root and Product select the element itself, so a name there is an error. At the three other
    // levels an empty name is valid and selects the container instead of an option.
    if (!bTakesName && !path.wstrName.empty()) return false;
    if (!path.wstrName.empty()) {
        if (!IsXmlElementName(path.wstrName) || OrvaFailed(WideToUtf8(path.wstrName, resolved.strName)))
            return false;
    }
    // IDs the level doesn't use are not checked and stay empty in resolved.
    if (bNeedsProduct) {
        // A NUL would end the converted text early and name another product.
        if (path.wstrProductID.find_first_of(std::u16string(u"'\0", 2)) != std::u16string::npos) return false;
        if (OrvaFailed(WideToUtf8(path.wstrProductID, resolved.strProductID))) return false;
    }
    if (path.eLevel == Level::Context) {
        // The explicit length 2 puts the NUL into the searched set; built from the bare literal,
        // the string would end after the apostrophe.
        if (path.strContextID.find_first_of(std::string("'\0", 2)) != std::string::npos) return false;
        // Only text that converts to wide text and back can be placed.
        std::u16string wstrContextID;
        // The wide text is thrown away, as the conversion serves only as a check. Lookups compare
        // the original bytes.
        if (OrvaFailed(NarrowToWide(path.strContextID, wstrContextID, CP_UTF8))) return false;
        resolved.strContextID = path.strContextID;
    }
    return true;
}

namespace {

// Appends the container itself (empty name) or its children named strName.
// Returns true when the limit is reached.
bool CollectIn(const pugi::xml_node& container, const std::string& strName, std::vector<pugi::xml_node>& vecNodes,
               size_t uiLimit, ScanOptionNameIndex* pIndex) {
    // An empty name is never looked up as an option; the container counts as one result towards
    // the limit.
    if (strName.empty()) {
        vecNodes.push_back(container);
        return vecNodes.size() >= uiLimit;
    }
    // Both ways yield the same nodes in the same order, because the index lists are filled in
    // document order.
    if (pIndex != nullptr) return pIndex->Collect(container, strName, vecNodes, uiLimit);
    for (pugi::xml_node option = container.first_child(); option; option = option.next_sibling()) {
        if (!IsScanOptionElement(option, strName.c_str())) continue;
        vecNodes.push_back(option);
        if (vecNodes.size() >= uiLimit) return true;
    }
    return false;
}

} // namespace

// Appends to vecNodes, so uiLimit counts the nodes from earlier containers too. The first request
// for a container lists all its element children by name: children A, B, A give A two nodes and B
// one, and later requests skip the walk. False means only that the limit was not reached, not that
// nothing was found.
bool ScanOptionNameIndex::Collect(const pugi::xml_node& container, const std::string& strName,
                                  std::vector<pugi::xml_node>& vecNodes, size_t uiLimit) {
    // Held while building and while reading, since lookups sharing the store's lock can get here
    // at the same time.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto itContainer = m_containers.find(container.internal_object());
    if (itContainer == m_containers.end()) {
        Names names;
        for (pugi::xml_node option = container.first_child(); option; option = option.next_sibling())
            if (option.type() == pugi::node_element) names[option.name()].push_back(option);
        itContainer = m_containers.emplace(container.internal_object(), std::move(names)).first;
    }
    auto itName = itContainer->second.find(strName);
    if (itName == itContainer->second.end()) return false;
    for (const pugi::xml_node& option : itName->second) {
        vecNodes.push_back(option);
        if (vecNodes.size() >= uiLimit) return true;
    }
    return false;
}

// Unlike Collect, this replaces the contents of vecNodes and has no limit. Several children with
// the same value are all returned, in document order.
void ScanOptionNameIndex::CollectKeyed(const pugi::xml_node& parent, const char* pszName,
                                       const std::string& strValue, std::vector<pugi::xml_node>& vecNodes) {
    vecNodes.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The key holds the pointer pszName, not a copy of its text, so the name must outlive the
    // entry. The callers here pass the constants above.
    const std::pair<const void*, const char*> key(parent.internal_object(), pszName);
    auto itParent = m_keyed.find(key);
    if (itParent == m_keyed.end()) {
        Names values;
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (!IsScanOptionElement(child, pszName)) continue;
            const pugi::xml_attribute attribute = child.attribute(kScanOptionValueAttribute);
            // Children without the attribute are left out, which agrees with
            // IsScanOptionElementWithValue.
            if (attribute) values[attribute.value()].push_back(child);
        }
        itParent = m_keyed.emplace(key, std::move(values)).first;
    }
    // A value holding a NUL byte can never equal an attribute's text.
    if (strValue.find('\0') != std::string::npos) return;
    auto itValue = itParent->second.find(strValue);
    if (itValue != itParent->second.end()) vecNodes = itValue->second;
}

// Entries are keyed by node address and hold node handles, so they must go before the document
// changes. Otherwise a lookup could return a removed node, or find an old list under an address
// reused for a new one.
void ScanOptionNameIndex::Clear() noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_containers.clear();
    m_keyed.clear();
}

namespace {

// The path's containers below a product element, in document order:
// appends their option nodes (or the containers themselves). true when the
// limit is reached.
bool CollectInProduct(const pugi::xml_node& product, const ResolvedScanOptionPath& path,
                      std::vector<pugi::xml_node>& vecNodes, size_t uiLimit, ScanOptionNameIndex* pIndex) {
    using Level = ScanOptionPath::Level;
    // The containers are gathered without a limit because uiLimit applies to the options in them.
    // With a limit of 1 and two matching containers, of which only the second holds the option,
    // stopping at the first container would miss it.
    if (pIndex != nullptr) {
        std::vector<pugi::xml_node> vecContainers;
        if (path.eLevel == Level::ProductDefaults)
            (void)pIndex->Collect(product, kScanOptionDefaultsName, vecContainers, SIZE_MAX); // no limit: all of them
        else
            pIndex->CollectKeyed(product, kScanOptionContextName, path.strContextID, vecContainers);
        for (const pugi::xml_node& container : vecContainers)
            if (CollectIn(container, path.strName, vecNodes, uiLimit, pIndex)) return true;
        return false;
    }
    for (pugi::xml_node container = product.first_child(); container; container = container.next_sibling()) {
        // Everything but ProductDefaults is treated as Context here; SelectScanOptionNodes handles
        // the other levels before it calls this.
        const bool bMatch = path.eLevel == Level::ProductDefaults
                                ? IsScanOptionElement(container, kScanOptionDefaultsName)
                                : IsScanOptionElementWithValue(container, kScanOptionContextName, path.strContextID);
        if (bMatch && CollectIn(container, path.strName, vecNodes, uiLimit, pIndex)) return true;
    }
    return false;
}

} // namespace

// Walks down from the top-level elements and stops once uiLimit nodes are found. Repeated roots,
// products and containers are all searched, so results can come from several of them, in document
// order.
void SelectScanOptionNodes(const pugi::xml_document* pDoc, const ResolvedScanOptionPath& path,
                           std::vector<pugi::xml_node>& vecNodes, size_t uiLimit, ScanOptionNameIndex* pIndex) {
    using Level = ScanOptionPath::Level;
    vecNodes.clear();
    // The zero limit has to be caught here, as the loops below test the limit only after adding a
    // node.
    if (pDoc == nullptr || uiLimit == 0) return;
    for (pugi::xml_node root = pDoc->first_child(); root; root = root.next_sibling()) {
        if (!IsScanOptionElement(root, kScanOptionRootName)) continue;
        if (path.eLevel == Level::Root) {
            vecNodes.push_back(root);
            if (vecNodes.size() >= uiLimit) return;
            continue;
        }
        if (path.eLevel == Level::GlobalDefaults) {
            if (pIndex != nullptr) {
                std::vector<pugi::xml_node> vecContainers;
                (void)pIndex->Collect(root, kScanOptionDefaultsName, vecContainers, SIZE_MAX); // no limit: all
                for (const pugi::xml_node& container : vecContainers)
                    if (CollectIn(container, path.strName, vecNodes, uiLimit, pIndex)) return;
                continue;
            }
            for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
                if (IsScanOptionElement(child, kScanOptionDefaultsName) &&
                    CollectIn(child, path.strName, vecNodes, uiLimit, pIndex))
                    return;
            continue;
        }
        // Every matching product is gathered, even for a limit of 1, since the first may lack the
        // wanted container or option.
        std::vector<pugi::xml_node> vecProducts;
        if (pIndex != nullptr) {
            pIndex->CollectKeyed(root, kScanOptionProductName, path.strProductID, vecProducts);
        } else {
            for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
                if (IsScanOptionElementWithValue(child, kScanOptionProductName, path.strProductID))
                    vecProducts.push_back(child);
        }
        for (const pugi::xml_node& product : vecProducts) {
            if (path.eLevel == Level::Product) {
                vecNodes.push_back(product);
                if (vecNodes.size() >= uiLimit) return;
                continue;
            }
            if (CollectInProduct(product, path, vecNodes, uiLimit, pIndex)) return;
        }
    }
}

// Gives the empty node, which tests false, when nothing matches. No index is passed, so the result
// comes from the tree as it stands, even between two changes.
pugi::xml_node FirstScanOptionNode(const pugi::xml_document* pDoc, const ResolvedScanOptionPath& path) {
    std::vector<pugi::xml_node> vecNodes;
    SelectScanOptionNodes(pDoc, path, vecNodes, 1);
    return vecNodes.empty() ? pugi::xml_node() : vecNodes.front();
}
