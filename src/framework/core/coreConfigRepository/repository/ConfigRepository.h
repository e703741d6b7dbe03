// ConfigRepository.h - CConfigRepository, the repository core (interface 51):
// the table of domain managers, routing of command batches, import and
// export fan-outs, broadcasts, configuration-changed events, and the backup
// or restore of a manager when it registers.
//
// A manager is known by its manager ID and reached only through the host
// (obtain, call, release); the repository never calls a manager directly.
//
// Locks. m_TableLock guards m_Managers; m_EventLock guards m_Events. The
// table lock is always taken before the event lock, never the other way.
// While a request is routed to a manager the table lock is held shared for
// the whole call, the manager's work and the event post included; so a
// manager must not register or withdraw managers from inside a call routed
// to it (that would wait for itself). Registration and withdrawal take the
// table lock exclusively.
//
// Re-entry. A manager may route a request back into the repository on the
// same thread (a batch for another manager, say): the nested call takes the
// table lock shared a second time. The standard leaves that undefined for
// std::shared_mutex; this code relies on its implementation here, libstdc++
// over glibc's pthread rwlock with default attributes, which prefers
// readers: a read lock is granted while other read locks are held even when
// a writer waits, so the nested call does not queue behind a registration
// that itself waits for the outer call. A writer-preferring lock would
// deadlock there. (The price: a registration waits for as long as routed
// calls keep overlapping one another.)
// The event lock is never held across a call into the host.
// m_pHost is constant after construction.
#ifndef ORVA_CONFIG_REPOSITORY_H
#define ORVA_CONFIG_REPOSITORY_H

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "ICommonPluginInterface.h"
#include "IPluginHost.h"

// Interface key of a manager: the module and interface the host knows it by.
struct ConfigManagerKey {
    uint32_t uiModuleID = 0;
    uint32_t uiInterfaceID = 0;
};

class CConfigRepository : public ICommonPluginInterface {
public:
    // pHost is the host's service object (not owned; may be null, and then
    // every call that needs a manager fails as "interface not available").
    explicit CConfigRepository(IPluginHost* pHost);
    ~CConfigRepository() override;
    CConfigRepository(const CConfigRepository&) = delete;
    CConfigRepository& operator=(const CConfigRepository&) = delete;

    uint32_t GetModuleID() override;                  // 5
    uint32_t GetInterfaceID() override;               // 51
    void GetVersion(uint32_t* puiVersion) override;   // 6, 6, 6743

    // Input and output are ORVA_DataHandleWrapper objects, except for
    // 0x2003 / 0x200D / 0x200E, whose records go to the managers unread.
    //   0x2003, 0x200D, 0x200E  broadcast: 0x20FF0000 or the last failure
    //                           (0xE016000E answers are ignored)
    //   0x2011                  batch to its manager: the manager's result
    //   0x2012, 0x2013          the same, and a change event on 0x20160004
    //   0x2014 / 0x2015         import / export fan-out (input and output):
    //                           0x20160003 / 0x20160002, or 0xE0160006 /
    //                           0xE0160004 when any manager failed
    //   0x12171                 register, then back up or restore
    //   0x12172                 withdraw: 0x20FF0000
    // Any other function, or a required pointer null: 0xE0FF0001.
    // Never throws.
    [[nodiscard]] int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) override;

    // slot 5: m_Managers[uiManagerID] = *pKey (insert or replace), then the
    // manager's event ID. A null key does nothing.
    virtual void RegisterManager(uint32_t uiManagerID, const ConfigManagerKey* pKey, uint32_t uiEventID);
    // slot 6: removes the manager when it is registered under exactly *pKey
    // (both halves); otherwise nothing. The event table is left as it is.
    virtual void UnregisterManager(uint32_t uiManagerID, const ConfigManagerKey* pKey, uint32_t uiEventID);

    // Registered manager IDs in ascending order (a snapshot; for tests and
    // diagnostics).
    std::vector<uint32_t> ManagerIDs() const;
    // The key of a registered manager; false when it is not registered.
    [[nodiscard]] bool FindManager(uint32_t uiManagerID, ConfigManagerKey& key) const;

private:
    [[nodiscard]] int32_t RouteBatch(uint32_t nFuncID, void* pInput, void* pOutput);
    void PostChangeEvent(uint32_t uiManagerID, void* pOutput);
    [[nodiscard]] int32_t FanOut(uint32_t nFuncID, void* pInput, void* pOutput);
    [[nodiscard]] int32_t Broadcast(uint32_t nFuncID, void* pInput, void* pOutput);
    [[nodiscard]] int32_t Register(uint32_t nFuncID, void* pInput);
    [[nodiscard]] int32_t BackupOrRestore(uint32_t uiManagerID, const ConfigManagerKey& key);

    // Constant after construction.
    IPluginHost* const m_pHost;

    mutable std::shared_mutex m_TableLock;               // taken first
    std::map<uint32_t, ConfigManagerKey> m_Managers;     // guarded by m_TableLock

    mutable std::shared_mutex m_EventLock;               // taken after m_TableLock
    std::map<uint32_t, uint32_t> m_Events;               // guarded by m_EventLock
};

#endif // ORVA_CONFIG_REPOSITORY_H
