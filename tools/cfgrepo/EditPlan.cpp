// EditPlan.cpp - the commands an edited text asks for (see EditPlan.h).
#include "EditPlan.h"

#include <map>
#include <tuple>

#include "FolderValues.h"
#include "StoreDiff.h"
#include "ToolText.h"
#include "ValueKind.h"
#include "model/CConfigCommand.h"
#include "module/ConfigRepositoryIds.h"

namespace cfgrepo {

namespace {

// What a line or an entry names: a configuration ID within its scope, or,
// for a key the mapping does not resolve, the key's text.
struct Identity {
    EditScope scope;
    // When true, uiID carries the identity and strText is empty. When false, uiID stays 0 and
    // strText holds the key as written.
    bool bResolved = false;
    uint32_t uiID = 0;
    std::string strText;

    // Orders the std::map keys of PlanEdit. Comparing bResolved keeps an unresolved key, whose
    // uiID is 0, apart from a resolved one.
    bool operator<(const Identity& o) const {
        return std::tie(scope, bResolved, uiID, strText) < std::tie(o.scope, o.bResolved, o.uiID, o.strText);
    }
};

std::string ShownKey(const EditScope& scope, const std::string& strKey) {
    if (scope.strLevel.empty()) return strKey;
    return ScanScopeText(scope.strLevel, scope.strProduct, scope.strContext) + "\\" + strKey;
}

// Whether the value can be sent as text (the store keeps text): valid UTF-8
// without NUL.
[[nodiscard]] bool IsSendable(const std::string& strValue, std::string& strError) {
    // The value is tried on a scratch command that is never sent, so what FillValue refuses
    // becomes a planning error before anything is applied.
    CConfigCommand scratch(CFG_CMD_SET, 0);
    int32_t iValueType = 0;
    (void)ParseValueKind("wstr", iValueType);  // a known name
    return FillValue(scratch, iValueType, strValue, strError);
}

} // namespace

// Works in three passes: it indexes the original entries by Identity, walks the edited lines to
// find sets and adds, then turns each original without an edited line into a removal. Errors are
// collected rather than returned at once, so one call reports them together.
bool PlanEdit(const IConfigDomain& domain, const CConfigKeyResolver& resolver,
              const std::vector<EditEntry>& vecOriginal, const std::vector<EditLine>& vecEdited,
              std::vector<EditChange>& vecChanges, std::vector<std::string>& vecErrors) {
    vecChanges.clear();
    vecErrors.clear();
    const bool bScan = domain.ManagerID() == ORVA_MANAGER_SCAN_OPTION;

    // The map points into vecOriginal, which must stay unchanged while the plan is built.
    std::map<Identity, const EditEntry*> mapOriginal;
    std::vector<std::pair<Identity, ResolvedKey>> vecOriginalKeys;  // in the store's order
    for (const EditEntry& entry : vecOriginal) {
        Identity id{entry.scope, false, 0, entry.strKey};
        ResolvedKey key;
        std::string strIgnored;  // unresolved: matched by its text
        if (resolver.Resolve(entry.strKey, key, strIgnored)) {
            id.bResolved = true;
            id.uiID = key.uiConfigID;
            // Clearing the text makes different spellings equal. If the mapping resolves both
            // General\ORVA_CFG_PRODUCT_LANGUAGE and its ID 0x01010002, both become {scope, true,
            // 0x01010002, ""}.
            id.strText.clear();
        }
        // The first entry of an identity wins, and its key is listed only then, so an identity is
        // removed at most once.
        if (mapOriginal.emplace(id, &entry).second) vecOriginalKeys.emplace_back(id, key);
    }

    std::map<Identity, const EditLine*> mapEdited;
    for (const EditLine& line : vecEdited) {
        const std::string strAt = "line " + std::to_string(line.iLine) + ": ";
        Identity id{line.scope, false, 0, line.strKey};
        ResolvedKey key;
        std::string strError;
        if (resolver.Resolve(line.strKey, key, strError)) {
            id.bResolved = true;
            id.uiID = key.uiConfigID;
            id.strText.clear();
        } else if (mapOriginal.count(id) == 0) {
            vecErrors.push_back(strAt + strError);
            continue;
        }
        // The line is recorded before its value is checked. A line refused further down therefore
        // still counts as present and is not also planned as a removal.
        auto inserted = mapEdited.emplace(id, &line);
        if (!inserted.second) {
            vecErrors.push_back(strAt + line.strKey + " names the same value as line " +
                                std::to_string(inserted.first->second->iLine));
            continue;
        }
        auto itOriginal = mapOriginal.find(id);
        EditChange change;
        change.scope = line.scope;
        change.key = key;
        change.strKey = line.strKey;
        change.bHasAfter = true;
        change.strAfter = line.strValue;
        if (itOriginal != mapOriginal.end()) {
            const EditEntry& entry = *itOriginal->second;
            // The mask stands for the password the text never held.
            if (entry.bSecret && line.strValue == kMasked) continue;
            // Compared after unescaping, so a different way of writing the same value is no
            // change.
            if (entry.strValue == line.strValue) continue;
            if (!id.bResolved) {
                vecErrors.push_back(strAt + line.strKey +
                                    " is not in the folder's mapping: its value cannot be changed through the plug-in");
                continue;
            }
            change.iCommandType = CFG_CMD_SET;
            change.bSecret = entry.bSecret;
            change.bHadBefore = true;
            change.strBefore = entry.strValue;
        } else {
            // The key is resolved here: an unresolved key without an original entry was refused
            // above.
            change.iCommandType = CFG_CMD_ADD;
            // No stored entry supplies the secret flag for a new value, so the path decides, or
            // the key as written when the resolver gave no path.
            change.bSecret = domain.IsSecretPath(key.wstrPath.empty() ? WideOf(line.strKey) : key.wstrPath);
            // Without this check the mask text itself would be stored as the new password.
            if (change.bSecret && line.strValue == kMasked) {
                vecErrors.push_back(strAt + line.strKey + ": " + kMasked +
                                    " stands for a password the text does not show; write the new password");
                continue;
            }
        }
        if (!IsSendable(line.strValue, strError)) {
            vecErrors.push_back(strAt + line.strKey + ": " + strError);
            continue;
        }
        change.strShownKey = ShownKey(change.scope, change.strKey);
        vecChanges.push_back(std::move(change));
    }

    // Walks the vector and not mapOriginal, whose order is that of Identity, to keep removals in
    // the store's order.
    for (const auto& item : vecOriginalKeys) {
        if (mapEdited.count(item.first) != 0) continue;
        const EditEntry& entry = *mapOriginal.at(item.first);
        const std::string strShown = ShownKey(entry.scope, entry.strKey);
        if (!item.first.bResolved) {
            vecErrors.push_back(strShown + " (its line was deleted) is not in the folder's mapping: it cannot be "
                                           "removed through the plug-in");
            continue;
        }
        EditChange change;
        change.iCommandType = CFG_CMD_REMOVE;
        change.scope = entry.scope;
        change.key = item.second;
        change.strKey = entry.strKey;
        change.strShownKey = strShown;
        change.bSecret = entry.bSecret;
        // bHasAfter keeps its default of false, which marks the change as a removal.
        change.bHadBefore = true;
        change.strBefore = entry.strValue;
        vecChanges.push_back(std::move(change));
    }

    // Only planned changes need a level, so an unchanged line under a level that MakeScanLevel
    // refuses causes no error.
    if (bScan)
        for (EditChange& change : vecChanges) {
            std::string strError;
            if (!MakeScanLevel(change.scope.strLevel, change.scope.strProduct, change.scope.strContext, change.level,
                               strError))
                vecErrors.push_back(change.strShownKey + ": the level [" +
                                    ScanScopeText(change.scope.strLevel, change.scope.strProduct,
                                                  change.scope.strContext) +
                                    "] cannot be sent to the plug-in: " + strError);
        }
    // All or nothing: with one error the caller gets no changes, not even the valid ones.
    if (!vecErrors.empty()) vecChanges.clear();
    return vecErrors.empty();
}

// Delegates the before and after part to the RowChange overload and passes bSecret along with the
// values. "rm" is padded to four characters so that keys line up with those after "set " and "add
// ".
std::string ToText(const EditChange& c) {
    RowChange row;
    row.strKey = c.strShownKey;
    row.bSecret = c.bSecret;
    row.bHadBefore = c.bHadBefore;
    row.strBefore = c.strBefore;
    row.bHasAfter = c.bHasAfter;
    row.strAfter = c.strAfter;
    const std::string strOp = c.iCommandType == CFG_CMD_SET ? "set " : c.iCommandType == CFG_CMD_ADD ? "add " : "rm  ";
    return strOp + ToText(row);
}

} // namespace cfgrepo
