// PluginHost.cpp - the host framework: interface table, obtain accounting,
// call delivery with fault injection, the plug-in's lifecycle.
#include "PluginHost.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "OrvaResult.h"

namespace {

// Strict UTF-8 to UTF-16: false on any malformed sequence (overlong forms,
// surrogate code points, values past U+10FFFF, truncated sequences).
bool Utf8ToUtf16(const std::string& strText, std::u16string* pwstrOut) {
    std::u16string wstr;
    size_t i = 0;
    const size_t n = strText.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(strText[i]);
        uint32_t uiCode = 0;
        size_t uiExtra = 0;
        uint32_t uiMin = 0;
        if (b0 < 0x80) {
            uiCode = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            uiCode = b0 & 0x1F, uiExtra = 1, uiMin = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            uiCode = b0 & 0x0F, uiExtra = 2, uiMin = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            uiCode = b0 & 0x07, uiExtra = 3, uiMin = 0x10000;
        } else {
            return false;
        }
        if (uiExtra > n - i - 1) return false;
        for (size_t k = 1; k <= uiExtra; ++k) {
            const auto b = static_cast<unsigned char>(strText[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            uiCode = (uiCode << 6) | (b & 0x3F);
        }
        if (uiExtra > 0 && uiCode < uiMin) return false;
        if (uiCode > 0x10FFFF || (uiCode >= 0xD800 && uiCode <= 0xDFFF)) return false;
        if (uiCode >= 0x10000) {
            uiCode -= 0x10000;
            wstr.push_back(static_cast<char16_t>(0xD800 + (uiCode >> 10)));
            wstr.push_back(static_cast<char16_t>(0xDC00 + (uiCode & 0x3FF)));
        } else {
            wstr.push_back(static_cast<char16_t>(uiCode));
        }
        i += uiExtra + 1;
    }
    *pwstrOut = std::move(wstr);
    return true;
}

// ORVA_PATTERN_DIR, else the working folder, else the empty text.
std::u16string InitialPatternFolder() {
    std::u16string wstrFolder;
    const char* pszEnv = std::getenv(HOST_ENV_PATTERN_DIR);
    if (pszEnv != nullptr && Utf8ToUtf16(pszEnv, &wstrFolder)) return wstrFolder;
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec && Utf8ToUtf16(cwd.string(), &wstrFolder)) return wstrFolder;
    return std::u16string();
}

} // namespace

CPluginHost::CPluginHost()
    : m_spCommands(std::make_shared<CCommandRegistry>(this)), m_spEvents(std::make_shared<CEventSink>()) {
    SetPatternFolder(InitialPatternFolder());
}

CPluginHost::~CPluginHost() { UnloadPlugin(); }

// ---- plug-in library ----

int32_t CPluginHost::LoadPlugin(const std::string& strPath) {
    int32_t iRetCode = m_Library.Load(strPath);
    if (OrvaFailed(iRetCode)) return iRetCode;
    uint32_t uiModuleID = 0;
    try {
        uiModuleID = m_Library.Exports().pfnGetModuleID();
    } catch (...) {
        uiModuleID = 0;
    }
    std::unique_lock<std::shared_mutex> lock(m_TableMutex);
    m_pfnQueryInterface = m_Library.Exports().pfnQueryInterface;
    m_pfnPluginCallFunc = m_Library.Exports().pfnCallFunc;
    m_uiPluginModuleID = uiModuleID;
    return ORVA_S_OK;
}

