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
#include "FolderRun.h"
#include "OrvaResult.h"
#include "PrivateExportsClient.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "WorkFolder.h"

namespace cfgrepo {

namespace {

struct ComponentOptions {
    FolderOptions folder;
    std::string strSave;
    std::string strRestoreFrom;
    bool bJson = false;
};

// The folder (absolute, existing) and the opened exports; kExitOk or the
// exit code after the error line.
[[nodiscard]] int OpenFolder(const ComponentOptions& opts, std::string& strFolder, CPrivateExports& exports) {
    std::string strError;
    if (!AbsolutePath(opts.folder.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
    std::string strPlugin = DefaultPluginPath();
    if (!opts.folder.strPlugin.empty() && !AbsolutePath(opts.folder.strPlugin, strPlugin, strError))
        return UsageError("--plugin: " + strError);
    std::error_code ec;
    if (!std::filesystem::is_directory(strFolder, ec)) return Fail("'" + strFolder + "' is not a folder");
    if (!exports.Open(strPlugin, strError)) return Fail(strError);
    return kExitOk;
}

// ---- JSON form of a record: the file's element names ----

nlohmann::json ToJson(const ComponentProperty& copy) {
    return {{"method", copy.method},
            {"priority", copy.priority},
            {"wstrWorkingFolder", Utf8(copy.wstrWorkingFolder)},
            {"wstrFilePath", Utf8(copy.wstrFilePath)},
            {"wstrFileName", Utf8(copy.wstrFileName)},
            {"version", Utf8(copy.version)},
            {"createTime", copy.createTime}};
}

nlohmann::json ToJson(const ComponentInfo& info) {
    return {{"bInstalled", info.bInstalled}, {"auKlass", info.auKlass},         {"auType", info.auType},
            {"auLanguage", info.auLanguage}, {"auPlatform", info.auPlatform},   {"auRegion", info.auRegion},
            {"auOem", info.auOem},           {"orvaModuleID", info.orvaModuleID}, {"orvaType", info.orvaType},
            {"status", info.status},         {"current", ToJson(info.current)}, {"latest", ToJson(info.latest)}};
}

// Reads an integer member of range [llMin, llMax] into value when present.
template <typename T>
[[nodiscard]] bool ReadNumber(const nlohmann::json& j, const char* pszName, T& value, std::string& strError) {
    const auto it = j.find(pszName);
    if (it == j.end()) return true;
    const long long llMin = static_cast<long long>(std::numeric_limits<T>::min());
    const unsigned long long ullMax = static_cast<unsigned long long>(std::numeric_limits<T>::max());
    bool bFits = false;
    if (it->is_number_unsigned()) {
        bFits = it->get<unsigned long long>() <= ullMax;
    } else if (it->is_number_integer()) {
        const long long ll = it->get<long long>();
        bFits = ll >= llMin && (ll < 0 || static_cast<unsigned long long>(ll) <= ullMax);
    }
    if (!bFits) {
        strError = std::string("\"") + pszName + "\" must be a whole number from " + std::to_string(llMin) + " to " +
                   std::to_string(ullMax);
        return false;
    }
    value = it->is_number_unsigned() ? static_cast<T>(it->get<unsigned long long>())
                                     : static_cast<T>(it->get<long long>());
    return true;
}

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
        for (const char* pszName : names) bKnown = bKnown || item.key() == pszName;
        if (!bKnown) {
            strError = "unknown member \"" + item.key() + "\"";
            return false;
        }
    }
    return true;
}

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
    const nlohmann::json* pArray = &j;
    if (j.is_object()) {
        const auto it = j.find("components");
        if (it == j.end()) {
            strError = "no \"components\" array";
            return false;
        }
        pArray = &*it;
    }
    if (!pArray->is_array()) {
        strError = "\"components\" must be an array";
        return false;
    }
    list.clear();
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

std::string CopyText(const char* pszName, const ComponentProperty& copy) {
    return std::string("    ") + pszName + "version " + Quoted(Utf8(copy.version)) + "  folder " +
           Quoted(Utf8(copy.wstrWorkingFolder)) + "  path " + Quoted(Utf8(copy.wstrFilePath)) + "  file " +
           Quoted(Utf8(copy.wstrFileName)) + "  method " + std::to_string(copy.method) + "  priority " +
           std::to_string(copy.priority) + "  created " + std::to_string(copy.createTime) + "\n";
}

std::string ListText(const std::string& strFolder, const ComponentInfoList& list) {
    std::string str = "component_info.cfg in " + strFolder + ": list 0, " + std::to_string(list.size()) +
                      (list.size() == 1 ? " component\n" : " components\n");
    for (size_t i = 0; i < list.size(); ++i) {
        const ComponentInfo& info = list[i];
        str += "#" + std::to_string(i + 1) + "  class " + std::to_string(info.auKlass) + "  type " +
               std::to_string(info.auType) + "  module " + std::to_string(info.orvaModuleID) + " (module type " +
               std::to_string(info.orvaType) + ")  status " + std::to_string(info.status) + "  " +
               (info.bInstalled ? "installed" : "not installed") + "\n";
        str += "    language " + std::to_string(info.auLanguage) + "  platform " + std::to_string(info.auPlatform) +
               "  region " + std::to_string(info.auRegion) + "  OEM " + std::to_string(info.auOem) + "\n";
        str += CopyText("current  ", info.current);
        str += CopyText("latest   ", info.latest);
    }
    return str;
}

nlohmann::json ListJson(const std::string& strFolder, const ComponentInfoList& list) {
    nlohmann::json j;
    j["folder"] = strFolder;
    j["list"] = 0;
    j["count"] = list.size();
    j["components"] = nlohmann::json::array();
    for (const ComponentInfo& info : list) j["components"].push_back(ToJson(info));
    return j;
}

int PrintList(const ComponentOptions& opts, const std::string& strFolder, const CPrivateExports& exports) {
    ComponentInfoList list;
    const int32_t iRetCode = exports.GetDefaultSetting(WideOf(strFolder), list);
    if (OrvaFailed(iRetCode))
        return Fail("cannot read the component lists of " + strFolder + ": " + ResultText(iRetCode) +
                    " (component_info.cfg is missing, damaged, sealed with another password, or holds no list 0 with "
                    "components)");
    if (opts.bJson)
        std::printf("%s\n", ListJson(strFolder, list).dump(2).c_str());
    else
        std::printf("%s", ListText(strFolder, list).c_str());
    return kExitOk;
}

int RunSave(const ComponentOptions& opts, const std::string& strFolder, const CPrivateExports& exports) {
    // Read before anything is written: a file that does not parse changes nothing.
    std::string strText;
    if (opts.strSave == "-") {
        strText.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(opts.strSave, std::ios::binary);
        if (!in) return Fail("cannot read the list file '" + opts.strSave + "'");
        strText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ComponentInfoList list;
    std::string strError;
    if (!ReadListFile(strText, list, strError)) return UsageError(opts.strSave + ": " + strError);
    if (list.empty())
        return UsageError(opts.strSave + ": the list is empty (saving it would remove every component of the folder)");
    const int32_t iRetCode = exports.SaveComponentInfo(WideOf(strFolder), list);
    if (OrvaFailed(iRetCode))
        return Fail("cannot save the component list into " + strFolder + ": " + ResultText(iRetCode) +
                    " (a folder that cannot be written, or a text the file cannot hold)");
    const std::string strFile = strFolder + "/component_info.cfg";
    const std::string strBackup = strFolder + "/backup/5/component_info.cfg";
    if (opts.bJson) {
        nlohmann::json j = ListJson(strFolder, list);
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

int RunComponents(const ComponentOptions& opts) {
    std::string strFolder;
    CPrivateExports exports;
    if (int iExit = OpenFolder(opts, strFolder, exports); iExit != kExitOk) return iExit;
    if (!opts.strSave.empty()) return RunSave(opts, strFolder, exports);
    if (!opts.strRestoreFrom.empty()) return RunRestore(opts, strFolder, exports);
    return PrintList(opts, strFolder, exports);
}

int RunBuilderPath(const ComponentOptions& opts) {
    std::string strFolder;
    CPrivateExports exports;
    if (int iExit = OpenFolder(opts, strFolder, exports); iExit != kExitOk) return iExit;
    const std::u16string wstrPath = exports.BuilderPath(WideOf(strFolder));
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
    auto spOpts = std::make_shared<ComponentOptions>();
    ComponentOptions& opts = *spOpts;

    CCommand components = commandLine.AddCommand(
        "components",
        "show list 0 of component_info.cfg (the installed components), save a list into it, or restore it from "
        "another folder, through the plug-in's direct exports (the library is opened, not started)");
    AddFolderOptions(components, opts.folder);
    CCommandOption save = components.Option(
        "--save", opts.strSave,
        "FILE (- for standard input): the JSON that components --json prints, or its \"components\" array alone; "
        "it becomes list 0 of the folder's file and of backup/5, replacing the whole file; members left out are 0 "
        "or empty");
    CCommandOption restore = components.Option(
        "--restore-from", opts.strRestoreFrom,
        "SRC: copy SRC/component_info.cfg over the folder's, byte for byte (the backup stays as it is)");
    save.Excludes(restore);
    components.Flag("--json", opts.bJson, "print the result as JSON");
    components.OnParsed([spOpts, &run] { run = [spOpts] { return RunComponents(*spOpts); }; });

    CCommand builder = commandLine.AddCommand(
        "builder-path",
        "print the framework builder's path (working folder \\ file name of the first component with module type 3 "
        "and module ID 1; its latest copy when its status is 2) through the plug-in's direct exports");
    AddFolderOptions(builder, opts.folder);
    builder.Flag("--json", opts.bJson, "print the result as JSON");
    builder.OnParsed([spOpts, &run] { run = [spOpts] { return RunBuilderPath(*spOpts); }; });
}

} // namespace cfgrepo
