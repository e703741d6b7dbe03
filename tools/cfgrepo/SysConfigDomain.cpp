// SysConfigDomain.cpp - the system configuration domain: manager 2,
// interface 54, "system_config.cfg" with group / name / value rows.
#include <filesystem>
#include <system_error>

#include "ConfigDomain.h"
#include "OrvaResult.h"
#include "ToolText.h"
#include "module/ConfigRepositoryIds.h"
#include "sysconfig/SysConfigManager.h"

namespace cfgrepo {

namespace {

class CSysConfigDomain final : public IConfigDomain {
public:
    std::string Name() const override { return "sys"; }
    std::string Title() const override { return "system configuration"; }
    uint32_t ManagerID() const override { return ORVA_MANAGER_SYS_CONFIG; }
    uint32_t InterfaceID() const override { return 54; }
    uint32_t EventID() const override { return ORVA_EVENT_SYS_CONFIG_CHANGED; }
    std::vector<std::string> StoreFiles() const override { return {"system_config.cfg"}; }
    std::vector<std::string> Columns() const override { return {"group", "name", "value"}; }
    bool ListedWhenMissing() const override { return true; }

    StoreSnapshot ReadStore(const std::string& strFolder, const std::string& strFile) const override {
        StoreSnapshot snapshot;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::path(strFolder) / strFile, ec)) return snapshot;
        SysConfigManager store(WideOf(strFolder), WideOf(strFile));
        // Readiness is read below, with whether anything decrypted at all.
        (void)store.loadFile(WideOf(strFolder), WideOf(strFile));
        std::vector<SysConfigRecord> vecRecords;
        if (!store.HasDocument()) {
            snapshot.eState = EStoreState::Unreadable;
            snapshot.strDetail = "cannot be read or decrypted";
        } else if (!store.IsConfigReady()) {
            // RC4 has no integrity check: a wrong password shows up as text
            // that is not the expected document.
            snapshot.eState = EStoreState::Unreadable;
            snapshot.strDetail = "wrong password or damaged file (not a system configuration document)";
        } else {
            snapshot.eState = EStoreState::Read;
            (void)store.GetAllSysConfigs(vecRecords);  // a document without groups lists nothing
        }
        (void)store.Uninitialize();  // always true: it only releases the document
        for (const SysConfigRecord& rec : vecRecords) {
            StoreRow row;
            row.vecCells = {Utf8(rec.wstrGroupName), Utf8(rec.wstrConfigName), Utf8(rec.wstrValue)};
            row.bSecret = SysConfigManager::IsPasswordConfigName(rec.wstrConfigName);
            snapshot.vecRows.push_back(std::move(row));
        }
        return snapshot;
    }

    bool IsSecretPath(const std::u16string& wstrPath) const override {
        size_t uiPos = wstrPath.rfind(u'\\');
        return SysConfigManager::IsPasswordConfigName(uiPos == std::u16string::npos ? wstrPath
                                                                                     : wstrPath.substr(uiPos + 1));
    }
};

} // namespace

CFGREPO_REGISTER_DOMAIN(CSysConfigDomain)

} // namespace cfgrepo
