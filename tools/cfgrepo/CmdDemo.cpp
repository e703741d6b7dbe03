// CmdDemo.cpp - demo: a whole scenario through the real plug-in inside the
// host, on a folder of its own, printed as a transcript. Deterministic apart
// from paths. The scenario is the scene table below, run in order; each
// scene states what it expects, and the run exits 1 when the plug-in did not
// do what a scene says.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "BatchRun.h"
#include "ConfigDomain.h"
#include "Commands.h"
#include "DemoContext.h"
#include "DemoFolder.h"
#include "FolderRun.h"
#include "OrvaResult.h"
#include "ScanOptionDomain.h"
#include "StoreListing.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "Transfer.h"
#include "WorkFolder.h"
#include "model/CConfigValue.h"
#include "module/ConfigRepositoryIds.h"
#include "store/ConfigIdMapping.h"

namespace fs = std::filesystem;

namespace cfgrepo {

namespace {

struct DemoOptions {
    std::string strDir;
    std::string strPlugin;
};

// The system configuration as it is on disk now, decrypted.
void ShowSystemConfig(CDemoContext& demo) {
    for (const ListedStore& store : ListStores(demo.Folder()))
        if (store.strRelPath == "system_config.cfg") demo.SayBlock(ToText(store));
}

int SceneWorkingFolder(CDemoContext& demo) {
    demo.Say("id_mapping.xml       plain XML: " + std::to_string(demo.Run().Resolver().Map()->m_PathTable.size()) +
             " configuration IDs, each naming Group\\Name");
    demo.Say("system_config.cfg    encrypted (RC4, key = MD5 of the cipher password); decrypted it holds:");
    ShowSystemConfig(demo);
    demo.Say("(password-bearing values are masked in everything the tool prints)");
    return kExitOk;
}

int SceneStartPlugin(CDemoContext& demo) {
    CFolderRun& run = demo.Run();
    demo.Say("plug-in: " + run.PluginPath());
    if (int iExit = run.StartPlugin(); iExit != kExitOk) return iExit;
    demo.ShowSteps(run.Session().StartReport());
    std::string strAnnounced;
    for (uint32_t uiFunc : run.Session().Host().Commands().AnnouncedFunctions(MakeInterfaceKey(5, 52)))
        strAnnounced += " 0x" + HexId(uiFunc).substr(6);
    demo.Say("host commands announced for interface (5, 52):" + strAnnounced);
    struct Manager { uint32_t uiID, uiInterface; const char* pszTitle; };
    for (const Manager& m : {Manager{1, 53, "scan options"}, Manager{2, 54, "system configuration"},
                             Manager{7, 55, "features"}}) {
        const bool bThere = run.Session().HasInterface(m.uiInterface);
        demo.Say("manager " + std::to_string(m.uiID) + " (" + m.pszTitle + ", interface " +
                 std::to_string(m.uiInterface) + "): " +
                 (bThere ? "registered; ready: " + ResultText(run.Session().QueryReady(m.uiInterface))
                         : std::string("not in this build of the plug-in")));
    }
    if (OrvaFailed(run.Session().StartReport().ResultOf(EPluginStep::RegisterManagers)))
        demo.Say("(RegisterManagers reports the last manager whose registration failed: the domains this "
                 "build lacks)");
    std::error_code ec;
    const bool bBackup = fs::is_regular_file(fs::path(demo.Folder()) / "backup" / "5" / "system_config.cfg", ec);
    demo.Say(std::string("backup folder: ") + demo.Folder() + "/backup/5 " +
             (bBackup ? "created; the ready store was exported into it" : "holds no system configuration"));
    demo.Expect(bBackup, "registration exports the ready system configuration into backup/5");
    return kExitOk;
}

int SceneBatch(CDemoContext& demo) {
    CFolderRun& run = demo.Run();
    std::vector<PlannedCommand> vecPlan = {
        demo.Plan(CFG_CMD_SET, demo::kLanguage, CFG_VALUE_WSTR, "de-DE"),
        demo.Plan(CFG_CMD_SET, demo::kUpdateInterval, CFG_VALUE_UINT32, "60"),
        demo.Plan(CFG_CMD_ADD, demo::kScanArchives, CFG_VALUE_BOOL, "true"),
        demo.Plan(CFG_CMD_SET, demo::kProxyPassword, CFG_VALUE_WSTR, "new-Proxy-Secret-3"),
        demo.Plan(CFG_CMD_GET, demo::kUpdateServer, CFG_VALUE_WSTR),
        demo.Plan(CFG_CMD_GET, demo::kProxyPort, CFG_VALUE_INT32),
        demo.Plan(CFG_CMD_GET, demo::kScanSchedule, CFG_VALUE_COMPLEX),
        demo.Plan(CFG_CMD_SET, demo::kUnmapped, CFG_VALUE_WSTR, "x"),
    };
    BatchReport& batch = demo.MainBatch();
    // The batch result is in the report, where the scene checks it.
    (void)RunBatch(run.Session(), DefaultDomain(), run.Resolver(), vecPlan, false, batch);
    for (const CommandOutcome& c : batch.vecCommands) demo.Say(ToText(c));
    demo.Say("batch result: " + ResultText(batch.iBatchResult));
    demo.Expect(batch.iBatchResult == ORVA_S_BATCH_CHANGED, "the batch answers 0x20160004 (it changed something)");
    for (size_t i = 0; i < batch.vecCommands.size(); ++i) {
        const bool bUnmapped = batch.vecCommands[i].plan.key.uiConfigID == demo::kUnmapped;
        demo.Expect(bUnmapped ? batch.vecCommands[i].iResult == ORVA_E_ID_NOT_MAPPED
                              : OrvaSucceeded(batch.vecCommands[i].iResult),
                    "command " + std::to_string(i + 1) +
                        (bUnmapped ? " answers 0xE016000F (ID not in the mapping)" : " succeeds"));
    }
    demo.Say("(the ID 0x0101FFFF is in no mapping: that command alone fails, the others stay applied)");
    return kExitOk;
}

int SceneChangeEvent(CDemoContext& demo) {
    const BatchReport& batch = demo.MainBatch();
    demo.Say("the repository posted the reply batch to the host's event sink (3, 31), function 0x5E25:");
    for (const EventReport& e : batch.vecEvents) demo.SayBlock(ToText(e, ""));
    const bool bOneEvent = batch.vecEvents.size() == 1;
    demo.Expect(bOneEvent && batch.vecEvents[0].uiEventID == ORVA_EVENT_SYS_CONFIG_CHANGED,
                "exactly one event, with manager 2's event ID 0x40016002");
    if (bOneEvent) {
        const ChangeRecord* pLanguage = CDemoContext::FindChange(batch.vecEvents[0], demo::kLanguage);
        demo.Expect(pLanguage != nullptr && pLanguage->strFrom == "en-US" && pLanguage->strTo == "de-DE",
                    "the event shows the language changed from en-US to de-DE");
    }
    demo.Say("system_config.cfg on disk after the batch (decrypted; compare with step 1):");
    ShowSystemConfig(demo);
    return kExitOk;
}

// One scan option read through three contexts, each answered from another
// level of "scan_options.cfg", then a change at the context level and the
// event that announces it.
int SceneScanOptions(CDemoContext& demo) {
    CFolderRun& run = demo.Run();
    const IConfigDomain* pScan = FindDomainByManager(ORVA_MANAGER_SCAN_OPTION);
    if (pScan == nullptr) return Fail("the scan option domain is not built in");
    PlannedCommand get = demo.Plan(CFG_CMD_GET, demo::kScanDepth, CFG_VALUE_WSTR);
    get.key.wstrPath = u"ORVA_CFG_SCAN_DEPTH";
    struct Read {
        ScanLevel level;
        const char* pszExpected;
        EScanLevel eSupplier;
    };
    const Read reads[] = {
        {{EScanLevel::Context, "c20t1", "ctx-nightly"}, "7", EScanLevel::Context},
        {{EScanLevel::Context, "c20t1", "ctx-weekly"}, "5", EScanLevel::Product},
        {{EScanLevel::Context, "c30t1", "ctx-weekly"}, "3", EScanLevel::Global},
    };
    demo.Say("scan_options.cfg holds ORVA_CFG_SCAN_DEPTH at three levels: global 3, product c20t1 5, "
             "its context ctx-nightly 7");
    for (const Read& r : reads) {
        const ORVA_Context record = r.level.Record();
        BatchReport report;
        // The command's own result and value are checked below.
        (void)RunBatch(run.Session(), *pScan, run.Resolver(), {get}, false, report, &record);
        const CommandOutcome* pGet = report.vecCommands.empty() ? nullptr : &report.vecCommands.front();
        std::vector<LevelLook> vecLooks;
        std::string strError, strLooked;
        const LevelLook* pSupplier = nullptr;
        if (ExplainScanOption(demo.Folder(), r.level, "ORVA_CFG_SCAN_DEPTH", vecLooks, strError)) {
            for (const LevelLook& l : vecLooks) {
                strLooked += std::string(strLooked.empty() ? "" : " -> ") + LevelWord(l.level.eLevel) +
                             (l.bFound ? " (answers)" : " (none)");
                if (l.bFound) {
                    pSupplier = &l;
                    break;
                }
            }
        }
        const std::string strValue = pGet != nullptr && pGet->bHasValue ? pGet->strValue : "(absent)";
        demo.Say("get at " + r.level.Describe() + " => " + Quoted(strValue) + "; looked at: " + strLooked);
        demo.Expect(pGet != nullptr && OrvaSucceeded(pGet->iResult) && strValue == r.pszExpected &&
                        pSupplier != nullptr && pSupplier->level.eLevel == r.eSupplier,
                    r.level.Describe() + " reads " + r.pszExpected + " from the " + LevelWord(r.eSupplier) +
                        " level");
        demo.Expect(report.vecEvents.empty(), "a get posts no event");
    }

    const ScanLevel weekly{EScanLevel::Context, "c20t1", "ctx-weekly"};
    const ORVA_Context record = weekly.Record();
    // The context has no options yet: an add creates its container.
    PlannedCommand set = get;
    set.iCommandType = CFG_CMD_ADD;
    set.strValue = "9";
    BatchReport changed;
    // The batch result is checked below.
    (void)RunBatch(run.Session(), *pScan, run.Resolver(), {set}, false, changed, &record);
    for (const CommandOutcome& c : changed.vecCommands) demo.Say(ToText(c) + "   at " + weekly.Describe());
    demo.Say("batch result: " + ResultText(changed.iBatchResult));
    for (const EventReport& e : changed.vecEvents) demo.SayBlock(ToText(e, ""));
    demo.Expect(changed.iBatchResult == ORVA_S_BATCH_CHANGED && changed.vecEvents.size() == 1 &&
                    changed.vecEvents[0].uiEventID == ORVA_EVENT_SCAN_OPTION_CHANGED,
                "the add answers 0x20160004 and posts one event with manager 1's event ID 0x40016001");
    BatchReport after;
    // The value read back is checked below.
    (void)RunBatch(run.Session(), *pScan, run.Resolver(), {get}, false, after, &record);
    const bool bNine = !after.vecCommands.empty() && after.vecCommands.front().strValue == "9";
    demo.Say(std::string("get at ") + weekly.Describe() + " now => " +
             Quoted(after.vecCommands.empty() ? "(absent)" : after.vecCommands.front().strValue) +
             " (its own context option; the product default 5 is untouched)");
    demo.Expect(bNine, "the context now answers its own value 9");
    return kExitOk;
}

int SceneUpdate(CDemoContext& demo) {
    UpdateReport update;
    std::string strError;
    if (!RunUpdate(demo.Run(), DemoDeliveryFile(demo.Folder()), demo.Folder() + "/pattern", u"6.6.6800", update,
                   strError))
        return Fail(strError);
    demo.SayBlock(ToText(update));
    demo.Expect(update.iResult == ORVA_S_OK, "the update answers 0x20FF0000");
    demo.Expect(update.bDeliveredRemoved, "the plug-in removes the delivered file after applying it");
    demo.Expect(demo.ValueNow(demo::kUpdateServer) == "https://update2.example.invalid/",
                "the delivered update server is live");
    demo.Expect(!update.vecEvents.empty(), "the update is announced by a change event");
    return kExitOk;
}

int SceneExportImport(CDemoContext& demo) {
    CFolderRun& run = demo.Run();
    const std::string strExport = demo.Folder() + "/export";
    std::string strError;
    if (!MakeFolders(strExport, strError)) return Fail(strError);
    // Each transfer's result is in its report, where the scene checks it.
    TransferReport exported;
    (void)RunTransfer(run, false, strExport, DefaultManagers(run.Session()), exported);
    demo.SayBlock(ToText(exported));
    demo.Expect(exported.iResult == ORVA_S_EXPORT_DONE, "the export answers 0x20160002");
    // The drift's own result is shown in its transcript line.
    BatchReport drift;
    (void)RunBatch(run.Session(), DefaultDomain(), run.Resolver(),
                   {demo.Plan(CFG_CMD_SET, demo::kUpdateInterval, CFG_VALUE_WSTR, "15")}, false, drift);
    demo.Say("then, after the export: " + ToText(drift.vecCommands.front()));
    TransferReport imported;
    (void)RunTransfer(run, true, strExport, DefaultManagers(run.Session()), imported);
    demo.SayBlock(ToText(imported));
    demo.Expect(imported.iResult == ORVA_S_IMPORT_DONE, "the import answers 0x20160003");
    demo.Expect(demo.ValueNow(demo::kUpdateInterval) == "60", "the import puts back the exported interval 60");
    return kExitOk;
}

int SceneRecovery(CDemoContext& demo) {
    CFolderRun& run = demo.Run();
    PluginLifecycleReport stop;
    // The stop only makes way for the restart, whose steps are shown and
    // whose store is checked below.
    (void)run.Session().Stop(&stop);
    run.Session().Unload();
    std::error_code ec;
    fs::remove(fs::path(demo.Folder()) / "system_config.cfg", ec);
    demo.Say("plug-in stopped and unloaded; system_config.cfg deleted (a lost file)");
    if (int iExit = run.StartPlugin(); iExit != kExitOk) return iExit;
    demo.Say("plug-in loaded and started again:");
    demo.ShowSteps(run.Session().StartReport());
    const bool bRestored = fs::is_regular_file(fs::path(demo.Folder()) / "system_config.cfg", ec);
    demo.Say("the store was not ready and backup/5 existed, so the repository imported backup/5 "
             "(host command 0x2014 to manager 2): system_config.cfg " +
             std::string(bRestored ? "restored" : "NOT restored"));
    const std::string strLanguage = demo.ValueNow(demo::kLanguage);
    demo.Say("General\\ORVA_CFG_PRODUCT_LANGUAGE is " + Quoted(strLanguage) +
             " again: the value of the first start, when the backup was written");
    demo.Expect(bRestored && strLanguage == "en-US", "the restored store holds the backed-up language en-US");
    return kExitOk;
}

int SceneShutDown(CDemoContext& demo) {
    PluginLifecycleReport last;
    // The result of every step is shown just below.
    (void)demo.Run().Session().Stop(&last);
    demo.ShowSteps(last);
    demo.Say("files now in the working folder:");
    for (const ListedStore& store : ListStores(demo.Folder()))
        demo.Say("  " + store.strRelPath + ": " +
                 (store.snapshot.eState == EStoreState::Read ? std::to_string(store.snapshot.vecRows.size()) + " values"
                                                             : std::string("not readable")));
    demo.Say("look closer: cfgrepo dump --dir " + demo.Folder() + "   |   cfgrepo ids --dir " + demo.Folder());
    return kExitOk;
}

// The lifecycle traces and every notable record (level 3 and above) of the
// log, without the time and thread columns, so the transcript reads the same
// on every run.
int SceneLogRecords(CDemoContext& demo) {
    std::ifstream in(demo.LogFile());
    std::string strLine;
    size_t uiTotal = 0;
    std::vector<std::string> vecShown;
    while (std::getline(in, strLine)) {
        ++uiTotal;
        const size_t uiBody = strLine.find("] ");
        if (uiBody == std::string::npos) continue;
        const std::string strBody = strLine.substr(uiBody + 2);
        const bool bLifecycle = strBody.find(" Plugin_Interface_") != std::string::npos ||
                                strBody.find("==> Plugin_Interface_") != std::string::npos ||
                                strBody.find("<== Plugin_Interface_") != std::string::npos;
        const bool bNotable = strBody.compare(0, 2, "L3") == 0 || strBody.compare(0, 2, "L4") == 0 ||
                              strBody.compare(0, 2, "L5") == 0;
        if (bLifecycle || bNotable) vecShown.push_back(strBody);
    }
    demo.Say(std::to_string(uiTotal) + " record(s) in " + demo.LogFile() +
             "; the lifecycle traces and the notable ones:");
    for (const std::string& str : vecShown) demo.Say("  " + str);
    return kExitOk;
}

// The scenario, in order. A scene may use what an earlier one left (the main
// batch, the running plug-in); the last two close the run, so a domain's
// own scenes go before "Shut down".
const DemoScene kScenes[] = {
    {"The working folder", SceneWorkingFolder},
    {"Load and start the plug-in", SceneStartPlugin},
    {"A batch of sets and gets (host command 0x2012 to manager 2)", SceneBatch},
    {"The configuration-changed event", SceneChangeEvent},
    {"Scan options: one option, three contexts, three levels (manager 1, interface 53)", SceneScanOptions},
    {"An update delivered as \"system_config_AU.cfg\" (notification 0x1014)", SceneUpdate},
    {"Export and import (host commands 0x2015 and 0x2014)", SceneExportImport},
    {"Recovery from the backup folder at registration", SceneRecovery},
    {"Shut down", SceneShutDown},
    {"Diagnostic records the plug-in wrote", SceneLogRecords},
};

int RunDemo(const DemoOptions& opts) {
    std::string strFolder, strError;
    if (opts.strDir.empty()) {
        if (!MakeTempFolder("cfgrepo-demo", strFolder, strError)) return Fail(strError);
    } else {
        if (!AbsolutePath(opts.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
        std::error_code ec;
        if (fs::exists(strFolder, ec) && !fs::is_directory(strFolder, ec))
            return UsageError("--dir: '" + strFolder + "' is not a folder");
        if (fs::exists(strFolder, ec) && !fs::is_empty(strFolder, ec))
            return UsageError("--dir: '" + strFolder + "' is not empty; the demo makes its own files");
        if (!MakeFolders(strFolder, strError)) return Fail(strError);
    }
    // The demo keeps its log records beside its files unless told otherwise.
    const char* pszLog = std::getenv("ORVA_LOG_FILE");
    std::string strLog = pszLog != nullptr && *pszLog != '\0' ? pszLog : strFolder + "/orva.log";
    if (pszLog == nullptr || *pszLog == '\0') ::setenv("ORVA_LOG_FILE", strLog.c_str(), 1);
    // Traces of the plug-in too, so the last scene can show the lifecycle as
    // the plug-in itself recorded it (an explicit ORVA_LOG_LEVEL wins).
    ::setenv("ORVA_LOG_LEVEL", "Core Config Repository=2,Util COMMON=5", 0);
    if (!WriteDemoFolder(strFolder, strError)) return Fail(strError);

    std::printf("cfgrepo demo: the configuration repository plug-in at work, inside the host framework\n");
    std::printf("working folder: %s\nlog records:    %s\n", strFolder.c_str(), strLog.c_str());

    CFolderRun run;
    FolderOptions folder{strFolder, opts.strPlugin};
    if (int iExit = run.Open(folder, false); iExit != kExitOk) return iExit;
    CDemoContext demo(run, strFolder, strLog);
    for (const DemoScene& scene : kScenes) {
        demo.Section(scene.pszTitle);
        if (int iExit = scene.pfnRun(demo); iExit != kExitOk) return iExit;
    }

    if (demo.Broken().empty()) {
        std::printf("\ndemo complete: every step did what it says.\n");
        return kExitOk;
    }
    std::printf("\n");
    return Fail("demo: " + std::to_string(demo.Broken().size()) + " expectation(s) not met, first: " +
                demo.Broken().front());
}

} // namespace

void AddDemoCommand(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<DemoOptions>();
    CCommand demo = commandLine.AddCommand(
        "demo", "make a demo working folder and run a whole scenario through the plug-in, printing a transcript");
    demo.Option("--dir", spOpts->strDir,
                "the demo folder, new or empty (default: a new folder under the temporary folder)");
    demo.Option("--plugin", spOpts->strPlugin, "the plug-in library");
    demo.OnParsed([spOpts, &run] { run = [spOpts] { return RunDemo(*spOpts); }; });
}

} // namespace cfgrepo
