// PluginHost.h - the host framework: loads one plug-in library, drives its
// lifecycle, and serves it as its IPluginHost.
//
// Interfaces handed out by GetInterface(key), looked up in this order:
//   1. faults: a refusing rule of Faults() answers null;
//   2. objects registered with RegisterInterface under the key (any key;
//      a registration shadows the two host interfaces and the plug-in's own);
//   3. the host's own (2, 21) command registry and (3, 31) event sink;
//   4. keys of the loaded plug-in's module (its Plugin_Interface_GetModuleID,
//      5 for the configuration repository): Plugin_Interface_QueryInterface
//      with the interface ID;
//   anything else: null.
// Every obtain is counted per key until ReleaseInterface gives the pointer
// back, so a test can assert that each obtain was released. A registered
// object stays alive while it is registered or obtained: unregistering it
// while another thread holds it is safe, and its last holder destroys it.
// Known limitation: ReleaseInterface and CallFunc see only the pointer, so
// while one object is held under two keys at once (one object registered
// under two keys, say), each release gives back an obtain of the lowest key
// it is held under, and each call is counted and matched against fault rules
// under that lowest key, whichever key the caller obtained it by.
// ObtainCount and OutstandingTotal stay right; OutstandingObtains and
// CallCount of those keys may not.
//
// Lifecycle (the plug-in's state table):
//   Start: Plugin_Interface_Initialize(this), Plugin_Interface_PostInitialize,
//          Plugin_Interface_OnNotify(0x12171);
//   Stop:  Plugin_Interface_OnNotify(0x12172), Plugin_Interface_PreUninitialize,
//          Plugin_Interface_Uninitialize; each only when its counterpart was
//          called (whatever it answered), so a partial Start is undone.
// The single steps are public too, for tests that drive them one by one.
//
// Thread-safety.
//   Lifecycle methods (LoadPlugin, UnloadPlugin, Start, Stop, Initialize,
//   PostInitialize, PreUninitialize, Uninitialize, Notify) are called one at
//   a time, and UnloadPlugin / Uninitialize never while another thread calls
//   into the plug-in; the members marked "lifecycle" are theirs alone.
//   Everything else, the IPluginHost slots above all, is safe for concurrent
//   calls from any thread. Locks, each a leaf (never held together, never
//   held while a plug-in, a registered object or a subscriber is called):
//     m_TableMutex (shared)  m_Interfaces, m_pfnQueryInterface, m_pfnPluginCallFunc,
//                            m_uiPluginModuleID, and the shape of the
//                            accounting: which objects, keys and (key,
//                            function) pairs have a record or counter, each
//                            record's key list, keep-alive and retirement
//     m_PatternMutex         m_PatternTexts, m_pwszPatternFolder
//   and the leaf locks inside Commands(), Events() and Faults().
//   Hot path. GetInterface, ReleaseInterface and CallFunc take m_TableMutex
//   in shared mode only, once an object, key and (key, function) pair have
//   been seen; the counts themselves are atomics: an outstanding count per
//   (object, key) on a cache line of its own, and obtain and call counts
//   striped per thread (CStripedCounter), so threads do not write one
//   another's cache lines. The exclusive mode is taken to add a record or
//   counter (first obtain of an object under a key, first call of a pair),
//   to register and unregister, and to drop the record of a retired object
//   (one no longer registered) when its last obtain is released.
//   Records of objects still registered, and of the plug-in's objects, stay
//   when their counts reach zero (a count of zero is "not held"), so a
//   steady stream of obtains and releases never takes the exclusive mode;
//   UnloadPlugin drops the plug-in's records that nobody holds.
#ifndef ORVA_PLUGIN_HOST_H
#define ORVA_PLUGIN_HOST_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "CommandRegistry.h"
#include "EventSink.h"
#include "HostFaultPlan.h"
#include "HostIds.h"
#include "ICommonPluginInterface.h"
#include "IPluginHost.h"
#include "ORVA_DataHandleWrapper.h"
#include "PluginLibrary.h"
#include "PluginLifecycleReport.h"

