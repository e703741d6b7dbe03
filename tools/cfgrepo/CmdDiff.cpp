// CmdDiff.cpp - diff: the values that differ between the stores of two
// folders (working folders, export targets, backup folders), per domain, in
// key order. Read only: the domains' readers write nothing, no plug-in is
// started, nothing (no lock file either) is written to A or B.
//
// The exit codes are diff(1)'s: 0 no difference, 1 differences, 2 trouble
// (a usage error, a folder that is not one, a store that cannot be read -
// then nothing is compared: a partial answer would read as "the rest is
// equal").
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "FolderValues.h"
#include "StoreDiff.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "WorkFolder.h"

namespace cfgrepo {

namespace {

struct DiffOptions {
    std::string strA;
    std::string strB;
    std::string strDomain;
    bool bJson = false;
};

// A store file that one side lacks: every value of the other is only there.
struct MissingStore {
    std::string strFile;
    bool bMissingInA = false;
};

struct DomainDiff {
    const IConfigDomain* pDomain = nullptr;
    std::vector<RowChange> vecChanges;  // NaturalLess order of the keys
    std::vector<MissingStore> vecMissing;
};

std::vector<StoreRow> AsRows(const FolderStore& store) {
    std::vector<StoreRow> vecRows;
    for (const FolderValue& v : store.vecValues) {
        StoreRow row;
        row.vecCells = {v.strKey, v.strValue};  // Key() is the flat key
        row.bSecret = v.bSecret;
        vecRows.push_back(std::move(row));
    }
    return vecRows;
}

// The stores of both folders are read and checked before anything is
// compared. false after the error lines (one per unreadable store).
[[nodiscard]] bool ReadBoth(const std::string& strA, const std::string& strB, const IConfigDomain* pOnly,
                            std::vector<FolderStore>& vecA, std::vector<FolderStore>& vecB) {
    vecA = ReadFolderValues(strA, pOnly);
    vecB = ReadFolderValues(strB, pOnly);
    bool bOk = true;
    for (const auto* pSide : {&vecA, &vecB})
        for (const FolderStore& s : *pSide)
            if (s.eState == EStoreState::Unreadable) {
                (void)UsageError("diff: " + (pSide == &vecA ? strA : strB) + "/" + s.strFile + ": " + s.strDetail);
                bOk = false;
            }
    return bOk;
}

std::vector<DomainDiff> Compare(const std::vector<FolderStore>& vecA, const std::vector<FolderStore>& vecB) {
    std::vector<DomainDiff> vecDomains;
    // Both lists hold the same files in the same order (ReadFolderValues).
    for (size_t i = 0; i < vecA.size() && i < vecB.size(); ++i) {
        const FolderStore& a = vecA[i];
        const FolderStore& b = vecB[i];
        if (vecDomains.empty() || vecDomains.back().pDomain != a.pDomain) vecDomains.push_back(DomainDiff{a.pDomain, {}, {}});
        DomainDiff& domain = vecDomains.back();
        const bool bInA = a.eState == EStoreState::Read;
        const bool bInB = b.eState == EStoreState::Read;
        if (bInA != bInB) domain.vecMissing.push_back(MissingStore{a.strFile, !bInA});
        std::vector<RowChange> vecChanges = DiffRows(AsRows(a), AsRows(b));
        domain.vecChanges.insert(domain.vecChanges.end(), vecChanges.begin(), vecChanges.end());
    }
    for (DomainDiff& domain : vecDomains)
        std::stable_sort(domain.vecChanges.begin(), domain.vecChanges.end(),
                         [](const RowChange& x, const RowChange& y) { return NaturalLess(x.strKey, y.strKey); });
    return vecDomains;
}

std::string Shown(const RowChange& c, const std::string& strValue) {
    return c.bSecret ? std::string(kMasked) : Quoted(strValue);
}

std::string ChangeText(const RowChange& c) {
    if (c.bHadBefore && c.bHasAfter) return c.strKey + ": " + Shown(c, c.strBefore) + " -> " + Shown(c, c.strAfter);
    if (c.bHadBefore) return c.strKey + ": only in A: " + Shown(c, c.strBefore);
    return c.strKey + ": only in B: " + Shown(c, c.strAfter);
}

nlohmann::json ChangeJson(const RowChange& c) {
    auto side = [&c](bool bHas, const std::string& strValue) {
        if (!bHas) return nlohmann::json();
        return nlohmann::json(c.bSecret ? std::string(kMasked) : strValue);
    };
    return {{"key", c.strKey}, {"a", side(c.bHadBefore, c.strBefore)}, {"b", side(c.bHasAfter, c.strAfter)},
            {"masked", c.bSecret}};
}

void PrintText(const std::vector<DomainDiff>& vecDomains) {
    for (const DomainDiff& d : vecDomains) {
        if (d.vecChanges.empty() && d.vecMissing.empty()) continue;
        std::printf("%s (%s): %zu difference(s)\n", d.pDomain->Name().c_str(), d.pDomain->Title().c_str(),
                    d.vecChanges.size());
        for (const MissingStore& m : d.vecMissing)
            std::printf("  %s is missing in %s: its values are only in %s\n", m.strFile.c_str(),
                        m.bMissingInA ? "A" : "B", m.bMissingInA ? "B" : "A");
        for (const RowChange& c : d.vecChanges) std::printf("  %s\n", ChangeText(c).c_str());
    }
}

void PrintJson(const std::string& strA, const std::string& strB, const std::vector<DomainDiff>& vecDomains,
               size_t uiTotal) {
    nlohmann::json j = {{"a", strA}, {"b", strB}, {"differences", uiTotal}};
    j["domains"] = nlohmann::json::object();
    j["missing"] = nlohmann::json::array();
    for (const DomainDiff& d : vecDomains) {
        nlohmann::json& jChanges = j["domains"][d.pDomain->Name()] = nlohmann::json::array();
        for (const RowChange& c : d.vecChanges) jChanges.push_back(ChangeJson(c));
        for (const MissingStore& m : d.vecMissing)
            j["missing"].push_back({{"domain", d.pDomain->Name()}, {"file", m.strFile}, {"in", m.bMissingInA ? "a" : "b"}});
    }
    std::printf("%s\n", j.dump(2).c_str());
}

int RunDiff(const DiffOptions& opts) {
    const IConfigDomain* pOnly = nullptr;
    if (const int iExit = ChooseDomainFilter(opts.strDomain, pOnly); iExit != kExitOk) return iExit;
    std::string strA, strB, strError;
    if (!AbsolutePath(opts.strA, strA, strError)) return UsageError("A: " + strError);
    if (!AbsolutePath(opts.strB, strB, strError)) return UsageError("B: " + strError);
    for (const std::string* pFolder : {&strA, &strB}) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*pFolder, ec)) return UsageError("diff: '" + *pFolder + "' is not a folder");
    }
    std::vector<FolderStore> vecA, vecB;
    if (!ReadBoth(strA, strB, pOnly, vecA, vecB)) return kExitUsage;
    const std::vector<DomainDiff> vecDomains = Compare(vecA, vecB);
    size_t uiTotal = 0;
    for (const DomainDiff& d : vecDomains) uiTotal += d.vecChanges.size();
    if (opts.bJson)
        PrintJson(strA, strB, vecDomains, uiTotal);
    else
        PrintText(vecDomains);
    if (std::fflush(stdout) != 0) return UsageError("cannot write to standard output");
    return uiTotal == 0 ? kExitOk : kExitFailed;
}

} // namespace

void AddDiffCommand(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<DiffOptions>();
    CCommand diff = commandLine.AddCommand(
        "diff", "list every value that differs between the stores of two folders, passwords masked (read "
                "only; exit 0 none, 1 some, 2 trouble: a usage error or a store that cannot be read)");
    diff.Option("A", spOpts->strA,
                "the first folder: a working folder, an export target (cfgrepo export) or a backup folder "
                "(DIR/backup/5)")
        .Required();
    diff.Option("B", spOpts->strB, "the second folder, compared with A (old: A, new: B)").Required();
    diff.Option("--domain", spOpts->strDomain, "compare one domain only: sys, scan or feature");
    diff.Flag("--json", spOpts->bJson,
              "print one JSON document: domains.<name> is an array of {key, a, b, masked} (a / b null where the "
              "value is absent); missing names the store files only one side has");
    diff.OnParsed([spOpts, &run] { run = [spOpts] { return RunDiff(*spOpts); }; });
}

} // namespace cfgrepo
