// FolderRun.cpp - a command's run on a working folder.
#include "FolderRun.h"

#include <filesystem>
#include <system_error>

#include "OrvaResult.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "WorkFolder.h"

namespace cfgrepo {

namespace {
constexpr int32_t kStoreNotReady = static_cast<int32_t>(0xE01D0003);
}

void AddFolderOptions(CLI::App* pCommand, FolderOptions& options) {
    pCommand->add_option("--dir", options.strDir, "the working folder (mapping, stores, backup folder)")
        ->required();
    pCommand->add_option("--plugin", options.strPlugin,
                         "the plug-in library (default: ORVA_CFGREPO_PLUGIN, else "
                         "<tool folder>/../lib/libcoreConfigRepository.so)");
}

int CFolderRun::Open(const FolderOptions& options, bool bStartPlugin) {
    std::string strError;
    if (!AbsolutePath(options.strDir, m_strFolder, strError)) return UsageError("--dir: " + strError);
    if (!options.strPlugin.empty()) {
        if (!AbsolutePath(options.strPlugin, m_strPlugin, strError)) return UsageError("--plugin: " + strError);
    } else {
        m_strPlugin = DefaultPluginPath();
    }
    if (!EnterFolder(m_strFolder, strError)) return Fail(strError);
    m_upResolver = std::make_unique<CConfigKeyResolver>(m_strFolder);
    return bStartPlugin ? StartPlugin() : kExitOk;
}

int CFolderRun::StartPlugin() {
    std::string strError;
    int32_t iRetCode = m_Session.Open(m_strPlugin, strError);
    if (OrvaSucceeded(iRetCode)) return kExitOk;
    if (!m_Session.Host().IsPluginLoaded()) return Fail(strError);
    std::string strWhy;
    std::error_code ec;
    namespace fs = std::filesystem;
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
