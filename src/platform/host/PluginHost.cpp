// PluginHost.cpp - the host framework: interface table, obtain accounting,
// call delivery with fault injection, the plug-in's lifecycle.
#include "PluginHost.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "OrvaResult.h"
#include "OsUtf.h"

namespace {

// ORVA_PATTERN_DIR, else the working folder, else the empty text.
std::u16string InitialPatternFolder() {
    std::u16string wstrFolder;
    const char* pszEnv = std::getenv(HOST_ENV_PATTERN_DIR);
    if (pszEnv != nullptr && OsUtf8ToUtf16(pszEnv, wstrFolder, OsUtfMode::Strict)) return wstrFolder;
    // With an error code, current_path reports a missing or unreadable folder here instead of
    // throwing out of the constructor.
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec && OsUtf8ToUtf16(cwd.string(), wstrFolder, OsUtfMode::Strict)) return wstrFolder;
    return std::u16string();
}

} // namespace

CPluginHost::CPluginHost()
    : m_spCommands(std::make_shared<CCommandRegistry>(this)), m_spEvents(std::make_shared<CEventSink>()) {
    SetPatternFolder(InitialPatternFolder());
}

// Members are destroyed after this body, so the shutdown steps still find the tables, registry and
// event sink in place when the plug-in calls back.
CPluginHost::~CPluginHost() { UnloadPlugin(); }

// ---- plug-in library ----

int32_t CPluginHost::LoadPlugin(const std::string& strPath) {
    int32_t iRetCode = m_Library.Load(strPath);
    if (OrvaFailed(iRetCode)) return iRetCode;
    uint32_t uiModuleID = 0;
    // The module ID is asked for before the table lock is taken, because plug-in code must be free
    // to call the host. A throw leaves the ID at 0 and does not fail the load.
    try {
        uiModuleID = m_Library.Exports().pfnGetModuleID();
    } catch (...) {
        uiModuleID = 0;
    }
    // The two exports and the module ID are published under one exclusive lock, so GetInterface
    // reads them as a matching set.
    std::unique_lock<std::shared_mutex> lock(m_TableMutex);
    m_pfnQueryInterface = m_Library.Exports().pfnQueryInterface;
    m_pfnPluginCallFunc = m_Library.Exports().pfnCallFunc;
    m_uiPluginModuleID = uiModuleID;
    return ORVA_S_OK;
}

void CPluginHost::UnloadPlugin() {
    if (!m_Library.IsLoaded()) return;
    (void)Stop(nullptr); // the library is unloaded whatever a shutdown step answered
    {
        // The exports are withdrawn before the library is released and unloaded, so an obtain that
        // starts later no longer finds QueryInterface.
        std::unique_lock<std::shared_mutex> lock(m_TableMutex);
        m_pfnQueryInterface = nullptr;
        m_pfnPluginCallFunc = nullptr;
        m_uiPluginModuleID = 0;
        // Records of the plug-in's objects stay while obtains are counted;
        // the ones nobody holds go with the library, so that an object at
        // the same address later is not taken for one of the plug-in's.
        for (auto it = m_Objects.begin(); it != m_Objects.end();) {
            // A record without spKeepAlive describes an object the host does not own, which is how
            // objects from the plug-in's QueryInterface are recorded.
            if (!it->second->spKeepAlive && !it->second->Held())
                it = m_Objects.erase(it);
            else
                ++it;
        }
    }
    // A throw from the release export is swallowed, so that the library is unloaded all the same.
    try {
        m_Library.Exports().pfnRelease();
    } catch (...) {
    }
    m_Library.Unload();
}

// ---- lifecycle ----

void CPluginHost::RecordStep(PluginLifecycleReport* pReport, EPluginStep eStep, int32_t iResult) {
    if (pReport == nullptr) return;
    try {
        pReport->Steps.push_back({eStep, iResult});
    } catch (...) {
        // The report is best effort; the step's effect is already done.
    }
}

