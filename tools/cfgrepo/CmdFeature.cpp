// CmdFeature.cpp - the product feature domain (manager 7, interface 55) on a
// working folder:
//
//   products --dir DIR                     every product of product_fs.cfg with its feature
//                                          statuses (read from the file: nothing started or written)
//   product-status set --product P F=S[,F=S...]   set (or add) feature statuses of P
//   product-status rename --product P --to NEW    give P another product ID
//   product-status rm --product P                 remove P and its statuses
//   product-status get --product P                what a get of P answers (its features of
//                                                 status 0 or 2)
//   mapping --dir DIR                      the feature-component mapping of the file
//   mapping --dir DIR --deliver FILE       FILE's ProductsF_C document merged into the mapping
//                                          and saved
//   mapping --dir DIR --match              matched against the installed components (list 0):
//                                          each component's version, path and update path
//   product-class --dir DIR                the product class (function 0x206A of interface 55)
//
// Changes and the plug-in's answers take the whole host path (host command
// 0x2011 / 0x2012 to interface 52 -> repository -> manager 7), so that
// change events and backups happen; what a change did to a file is shown by
// reading the file before and after (StoreDiff).
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "BatchRun.h"
#include "Commands.h"
#include "FeatureDomain.h"
#include "FolderRun.h"
#include "OrvaResult.h"
#include "StoreDiff.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "WorkFolder.h"
#include "feature/FeatureConfigCmdHandler.h"
#include "feature/FeatureConfigHandler.h"
#include "feature/FeatureConfigManager.h"
#include "feature/ProductStatusMessage.h"
#include "model/IConfigCommand.h"
#include "module/ConfigRepositoryIds.h"

namespace fs = std::filesystem;

