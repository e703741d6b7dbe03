// CmdEdit.cpp - edit: the values of one store (system configuration or scan
// options) as text in the user's editor, and what the saved text changed
// sent through the plug-in in the host, as `cfgrepo batch` sends its
// commands, so that change events and backups happen.
//
// The run, in order (each step ends the run on failure, nothing applied):
//   1. the store file is read (its bytes before and after the values were
//      read must agree, so the values are those of one version) and written
//      as text, passwords as the mask, into an owner-only temporary file;
//   2. the editor runs on it; the text is read back and the file removed;
//   3. the text is parsed and compared with what was written (EditPlan.h);
//      an unchanged text, or one without a change, ends the run here, with
//      no plug-in started;
//   4. the plug-in starts in the folder; the store file must still hold the
//      bytes of step 1 - another writer's change is never overwritten with
//      values it did not see;
//   5. the changes go in as one batch (scan options: one batch per level,
//      the level being the batch's context record).
#include <cstdio>
#include <map>

#include "BatchRun.h"
#include "Commands.h"
#include "EditPlan.h"
#include "EditText.h"
#include "EditorFile.h"
#include "FileBytes.h"
#include "FolderRun.h"
#include "FolderValues.h"
#include "OrvaResult.h"
#include "StoreListing.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "ValueKind.h"
#include "WorkFolder.h"
#include "module/ConfigRepositoryIds.h"

