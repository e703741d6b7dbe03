// CmdConfig.cpp - get, set, add, rm and batch: configuration commands on a
// working folder. Changes and batches take the whole host path (host command
// -> interface 52 -> repository -> the domain's manager), so that events and
// backups happen; a single get reads through the plug-in's direct exports
// (Private_Interface_GetSysConfig / _GetScanOption: no lifecycle, nothing
// written), or through the host path with --via-host.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "BatchRun.h"
#include "BatchScript.h"
#include "Commands.h"
#include "FileBytes.h"
#include "FolderRun.h"
#include "MappingIndex.h"
#include "MsgTextHelpers.h"
#include "OrvaResult.h"
#include "PrivateExportsClient.h"
#include "ScanOptionDomain.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "ValueKind.h"
#include "model/CConfigCommand.h"
#include "model/CConfigValue.h"
#include "module/ConfigRepositoryIds.h"
#include "scanoption/ScanOptionManager.h"
#include "sysconfig/SysConfigManager.h"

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
    // Scan options: the level (see ScanOptionDomain.h) and get --explain.
    std::string strLevel;
    std::string strProduct;
    std::string strContext;
    bool bExplain = false;
    // get: the whole host path instead of the direct exports.
    bool bViaHost = false;
};

// The domain of the options: --domain, else "scan" when a level option is
// given, else the default one. With the scan domain also the level, whose
// record goes with the batch. null after a usage error.
const IConfigDomain* ChooseDomain(const ConfigOptions& opts, ScanLevel& level, bool& bScan) {
    const bool bLevelGiven = !opts.strLevel.empty() || !opts.strProduct.empty() || !opts.strContext.empty();
    const IConfigDomain* pDomain = SelectDomain(opts.strDomain.empty() && bLevelGiven ? "scan" : opts.strDomain);
    if (pDomain == nullptr) return nullptr;
    // Feature commands carry messages, not values of a key: a value command
    // on them would store a product without an ID.
    if (pDomain->ManagerID() == ORVA_MANAGER_FEATURE_CONFIG) {
        (void)UsageError("--domain " + opts.strDomain +
                         ": the product features have commands of their own (products, product-status, "
                         "mapping, components, product-class)");
        return nullptr;
    }
    bScan = pDomain->ManagerID() == ORVA_MANAGER_SCAN_OPTION;
    if (!bScan && bLevelGiven) {
        (void)UsageError("--level, --product and --context apply to scan options (--domain scan), not to the " +
                         pDomain->Title());
        return nullptr;
    }
    if (!bScan && opts.bExplain) {
        (void)UsageError("--explain applies to scan options (--domain scan or a level option)");
        return nullptr;
    }
    std::string strError;
    if (bScan && !MakeScanLevel(opts.strLevel, opts.strProduct, opts.strContext, level, strError)) {
        (void)UsageError(strError);
        return nullptr;
    }
    return pDomain;
}

// The levels of "scan_options.cfg" a get looked at: JSON and text. The value
// is the plug-in's answer; the file only explains where it came from.
void AddExplanation(const std::string& strFolder, const ScanLevel& level, const CommandOutcome& get,
                    nlohmann::json* pJson, std::string* pText) {
    std::vector<LevelLook> vecLooks;
    std::string strError;
    const std::string strName = Utf8(get.plan.key.wstrPath);
    const bool bRead = ExplainScanOption(strFolder, level, strName, vecLooks, strError);
    const LevelLook* pSupplier = nullptr;
    for (const LevelLook& l : vecLooks)
        if (pSupplier == nullptr && l.bFound) pSupplier = &l;
    const bool bAgrees = pSupplier != nullptr && get.bHasValue && pSupplier->strValue == get.strValue;
    if (pJson != nullptr) {
        nlohmann::json j;
        j["asked"] = ToJson(LevelLook{level, true, false, ""});
        j["asked"].erase("found");
        j["asked"].erase("value");
        j["asked"].erase("reachable");
        j["looked_at"] = nlohmann::json::array();
        for (const LevelLook& l : vecLooks) {
            nlohmann::json jl = ToJson(l);
            if (get.bMasked && l.bFound) jl["value"] = kMasked;
            j["looked_at"].push_back(jl);
        }
        j["supplied_by"] = pSupplier != nullptr ? nlohmann::json(LevelWord(pSupplier->level.eLevel)) : nlohmann::json();
        j["file_agrees"] = bAgrees;
        if (!bRead) j["file_error"] = strError;
        (*pJson)["explain"] = j;
    }
    if (pText != nullptr) {
        std::string& str = *pText;
        if (!bRead) {
            str += "explain: scan_options.cfg " + strError + "\n";
            return;
        }
        str += "asked at: " + level.Describe() + "\nlooked at, in order:\n";
        for (const LevelLook& l : vecLooks) {
            str += "  " + l.level.Describe() + ": ";
            if (!l.bReachable) str += "not reachable (an ID with an apostrophe)";
            else if (!l.bFound) str += "absent";
            else str += get.bMasked ? std::string(kMasked) : Quoted(l.strValue);
            if (&l == pSupplier) str += "   <- supplied the value";
            str += "\n";
            if (&l == pSupplier) break;
        }
        if (pSupplier == nullptr) str += "no level holds the option\n";
        else if (!bAgrees) str += "note: the file's value differs from the plug-in's answer (the answer is the truth)\n";
    }
}

