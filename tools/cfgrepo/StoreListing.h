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

nlohmann::json ToJson(const ListedStore& store);
// A titled block with one aligned row per value; masked values hidden.
std::string ToText(const ListedStore& store);

} // namespace cfgrepo

#endif // CFGREPO_STORE_LISTING_H
