// StoreListing.cpp - the store files of a working folder.
#include "StoreListing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "ToolText.h"
#include "module/ConfigRepositoryIds.h"
#include "sysconfig/SysConfigManager.h"

namespace fs = std::filesystem;

namespace cfgrepo {

// Reads the store files of each registered domain and renders them for people or as JSON.
// ListStores makes one entry per file found in the folder and in its backup sub-folders; ToJson
// and ToText then format a single entry. Both take the decision to hide a value from the row's
// bSecret flag and put kMasked in the last column, which holds the value.
std::vector<ListedStore> ListStores(const std::string& strFolder) {
    std::vector<ListedStore> vecStores;
    std::vector<std::string> vecBackups;
    std::error_code ec;
    // Without a backup folder the error_code form gives an end iterator instead of throwing, so
    // the loop does not run.
    for (const auto& entry : fs::directory_iterator(fs::path(strFolder) / "backup", ec))
        if (entry.is_directory(ec)) vecBackups.push_back("backup/" + entry.path().filename().string());
    // Directory order is unspecified; sorting keeps the listing stable. It is by text, so
    // "backup/10" comes before "backup/5".
    std::sort(vecBackups.begin(), vecBackups.end());
    for (const IConfigDomain* pDomain : Domains()) {
        for (const std::string& strFile : pDomain->StoreFiles()) {
            ListedStore own;
            own.pDomain = pDomain;
            own.strRelPath = strFile;
            own.snapshot = pDomain->ReadStore(strFolder, strFile);
            // A domain decides through ListedWhenMissing() whether its absent file still gets an
            // entry; an absent backup copy is dropped below in any case.
            if (own.snapshot.eState != EStoreState::Missing || pDomain->ListedWhenMissing())
                vecStores.push_back(std::move(own));
            for (const std::string& strBackup : vecBackups) {
                ListedStore copy;
                copy.pDomain = pDomain;
                copy.strRelPath = strBackup + "/" + strFile;
                copy.snapshot = pDomain->ReadStore(strFolder + "/" + strBackup, strFile);
                if (copy.snapshot.eState != EStoreState::Missing) vecStores.push_back(std::move(copy));
            }
        }
    }
    return vecStores;
}

nlohmann::json ToJson(const ListedStore& store) {
    nlohmann::json j;
    j["file"] = store.strRelPath;
    j["domain"] = store.pDomain->Name();
    const EStoreState eState = store.snapshot.eState;
    j["state"] = eState == EStoreState::Read ? "read" : eState == EStoreState::Missing ? "missing" : "unreadable";
    if (!store.snapshot.strDetail.empty()) j["detail"] = store.snapshot.strDetail;
    const std::vector<std::string> vecColumns = store.pDomain->Columns();
    j["rows"] = nlohmann::json::array();
    for (const StoreRow& row : store.snapshot.vecRows) {
        nlohmann::json jRow;
        // Stops at the shorter of the two lists, so a row with fewer cells than columns leaves
        // those keys out.
        for (size_t i = 0; i < vecColumns.size() && i < row.vecCells.size(); ++i) jRow[vecColumns[i]] = row.vecCells[i];
        // Overwrites what the loop stored for the last column. Without this step a secret value
        // would stay in the JSON as plain text.
        jRow[vecColumns.back()] = row.bSecret ? std::string(kMasked) : row.Value();
        jRow["masked"] = row.bSecret;
        j["rows"].push_back(jRow);
    }
    return j;
}

std::string ToText(const ListedStore& store) {
    const StoreSnapshot& s = store.snapshot;
    std::string str = store.strRelPath + " (" + store.pDomain->Title() + "): ";
    if (s.eState == EStoreState::Missing) return str + "not present\n";
    if (s.eState == EStoreState::Unreadable) return str + s.strDetail + "\n";
    str += std::to_string(s.vecRows.size()) + " value(s)\n";
    // A domain may supply its own layout; an empty text selects the table below.
    const std::string strTree = store.pDomain->TreeText(s);
    if (!strTree.empty()) return str + strTree;
    const std::vector<std::string> vecColumns = store.pDomain->Columns();
    // Widths start at the header names and grow with the cells: "name" (4) over "Language" (8)
    // gives 8. The last cell of a row is not measured, so the length of a hidden value has no
    // effect on the layout.
    std::vector<size_t> vecWidth;
    for (const std::string& strColumn : vecColumns) vecWidth.push_back(strColumn.size());
    for (const StoreRow& row : s.vecRows)
        for (size_t i = 0; i + 1 < row.vecCells.size() && i < vecWidth.size(); ++i)
            vecWidth[i] = std::max(vecWidth[i], row.vecCells[i].size());
    auto line = [&](const std::vector<std::string>& vecCells) {
        std::string strLine = "  ";
        for (size_t i = 0; i < vecCells.size(); ++i) {
            std::string strCell = vecCells[i];
            // The max() keeps resize() from cutting a cell that is longer than its column.
            if (i + 1 < vecCells.size() && i < vecWidth.size()) strCell.resize(std::max(strCell.size(), vecWidth[i]), ' ');
            strLine += strCell + (i + 1 < vecCells.size() ? "  " : "");
        }
        return strLine + "\n";
    };
    str += line(vecColumns);
    for (const StoreRow& row : s.vecRows) {
        std::vector<std::string> vecCells = row.vecCells;
        // Works on a copy of the cells, so the snapshot keeps the real value. Needs at least one
        // cell in the row.
        vecCells.back() = row.bSecret ? std::string(kMasked) : Quoted(row.Value());
        str += line(vecCells);
    }
    return str;
}

} // namespace cfgrepo
