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
#include "FeatureDomain.h"
#include "FolderRun.h"
#include "OrvaInstall.h"
#include "OrvaResult.h"
#include "ScanOptionDomain.h"
#include "StoreDiff.h"
#include "StoreListing.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "Transfer.h"
#include "WorkFolder.h"
#include "feature/FeatureConfigCmdHandler.h"
#include "feature/FeatureConfigManager.h"
#include "feature/ProductStatusMessage.h"
#include "model/CConfigValue.h"
#include "module/ConfigRepositoryIds.h"
#include "store/ConfigIdMapping.h"

namespace fs = std::filesystem;

namespace cfgrepo {

namespace {

// Either field may stay empty. An empty strDir makes RunDemo create a temporary folder, and
// strPlugin is handed on to CFolderRun as it is.
struct DemoOptions {
    std::string strDir;
    std::string strPlugin;
};

// The system configuration as it is on disk now, decrypted.
void ShowSystemConfig(CDemoContext& demo) {
    // The stores are listed again on each call, so the first scene and the event scene print
    // different moments of the same file. If the file is not in the listing, nothing is printed.
    for (const ListedStore& store : ListStores(demo.Folder()))
        if (store.strRelPath == "system_config.cfg") demo.SayBlock(ToText(store));
}

// Runs before the plug-in is started: the ID count comes from the resolver of the opened folder
// run, the values straight from the store file. It has no expectation of its own, so it always
// ends with kExitOk.
int SceneWorkingFolder(CDemoContext& demo) {
    demo.Say("id_mapping.xml       plain XML: " + std::to_string(demo.Run().Resolver().Map()->PathTable().size()) +
             " configuration IDs, each naming Group\\Name");
    demo.Say("system_config.cfg    encrypted (RC4, key = MD5 of the cipher password); decrypted it holds:");
    ShowSystemConfig(demo);
    demo.Say("(password-bearing values are masked in everything the tool prints)");
    return kExitOk;
}

// A plug-in that does not start ends the whole demo here, because the later scenes send their
// commands to it. A missing backup is milder: it is recorded as an unmet expectation and the run
// goes on.
int SceneStartPlugin(CDemoContext& demo) {
    CFolderRun& run = demo.Run();
    demo.Say("plug-in: " + run.PluginPath());
    if (int iExit = run.StartPlugin(); iExit != kExitOk) return iExit;
    demo.ShowSteps(run.Session().StartReport());
    std::string strAnnounced;
    // The cut relies on the width of HexId's text: of a text such as 0x00002012 it keeps 2012, and
    // the 0x is put back in front.
    for (uint32_t uiFunc : run.Session().Host().Commands().AnnouncedFunctions(MakeInterfaceKey(5, 52)))
        strAnnounced += " 0x" + HexId(uiFunc).substr(6);
    demo.Say("host commands announced for interface (5, 52):" + strAnnounced);
    // The interface number is what the session is asked about; the manager ID and the title are
    // only printed.
    struct Manager { uint32_t uiID, uiInterface; const char* pszTitle; };
    for (const Manager& m : {Manager{1, 53, "scan options"}, Manager{2, 54, "system configuration"},
                             Manager{7, 55, "features"}}) {
        // The readiness query sits in the branch for a registered interface, so an interface that
        // is absent is never asked.
        const bool bThere = run.Session().HasInterface(m.uiInterface);
        demo.Say("manager " + std::to_string(m.uiID) + " (" + m.pszTitle + ", interface " +
                 std::to_string(m.uiInterface) + "): " +
                 (bThere ? "registered; ready: " + ResultText(run.Session().QueryReady(m.uiInterface))
                         : std::string("not in this build of the plug-in")));
    }
    // A failed RegisterManagers step is explained but not counted against the run, so a build with
    // fewer domains gets through this scene.
    if (OrvaFailed(run.Session().StartReport().ResultOf(EPluginStep::RegisterManagers)))
        demo.Say("(RegisterManagers reports the last manager whose registration failed: the domains this "
                 "build lacks)");
    std::error_code ec;
    // With the error_code overload a missing backup folder gives false instead of an exception,
    // and the expectation below then reports it.
    const bool bBackup = fs::is_regular_file(fs::path(demo.Folder()) / "backup" / "5" / "system_config.cfg", ec);
    demo.Say(std::string("backup folder: ") + demo.Folder() + "/backup/5 " +
             (bBackup ? "created; the ready store was exported into it" : "holds no system configuration"));
    demo.Expect(bBackup, "registration exports the ready system configuration into backup/5");
    return kExitOk;
}

// Later scenes build on the values sent here. The event scene looks for de-DE, and the import
// scene expects the interval 60 to come back, so a change to either value must be made there too.
int SceneBatch(CDemoContext& demo) {
    CFolderRun& run = demo.Run();
    // The unmapped ID comes last, after seven commands that must succeed. Nothing is rolled back
    // for its sake: the expectations below want those seven to stand.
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
    // Bound by reference, so that RunBatch fills the report kept in the context. A local copy
    // would leave SceneChangeEvent without events to look at.
    BatchReport& batch = demo.MainBatch();
    // The batch result is in the report, where the scene checks it.
    (void)RunBatch(run.Session(), DefaultDomain(), run.Resolver(), vecPlan, false, batch);
    for (const CommandOutcome& c : batch.vecCommands) demo.Say(ToText(c));
    demo.Say("batch result: " + ResultText(batch.iBatchResult));
    // One failed command among the eight does not turn the batch result into an error: the code
    // still says that something changed.
    demo.Expect(batch.iBatchResult == ORVA_S_BATCH_CHANGED, "the batch answers 0x20160004 (it changed something)");
    for (size_t i = 0; i < batch.vecCommands.size(); ++i) {
        // The command expected to fail is found by its ID, not by its position, so the plan can be
        // reordered. As it stands, i = 7 is the match and is reported as command 8.
        const bool bUnmapped = batch.vecCommands[i].plan.key.uiConfigID == demo::kUnmapped;
        demo.Expect(bUnmapped ? batch.vecCommands[i].iResult == ORVA_E_ID_NOT_MAPPED
                              : OrvaSucceeded(batch.vecCommands[i].iResult),
                    "command " + std::to_string(i + 1) +
                        (bUnmapped ? " answers 0xE016000F (ID not in the mapping)" : " succeeds"));
    }
    demo.Say("(the ID 0x0101FFFF is in no mapping: that command alone fails, the others stay applied)");
    return kExitOk;
}

// Sends no command of its own. It judges the events that SceneBatch left in the main batch report,
// so it has to run after that scene, and before others change the file it prints.
int SceneChangeEvent(CDemoContext& demo) {
    const BatchReport& batch = demo.MainBatch();
    demo.Say("the repository posted the reply batch to the host's event sink (3, 31), function 0x5E25:");
    for (const EventReport& e : batch.vecEvents) demo.SayBlock(ToText(e, ""));
    // Tested first in the expectation below, so that element 0 is not read from an empty list.
    const bool bOneEvent = batch.vecEvents.size() == 1;
    demo.Expect(bOneEvent && batch.vecEvents[0].uiEventID == ORVA_EVENT_SYS_CONFIG_CHANGED,
                "exactly one event, with manager 2's event ID 0x40016002");
    // With no event, or with several, the language check is left out: the count above has already
    // been recorded as unmet.
    if (bOneEvent) {
        // The result is null when the event has no change for this ID, which is why the pointer is
        // tested before its fields.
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
    // The start scene merely prints that a manager is missing. Here a missing domain ends the
    // demo, since nothing in this scene can be shown without it.
    const IConfigDomain* pScan = FindDomainByManager(ORVA_MANAGER_SCAN_OPTION);
    if (pScan == nullptr) return Fail("the scan option domain is not built in");
    // The value is asked for as a wide string, so the numbers are compared as text, "7" and not 7.
    // The same command serves all the reads of this scene.
    PlannedCommand get = demo.Plan(CFG_CMD_GET, demo::kScanDepth, CFG_VALUE_WSTR);
    // This name has to match the one given to ExplainScanOption below; otherwise the value and its
    // explanation would be about different options.
    get.key.wstrPath = u"ORVA_CFG_SCAN_DEPTH";
    struct Read {
        ScanLevel level;
        const char* pszExpected;
        EScanLevel eSupplier;
    };
    // The search goes from the narrowest level outwards. ctx-nightly has its own 7; ctx-weekly has
    // none and falls back to the 5 of c20t1; c30t1 has neither a context nor a product value, so
    // the global 3 answers.
    const Read reads[] = {
        {{EScanLevel::Context, "c20t1", "ctx-nightly"}, "7", EScanLevel::Context},
        {{EScanLevel::Context, "c20t1", "ctx-weekly"}, "5", EScanLevel::Product},
        {{EScanLevel::Context, "c30t1", "ctx-weekly"}, "3", EScanLevel::Global},
    };
    demo.Say("scan_options.cfg holds ORVA_CFG_SCAN_DEPTH at three levels: global 3, product c20t1 5, "
             "its context ctx-nightly 7");
    for (const Read& r : reads) {
        // A named local, because RunBatch takes the address of the record and it has to exist for
        // the whole call.
        const ORVA_Context record = r.level.Record();
        // A fresh report for each read, so the check for no events below concerns this get alone.
        BatchReport report;
        // The command's own result and value are checked below.
        (void)RunBatch(run.Session(), *pScan, run.Resolver(), {get}, false, report, &record);
        const CommandOutcome* pGet = report.vecCommands.empty() ? nullptr : &report.vecCommands.front();
        // The answer is obtained in two ways: the plug-in returns the value, while
        // ExplainScanOption works out from the folder which level supplies it. The expectation
        // needs both to agree with the table row.
        std::vector<LevelLook> vecLooks;
        std::string strError, strLooked;
        const LevelLook* pSupplier = nullptr;
        if (ExplainScanOption(demo.Folder(), r.level, "ORVA_CFG_SCAN_DEPTH", vecLooks, strError)) {
            // Stops at the first level that has the option, so the printed trail ends with the one
            // that answers. For c20t1 with ctx-weekly it shows the context without a value and
            // then the product, and leaves out the global level.
            for (const LevelLook& l : vecLooks) {
                strLooked += std::string(strLooked.empty() ? "" : " -> ") + LevelWord(l.level.eLevel) +
                             (l.bFound ? " (answers)" : " (none)");
                if (l.bFound) {
                    // Points into vecLooks, which is not changed after this and lives until the
                    // end of the loop pass, so the pointer stays valid for the expectation.
                    pSupplier = &l;
                    break;
                }
            }
        }
        // A failed or empty get turns into a text that equals none of the expected numbers, so it
        // shows up as an unmet expectation and not as a crash.
        const std::string strValue = pGet != nullptr && pGet->bHasValue ? pGet->strValue : "(absent)";
        demo.Say("get at " + r.level.Describe() + " => " + Quoted(strValue) + "; looked at: " + strLooked);
        demo.Expect(pGet != nullptr && OrvaSucceeded(pGet->iResult) && strValue == r.pszExpected &&
                        pSupplier != nullptr && pSupplier->level.eLevel == r.eSupplier,
                    r.level.Describe() + " reads " + r.pszExpected + " from the " + LevelWord(r.eSupplier) +
                        " level");
        demo.Expect(report.vecEvents.empty(), "a get posts no event");
    }

    // The context that read the product's 5 above. Because it had no value of its own, a later 9
    // can only come from the option added here.
    const ScanLevel weekly{EScanLevel::Context, "c20t1", "ctx-weekly"};
    const ORVA_Context record = weekly.Record();
    // The context has no options yet: an add creates its container.
    PlannedCommand set = get;
    // The copied get already carries the key, the option name and the value type, so only the
    // command type and the value have to change.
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
    // Reads through the same context record as the add. Without this, only the reply of the add
    // would be checked, not what a reader gets afterwards.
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

// There are two kinds of failure. If RunUpdate returns false, the demo ends with its error text;
// an update that ran but went wrong is judged by the expectations and lets the later scenes run.
int SceneUpdate(CDemoContext& demo) {
    UpdateReport update;
    std::string strError;
    if (!RunUpdate(demo.Run(), DemoDeliveryFile(demo.Folder()), demo.Folder() + "/pattern", u"6.6.6800", update,
                   strError))
        return Fail(strError);
    demo.SayBlock(ToText(update));
    demo.Expect(update.iResult == ORVA_S_OK, "the update answers 0x20FF0000");
    demo.Expect(update.bDeliveredRemoved, "the plug-in removes the delivered file after applying it");
    // The result code alone would not show that the new value arrived, so the value itself is
    // looked up after the update.
    demo.Expect(demo.ValueNow(demo::kUpdateServer) == "https://update2.example.invalid/",
                "the delivered update server is live");
    demo.Expect(!update.vecEvents.empty(), "the update is announced by a change event");
    return kExitOk;
}

// Exports, changes one value, then imports. The interval goes from 60 in the export to 15 and back
// to 60; without the change in between, an import that did nothing would pass the last check.
int SceneExportImport(CDemoContext& demo) {
    CFolderRun& run = demo.Run();
    // Used as the target of the export and as the source of the import, so both transfers must get
    // this same path. It is created before the plug-in is asked to write there.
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
    // The second argument of RunTransfer gives the direction: false exported above, true imports
    // here.
    TransferReport imported;
    (void)RunTransfer(run, true, strExport, DefaultManagers(run.Session()), imported);
    demo.SayBlock(ToText(imported));
    demo.Expect(imported.iResult == ORVA_S_IMPORT_DONE, "the import answers 0x20160003");
    // The 60 was set by SceneBatch, so this expectation depends on that scene having run and
    // succeeded.
    demo.Expect(demo.ValueNow(demo::kUpdateInterval) == "60", "the import puts back the exported interval 60");
    return kExitOk;
}

// Leaves the plug-in running again, as the feature scene needs it. The system configuration is
// then back at its first-start values: the language, interval and update server set by earlier
// scenes are gone from it.
int SceneRecovery(CDemoContext& demo) {
    CFolderRun& run = demo.Run();
    PluginLifecycleReport stop;
    // The stop only makes way for the restart, whose steps are shown and
    // whose store is checked below.
    (void)run.Session().Stop(&stop);
    // Stop and Unload come before the file is deleted, so that a plug-in saving its store on the
    // way down cannot put the file back and spoil the test.
    run.Session().Unload();
    std::error_code ec;
    // Failure does not throw, and a file that is already gone is no error.
    fs::remove(fs::path(demo.Folder()) / "system_config.cfg", ec);
    demo.Say("plug-in stopped and unloaded; system_config.cfg deleted (a lost file)");
    if (int iExit = run.StartPlugin(); iExit != kExitOk) return iExit;
    demo.Say("plug-in loaded and started again:");
    demo.ShowSteps(run.Session().StartReport());
    const bool bRestored = fs::is_regular_file(fs::path(demo.Folder()) / "system_config.cfg", ec);
    demo.Say("the store was not ready and backup/5 existed, so the repository imported backup/5 "
             "(host command 0x2014 to manager 2): system_config.cfg " +
             std::string(bRestored ? "restored" : "NOT restored"));
    // The batch had set de-DE after the backup was written. Reading en-US therefore shows that the
    // file came from backup/5 and not from any later state.
    const std::string strLanguage = demo.ValueNow(demo::kLanguage);
    demo.Say("General\\ORVA_CFG_PRODUCT_LANGUAGE is " + Quoted(strLanguage) +
             " again: the value of the first start, when the backup was written");
    demo.Expect(bRestored && strLanguage == "en-US", "the restored store holds the backed-up language en-US");
    return kExitOk;
}

// The ProductsF_C document the feature scene delivers: c20t1 gains feature
// 5, made of an ORVA_Module component that is not installed.
const char kDeliveredMapping[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<meta>\n"
    "  <product id=\"c20t1\">\n"
    "    <feature id=\"1\"><component class=\"3\" type=\"1\" lang=\"9\" plat=\"2\" region=\"0\" oem=\"0\" /></feature>\n"
    "    <feature id=\"2\"><component class=\"2\" type=\"1\" lang=\"9\" plat=\"2\" region=\"0\" oem=\"0\" "
    "optional=\"true\" /></feature>\n"
    "    <feature id=\"5\"><component class=\"9\" type=\"4\" lang=\"9\" plat=\"2\" region=\"0\" oem=\"0\" /></feature>\n"
    "  </product>\n"
    "</meta>\n";

// The product class, the feature statuses of c20t1 and a change of one of
// them with its event, then a delivered mapping matched against the
// installed components.
int SceneFeatures(CDemoContext& demo) {
    // Fetched here, after the recovery scene has restarted the plug-in, so the commands below go
    // to the running instance.
    CPluginSession& session = demo.Run().Session();
    const IConfigDomain* pFeature = FindDomainByManager(ORVA_MANAGER_FEATURE_CONFIG);
    if (pFeature == nullptr) return Fail("the product feature domain is not built in");

    int32_t iClass = 0;
    const int32_t iClassResult = QueryProductClass(session, iClass);
    demo.Say("product class " + std::to_string(iClass) + "  (function 0x206A of interface 55 => " +
             ResultText(iClassResult) + "): the product ID c20t1 of product_fs.cfg names class 20, and "
             "General\\ORVA_CFG_PRODUCT_CLASS [0x01E70002] of the system configuration holds " +
             Quoted(demo.ValueNow(kConfigIdProductClass)));
    demo.Expect(iClassResult == ORVA_S_OK && iClass == 20, "the product class is 20");

    // Read from the file by the tool itself, which gives the starting state without relying on the
    // plug-in's answer.
    ProductFSList vecProducts;
    std::string strDetail;
    const EStoreState eStatus = ReadProductStatusFile(demo.Folder(), vecProducts, strDetail);
    for (const ProductFS& product : vecProducts)
        demo.Say("product_fs.cfg: product " + Quoted(Utf8(product.wstrProductID)) + ": " + FeaturesText(product));
    demo.Expect(eStatus == EStoreState::Read && vecProducts.size() == 1, "product_fs.cfg holds the product c20t1");

    // Feature 5 of c20t1 from status 1 to 0, for the context's product.
    ProductFS request;
    // Names only the feature to change. That the other features keep their status is checked
    // further down, where the file must differ in exactly one row.
    request.wstrProductID = u"c20t1";
    request.vecFeatures = {FeatureStatus{5, 0}};
    ORVA_DataHandleWrapper value;
    if (OrvaFailed(WriteProductStatusMessage(value, request))) return Fail("cannot build the feature status message");
    // Must be taken before the set command is sent, because the later comparison needs the old
    // rows; read afterwards, it would find no change.
    const std::vector<StoreRow> vecBefore = pFeature->ReadStore(demo.Folder(), kProductFsFile).vecRows;
    FeatureReply set;
    // The batch result is in the reply, where it is checked below.
    (void)SendFeatureCommand(session, CFG_CMD_SET, ORVA_CFG_ID_PRODUCT_FS, value, request.wstrProductID, set);
    demo.Say("set product feature status [0x01F70001] of product \"c20t1\": " + FeaturesText(request) + "  => " +
             ResultText(set.iCommandResult));
    demo.Say("batch result: " + ResultText(set.iBatchResult));
    for (const FeatureEvent& e : set.vecEvents) demo.SayBlock(ToText(e, ""));
    // Compares the file before and after the command, so it tests what was written to disk,
    // independently of the reply and the event.
    const std::vector<RowChange> vecChanges =
        DiffRows(vecBefore, pFeature->ReadStore(demo.Folder(), kProductFsFile).vecRows);
    for (const RowChange& c : vecChanges) demo.Say("product_fs.cfg now: " + ToText(c));
    // Each size is tested before its element is read. The product in the event must equal the
    // request, so an event carrying further features would not pass.
    const bool bEvent = set.vecEvents.size() == 1 && set.vecEvents[0].uiEventID == ORVA_EVENT_FEATURE_CONFIG_CHANGED &&
                        set.vecEvents[0].vecChanges.size() == 1 && set.vecEvents[0].vecChanges[0].bHasProduct &&
                        set.vecEvents[0].vecChanges[0].product == request;
    demo.Expect(set.iBatchResult == ORVA_S_BATCH_CHANGED && bEvent,
                "the set answers 0x20160004 and posts one event with manager 7's event ID 0x40016003");
    demo.Expect(vecChanges.size() == 1 && vecChanges[0].strBefore == "1" && vecChanges[0].strAfter == "0",
                "product_fs.cfg holds feature 5 at status 0");

    // A delivered mapping, matched against the installed components (list 0).
    ProductF_CList vecMapping;
    // Three calls build on each other: the delivery fills vecMapping, the component list tells
    // what is installed, and MatchMapping brings the two together in vecMapping, whose versions
    // and paths are checked below.
    FeatureReply delivered;
    const int32_t iDelivered = DeliverMapping(session, WideOf(kDeliveredMapping), vecMapping, delivered);
    demo.Say("a ProductsF_C document delivered (c20t1 with features 1, 2 and 5): get feature-component mapping "
             "[0x01F70002] => " + ResultText(iDelivered) + "; merged and saved as feature_component_mapping.cfg");
    ComponentInfoList listInstalled;
    FeatureReply listed;
    const int32_t iListed = GetComponentList(session, 0, listInstalled, listed);
    FeatureReply matched;
    const int32_t iMatched = MatchMapping(session, listInstalled, vecMapping, matched);
    demo.Say("matched against list 0 of component_info.cfg (" + std::to_string(listInstalled.size()) +
             " installed component: the pattern c3t1, current copy pattern\\pattern.dat present) => " +
             ResultText(iMatched) + ":");
    ProductF_CList vecFile;
    (void)ReadMappingFile(demo.Folder(), vecFile, strDetail);  // for the optional flags
    demo.SayBlock(MappingText(vecMapping, vecFile, &listInstalled));
    std::u16string wstrInstall;
    // An installation folder that cannot be read leaves the expectation
    // below unmet, which says so.
    (void)GetInstalledFolder(wstrInstall);
    // Takes the first component of the first feature, which is class 3, type 1 in the delivered
    // document. Every level is tested for emptiness first; a gap gives null, and the expectation
    // then fails without an index out of range.
    const ComponentF_C* pPattern = vecMapping.size() == 1 && !vecMapping[0].vecFeatures.empty() &&
                                           !vecMapping[0].vecFeatures[0].vecComponents.empty()
                                       ? &vecMapping[0].vecFeatures[0].vecComponents[0]
                                       : nullptr;
    demo.Expect(OrvaSucceeded(iDelivered) && OrvaSucceeded(iListed) && OrvaSucceeded(iMatched) &&
                    vecMapping.size() == 1 && vecMapping[0].vecFeatures.size() == 3,
                "the delivered mapping is merged: c20t1 has features 1, 2 and 5");
    // The delivered document has no version or path, so these come from the match. The update
    // folder spells out the component's attributes: class 3, type 1, lang 9, plat 2, region 0 and
    // oem 0 give c3t1l9p2r0o0. The %(version) part is compared as literal text, not filled in.
    demo.Expect(pPattern != nullptr && pPattern->wstrVersion == u"1.2.3" &&
                    pPattern->wstrPath == wstrInstall + u"\\pattern" &&
                    pPattern->wstrUpdatePath == wstrInstall + u"\\update\\pattern\\c3t1l9p2r0o0\\%(version)",
                "the installed pattern matches: version 1.2.3, its folder and its update location");
    // Index 2 is feature 5, since the document lists 1, 2 and 5. Its status 0 was set earlier in
    // this scene, so the set has to come before the delivery; it was 1 before.
    demo.Expect(vecMapping.size() == 1 && vecMapping[0].vecFeatures.size() == 3 &&
                    vecMapping[0].vecFeatures[2].iStatus == 0,
                "the mapping carries the product's statuses (feature 5: 0)");
    return kExitOk;
}

// Has to come before the log scene, so that the traces of the stop are among the records shown
// there.
int SceneShutDown(CDemoContext& demo) {
    PluginLifecycleReport last;
    // The result of every step is shown just below.
    (void)demo.Run().Session().Stop(&last);
    demo.ShowSteps(last);
    demo.Say("files now in the working folder:");
    // A store that cannot be read is listed as such and does not fail the run.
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
    // If the log cannot be opened, the loop does not run and the scene reports 0 records. It
    // states no expectation, so this does not affect the exit code.
    std::ifstream in(demo.LogFile());
    std::string strLine;
    size_t uiTotal = 0;
    std::vector<std::string> vecShown;
    while (std::getline(in, strLine)) {
        ++uiTotal;
        // Everything up to the first "] " is cut off: a line ending in "] L3 text" is kept as "L3
        // text". A line without that mark counts towards the total but is not shown.
        const size_t uiBody = strLine.find("] ");
        if (uiBody == std::string::npos) continue;
        const std::string strBody = strLine.substr(uiBody + 2);
        // The first pattern needs a space before the name; the other two catch a name that follows
        // the arrow directly.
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
    {"Product features: class, statuses, a change, a matched mapping (manager 7, interface 55)", SceneFeatures},
    {"Shut down", SceneShutDown},
    {"Diagnostic records the plug-in wrote", SceneLogRecords},
};

// Prepares the folder and the environment, opens the folder run, then plays the scenes. A scene
// can fail in two ways: a nonzero return stops the run at once, while unmet expectations collect
// in the context and decide the exit code at the end.
int RunDemo(const DemoOptions& opts) {
    std::string strFolder, strError;
    if (opts.strDir.empty()) {
        if (!MakeTempFolder("cfgrepo-demo", strFolder, strError)) return Fail(strError);
    } else {
        if (!AbsolutePath(opts.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
        std::error_code ec;
        if (fs::exists(strFolder, ec) && !fs::is_directory(strFolder, ec))
            return UsageError("--dir: '" + strFolder + "' is not a folder");
        // Refusing a folder with content keeps the demo from mixing its files with the user's or
        // overwriting them.
        if (fs::exists(strFolder, ec) && !fs::is_empty(strFolder, ec))
            return UsageError("--dir: '" + strFolder + "' is not empty; the demo makes its own files");
        if (!MakeFolders(strFolder, strError)) return Fail(strError);
    }
    // The demo keeps its log records beside its files unless told otherwise.
    const char* pszLog = std::getenv("ORVA_LOG_FILE");
    // An empty variable counts as unset. The path is kept in strLog as well, because the last
    // scene has to open the same file.
    std::string strLog = pszLog != nullptr && *pszLog != '\0' ? pszLog : strFolder + "/orva.log";
    // Done before the plug-in is loaded, so that the setting is already in the environment when
    // its code first runs.
    if (pszLog == nullptr || *pszLog == '\0') ::setenv("ORVA_LOG_FILE", strLog.c_str(), 1);
    // Traces of the plug-in too, so the last scene can show the lifecycle as
    // the plug-in itself recorded it (an explicit ORVA_LOG_LEVEL wins).
    ::setenv("ORVA_LOG_LEVEL", "Core Config Repository=2,Util COMMON=5", 0);
    // Comes before run.Open, since the first scene already uses the ID mapping of the opened
    // folder.
    if (!WriteDemoFolder(strFolder, strError)) return Fail(strError);

    std::printf("cfgrepo demo: the configuration repository plug-in at work, inside the host framework\n");
    std::printf("working folder: %s\nlog records:    %s\n", strFolder.c_str(), strLog.c_str());

    // Declared before the context that is built on it, so it is destroyed after the context.
    CFolderRun run;
    FolderOptions folder{strFolder, opts.strPlugin};
    if (int iExit = run.Open(folder, false); iExit != kExitOk) return iExit;
    CDemoContext demo(run, strFolder, strLog);
    for (const DemoScene& scene : kScenes) {
        demo.Section(scene.pszTitle);
        // Later scenes build on earlier ones, so none of them runs after a failure. The unmet
        // expectations collected so far are not summed up in that case.
        if (int iExit = scene.pfnRun(demo); iExit != kExitOk) return iExit;
    }

    if (demo.Broken().empty()) {
        std::printf("\ndemo complete: every step did what it says.\n");
        return kExitOk;
    }
    std::printf("\n");
    // Only the first unmet expectation is repeated here, with the total, since later ones are
    // often its consequences.
    return Fail("demo: " + std::to_string(demo.Broken().size()) + " expectation(s) not met, first: " +
                demo.Broken().front());
}

} // namespace

// The options are held by a shared pointer because the parser writes into them after this function
// has returned; the stored callbacks keep them alive. The run object is captured by reference, so
// the caller must keep it until parsing is over.
void AddDemoCommand(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<DemoOptions>();
    CCommand demo = commandLine.AddCommand(
        "demo", "make a demo working folder and run a whole scenario through the plug-in, printing a transcript");
    demo.Option("--dir", spOpts->strDir,
                "the demo folder, new or empty (default: a new folder under the temporary folder)");
    demo.Option("--plugin", spOpts->strPlugin, "the plug-in library");
    // Parsing only stores the closure in run. The demo itself starts when the caller invokes it.
    demo.OnParsed([spOpts, &run] { run = [spOpts] { return RunDemo(*spOpts); }; });
}

} // namespace cfgrepo
