// Transfer.cpp - export, import and the delivered update through the plug-in.
#include "Transfer.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "OrvaResult.h"
#include "ToolText.h"
#include "model/IConfigCommand.h"
#include "module/ConfigRepositoryIds.h"

namespace fs = std::filesystem;

namespace cfgrepo {

namespace {

// Runs a transfer or a delivered update through the running plug-in, records the outcome in a
// report and renders that report as JSON or text. An import is judged by comparing the stores of
// the run's folder before and after the command, an export by the store files found in the target.
// An update is judged by the events it raises, compared with the texts read beforehand. The order
// of steps therefore matters: the old state has to be read before the plug-in acts, since
// afterwards it can no longer be told.
nlohmann::json ResultJson(int32_t iCode) {
    return {{"result", HexCode(iCode)}, {"meaning", OrvaResultMeaning(iCode)}, {"ok", OrvaSucceeded(iCode)}};
}

std::string ManagerList(const std::vector<uint32_t>& vecManagers) {
    std::string str;
    for (uint32_t ui : vecManagers) str += (str.empty() ? "" : ", ") + std::to_string(ui);
    return str;
}

} // namespace

std::string ImportModeName(int32_t iMode) { return iMode == 1 ? "merge" : iMode == 0 ? "replace" : std::to_string(iMode); }

std::string ExportScopeName(int32_t iScope) {
    return iScope == 0 ? "all" : iScope == 1 ? "product" : iScope == 2 ? "context" : std::to_string(iScope);
}

std::vector<uint32_t> KnownManagers() {
    std::vector<uint32_t> vec;
    for (const IConfigDomain* p : Domains()) vec.push_back(p->ManagerID());
    return vec;
}

// The default domain goes in unchecked. It is recognised by address, so DefaultDomain() has to
// return the very object that Domains() lists. For the others HasInterface() comes first, so
// QueryReady() is asked only about interfaces the plug-in hands out.
std::vector<uint32_t> DefaultManagers(CPluginSession& session) {
    std::vector<uint32_t> vec;
    for (const IConfigDomain* p : Domains())
        if (p == &DefaultDomain() ||
            (session.HasInterface(p->InterfaceID()) && OrvaSucceeded(session.QueryReady(p->InterfaceID()))))
            vec.push_back(p->ManagerID());
    return vec;
}

int32_t RunTransfer(CFolderRun& run, bool bImport, const std::string& strFolder,
                    const std::vector<uint32_t>& vecManagers, TransferReport& report, int32_t iModeOrScope,
                    const ORVA_Context* pContext) {
    report.bImport = bImport;
    report.iModeOrScope = iModeOrScope;
    if (pContext != nullptr) {
        // strnlen bounds the copy to the array, so an ID that fills it without a terminator is
        // still read correctly. The loop over wszProductID below does the same by stopping at a
        // zero or at the end of the array.
        report.strContext.assign(pContext->szContextID, strnlen(pContext->szContextID, sizeof(pContext->szContextID)));
        std::u16string wstr;
        for (char16_t c : pContext->wszProductID) {
            if (c == 0) break;
            wstr.push_back(c);
        }
        report.strProduct = Utf8(wstr);
    }
    report.strFolder = strFolder;
    report.vecManagers = vecManagers;
    // One snapshot per store file, flat across the domains, taken before the command is sent. An
    // export leaves this empty.
    std::vector<StoreSnapshot> vecBefore;
    if (bImport)
        for (const IConfigDomain* p : Domains())
            for (const std::string& strFile : p->StoreFiles()) vecBefore.push_back(p->ReadStore(run.Folder(), strFile));
    report.iResult =
        run.Session().SendTransfer(bImport ? ORVA_FUNC_IMPORT : ORVA_FUNC_EXPORT, WideOf(strFolder), vecManagers,
                                   iModeOrScope, pContext);
    // Index into vecBefore. It pairs each store with its earlier snapshot only because both loops
    // walk Domains() and StoreFiles() in the same order: with two domains of one file each, the
    // second domain reads index 1. Change both loops together. An export leaves each pass through
    // "continue" before the index is used.
    size_t uiStore = 0;
    for (const IConfigDomain* p : Domains()) {
        DomainChanges changes;
        changes.pDomain = p;
        for (const std::string& strFile : p->StoreFiles()) {
            std::error_code ec;
            if (!bImport) {
                if (fs::is_regular_file(fs::path(strFolder) / strFile, ec)) report.vecFiles.push_back(strFile);
                continue;
            }
            // Read whatever the result code was, so an import that failed half way still shows the
            // values it changed.
            StoreSnapshot after = p->ReadStore(run.Folder(), strFile);
            for (RowChange& c : DiffRows(vecBefore[uiStore++].vecRows, after.vecRows))
                changes.vecChanges.push_back(std::move(c));
        }
        // A domain without changes gets no entry.
        if (!changes.vecChanges.empty()) report.vecChanges.push_back(std::move(changes));
    }
    return report.iResult;
}

// Returns false only for failures before the notification is sent. From then on it returns true
// even if the plug-in answers with a failure, so callers have to look at report.iResult as well.
bool RunUpdate(CFolderRun& run, const std::string& strFile, const std::string& strPatternDir,
               const std::u16string& wstrVersion, UpdateReport& report, std::string& strError) {
    report.strPatternDir = strPatternDir;
    report.strDelivered = (fs::path(strPatternDir) / kDeliveredFile).string();
    std::error_code ec;
    // The error is not looked at here, and the next call overwrites ec. A folder that could not be
    // created shows up as the failure of copy_file.
    fs::create_directories(strPatternDir, ec);
    if (!fs::is_regular_file(strFile, ec)) {
        strError = "cannot read '" + strFile + "': not a file";
        return false;
    }
    // Replaces a delivered file left in the folder by an earlier run.
    fs::copy_file(strFile, report.strDelivered, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        strError = "cannot place '" + report.strDelivered + "': " + ec.message();
        return false;
    }

    // What the update will touch, to show the values before: the names of
    // the delivered file through the mapping's name table, as the plug-in
    // resolves them.
    const IConfigDomain& sys = DefaultDomain();
    // Reads the placed copy, not strFile, so the report describes the file the plug-in will find.
    // An unreadable one gives no rows and thus no IDs, but the notification is still sent.
    StoreSnapshot delivered = sys.ReadStore(strPatternDir, kDeliveredFile);
    report.bReadable = delivered.eState == EStoreState::Read;
    std::vector<uint32_t> vecIDs;
    for (const StoreRow& row : delivered.vecRows) {
        report.vecValues.push_back(row.Key());
        // Cell 1 is the name; the group plays no part in the lookup. One name may stand for
        // several IDs, and the earlier text of each is wanted.
        const std::vector<uint32_t> vecNamed = run.Resolver().IdsNamed(row.vecCells[1]);
        vecIDs.insert(vecIDs.end(), vecNamed.begin(), vecNamed.end());
        if (vecNamed.empty()) report.vecUnmapped.push_back(row.vecCells[1]);
    }
    // Has to run before the notification, as the update replaces these texts.
    const auto mapBefore = ReadCurrentTexts(run.Session(), sys, vecIDs);
    // The events returned here are dropped, so that those of earlier work are not reported as
    // effects of the update.
    run.Session().TakeEvents();

    // The plug-in cuts the host's answer at its last backslash and appends
    // one, so the answer names a file inside the pattern folder.
    const std::u16string wstrAnswer = WideOf(strPatternDir) + u"\\x";
    // The "x" is only filler for the part that gets cut: for the folder "/w/p" the answer is
    // "/w/p\x", which the plug-in turns into "/w/p\".
    report.strHostAnswer = Utf8(wstrAnswer);
    run.Session().Host().SetPatternFolder(wstrAnswer);
    report.iResult = run.Session().NotifyComponentUpdated(kUpdateClass, kUpdateAUID, wstrVersion);
    // The update sets every value it delivers; only those whose text it
    // changed are news (failed ones are kept: they did not apply).
    for (EventReport& event : CollectEvents(run.Session(), mapBefore, run.Resolver())) {
        // A change is left out only if it succeeded, is no removal, and has both texts and they
        // are equal. "5" to "5" goes, "5" to "6" stays, and so does a value that had no text
        // before, because bHasFrom is false.
        std::vector<ChangeRecord> vecKept;
        for (ChangeRecord& c : event.vecChanges) {
            const bool bSame = OrvaSucceeded(c.iResult) && c.iCommandType != CFG_CMD_REMOVE && c.bHasFrom &&
                               c.bHasTo && c.strFrom == c.strTo;
            if (!bSame) vecKept.push_back(std::move(c));
        }
        // An event with nothing left is skipped as a whole. ToText relies on this: it takes an
        // empty vecEvents as "no value changed".
        if (vecKept.empty()) continue;
        event.vecChanges = std::move(vecKept);
        report.vecEvents.push_back(std::move(event));
    }
    // Checked after the notification, as the plug-in may remove the file while handling it.
    report.bDeliveredRemoved = !fs::exists(report.strDelivered, ec);
    return true;
}

nlohmann::json ToJson(const TransferReport& report) {
    nlohmann::json j = ResultJson(report.iResult);
    j["operation"] = report.bImport ? "import" : "export";
    j["function"] = HexId(report.bImport ? ORVA_FUNC_IMPORT : ORVA_FUNC_EXPORT);
    j["folder"] = report.strFolder;
    j["managers"] = report.vecManagers;
    if (report.bImport) j["mode"] = ImportModeName(report.iModeOrScope);
    // The keys follow the scope: "product" appears for any scope but 0, "context" only for 2.
    if (!report.bImport) {
        j["scope"] = ExportScopeName(report.iModeOrScope);
        if (report.iModeOrScope != 0) j["product"] = report.strProduct;
        if (report.iModeOrScope == 2) j["context"] = report.strContext;
    }
    if (!report.bImport) j["files"] = report.vecFiles;
    if (report.bImport) {
        j["changes"] = nlohmann::json::array();
        for (const DomainChanges& d : report.vecChanges)
            for (const RowChange& c : d.vecChanges) {
                nlohmann::json jc = ToJson(c);
                jc["domain"] = d.pDomain->Name();
                j["changes"].push_back(jc);
            }
    }
    return j;
}

// Value 0 adds nothing to the heading, so a plain import does not mention "replace", nor a full
// export "all". Import with 1 adds ", mode merge"; export with 1 adds ", scope product" and the
// quoted product, and with 2 ", scope context" with product and context joined by a slash.
std::string ToText(const TransferReport& report) {
    std::string str = std::string(report.bImport ? "import from " : "export to ") + report.strFolder + " (manager " +
                      ManagerList(report.vecManagers) +
                      (report.iModeOrScope == 0 ? std::string()
                       : report.bImport         ? ", mode " + ImportModeName(report.iModeOrScope)
                       : ", scope " + ExportScopeName(report.iModeOrScope) + " " + Quoted(report.strProduct) +
                             (report.iModeOrScope == 2 ? "/" + Quoted(report.strContext) : std::string())) +
                      ", function " +
                      HexId(report.bImport ? ORVA_FUNC_IMPORT : ORVA_FUNC_EXPORT) + ")  => " +
                      ResultText(report.iResult) + "\n";
    if (!report.bImport)
        for (const std::string& strFile : report.vecFiles) str += "  wrote " + strFile + "\n";
    if (report.bImport) {
        // Counts the printed changes; the ++n after the comma belongs to the inner loop's body.
        // "no value changed" is printed only on success, so a failed import without changes shows
        // just its result code.
        size_t n = 0;
        for (const DomainChanges& d : report.vecChanges)
            for (const RowChange& c : d.vecChanges) str += "  " + ToText(c) + "\n", ++n;
        if (n == 0 && OrvaSucceeded(report.iResult)) str += "  no value changed\n";
    }
    return str;
}

nlohmann::json ToJson(const UpdateReport& report) {
    nlohmann::json j = ResultJson(report.iResult);
    j["notification"] = "0x00001014";
    j["delivered"] = report.strDelivered;
    j["pattern_answer"] = report.strHostAnswer;
    j["delivered_readable"] = report.bReadable;
    j["values"] = report.vecValues;
    j["unmapped"] = report.vecUnmapped;
    j["events"] = nlohmann::json::array();
    for (const EventReport& e : report.vecEvents) j["events"].push_back(ToJson(e));
    j["delivered_removed"] = report.bDeliveredRemoved;
    return j;
}

std::string ToText(const UpdateReport& report) {
    std::string str = "placed " + report.strDelivered + " (" +
                      (report.bReadable ? std::to_string(report.vecValues.size()) + " value(s))\n"
                                        : std::string("not readable as a system configuration)\n"));
    for (const std::string& strName : report.vecUnmapped)
        str += "  " + strName + " is not in the mapping: the update ignores it\n";
    str += "host pattern folder answers " + Quoted(report.strHostAnswer) + "\n";
    str += "notification 0x1014 (klass 3, AUID 0x48040128)  => " + ResultText(report.iResult) + "\n";
    for (const EventReport& e : report.vecEvents) str += ToText(e, "");
    // Said only for a success: after a failure, the lack of events is already explained by the
    // result above.
    if (report.vecEvents.empty() && OrvaSucceeded(report.iResult)) str += "no value changed\n";
    str += std::string("delivered file ") + (report.bDeliveredRemoved ? "removed by the plug-in" : "still in place") +
           "\n";
    return str;
}

} // namespace cfgrepo
