// FolderRun.cpp - a command's run on a working folder.
#include "FolderRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "CommandLine.h"
#include "FileBytes.h"
#include "MappingIndex.h"
#include "OrvaResult.h"
#include "OsFile.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "WorkFolder.h"

namespace cfgrepo {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kStoreNotReady = static_cast<int32_t>(0xE01D0003);
// The plug-in's module ID: its backups live in backup/5.
constexpr const char* kBackupFolder = "backup/5";

// Whether the two files hold the same bytes; false also when either cannot
// be read. Files of different sizes are not read.
bool SameBytes(const std::string& strPath, const std::string& strOther) {
    std::error_code ec, ecOther;
    const auto uiSize = fs::file_size(strPath, ec);
    if (ec || uiSize != fs::file_size(strOther, ecOther) || ecOther) return false;
    std::string strBytes, strOtherBytes, strError;
    return ReadFileBytes(strPath, strBytes, strError) && ReadFileBytes(strOther, strOtherBytes, strError) &&
           strBytes == strOtherBytes;
}

// "<file>.unreadable-YYYYmmdd-HHMMSS", with "-2", "-3", ... when taken.
std::string FreeAsideName(const std::string& strFolder, const std::string& strFile) {
    char szStamp[32] = {0};
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    std::strftime(szStamp, sizeof(szStamp), "%Y%m%d-%H%M%S", &tmNow);
    const std::string strBase = strFile + ".unreadable-" + szStamp;
    std::string strName = strBase;
    std::error_code ec;
    for (int i = 2; fs::exists(fs::path(strFolder) / strName, ec) || ec; ++i) strName = strBase + "-" + std::to_string(i);
    return strName;
}

} // namespace

int CheckMapping(const std::string& strFolder) {
    CMappingIndex mapping;
    std::string strError;
    return mapping.Load(strFolder, strError) ? kExitOk : Fail(strError);
}

void AddFolderOptions(CCommand& command, FolderOptions& options) {
    command.Option("--dir", options.strDir, "the working folder (mapping, stores, backup folder)").Required();
    command.Option("--plugin", options.strPlugin,
                   "the plug-in library (default: ORVA_CFGREPO_PLUGIN, else "
                   "<tool folder>/../lib/libcoreConfigRepository.so)");
}

int CFolderRun::Enter(const FolderOptions& options) {
    std::string strError;
    if (!AbsolutePath(options.strDir, m_strFolder, strError)) return UsageError("--dir: " + strError);
    if (!options.strPlugin.empty()) {
        if (!AbsolutePath(options.strPlugin, m_strPlugin, strError)) return UsageError("--plugin: " + strError);
    } else {
        m_strPlugin = DefaultPluginPath();
    }
    if (!EnterFolder(m_strFolder, strError)) return Fail(strError);
    return kExitOk;
}

int CFolderRun::Open(const FolderOptions& options, bool bStartPlugin) {
    if (int iExit = Enter(options); iExit != kExitOk) return iExit;
    // The one read of the mapping: the check, and every key resolved later.
    auto spMapping = std::make_shared<CMappingIndex>();
    std::string strError;
    if (!spMapping->Load(m_strFolder, strError)) return Fail(strError);
    m_upResolver = std::make_unique<CConfigKeyResolver>(m_strFolder, std::move(spMapping));
    return bStartPlugin ? StartPlugin() : kExitOk;
}

bool CFolderRun::KeepUnreadableStores() {
    m_vecAside.clear();
    for (const IConfigDomain* pDomain : Domains())
        for (const std::string& strFile : pDomain->StoreFiles()) {
            std::error_code ec;
            const std::string strBackup = m_strFolder + "/" + kBackupFolder + "/" + strFile;
            if (!fs::is_regular_file(strBackup, ec)) continue;
            // A file equal to its backup copy (as every start leaves a store
            // that loads) is left as it is: a restore could only bring the
            // same bytes back. No need to load it before the plug-in does.
            if (SameBytes(m_strFolder + "/" + strFile, strBackup)) continue;
            // The state alone: the plug-in loads the file itself right after.
            if (pDomain->ProbeStore(m_strFolder, strFile) != EStoreState::Unreadable) continue;
            Aside aside;
            aside.strFile = strFile;
            std::string strError;
            if (!ReadFileBytes(m_strFolder + "/" + strFile, aside.strBytes, strError)) {
                Fail(strFile + " is unreadable and cannot be copied aside before the plug-in restores it from " +
                     kBackupFolder + ": " + strError);
                return false;
            }
            aside.strKeptAs = FreeAsideName(m_strFolder, strFile);
            // A new file: owner only, written crash-safe and flushed.
            if (!OsWriteFileAtomic(WideOf(m_strFolder + "\\" + aside.strKeptAs), aside.strBytes.data(),
                                   aside.strBytes.size(), true, nullptr)) {
                Fail(strFile + " is unreadable and cannot be copied aside to " + aside.strKeptAs +
                     " before the plug-in restores it from " + kBackupFolder + ": " + std::strerror(errno));
                return false;
            }
            m_vecAside.push_back(std::move(aside));
        }
    return true;
}