void CPluginHost::UnloadPlugin() {
    if (!m_Library.IsLoaded()) return;
    Stop(nullptr);
    {
        std::unique_lock<std::shared_mutex> lock(m_TableMutex);
        m_pfnQueryInterface = nullptr;
        m_pfnPluginCallFunc = nullptr;
        m_uiPluginModuleID = 0;
    }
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
    if (m_bInitializeCalled) return ORVA_E_REFUSED;

    int32_t iFirstFailure = ORVA_S_OK;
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
    if (uiNotifyID == HOST_NOTIFY_REGISTER_MANAGERS) m_bManagersRegistered = true;
    if (uiNotifyID == HOST_NOTIFY_UNREGISTER_MANAGERS) m_bManagersRegistered = false;
    try {
        if (pReply != nullptr) return m_Library.Exports().pfnOnNotify(uiNotifyID, pArg, pReply);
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
    std::shared_ptr<ICommonPluginInterface> spReplaced; // its destructor runs outside the lock
    try {
        std::unique_lock<std::shared_mutex> lock(m_TableMutex);
        auto& slot = m_Interfaces[MakeInterfaceKey(uiModuleID, uiInterfaceID)];
        spReplaced = std::move(slot);
        slot = std::move(spInterface);
    } catch (...) {
        return ORVA_E_OUT_OF_MEMORY;
    }
    return ORVA_S_OK;
}

int32_t CPluginHost::RegisterInterface(uint32_t uiModuleID, uint32_t uiInterfaceID,
                                       ICommonPluginInterface* pInterface) {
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
    std::shared_ptr<ICommonPluginInterface> spRemoved; // its destructor runs outside the lock
    std::unique_lock<std::shared_mutex> lock(m_TableMutex);
    auto it = m_Interfaces.find(MakeInterfaceKey(uiModuleID, uiInterfaceID));
    if (it == m_Interfaces.end()) return ORVA_E_FAIL;
    spRemoved = std::move(it->second);
    m_Interfaces.erase(it);
    lock.unlock();
    return ORVA_S_OK;
}

// ---- accounting ----

uint64_t CPluginHost::OutstandingObtains(uint64_t ullKey) const {
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    uint64_t ullCount = 0;
    for (const auto& entry : m_Outstanding) {
        auto it = entry.second.Keys.find(ullKey);
        if (it != entry.second.Keys.end()) ullCount += it->second;
    }
    return ullCount;
}

uint64_t CPluginHost::OutstandingTotal() const {
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    uint64_t ullCount = 0;
    for (const auto& entry : m_Outstanding)
        for (const auto& key : entry.second.Keys) ullCount += key.second;
    return ullCount;
}

uint64_t CPluginHost::ObtainCount(uint64_t ullKey) const {
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    auto it = m_ObtainCounts.find(ullKey);
    return it == m_ObtainCounts.end() ? 0 : it->second;
}

uint64_t CPluginHost::NullObtainCount() const {
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    return m_ullNullObtains;
}

uint64_t CPluginHost::NullReleaseCount() const {
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    return m_ullNullReleases;
}

uint64_t CPluginHost::StrayReleaseCount() const {
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    return m_ullStrayReleases;
}

uint64_t CPluginHost::CallCount(uint64_t ullKey, uint32_t nFuncID) const {
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    auto it = m_CallCounts.find({ullKey, nFuncID});
    return it == m_CallCounts.end() ? 0 : it->second;
}

// ---- host services ----

void CPluginHost::SetPatternFolder(const std::u16string& wstrFolder) {
    try {
        auto upText = std::make_unique<std::u16string>(wstrFolder);
        std::lock_guard<std::mutex> lock(m_PatternMutex);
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
        if (!m_Faults.ShouldRefuseObtain(ullInterfaceKey)) {
            PFN_Plugin_Interface_QueryInterface pfnQuery = nullptr;
            PFN_Plugin_Interface_CallFunc pfnCall = nullptr;
            {
                std::shared_lock<std::shared_mutex> lock(m_TableMutex);
                auto it = m_Interfaces.find(ullInterfaceKey);
                if (it != m_Interfaces.end())
                    spObject = it->second;
                else if (ullInterfaceKey == HOST_KEY_COMMAND_REGISTRY)
                    spObject = m_spCommands;
                else if (ullInterfaceKey == HOST_KEY_EVENT_SINK)
                    spObject = m_spEvents;
                else if (m_pfnQueryInterface != nullptr && InterfaceKeyModule(ullInterfaceKey) == m_uiPluginModuleID) {
                    pfnQuery = m_pfnQueryInterface;
                    pfnCall = m_pfnPluginCallFunc;
                }
            }
            // The plug-in is asked without a host lock: its QueryInterface may
            // call back into the host.
            pObject = spObject ? spObject.get()
                               : (pfnQuery != nullptr ? pfnQuery(InterfaceKeyInterface(ullInterfaceKey)) : nullptr);
            pfnPluginCall = pObject != nullptr ? pfnCall : nullptr;
        }

        std::lock_guard<std::mutex> lock(m_StatsMutex);
        if (pObject == nullptr) {
            ++m_ullNullObtains;
            return nullptr;
        }
        OutstandingEntry& entry = m_Outstanding[pObject];
        ++entry.Keys[ullInterfaceKey];
        if (!entry.spKeepAlive && spObject) entry.spKeepAlive = std::move(spObject);
        if (pfnPluginCall != nullptr) entry.pfnPluginCallFunc = pfnPluginCall;
        ++m_ObtainCounts[ullInterfaceKey];
        return pObject;
    } catch (...) {
        return nullptr;
    }
}

void CPluginHost::ReleaseInterface(ICommonPluginInterface* pInterface) {
    // The last holder of an unregistered object destroys it here, after the
    // lock is released.
    std::shared_ptr<ICommonPluginInterface> spLastHold;
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    if (pInterface == nullptr) {
        ++m_ullNullReleases;
        return;
    }
    auto it = m_Outstanding.find(pInterface);
    if (it == m_Outstanding.end()) {
        ++m_ullStrayReleases;
        return;
    }
    auto& keys = it->second.Keys;
    auto itKey = keys.begin();
    if (--itKey->second == 0) keys.erase(itKey);
    if (keys.empty()) {
        spLastHold = std::move(it->second.spKeepAlive);
        m_Outstanding.erase(it);
    }
}

int32_t CPluginHost::CallFunc(ICommonPluginInterface* pInterface, uint32_t nFuncID, void* pInput, void* pOutput) {
    if (pInterface == nullptr) return ORVA_E_FAIL;
    try {
        uint64_t ullKey = 0;
        bool bKnown = false;
        PFN_Plugin_Interface_CallFunc pfnPluginCall = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_StatsMutex);
            auto it = m_Outstanding.find(pInterface);
            if (it != m_Outstanding.end() && !it->second.Keys.empty()) {
                ullKey = it->second.Keys.begin()->first;
                pfnPluginCall = it->second.pfnPluginCallFunc;
                bKnown = true;
            }
        }
        if (!bKnown) ullKey = MakeInterfaceKey(pInterface->GetModuleID(), pInterface->GetInterfaceID());
        {
            std::lock_guard<std::mutex> lock(m_StatsMutex);
            ++m_CallCounts[{ullKey, nFuncID}];
        }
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

const char16_t* CPluginHost::GetPatternFolder() {
    std::lock_guard<std::mutex> lock(m_PatternMutex);
    return m_pwszPatternFolder;
}
