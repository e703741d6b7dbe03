// StoreDiff.h - which values differ between two readings of one store.
#ifndef CFGREPO_STORE_DIFF_H
#define CFGREPO_STORE_DIFF_H

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ConfigDomain.h"

namespace cfgrepo {

struct RowChange {
    std::string strKey;       // "Group\Name"
    bool bSecret = false;
    bool bHadBefore = false;  // false: added
    std::string strBefore;
    bool bHasAfter = false;   // false: removed
    std::string strAfter;
};

// Changed, added and removed values in the order of the later reading (the
// removed ones after them). A key that occurs twice is compared by its first
// occurrence, as the stores read it.
std::vector<RowChange> DiffRows(const std::vector<StoreRow>& vecBefore, const std::vector<StoreRow>& vecAfter);

// One line per change, values masked for password-bearing names.
std::string ToText(const RowChange& change);
nlohmann::json ToJson(const RowChange& change);

} // namespace cfgrepo

#endif // CFGREPO_STORE_DIFF_H