void CFolderRun::ReportRestoredStores() {
    for (const Aside& aside : m_vecAside) {
        std::string strNow, strError;
        if (ReadFileBytes(m_strFolder + "/" + aside.strFile, strNow, strError) && strNow == aside.strBytes) {
            // The plug-in left the file as it was: the copy holds nothing new.
            std::error_code ec;
            fs::remove(fs::path(m_strFolder) / aside.strKeptAs, ec);
            continue;
        }
        std::fflush(stdout);
        std::fprintf(stderr,
                     "cfgrepo: %s was unreadable (damaged or sealed with another password); the plug-in restored it "
                     "from %s; the unreadable file was kept as %s\n",
                     aside.strFile.c_str(), kBackupFolder, aside.strKeptAs.c_str());
        m_vecRestored.push_back(Restored{aside.strFile, aside.strKeptAs});
    }
    m_vecAside.clear();
}

void CFolderRun::AddRestoreNote(nlohmann::json& j) const {
    if (m_vecRestored.empty()) return;
    nlohmann::json jRestored = nlohmann::json::array();
    for (const Restored& r : m_vecRestored)
        jRestored.push_back({{"file", r.strFile}, {"backup", kBackupFolder}, {"kept_as", r.strKeptAs}});
    j["restored_from_backup"] = jRestored;
}

int CFolderRun::StartPlugin() {
    std::string strError;
    if (!KeepUnreadableStores()) return kExitFailed;
    int32_t iRetCode = m_Session.Open(m_strPlugin, strError);
    ReportRestoredStores();
    if (OrvaSucceeded(iRetCode)) return kExitOk;
    if (!m_Session.Host().IsPluginLoaded()) return Fail(strError);
    std::string strWhy;
    std::error_code ec;
    if (!fs::exists(fs::path(m_strFolder) / "id_mapping.data", ec) &&
        !fs::exists(fs::path(m_strFolder) / "id_mapping.xml", ec))
        strWhy = " (no id_mapping.data or id_mapping.xml in " + m_strFolder + ")";
    return Fail(strError + ": " + ResultText(iRetCode) + strWhy);
}

std::string CFolderRun::ExplainFailure(const IConfigDomain& domain) {
    if (!m_Session.HasInterface(domain.InterfaceID()))
        return "this build of the plug-in has no " + domain.Title() + " handler (interface " +
               std::to_string(domain.InterfaceID()) + ")";
    int32_t iReady = m_Session.QueryReady(domain.InterfaceID());
    if (OrvaFailed(iReady)) {
        std::string strFiles;
        for (const std::string& strFile : domain.StoreFiles()) strFiles += (strFiles.empty() ? "" : ", ") + strFile;
        return "the " + domain.Title() + " store is not ready: " + strFiles +
               " is missing, damaged or sealed with another password" +
               (iReady == kStoreNotReady ? "" : " (" + ResultText(iReady) + ")");
    }
    return std::string();
}

const IConfigDomain* SelectDomain(const std::string& strName) {
    if (strName.empty()) return &DefaultDomain();
    if (const IConfigDomain* p = FindDomain(strName)) return p;
    std::string strKnown;
    for (const IConfigDomain* p : Domains()) strKnown += (strKnown.empty() ? "" : ", ") + p->Name();
    UsageError("--domain: unknown domain '" + strName + "' (known: " + strKnown + ")");
    return nullptr;
}

} // namespace cfgrepo
