// ScanOptionDomain.h - the scan option domain: manager 1, interface 53,
// "scan_options.cfg" with three levels (global defaults, the defaults of a
// product, the options of a scan context of a product).
//
// A scan option command works at one level, which the batch's context record
// chooses: the first eight characters of its context ID are "00000000"
// (global defaults), "00000001" (the defaults of the record's product),
// "00000002" (a context without product), anything else (the context of the
// record's product). ScanLevel is the command line's form of that choice.
#ifndef CFGREPO_SCAN_OPTION_DOMAIN_H
#define CFGREPO_SCAN_OPTION_DOMAIN_H

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ORVA_Context.h"

namespace cfgrepo {

enum class EScanLevel { Global, Product, Context };

struct ScanLevel {
    EScanLevel eLevel = EScanLevel::Global;
    std::string strProduct;  // UTF-8; empty for the global level and for "00000002" contexts
    std::string strContext;  // UTF-8; the context level only

    // "global", "product P", "context C of product P" / "context C (no product)".
    std::string Describe() const;
    // The context record that selects the level (product and context IDs).
    ORVA_Context Record() const;
};

// "global", "product", "context".
const char* LevelWord(EScanLevel eLevel);

// Builds the level from --level (may be empty), --product and --context.
// The rule: --context means the context level, else --product means the
// product level, else the global level; --level, when given, must agree
// with what the IDs allow. false with strError for a contradiction, an
// unknown level word, a context ID that itself would select another level
// ("00000000..." / "00000001..."), a product with a "00000002..." context,
// text that is not UTF-8, or an ID longer than its record field (36 bytes
// of context ID, 127 UTF-16 units of product ID).
[[nodiscard]] bool MakeScanLevel(const std::string& strLevel, const std::string& strProduct,
                                 const std::string& strContext, ScanLevel& level, std::string& strError);

// One level that a get at some level looks at, in the plug-in's order.
struct LevelLook {
    ScanLevel level;
    bool bReachable = true;  // false: an ID with an apostrophe, which the plug-in never finds
    bool bFound = false;
    std::string strValue;
};

// What the levels of "scan_options.cfg" in strFolder hold for option
// strName, in the order a get at `level` looks (context, product defaults,
// global defaults; a product-level get: product defaults, global). false
// with strError when the file is missing or cannot be read.
[[nodiscard]] bool ExplainScanOption(const std::string& strFolder, const ScanLevel& level, const std::string& strName,
                                     std::vector<LevelLook>& vecLooks, std::string& strError);

nlohmann::json ToJson(const LevelLook& look);

} // namespace cfgrepo

#endif // CFGREPO_SCAN_OPTION_DOMAIN_H
