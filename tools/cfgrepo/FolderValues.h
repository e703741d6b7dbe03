// FolderValues.h - the values of a folder's stores as one flat list of
// (domain, key, value, password-bearing): what diff compares and find
// searches. Built on the domains' readers (IConfigDomain::ReadStore), so a
// look at a folder creates, changes and removes nothing in it; any folder
// that holds store files will do (a working folder, an export target, a
// backup folder such as DIR/backup/5).
//
// Keys, one form per domain; the IDs people choose (products, contexts) are
// JSON string literals, so a key reads back unambiguously:
//   sys      Group\Name                     General\ORVA_CFG_PRODUCT_LANGUAGE
//   scan     SCOPE\Name                     product "P1"\ORVA_CFG_SCAN_DEPTH
//            SCOPE: global | product "P" | context "C" of "P" | context "C"
//            (the last: a context of no product, e.g. "00000002...")
//   feature  product "P"\feature F          its status (product_fs.cfg)
//            mapping "P"\feature F          its components (the mapping)
//            product "P" / mapping "P"      a product without features (value "")
//            list N\#k\member               member of record k of component list N
#ifndef CFGREPO_FOLDER_VALUES_H
#define CFGREPO_FOLDER_VALUES_H

#include <string>
#include <vector>

#include "ConfigDomain.h"

namespace cfgrepo {

struct FolderValue {
    std::string strKey;
    std::string strValue;
    bool bSecret = false;  // password-bearing: never shown, never searched
};

// One store file of a folder, flattened.
struct FolderStore {
    const IConfigDomain* pDomain = nullptr;
    std::string strFile;  // "system_config.cfg"
    EStoreState eState = EStoreState::Missing;
    std::string strDetail;  // why it is unreadable
    // Each key once - its first occurrence, the one the plug-in reads -
    // in NaturalLess order of the keys.
    std::vector<FolderValue> vecValues;
};

// The domain a --domain option names (strName empty: every domain, pOnly
// null): kExitOk, or the usage error printed for an unknown name (which
// lists the known ones) and its exit code.
[[nodiscard]] int ChooseDomainFilter(const std::string& strName, const IConfigDomain*& pOnly);

// Every store file of every domain (pOnly: of that domain alone) in
// strFolder (absolute path), in the order of Domains() and their
// StoreFiles(); missing files as Missing, with no values.
std::vector<FolderStore> ReadFolderValues(const std::string& strFolder, const IConfigDomain* pOnly = nullptr);

// The flat form of one reading of a store file.
FolderStore FlattenStore(const IConfigDomain& domain, const std::string& strFile, const StoreSnapshot& snapshot);

// The scope part of a scan option key (without the name), from the cells of
// a scan option row: level word ("global", "product", "context"), product
// ID, context ID.
std::string ScanScopeText(const std::string& strLevel, const std::string& strProduct, const std::string& strContext);

// The value as output shows it: the mask for a password-bearing one, else
// a JSON string literal.
std::string ShownValue(const FolderValue& value);

// Text order with runs of digits compared by their number ("#2" before
// "#10", "feature 9" before "feature 10"), else byte order; a strict weak
// order that ties only equal texts.
bool NaturalLess(const std::string& strA, const std::string& strB);

} // namespace cfgrepo

#endif // CFGREPO_FOLDER_VALUES_H