class CPluginHost final : public IPluginHost {
public:
    // The folder query answers ORVA_PATTERN_DIR (UTF-8) or, when it is unset
    // or not valid UTF-8, the process's working folder at this moment.
    CPluginHost();
    // Stops a running plug-in and unloads it; registered objects not held
    // elsewhere are destroyed.
    ~CPluginHost();
    CPluginHost(const CPluginHost&) = delete;
    CPluginHost& operator=(const CPluginHost&) = delete;

    // ---- plug-in library (lifecycle) ----

    // Loads the plug-in library at strPath. 0x20FF0000 on success;
    // 0xE0FF0007 when one is already loaded; 0xE0FF0001 when the library or
    // one of its ten exports is missing (reason in LoadError()).
    [[nodiscard]] int32_t LoadPlugin(const std::string& strPath);
    // Why the last LoadPlugin failed (dlerror text); empty after success.
    const std::string& LoadError() const { return m_Library.LastError(); }
    [[nodiscard]] bool IsPluginLoaded() const { return m_Library.IsLoaded(); }
    // The loaded library's exports and further symbols (a test plug-in's
    // controls, for instance).
    const CPluginLibrary& Library() const { return m_Library; }
    // Stops the plug-in when needed (Stop), then closes the library.
    void UnloadPlugin();

    // ---- plug-in lifecycle (lifecycle) ----

    // Runs the Start steps in order, each result into *pReport (may be null).
    // Stops at the first negative result unless bContinueOnFailure. Returns
    // the first negative step result, or 0x20FF0000; 0xE0FF0001 when no
    // plug-in is loaded and 0xE0FF0007 when Initialize was already called
    // (nothing runs in both cases).
    [[nodiscard]] int32_t Start(PluginLifecycleReport* pReport = nullptr, bool bContinueOnFailure = false);
    // Runs the Stop steps whose counterpart was called, all of them whatever
    // they answer. Returns the first negative result, or 0x20FF0000 (also
    // when there was nothing to undo).
    [[nodiscard]] int32_t Stop(PluginLifecycleReport* pReport = nullptr);
    // The single steps: the plug-in's result, 0xE0FF0001 when none is loaded.
    [[nodiscard]] int32_t Initialize();
    [[nodiscard]] int32_t PostInitialize();
    [[nodiscard]] int32_t PreUninitialize();
    [[nodiscard]] int32_t Uninitialize();
    // Plugin_Interface_OnNotify(uiNotifyID, pArg, pReply). A null pReply is
    // replaced by a wrapper of the host's own holding an empty message (name
    // ID 0), destroyed after the call. 0x12171 / 0x12172 also mark the
    // managers as registered / withdrawn for Stop.
    [[nodiscard]] int32_t Notify(uint32_t uiNotifyID, void* pArg, ORVA_DataHandleWrapper* pReply);

    // ---- registered interfaces (any thread) ----

    // Hands out spInterface under (module, interface), replacing an earlier
    // registration of the key. 0x20FF0000, or 0xE0FF0001 for a null object.
    [[nodiscard]] int32_t RegisterInterface(uint32_t uiModuleID, uint32_t uiInterfaceID,
                              std::shared_ptr<ICommonPluginInterface> spInterface);
    // The same for an object the caller owns, which must outlive its
    // registration and every obtain of it.
    [[nodiscard]] int32_t RegisterInterface(uint32_t uiModuleID, uint32_t uiInterfaceID, ICommonPluginInterface* pInterface);
    // Stops handing out the key's registered object (holders keep it until
    // they release it). 0x20FF0000, or 0xE0FF0001 when nothing is registered.
    [[nodiscard]] int32_t UnregisterInterface(uint32_t uiModuleID, uint32_t uiInterfaceID);

    // ---- accounting (any thread) ----