// Checks that the value text fits the type, by filling a scratch command.
[[nodiscard]] bool CheckValue(int32_t iValueType, const std::string& strValue, std::string& strError) {
    CConfigCommand scratch(CFG_CMD_SET, 0);
    return FillValue(scratch, iValueType, strValue, strError);
}

// Why a direct export answered 0xE0FF0001 for the domain's store file, read
// here without changing anything: empty when the file reads (the value is
// simply absent).
std::string ExplainExportFailure(const std::string& strFolder, const IConfigDomain& domain) {
    const std::string strFile = domain.StoreFiles().front();
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(strFolder) / strFile, ec))
        return strFile + " is missing in " + strFolder;
    bool bReads = false;
    const std::u16string wstrFolder = WideOf(strFolder);
    if (domain.ManagerID() == ORVA_MANAGER_SCAN_OPTION) {
        // A folder text no caller names: the store has no own file, so the
        // load touches no lock file.
        ScanOptionManager store(std::u16string(1, u'\0'));
        store.loadFile(wstrFolder);
        bReads = store.IsLoaded();
        store.Uninitialize();
    } else {
        SysConfigManager store(wstrFolder, std::u16string());
        bReads = store.loadFile(wstrFolder, WideOf(strFile));
        (void)store.Uninitialize();  // always true
    }
    return bReads ? std::string() : strFile + " is damaged or sealed with another password";
}

// The value a direct export answered, made into the command's outcome the
// way the domain's handler fills a get (the same conversions, so both roads
// print the same): the text into a command of the asked type, then read
// back as that type.
void FillOutcome(CommandOutcome& outcome, int32_t iExportResult, const std::u16string& wstrValue) {
    outcome.iResult = iExportResult;
    if (OrvaFailed(iExportResult)) return;
    CConfigCommand command(CFG_CMD_GET, outcome.plan.key.uiConfigID);
    if (!FillEmptyValue(command, outcome.plan.iValueType)) {
        outcome.iResult = ORVA_E_FAIL;
        return;
    }
    if (command.GetValueType() == CFG_VALUE_COMPLEX) {
        ORVA_DataHandleWrapper value;
        if (ORVA_Msg_CreateDataHandle(0, &value.m_hData) < 0) {
            outcome.iResult = ORVA_E_OUT_OF_MEMORY;
            return;
        }
        outcome.iResult = DecodeDataHandle(value, wstrValue) ? command.SetComplex(value) : ORVA_E_DECODE_COMPLEX;
    } else {
        outcome.iResult = command.SetWString(wstrValue);
    }
    if (OrvaSucceeded(outcome.iResult))
        outcome.bHasValue = OrvaSucceeded(ReadValue(command, outcome.plan.iValueType, outcome.strValue));
}

