// ConfigDomain.h - what the tool knows about one configuration domain of the
// repository: its manager, its store files and how to read them.
//
// Each domain is one file that defines its IConfigDomain and registers it
// with CFGREPO_REGISTER_DOMAIN; get/set/batch route to the domain's manager,
// dump and watch read its store files, export and import name its manager.
#ifndef CFGREPO_CONFIG_DOMAIN_H
#define CFGREPO_CONFIG_DOMAIN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cfgrepo {

// One value of a store as the tool shows it: the cells of the domain's
// columns, the last one being the value.
struct StoreRow {
    std::vector<std::string> vecCells;
    bool bSecret = false;  // password-bearing: the value is never shown

    // The cells before the value joined with "\" ("Group\Name").
    std::string Key() const;
    const std::string& Value() const { return vecCells.back(); }
};

enum class EStoreState {
    Read,        // rows hold the store's values
    Missing,     // no such file
    Unreadable,  // the file exists but is not a store: wrong password or damaged
};

struct StoreSnapshot {
    EStoreState eState = EStoreState::Missing;
    std::string strDetail;        // why it is unreadable
    std::vector<StoreRow> vecRows;
};

class IConfigDomain {
public:
    virtual ~IConfigDomain() = default;

    // Short name for --domain ("sys") and the title for people.
    virtual std::string Name() const = 0;
    virtual std::string Title() const = 0;
    // The repository's manager ID, the plug-in interface behind it and the
    // event ID of its changes.
    virtual uint32_t ManagerID() const = 0;
    virtual uint32_t InterfaceID() const = 0;
    virtual uint32_t EventID() const = 0;

    // The domain's store files in a working folder (file names).
    virtual std::vector<std::string> StoreFiles() const = 0;
    // Column names of its rows; the last column is the value.
    virtual std::vector<std::string> Columns() const = 0;
    // Reads store file strFile of folder strFolder (absolute path),
    // decrypted with the process's cipher password. Read only: nothing is
    // created, changed or removed in the folder (no lock file, no removal of
    // a writer's leftovers), so any command may look at any folder.
    virtual StoreSnapshot ReadStore(const std::string& strFolder, const std::string& strFile) const = 0;
    // The state ReadStore gives the file, by the same test, where the rows
    // are not wanted (whether the plug-in will take the file). The default
    // asks ReadStore; a domain whose rows cost more than the test skips them.
    virtual EStoreState ProbeStore(const std::string& strFolder, const std::string& strFile) const {
        return ReadStore(strFolder, strFile).eState;
    }
    // Whether the value of a configuration path ("Group\Name") is
    // password-bearing.
    virtual bool IsSecretPath(const std::u16string& wstrPath) const = 0;
    // The rows of a read store as an indented tree, for a domain whose rows
    // nest (dump prints it instead of the table); empty: print the table.
    virtual std::string TreeText(const StoreSnapshot& snapshot) const {
        (void)snapshot;
        return std::string();
    }
    // Whether dump and the listings show the store file also when it is
    // missing (the default domain's file always is).
    virtual bool ListedWhenMissing() const { return false; }
};

// Takes a domain into the registry (at static initialisation).
// Always true; the value initialises the registering file's flag, which is
// what makes the call happen at static initialisation.
[[nodiscard]] bool RegisterDomain(std::unique_ptr<IConfigDomain> upDomain);
// Every registered domain, by ascending manager ID.
std::vector<const IConfigDomain*> Domains();
// The domain of a name, a manager ID or an event ID; null when none.
const IConfigDomain* FindDomain(const std::string& strName);
const IConfigDomain* FindDomainByManager(uint32_t uiManagerID);
const IConfigDomain* FindDomainByEvent(uint32_t uiEventID);
// The domain get/set/batch use when --domain is not given.
const IConfigDomain& DefaultDomain();

} // namespace cfgrepo

#define CFGREPO_REGISTER_DOMAIN(Class) \
    namespace { const bool g_bRegistered##Class = ::cfgrepo::RegisterDomain(std::make_unique<Class>()); }

#endif // CFGREPO_CONFIG_DOMAIN_H