    // Obtains of the key not yet released.
    uint64_t OutstandingObtains(uint64_t ullKey) const;
    // Obtains of any key not yet released.
    uint64_t OutstandingTotal() const;
    // Successful obtains of the key since creation.
    uint64_t ObtainCount(uint64_t ullKey) const;
    // GetInterface calls that answered null (refused or unavailable).
    uint64_t NullObtainCount() const;
    // ReleaseInterface(null) calls; PluginInterfaceClass makes one for each
    // null obtain.
    uint64_t NullReleaseCount() const;
    // ReleaseInterface calls with a pointer that had no outstanding obtain.
    uint64_t StrayReleaseCount() const;
    // CallFunc calls delivered or failed by a fault for (key, function ID).
    uint64_t CallCount(uint64_t ullKey, uint32_t nFuncID) const;

    // ---- host services (any thread) ----

    CCommandRegistry& Commands() { return *m_spCommands; }
    CEventSink& Events() { return *m_spEvents; }
    CHostFaultPlan& Faults() { return m_Faults; }
    // The next folder queries answer wstrFolder. Earlier answers stay valid
    // for the host's lifetime.
    void SetPatternFolder(const std::u16string& wstrFolder);
    // The next folder queries answer null.
    void SetPatternFolderNull();

    // ---- IPluginHost ----

    // See the lookup order above; null when unavailable or refused.
    ICommonPluginInterface* GetInterface(uint64_t ullInterfaceKey) override;
    // Gives back one obtain of pInterface (null and unknown pointers counted
    // and otherwise ignored).
    void ReleaseInterface(ICommonPluginInterface* pInterface) override;
    // Delivers the call: an object obtained from the plug-in through its
    // Plugin_Interface_CallFunc export, any other object through its own
    // slot-4 CallFunc; unless a fault rule of the key the pointer was
    // obtained under (else its own module and interface IDs) answers first.
    // 0xE0FF0001 for a null interface or an exception out of the call.
    [[nodiscard]] int32_t CallFunc(ICommonPluginInterface* pInterface, uint32_t nFuncID, void* pInput, void* pOutput) override;
    // HOST_VERSION_MAJOR, _MINOR, _BUILD when not null.
    void GetHostVersion(uint32_t* puiVersion) override;
    [[nodiscard]] int32_t Reserved4() override;   // 0xE0FF0001
    [[nodiscard]] int32_t Reserved5() override;   // 0xE0FF0001
    [[nodiscard]] int32_t Reserved6() override;   // 0xE0FF0001
    [[nodiscard]] int32_t Reserved7() override;   // 0xE0FF0001
    [[nodiscard]] int32_t Reserved8() override;   // 0xE0FF0001
    // The pattern folder (terminated UTF-16, valid for the host's lifetime),
    // or null after SetPatternFolderNull.
    const char16_t* GetPatternFolder() override;

private:
    // A count that threads add to without sharing a cache line: each thread
    // adds to its own stripe (threads past kStripes share stripes, still
    // exactly), Sum adds the stripes up.
    class CStripedCounter {
    public:
        void Add() noexcept;
        uint64_t Sum() const noexcept;

    private:
        static constexpr uint32_t kStripes = 16;
        struct alignas(64) Stripe {
            std::atomic<uint64_t> ullCount{0};
        };
        Stripe m_Stripes[kStripes];
    };

    // Obtains of one object under one key not yet released. alignas: the
    // count of one key never shares a cache line with another's.
    struct alignas(64) KeyHold {
        explicit KeyHold(uint64_t ullKeyIn, CStripedCounter* pObtainsIn) : ullKey(ullKeyIn), pObtains(pObtainsIn) {}
        const uint64_t ullKey;
        CStripedCounter* const pObtains;         // the key's entry of m_ObtainCounts
        std::atomic<uint64_t> ullOutstanding{0};
    };

    // What the host knows of one obtained object. The members that are not
    // atomic change under m_TableMutex held exclusively only.
    struct ObjectRecord {
        std::vector<std::unique_ptr<KeyHold>> Keys;          // ascending by key
        std::shared_ptr<ICommonPluginInterface> spKeepAlive; // registered objects only
        std::atomic<PFN_Plugin_Interface_CallFunc> pfnPluginCallFunc{nullptr}; // objects of the plug-in only
        // The object was unregistered or replaced: the record goes when its
        // last obtain is released.
        std::atomic<bool> bRetired{false};

