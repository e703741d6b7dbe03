// CmdDemo.cpp - demo: a whole scenario through the real plug-in inside the
// host, on a folder of its own, printed as a transcript. Deterministic apart
// from paths. Each step states what it expects; the run exits 1 when the
// plug-in did not do what the step says.
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BatchRun.h"
#include "model/CConfigValue.h"
#include "Commands.h"
#include "store/ConfigIdMapping.h"
#include "module/ConfigRepositoryIds.h"
#include "DemoFolder.h"
#include "FolderRun.h"
#include "OrvaResult.h"
#include "StoreListing.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "Transfer.h"
#include "WorkFolder.h"

namespace fs = std::filesystem;

namespace cfgrepo {

namespace {

struct DemoOptions {
    std::string strDir;
    std::string strPlugin;
};

class CDemo {
public:
    explicit CDemo(CFolderRun& run) : m_Run(run) {}

    void Section(const std::string& strTitle) { std::printf("\n== %d. %s\n", ++m_iSection, strTitle.c_str()); }
    void Say(const std::string& strLine) { std::printf("   %s\n", strLine.c_str()); }
    void SayBlock(const std::string& strBlock) {
        size_t uiStart = 0;
        while (uiStart < strBlock.size()) {
            size_t uiEnd = strBlock.find('\n', uiStart);
            if (uiEnd == std::string::npos) uiEnd = strBlock.size();
            Say(strBlock.substr(uiStart, uiEnd - uiStart));
            uiStart = uiEnd + 1;
        }
    }
    // Records a fact the step promised; a broken one is reported at the end.
    void Expect(bool bHolds, const std::string& strFact) {
        if (!bHolds) {
            m_vecBroken.push_back("step " + std::to_string(m_iSection) + ": " + strFact);
            Say("!! expected: " + strFact);
        }
    }
    const std::vector<std::string>& Broken() const { return m_vecBroken; }

    void ShowSteps(const PluginLifecycleReport& report) {
        for (const PluginStepResult& step : report.Steps) {
            std::string strName = PluginStepName(step.eStep);
            strName.resize(20, ' ');
            Say(strName + ResultText(step.iResult));
        }
    }

    // The value a get of the ID answers now, through the plug-in.
    std::string ValueNow(uint32_t uiID) {
        auto map = ReadCurrentTexts(m_Run.Session(), DefaultDomain(), {uiID});
        auto it = map.find(uiID);
        return it == map.end() ? std::string("(absent)") : Utf8(it->second);
    }

    PlannedCommand Plan(int32_t iType, uint32_t uiID, int32_t iValueType, const std::string& strValue = "") {
        PlannedCommand plan;
        plan.iCommandType = iType;
        plan.key.uiConfigID = uiID;
        plan.key.wstrPath = m_Run.Resolver().PathOf(uiID);
        plan.strKey = HexId(uiID);
        plan.iValueType = iValueType;
        plan.strValue = strValue;
        return plan;
    }

    const ChangeRecord* FindChange(const EventReport& event, uint32_t uiID) {
        for (const ChangeRecord& c : event.vecChanges)
            if (c.uiConfigID == uiID) return &c;
        return nullptr;
    }

private:
    CFolderRun& m_Run;
    int m_iSection = 0;
    std::vector<std::string> m_vecBroken;
};

// The lifecycle traces and every notable record (level 3 and above) of the
// log, without the time and thread columns, so the transcript reads the same
// on every run.
void ShowRecords(CDemo& demo, const std::string& strLog) {
    std::ifstream in(strLog);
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
    demo.Say(std::to_string(uiTotal) + " record(s) in " + strLog + "; the lifecycle traces and the notable ones:");
    for (const std::string& str : vecShown) demo.Say("  " + str);
}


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
    // Traces of the plug-in too, so the last step can show the lifecycle as
    // the plug-in itself recorded it (an explicit ORVA_LOG_LEVEL wins).
    ::setenv("ORVA_LOG_LEVEL", "Core Config Repository=2,Util COMMON=5", 0);
    if (!WriteDemoFolder(strFolder, strError)) return Fail(strError);

