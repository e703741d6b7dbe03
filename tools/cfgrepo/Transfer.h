// Transfer.h - export, import and the delivered update, each through the
// running plug-in: export / import as host commands 0x2015 / 0x2014 to the
// repository's fan-out, the update as "system_config_AU.cfg" in the host's
// pattern folder followed by notification 0x1014.
#ifndef CFGREPO_TRANSFER_H
#define CFGREPO_TRANSFER_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "BatchRun.h"
#include "FolderRun.h"
#include "StoreDiff.h"

namespace cfgrepo {

// The component the update notification names: the updatable system
// configuration (klass 3, AUID 0x48040128).
constexpr int32_t kUpdateClass = 3;
constexpr int32_t kUpdateAUID = 0x48040128;
constexpr const char* kDeliveredFile = "system_config_AU.cfg";

struct DomainChanges {
    const IConfigDomain* pDomain = nullptr;
    std::vector<RowChange> vecChanges;
};

struct TransferReport {
    bool bImport = false;
    std::string strFolder;              // the export target / import source
    std::vector<uint32_t> vecManagers;  // as sent (0 = every registered manager)
    int32_t iModeOrScope = 0;           // import: 0 replace, 1 merge; export: 0 all, 1 product, 2 context
    std::string strProduct, strContext; // export scopes 1 and 2
    int32_t iResult = 0;
    std::vector<std::string> vecFiles;  // export: the store files now in the target
    std::vector<DomainChanges> vecChanges;  // import: what changed in the working folder
};

// The manager IDs of the domains this tool knows.
std::vector<uint32_t> KnownManagers();
// "replace" / "merge"; "all" / "product" / "context" (other values: the number).
std::string ImportModeName(int32_t iMode);
std::string ExportScopeName(int32_t iScope);
// What export and import send when no --manager is given: the default
// domain's manager, and every other known domain whose handler the running
// plug-in hands out and answers ready (a domain without its store file has
// nothing to transfer, and its failure would fail the whole transfer).
std::vector<uint32_t> DefaultManagers(CPluginSession& session);

// REQUIRES: the plug-in runs in run's folder; strFolder is absolute and
// exists. Returns the repository's result (also in report.iResult).
[[nodiscard]] int32_t RunTransfer(CFolderRun& run, bool bImport, const std::string& strFolder,
                                  const std::vector<uint32_t>& vecManagers, TransferReport& report,
                                  int32_t iModeOrScope = 0, const ORVA_Context* pContext = nullptr);

struct UpdateReport {
    std::string strPatternDir;
    std::string strDelivered;           // where the delivered file was placed
    std::string strHostAnswer;          // what the host's folder query answers
    bool bReadable = false;             // the delivered file is a system configuration
    std::vector<std::string> vecValues; // its paths, in file order
    std::vector<std::string> vecUnmapped; // its names the mapping does not hold
    int32_t iResult = 0;
    std::vector<EventReport> vecEvents;  // the changes whose text changed (or that failed)
    bool bDeliveredRemoved = false;
};

// Copies strFile into strPatternDir as "system_config_AU.cfg", points the
// host's pattern folder there and sends notification 0x1014 for the
// updatable system configuration at version wstrVersion. REQUIRES: the
// plug-in runs; both paths absolute. false with strError when the file
// could not be placed (nothing sent).
[[nodiscard]] bool RunUpdate(CFolderRun& run, const std::string& strFile, const std::string& strPatternDir,
                             const std::u16string& wstrVersion, UpdateReport& report, std::string& strError);

nlohmann::json ToJson(const TransferReport& report);
std::string ToText(const TransferReport& report);
nlohmann::json ToJson(const UpdateReport& report);
std::string ToText(const UpdateReport& report);

} // namespace cfgrepo

#endif // CFGREPO_TRANSFER_H