// pLevel: the scan option level the batch worked at; pExplain with it: the
// explanation of a single get. pszExport: the direct export that answered a
// get (null: the batch took the host path); its JSON then names the export
// instead of a batch function, and a failure is explained from the file.
int PrintBatch(const BatchReport& report, bool bJson, bool bSingle, CFolderRun& run, const IConfigDomain& domain,
               const ScanLevel* pLevel = nullptr, bool bExplain = false, const char* pszExport = nullptr) {
    const bool bExplainGet = bExplain && pLevel != nullptr && bSingle &&
                             report.vecCommands.front().plan.iCommandType == CFG_CMD_GET;
    if (bJson) {
        nlohmann::json j = ToJson(report);
        if (pszExport != nullptr) {
            // No batch was sent and no event can come.
            j.erase("function");
            j.erase("batch");
            j.erase("events");
            j["via"] = "exports";
            j["export"] = pszExport;
        }
        run.AddRestoreNote(j);
        j["domain"] = domain.Name();
        if (pLevel != nullptr) {
            nlohmann::json jl = ToJson(LevelLook{*pLevel, true, false, ""});
            j["scan_level"] = {{"level", jl["level"]}, {"product", jl["product"]}, {"context", jl["context"]}};
        }
        if (bExplainGet) AddExplanation(run.Folder(), *pLevel, report.vecCommands.front(), &j, nullptr);
        std::printf("%s\n", j.dump(2).c_str());
    } else if (bSingle && report.vecCommands.front().plan.iCommandType == CFG_CMD_GET) {
        const CommandOutcome& get = report.vecCommands.front();
        if (get.bHasValue) {
            std::printf("%s\n", get.bMasked ? kMasked : get.strValue.c_str());
            if (get.bMasked)
                std::fprintf(stderr, "cfgrepo: note: the value of a password-bearing item is masked; "
                                     "--reveal prints it\n");
        }
        if (bExplainGet) {
            std::string strText;
            AddExplanation(run.Folder(), *pLevel, get, nullptr, &strText);
            std::printf("%s", strText.c_str());
        }
    } else {
        for (const CommandOutcome& c : report.vecCommands) std::printf("%s\n", ToText(c).c_str());
        if (!bSingle) std::printf("batch result: %s\n", ResultText(report.iBatchResult).c_str());
        for (const EventReport& e : report.vecEvents) std::printf("%s", ToText(e, "").c_str());
    }
    std::fflush(stdout);
    if (!report.Failed()) return kExitOk;

    std::string strWhy;
    if (pszExport != nullptr) {
        if (report.vecCommands.front().iResult == ORVA_E_FAIL) strWhy = ExplainExportFailure(run.Folder(), domain);
    } else if (report.iBatchResult == ORVA_E_FAIL || report.iBatchResult == ORVA_E_INTERFACE_UNAVAILABLE) {
        strWhy = run.ExplainFailure(domain);
    }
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

// Reads the mapping of the entered folder strFolder, resolves strKey by it
// and lets it go: a get through the exports needs nothing more of it (the
// plug-in library reads a copy of its own, which then reuses the memory
// this one held instead of faulting in fresh pages). kExitOk, or the exit
// code after the error line (1: the mapping, 2: the key).
[[nodiscard]] int ResolveOnce(const std::string& strFolder, const std::string& strKey, ResolvedKey& key) {
    auto spMapping = std::make_shared<CMappingIndex>();
    std::string strError;
    if (!spMapping->Load(strFolder, strError)) return Fail(strError);
    const CConfigKeyResolver resolver(strFolder, std::move(spMapping));
    return resolver.Resolve(strKey, key, strError) ? kExitOk : UsageError(strError);
}

// A get through the direct exports: the plug-in library is opened, not
// started, so nothing is written to the folder or its backup.
int RunGetThroughExports(const PlannedCommand& plan, const ConfigOptions& opts, CFolderRun& run,
                         const IConfigDomain& domain, const ScanLevel* pLevel) {
    CPrivateExports exports;
    std::string strError;
    if (!exports.Open(run.PluginPath(), strError)) return Fail(strError);
    const std::u16string wstrFolder = WideOf(run.Folder());
    std::u16string wstrValue;
    const int32_t iResult =
        pLevel != nullptr ? exports.GetScanOption(wstrFolder, pLevel->Record(), plan.key.uiConfigID, wstrValue)
                          : exports.GetSysConfig(wstrFolder, plan.key.uiConfigID, wstrValue);
    BatchReport report;
    report.nFuncID = ORVA_FUNC_BATCH_GET;
    report.iBatchResult = ORVA_S_OK;  // no batch: only the command's result counts
    CommandOutcome outcome;
    outcome.plan = plan;
    // As on the host path: an ID without name could name a secret.
    outcome.bMasked = !opts.bReveal && (plan.key.wstrPath.empty() || domain.IsSecretPath(plan.key.wstrPath));
    FillOutcome(outcome, iResult, wstrValue);
    report.vecCommands.push_back(std::move(outcome));
    return PrintBatch(report, opts.bJson, true, run, domain, pLevel, opts.bExplain,
                      pLevel != nullptr ? "Private_Interface_GetScanOption" : "Private_Interface_GetSysConfig");
}

int RunSingle(int32_t iCommandType, ConfigOptions& opts) {
    int32_t iValueType = CFG_VALUE_WSTR;
    if (!ParseValueKind(opts.strType, iValueType))
        return UsageError("--type: unknown value type '" + opts.strType + "' (" + ValueKindNames() + ")");
    ScanLevel level;
    bool bScan = false;
    const IConfigDomain* pDomain = ChooseDomain(opts, level, bScan);
    if (pDomain == nullptr) return kExitUsage;
    const ORVA_Context record = level.Record();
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

    PlannedCommand plan;
    plan.iCommandType = iCommandType;
    plan.strKey = opts.strKey;
    plan.iValueType = iValueType;
    plan.strValue = opts.strValue;
    CFolderRun run;
    int iExit = kExitOk;
    if (iCommandType == CFG_CMD_GET && !opts.bViaHost) {
        if ((iExit = run.Enter(opts.folder)) != kExitOk) return iExit;
        if ((iExit = ResolveOnce(run.Folder(), opts.strKey, plan.key)) != kExitOk) return iExit;
        return RunGetThroughExports(plan, opts, run, *pDomain, bScan ? &level : nullptr);
    }
    if ((iExit = run.Open(opts.folder, false)) != kExitOk) return iExit;
    std::string strError;
    if (!run.Resolver().Resolve(opts.strKey, plan.key, strError)) return UsageError(strError);
    if ((iExit = run.StartPlugin()) != kExitOk) return iExit;

    BatchReport report;
    // PrintBatch reads the batch result from the report.
    (void)RunBatch(run.Session(), *pDomain, run.Resolver(), {plan}, opts.bReveal, report, bScan ? &record : nullptr);
    return PrintBatch(report, opts.bJson, true, run, *pDomain, bScan ? &level : nullptr, opts.bExplain);
}

int RunBatchFile(ConfigOptions& opts) {
    int32_t iValueType = CFG_VALUE_WSTR;
    if (!ParseValueKind(opts.strType, iValueType))
        return UsageError("--type: unknown value type '" + opts.strType + "' (" + ValueKindNames() + ")");
    ScanLevel level;
    bool bScan = false;
    const IConfigDomain* pDomain = ChooseDomain(opts, level, bScan);
    if (pDomain == nullptr) return kExitUsage;
    const ORVA_Context record = level.Record();
    // Read before entering the folder: FILE is relative to where the tool
    // was started.
    std::string strText, strError;
    if (opts.strFile == "-") {
        strText.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else if (!ReadFileBytes(opts.strFile, strText, strError)) {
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
    (void)RunBatch(run.Session(), *pDomain, run.Resolver(), vecPlan, false, report, bScan ? &record : nullptr);
    return PrintBatch(report, opts.bJson, false, run, *pDomain, bScan ? &level : nullptr);
}

void AddCommonConfigOptions(CCommand& command, ConfigOptions& opts, bool bType) {
    AddFolderOptions(command, opts.folder);
    if (bType)
        command.Option("--type", opts.strType, std::string("value type: ") + ValueKindNames() +
                                                   "; complex takes the base64 text of a serialised message");
    command.Option("--domain", opts.strDomain,
                   "configuration domain: sys (the system configuration) or scan (scan options); default: scan "
                   "when --level, --product or --context is given, else sys");
    command.Option("--level", opts.strLevel,
                   "scan option level: global, product (needs --product) or context (needs --context); "
                   "default: context with --context, else product with --product, else global");
    command.Option("--product", opts.strProduct, "scan options: the product ID");
    command.Option("--context", opts.strContext,
                   "scan options: the context ID (one beginning with 00000002 belongs to no product)");
    command.Flag("--json", opts.bJson, "print the result as JSON");
}

} // namespace

void AddConfigCommands(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<ConfigOptions>();
    ConfigOptions& opts = *spOpts;
    const char* const kKeyHelp = "configuration ID (decimal or 0x hex), path Group\\Name, or name";

    CCommand get = commandLine.AddCommand(
        "get",
        "read one configuration value through the plug-in's direct exports (the library is opened, not "
        "started: nothing is written to the folder or its backup); --via-host takes the whole host path");
    AddCommonConfigOptions(get, opts, true);
    get.Option("KEY", opts.strKey, kKeyHelp).Required();
    get.Flag("--via-host", opts.bViaHost,
             "start the plug-in in the host framework and send the get as a host command, as changes go "
             "(the start may restore an unreadable store from backup/5 and refreshes the backup)");
    get.Flag("--reveal", opts.bReveal, "print the value of a password-bearing item (masked otherwise)");
    get.Flag("--explain", opts.bExplain,
             "scan options: also print which level supplied the value and the levels looked at before it "
             "(read from scan_options.cfg; the value is the plug-in's answer)");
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
