// CmdComponents.cpp - components and builder-path: the installed-component
// information of a folder ("component_info.cfg") through the plug-in's
// direct exports, the way an installer or an updater reaches it: the
// library is opened, never started, and no mapping file is needed.
//
//   components --dir DIR                 list 0 (Private_Interface_GetDefaultSetting)
//   components --dir DIR --save FILE     FILE's list becomes list 0 of DIR and of
//                                        DIR/backup/5 (Private_Interface_SaveComponentInfo)
//   components --dir DIR --restore-from SRC
//                                        SRC's file copied over DIR's, still encrypted
//                                        (Private_Interface_RestoreComponentInfo)
//   builder-path --dir DIR               the framework builder's path
//                                        (Private_Interface_GetCurrentFrameworkBuilderPath)
//
// and, through the host (the plug-in started, configuration ID 0x01E70001 of
// manager 7), any numbered list:
//   components --dir DIR --via-host [--list N]            list N (a get, 0x2011)
//   components --dir DIR --via-host [--list N] --save FILE
//                                        FILE's list becomes list N, the other lists stay (a
//                                        set, 0x2012: the change event 0x40016003 follows, and
//                                        the batch's save writes product_fs.cfg,
//                                        component_info.cfg and backup/5/component_info.cfg)
//   components --dir DIR --all           every list of the file, read as the plug-in loads it
//
// FILE is the JSON that components --json prints (or only its "components"
// array): the records with the element names of the file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "FeatureDomain.h"
#include "FolderRun.h"
#include "OrvaResult.h"
#include "PrivateExportsClient.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "WorkFolder.h"
#include "module/ConfigRepositoryIds.h"

