// CmdScan.cpp - rm-product and rm-context: removal of all scan options of a
// product (function 0x2003) or of one context (0x200E), each called on the
// scan option handler (interface 53, obtained through the host) with the
// context record that names them. Not the repository's host command of the
// same ID: that one broadcasts to every registered manager (a domain missing
// from the build fails it) and takes 0x200E only for context IDs beginning
// with "00000003". What the removal took out is read from scan_options.cfg
// before and after.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "FolderRun.h"
#include "OrvaResult.h"
#include "ScanOptionDomain.h"
#include "StoreDiff.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "module/ConfigRepositoryIds.h"

namespace cfgrepo {

namespace {

// Implements two removal commands that share one options struct and one runner. Parsing fills the
// struct and stores a closure in the caller's CommandRun; invoking that closure later does the
// work. The runner checks the IDs, opens the folder, snapshots the scan option store, sends one
// record to the handler, snapshots again and reports the row differences. The exit code follows
// the handler's result, not the number of rows that changed.
struct ScanRemoveOptions {
    FolderOptions folder;
    std::string strProduct;
    std::string strContext;
    bool bJson = false;
};

int RunRemove(bool bContext, const ScanRemoveOptions& opts) {
    const char* pszWhat = bContext ? "rm-context" : "rm-product";
    // The two ID checks catch an empty value that reached this point, such as --product "". Like
    // the level and domain checks below, they return before the folder is opened.
    if (!bContext && opts.strProduct.empty()) return UsageError(std::string(pszWhat) + ": --product is required");
    if (bContext && opts.strContext.empty()) return UsageError(std::string(pszWhat) + ": --context is required");
    ScanLevel level;
    std::string strError;
    if (!MakeScanLevel("", opts.strProduct, opts.strContext, level, strError))
        return UsageError(std::string(pszWhat) + ": " + strError);
    const IConfigDomain* pDomain = FindDomainByManager(ORVA_MANAGER_SCAN_OPTION);
    if (pDomain == nullptr) return Fail("the scan option domain is not built in");

    CFolderRun run;
    int iExit = run.Open(opts.folder, true);
    if (iExit != kExitOk) return iExit;
    // front() needs a non-empty list, so the domain must name at least one store file. Changes are
    // looked for in that first file only.
    const std::string strFile = pDomain->StoreFiles().front();
    // This snapshot has to be taken before SendRecord: the report is purely the difference between
    // the two reads, and a later first read would show no change.
    const StoreSnapshot before = pDomain->ReadStore(run.Folder(), strFile);
    const uint32_t nFuncID = bContext ? ORVA_FUNC_BROADCAST_200E : ORVA_FUNC_BROADCAST_2003;
    const int32_t iResult = run.Session().SendRecord(pDomain->InterfaceID(), nFuncID, level.Record());
    const StoreSnapshot after = pDomain->ReadStore(run.Folder(), strFile);
    const std::vector<RowChange> vecChanges = DiffRows(before.vecRows, after.vecRows);

    const std::string strTarget = bContext ? level.Describe() : "product " + Quoted(opts.strProduct);
    if (opts.bJson) {
        // "context" is null for rm-product, while "product" is an empty string when rm-context ran
        // without --product.
        nlohmann::json j = {{"function", HexId(nFuncID)},
                            {"result", HexCode(iResult)},
                            {"meaning", OrvaResultMeaning(iResult)},
                            {"ok", OrvaSucceeded(iResult)},
                            {"product", opts.strProduct},
                            {"context", bContext ? nlohmann::json(opts.strContext) : nlohmann::json()},
                            {"removed", nlohmann::json::array()}};
        for (const RowChange& c : vecChanges) j["removed"].push_back(ToJson(c));
        // Must come before dump(), or what it adds to j would not be printed.
        run.AddRestoreNote(j);
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("%s %s (function %s of interface 53)  => %s\n", pszWhat, strTarget.c_str(), HexId(nFuncID).c_str(),
                    ResultText(iResult).c_str());
        for (const RowChange& c : vecChanges) std::printf("  %s\n", ToText(c).c_str());
        // Success with no row difference is still success: the note is printed and the exit code
        // stays kExitOk.
        if (OrvaSucceeded(iResult) && vecChanges.empty()) std::printf("  (nothing held there: nothing removed)\n");
    }
    // The report goes out for failed calls too, and is flushed before Fail adds its message.
    std::fflush(stdout);
    if (OrvaSucceeded(iResult)) return kExitOk;
    // Stays empty when ExplainFailure has nothing to say; a reason "x" is appended as " (x)".
    std::string strHint;
    if (std::string strWhy = run.ExplainFailure(*pDomain); !strWhy.empty())
        strHint = " (" + strWhy + ")";
    return Fail(std::string(pszWhat) + " " + strTarget + ": " + ResultText(iResult) + strHint);
}

} // namespace

void AddScanCommands(CCommandLine& commandLine, CommandRun& run) {
    // The options are bound by reference and filled during parsing, after this function has
    // returned. The closures' copies of the shared pointer keep them alive until the command runs.
    auto spOpts = std::make_shared<ScanRemoveOptions>();
    ScanRemoveOptions& opts = *spOpts;

    CCommand product = commandLine.AddCommand(
        "rm-product", "remove every scan option of a product: its defaults and contexts (function 0x2003 of interface 53)");
    AddFolderOptions(product, opts.folder);
    product.Option("--product", opts.strProduct, "the product ID").Required();
    product.Flag("--json", opts.bJson, "print the result as JSON");
    // run is captured by reference, so the caller's CommandRun must outlive parsing.
    product.OnParsed([spOpts, &run] { run = [spOpts] { return RunRemove(false, *spOpts); }; });

    CCommand context = commandLine.AddCommand(
        "rm-context",
        "remove the scan options of one context of a product (function 0x200E of interface 53)");
    AddFolderOptions(context, opts.folder);
    // Not marked Required, so an empty product can reach MakeScanLevel, which accepts or rejects
    // the combination.
    context.Option("--product", opts.strProduct, "the product ID (none for a context beginning with 00000002)");
    context.Option("--context", opts.strContext, "the context ID").Required();
    context.Flag("--json", opts.bJson, "print the result as JSON");
    context.OnParsed([spOpts, &run] { run = [spOpts] { return RunRemove(true, *spOpts); }; });
}

} // namespace cfgrepo
