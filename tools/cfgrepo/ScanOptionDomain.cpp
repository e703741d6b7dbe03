// ScanOptionDomain.cpp - the scan option domain (see ScanOptionDomain.h).
#include "ScanOptionDomain.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "CfgFileReader.h"
#include "ConfigDomain.h"
#include "ToolText.h"
#include "module/ConfigRepositoryIds.h"
#include "sysconfig/SysConfigManager.h"

namespace cfgrepo {

namespace {

// Reads the scan option store straight from its file and turns the command line's choice of level
// into the context record that a command carries. The readers share one loading helper, then walk
// the parsed tree: global defaults under the root, and per product its own defaults and its
// contexts. Levels should come from MakeScanLevel, because Record silently cuts an ID that is too
// long. The domain class has no fields, so each read loads the file anew.
constexpr const char* kFile = "scan_options.cfg";
// This limit and the next stay one element short of their fields, so the longest ID still leaves a
// terminator in a zeroed record.
constexpr size_t kContextBytes = sizeof(ORVA_Context::szContextID) - 1;
constexpr size_t kProductUnits = sizeof(ORVA_Context::wszProductID) / sizeof(char16_t) - 1;

// Only the part after the last backslash decides: for "a\b" the name tested is "b", and a name
// without a backslash is tested whole.
bool IsSecretName(const std::string& strName) {
    const size_t uiPos = strName.rfind('\\');
    return SysConfigManager::IsPasswordConfigName(WideOf(uiPos == std::string::npos ? strName
                                                                                       : strName.substr(uiPos + 1)));
}

// The parsed document of the store file; false with strError when it is not
// one.
[[nodiscard]] bool LoadDocument(const std::string& strFolder, pugi::xml_document& doc, bool& bMissing,
                                std::string& strError) {
    // Set only for a file that is not there, so that callers can tell an absent store from an
    // unreadable one; both return false.
    bMissing = false;
    std::string strPlain;
    const CfgReadResult eRead = CfgFileReader::Read(WideOf(strFolder + "/" + kFile), strPlain);
    if (eRead == CfgReadResult::NotFound) {
        bMissing = true;
        strError = std::string("no ") + kFile;
        return false;
    }
    if (eRead != CfgReadResult::Ok) {
        strError = "cannot be read or decrypted";
        return false;
    }
    // load_buffer parses a copy of its own, so doc stays valid after strPlain is gone.
    const pugi::xml_parse_result parsed = doc.load_buffer(strPlain.data(), strPlain.size());
    // The root name is checked as well, because other well-formed XML would parse without an
    // error. An empty document has a null root whose name is "", which fails here too.
    if (!parsed || std::strcmp(doc.document_element().name(), "ScanOptionManager") != 0) {
        strError = "wrong password or damaged file (not a scan option document)";
        return false;
    }
    return true;
}

// Appends one row per option element in document order, duplicates included. The cell order must
// match Columns and the indices TreeText uses.
void AddOptions(const pugi::xml_node& container, const char* pszLevel, const std::string& strProduct,
                const std::string& strContext, std::vector<StoreRow>& vecRows) {
    for (pugi::xml_node option = container.first_child(); option; option = option.next_sibling()) {
        // Text between the elements is a sibling node too and must not become a row.
        if (option.type() != pugi::node_element) continue;
        StoreRow row;
        // The plug-in reads an option's first child when it is text.
        const pugi::xml_node first = option.first_child();
        // An option without children gives a null node, whose type is not pcdata, so its value is
        // shown as empty.
        const std::string strValue = first.type() == pugi::node_pcdata ? first.value() : "";
        row.vecCells = {pszLevel, strProduct, strContext, option.name(), strValue};
        row.bSecret = IsSecretName(option.name());
        vecRows.push_back(std::move(row));
    }
}

// The first element child named pszName whose "value" is strValue (null
// pszAttrValue: the first one without looking at "value").
pugi::xml_node FindChild(const pugi::xml_node& parent, const char* pszName, const std::string* pAttrValue) {
    // The attribute must exist before it is compared: a missing one reads as "", and an empty ID
    // would otherwise match an element that has no "value". A null parent has no children, so the
    // result is then a null node.
    for (pugi::xml_node kid = parent.child(pszName); kid; kid = kid.next_sibling(pszName))
        if (pAttrValue == nullptr || (kid.attribute("value") && *pAttrValue == kid.attribute("value").value()))
            return kid;
    return pugi::xml_node();
}

class CScanOptionDomain final : public IConfigDomain {
public:
    std::string Name() const override { return "scan"; }
    std::string Title() const override { return "scan options"; }
    uint32_t ManagerID() const override { return ORVA_MANAGER_SCAN_OPTION; }
    uint32_t InterfaceID() const override { return 53; }
    uint32_t EventID() const override { return ORVA_EVENT_SCAN_OPTION_CHANGED; }
    std::vector<std::string> StoreFiles() const override { return {kFile}; }
    std::vector<std::string> Columns() const override { return {"level", "product", "context", "name", "value"}; }

