// CmdConfig.cpp - get, set, add, rm and batch: configuration commands through
// the whole host path (host command -> interface 52 -> repository -> the
// domain's manager) on a working folder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "BatchRun.h"
#include "BatchScript.h"
#include "Commands.h"
#include "FolderRun.h"
#include "OrvaResult.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "ValueKind.h"
#include "model/CConfigCommand.h"
#include "model/CConfigValue.h"

namespace cfgrepo {

namespace {

struct ConfigOptions {
    FolderOptions folder;
    std::string strKey;
    std::string strValue;
    std::string strType = "wstr";
    std::string strDomain;
    std::string strFile;
    bool bJson = false;
    bool bReveal = false;
    bool bStdin = false;
};

// The whole file; false with strError the system's reason (also for a
// folder: "Is a directory").
[[nodiscard]] bool ReadWholeFile(const std::string& strPath, std::string& strText, std::string& strError) {
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        strError = std::strerror(errno);
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            strError = std::strerror(errno);
            ::close(fd);
            return false;
        }
        strText.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Checks that the value text fits the type, by filling a scratch command.
[[nodiscard]] bool CheckValue(int32_t iValueType, const std::string& strValue, std::string& strError) {
    CConfigCommand scratch(CFG_CMD_SET, 0);
    return FillValue(scratch, iValueType, strValue, strError);
}

int PrintBatch(const BatchReport& report, bool bJson, bool bSingle, CFolderRun& run, const IConfigDomain& domain) {
    if (bJson) {
        nlohmann::json j = ToJson(report);
        run.AddRestoreNote(j);
        std::printf("%s\n", j.dump(2).c_str());
    } else if (bSingle && report.vecCommands.front().plan.iCommandType == CFG_CMD_GET) {
        const CommandOutcome& get = report.vecCommands.front();
        if (get.bHasValue) {
            std::printf("%s\n", get.bMasked ? kMasked : get.strValue.c_str());
            if (get.bMasked)
                std::fprintf(stderr, "cfgrepo: note: the value of a password-bearing item is masked; "
                                     "--reveal prints it\n");
        }
    } else {
        for (const CommandOutcome& c : report.vecCommands) std::printf("%s\n", ToText(c).c_str());
        if (!bSingle) std::printf("batch result: %s\n", ResultText(report.iBatchResult).c_str());
        for (const EventReport& e : report.vecEvents) std::printf("%s", ToText(e, "").c_str());
    }
    std::fflush(stdout);
    if (!report.Failed()) return kExitOk;

    std::string strWhy;
    if (report.iBatchResult == ORVA_E_FAIL || report.iBatchResult == ORVA_E_INTERFACE_UNAVAILABLE)
        strWhy = run.ExplainFailure(domain);
    const std::string strSuffix = strWhy.empty() ? std::string() : " (" + strWhy + ")";
    if (bSingle) {
        const CommandOutcome& c = report.vecCommands.front();
        std::string strWhat = CommandTypeName(c.plan.iCommandType) + " " + c.plan.strKey;
        std::string strHint;
        // The result that failed: the command's own, or the batch's when the
        // command answered success but the batch did not (the save failed,
        // memory ran out).
        const int32_t iFailed = OrvaFailed(c.iResult) ? c.iResult : report.iBatchResult;
        if (c.plan.iCommandType == CFG_CMD_ADD && iFailed == ORVA_E_FAIL && strWhy.empty())
            strHint = "\ncfgrepo: (the item may exist already: use set to change it)";
        return Fail(strWhat + ": " + ResultText(iFailed) + strSuffix + strHint);
    }
    if (OrvaFailed(report.iBatchResult)) return Fail("batch: " + ResultText(report.iBatchResult) + strSuffix);
    return Fail("batch: " + std::to_string(report.FailedCommands()) + " of " +
                std::to_string(report.vecCommands.size()) + " commands failed");
}

int RunSingle(int32_t iCommandType, ConfigOptions& opts) {
    int32_t iValueType = CFG_VALUE_WSTR;
    if (!ParseValueKind(opts.strType, iValueType))
        return UsageError("--type: unknown value type '" + opts.strType + "' (" + ValueKindNames() + ")");
    const IConfigDomain* pDomain = SelectDomain(opts.strDomain);
    if (pDomain == nullptr) return kExitUsage;
    const bool bHasValue = iCommandType == CFG_CMD_SET || iCommandType == CFG_CMD_ADD;
    if (bHasValue) {
        if (opts.bStdin) {
            // The safe road for secrets: a value on the command line is
            // visible to every process of the machine.
            opts.strValue.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
            if (!opts.strValue.empty() && opts.strValue.back() == '\n') opts.strValue.pop_back();
            if (!opts.strValue.empty() && opts.strValue.back() == '\r') opts.strValue.pop_back();
        }
        std::string strError;
        if (!CheckValue(iValueType, opts.strValue, strError)) return UsageError(strError);
    }

    CFolderRun run;
    int iExit = run.Open(opts.folder, false);
    if (iExit != kExitOk) return iExit;
    PlannedCommand plan;
    plan.iCommandType = iCommandType;
    plan.strKey = opts.strKey;
    plan.iValueType = iValueType;
    plan.strValue = opts.strValue;
    std::string strError;
    if (!run.Resolver().Resolve(opts.strKey, plan.key, strError)) return UsageError(strError);
    if ((iExit = run.StartPlugin()) != kExitOk) return iExit;

    BatchReport report;
    // PrintBatch reads the batch result from the report.
    (void)RunBatch(run.Session(), *pDomain, run.Resolver(), {plan}, opts.bReveal, report);
    return PrintBatch(report, opts.bJson, true, run, *pDomain);
}

int RunBatchFile(ConfigOptions& opts) {
    int32_t iValueType = CFG_VALUE_WSTR;
    if (!ParseValueKind(opts.strType, iValueType))
        return UsageError("--type: unknown value type '" + opts.strType + "' (" + ValueKindNames() + ")");
    const IConfigDomain* pDomain = SelectDomain(opts.strDomain);
    if (pDomain == nullptr) return kExitUsage;
    // Read before entering the folder: FILE is relative to where the tool
    // was started.
    std::string strText, strError;
    if (opts.strFile == "-") {
        strText.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else if (!ReadWholeFile(opts.strFile, strText, strError)) {
        return Fail("cannot read the batch file '" + opts.strFile + "': " + strError);
    }
    std::istringstream in(strText);
    std::vector<ScriptLine> vecLines;
    if (!ParseBatchScript(in, iValueType, vecLines, strError)) return UsageError(opts.strFile + ": " + strError);
    if (vecLines.empty()) return UsageError(opts.strFile + ": no commands");

    CFolderRun run;
    int iExit = run.Open(opts.folder, false);
    if (iExit != kExitOk) return iExit;
    std::vector<PlannedCommand> vecPlan;
    std::map<uint32_t, int> mapLineOfID;
    for (const ScriptLine& line : vecLines) {
        const std::string strAt = opts.strFile + ": line " + std::to_string(line.iLine) + ": ";
        PlannedCommand plan;
        plan.iCommandType = line.iCommandType;
        plan.strKey = line.strKey;
        plan.iValueType = line.iValueType;
        plan.strValue = line.strValue;
        if (!run.Resolver().Resolve(line.strKey, plan.key, strError)) return UsageError(strAt + strError);
        if ((plan.iCommandType == CFG_CMD_SET || plan.iCommandType == CFG_CMD_ADD) &&
            !CheckValue(plan.iValueType, plan.strValue, strError))
            return UsageError(strAt + strError);
        // A batch holds one command per configuration ID and silently keeps
        // the first; a second one is almost certainly a mistake in the file.
        auto inserted = mapLineOfID.emplace(plan.key.uiConfigID, line.iLine);
        if (!inserted.second)
            return UsageError(strAt + "configuration ID " + HexId(plan.key.uiConfigID) + " is already used on line " +
                              std::to_string(inserted.first->second) + " (a batch holds one command per ID)");
        vecPlan.push_back(std::move(plan));
    }
    if ((iExit = run.StartPlugin()) != kExitOk) return iExit;
    BatchReport report;
    // Always masked: get --reveal is the one way to print a password.
    // PrintBatch reads the batch result from the report.
    (void)RunBatch(run.Session(), *pDomain, run.Resolver(), vecPlan, false, report);
    return PrintBatch(report, opts.bJson, false, run, *pDomain);
}

void AddCommonConfigOptions(CCommand& command, ConfigOptions& opts, bool bType) {
    AddFolderOptions(command, opts.folder);
    if (bType)
        command.Option("--type", opts.strType, std::string("value type: ") + ValueKindNames() +
                                                   "; complex takes the base64 text of a serialised message");
    command.Option("--domain", opts.strDomain, "configuration domain (default: sys, the system configuration)");
    command.Flag("--json", opts.bJson, "print the result as JSON");
}

} // namespace

void AddConfigCommands(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<ConfigOptions>();
    ConfigOptions& opts = *spOpts;
    const char* const kKeyHelp = "configuration ID (decimal or 0x hex), path Group\\Name, or name";

    CCommand get = commandLine.AddCommand("get", "read one configuration value through the plug-in");
    AddCommonConfigOptions(get, opts, true);
    get.Option("KEY", opts.strKey, kKeyHelp).Required();
    get.Flag("--reveal", opts.bReveal, "print the value of a password-bearing item (masked otherwise)");
    get.OnParsed([spOpts, &run] { run = [spOpts] { return RunSingle(CFG_CMD_GET, *spOpts); }; });

    struct Change {
        const char* pszName;
        const char* pszHelp;
        int32_t iCommandType;
    };
    for (const Change& c : {Change{"set", "change an existing configuration value", CFG_CMD_SET},
                            Change{"add", "add a configuration value that does not exist yet", CFG_CMD_ADD}}) {
        CCommand change = commandLine.AddCommand(c.pszName, c.pszHelp);
        AddCommonConfigOptions(change, opts, true);
        change.Option("KEY", opts.strKey, kKeyHelp).Required();
        CCommandOption value = change.Option("VALUE", opts.strValue, "the new value");
        CCommandOption stdinFlag =
            change.Flag("--stdin", opts.bStdin, "read VALUE from standard input (keeps secrets off the command line)");
        value.Excludes(stdinFlag);
        const int32_t iType = c.iCommandType;
        const std::string strName = c.pszName;
        change.OnParsed([spOpts, &run, iType, value, strName] {
            const bool bMissing = !spOpts->bStdin && value.Count() == 0;
            run = [spOpts, iType, bMissing, strName] {
                if (bMissing) return UsageError(strName + ": VALUE is required (or --stdin)");
                return RunSingle(iType, *spOpts);
            };
        });
    }

    CCommand rm = commandLine.AddCommand("rm", "remove a configuration value");
    AddCommonConfigOptions(rm, opts, false);
    rm.Option("KEY", opts.strKey, kKeyHelp).Required();
    rm.OnParsed([spOpts, &run] { run = [spOpts] { return RunSingle(CFG_CMD_REMOVE, *spOpts); }; });

    CCommand batch = commandLine.AddCommand(
        "batch",
        "run a batch of commands from FILE (or - for standard input), one per line:\n"
        "  set KEY VALUE | add KEY VALUE | get KEY | rm KEY   (# comments)\n"
        "  VALUE is the rest of the line, or a JSON string literal \"...\";\n"
        "  set:int32 KEY 60 gives a line its own value type;\n"
        "  values of password-bearing items are always masked (get --reveal prints one)");
    AddCommonConfigOptions(batch, opts, true);
    batch.Option("FILE", opts.strFile, "the batch file, - for standard input").Required();
    batch.OnParsed([spOpts, &run] { run = [spOpts] { return RunBatchFile(*spOpts); }; });
}

} // namespace cfgrepo
