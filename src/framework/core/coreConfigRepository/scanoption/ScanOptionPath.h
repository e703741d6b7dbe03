// ScanOptionPath.h - where a scan option or option container lives in a
// "scan_options.cfg" document, and the walk that finds it.
//
// The document:
//   <ScanOptionManager>
//     <DefaultOptions><Name>text</Name>...</DefaultOptions>          global defaults
//     <ProductOptions value="P">
//       <DefaultOptions><Name>text</Name>...</DefaultOptions>        defaults of P
//       <ContextOptions value="C"><Name>text</Name>...</ContextOptions>  context C of P
//     </ProductOptions>...
//   </ScanOptionManager>
//
// A path names one level and, for an option, its name; it is what
// "/ScanOptionManager/ProductOptions[@value='P']/ContextOptions[@value='C']/N"
// and its sibling templates select, but the IDs and the name stay data: the
// walk compares element names and "value" attributes byte for byte and never
// builds or evaluates an expression, so no ID or name can make it select
// other nodes.
//
// Rules that keep the answers of the path templates:
//  1. A product or context ID holding an apostrophe cannot be placed into
//     the template's string literal, so a path that needs it selects nothing.
//  2. A name that is not an XML element name (IsXmlElementName) selects
//     nothing. An empty name addresses the container itself.
//  3. A product ID that is not valid UTF-16, a context ID that is not valid
//     UTF-8, and an ID holding a NUL character (whose text would end there
//     and name another element) select nothing.
//  4. Every top-level "ScanOptionManager" element is searched, and every
//     container of the path's level (duplicates included), in document
//     order.
#ifndef ORVA_SCAN_OPTION_PATH_H
#define ORVA_SCAN_OPTION_PATH_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

// Element and attribute names of the document.
extern const char kScanOptionRootName[];       // "ScanOptionManager"
extern const char kScanOptionDefaultsName[];   // "DefaultOptions"
extern const char kScanOptionProductName[];    // "ProductOptions"
extern const char kScanOptionContextName[];    // "ContextOptions"
extern const char kScanOptionValueAttribute[]; // "value"

struct ScanOptionPath {
    enum class Level {
        Root,            // the root element (no name)
        GlobalDefaults,  // the global DefaultOptions, or option N in it
        Product,         // the ProductOptions of P (no name)
        ProductDefaults, // the DefaultOptions of P, or option N in it
        Context,         // the ContextOptions C of P, or option N in it
    };

    Level eLevel = Level::Root;
    std::u16string wstrProductID; // Product, ProductDefaults, Context
    std::string strContextID;     // Context: UTF-8, exactly as it arrived
    std::u16string wstrName;      // empty: the container itself

    static ScanOptionPath RootPath() { return ScanOptionPath{}; }
    static ScanOptionPath GlobalDefault(const std::u16string& wstrName = std::u16string()) {
        return ScanOptionPath{Level::GlobalDefaults, std::u16string(), std::string(), wstrName};
    }
    static ScanOptionPath ProductPath(const std::u16string& wstrProductID) {
        return ScanOptionPath{Level::Product, wstrProductID, std::string(), std::u16string()};
    }
    static ScanOptionPath ProductDefault(const std::u16string& wstrProductID,
                                         const std::u16string& wstrName = std::u16string()) {
        return ScanOptionPath{Level::ProductDefaults, wstrProductID, std::string(), wstrName};
    }
    static ScanOptionPath ContextOption(const std::u16string& wstrProductID, const std::string& strContextID,
                                        const std::u16string& wstrName = std::u16string()) {
        return ScanOptionPath{Level::Context, wstrProductID, strContextID, wstrName};
    }

    // The same path without the name: the container of an option (a
    // container path is returned as it is).
    [[nodiscard]] ScanOptionPath Container() const {
        ScanOptionPath container = *this;
        container.wstrName.clear();
        return container;
    }
    [[nodiscard]] bool IsOption() const { return !wstrName.empty(); }
};