    // Flattens the three levels into rows. A failed load leaves the rows empty and puts the reason
    // in strDetail.
    StoreSnapshot ReadStore(const std::string& strFolder, const std::string& strFile) const override {
        StoreSnapshot snapshot;
        std::error_code ec;
        // The error code overload keeps a bad path from throwing. Another file name or an absent
        // file returns the snapshot as constructed.
        if (strFile != kFile || !std::filesystem::is_regular_file(std::filesystem::path(strFolder) / strFile, ec))
            return snapshot;
        pugi::xml_document doc;
        bool bMissing = false;
        if (!LoadDocument(strFolder, doc, bMissing, snapshot.strDetail)) {
            // Missing is still possible after the check above, when the file disappears before it
            // is read.
            snapshot.eState = bMissing ? EStoreState::Missing : EStoreState::Unreadable;
            return snapshot;
        }
        snapshot.eState = EStoreState::Read;
        for (pugi::xml_node kid = doc.document_element().first_child(); kid; kid = kid.next_sibling()) {
            if (std::strcmp(kid.name(), "DefaultOptions") == 0) AddOptions(kid, "global", "", "", snapshot.vecRows);
            if (std::strcmp(kid.name(), "ProductOptions") != 0) continue;
            const std::string strProduct = kid.attribute("value").value();
            // Each ProductOptions element is walked, even when two carry the same ID, whereas
            // ExplainScanOption looks only at the first match.
            for (pugi::xml_node level = kid.first_child(); level; level = level.next_sibling()) {
                if (std::strcmp(level.name(), "DefaultOptions") == 0)
                    AddOptions(level, "product", strProduct, "", snapshot.vecRows);
                else if (std::strcmp(level.name(), "ContextOptions") == 0)
                    AddOptions(level, "context", strProduct, level.attribute("value").value(), snapshot.vecRows);
            }
        }
        return snapshot;
    }

    // Goes through the same checks and the same full load as ReadStore, so a store reported as
    // Read has been decrypted and parsed, not merely found.
    EStoreState ProbeStore(const std::string& strFolder, const std::string& strFile) const override {
        std::error_code ec;
        if (strFile != kFile || !std::filesystem::is_regular_file(std::filesystem::path(strFolder) / strFile, ec))
            return EStoreState::Missing;
        pugi::xml_document doc;
        bool bMissing = false;
        std::string strDetail;
        if (LoadDocument(strFolder, doc, bMissing, strDetail)) return EStoreState::Read;
        return bMissing ? EStoreState::Missing : EStoreState::Unreadable;
    }

    bool IsSecretPath(const std::u16string& wstrPath) const override { return IsSecretName(Utf8(wstrPath)); }