int32_t CPluginHost::CallStep(int32_t (*pfnStep)()) {
    try {
        return pfnStep();
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

int32_t CPluginHost::Start(PluginLifecycleReport* pReport, bool bContinueOnFailure) {
    if (!m_Library.IsLoaded()) return ORVA_E_FAIL;
    // The flag is set by the attempt, not by its success. After a failed Initialize, Start is
    // therefore refused until Stop or Uninitialize has cleared it.
    if (m_bInitializeCalled) return ORVA_E_REFUSED;

    int32_t iFirstFailure = ORVA_S_OK;
    // Records a step, remembers the first failure and tells whether to go on. If Initialize fails
    // and bContinueOnFailure is set, the remaining steps still run, but Start returns the code
    // from Initialize.
    auto step = [&](EPluginStep eStep, int32_t iResult) {
        RecordStep(pReport, eStep, iResult);
        if (OrvaFailed(iResult) && OrvaSucceeded(iFirstFailure)) iFirstFailure = iResult;
        return OrvaSucceeded(iResult) || bContinueOnFailure;
    };
    if (!step(EPluginStep::Initialize, Initialize())) return iFirstFailure;
    if (!step(EPluginStep::PostInitialize, PostInitialize())) return iFirstFailure;
    step(EPluginStep::RegisterManagers, Notify(HOST_NOTIFY_REGISTER_MANAGERS, nullptr, nullptr));
    return iFirstFailure;
}

// Undoes the steps of Start in reverse order, taking only those whose flag shows that the
// counterpart was attempted. A failure does not end the sequence, and the first one is returned.
// Each step clears its own flag, so a second Stop finds nothing to do and answers success.
int32_t CPluginHost::Stop(PluginLifecycleReport* pReport) {
    int32_t iFirstFailure = ORVA_S_OK;
    auto step = [&](EPluginStep eStep, int32_t iResult) {
        RecordStep(pReport, eStep, iResult);
        if (OrvaFailed(iResult) && OrvaSucceeded(iFirstFailure)) iFirstFailure = iResult;
    };
    if (!m_Library.IsLoaded()) return iFirstFailure;
    if (m_bManagersRegistered)
        step(EPluginStep::UnregisterManagers, Notify(HOST_NOTIFY_UNREGISTER_MANAGERS, nullptr, nullptr));
    if (m_bPostInitializeCalled) step(EPluginStep::PreUninitialize, PreUninitialize());
    if (m_bInitializeCalled) step(EPluginStep::Uninitialize, Uninitialize());
    return iFirstFailure;
}

int32_t CPluginHost::Initialize() {
    if (!m_Library.IsLoaded()) return ORVA_E_FAIL;
    // Set before the call, so that Stop also runs Uninitialize for a plug-in that failed or threw
    // halfway through.
    m_bInitializeCalled = true;
    try {
        return m_Library.Exports().pfnInitialize(this);
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

int32_t CPluginHost::PostInitialize() {
    if (!m_Library.IsLoaded()) return ORVA_E_FAIL;
    m_bPostInitializeCalled = true;
    return CallStep(m_Library.Exports().pfnPostInitialize);
}

int32_t CPluginHost::PreUninitialize() {
    if (!m_Library.IsLoaded()) return ORVA_E_FAIL;
    // Cleared before the call, so a failing PreUninitialize is not repeated by a later Stop.
    m_bPostInitializeCalled = false;
    return CallStep(m_Library.Exports().pfnPreUninitialize);
}

int32_t CPluginHost::Uninitialize() {
    if (!m_Library.IsLoaded()) return ORVA_E_FAIL;
    // Whatever happened in between, after Uninitialize the plug-in holds
    // nothing that a later Stop would have to undo.
    m_bInitializeCalled = false;
    m_bPostInitializeCalled = false;
    m_bManagersRegistered = false;
    return CallStep(m_Library.Exports().pfnUninitialize);
}

int32_t CPluginHost::Notify(uint32_t uiNotifyID, void* pArg, ORVA_DataHandleWrapper* pReply) {
    if (!m_Library.IsLoaded()) return ORVA_E_FAIL;
    // As with the lifecycle flags, the attempt counts: a registration that fails partway is still
    // followed by an unregister notification in Stop.
    if (uiNotifyID == HOST_NOTIFY_REGISTER_MANAGERS) m_bManagersRegistered = true;
    if (uiNotifyID == HOST_NOTIFY_UNREGISTER_MANAGERS) m_bManagersRegistered = false;
    try {
        if (pReply != nullptr) return m_Library.Exports().pfnOnNotify(uiNotifyID, pArg, pReply);
        // The plug-in is handed a reply wrapper with a created handle even when the caller wants
        // no answer, so its handler does not meet a null one.
        ORVA_DataHandleWrapper reply;
        if (OrvaFailed(ORVA_Msg_CreateDataHandle(0, &reply.m_hData))) return ORVA_E_OUT_OF_MEMORY;
        return m_Library.Exports().pfnOnNotify(uiNotifyID, pArg, &reply);
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

// ---- registered interfaces ----

int32_t CPluginHost::RegisterInterface(uint32_t uiModuleID, uint32_t uiInterfaceID,
                                       std::shared_ptr<ICommonPluginInterface> spInterface) {
    if (!spInterface) return ORVA_E_FAIL;
    // Destroyed outside the lock, after the replaced object's record.
    std::shared_ptr<ICommonPluginInterface> spReplaced;
    std::shared_ptr<ICommonPluginInterface> spLastHold;
    try {
        std::unique_lock<std::shared_mutex> lock(m_TableMutex);
        auto& slot = m_Interfaces[MakeInterfaceKey(uiModuleID, uiInterfaceID)];
        spReplaced = std::move(slot);
        slot = std::move(spInterface);
        // Registering the same object again under its key is no replacement, so its record is left
        // alone. Otherwise the old object is retired, and it lives on while obtains of it are
        // outstanding.
        if (spReplaced && spReplaced != slot) RetireLocked(spReplaced.get(), &spLastHold);
    } catch (...) {
        return ORVA_E_OUT_OF_MEMORY;
    }
    return ORVA_S_OK;
}

int32_t CPluginHost::RegisterInterface(uint32_t uiModuleID, uint32_t uiInterfaceID,
                                       ICommonPluginInterface* pInterface) {
    // The host does not own an object passed this way. The caller must keep it alive while it is
    // registered and until the last obtain is released.
    if (pInterface == nullptr) return ORVA_E_FAIL;
    try {
        // Not owned: an empty deleter keeps the shared form of the table.
        return RegisterInterface(uiModuleID, uiInterfaceID,
                                 std::shared_ptr<ICommonPluginInterface>(pInterface, [](ICommonPluginInterface*) {}));
    } catch (...) {
        return ORVA_E_OUT_OF_MEMORY;
    }
}

int32_t CPluginHost::UnregisterInterface(uint32_t uiModuleID, uint32_t uiInterfaceID) {
    // Destroyed outside the lock.
    std::shared_ptr<ICommonPluginInterface> spRemoved;
    std::shared_ptr<ICommonPluginInterface> spLastHold;
    std::unique_lock<std::shared_mutex> lock(m_TableMutex);
    auto it = m_Interfaces.find(MakeInterfaceKey(uiModuleID, uiInterfaceID));
    if (it == m_Interfaces.end()) return ORVA_E_FAIL;
    spRemoved = std::move(it->second);
    m_Interfaces.erase(it);
    // Removing the table entry stops new obtains through it, while present holders keep a valid
    // object: its record holds a shared pointer until they release it.
    RetireLocked(spRemoved.get(), &spLastHold);
    lock.unlock();
    return ORVA_S_OK;
}

// ---- accounting ----

namespace {
// The calling thread's stripe + 1; 0 until its first count.
thread_local uint32_t t_uiStripe = 0;
// Shared by all counters and hosts, since a thread keeps one stripe number for everything it
// counts.
std::atomic<uint32_t> g_uiNextStripe{0};
} // namespace

void CPluginHost::CStripedCounter::Add() noexcept {
    uint32_t uiStripe = t_uiStripe;
    if (uiStripe == 0) {
        // Threads are dealt out round robin, with 1 added so that 0 can mean unassigned. If
        // kStripes were 8, the tenth thread would draw 9 and get 9 % 8 + 1 = 2, which is
        // m_Stripes[1]. Two threads on one stripe are still counted correctly, because the add is
        // atomic.
        uiStripe = g_uiNextStripe.fetch_add(1, std::memory_order_relaxed) % kStripes + 1;
        t_uiStripe = uiStripe;
    }
    m_Stripes[uiStripe - 1].ullCount.fetch_add(1, std::memory_order_relaxed);
}

uint64_t CPluginHost::CStripedCounter::Sum() const noexcept {
    uint64_t ullSum = 0;
    // The stripes are read one after another, so a count added during the loop may be missed. The
    // sum is exact once the counting threads have finished.
    for (const Stripe& stripe : m_Stripes) ullSum += stripe.ullCount.load(std::memory_order_relaxed);
    return ullSum;
}

CPluginHost::KeyHold* CPluginHost::ObjectRecord::Find(uint64_t ullKey) const noexcept {
    for (const auto& upHold : Keys)
        if (upHold->ullKey == ullKey) return upHold.get();
    return nullptr;
}

// Keys is kept in ascending order, so the first entry with a count is the lowest held key.
// CallFunc charges a call to it. Null means that nothing is outstanding.
CPluginHost::KeyHold* CPluginHost::ObjectRecord::LowestHeld() const noexcept {
    for (const auto& upHold : Keys)
        if (upHold->ullOutstanding.load(std::memory_order_relaxed) != 0) return upHold.get();
    return nullptr;
}

// Counts an obtain with the table lock held in shared mode. It changes only atomics and inserts
// nothing. A false answer means that a record, key or keep-alive is missing and nothing was
// counted, so the caller must go on to CountObtainExclusive.
bool CPluginHost::CountObtainShared(ICommonPluginInterface* pObject, uint64_t ullKey, bool bNeedsKeepAlive,
                                    PFN_Plugin_Interface_CallFunc pfnPluginCall) noexcept {
    auto it = m_Objects.find(pObject);
    if (it == m_Objects.end()) return false;
    ObjectRecord& record = *it->second;
    // A host-side object must not be handed out on a record that does not own it, because
    // unregistering could then destroy it under its holder.
    if (bNeedsKeepAlive && !record.spKeepAlive) return false;
    KeyHold* pHold = record.Find(ullKey);
    if (pHold == nullptr) return false;
    // Written only when it changes, so that steady obtains do not write the
    // record's cache line.
    if (pfnPluginCall != nullptr && record.pfnPluginCallFunc.load(std::memory_order_relaxed) != pfnPluginCall)
        record.pfnPluginCallFunc.store(pfnPluginCall, std::memory_order_relaxed);
    pHold->ullOutstanding.fetch_add(1, std::memory_order_relaxed);
    pHold->pObtains->Add();
    return true;
}

// Needs the exclusive lock. Each piece is looked up before it is created, because another thread
// may have added it after the caller's shared lookup failed.
void CPluginHost::CountObtainExclusive(ICommonPluginInterface* pObject, uint64_t ullKey,
                                       std::shared_ptr<ICommonPluginInterface> spObject,
                                       PFN_Plugin_Interface_CallFunc pfnPluginCall) {
    auto& upCounter = m_ObtainCounts[ullKey];
    if (!upCounter) upCounter = std::make_unique<CStripedCounter>();
    auto& upRecord = m_Objects[pObject];
    if (!upRecord) {
        try {
            upRecord = std::make_unique<ObjectRecord>();
        } catch (...) {
            // A new map slot starts out null. Other methods dereference the records in m_Objects
            // without a test, so an empty slot must not stay behind when the allocation fails.
            m_Objects.erase(pObject);
            throw;
        }
    }
    ObjectRecord& record = *upRecord;
    KeyHold* pHold = record.Find(ullKey);
    if (pHold == nullptr) {
        auto itPos = record.Keys.begin();
        while (itPos != record.Keys.end() && (*itPos)->ullKey < ullKey) ++itPos;
        // The insertion point keeps Keys sorted: with keys 3 and 9 present, 5 goes between them.
        // The hold stores a plain pointer to the obtain counter, which stays put when the map
        // grows because the map holds it through a unique_ptr.
        pHold = record.Keys.insert(itPos, std::make_unique<KeyHold>(ullKey, upCounter.get()))->get();
    }
    if (spObject && !record.spKeepAlive) {
        // Obtained from the table, but possibly unregistered since: then the
        // record must go with the last release, or the object would be kept
        // forever.
        auto itTable = m_Interfaces.find(ullKey);
        // The built-in command registry and event sink, when not registered in the table, are
        // marked here too. Their record goes with the last release and is built anew at the next
        // obtain, while the host's own pointer keeps the object alive.
        if (itTable == m_Interfaces.end() || itTable->second != spObject)
            record.bRetired.store(true, std::memory_order_relaxed);
        record.spKeepAlive = std::move(spObject);
    }
    if (pfnPluginCall != nullptr) record.pfnPluginCallFunc.store(pfnPluginCall, std::memory_order_relaxed);
    pHold->ullOutstanding.fetch_add(1, std::memory_order_relaxed);
    pHold->pObtains->Add();
}

// Needs the exclusive lock. When nobody holds the object, the record's reference is moved out to
// the caller, so that the object's destructor runs after unlocking and may call the host.
void CPluginHost::RetireLocked(ICommonPluginInterface* pObject,
                               std::shared_ptr<ICommonPluginInterface>* pspLastHold) noexcept {
    auto it = m_Objects.find(pObject);
    if (it == m_Objects.end()) return;
    // Releases hold the shared mode while they count down and look at
    // bRetired, so either they see it set or this sees their count.
    if (it->second->Held()) {
        // The record stays as the holders' keep-alive, and the ReleaseInterface call that brings
        // its counts to zero removes it.
        it->second->bRetired.store(true, std::memory_order_relaxed);
        return;
    }
    *pspLastHold = std::move(it->second->spKeepAlive);
    m_Objects.erase(it);
}

// Takes no lock itself: the caller must hold m_TableMutex in either mode. Null means that this
// function was not yet called under this key.
CPluginHost::CStripedCounter* CPluginHost::FindCallCounter(uint64_t ullKey, uint32_t nFuncID) const noexcept {
    auto it = m_CallCounts.find({ullKey, nFuncID});
    return it == m_CallCounts.end() ? nullptr : it->second.get();
}

void CPluginHost::CountCall(uint64_t ullKey, uint32_t nFuncID) {
    {
        std::shared_lock<std::shared_mutex> lock(m_TableMutex);
        if (CStripedCounter* pCounter = FindCallCounter(ullKey, nFuncID)) {
            pCounter->Add();
            return;
        }
    }
    // A shared lock cannot be upgraded, so it was given up first. Another thread may have created
    // the counter in between, which is why the slot is tested again.
    std::unique_lock<std::shared_mutex> lock(m_TableMutex);
    auto& upCounter = m_CallCounts[{ullKey, nFuncID}];
    if (!upCounter) upCounter = std::make_unique<CStripedCounter>();
    upCounter->Add();
}

uint64_t CPluginHost::OutstandingObtains(uint64_t ullKey) const {
    std::shared_lock<std::shared_mutex> lock(m_TableMutex);
    uint64_t ullCount = 0;
    // One key can have been answered with several objects. With two obtains of a replaced object
    // still open and one of its successor, the result is 3.
    for (const auto& entry : m_Objects)
        if (const KeyHold* pHold = entry.second->Find(ullKey))
            ullCount += pHold->ullOutstanding.load(std::memory_order_relaxed);
    return ullCount;
}

uint64_t CPluginHost::OutstandingTotal() const {
    std::shared_lock<std::shared_mutex> lock(m_TableMutex);
    uint64_t ullCount = 0;
    for (const auto& entry : m_Objects)
        for (const auto& upHold : entry.second->Keys)
            ullCount += upHold->ullOutstanding.load(std::memory_order_relaxed);
    return ullCount;
}

uint64_t CPluginHost::ObtainCount(uint64_t ullKey) const {
    std::shared_lock<std::shared_mutex> lock(m_TableMutex);
    auto it = m_ObtainCounts.find(ullKey);
    // This total only grows. After two obtains and one release it gives 2, where
    // OutstandingObtains gives 1.
    return it == m_ObtainCounts.end() || !it->second ? 0 : it->second->Sum();
}

// Includes obtains refused by a fault rule as well as keys that nobody answered.
uint64_t CPluginHost::NullObtainCount() const { return m_ullNullObtains.load(std::memory_order_relaxed); }

uint64_t CPluginHost::NullReleaseCount() const { return m_ullNullReleases.load(std::memory_order_relaxed); }

uint64_t CPluginHost::StrayReleaseCount() const { return m_ullStrayReleases.load(std::memory_order_relaxed); }

uint64_t CPluginHost::CallCount(uint64_t ullKey, uint32_t nFuncID) const {
    std::shared_lock<std::shared_mutex> lock(m_TableMutex);
    const CStripedCounter* pCounter = FindCallCounter(ullKey, nFuncID);
    return pCounter == nullptr ? 0 : pCounter->Sum();
}

// ---- host services ----

void CPluginHost::SetPatternFolder(const std::u16string& wstrFolder) {
    try {
        // The text is copied before the lock is taken, so the allocation for it neither blocks
        // readers nor leaves a half-made change.
        auto upText = std::make_unique<std::u16string>(wstrFolder);
        std::lock_guard<std::mutex> lock(m_PatternMutex);
        // Earlier texts are kept on purpose: GetPatternFolder hands out bare pointers, and a
        // plug-in may still hold one after the folder changes. Growth of the list moves the owning
        // pointers, not the strings.
        m_PatternTexts.push_back(std::move(upText));
        m_pwszPatternFolder = m_PatternTexts.back()->c_str();
    } catch (...) {
        // Out of memory: the previous answer stays.
    }
}

void CPluginHost::SetPatternFolderNull() {
    std::lock_guard<std::mutex> lock(m_PatternMutex);
    m_pwszPatternFolder = nullptr;
}

// ---- IPluginHost ----

ICommonPluginInterface* CPluginHost::GetInterface(uint64_t ullInterfaceKey) {
    try {
        std::shared_ptr<ICommonPluginInterface> spObject;
        ICommonPluginInterface* pObject = nullptr;
        PFN_Plugin_Interface_CallFunc pfnPluginCall = nullptr;
        // A refused obtain skips the lookup altogether, so pObject stays null and the attempt is
        // counted as a null obtain.
        if (!m_Faults.ShouldRefuseObtain(ullInterfaceKey)) {
            PFN_Plugin_Interface_QueryInterface pfnQuery = nullptr;
            PFN_Plugin_Interface_CallFunc pfnCall = nullptr;
            {
                std::shared_lock<std::shared_mutex> lock(m_TableMutex);
                // The table is searched first, so a registered object takes precedence over the
                // built-in registry and event sink, and over the plug-in. The plug-in is asked
                // only for keys that carry its own module ID.
                auto it = m_Interfaces.find(ullInterfaceKey);
                ICommonPluginInterface* pHostObject = nullptr;
                if (it != m_Interfaces.end())
                    pHostObject = it->second.get();
                else if (ullInterfaceKey == HOST_KEY_COMMAND_REGISTRY)
                    pHostObject = m_spCommands.get();
                else if (ullInterfaceKey == HOST_KEY_EVENT_SINK)
                    pHostObject = m_spEvents.get();
                else if (m_pfnQueryInterface != nullptr && InterfaceKeyModule(ullInterfaceKey) == m_uiPluginModuleID) {
                    pfnQuery = m_pfnQueryInterface;
                    pfnCall = m_pfnPluginCallFunc;
                }
                // The usual case: the record already keeps the object alive,
                // so neither a copy of the shared pointer nor the exclusive
                // mode is needed.
                if (pHostObject != nullptr) {
                    if (CountObtainShared(pHostObject, ullInterfaceKey, true, nullptr)) return pHostObject;
                    // The shared pointer is copied while the lock is still held. From here until
                    // the exclusive lock is taken, this copy alone may be keeping the object alive
                    // if it is unregistered meanwhile.
                    spObject = it != m_Interfaces.end() ? it->second
                                                        : (pHostObject == m_spCommands.get()
                                                               ? std::shared_ptr<ICommonPluginInterface>(m_spCommands)
                                                               : std::shared_ptr<ICommonPluginInterface>(m_spEvents));
                }
            }
            // The plug-in is asked without a host lock: its QueryInterface may
            // call back into the host.
            pObject = spObject ? spObject.get()
                               : (pfnQuery != nullptr ? pfnQuery(InterfaceKeyInterface(ullInterfaceKey)) : nullptr);
            // The call export is recorded only for objects that came from the plug-in. It stays
            // null for host objects, and CallFunc then uses their virtual method.
            pfnPluginCall = pObject != nullptr ? pfnCall : nullptr;
        }

        if (pObject == nullptr) {
            m_ullNullObtains.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
        // Only a plug-in object arrives here without spObject. If it was already obtained under
        // this key, the shared mode is enough to count it again.
        if (!spObject) {
            std::shared_lock<std::shared_mutex> lock(m_TableMutex);
            if (CountObtainShared(pObject, ullInterfaceKey, false, pfnPluginCall)) return pObject;
        }
        // The table may have changed since the lookup. CountObtainExclusive allows for this by
        // finding existing entries and checking whether the object is still registered.
        std::unique_lock<std::shared_mutex> lock(m_TableMutex);
        CountObtainExclusive(pObject, ullInterfaceKey, std::move(spObject), pfnPluginCall);
        return pObject;
    } catch (...) {
        return nullptr;
    }
}

void CPluginHost::ReleaseInterface(ICommonPluginInterface* pInterface) {
    if (pInterface == nullptr) {
        m_ullNullReleases.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    bool bDropRecord = false;
    {
        // Shared mode is enough to count down, because no record can be erased while it is held.
        // It also keeps the iterator valid for the bRetired test below.
        std::shared_lock<std::shared_mutex> lock(m_TableMutex);
        auto it = m_Objects.find(pInterface);
        bool bReleased = false;
        if (it != m_Objects.end()) {
            // The lowest held key gives back one obtain; a count another
            // thread took to zero meanwhile moves on to the next key.
            for (const auto& upHold : it->second->Keys) {
                // The caller names only the object, not the key it used. With one obtain under key
                // 3 and two under key 9, the first release empties key 3, the next two empty key
                // 9, and a fourth is counted as stray.
                uint64_t ullCount = upHold->ullOutstanding.load(std::memory_order_relaxed);
                // A failed exchange reloads ullCount, and the loop ends at 0. A plain subtraction
                // could wrap below zero when two threads release the last obtain together.
                while (ullCount != 0 && !upHold->ullOutstanding.compare_exchange_weak(ullCount, ullCount - 1,
                                                                                     std::memory_order_relaxed)) {
                }
                if (ullCount != 0) {
                    bReleased = true;
                    break;
                }
            }
        }
        if (!bReleased) {
            m_ullStrayReleases.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // This is only a first answer. The record cannot be erased under the shared lock, so the
        // work is left to the exclusive section below.
        bDropRecord = it->second->bRetired.load(std::memory_order_relaxed) && !it->second->Held();
    }
    if (!bDropRecord) return;
    // The last holder of an unregistered object destroys it here, after the
    // lock is released.
    std::shared_ptr<ICommonPluginInterface> spLastHold;
    std::unique_lock<std::shared_mutex> lock(m_TableMutex);
    auto it = m_Objects.find(pInterface);
    // Tested again because, between the two locks, another thread may have obtained the object
    // anew or already dropped the record.
    if (it != m_Objects.end() && it->second->bRetired.load(std::memory_order_relaxed) && !it->second->Held()) {
        spLastHold = std::move(it->second->spKeepAlive);
        m_Objects.erase(it);
    }
    lock.unlock();
}

int32_t CPluginHost::CallFunc(ICommonPluginInterface* pInterface, uint32_t nFuncID, void* pInput, void* pOutput) {
    if (pInterface == nullptr) return ORVA_E_FAIL;
    try {
        uint64_t ullKey = 0;
        bool bKnown = false;
        bool bCounted = false;
        PFN_Plugin_Interface_CallFunc pfnPluginCall = nullptr;
        {
            std::shared_lock<std::shared_mutex> lock(m_TableMutex);
            auto it = m_Objects.find(pInterface);
            if (it != m_Objects.end()) {
                // Calls are charged to the lowest held key, so an object held under keys 3 and 9
                // is counted, and matched against fault rules, as 3 even if the caller obtained it
                // as 9.
                if (const KeyHold* pHold = it->second->LowestHeld()) {
                    ullKey = pHold->ullKey;
                    pfnPluginCall = it->second->pfnPluginCallFunc.load(std::memory_order_relaxed);
                    bKnown = true;
                    if (CStripedCounter* pCounter = FindCallCounter(ullKey, nFuncID)) {
                        pCounter->Add();
                        bCounted = true;
                    }
                }
            }
        }
        // An object with no outstanding obtain can still be called. Its key then comes from its
        // own IDs, which are asked for without a lock because this runs the object's code.
        if (!bKnown) ullKey = MakeInterfaceKey(pInterface->GetModuleID(), pInterface->GetInterfaceID());
        // The call is counted before the fault rules are consulted, so an injected failure appears
        // in CallCount although the object is not reached.
        if (!bCounted) CountCall(ullKey, nFuncID);
        int32_t iFault = ORVA_E_FAIL;
        if (m_Faults.ShouldFailCall(ullKey, nFuncID, &iFault)) return iFault;
        // The plug-in's objects are reached through its export, as the
        // platform does, so that the export itself is exercised.
        if (pfnPluginCall != nullptr) return pfnPluginCall(pInterface, nFuncID, pInput, pOutput);
        return pInterface->CallFunc(nFuncID, pInput, pOutput);
    } catch (...) {
        return ORVA_E_FAIL;
    }
}

void CPluginHost::GetHostVersion(uint32_t* puiVersion) {
    if (puiVersion == nullptr) return;
    puiVersion[0] = HOST_VERSION_MAJOR;
    puiVersion[1] = HOST_VERSION_MINOR;
    puiVersion[2] = HOST_VERSION_BUILD;
}

int32_t CPluginHost::Reserved4() { return ORVA_E_FAIL; }
int32_t CPluginHost::Reserved5() { return ORVA_E_FAIL; }
int32_t CPluginHost::Reserved6() { return ORVA_E_FAIL; }
int32_t CPluginHost::Reserved7() { return ORVA_E_FAIL; }
int32_t CPluginHost::Reserved8() { return ORVA_E_FAIL; }

// The lock covers only the reading of the pointer. The text itself stays valid as long as the
// host, and null is answered after SetPatternFolderNull until a folder is set again.
const char16_t* CPluginHost::GetPatternFolder() {
    std::lock_guard<std::mutex> lock(m_PatternMutex);
    return m_pwszPatternFolder;
}
