// FolderValues.cpp - a folder's stores as one flat list (see FolderValues.h).
#include "FolderValues.h"

#include <algorithm>
#include <set>

#include "StoreListing.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "module/ConfigRepositoryIds.h"

namespace cfgrepo {

namespace {

// Turns the rows that the domains read from store files into flat, sorted lists of keys and
// values. ReadFolderValues walks the domains, narrowed to one when ChooseDomainFilter has set a
// pointer, and passes each snapshot to FlattenStore. That builds a key per row with KeyOf, drops
// repeats and sorts by NaturalLess. Nothing is kept between calls, but a FolderStore points at its
// domain and so must not outlive it.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The row layouts are the domains' (ConfigDomain.h, FeatureDomain.h):
//   sys      group, name, value
//   scan     level, product, context, name, value
//   feature  record, id, field, value
std::string KeyOf(const IConfigDomain& domain, const StoreRow& row) {
    const std::vector<std::string>& c = row.vecCells;
    // The cell count is tested before any cell is indexed; a row of another width falls through to
    // row.Key().
    if (domain.ManagerID() == ORVA_MANAGER_SCAN_OPTION && c.size() == 5)
        return ScanScopeText(c[0], c[1], c[2]) + "\\" + c[3];
    if (domain.ManagerID() == ORVA_MANAGER_FEATURE_CONFIG && c.size() == 4) {
        // Products and mapping entries carry a product ID; the component
        // lists a position ("#1").
        const bool bProduct = c[0] == "product" || c[0] == "mapping";
        // {"mapping", "P1", "feature 9", v} becomes mapping "P1"\feature 9, while {"list 2", "#1",
        // "x", v} becomes list 2\#1\x.
        std::string strKey = c[0] + (bProduct ? " " + Quoted(c[1]) : "\\" + c[1]);
        // An empty field adds no trailing backslash, so a product without features has the bare
        // key product "P1".
        if (!c[2].empty()) strKey += "\\" + c[2];
        return strKey;
    }
    return row.Key();
}

} // namespace

std::string ScanScopeText(const std::string& strLevel, const std::string& strProduct, const std::string& strContext) {
    if (strLevel == "product") return "product " + Quoted(strProduct);
    if (strLevel == "context")
        return "context " + Quoted(strContext) + (strProduct.empty() ? std::string() : " of " + Quoted(strProduct));
    // Every other level word ends up here, not just "global".
    return "global";
}

std::string ShownValue(const FolderValue& value) {
    return value.bSecret ? std::string(kMasked) : Quoted(value.strValue);
}

bool NaturalLess(const std::string& strA, const std::string& strB) {
    size_t i = 0, j = 0;
    while (i < strA.size() && j < strB.size()) {
        // Numbers are compared only when both texts stand at a digit; a digit against a letter is
        // decided by byte order below.
        if (IsDigit(strA[i]) && IsDigit(strB[j])) {
            size_t iEnd = i, jEnd = j;
            while (iEnd < strA.size() && IsDigit(strA[iEnd])) ++iEnd;
            while (jEnd < strB.size() && IsDigit(strB[jEnd])) ++jEnd;
            // Leading zeros do not count; the longer number is the larger.
            while (i + 1 < iEnd && strA[i] == '0') ++i;
            while (j + 1 < jEnd && strB[j] == '0') ++j;
            // With the zeros skipped, the digit count decides: "10" has two digits and "9" one, so
            // 9 comes first. No run is converted to an integer, so a long one cannot overflow.
            if (iEnd - i != jEnd - j) return iEnd - i < jEnd - j;
            const int iOrder = strA.compare(i, iEnd - i, strB, j, jEnd - j);
            if (iOrder != 0) return iOrder < 0;
            i = iEnd;
            j = jEnd;
            continue;
        }
        // The casts make bytes above 0x7F sort after ASCII even where char is signed.
        if (strA[i] != strB[j]) return static_cast<unsigned char>(strA[i]) < static_cast<unsigned char>(strB[j]);
        ++i;
        ++j;
    }
    // One text ran out while all before it tied; the one that ended is the smaller.
    if (i < strA.size() || j < strB.size()) return i == strA.size();
    return strA < strB;  // "#02" and "#2": equal numbers, still two texts
}

FolderStore FlattenStore(const IConfigDomain& domain, const std::string& strFile, const StoreSnapshot& snapshot) {
    FolderStore store;
    store.pDomain = &domain;
    store.strFile = strFile;
    store.eState = snapshot.eState;
    store.strDetail = snapshot.strDetail;
    std::set<std::string> setSeen;
    for (const StoreRow& row : snapshot.vecRows) {
        std::string strKey = KeyOf(domain, row);
        // The match is on exact text, so "#02" and "#2" both stay. insert copies the key, which
        // leaves strKey intact for the move below.
        if (!setSeen.insert(strKey).second) continue;  // the plug-in reads the first one
        store.vecValues.push_back(FolderValue{std::move(strKey), row.Value(), row.bSecret});
    }
    std::sort(store.vecValues.begin(), store.vecValues.end(),
              [](const FolderValue& a, const FolderValue& b) { return NaturalLess(a.strKey, b.strKey); });
    return store;
}

int ChooseDomainFilter(const std::string& strName, const IConfigDomain*& pOnly) {
    pOnly = nullptr;
    if (strName.empty()) return kExitOk;
    // An unknown name also leaves pOnly null, which ReadFolderValues takes as every domain, so
    // callers must check the exit code first.
    if ((pOnly = FindDomain(strName)) != nullptr) return kExitOk;
    std::string strKnown;
    for (const IConfigDomain* p : Domains()) strKnown += (strKnown.empty() ? "" : ", ") + p->Name();
    return UsageError("--domain: unknown domain '" + strName + "' (known: " + strKnown + ")");
}

std::vector<FolderStore> ReadFolderValues(const std::string& strFolder, const IConfigDomain* pOnly) {
    std::vector<FolderStore> vecStores;
    for (const IConfigDomain* pDomain : Domains()) {
        // Addresses are compared, so pOnly must be one of the objects in Domains(); an equal copy
        // would match nothing.
        if (pOnly != nullptr && pDomain != pOnly) continue;
        for (const std::string& strFile : pDomain->StoreFiles())
            vecStores.push_back(FlattenStore(*pDomain, strFile, pDomain->ReadStore(strFolder, strFile)));
    }
    return vecStores;
}

} // namespace cfgrepo
