// CmdTransfer.cpp - export, import and update on a working folder.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "OrvaResult.h"
#include "ScanOptionDomain.h"
#include "module/ConfigRepositoryIds.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "Transfer.h"
#include "WorkFolder.h"

namespace cfgrepo {

namespace {

// One object serves export, import and update. Each command binds just the fields it offers as
// options, so the rest keep these defaults. "replace" and "all" are the values RunTransferCommand
// maps to 0, the plain transfer of whole managers.
struct TransferOptions {
    FolderOptions folder;
    std::string strPath;        // TARGET / SOURCE / FILE
    std::string strPatternDir;  // update
    std::string strVersion = "0.0.0";
    std::vector<uint32_t> vecManagers;
    bool bJson = false;
    std::string strMode = "replace";  // import
    std::string strScope = "all";     // export
    std::string strProduct, strContext;
};

// Runs export and import, which differ in their option checks and in what they hand to
// RunTransfer. The option checks come before the run is opened, so a usage error returns without
// loading anything for the working folder in opts.folder.
int RunTransferCommand(bool bImport, const TransferOptions& opts) {
    std::string strFolder, strError;
    const char* pszWhat = bImport ? "import" : "export";
    if (!AbsolutePath(opts.strPath, strFolder, strError)) return UsageError(std::string(pszWhat) + ": " + strError);
    std::error_code ec;
    // The overload taking ec does not throw: a path that is missing or cannot be examined yields
    // false and gets the same message as a plain file.
    if (bImport && !std::filesystem::is_directory(strFolder, ec))
        return Fail("import: '" + strFolder + "' is not a folder");
    if (!bImport && !MakeFolders(strFolder, strError)) return Fail("export: " + strError);
    // Merge imports and product / context exports are the scan option
    // domain's (manager 1) alone.
    int32_t iModeOrScope = 0;
    // From here one number carries the choice for both directions: for import 0 is replace and 1
    // is merge; for export 0 is all, 1 is product and 2 is context. Read it together with bImport,
    // since 1 means something different in each.
    if (bImport) {
        if (opts.strMode == "merge") iModeOrScope = 1;
        else if (opts.strMode != "replace") return UsageError("--mode: unknown mode '" + opts.strMode + "' (replace, merge)");
        if (!opts.strProduct.empty() || !opts.strContext.empty())
            return UsageError("import: --product and --context belong to export --scope");
    } else {
        if (opts.strScope == "product") iModeOrScope = 1;
        else if (opts.strScope == "context") iModeOrScope = 2;
        else if (opts.strScope != "all")
            return UsageError("--scope: unknown scope '" + opts.strScope + "' (all, product, context)");
        // Refused rather than ignored: otherwise a forgotten --scope would export everything
        // although the user named one product.
        if (iModeOrScope == 0 && (!opts.strProduct.empty() || !opts.strContext.empty()))
            return UsageError("export: --product and --context need --scope product or --scope context");
        // Product scope always needs --product; context scope can do without it only when the
        // context starts with "00000002". So "--scope context --context 00000002AB" passes alone,
        // while "--context 00000001AB" needs a product. With neither option given, substr on the
        // empty string yields an empty string, so this message appears and not the next one.
        if (iModeOrScope >= 1 && opts.strProduct.empty() && (iModeOrScope == 1 || opts.strContext.substr(0, 8) != "00000002"))
            return UsageError("export --scope " + opts.strScope + ": --product is required");
        if (iModeOrScope == 2 && opts.strContext.empty()) return UsageError("export --scope context: --context is required");
        if (iModeOrScope == 1 && !opts.strContext.empty()) return UsageError("export --scope product takes no --context");
    }
    ORVA_Context record{};
    if (iModeOrScope != 0) {
        // An explicit 0 (every manager) is refused here too, because it differs from manager 1. An
        // empty list passes the loop and becomes {1} further down.
        for (uint32_t ui : opts.vecManagers)
            if (ui != ORVA_MANAGER_SCAN_OPTION)
                return UsageError(std::string(pszWhat) + (bImport ? ": --mode merge" : ": --scope " + opts.strScope) +
                                  " applies to scan options (manager 1) only");
        ScanLevel level;
        if (!bImport) {
            if (!MakeScanLevel("", opts.strProduct, opts.strContext, level, strError))
                return UsageError(std::string(pszWhat) + ": " + strError);
            // Filled for product and context exports only. A merge import also has a nonzero
            // iModeOrScope but passes a null pointer to RunTransfer.
            record = level.Record();
        }
    }
    CFolderRun run;
    int iExit = run.Open(opts.folder, true);
    if (iExit != kExitOk) return iExit;
    TransferReport report;
    // Explicit --manager values win; otherwise a merge or a narrowed scope means manager 1. Only
    // the remaining case asks DefaultManagers, which needs the session and so has to follow a
    // successful Open.
    const std::vector<uint32_t> vecManagers = !opts.vecManagers.empty() ? opts.vecManagers
                                              : iModeOrScope != 0       ? std::vector<uint32_t>{ORVA_MANAGER_SCAN_OPTION}
                                                                        : DefaultManagers(run.Session());
    // The result is report.iResult, which decides the exit code below.
    (void)RunTransfer(run, bImport, strFolder, vecManagers, report, iModeOrScope,
                      !bImport && iModeOrScope != 0 ? &record : nullptr);
    // The report is printed before the result is judged, so a failed transfer still shows it on
    // stdout, and scripts reading --json get their object along with exit code 1.
    if (opts.bJson) {
        nlohmann::json j = ToJson(report);
        run.AddRestoreNote(j);
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("%s", ToText(report).c_str());
    }
    if (OrvaSucceeded(report.iResult)) return kExitOk;
    // Picks the domain that explains a failure. It follows the mode or scope, not the manager
    // list: a plain import with --manager 1 is still explained by the default domain, which is
    // also the fallback when the lookup finds none.
    const IConfigDomain* pExplained = iModeOrScope != 0 ? FindDomainByManager(ORVA_MANAGER_SCAN_OPTION) : nullptr;
    std::string strWhy = run.ExplainFailure(pExplained != nullptr ? *pExplained : DefaultDomain());
    return Fail(std::string(pszWhat) + ": " + ResultText(report.iResult) + (strWhy.empty() ? "" : " (" + strWhy + ")"));
}

// Delivers the file through RunUpdate and turns its outcome into an exit code. Paths and version
// are checked first, so bad input returns before the run is opened.
int RunUpdateCommand(const TransferOptions& opts) {
    std::string strFile, strPattern, strError, strDir;
    if (!AbsolutePath(opts.strPath, strFile, strError)) return UsageError("update: " + strError);
    if (!AbsolutePath(opts.folder.strDir, strDir, strError)) return UsageError("--dir: " + strError);
    // The default is built from the resolved --dir: "/w" gives "/w/pattern". A given --pattern-dir
    // is resolved by itself and not placed below --dir.
    if (!AbsolutePath(opts.strPatternDir.empty() ? strDir + "/pattern" : opts.strPatternDir, strPattern, strError))
        return UsageError("--pattern-dir: " + strError);
    std::u16string wstrVersion;
    if (!Wide(opts.strVersion, wstrVersion)) return UsageError("--au-version: not valid UTF-8");
    CFolderRun run;
    int iExit = run.Open(opts.folder, true);
    if (iExit != kExitOk) return iExit;
    UpdateReport report;
    // False means there is no report to print, only strError. A plug-in that answers with an error
    // is a different case: the report is printed and iResult is judged below.
    if (!RunUpdate(run, strFile, strPattern, wstrVersion, report, strError)) return Fail("update: " + strError);
    if (opts.bJson) {
        nlohmann::json j = ToJson(report);
        run.AddRestoreNote(j);
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("%s", ToText(report).c_str());
    }
    if (OrvaFailed(report.iResult)) return FailCode("update", report.iResult);
    // A success code alone does not count as an update. The delivered file must also be gone; if
    // it is still there, the command exits with a failure.
    if (!report.bDeliveredRemoved)
        return Fail("update: the plug-in answered " + ResultText(report.iResult) +
                    " but did not take the delivered file (the update was not applied)");
    return kExitOk;
}

} // namespace

// The commands share one options object, which is harmless because the command line accepts
// exactly one command per run. The callbacks hold the shared pointer, keeping the bound fields
// alive after this function returns; run is held by reference and must outlive the parse.
void AddTransferCommands(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<TransferOptions>();
    TransferOptions& opts = *spOpts;
    const std::string strManagers = "manager ID to include (repeatable; 0 = every registered manager; default: "
                                    "the system configuration (2) and each other known domain whose store is "
                                    "ready, e.g. scan options (1); only 1 with --mode merge or --scope "
                                    "product|context)";

    CCommand exportCommand =
        commandLine.AddCommand("export", "export the configuration into a folder (host command 0x2015)");
    AddFolderOptions(exportCommand, opts.folder);
    exportCommand.Option("TARGET", opts.strPath, "the folder to write (created when missing)").Required();
    exportCommand.Option("--manager", opts.vecManagers, strManagers);
    exportCommand.Option("--scope", opts.strScope,
                         "all (default) | product | context: scan options of one product or one of its "
                         "contexts (manager 1)");
    exportCommand.Option("--product", opts.strProduct, "the product of --scope product|context");
    exportCommand.Option("--context", opts.strContext, "the context of --scope context");
    exportCommand.Flag("--json", opts.bJson, "print JSON");
    // Parsing only stores the work in run; the caller starts it later. The false selects export,
    // and import passes true to the same function.
    exportCommand.OnParsed([spOpts, &run] { run = [spOpts] { return RunTransferCommand(false, *spOpts); }; });

    CCommand importCommand =
        commandLine.AddCommand("import", "import the configuration from a folder (host command 0x2014)");
    AddFolderOptions(importCommand, opts.folder);
    importCommand.Option("SOURCE", opts.strPath, "the folder to read").Required();
    importCommand.Option("--manager", opts.vecManagers, strManagers);
    importCommand.Option("--mode", opts.strMode,
                         "replace (default: the source's files replace the stores) | merge (scan options: the "
                         "source's products and contexts are merged in, manager 1)");
    importCommand.Flag("--json", opts.bJson, "print JSON");
    importCommand.OnParsed([spOpts, &run] { run = [spOpts] { return RunTransferCommand(true, *spOpts); }; });

    CCommand update = commandLine.AddCommand(
        "update", "deliver FILE as \"system_config_AU.cfg\" and send the update notification 0x1014");
    AddFolderOptions(update, opts.folder);
    update.Option("FILE", opts.strPath, "the delivered, encrypted system configuration").Required();
    update.Option("--pattern-dir", opts.strPatternDir, "the pattern folder (default: DIR/pattern)");
    update.Option("--au-version", opts.strVersion, "the version the notification reports (default 0.0.0)");
    update.Flag("--json", opts.bJson, "print JSON");
    update.OnParsed([spOpts, &run] { run = [spOpts] { return RunUpdateCommand(*spOpts); }; });
}

} // namespace cfgrepo