    std::printf("cfgrepo demo: the configuration repository plug-in at work, inside the host framework\n");
    std::printf("working folder: %s\nlog records:    %s\n", strFolder.c_str(), strLog.c_str());

    CFolderRun run;
    FolderOptions folder{strFolder, opts.strPlugin};
    int iExit = run.Open(folder, false);
    if (iExit != kExitOk) return iExit;
    CDemo demo(run);
    const IConfigDomain& sys = DefaultDomain();

    demo.Section("The working folder");
    demo.Say("id_mapping.xml       plain XML: " + std::to_string(run.Resolver().Map()->m_PathTable.size()) +
             " configuration IDs, each naming Group\\Name");
    demo.Say("system_config.cfg    encrypted (RC4, key = MD5 of the cipher password); decrypted it holds:");
    for (const ListedStore& store : ListStores(strFolder))
        if (store.strRelPath == "system_config.cfg") demo.SayBlock(ToText(store));
    demo.Say("(password-bearing values are masked in everything the tool prints)");

    demo.Section("Load and start the plug-in");
    demo.Say("plug-in: " + run.PluginPath());
    iExit = run.StartPlugin();
    if (iExit != kExitOk) return iExit;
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
    const bool bBackup = fs::is_regular_file(fs::path(strFolder) / "backup" / "5" / "system_config.cfg", ec);
    demo.Say(std::string("backup folder: ") + strFolder + "/backup/5 " +
             (bBackup ? "created; the ready store was exported into it" : "holds no system configuration"));
    demo.Expect(bBackup, "registration exports the ready system configuration into backup/5");

    demo.Section("A batch of sets and gets (host command 0x2012 to manager 2)");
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
    BatchReport batch;
    RunBatch(run.Session(), sys, run.Resolver(), vecPlan, false, batch);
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

    demo.Section("The configuration-changed event");
    demo.Say("the repository posted the reply batch to the host's event sink (3, 31), function 0x5E25:");
    for (const EventReport& e : batch.vecEvents) demo.SayBlock(ToText(e, ""));
    const bool bOneEvent = batch.vecEvents.size() == 1;
    demo.Expect(bOneEvent && batch.vecEvents[0].uiEventID == ORVA_EVENT_SYS_CONFIG_CHANGED,
                "exactly one event, with manager 2's event ID 0x40016002");
    if (bOneEvent) {
        const ChangeRecord* pLanguage = demo.FindChange(batch.vecEvents[0], demo::kLanguage);
        demo.Expect(pLanguage != nullptr && pLanguage->strFrom == "en-US" && pLanguage->strTo == "de-DE",
                    "the event shows the language changed from en-US to de-DE");
    }

    demo.Say("system_config.cfg on disk after the batch (decrypted; compare with step 1):");
    for (const ListedStore& store : ListStores(strFolder))
        if (store.strRelPath == "system_config.cfg") demo.SayBlock(ToText(store));

    demo.Section("An update delivered as \"system_config_AU.cfg\" (notification 0x1014)");
    UpdateReport update;
    if (!RunUpdate(run, DemoDeliveryFile(strFolder), strFolder + "/pattern", u"6.6.6800", update, strError))
        return Fail(strError);
    demo.SayBlock(ToText(update));
    demo.Expect(update.iResult == ORVA_S_OK, "the update answers 0x20FF0000");
    demo.Expect(update.bDeliveredRemoved, "the plug-in removes the delivered file after applying it");
    demo.Expect(demo.ValueNow(demo::kUpdateServer) == "https://update2.example.invalid/",
                "the delivered update server is live");
    demo.Expect(!update.vecEvents.empty(), "the update is announced by a change event");

