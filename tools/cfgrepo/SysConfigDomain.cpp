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
        std::vector<SysConfigRecord> vecRecords;
        snapshot.eState = Load(strFolder, strFile, &snapshot.strDetail, &vecRecords);
        for (const SysConfigRecord& rec : vecRecords) {
            StoreRow row;
            row.vecCells = {Utf8(rec.wstrGroupName), Utf8(rec.wstrConfigName), Utf8(rec.wstrValue)};
            row.bSecret = SysConfigManager::IsPasswordConfigName(rec.wstrConfigName);
            snapshot.vecRows.push_back(std::move(row));
        }
        return snapshot;
    }

    EStoreState ProbeStore(const std::string& strFolder, const std::string& strFile) const override {
        return Load(strFolder, strFile, nullptr, nullptr);
    }

    bool IsSecretPath(const std::u16string& wstrPath) const override {
        size_t uiPos = wstrPath.rfind(u'\\');
        return SysConfigManager::IsPasswordConfigName(uiPos == std::u16string::npos ? wstrPath
                                                                                     : wstrPath.substr(uiPos + 1));
    }

private:
    // Loads the file as the plug-in does and says what it is; with
    // pvecRecords also its values (a document without groups lists none),
    // with pstrDetail why it is unreadable.
    static EStoreState Load(const std::string& strFolder, const std::string& strFile, std::string* pstrDetail,
                            std::vector<SysConfigRecord>* pvecRecords) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::path(strFolder) / strFile, ec))
            return EStoreState::Missing;
        // A store made with an empty file name owns no file: loading strFile
        // then takes no lock file and removes no leftover, so a look at a
        // folder (dump, watch, diff, find, a backup copy) writes nothing.
        SysConfigManager store(WideOf(strFolder), std::u16string());
        // Readiness is read below, with whether anything decrypted at all.
        (void)store.loadFile(WideOf(strFolder), WideOf(strFile));
        EStoreState eState = EStoreState::Read;
        std::string strDetail;
        if (!store.HasDocument()) {
            eState = EStoreState::Unreadable;
            strDetail = "cannot be read or decrypted";
        } else if (!store.IsConfigReady()) {
            // RC4 has no integrity check: a wrong password shows up as text
            // that is not the expected document.
            eState = EStoreState::Unreadable;
            strDetail = "wrong password or damaged file (not a system configuration document)";
        } else if (pvecRecords != nullptr) {
            (void)store.GetAllSysConfigs(*pvecRecords);  // a document without groups lists nothing
        }
        (void)store.Uninitialize();  // always true: it only releases the document
        if (pstrDetail != nullptr) *pstrDetail = strDetail;
        return eState;
    }
};

} // namespace

CFGREPO_REGISTER_DOMAIN(CSysConfigDomain)

} // namespace cfgrepo