namespace cfgrepo {

namespace {

// Carries out two commands that read, replace or copy a folder's installed-component lists and
// print the outcome as text or JSON. RunComponents first refuses option combinations that make no
// sense, then takes one of three routes: reading the file itself, a get or set through the started
// plug-in, or the direct exports that OpenFolder opens. Both ways of saving parse the user's whole
// JSON list before anything is written. The handlers return exit codes, and they all work from one
// shared option object that the parse callbacks pass to the deferred run.
struct ComponentOptions {
    FolderOptions folder;
    // Empty means the option was not given, which is how the handlers choose between reading and
    // saving; "-" stands for standard input.
    std::string strSave;
    std::string strRestoreFrom;
    bool bJson = false;
    bool bViaHost = false;
    bool bAll = false;
    // Stays 0 unless --list sets it. The direct exports refuse --list, so on their route this is 0
    // and the empty-list check in ReadSaveFile applies.
    int iList = 0;
};

// The folder (absolute, existing) and the opened exports; kExitOk or the
// exit code after the error line.
[[nodiscard]] int OpenFolder(const ComponentOptions& opts, std::string& strFolder, CPrivateExports& exports) {
    std::string strError;
    if (!AbsolutePath(opts.folder.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
    // The default path holds only while --plugin is empty; otherwise AbsolutePath overwrites it
    // with the user's choice.
    std::string strPlugin = DefaultPluginPath();
    if (!opts.folder.strPlugin.empty() && !AbsolutePath(opts.folder.strPlugin, strPlugin, strError))
        return UsageError("--plugin: " + strError);
    // The overload with an error code does not throw, so a folder that cannot be examined ends in
    // the same error line as one that does not exist.
    std::error_code ec;
    if (!std::filesystem::is_directory(strFolder, ec)) return Fail("'" + strFolder + "' is not a folder");
    if (!exports.Open(strPlugin, strError)) return Fail(strError);
    return kExitOk;
}

// ---- JSON form of a record: the file's element names (FeatureDomain.h) ----

// Reads an integer member of range [llMin, llMax] into value when present.
template <typename T>
[[nodiscard]] bool ReadNumber(const nlohmann::json& j, const char* pszName, T& value, std::string& strError) {
    // An absent member leaves value as it was, so the caller must have put the default there
    // first; ReadRecord does so by resetting the whole record.
    const auto it = j.find(pszName);
    if (it == j.end()) return true;
    const long long llMin = static_cast<long long>(std::numeric_limits<T>::min());
    const unsigned long long ullMax = static_cast<unsigned long long>(std::numeric_limits<T>::max());
    bool bFits = false;
    // The JSON library keeps non-negative parsed integers as unsigned and negative ones as signed,
    // so each kind needs its own range test. For a 32-bit signed T, 3000000000 fails here against
    // 2147483647; for an unsigned T, -1 goes to the second test and fails because llMin is 0.
    // Fractions and booleans match neither branch and are refused.
    if (it->is_number_unsigned()) {
        bFits = it->get<unsigned long long>() <= ullMax;
    } else if (it->is_number_integer()) {
        const long long ll = it->get<long long>();
        // The sign is tested before the cast, since -5 turned into an unsigned 64-bit number would
        // be huge and exceed ullMax although it fits a signed T.
        bFits = ll >= llMin && (ll < 0 || static_cast<unsigned long long>(ll) <= ullMax);
    }
    if (!bFits) {
        strError = std::string("\"") + pszName + "\" must be a whole number from " + std::to_string(llMin) + " to " +
                   std::to_string(ullMax);
        return false;
    }
    // Reading through the matching 64-bit type keeps the upper half of a 64-bit unsigned range
    // intact; going through long long for both would not express those values.
    value = it->is_number_unsigned() ? static_cast<T>(it->get<unsigned long long>())
                                     : static_cast<T>(it->get<long long>());
    return true;
}

// Follows the same rule as ReadNumber: an absent member changes nothing and succeeds. A member
// that is present must be a string that Wide can convert, so a JSON null is an error and not a way
// to leave the text out.
[[nodiscard]] bool ReadText(const nlohmann::json& j, const char* pszName, std::u16string& wstrValue,
                            std::string& strError) {
    const auto it = j.find(pszName);
    if (it == j.end()) return true;
    if (!it->is_string() || !Wide(it->get<std::string>(), wstrValue)) {
        strError = std::string("\"") + pszName + "\" must be a UTF-8 string";
        return false;
    }
    return true;
}

// A member the record does not have is a typo the user wants to hear about.
[[nodiscard]] bool OnlyKnown(const nlohmann::json& j, std::initializer_list<const char*> names, std::string& strError) {
    for (const auto& item : j.items()) {
        bool bKnown = false;
        // The comparison is between a std::string and a C string, so it matches the characters and
        // not the pointers. Upper and lower case count as different.
        for (const char* pszName : names) bKnown = bKnown || item.key() == pszName;
        if (!bKnown) {
            strError = "unknown member \"" + item.key() + "\"";
            return false;
        }
    }
    return true;
}

// Fills one of a record's two file copies. The chain stops at its first failure, so strError names
// that member, and members read before it are already in copy; after a false result the copy is
// incomplete and must be dropped, as ReadListFile does with the whole record.
[[nodiscard]] bool ReadCopy(const nlohmann::json& j, ComponentProperty& copy, std::string& strError) {
    if (!j.is_object()) {
        strError = "a copy must be an object";
        return false;
    }
    return OnlyKnown(j,
                     {"method", "priority", "wstrWorkingFolder", "wstrFilePath", "wstrFileName", "version",
                      "createTime"},
                     strError) &&
           ReadNumber(j, "method", copy.method, strError) && ReadNumber(j, "priority", copy.priority, strError) &&
           ReadText(j, "wstrWorkingFolder", copy.wstrWorkingFolder, strError) &&
           ReadText(j, "wstrFilePath", copy.wstrFilePath, strError) &&
           ReadText(j, "wstrFileName", copy.wstrFileName, strError) && ReadText(j, "version", copy.version, strError) &&
           ReadNumber(j, "createTime", copy.createTime, strError);
}

// One record; a member left out is zero or empty, as in the message a
// sibling module sends.
[[nodiscard]] bool ReadRecord(const nlohmann::json& j, ComponentInfo& info, std::string& strError) {
    if (!j.is_object()) {
        strError = "a component must be an object";
        return false;
    }
    // The record starts from its defaults, and the two assignments below then force a zero
    // whatever initial values the type gives these members. This keeps the promise that a member
    // left out is zero.
    info = ComponentInfo();
    info.orvaType = 0;
    info.status = 0;
    if (!OnlyKnown(j,
                   {"bInstalled", "auKlass", "auType", "auLanguage", "auPlatform", "auRegion", "auOem",
                    "orvaModuleID", "orvaType", "status", "current", "latest"},
                   strError))
        return false;
    if (const auto it = j.find("bInstalled"); it != j.end()) {
        if (it->is_boolean()) {
            info.bInstalled = it->get<bool>();
        } else if (it->is_number_integer() && (it->get<long long>() == 0 || it->get<long long>() == 1)) {
            // Numbers are accepted beside booleans, but only 0 and 1: 1 becomes true, while 2, 1.0
            // or "true" fall through to the error.
            info.bInstalled = it->get<long long>() == 1;
        } else {
            strError = "\"bInstalled\" must be true, false, 1 or 0";
            return false;
        }
    }
    if (!ReadNumber(j, "auKlass", info.auKlass, strError) || !ReadNumber(j, "auType", info.auType, strError) ||
        !ReadNumber(j, "auLanguage", info.auLanguage, strError) ||
        !ReadNumber(j, "auPlatform", info.auPlatform, strError) ||
        !ReadNumber(j, "auRegion", info.auRegion, strError) || !ReadNumber(j, "auOem", info.auOem, strError) ||
        !ReadNumber(j, "orvaModuleID", info.orvaModuleID, strError) ||
        !ReadNumber(j, "orvaType", info.orvaType, strError) || !ReadNumber(j, "status", info.status, strError))
        return false;
    // Either copy may be missing and then keeps its empty defaults. A failure gains a prefix here
    // and another in ReadListFile, so the user sees the full place, such as: component 2:
    // "latest": "priority" must be a whole number.
    for (const char* pszCopy : {"current", "latest"}) {
        const auto it = j.find(pszCopy);
        if (it == j.end()) continue;
        if (!ReadCopy(*it, std::string(pszCopy) == "current" ? info.current : info.latest, strError)) {
            strError = std::string("\"") + pszCopy + "\": " + strError;
            return false;
        }
    }
    return true;
}

// The list of a --save file: the object components --json prints, or its
// "components" array alone.
[[nodiscard]] bool ReadListFile(const std::string& strText, ComponentInfoList& list, std::string& strError) {
    const nlohmann::json j = nlohmann::json::parse(strText, nullptr, false);
    if (j.is_discarded()) {
        strError = "not JSON";
        return false;
    }
    // Points into j instead of copying the array, so it is valid only as long as j lives, which is
    // to the end of this function.
    const nlohmann::json* pArray = &j;
    if (j.is_object()) {
        // The other members that ListJson prints, such as "folder" and "list", are ignored. A list
        // printed from one folder can thus be saved into another, and the target list number comes
        // from the command line and never from the file.
        const auto it = j.find("components");
        if (it == j.end()) {
            strError = "no \"components\" array";
            return false;
        }
        pArray = &*it;
    }
    // This also catches a document that is a bare number, string or null, because pArray then
    // still points at the top-level value.
    if (!pArray->is_array()) {
        strError = "\"components\" must be an array";
        return false;
    }
    list.clear();
    // Records are added as they pass, so a failure at the third one leaves two in the list. The
    // position in the message counts from 1, like the numbering of the text form.
    for (size_t i = 0; i < pArray->size(); ++i) {
        ComponentInfo info;
        if (!ReadRecord((*pArray)[i], info, strError)) {
            strError = "component " + std::to_string(i + 1) + ": " + strError;
            return false;
        }
        list.push_back(info);
    }
    return true;
}

// ---- text form ----

std::string ListText(const std::string& strFolder, int32_t iListID, const ComponentInfoList& list) {
    std::string str = "component_info.cfg in " + strFolder + ": list " + std::to_string(iListID) + ", " +
                      std::to_string(list.size()) + (list.size() == 1 ? " component\n" : " components\n");
    for (size_t i = 0; i < list.size(); ++i) str += ComponentRecordText(i + 1, list[i]);
    return str;
}

// Builds the object that ReadListFile accepts again, so printed output can be edited and given to
// --save. The records must therefore keep the member names that ReadRecord knows.
nlohmann::json ListJson(const std::string& strFolder, int32_t iListID, const ComponentInfoList& list) {
    nlohmann::json j;
    j["folder"] = strFolder;
    j["list"] = iListID;
    j["count"] = list.size();
    // Setting the array first makes an empty list print as []. Without it the member would be
    // missing, and ReadListFile would refuse the output for having no "components" array.
    j["components"] = nlohmann::json::array();
    for (const ComponentInfo& info : list) j["components"].push_back(ComponentRecordJson(info));
    return j;
}

// Shows the list the direct export returns. That export takes no list number, so both output forms
// state 0 as a constant; other lists need the host or the --all route.
int PrintList(const ComponentOptions& opts, const std::string& strFolder, const CPrivateExports& exports) {
    ComponentInfoList list;
    const int32_t iRetCode = exports.GetDefaultSetting(WideOf(strFolder), list);
    if (OrvaFailed(iRetCode))
        return Fail("cannot read the component lists of " + strFolder + ": " + ResultText(iRetCode) +
                    " (component_info.cfg is missing, damaged, sealed with another password, or holds no list 0 with "
                    "components)");
    if (opts.bJson)
        std::printf("%s\n", ListJson(strFolder, 0, list).dump(2).c_str());
    else
        std::printf("%s", ListText(strFolder, 0, list).c_str());
    return kExitOk;
}

// The list of --save, read before anything is written: a file that does not
// parse changes nothing. kExitOk or the exit code after the error line.
[[nodiscard]] int ReadSaveFile(const ComponentOptions& opts, ComponentInfoList& list) {
    // The input is read whole and in binary mode, so the parser gets the bytes unchanged. A file
    // that cannot be opened is a run failure, while content that does not parse counts as a usage
    // error.
    std::string strText;
    if (opts.strSave == "-") {
        strText.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(opts.strSave, std::ios::binary);
        if (!in) return Fail("cannot read the list file '" + opts.strSave + "'");
        strText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string strError;
    if (!ReadListFile(strText, list, strError)) return UsageError(opts.strSave + ": " + strError);
    // The plug-in loads a file only while its list 0 holds a record: an
    // empty list 0 would lose every list at the next start.
    if (list.empty() && opts.iList == 0)
        return UsageError(opts.strSave + ": the list is empty (saving it would remove every component of the folder)");
    return kExitOk;
}

// Replaces the folder's file through the direct export. An empty list never gets as far as the
// export, because iList is 0 on this route and ReadSaveFile refuses that combination.
int RunSave(const ComponentOptions& opts, const std::string& strFolder, const CPrivateExports& exports) {
    ComponentInfoList list;
    if (int iExit = ReadSaveFile(opts, list); iExit != kExitOk) return iExit;
    const int32_t iRetCode = exports.SaveComponentInfo(WideOf(strFolder), list);
    if (OrvaFailed(iRetCode))
        return Fail("cannot save the component list into " + strFolder + ": " + ResultText(iRetCode) +
                    " (a folder that cannot be written, or a text the file cannot hold)");
    const std::string strFile = strFolder + "/component_info.cfg";
    const std::string strBackup = strFolder + "/backup/5/component_info.cfg";
    if (opts.bJson) {
        nlohmann::json j = ListJson(strFolder, 0, list);
        j["saved"] = {strFile, strBackup};
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("saved %zu component%s as list 0 into %s and %s\n", list.size(), list.size() == 1 ? "" : "s",
                    strFile.c_str(), strBackup.c_str());
    }
    return kExitOk;
}

int RunRestore(const ComponentOptions& opts, const std::string& strFolder, const CPrivateExports& exports) {
    std::string strSource, strError;
    if (!AbsolutePath(opts.strRestoreFrom, strSource, strError)) return UsageError("--restore-from: " + strError);
    // The source comes first and the target second; swapped, the call would copy the user's folder
    // over the source. Whether the source file exists is not tested beforehand, so a missing one
    // shows up as a failed result.
    const int32_t iRetCode = exports.RestoreComponentInfo(WideOf(strSource), WideOf(strFolder));
    if (OrvaFailed(iRetCode))
        return Fail("cannot restore component_info.cfg of " + strFolder + " from " + strSource + ": " +
                    ResultText(iRetCode) + " (the source file is missing, or the folder cannot be written; the old "
                    "file is left as it was)");
    if (opts.bJson) {
        nlohmann::json j = {{"folder", strFolder}, {"restored_from", strSource}};
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("restored %s/component_info.cfg from %s/component_info.cfg (copied as it is, still encrypted)\n",
                    strFolder.c_str(), strSource.c_str());
    }
    return kExitOk;
}

// Gives a result code as hex, as words and as a yes or no. RunViaHost uses it for the command and
// for the batch separately, since one can succeed while the other fails.
nlohmann::json ResultJson(int32_t iCode) {
    return {{"result", HexCode(iCode)}, {"meaning", OrvaResultMeaning(iCode)}, {"ok", OrvaSucceeded(iCode)}};
}

// Every list of the folder's file, read as the plug-in loads it; nothing is
// started or written.
int PrintAllLists(const ComponentOptions& opts) {
    // The folder checks of OpenFolder are repeated here because calling it would also open the
    // plug-in library, which this route does not need.
    std::string strFolder, strError;
    if (!AbsolutePath(opts.folder.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
    std::error_code ec;
    if (!std::filesystem::is_directory(strFolder, ec)) return Fail("'" + strFolder + "' is not a folder");
    ComponentInfoMap mapLists;
    std::string strDetail;
    const EStoreState eState = ReadComponentInfoFile(strFolder, mapLists, strDetail);
    if (eState == EStoreState::Missing) return Fail(std::string("no ") + kComponentInfoFile + " in " + strFolder);
    if (eState == EStoreState::Unreadable)
        return Fail(std::string(kComponentInfoFile) + " in " + strFolder + ": " + strDetail);
    if (opts.bJson) {
        nlohmann::json j = {{"folder", strFolder}, {"lists", nlohmann::json::array()}};
        for (const auto& entry : mapLists) {
            nlohmann::json jList = ListJson(strFolder, entry.first, entry.second);
            // ListJson writes the folder into each list; here the outer object already carries it
            // once.
            jList.erase("folder");
            j["lists"].push_back(jList);
        }
        std::printf("%s\n", j.dump(2).c_str());
        return kExitOk;
    }
    // A file that was read but yields no list is a success with exit 0: the text form explains it,
    // and the JSON form prints an empty "lists" array.
    if (mapLists.empty())
        std::printf("component_info.cfg in %s: no list the plug-in loads (list 0 holds no component)\n",
                    strFolder.c_str());
    for (const auto& entry : mapLists) std::printf("%s", ListText(strFolder, entry.first, entry.second).c_str());
    return kExitOk;
}

// A get or a set of list N through the host.
int RunViaHost(const ComponentOptions& opts) {
    ComponentInfoList list;
    const bool bSave = !opts.strSave.empty();
    // The file is parsed before run.Open, so a mistake in it ends the command before the plug-in
    // is started.
    if (bSave)
        if (int iExit = ReadSaveFile(opts, list); iExit != kExitOk) return iExit;
    CFolderRun run;
    if (int iExit = run.Open(opts.folder, true); iExit != kExitOk) return iExit;
    const std::string strFolder = run.Folder();
    FeatureReply reply;
    // The list changes its role with the operation: a set sends it, a get fills it. What is
    // printed after a set is therefore the list that was sent, not one read back from the store.
    const int32_t iResult = bSave ? SetComponentList(run.Session(), opts.iList, list, reply)
                                  : GetComponentList(run.Session(), opts.iList, list, reply);
    const std::string strBackup = strFolder + "/backup/5/component_info.cfg";
    std::error_code ec;
    // The backup is named in the output only if it is there once the set has returned; an error
    // while looking counts as absent.
    const bool bBackup = bSave && std::filesystem::is_regular_file(strBackup, ec);
    // The plug-in keeps no list of a file whose list 0 holds no component:
    // a list saved beside such a list 0 is lost at its next start.
    ComponentInfoMap mapNow;
    std::string strDetail;
    // Reads the file again after the set to learn whether the saved list would load. If list 3 is
    // saved while list 0 is empty, the reader returns no lists, count(3) is 0 and the result is
    // false. A get saves nothing and so stays true.
    const bool bLoadable = !bSave || (ReadComponentInfoFile(strFolder, mapNow, strDetail) == EStoreState::Read &&
                                      mapNow.count(opts.iList) != 0);
    if (opts.bJson) {
        nlohmann::json j = ListJson(strFolder, opts.iList, list);
        j["via"] = "host";
        j["function"] = HexId(reply.nFuncID);
        j["command"] = ResultJson(iResult);
        j["batch"] = ResultJson(reply.iBatchResult);
        j["events"] = nlohmann::json::array();
        for (const FeatureEvent& e : reply.vecEvents) j["events"].push_back(ToJson(e));
        if (bSave) {
            // "saved" is an array even when the backup is absent, so a script reading the JSON
            // meets a single shape.
            j["saved"] = nlohmann::json::array({strFolder + "/component_info.cfg"});
            if (bBackup) j["saved"].push_back(strBackup);
            j["loaded_at_next_start"] = bLoadable;
        }
        // This has to come before the dump, or whatever it adds to j would not be printed.
        run.AddRestoreNote(j);
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("%s component lists [0x01E70001] list %d  => %s\nbatch result: %s (host command %s to manager 7)\n",
                    bSave ? "set" : "get", opts.iList, ResultText(iResult).c_str(),
                    ResultText(reply.iBatchResult).c_str(), HexId(reply.nFuncID).c_str());
        for (const FeatureEvent& e : reply.vecEvents) std::printf("%s", ToText(e, "").c_str());
        // The text form leaves the list out after a failure, while the JSON form above includes it
        // in either case and relies on the result codes beside it.
        if (OrvaSucceeded(iResult)) std::printf("%s", ListText(strFolder, opts.iList, list).c_str());
        if (bSave && OrvaSucceeded(iResult))
            std::printf("saved %s/component_info.cfg%s\n", strFolder.c_str(),
                        bBackup ? (" and " + strBackup).c_str() : "");
        if (!bLoadable)
            std::printf("note: list 0 of component_info.cfg holds no component, so the plug-in loads none of its "
                        "lists at its next start (save list 0 first)\n");
    }
    // Sends the report out before Fail can print its error line, so the two appear in that order.
    std::fflush(stdout);
    // The command's own failure takes precedence as the more specific one. If the command
    // succeeded but the batch did not, the batch code is reported and the run still fails.
    const int32_t iFailed = OrvaFailed(iResult) ? iResult : reply.iBatchResult;
    if (OrvaSucceeded(iFailed)) return kExitOk;
    std::string strHint;
    if (iFailed == ORVA_E_COMPONENTS_NOT_FOUND) {
        strHint = " (component_info.cfg holds no list " + std::to_string(opts.iList) + ")";
    } else if (reply.iBatchResult == ORVA_E_FAIL || reply.iBatchResult == ORVA_E_INTERFACE_UNAVAILABLE) {
        // These two codes say little by themselves, so the folder run is asked for a reason. The
        // hint stays empty when no domain owns the manager or no reason is found.
        const IConfigDomain* pDomain = FindDomainByManager(ORVA_MANAGER_FEATURE_CONFIG);
        const std::string strWhy = pDomain != nullptr ? run.ExplainFailure(*pDomain) : std::string();
        if (!strWhy.empty()) strHint = " (" + strWhy + ")";
    }
    return Fail(std::string(bSave ? "components --save: set" : "components: get") + " list " +
                std::to_string(opts.iList) + " through the host: " + ResultText(iFailed) + strHint);
}

int RunComponents(const ComponentOptions& opts, bool bListGiven) {
    // This check comes first because --all excludes all the other routes. It tests bListGiven and
    // not the number, so an explicit "--list 0" is refused too, although 0 is also the default.
    if (opts.bAll && (opts.bViaHost || bListGiven || !opts.strSave.empty() || !opts.strRestoreFrom.empty()))
        return UsageError("components --all reads every list of the file; it takes no --via-host, --list, --save "
                          "or --restore-from");
    if (opts.bAll) return PrintAllLists(opts);
    if (bListGiven && !opts.bViaHost)
        return UsageError("components --list: the direct exports reach list 0 only; add --via-host (or --all to read "
                          "every list of the file)");
    if (opts.bViaHost && !opts.strRestoreFrom.empty())
        return UsageError("components --restore-from copies the file through the direct exports; it takes no "
                          "--via-host");
    // Returning here keeps the two ways into the plug-in apart: the exports below are opened only
    // when the host route is not taken.
    if (opts.bViaHost) return RunViaHost(opts);
    std::string strFolder;
    CPrivateExports exports;
    if (int iExit = OpenFolder(opts, strFolder, exports); iExit != kExitOk) return iExit;
    // The order of these two tests does not matter, since the parser already rejects --save
    // together with --restore-from. With neither given, the command only reads.
    if (!opts.strSave.empty()) return RunSave(opts, strFolder, exports);
    if (!opts.strRestoreFrom.empty()) return RunRestore(opts, strFolder, exports);
    return PrintList(opts, strFolder, exports);
}

int RunBuilderPath(const ComponentOptions& opts) {
    std::string strFolder;
    CPrivateExports exports;
    if (int iExit = OpenFolder(opts, strFolder, exports); iExit != kExitOk) return iExit;
    const std::u16string wstrPath = exports.BuilderPath(WideOf(strFolder));
    // An empty path is the only sign of failure BuilderPath gives, so one message has to cover
    // both a missing builder record and an unreadable file.
    if (wstrPath.empty())
        return Fail("no framework builder (module type 3, module ID 1) in list 0 of component_info.cfg in " +
                    strFolder + ", or the file cannot be read");
    if (opts.bJson) {
        nlohmann::json j = {{"folder", strFolder}, {"path", Utf8(wstrPath)}};
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("%s\n", Utf8(wstrPath).c_str());
    }
    return kExitOk;
}

} // namespace

void AddComponentCommands(CCommandLine& commandLine, CommandRun& run) {
    // The parser writes into this object through references, and the run happens after this
    // function has returned. The callbacks hold the shared pointer by value to keep the object
    // alive until then; capturing opts alone would leave a dangling reference.
    auto spOpts = std::make_shared<ComponentOptions>();
    ComponentOptions& opts = *spOpts;

    CCommand components = commandLine.AddCommand(
        "components",
        "show list 0 of component_info.cfg (the installed components), save a list into it, or restore it from "
        "another folder, through the plug-in's direct exports (the library is opened, not started); with "
        "--via-host any list N through the host (so a save posts the change event and refreshes the backup); "
        "--all prints every list of the file");
    AddFolderOptions(components, opts.folder);
    CCommandOption save = components.Option(
        "--save", opts.strSave,
        "FILE (- for standard input): the JSON that components --json prints, or its \"components\" array alone; "
        "it becomes list 0 of the folder's file and of backup/5, replacing the whole file; members left out are 0 "
        "or empty");
    CCommandOption restore = components.Option(
        "--restore-from", opts.strRestoreFrom,
        "SRC: copy SRC/component_info.cfg over the folder's, byte for byte (the backup stays as it is)");
    // The parser itself refuses the pair, so RunComponents does not check for it; its own checks
    // cover the remaining combinations.
    save.Excludes(restore);
    CCommandOption list = components.Option(
        "--list", opts.iList, "N: the components ID of the list (default 0, the list in use; needs --via-host)");
    components.Flag("--via-host", opts.bViaHost,
                    "start the plug-in and get (or with --save set) list N through the host, configuration ID "
                    "0x01E70001 of manager 7: a set replaces list N alone, posts the change event 0x40016003 and "
                    "saves product_fs.cfg, component_info.cfg and backup/5/component_info.cfg");
    components.Flag("--all", opts.bAll,
                    "print every list of component_info.cfg, read from the file as the plug-in loads it (nothing "
                    "is started or written)");
    components.Flag("--json", opts.bJson, "print the result as JSON");
    components.OnParsed([spOpts, &run, list] {
        // The count is known only after parsing, so it is taken inside the callback. It tells
        // "--list 0" from no --list at all, which the value cannot. The callback just stores the
        // work in run, and nothing is executed while parsing.
        const bool bListGiven = list.Count() > 0;
        run = [spOpts, bListGiven] { return RunComponents(*spOpts, bListGiven); };
    });

    CCommand builder = commandLine.AddCommand(
        "builder-path",
        "print the framework builder's path (working folder \\ file name of the first component with module type 3 "
        "and module ID 1; its latest copy when its status is 2) through the plug-in's direct exports");
    AddFolderOptions(builder, opts.folder);
    builder.Flag("--json", opts.bJson, "print the result as JSON");
    // Shares the option object with the components command, but RunBuilderPath looks only at the
    // folder options and bJson.
    builder.OnParsed([spOpts, &run] { run = [spOpts] { return RunBuilderPath(*spOpts); }; });
}

} // namespace cfgrepo