// A path in the document's own text: UTF-8 IDs and name, checked against
// rules 1 to 3.
struct ResolvedScanOptionPath {
    ScanOptionPath::Level eLevel = ScanOptionPath::Level::Root;
    std::string strProductID;
    std::string strContextID;
    std::string strName; // empty: the container
};

// Converts and checks the path. false when it can select nothing (rules 1
// to 3, a name at the Root or Product level). Throws std::bad_alloc.
[[nodiscard]] bool ResolveScanOptionPath(const ScanOptionPath& path, ResolvedScanOptionPath& resolved);

// The children of each container by name, and the product and context
// containers by their "value" attribute, in document order, so that a lookup
// costs the matches, not a walk over every sibling (the global defaults of a
// large store hold tens of thousands of options; a store may hold hundreds
// of products, each with many contexts). A container's entry is built at its
// first lookup.
//
// Invariant: every entry describes the document as it is. The owner calls
// Clear whenever it takes its document lock exclusively, before it changes
// anything, so no entry outlives a change of the nodes it names.
// Thread safety: lookups under the owner's shared lock may build entries
// concurrently; m_mutex guards m_containers and m_keyed.
class ScanOptionNameIndex {
public:
    ScanOptionNameIndex() = default;
    ScanOptionNameIndex(const ScanOptionNameIndex&) = delete;
    ScanOptionNameIndex& operator=(const ScanOptionNameIndex&) = delete;

    // Appends the children of container named strName (elements only, in
    // document order) until vecNodes holds uiLimit; true when it does.
    // Throws std::bad_alloc (the index is then left without that entry).
    bool Collect(const pugi::xml_node& container, const std::string& strName, std::vector<pugi::xml_node>& vecNodes,
                 size_t uiLimit);
    // Replaces vecNodes with the children of parent that
    // IsScanOptionElementWithValue(child, pszName, strValue) accepts, in
    // document order. pszName is one of the constant names below (entries
    // are kept per parent and name pointer). Throws std::bad_alloc.
    void CollectKeyed(const pugi::xml_node& parent, const char* pszName, const std::string& strValue,
                      std::vector<pugi::xml_node>& vecNodes);
    // Forgets every entry. REQUIRES: the owner's document lock is held
    // exclusively.
    void Clear() noexcept;

private:
    using Names = std::unordered_map<std::string, std::vector<pugi::xml_node>>;
    struct KeyedHash {
        size_t operator()(const std::pair<const void*, const char*>& key) const noexcept {
            return std::hash<const void*>()(key.first) * 31 + std::hash<const void*>()(key.second);
        }
    };
    std::mutex m_mutex;
    std::unordered_map<const void*, Names> m_containers; // by the container's node
    // by the parent's node and the element name: value attribute -> elements
    std::unordered_map<std::pair<const void*, const char*>, Names, KeyedHash> m_keyed;
};

// Clears vecNodes, then appends the elements the path selects in pDoc, in
// document order, at most uiLimit of them. Nothing for a null document. With
// pIndex, options are found through it instead of a walk over each
// container (the same nodes in the same order). Throws std::bad_alloc.
void SelectScanOptionNodes(const pugi::xml_document* pDoc, const ResolvedScanOptionPath& path,
                           std::vector<pugi::xml_node>& vecNodes, size_t uiLimit = SIZE_MAX,
                           ScanOptionNameIndex* pIndex = nullptr);

// The first element the path selects, or an empty node. Throws
// std::bad_alloc.
[[nodiscard]] pugi::xml_node FirstScanOptionNode(const pugi::xml_document* pDoc, const ResolvedScanOptionPath& path);

// Whether node is an element named pszName.
[[nodiscard]] bool IsScanOptionElement(const pugi::xml_node& node, const char* pszName);

// Whether node is an element named pszName whose "value" attribute is
// strValue byte for byte.
[[nodiscard]] bool IsScanOptionElementWithValue(const pugi::xml_node& node, const char* pszName,
                                                const std::string& strValue);

#endif // ORVA_SCAN_OPTION_PATH_H
