// StoreListing.h - the store files of a working folder as the tool shows
// them: every domain's files in the folder itself and in its backup
// sub-folders (backup\<module ID>), read only, decrypted.
#ifndef CFGREPO_STORE_LISTING_H
#define CFGREPO_STORE_LISTING_H

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ConfigDomain.h"

namespace cfgrepo {

struct ListedStore {
    const IConfigDomain* pDomain = nullptr;
    std::string strRelPath;  // "system_config.cfg", "backup/5/system_config.cfg"
    StoreSnapshot snapshot;
};

// The stores of the folder (absolute path): the working folder's own files
// always (missing ones as Missing), backup copies only when present.
std::vector<ListedStore> ListStores(const std::string& strFolder);

// Reads store file strFile of strFolder (absolute path) into the rows
// domain.ReadStore gives, with a guarantee more: nothing is created, changed
// or removed in strFolder. (The system configuration domain's reader loads
// the file into a store that owns it, and such a load takes the file's lock
// - creating ".system_config.cfg.lock" - and clears stale temporary files;
// here the file is loaded into a store that does not own it.) For commands
// that promise to write nothing: diff, find, edit's reading.
StoreSnapshot ReadStoreReadOnly(const IConfigDomain& domain, const std::string& strFolder, const std::string& strFile);

nlohmann::json ToJson(const ListedStore& store);
// A titled block with one aligned row per value; masked values hidden.
std::string ToText(const ListedStore& store);

} // namespace cfgrepo

#endif // CFGREPO_STORE_LISTING_H
