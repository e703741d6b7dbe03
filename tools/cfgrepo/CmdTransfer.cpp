// CmdTransfer.cpp - export, import and update on a working folder.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "OrvaResult.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "Transfer.h"
#include "WorkFolder.h"

namespace cfgrepo {

namespace {

struct TransferOptions {
    FolderOptions folder;
    std::string strPath;        // TARGET / SOURCE / FILE
    std::string strPatternDir;  // update
    std::string strVersion = "0.0.0";
    std::vector<uint32_t> vecManagers;
    bool bJson = false;
};

int RunTransferCommand(bool bImport, const TransferOptions& opts) {
    std::string strFolder, strError;
    const char* pszWhat = bImport ? "import" : "export";
    if (!AbsolutePath(opts.strPath, strFolder, strError)) return UsageError(std::string(pszWhat) + ": " + strError);
    std::error_code ec;
    if (bImport && !std::filesystem::is_directory(strFolder, ec))
        return Fail("import: '" + strFolder + "' is not a folder");
    if (!bImport && !MakeFolders(strFolder, strError)) return Fail("export: " + strError);
    CFolderRun run;
    int iExit = run.Open(opts.folder, true);
    if (iExit != kExitOk) return iExit;
    TransferReport report;
    // The result is report.iResult, which decides the exit code below.
    (void)RunTransfer(run, bImport, strFolder, opts.vecManagers.empty() ? KnownManagers() : opts.vecManagers, report);
    if (opts.bJson) {
        nlohmann::json j = ToJson(report);
        run.AddRestoreNote(j);
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("%s", ToText(report).c_str());
    }
    if (OrvaSucceeded(report.iResult)) return kExitOk;
    std::string strWhy = run.ExplainFailure(DefaultDomain());
    return Fail(std::string(pszWhat) + ": " + ResultText(report.iResult) + (strWhy.empty() ? "" : " (" + strWhy + ")"));
}

int RunUpdateCommand(const TransferOptions& opts) {
    std::string strFile, strPattern, strError, strDir;
    if (!AbsolutePath(opts.strPath, strFile, strError)) return UsageError("update: " + strError);
    if (!AbsolutePath(opts.folder.strDir, strDir, strError)) return UsageError("--dir: " + strError);
    if (!AbsolutePath(opts.strPatternDir.empty() ? strDir + "/pattern" : opts.strPatternDir, strPattern, strError))
        return UsageError("--pattern-dir: " + strError);
    std::u16string wstrVersion;
    if (!Wide(opts.strVersion, wstrVersion)) return UsageError("--au-version: not valid UTF-8");
    CFolderRun run;
    int iExit = run.Open(opts.folder, true);
    if (iExit != kExitOk) return iExit;
    UpdateReport report;
    if (!RunUpdate(run, strFile, strPattern, wstrVersion, report, strError)) return Fail("update: " + strError);
    if (opts.bJson) {
        nlohmann::json j = ToJson(report);
        run.AddRestoreNote(j);
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("%s", ToText(report).c_str());
    }
    if (OrvaFailed(report.iResult)) return FailCode("update", report.iResult);
    if (!report.bDeliveredRemoved)
        return Fail("update: the plug-in answered " + ResultText(report.iResult) +
                    " but did not take the delivered file (the update was not applied)");
    return kExitOk;
}

} // namespace

void AddTransferCommands(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<TransferOptions>();
    TransferOptions& opts = *spOpts;
    const std::string strManagers = "manager ID to include (repeatable; 0 = every registered manager; default: "
                                    "the managers of the known domains)";

    CCommand exportCommand =
        commandLine.AddCommand("export", "export the configuration into a folder (host command 0x2015)");
    AddFolderOptions(exportCommand, opts.folder);
    exportCommand.Option("TARGET", opts.strPath, "the folder to write (created when missing)").Required();
    exportCommand.Option("--manager", opts.vecManagers, strManagers);
    exportCommand.Flag("--json", opts.bJson, "print JSON");
    exportCommand.OnParsed([spOpts, &run] { run = [spOpts] { return RunTransferCommand(false, *spOpts); }; });

    CCommand importCommand =
        commandLine.AddCommand("import", "import the configuration from a folder (host command 0x2014)");
    AddFolderOptions(importCommand, opts.folder);
    importCommand.Option("SOURCE", opts.strPath, "the folder to read").Required();
    importCommand.Option("--manager", opts.vecManagers, strManagers);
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
