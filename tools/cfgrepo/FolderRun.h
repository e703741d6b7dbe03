// FolderRun.h - a command's run on a working folder: the folder entered,
// its mapping read, and (for commands that need it) the plug-in started
// there inside the host.
#ifndef CFGREPO_FOLDER_RUN_H
#define CFGREPO_FOLDER_RUN_H

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ConfigDomain.h"
#include "ConfigKey.h"
#include "PluginSession.h"

namespace cfgrepo {

class CCommand;

struct FolderOptions {
    std::string strDir;
    std::string strPlugin;  // empty: DefaultPluginPath()
};

// --dir DIR (required) and --plugin PATH.
void AddFolderOptions(CCommand& command, FolderOptions& options);

class CFolderRun {
public:
    CFolderRun() = default;
    CFolderRun(const CFolderRun&) = delete;
    CFolderRun& operator=(const CFolderRun&) = delete;

    // Enters the folder and reads its mapping, once (CheckMapping's test: a
    // missing or damaged one ends the run with exit 1; Resolver() answers
    // from that read); with bStartPlugin also loads and starts the plug-in
    // there. kExitOk, or the exit code after the error line was printed.
    [[nodiscard]] int Open(const FolderOptions& options, bool bStartPlugin);
    // Only the first step of Open: --dir and --plugin made absolute and the
    // folder entered; no mapping is read. For a run that reads the mapping
    // itself, and no longer than it needs it.
    // REQUIRES: neither Resolver() nor StartPlugin() is called afterwards.
    [[nodiscard]] int Enter(const FolderOptions& options);
    // Starts the plug-in in the entered folder (Open does it when asked).
    // The plug-in replaces a store file it cannot read by the copy in
    // backup/5 when it registers the domain; so a store file that exists
    // but is unreadable is first copied aside
    // ("<file>.unreadable-YYYYmmdd-HHMMSS", owner only), and when the
    // plug-in did replace it one line on standard error says so (the copy
    // is removed again when the file was left as it was). A file byte for
    // byte equal to its backup copy is not loaded for that check: a restore
    // leaves it as it is.
    [[nodiscard]] int StartPlugin();
    // Adds "restored_from_backup" (file, kept_as) to a command's JSON when
    // StartPlugin saw the plug-in restore a store.
    void AddRestoreNote(nlohmann::json& j) const;

    const std::string& Folder() const { return m_strFolder; }
    const std::string& PluginPath() const { return m_strPlugin; }
    const CConfigKeyResolver& Resolver() const { return *m_upResolver; }
    CPluginSession& Session() { return m_Session; }

    // Words that explain a failed request of the domain's manager: whether
    // the plug-in hands out the domain's handler and whether its store is
    // ready. Empty when nothing more is known.
    std::string ExplainFailure(const IConfigDomain& domain);

private:
    struct Restored {
        std::string strFile;    // "system_config.cfg"
        std::string strKeptAs;  // the name of the copy, in the folder
    };
    // Copies every unreadable store that has a backup aside (m_vecAside);
    // false after printing the error line when a copy failed.
    [[nodiscard]] bool KeepUnreadableStores();
    // After the start: reports the stores the plug-in replaced.
    void ReportRestoredStores();

    std::string m_strFolder;
    struct Aside {
        std::string strFile;
        std::string strKeptAs;
        std::string strBytes;  // the unreadable file as it was
    };
    std::vector<Aside> m_vecAside;
    std::vector<Restored> m_vecRestored;
    std::string m_strPlugin;
    std::unique_ptr<CConfigKeyResolver> m_upResolver;
    CPluginSession m_Session;
};

// Checks the mapping file the plug-in reads in strFolder (id_mapping.data,
// else id_mapping.xml): kExitOk when it is an XML document, else kExitFailed
// after the error line ("no id_mapping.data or id_mapping.xml in DIR", or
// "id_mapping.xml is not an XML document (damaged): ... at row R, col C").
// The plug-in's loader takes a file that is not XML as an empty mapping.
[[nodiscard]] int CheckMapping(const std::string& strFolder);

// The domain of --domain (empty: the default one); null after printing a
// usage error listing the known names.
const IConfigDomain* SelectDomain(const std::string& strName);

} // namespace cfgrepo

#endif // CFGREPO_FOLDER_RUN_H