namespace cfgrepo {

namespace {

// The system configuration item the product class query falls back on.
constexpr uint32_t kProductClassItem = kConfigIdProductClass;
// The longest product ID the context record holds.
constexpr size_t kProductUnits = sizeof(ORVA_Context::wszProductID) / sizeof(char16_t) - 1;

// One object serves all four commands: each binds folder and bJson plus its own fields, and a
// field its command does not bind keeps the default. RunMapping and RunProductStatus therefore
// read an empty string as an option that was not given.
struct FeatureOptions {
    FolderOptions folder;
    bool bJson = false;
    // product-status
    std::string strAction;
    std::string strProduct;
    std::string strFeatures;
    // RunProductStatus refuses a rename while this is empty, and refuses the other actions while
    // it is filled.
    std::string strTo;
    // mapping
    std::string strDeliver;
    // May be combined with a delivery; the document then goes in first and the matching follows.
    // With neither given, RunMapping only prints the file.
    bool bMatch = false;
};

// The lookup result is dereferenced unchecked, so the feature domain must be registered before the
// first call.
const IConfigDomain& Domain() {
    // Registered by FeatureDomain.cpp, linked into the same executable.
    return *FindDomainByManager(ORVA_MANAGER_FEATURE_CONFIG);
}

// Each element is a pair that starts with a string, so nlohmann::json builds an object, not an
// array. Callers depend on that: they add further keys to it or merge it into another object with
// update().
nlohmann::json ResultJson(int32_t iCode) {
    return {{"result", HexCode(iCode)}, {"meaning", OrvaResultMeaning(iCode)}, {"ok", OrvaSucceeded(iCode)}};
}

// The folder of a command that reads files only: absolute and existing.
[[nodiscard]] int ReadOnlyFolder(const FolderOptions& folder, std::string& strFolder) {
    std::string strError;
    if (!AbsolutePath(folder.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
    // With an error_code, is_directory answers false instead of throwing when the path is missing
    // or cannot be examined, so both cases end in the same message.
    std::error_code ec;
    if (!fs::is_directory(strFolder, ec)) return Fail("'" + strFolder + "' is not a folder");
    return kExitOk;
}

// A product ID for the context record: UTF-8, not empty, short enough.
[[nodiscard]] bool CheckProduct(const char* pszOption, const std::string& strProduct, std::u16string& wstrProduct,
                                std::string& strError) {
    // Callers turn a false into a usage error before a folder is opened. pszOption only names the
    // option in the message, which lets one check serve both --product and --to.
    if (strProduct.empty()) {
        strError = std::string(pszOption) + ": an empty product ID names no product";
        return false;
    }
    if (!Wide(strProduct, wstrProduct)) {
        strError = std::string(pszOption) + ": not valid UTF-8";
        return false;
    }
    // The length is counted after the conversion because the record holds UTF-16 units: a
    // character outside the basic plane takes two. An ID of exactly kProductUnits units still
    // passes, as the constant already leaves out one place for the terminator.
    if (wstrProduct.size() > kProductUnits) {
        strError = std::string(pszOption) + ": longer than " + std::to_string(kProductUnits) + " UTF-16 units";
        return false;
    }
    return true;
}

// A feature ID or status: a whole number of 32 bits, signed or as its
// unsigned form (-1 and 4294967295 are the same status, as the file writes
// it).
[[nodiscard]] bool ParseNumber32(const std::string& str, int32_t& iValue) {
    // Parsed in 64 bits so that both -1 and 4294967295 fit before the range is tested; a 32-bit
    // parse would turn one of them down.
    long long ll = 0;
    const char* pEnd = str.data() + str.size();
    const auto parsed = std::from_chars(str.data(), pEnd, ll);
    // from_chars takes no leading blank or plus sign and stops at the first character that is no
    // digit. Comparing ptr with the end therefore rejects "5x", which would otherwise pass as 5.
    if (str.empty() || parsed.ec != std::errc() || parsed.ptr != pEnd || ll < INT32_MIN || ll > UINT32_MAX)
        return false;
    // Goes through the unsigned type to keep the low 32 bits: 4294967295 becomes 0xFFFFFFFF and
    // then -1, the same value that -1 itself yields, and 2147483648 becomes INT32_MIN.
    iValue = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(ll)));
    return true;
}

// "5=0,7=2" into the features of product.
[[nodiscard]] bool ParseFeatures(const std::string& strText, ProductFS& product, std::string& strError) {
    // For "5=0,7=2" the first comma is at 3, so the pair is "5=0" and the next start is 4; no
    // comma follows, so "7=2" is the last pair and the loop returns.
    size_t uiStart = 0;
    for (;;) {
        const size_t uiComma = strText.find(',', uiStart);
        const std::string strPair =
            strText.substr(uiStart, uiComma == std::string::npos ? std::string::npos : uiComma - uiStart);
        // Splits at the first equals sign, so "5=0=1" leaves "0=1" as the status, which
        // ParseNumber32 rejects. An empty pair, from an empty text or a trailing comma, has no
        // sign and is rejected too.
        const size_t uiEq = strPair.find('=');
        FeatureStatus feature;
        if (uiEq == std::string::npos || !ParseNumber32(strPair.substr(0, uiEq), feature.iFeatureID) ||
            !ParseNumber32(strPair.substr(uiEq + 1), feature.iStatus)) {
            strError = "FEATURES: '" + strPair + "' is not FEATURE=STATUS (32-bit whole numbers, e.g. 5=0,7=2)";
            return false;
        }
        // Pairs are added in the order typed and duplicates are not merged, so "5=0,5=2" gives two
        // entries for feature 5. After a failure, product still holds the pairs parsed before the
        // bad one.
        product.vecFeatures.push_back(feature);
        if (uiComma == std::string::npos) return true;
        // After a trailing comma this equals the text's length, which substr still accepts: it
        // gives an empty pair, and that ends in the error above.
        uiStart = uiComma + 1;
    }
}

// Why a request of manager 7 failed, when the plug-in can tell.
std::string Hint(CFolderRun& run, int32_t iBatchResult) {
    // Only these two codes are general enough to need an explanation; for others the caller's
    // ResultText has to do. A hint starts with a blank, so callers append it without testing
    // whether it is empty.
    if (iBatchResult != ORVA_E_FAIL && iBatchResult != ORVA_E_INTERFACE_UNAVAILABLE) return std::string();
    const std::string strWhy = run.ExplainFailure(Domain());
    return strWhy.empty() ? std::string() : " (" + strWhy + ")";
}

// Keeps the rows and drops the state and detail of the reading, so a file that could not be read
// is not reported here. It serves the comparisons before and after a command.
std::vector<StoreRow> RowsOf(const std::string& strFolder, const char* pszFile) {
    return Domain().ReadStore(strFolder, pszFile).vecRows;
}

nlohmann::json ChangesJson(const std::vector<RowChange>& vecChanges) {
    // Starts as an explicit array so that no changes print as [] and not as null.
    nlohmann::json j = nlohmann::json::array();
    for (const RowChange& c : vecChanges) j.push_back(ToJson(c));
    return j;
}

std::string ChangesText(const char* pszFile, const std::vector<RowChange>& vecChanges) {
    // Both forms end with a line break, so callers can print or append the text as it is.
    if (vecChanges.empty()) return std::string(pszFile) + " unchanged\n";
    std::string str = std::string(pszFile) + " changed, " + std::to_string(vecChanges.size()) + " value(s):\n";
    for (const RowChange& c : vecChanges) str += "  " + ToText(c) + "\n";
    return str;
}

// ---- products ----

nlohmann::json ProductJson(const ProductFS& product) {
    // The class is worked out from the product ID; it is not a field of the product.
    return {{"product", Utf8(product.wstrProductID)},
            {"class", ProductClassOf(product.wstrProductID)},
            {"features", FeaturesJson(product)}};
}

int RunProducts(const FeatureOptions& opts) {
    std::string strFolder;
    if (int iExit = ReadOnlyFolder(opts.folder, strFolder); iExit != kExitOk) return iExit;
    ProductFSList vecProducts;
    std::string strDetail;
    // A missing file and an unreadable one are told apart because only the second has a detail to
    // print. Both fail the command, while a readable file without products is a success that lists
    // zero.
    const EStoreState eState = ReadProductStatusFile(strFolder, vecProducts, strDetail);
    if (eState == EStoreState::Missing)
        return Fail(std::string("no ") + kProductFsFile + " in " + strFolder +
                    " (the plug-in starts without products)");
    if (eState == EStoreState::Unreadable)
        return Fail(std::string(kProductFsFile) + " in " + strFolder + ": " + strDetail);
    if (opts.bJson) {
        nlohmann::json j = {{"folder", strFolder}, {"file", kProductFsFile}, {"products", nlohmann::json::array()}};
        for (const ProductFS& product : vecProducts) j["products"].push_back(ProductJson(product));
        std::printf("%s\n", j.dump(2).c_str());
        return kExitOk;
    }
    std::printf("%s in %s: %zu product(s)\n", kProductFsFile, strFolder.c_str(), vecProducts.size());
    for (const ProductFS& product : vecProducts) {
        std::printf("product %s (class %d): %zu feature(s)\n", Quoted(Utf8(product.wstrProductID)).c_str(),
                    ProductClassOf(product.wstrProductID), product.vecFeatures.size());
        for (const FeatureStatus& f : product.vecFeatures)
            std::printf("  feature %d  status %d\n", f.iFeatureID, f.iStatus);
    }
    return kExitOk;
}

// ---- product-status ----

enum class EAction { Set, Rename, Remove, Get };

// Arguments are checked and the request is built before the folder is opened, so a usage error
// touches nothing. Then come the rows before, the command, the rows after, the report and last the
// exit code. bFeaturesGiven is passed apart from strFeatures so that an empty FEATURES argument
// counts as given and is rejected as malformed.
int RunProductStatus(const FeatureOptions& opts, bool bFeaturesGiven) {
    EAction eAction;
    if (opts.strAction == "set")
        eAction = EAction::Set;
    else if (opts.strAction == "rename")
        eAction = EAction::Rename;
    else if (opts.strAction == "rm")
        eAction = EAction::Remove;
    else if (opts.strAction == "get")
        eAction = EAction::Get;
    else
        return UsageError("product-status: unknown action '" + opts.strAction + "' (set, rename, rm, get)");
    if (eAction == EAction::Set && !bFeaturesGiven)
        return UsageError("product-status set: FEATURES is required (FEATURE=STATUS[,FEATURE=STATUS...])");
    if (eAction != EAction::Set && bFeaturesGiven)
        return UsageError("product-status " + opts.strAction + " takes no FEATURES (only set does)");
    if (eAction == EAction::Rename && opts.strTo.empty()) return UsageError("product-status rename: --to is required");
    if (eAction != EAction::Rename && !opts.strTo.empty())
        return UsageError("product-status " + opts.strAction + " takes no --to (only rename does)");
    std::u16string wstrProduct, wstrTo;
    std::string strError;
    // The new ID is checked only for a rename; for the other actions --to is known to be empty
    // here, and checking it would fail them.
    if (!CheckProduct("--product", opts.strProduct, wstrProduct, strError) ||
        (eAction == EAction::Rename && !CheckProduct("--to", opts.strTo, wstrTo, strError)))
        return UsageError(strError);
    ProductFS request;
    request.wstrProductID = wstrProduct;
    if (eAction == EAction::Set && !ParseFeatures(opts.strFeatures, request, strError)) return UsageError(strError);

    // The command's input: the features to set; the two IDs of a rename;
    // nothing for a removal or a get (the context record names the product).
    ORVA_DataHandleWrapper value;
    // Holds the first failure of whichever branch builds the message. For a removal or a get,
    // creating the empty handle is the whole work, so it stays at success.
    int32_t iBuild = ORVA_S_OK;
    if (eAction == EAction::Set) {
        iBuild = WriteProductStatusMessage(value, request);
    } else if (ORVA_Msg_CreateDataHandle(0, &value.m_hData) != ORVA_MSG_OK) {
        iBuild = ORVA_E_OUT_OF_MEMORY;
    } else if (eAction == EAction::Rename) {
        iBuild = ORVA_Msg_PutWString(value.m_hData, kFieldRenameOldProductID, wstrProduct.data(),
                                     static_cast<uint32_t>(wstrProduct.size()));
        // The second ID is written only when the first went in, so a failure of the first is not
        // overwritten by a later success. Both lengths are in UTF-16 units without a terminator.
        if (iBuild == ORVA_MSG_OK)
            iBuild = ORVA_Msg_PutWString(value.m_hData, kFieldRenameNewProductID, wstrTo.data(),
                                         static_cast<uint32_t>(wstrTo.size()));
    }
    if (OrvaFailed(iBuild)) return FailCode("product-status: the request cannot be built", iBuild);
    // A rename goes out as a set as well. The two differ only in the message: a rename carries the
    // old and new ID fields where a set carries the features.
    const int32_t iCommandType = eAction == EAction::Remove ? CFG_CMD_REMOVE
                                 : eAction == EAction::Get  ? CFG_CMD_GET
                                                            : CFG_CMD_SET;

    CFolderRun run;
    if (int iExit = run.Open(opts.folder, true); iExit != kExitOk) return iExit;
    // Read after Open, so anything that opening the folder did to the file is not counted as an
    // effect of the command.
    const std::vector<StoreRow> vecBefore = RowsOf(run.Folder(), kProductFsFile);
    // The return value of the send is discarded because the reply holds both the command's and the
    // batch's result, and these drive the report and the exit code.
    FeatureReply reply;
    (void)SendFeatureCommand(run.Session(), iCommandType, ORVA_CFG_ID_PRODUCT_FS, value, wstrProduct, reply);
    // The file is read again, so the changes shown are what reached the disk, independent of what
    // the plug-in answered.
    const std::vector<RowChange> vecChanges = DiffRows(vecBefore, RowsOf(run.Folder(), kProductFsFile));
    ProductFS answered;
    // Both parts are needed: a reply may come without a message, or with one that does not parse
    // as a product status. In either case the JSON reply is null and the text report leaves the
    // line out.
    const bool bAnswered = reply.bHasMessage && ReadProductStatusMessage(reply.message, answered);
    bool bHeld = false;
    // Looks in the rows from before the command, since a successful removal leaves none
    // afterwards. The comparison is exact, including case, against the ID as it was typed.
    for (const StoreRow& row : vecBefore) bHeld = bHeld || row.vecCells[1] == opts.strProduct;

    const std::string strTarget = "product " + Quoted(opts.strProduct);
    if (opts.bJson) {
        nlohmann::json jCommand = ResultJson(reply.iCommandResult);
        jCommand["op"] = CommandTypeName(iCommandType);
        jCommand["id"] = ORVA_CFG_ID_PRODUCT_FS;
        jCommand["id_hex"] = HexId(ORVA_CFG_ID_PRODUCT_FS);
        jCommand["item"] = FeatureItemName(ORVA_CFG_ID_PRODUCT_FS);
        // The command's and the batch's results are kept apart because they can differ; the exit
        // code below takes both into account.
        nlohmann::json j = {{"action", opts.strAction},
                            {"product", opts.strProduct},
                            {"function", HexId(reply.nFuncID)},
                            {"command", jCommand},
                            {"batch", ResultJson(reply.iBatchResult)},
                            {"reply", bAnswered ? nlohmann::json({{"product", Utf8(answered.wstrProductID)},
                                                                  {"features", FeaturesJson(answered)}})
                                                : nlohmann::json()},
                            {"events", nlohmann::json::array()},
                            {"changes", ChangesJson(vecChanges)}};
        // These two keys appear only for their own action, so a reader of the JSON must treat them
        // as optional.
        if (eAction == EAction::Rename) j["to"] = opts.strTo;
        if (eAction == EAction::Set) j["features"] = FeaturesJson(request);
        for (const FeatureEvent& e : reply.vecEvents) j["events"].push_back(ToJson(e));
        run.AddRestoreNote(j);
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        const std::string strItem =
            FeatureItemName(ORVA_CFG_ID_PRODUCT_FS) + " [" + HexId(ORVA_CFG_ID_PRODUCT_FS) + "]";
        std::string strLine;
        // Every action has a case and there is no default, so a new enumerator needs a line here
        // or its report starts empty.
        switch (eAction) {
            case EAction::Set: strLine = "set " + strItem + " of " + strTarget + ": " + FeaturesText(request); break;
            case EAction::Rename:
                strLine =
                    "rename " + strTarget + " to " + Quoted(opts.strTo) + " [" + HexId(ORVA_CFG_ID_PRODUCT_FS) + "]";
                break;
            case EAction::Remove: strLine = "rm " + strItem + " of " + strTarget; break;
            case EAction::Get: strLine = "get " + strItem + " of " + strTarget; break;
        }
        std::printf("%s  => %s\n", strLine.c_str(), ResultText(reply.iCommandResult).c_str());
        std::printf("batch result: %s (host command %s to manager 7)\n", ResultText(reply.iBatchResult).c_str(),
                    HexId(reply.nFuncID).c_str());
        if (bAnswered)
            std::printf("reply: product %s: %s%s\n", Quoted(Utf8(answered.wstrProductID)).c_str(),
                        FeaturesText(answered).c_str(),
                        eAction == EAction::Get ? " (a get answers the features of status 0 or 2)" : "");
        for (const FeatureEvent& e : reply.vecEvents) std::printf("%s", ToText(e, "").c_str());
        std::printf("%s", ChangesText(kProductFsFile, vecChanges).c_str());
        // A removal can report success without having had anything to remove. The note says so,
        // and the exit code stays that of a success.
        if (eAction == EAction::Remove && OrvaSucceeded(reply.iCommandResult) && !bHeld)
            std::printf("(no %s in %s: nothing removed)\n", strTarget.c_str(), kProductFsFile);
    }
    std::fflush(stdout);
    // The command's own failure comes first, being the more specific one. With a command that
    // succeeded in a batch that failed, the batch's code is taken; with both successful, this is a
    // success code and the function returns below.
    const int32_t iFailed = OrvaFailed(reply.iCommandResult) ? reply.iCommandResult : reply.iBatchResult;
    if (OrvaSucceeded(iFailed)) return kExitOk;
    std::string strHint = Hint(run, reply.iBatchResult);
    // Replaces whatever Hint found, because this code already names the cause: the product is not
    // in the file.
    if (iFailed == ORVA_E_PRODUCT_NOT_FOUND) strHint = " (no " + strTarget + " in " + kProductFsFile + ")";
    return Fail("product-status " + opts.strAction + " " + strTarget + ": " + ResultText(iFailed) + strHint);
}

// ---- mapping ----

// The mapping of the file, as it is (no plug-in).
int PrintMappingFile(const FeatureOptions& opts) {
    std::string strFolder;
    if (int iExit = ReadOnlyFolder(opts.folder, strFolder); iExit != kExitOk) return iExit;
    ProductF_CList vecMapping;
    std::string strDetail;
    const EStoreState eState = ReadMappingFile(strFolder, vecMapping, strDetail);
    if (eState == EStoreState::Missing)
        return Fail(std::string("no ") + kFeatureMappingFile + " in " + strFolder +
                    " (mapping --deliver FILE makes one from a ProductsF_C document)");
    if (eState == EStoreState::Unreadable)
        return Fail(std::string(kFeatureMappingFile) + " in " + strFolder + ": " + strDetail);
    if (opts.bJson) {
        // The mapping is passed twice because the formatter compares an answer with the file, and
        // here the file is both. The null list says that nothing was matched.
        nlohmann::json j = {{"folder", strFolder},
                            {"file", kFeatureMappingFile},
                            {"products", MappingJson(vecMapping, vecMapping, nullptr)}};
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("%s in %s: %zu product(s)\n%s", kFeatureMappingFile, strFolder.c_str(), vecMapping.size(),
                    MappingText(vecMapping, vecMapping, nullptr).c_str());
    }
    return kExitOk;
}

// Without an option this only prints the file. Otherwise the folder is opened once and up to two
// requests are sent, delivery before matching, so the matching works on the mapping just merged. A
// refused delivery ends the run before any matching.
int RunMapping(const FeatureOptions& opts) {
    if (opts.strDeliver.empty() && !opts.bMatch) return PrintMappingFile(opts);
    // The document is read before the folder is entered: FILE is relative
    // to where the tool was started.
    std::u16string wstrDocument;
    if (!opts.strDeliver.empty()) {
        std::error_code ec;
        if (!fs::is_regular_file(opts.strDeliver, ec)) return Fail("cannot read '" + opts.strDeliver + "': not a file");
        std::ifstream in(opts.strDeliver, std::ios::binary);
        const std::string strText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return Fail("cannot read '" + opts.strDeliver + "'");
        // Converted before the plug-in is involved, so a file in another encoding is a usage error
        // and never reaches the host.
        if (!Wide(strText, wstrDocument)) return UsageError("--deliver: '" + opts.strDeliver + "' is not UTF-8 text");
    }
    CFolderRun run;
    if (int iExit = run.Open(opts.folder, true); iExit != kExitOk) return iExit;
    const std::vector<StoreRow> vecStatusBefore = RowsOf(run.Folder(), kProductFsFile);
    // Both files are recorded before the first request, because a delivery changes the mapping
    // file and a matching changes the product statuses.
    const std::vector<StoreRow> vecMappingBefore = RowsOf(run.Folder(), kFeatureMappingFile);
    const std::string strItem =
        FeatureItemName(ORVA_CFG_ID_FEATURE_MAPPING) + " [" + HexId(ORVA_CFG_ID_FEATURE_MAPPING) + "]";

    // j and strText are filled side by side and only one is printed, at the end. Printing earlier
    // would break the JSON output, which has to be a single document.
    nlohmann::json j = {{"folder", run.Folder()}};
    std::string strText;
    // Passed to each request in turn, so after both it describes the matching; the checks at the
    // end judge the latest request.
    FeatureReply last;
    // The delivery goes alone, before any matching: with a component list
    // in the same request the plug-in answers the matching's result, which
    // would hide a document it refused.
    ProductF_CList vecMapping;
    if (!opts.strDeliver.empty()) {
        (void)DeliverMapping(run.Session(), wstrDocument, vecMapping, last);
        // Compared right after the delivery, so that nothing a later matching does to the file is
        // counted as the document's effect.
        const std::vector<RowChange> vecMappingChanges =
            DiffRows(vecMappingBefore, RowsOf(run.Folder(), kFeatureMappingFile));
        j["delivered"] = {{"file", opts.strDeliver}, {"function", HexId(last.nFuncID)}};
        // Adds the result, meaning and ok keys beside file and function; an assignment here would
        // drop those two.
        j["delivered"].update(ResultJson(last.iCommandResult));
        j["delivered"]["changes"] = ChangesJson(vecMappingChanges);
        strText += "deliver " + opts.strDeliver + ": get " + strItem + " with the document  => " +
                   ResultText(last.iCommandResult) + "\n";
        if (OrvaSucceeded(last.iCommandResult)) {
            strText += "merged into the mapping and saved: " + ChangesText(kFeatureMappingFile, vecMappingChanges);
        } else {
            // The report so far is printed here because the function returns below and never
            // reaches the common output.
            if (opts.bJson)
                std::printf("%s\n", j.dump(2).c_str());
            else
                std::printf("%s", strText.c_str());
            std::fflush(stdout);
            const std::string strWhy = last.iCommandResult == ORVA_E_FAIL || last.iCommandResult == ORVA_E_REFUSED
                                           ? " (the file is not a ProductsF_C document - not XML, empty, or without a "
                                             "top-level meta element; the mapping is unchanged)"
                                           : Hint(run, last.iBatchResult);
            return Fail("mapping --deliver " + opts.strDeliver + ": " + ResultText(last.iCommandResult) + strWhy);
        }
    }
    // Declared outside the block because pInstalled points to it until the output is done.
    ComponentInfoList listInstalled;
    if (opts.bMatch) {
        FeatureReply listReply;
        const int32_t iList = GetComponentList(run.Session(), 0, listInstalled, listReply);
        // A store without list 0 is no failure: the matching still runs and the text mentions the
        // absent list. Other errors stop here, since a matching against a list that could not be
        // read would mislead.
        if (OrvaFailed(iList) && iList != ORVA_E_COMPONENTS_NOT_FOUND)
            return Fail("mapping --match: the installed components (list 0) cannot be read: " + ResultText(iList) +
                        Hint(run, listReply.iBatchResult));
        (void)MatchMapping(run.Session(), listInstalled, vecMapping, last);
        j["matched"] = {{"function", HexId(last.nFuncID)}, {"installed", listInstalled.size()}};
        j["matched"].update(ResultJson(last.iCommandResult));
        strText += "match against list 0 of " + std::string(kComponentInfoFile) + " (" +
                   std::to_string(listInstalled.size()) + " installed component(s)" +
                   (iList == ORVA_E_COMPONENTS_NOT_FOUND ? ": the store holds no list 0" : "") + "): get " + strItem +
                   " with the list  => " + ResultText(last.iCommandResult) + "\n";
    }
    // Read after the requests, so it is the mapping as saved. It goes to the formatter beside the
    // plug-in's answer.
    ProductF_CList vecFile;
    std::string strDetail;
    (void)ReadMappingFile(run.Folder(), vecFile, strDetail);  // only for the optional flags; none when unreadable
    // Spans delivery and matching together, as the rows before were taken ahead of both. The JSON
    // carries these changes even without --match; the text shows them only with it.
    const std::vector<RowChange> vecStatusChanges = DiffRows(vecStatusBefore, RowsOf(run.Folder(), kProductFsFile));
    const ComponentInfoList* pInstalled = opts.bMatch ? &listInstalled : nullptr;

    if (opts.bJson) {
        j["products"] = MappingJson(vecMapping, vecFile, pInstalled);
        j["product_status_changes"] = ChangesJson(vecStatusChanges);
        run.AddRestoreNote(j);
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        strText += "the mapping the plug-in answers: " + std::to_string(vecMapping.size()) + " product(s)" +
                   (opts.bMatch ? std::string() : " (not matched: --match fills in versions, paths and statuses)") +
                   "\n";
        strText += MappingText(vecMapping, vecFile, pInstalled);
        if (opts.bMatch) {
            // The matching gives every product the mapping's features.
            strText += ChangesText(kProductFsFile, vecStatusChanges);
        }
        std::printf("%s", strText.c_str());
    }
    std::fflush(stdout);
    // A failed delivery has already returned above, so a failure at this point belongs to the
    // matching.
    if (OrvaFailed(last.iCommandResult))
        return Fail("mapping --match: " + ResultText(last.iCommandResult) + Hint(run, last.iBatchResult));
    // A success code alone is not enough: without a message there was no mapping to show, so the
    // command still fails.
    if (!last.bHasMessage)
        return Fail("mapping: the plug-in answered " + ResultText(last.iCommandResult) + " without a mapping");
    return kExitOk;
}

// ---- product-class ----

int RunProductClass(const FeatureOptions& opts) {
    CFolderRun run;
    if (int iExit = run.Open(opts.folder, true); iExit != kExitOk) return iExit;
    int32_t iClass = 0;
    const int32_t iResult = QueryProductClass(run.Session(), iClass);

    // Where the class comes from: the first product ID of a class above 15
    // decides, the system configuration only fills in without one.
    ProductFSList vecProducts;
    // The file is read only to explain the answer; the class reported is the one the plug-in
    // returned in iClass.
    std::string strDetail;
    (void)ReadProductStatusFile(run.Folder(), vecProducts, strDetail);  // none when missing or unreadable
    const ProductFS* pDecides = nullptr;
    // The null test keeps the first match: with classes 3, 16 and 20 the second product decides,
    // and a class of exactly 15 does not count. The pointer leads into vecProducts, which must not
    // be altered while it is in use.
    for (const ProductFS& product : vecProducts)
        if (pDecides == nullptr && ProductClassOf(product.wstrProductID) > 15) pDecides = &product;
    const std::u16string wstrPath = run.Resolver().PathOf(kProductClassItem);
    // Read through the default domain, not the feature domain, because this item belongs to the
    // system configuration. An item without a value is absent from the map, which prints as null
    // or "(absent)".
    const auto mapSystem = ReadCurrentTexts(run.Session(), DefaultDomain(), {kProductClassItem});
    const auto itSystem = mapSystem.find(kProductClassItem);

    if (opts.bJson) {
        nlohmann::json j = ResultJson(iResult);
        j["function"] = HexId(ID_MSG_PRODUCT_COMMAND_QUERY_PRODUCT_CLASS);
        j["class"] = iClass;
        j["decided_by_product"] =
            pDecides != nullptr ? nlohmann::json(Utf8(pDecides->wstrProductID)) : nlohmann::json();
        j["system_item"] = {
            {"id_hex", HexId(kProductClassItem)},
            {"path", wstrPath.empty() ? nlohmann::json() : nlohmann::json(Utf8(wstrPath))},
            {"value", itSystem != mapSystem.end() ? nlohmann::json(Utf8(itSystem->second)) : nlohmann::json()}};
        run.AddRestoreNote(j);
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("product class %d  (function 0x206A of interface 55 => %s)\n", iClass, ResultText(iResult).c_str());
        if (pDecides != nullptr)
            std::printf("  %s: product %s names class %d (the first product ID of a class above 15 decides)\n",
                        kProductFsFile, Quoted(Utf8(pDecides->wstrProductID)).c_str(),
                        ProductClassOf(pDecides->wstrProductID));
        else
            std::printf("  %s: no product ID of a class above 15\n", kProductFsFile);
        std::printf("  system configuration [%s] %s: %s\n", HexId(kProductClassItem).c_str(),
                    wstrPath.empty() ? "(not in the mapping)" : Utf8(wstrPath).c_str(),
                    itSystem != mapSystem.end() ? Quoted(Utf8(itSystem->second)).c_str() : "(absent)");
    }
    std::fflush(stdout);
    if (OrvaSucceeded(iResult)) return kExitOk;
    // Failure with the class still at its initial 0 means that neither source gave one, so the
    // message names both places. For other outcomes the plug-in is asked through Hint.
    const std::string strWhy = iResult == ORVA_E_FAIL && iClass == 0
                                   ? " (no product ID of a class above 15 in product_fs.cfg, and no class in the "
                                     "system configuration at " +
                                         HexId(kProductClassItem) + ")"
                                   : Hint(run, iResult);
    return Fail("product-class: " + ResultText(iResult) + strWhy);
}

} // namespace

// Registers the commands without running anything: parsing writes into the bound fields, and the
// callback of the command that was parsed stores its work in run for the caller to start. Since
// the callbacks hold run by reference, it must outlive the parsing.
void AddFeatureCommands(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<FeatureOptions>();
    // Used only to bind the fields. The callbacks capture spOpts instead, because they run after
    // this function has returned and have to keep the object alive.
    FeatureOptions& opts = *spOpts;

    CCommand products = commandLine.AddCommand(
        "products",
        "list every product of product_fs.cfg with its feature statuses (read from the file: the "
        "plug-in is not started, nothing is written)");
    AddFolderOptions(products, opts.folder);
    products.Flag("--json", opts.bJson, "print the result as JSON");
    products.OnParsed([spOpts, &run] { run = [spOpts] { return RunProducts(*spOpts); }; });

    CCommand status = commandLine.AddCommand(
        "product-status",
        "change a product's feature status through the host (configuration ID 0x01F70001, manager 7; the change "
        "event 0x40016003 follows; product_fs.cfg is saved):\n"
        "  set --product P F=S[,F=S...]   set features F to status S (missing ones are added, a missing product "
        "is created)\n"
        "  rename --product P --to NEW    give product P the ID NEW\n"
        "  rm --product P                 remove product P with its statuses\n"
        "  get --product P                what a get of P answers: its features of status 0 or 2");
    AddFolderOptions(status, opts.folder);
    status.Option("ACTION", opts.strAction, "set, rename, rm or get").Required();
    // The handle is kept because the bound string cannot tell an argument that was left out from
    // an empty one; the count can.
    CCommandOption features = status.Option(
        "FEATURES", opts.strFeatures,
        "set: FEATURE=STATUS pairs separated by commas (32-bit whole numbers; -1 and 4294967295 are the same)");
    status.Option("--product", opts.strProduct, "the product ID (the batch's context record names it)").Required();
    // Not marked as required, since only a rename needs it; RunProductStatus checks it against the
    // action.
    status.Option("--to", opts.strTo, "rename: the new product ID");
    status.Flag("--json", opts.bJson, "print the result as JSON");
    status.OnParsed([spOpts, &run, features] {
        // Counted once parsing is done and copied into the stored work, which then no longer needs
        // the option handle.
        const bool bFeatures = features.Count() > 0;
        run = [spOpts, bFeatures] { return RunProductStatus(*spOpts, bFeatures); };
    });

    CCommand mapping = commandLine.AddCommand(
        "mapping",
        "show the feature-component mapping (feature_component_mapping.cfg, read from the file); --deliver merges "
        "a ProductsF_C document into it and saves it, --match matches it against the installed components (list 0 "
        "of component_info.cfg) and shows each component's version, path and update path - both through the host "
        "(configuration ID 0x01F70002, manager 7)");
    AddFolderOptions(mapping, opts.folder);
    mapping.Option("--deliver", opts.strDeliver,
                   "FILE: a ProductsF_C document (UTF-8 XML with a top-level meta element); its products replace "
                   "those of the same ID (compared without regard to case), the others stay");
    mapping.Flag("--match", opts.bMatch,
                 "match the mapping against the installed components (the matching also gives each product of "
                 "product_fs.cfg exactly the mapping's features, new ones with status 3, and saves it)");
    mapping.Flag("--json", opts.bJson, "print the result as JSON");
    mapping.OnParsed([spOpts, &run] { run = [spOpts] { return RunMapping(*spOpts); }; });

    CCommand productClass = commandLine.AddCommand(
        "product-class",
        "query the product class (function 0x206A of interface 55): the class of the first product ID above 15 "
        "in product_fs.cfg, else the system configuration's (0x01E70002)");
    AddFolderOptions(productClass, opts.folder);
    productClass.Flag("--json", opts.bJson, "print the result as JSON");
    productClass.OnParsed([spOpts, &run] { run = [spOpts] { return RunProductClass(*spOpts); }; });
}

} // namespace cfgrepo
