// StoreDiff.cpp - differences between two readings of one store.
#include "StoreDiff.h"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "ToolText.h"

namespace cfgrepo {

namespace {

// Compares two readings of a store by row key and renders each difference as text or JSON. Both
// readings are indexed first, and where a key repeats its first row counts. The index points into
// the caller's rows, so these must outlive it and stay unmoved. Secret values are compared in
// clear and masked only on output.
std::map<std::string, const StoreRow*> FirstByKey(const std::vector<StoreRow>& vecRows) {
    std::map<std::string, const StoreRow*> map;
    for (const StoreRow& row : vecRows) map.emplace(row.Key(), &row);
    return map;
}

std::string Shown(bool bHas, bool bSecret, const std::string& strValue, const char* pszNone) {
    if (!bHas) return pszNone;
    return bSecret ? std::string(kMasked) : Quoted(strValue);
}

} // namespace

// Added and changed rows come first, in the order of vecAfter; removed ones follow in key order.
std::vector<RowChange> DiffRows(const std::vector<StoreRow>& vecBefore, const std::vector<StoreRow>& vecAfter) {
    const auto mapBefore = FirstByKey(vecBefore);
    const auto mapAfter = FirstByKey(vecAfter);
    std::vector<RowChange> vecChanges;
    std::set<std::string> setSeen;
    for (const StoreRow& row : vecAfter) {
        const std::string strKey = row.Key();
        // A repeated key is handled once, with the value of its first row.
        if (!setSeen.insert(strKey).second) continue;
        const StoreRow& first = *mapAfter.at(strKey);
        auto it = mapBefore.find(strKey);
        if (it != mapBefore.end() && it->second->Value() == first.Value()) continue;
        RowChange change;
        change.strKey = strKey;
        // The flag comes from the newer row; for a removed key only the older row is left to
        // supply it.
        change.bSecret = first.bSecret;
        change.bHasAfter = true;
        change.strAfter = first.Value();
        if (it != mapBefore.end()) {
            change.bHadBefore = true;
            change.strBefore = it->second->Value();
        }
        vecChanges.push_back(std::move(change));
    }
    for (const auto& item : mapBefore) {
        if (mapAfter.count(item.first) != 0) continue;
        RowChange change;
        change.strKey = item.first;
        change.bSecret = item.second->bSecret;
        change.bHadBefore = true;
        change.strBefore = item.second->Value();
        vecChanges.push_back(std::move(change));
    }
    return vecChanges;
}

std::string ToText(const RowChange& c) {
    return c.strKey + ": " + Shown(c.bHadBefore, c.bSecret, c.strBefore, "(absent)") + " -> " +
           Shown(c.bHasAfter, c.bSecret, c.strAfter, "(removed)");
}

// An absent side becomes null, which keeps it distinct from an empty value.
nlohmann::json ToJson(const RowChange& c) {
    auto value = [&c](bool bHas, const std::string& str) {
        if (!bHas) return nlohmann::json();
        return c.bSecret ? nlohmann::json(kMasked) : nlohmann::json(str);
    };
    return {{"key", c.strKey}, {"masked", c.bSecret}, {"from", value(c.bHadBefore, c.strBefore)},
            {"to", value(c.bHasAfter, c.strAfter)}};
}

} // namespace cfgrepo