namespace cfgrepo {

namespace {

struct EditOptions {
    FolderOptions folder;
    std::string strDomain;
    bool bDryRun = false;
};

// The file's bytes; false when it cannot be read (missing included).
bool ReadBytes(const std::string& strPath, std::string& strBytes) {
    std::string strError; // the caller only needs to know whether it could
    return ReadFileBytes(strPath, strBytes, strError);
}

// One reading of the store whose values belong to the bytes in strBytes: a
// writer that replaced the file meanwhile makes the bytes differ, and the
// store is read again. false after three tries.
[[nodiscard]] bool ReadConsistently(const IConfigDomain& domain, const std::string& strFolder,
                                    const std::string& strFile, StoreSnapshot& snapshot, std::string& strBytes) {
    const std::string strPath = strFolder + "/" + strFile;
    for (int iTry = 0; iTry < 3; ++iTry) {
        std::string strAfter;
        const bool bBefore = ReadBytes(strPath, strBytes);
        snapshot = domain.ReadStore(strFolder, strFile);
        const bool bAfter = ReadBytes(strPath, strAfter);
        if (bBefore == bAfter && strBytes == strAfter) return true;
    }
    return false;
}

// Whether the store file still holds strBytes; the error line when not.
[[nodiscard]] bool StillUnchanged(const std::string& strPath, const std::string& strBytes) {
    std::string strNow;
    if (ReadBytes(strPath, strNow) && strNow == strBytes) return true;
    (void)Fail("edit: " + strPath +
               " changed on disk since it was read for editing (another writer); nothing applied - run edit "
               "again to edit the current values");
    return false;
}

// The changes in batches: one for the system configuration, one per level
// for scan options (levels in the order their first change comes).
std::vector<std::vector<const EditChange*>> Batches(const std::vector<EditChange>& vecChanges) {
    std::vector<std::vector<const EditChange*>> vecBatches;
    std::map<EditScope, size_t> mapIndex;
    for (const EditChange& c : vecChanges) {
        auto it = mapIndex.emplace(c.scope, vecBatches.size()).first;
        if (it->second == vecBatches.size()) vecBatches.emplace_back();
        vecBatches[it->second].push_back(&c);
    }
    return vecBatches;
}

int Apply(CFolderRun& run, const IConfigDomain& domain, const std::vector<EditChange>& vecChanges) {
    const bool bScan = domain.ManagerID() == ORVA_MANAGER_SCAN_OPTION;
    int32_t iWstr = 0;
    (void)ParseValueKind("wstr", iWstr);  // a known name
    size_t uiFailed = 0, uiCommands = 0;
    bool bBatchFailed = false;
    for (const std::vector<const EditChange*>& vecBatch : Batches(vecChanges)) {
        std::vector<PlannedCommand> vecPlan;
        for (const EditChange* p : vecBatch) {
            PlannedCommand plan;
            plan.iCommandType = p->iCommandType;
            plan.key = p->key;
            plan.strKey = p->strKey;
            plan.iValueType = iWstr;  // the store keeps text
            plan.strValue = p->strAfter;
            vecPlan.push_back(std::move(plan));
        }
        const ScanLevel& level = vecBatch.front()->level;
        const ORVA_Context record = level.Record();
        if (bScan) {
            const EditScope& s = vecBatch.front()->scope;
            std::printf("[%s]\n", ScanScopeText(s.strLevel, s.strProduct, s.strContext).c_str());
        }
        BatchReport report;
        // The report holds the batch result, printed below.
        (void)RunBatch(run.Session(), domain, run.Resolver(), vecPlan, false, report, bScan ? &record : nullptr);
        for (const CommandOutcome& c : report.vecCommands) std::printf("%s\n", ToText(c).c_str());
        std::string strWhy;
        if (report.iBatchResult == ORVA_E_FAIL || report.iBatchResult == ORVA_E_INTERFACE_UNAVAILABLE)
            strWhy = run.ExplainFailure(domain);
        std::printf("batch result: %s%s\n", ResultText(report.iBatchResult).c_str(),
                    strWhy.empty() ? "" : (" (" + strWhy + ")").c_str());
        for (const EventReport& e : report.vecEvents) std::printf("%s", ToText(e, "").c_str());
        uiFailed += report.FailedCommands();
        uiCommands += report.vecCommands.size();
        bBatchFailed = bBatchFailed || OrvaFailed(report.iBatchResult);
    }
    std::fflush(stdout);
    if (uiFailed > 0)
        return Fail("edit: " + std::to_string(uiFailed) + " of " + std::to_string(uiCommands) + " commands failed");
    if (bBatchFailed) return Fail("edit: the batch failed");
    return kExitOk;
}

int RunEdit(const EditOptions& opts) {
    const std::string strName = opts.strDomain.empty() ? std::string("sys") : opts.strDomain;
    if (strName != "sys" && strName != "scan")
        return UsageError("edit: DOMAIN is sys or scan, not '" + strName +
                          "' (the product features have commands of their own)");
    const IConfigDomain* pDomain = FindDomain(strName);
    if (pDomain == nullptr) return Fail("edit: the " + strName + " domain is not built in");
    const bool bScoped = pDomain->ManagerID() == ORVA_MANAGER_SCAN_OPTION;
    std::string strFolder, strError;
    if (!AbsolutePath(opts.folder.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
    // The mapping is checked before anything is edited: the keys resolve
    // through it.
    if (int iExit = CheckMapping(strFolder); iExit != kExitOk) return iExit;

    const std::string strFile = pDomain->StoreFiles().front();
    const std::string strPath = strFolder + "/" + strFile;
    StoreSnapshot snapshot;
    std::string strBytes;
    if (!ReadConsistently(*pDomain, strFolder, strFile, snapshot, strBytes))
        return Fail("edit: " + strPath + " keeps changing while it is read; try again");
    if (snapshot.eState == EStoreState::Missing) return Fail("edit: " + strPath + " is missing; nothing to edit");
    if (snapshot.eState == EStoreState::Unreadable) return Fail("edit: " + strPath + ": " + snapshot.strDetail);
    const std::vector<EditEntry> vecOriginal = EditEntriesOf(*pDomain, snapshot);
    const std::string strText = WriteEditText(EditHeader(*pDomain, strPath, bScoped), vecOriginal, bScoped);

    // The editor runs where the tool was started: a relative path in
    // $EDITOR means what it means in the user's shell.
    std::string strEdited;
    {
        CEditorFile file;
        if (!file.Create(strText, strError)) return Fail("edit: " + strError);
        if (!RunEditor(file.Path(), strError)) return Fail("edit: " + strError + "; nothing changed");
        if (!file.Read(strEdited, strError)) return Fail("edit: " + strError + "; nothing changed");
    }  // removed here, before anything is sent
    if (strEdited == strText) {
        std::printf("no changes\n");
        return kExitOk;
    }
    std::vector<EditLine> vecLines;
    if (!ParseEditText(strEdited, bScoped, vecLines, strError)) return Fail("edit: " + strError + "; nothing applied");

    CFolderRun run;
    int iExit = run.Open(opts.folder, false);
    if (iExit != kExitOk) return iExit;
    std::vector<EditChange> vecChanges;
    std::vector<std::string> vecErrors;
    if (!PlanEdit(*pDomain, run.Resolver(), vecOriginal, vecLines, vecChanges, vecErrors)) {
        for (const std::string& strWhy : vecErrors) (void)Fail("edit: " + strWhy);
        return Fail("edit: nothing applied");
    }
    if (vecChanges.empty()) {
        std::printf("no changes\n");
        return kExitOk;
    }
    for (const EditChange& c : vecChanges) std::printf("%s\n", ToText(c).c_str());
    if (opts.bDryRun) {
        std::printf("dry run: nothing applied\n");
        return kExitOk;
    }
    // Checked before the start too: a changed file starts nothing.
    if (!StillUnchanged(strPath, strBytes)) return kExitFailed;
    if ((iExit = run.StartPlugin()) != kExitOk) return iExit;
    if (!StillUnchanged(strPath, strBytes)) return kExitFailed;
    return Apply(run, *pDomain, vecChanges);
}

} // namespace

void AddEditCommand(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<EditOptions>();
    CCommand edit = commandLine.AddCommand(
        "edit", "edit a store's values as text in $VISUAL, else $EDITOR, else vi, and apply the changes as one "
                "batch through the plug-in (passwords show masked and stay unless replaced; exit 1 when the text "
                "does not parse, the store changed meanwhile or a command failed)");
    AddFolderOptions(edit, spOpts->folder);
    edit.Option("DOMAIN", spOpts->strDomain,
                "sys (the system configuration, the default) or scan (scan options, a section per level: "
                "[global], [product \"P\"], [context \"C\" of \"P\"], [context \"C\"]; one batch per level)");
    edit.Flag("--dry-run", spOpts->bDryRun, "list the changes (set, add, rm) without applying them");
    edit.OnParsed([spOpts, &run] { run = [spOpts] { return RunEdit(*spOpts); }; });
}

} // namespace cfgrepo