        KeyHold* Find(uint64_t ullKey) const noexcept;
        // The key of the lowest held key, nullptr when none is held.
        KeyHold* LowestHeld() const noexcept;
        [[nodiscard]] bool Held() const noexcept { return LowestHeld() != nullptr; }
    };

    void RecordStep(PluginLifecycleReport* pReport, EPluginStep eStep, int32_t iResult);
    [[nodiscard]] int32_t CallStep(int32_t (*pfnStep)());

    // REQUIRES: m_TableMutex held (either mode). Counts one obtain of pObject
    // under ullKey when its record, key and keep-alive are already in place;
    // false (nothing counted) when the exclusive mode is needed.
    [[nodiscard]] bool CountObtainShared(ICommonPluginInterface* pObject, uint64_t ullKey, bool bNeedsKeepAlive,
                           PFN_Plugin_Interface_CallFunc pfnPluginCall) noexcept;
    // REQUIRES: m_TableMutex held exclusively. Counts one obtain, making the
    // record, key and counter as needed. Throws std::bad_alloc.
    void CountObtainExclusive(ICommonPluginInterface* pObject, uint64_t ullKey,
                              std::shared_ptr<ICommonPluginInterface> spObject,
                              PFN_Plugin_Interface_CallFunc pfnPluginCall);
    // REQUIRES: m_TableMutex held exclusively. pObject is no longer
    // registered under some key: its record goes now when nothing holds it
    // (the keep-alive moved to *pspLastHold, to be dropped after the lock),
    // else when its last obtain is released.
    void RetireLocked(ICommonPluginInterface* pObject, std::shared_ptr<ICommonPluginInterface>* pspLastHold) noexcept;
    // REQUIRES: m_TableMutex held (either mode). The call counter of
    // (ullKey, nFuncID), nullptr when it does not exist yet.
    CStripedCounter* FindCallCounter(uint64_t ullKey, uint32_t nFuncID) const noexcept;
    // Counts one call of (ullKey, nFuncID). Takes m_TableMutex.
    void CountCall(uint64_t ullKey, uint32_t nFuncID);

    // Constant after construction.
    std::shared_ptr<CCommandRegistry> m_spCommands;
    std::shared_ptr<CEventSink> m_spEvents;
    CHostFaultPlan m_Faults;

    // Lifecycle.
    CPluginLibrary m_Library;
    bool m_bInitializeCalled = false;
    bool m_bPostInitializeCalled = false;
    bool m_bManagersRegistered = false;

    mutable std::shared_mutex m_TableMutex;
    std::map<uint64_t, std::shared_ptr<ICommonPluginInterface>> m_Interfaces; // guarded by m_TableMutex
    PFN_Plugin_Interface_QueryInterface m_pfnQueryInterface = nullptr;        // guarded by m_TableMutex
    PFN_Plugin_Interface_CallFunc m_pfnPluginCallFunc = nullptr;              // guarded by m_TableMutex
    uint32_t m_uiPluginModuleID = 0;                                          // guarded by m_TableMutex

    // The maps' shapes are guarded by m_TableMutex; the counts inside are
    // atomics. Counters are never removed, so a pointer to one stays valid
    // for the host's lifetime.
    std::map<ICommonPluginInterface*, std::unique_ptr<ObjectRecord>> m_Objects;
    std::map<uint64_t, std::unique_ptr<CStripedCounter>> m_ObtainCounts;
    std::map<std::pair<uint64_t, uint32_t>, std::unique_ptr<CStripedCounter>> m_CallCounts;
    std::atomic<uint64_t> m_ullNullObtains{0};
    std::atomic<uint64_t> m_ullNullReleases{0};
    std::atomic<uint64_t> m_ullStrayReleases{0};

    std::mutex m_PatternMutex;
    // Every answer ever given stays here, so a pointer a caller holds stays
    // valid when a test changes the folder.
    std::vector<std::unique_ptr<std::u16string>> m_PatternTexts;              // guarded by m_PatternMutex
    const char16_t* m_pwszPatternFolder = nullptr;                            // guarded by m_PatternMutex
};

#endif // ORVA_PLUGIN_HOST_H