    // Prints a heading only when the group changes from the row before, so it relies on rows of
    // one group standing together, as ReadStore delivers them. Global options are indented by four
    // spaces, product and context options by six, under a product line and a group line.
    std::string TreeText(const StoreSnapshot& snapshot) const override {
        std::string str;
        std::string strLastGroup, strLastProduct;
        for (const StoreRow& row : snapshot.vecRows) {
            const std::string& strLevel = row.vecCells[0];
            std::string strIndent = "    ";
            std::string strGroup;
            if (strLevel == "global") {
                strGroup = "global defaults";
            } else {
                strGroup = "product " + Quoted(row.vecCells[1]);
                if (strGroup != strLastProduct) {
                    str += "  " + strGroup + "\n";
                    strLastProduct = strGroup;
                    // Without this, going from the defaults of product A to those of product B
                    // would print no "defaults" heading, as both groups have the same text.
                    strLastGroup.clear();
                }
                strGroup = strLevel == "product" ? "defaults" : "context " + Quoted(row.vecCells[2]);
                strIndent = "      ";
                strGroup = "  " + strGroup;
            }
            // After global rows the next product row must print its product line again, even for
            // the product printed last.
            if (strLevel == "global") strLastProduct.clear();
            if (strGroup != strLastGroup) {
                str += "  " + strGroup + "\n";
                strLastGroup = strGroup;
            }
            str += strIndent + row.vecCells[3] + " = " + (row.bSecret ? std::string(kMasked) : Quoted(row.Value())) + "\n";
        }
        return str;
    }
};

} // namespace

CFGREPO_REGISTER_DOMAIN(CScanOptionDomain)

const char* LevelWord(EScanLevel eLevel) {
    switch (eLevel) {
    case EScanLevel::Global: return "global";
    case EScanLevel::Product: return "product";
    case EScanLevel::Context: return "context";
    }
    // Reached only by a value that is none of the enumerators.
    return "global";
}

std::string ScanLevel::Describe() const {
    switch (eLevel) {
    case EScanLevel::Global: return "global defaults";
    case EScanLevel::Product: return "defaults of product " + Quoted(strProduct);
    case EScanLevel::Context:
        return "context " + Quoted(strContext) +
               (strProduct.empty() ? std::string(" (no product)") : " of product " + Quoted(strProduct));
    }
    return std::string();
}

// Global and product levels are expressed by a fixed context ID: product "P1" gives "00000001"
// with "P1" in the product field. A context level passes its own ID through. The record starts
// zeroed, so the copies need no terminator of their own.
ORVA_Context ScanLevel::Record() const {
    ORVA_Context context{};
    const std::string strID = eLevel == EScanLevel::Global    ? std::string("00000000")
                              : eLevel == EScanLevel::Product ? std::string("00000001")
                                                              : strContext;
    std::memcpy(context.szContextID, strID.data(), std::min(strID.size(), kContextBytes));
    const std::u16string wstrProduct = WideOf(strProduct);
    // The limit counts UTF-16 units while memcpy takes bytes, hence the multiplication after the
    // cut.
    std::memcpy(context.wszProductID, wstrProduct.data(), std::min(wstrProduct.size(), kProductUnits) * sizeof(char16_t));
    return context;
}

// Checks encoding and lengths first, then derives the level, then looks for contradictions. The
// IDs are stored only at the end, so after false the contents of level must not be used.
bool MakeScanLevel(const std::string& strLevel, const std::string& strProduct, const std::string& strContext,
                   ScanLevel& level, std::string& strError) {
    std::u16string wstr;
    // wstr is only scratch space here; the conversion is run for its verdict, before WideOf is
    // used on the same text.
    if (!Wide(strProduct, wstr) || !Wide(strContext, wstr)) {
        strError = "--product / --context: not valid UTF-8";
        return false;
    }
    // Counted after conversion, since a character outside the basic plane takes two units. The
    // context ID is a byte field and is measured in bytes below.
    if (WideOf(strProduct).size() > kProductUnits) {
        strError = "--product: longer than " + std::to_string(kProductUnits) + " UTF-16 units";
        return false;
    }
    if (strContext.size() > kContextBytes) {
        strError = "--context: longer than " + std::to_string(kContextBytes) + " bytes";
        return false;
    }
    level = ScanLevel();
    // The context wins over the product: "C1" with "P" is the context level, "P" alone the product
    // level, neither the global one.
    level.eLevel = !strContext.empty() ? EScanLevel::Context : !strProduct.empty() ? EScanLevel::Product
                                                                                    : EScanLevel::Global;
    // The level word never changes the result, it only has to agree. "product" together with a
    // context ID fails, because the IDs already mean the context level.
    if (!strLevel.empty()) {
        EScanLevel eAsked;
        if (strLevel == "global") eAsked = EScanLevel::Global;
        else if (strLevel == "product") eAsked = EScanLevel::Product;
        else if (strLevel == "context") eAsked = EScanLevel::Context;
        else {
            strError = "--level: unknown level '" + strLevel + "' (global, product, context)";
            return false;
        }
        if (eAsked != level.eLevel) {
            strError = std::string("--level ") + LevelWord(eAsked) +
                       (eAsked == EScanLevel::Global    ? " takes neither --product nor --context"
                        : eAsked == EScanLevel::Product ? " needs --product and takes no --context"
                                                        : " needs --context");
            return false;
        }
    }
    // A shorter ID gives a shorter head, which matches none of the prefixes below.
    const std::string strHead = strContext.substr(0, 8);
    // Record would put this ID into the field whose first eight characters choose the level, so
    // the command would act on another level than the one asked for.
    if (level.eLevel == EScanLevel::Context && (strHead == "00000000" || strHead == "00000001")) {
        strError = "--context: an ID beginning with " + strHead + " selects the " +
                   (strHead == "00000000" ? "global" : "product") + " level; use --level instead";
        return false;
    }
    if (level.eLevel == EScanLevel::Context && strHead == "00000002" && !strProduct.empty()) {
        strError = "--context: a context ID beginning with 00000002 belongs to no product; drop --product";
        return false;
    }
    level.strProduct = strProduct;
    level.strContext = strContext;
    return true;
}

// Looks at every level even after a hit, so the first entry with bFound is the one a get would
// return. A context gives three entries, a product two, the global level one. vecLooks stays empty
// when loading fails.
bool ExplainScanOption(const std::string& strFolder, const ScanLevel& level, const std::string& strName,
                       std::vector<LevelLook>& vecLooks, std::string& strError) {
    vecLooks.clear();
    pugi::xml_document doc;
    bool bMissing = false;
    if (!LoadDocument(strFolder, doc, bMissing, strError)) return false;
    const pugi::xml_node root = doc.document_element();
    auto look = [&](const ScanLevel& at) {
        LevelLook l;
        l.level = at;
        // The plug-in places IDs between apostrophes in its paths: one that
        // holds an apostrophe is never found.
        l.bReachable = at.strProduct.find('\'') == std::string::npos && at.strContext.find('\'') == std::string::npos;
        pugi::xml_node container;
        if (at.eLevel == EScanLevel::Global) {
            container = FindChild(root, "DefaultOptions", nullptr);
        } else {
            // An unknown product gives a null node, and the searches below it then yield null
            // nodes too, so no separate check is needed.
            const pugi::xml_node product = FindChild(root, "ProductOptions", &at.strProduct);
            container = at.eLevel == EScanLevel::Product ? FindChild(product, "DefaultOptions", nullptr)
                                                         : FindChild(product, "ContextOptions", &at.strContext);
        }
        const pugi::xml_node option = container.child(strName.c_str());
        if (l.bReachable && !strName.empty() && option) {
            l.bFound = true;
            const pugi::xml_node first = option.first_child();
            // Same value rule as in AddOptions, so both views of an option agree.
            l.strValue = first.type() == pugi::node_pcdata ? first.value() : "";
        }
        vecLooks.push_back(std::move(l));
    };
    if (level.eLevel == EScanLevel::Context) look(level);
    if (level.eLevel != EScanLevel::Global) {
        // Built afresh rather than copied from level, so that the entry carries no context ID.
        ScanLevel product;
        product.eLevel = EScanLevel::Product;
        product.strProduct = level.strProduct;
        look(product);
    }
    look(ScanLevel());
    return true;
}

// Null marks an ID that does not apply to the level, or an option that was not found; an option
// found without text gives "" instead.
nlohmann::json ToJson(const LevelLook& look) {
    nlohmann::json j;
    j["level"] = LevelWord(look.level.eLevel);
    j["product"] = look.level.eLevel == EScanLevel::Global ? nlohmann::json() : nlohmann::json(look.level.strProduct);
    j["context"] = look.level.eLevel == EScanLevel::Context ? nlohmann::json(look.level.strContext) : nlohmann::json();
    j["reachable"] = look.bReachable;
    j["found"] = look.bFound;
    j["value"] = look.bFound ? nlohmann::json(look.strValue) : nlohmann::json();
    return j;
}

} // namespace cfgrepo
