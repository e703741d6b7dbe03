// FolderRun.h - a command's run on a working folder: the folder entered,
// its mapping read, and (for commands that need it) the plug-in started
// there inside the host.
#ifndef CFGREPO_FOLDER_RUN_H
#define CFGREPO_FOLDER_RUN_H

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "ConfigDomain.h"
#include "ConfigKey.h"
#include "PluginSession.h"

namespace cfgrepo {

struct FolderOptions {
    std::string strDir;
    std::string strPlugin;  // empty: DefaultPluginPath()
};

// --dir DIR (required) and --plugin PATH.
void AddFolderOptions(CLI::App* pCommand, FolderOptions& options);

class CFolderRun {
public:
    CFolderRun() = default;
    CFolderRun(const CFolderRun&) = delete;
    CFolderRun& operator=(const CFolderRun&) = delete;

    // Enters the folder and reads its mapping; with bStartPlugin also loads
    // and starts the plug-in there. kExitOk, or the exit code after the
    // error line was printed.
    int Open(const FolderOptions& options, bool bStartPlugin);
    // Starts the plug-in in the entered folder (Open does it when asked).
    int StartPlugin();

    const std::string& Folder() const { return m_strFolder; }
    const std::string& PluginPath() const { return m_strPlugin; }
    const CConfigKeyResolver& Resolver() const { return *m_upResolver; }
    CPluginSession& Session() { return m_Session; }

    // Words that explain a failed request of the domain's manager: whether
    // the plug-in hands out the domain's handler and whether its store is
    // ready. Empty when nothing more is known.
    std::string ExplainFailure(const IConfigDomain& domain);

private:
    std::string m_strFolder;
    std::string m_strPlugin;
    std::unique_ptr<CConfigKeyResolver> m_upResolver;
    CPluginSession m_Session;
};

// The domain of --domain (empty: the default one); null after printing a
// usage error listing the known names.
const IConfigDomain* SelectDomain(const std::string& strName);

} // namespace cfgrepo

#endif // CFGREPO_FOLDER_RUN_H