    demo.Section("Export and import (host commands 0x2015 and 0x2014)");
    const std::string strExport = strFolder + "/export";
    MakeFolders(strExport, strError);
    TransferReport exported;
    RunTransfer(run, false, strExport, KnownManagers(), exported);
    demo.SayBlock(ToText(exported));
    demo.Expect(exported.iResult == ORVA_S_EXPORT_DONE, "the export answers 0x20160002");
    BatchReport drift;
    RunBatch(run.Session(), sys, run.Resolver(), {demo.Plan(CFG_CMD_SET, demo::kUpdateInterval, CFG_VALUE_WSTR, "15")},
             false, drift);
    demo.Say("then, after the export: " + ToText(drift.vecCommands.front()));
    TransferReport imported;
    RunTransfer(run, true, strExport, KnownManagers(), imported);
    demo.SayBlock(ToText(imported));
    demo.Expect(imported.iResult == ORVA_S_IMPORT_DONE, "the import answers 0x20160003");
    demo.Expect(demo.ValueNow(demo::kUpdateInterval) == "60", "the import puts back the exported interval 60");

    demo.Section("Recovery from the backup folder at registration");
    PluginLifecycleReport stop;
    run.Session().Stop(&stop);
    run.Session().Unload();
    fs::remove(fs::path(strFolder) / "system_config.cfg", ec);
    demo.Say("plug-in stopped and unloaded; system_config.cfg deleted (a lost file)");
    iExit = run.StartPlugin();
    if (iExit != kExitOk) return iExit;
    demo.Say("plug-in loaded and started again:");
    demo.ShowSteps(run.Session().StartReport());
    const bool bRestored = fs::is_regular_file(fs::path(strFolder) / "system_config.cfg", ec);
    demo.Say("the store was not ready and backup/5 existed, so the repository imported backup/5 "
             "(host command 0x2014 to manager 2): system_config.cfg " +
             std::string(bRestored ? "restored" : "NOT restored"));
    const std::string strLanguage = demo.ValueNow(demo::kLanguage);
    demo.Say("General\\ORVA_CFG_PRODUCT_LANGUAGE is " + Quoted(strLanguage) +
             " again: the value of the first start, when the backup was written");
    demo.Expect(bRestored && strLanguage == "en-US", "the restored store holds the backed-up language en-US");

    demo.Section("Shut down");
    PluginLifecycleReport last;
    run.Session().Stop(&last);
    demo.ShowSteps(last);
    demo.Say("files now in the working folder:");
    for (const ListedStore& store : ListStores(strFolder))
        demo.Say("  " + store.strRelPath + ": " +
                 (store.snapshot.eState == EStoreState::Read ? std::to_string(store.snapshot.vecRows.size()) + " values"
                                                             : std::string("not readable")));
    demo.Say("look closer: cfgrepo dump --dir " + strFolder + "   |   cfgrepo ids --dir " + strFolder);

    demo.Section("Diagnostic records the plug-in wrote");
    ShowRecords(demo, strLog);

    if (demo.Broken().empty()) {
        std::printf("\ndemo complete: every step did what it says.\n");
        return kExitOk;
    }
    std::printf("\n");
    return Fail("demo: " + std::to_string(demo.Broken().size()) + " expectation(s) not met, first: " +
                demo.Broken().front());
}

} // namespace

void AddDemoCommand(CLI::App& app, CommandRun& run) {
    auto spOpts = std::make_shared<DemoOptions>();
    CLI::App* pDemo = app.add_subcommand(
        "demo", "make a demo working folder and run a whole scenario through the plug-in, printing a transcript");
    pDemo->add_option("--dir", spOpts->strDir,
                      "the demo folder, new or empty (default: a new folder under the temporary folder)");
    pDemo->add_option("--plugin", spOpts->strPlugin, "the plug-in library");
    pDemo->callback([spOpts, &run] { run = [spOpts] { return RunDemo(*spOpts); }; });
}

} // namespace cfgrepo
