// FakePlugin.cpp - a small plug-in library for the host's tests: the ten
// exports with C linkage, recording what it was asked (FakePluginControl.h).
// Built once complete and once without Plugin_Interface_CallFunc
// (FAKE_PLUGIN_OMIT_CALLFUNC) to test a missing export.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "FakePluginControl.h"
#include "ICommonPluginInterface.h"
#include "IPluginHost.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "PluginInterfaceClass.h"

// Acts as a loadable plug-in that notes what the host asks of it and lets a test choose the
// answers. Initialize stores the host pointer, SendCommandList uses it to announce and withdraw
// commands through the host's registry, and Uninitialize drops it. Commands end at the one
// g_CommandObject, which notes the request and builds a reply. Lifecycle steps, notifications and
// commands work out a default result first and let Override replace it last, so their side effects
// happen even when a test forces a failure. Default visibility and C linkage let dlsym find the
// exports by their plain names.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kOk = 0x20FF0000;
// The literal is above INT32_MAX, so the cast turns it into a negative int32_t, while kOk stays
// positive.
constexpr int32_t kFail = static_cast<int32_t>(0xE0FF0001);

std::mutex g_Mutex;                       // guards every g_ member below
std::string g_strCalls;
bool g_abOverride[FAKE_STEP_COUNT] = {};
int32_t g_aiResult[FAKE_STEP_COUNT] = {};
FakeRequestSeen g_LastRequest = {};
IPluginHost* g_pHost = nullptr;
std::atomic<bool> g_bInitialized{false};  // read by QueryInterface on any thread

void Record(const std::string& strCall) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (!g_strCalls.empty()) g_strCalls += ",";
    g_strCalls += strCall;
}

// Leaves *piResult alone when no override is set, so callers load their default first and can
// ignore the return value. uiStep is not range-checked here; callers pass EFakeStep constants
// below FAKE_STEP_COUNT.
bool Override(uint32_t uiStep, int32_t* piResult) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (!g_abOverride[uiStep]) return false;
    *piResult = g_aiResult[uiStep];
    return true;
}

// Copies the pointer out so that g_Mutex is free again before the host is called; a host calling
// back into a recording export would otherwise block on the same mutex.
IPluginHost* Host() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_pHost;
}

// Announces or withdraws command IDs of (5, 52) the way the repository does.
int32_t SendCommandList(uint32_t nFuncID, const int32_t* piIDs, size_t uiCount) {
    IPluginHost* pHost = Host();
    if (pHost == nullptr) return kFail;
    ORVA_DataHandleWrapper message;
    if (ORVA_Msg_CreateDataHandle(0, &message.m_hData) < 0) return kFail;
    // Each put adds one more value to the same field, so three IDs become three values of 0x2012C,
    // followed by one module ID and one interface ID.
    for (size_t i = 0; i < uiCount; ++i) ORVA_Msg_PutInt32(message.m_hData, 0x2012C, piIDs[i]);
    ORVA_Msg_PutInt32(message.m_hData, 0x207D1, 5);
    ORVA_Msg_PutInt32(message.m_hData, 0x207D2, 52);
    PluginInterfaceClass registry(pHost, 2, 21);
    if (!registry.IsValid()) return kFail;
    return registry.CallFunc(nFuncID, &message, nullptr);
}

class CFakeCommandObject final : public ICommonPluginInterface {
public:
    uint32_t GetModuleID() override { return 5; }
    uint32_t GetInterfaceID() override { return 52; }
    void GetVersion(uint32_t* puiVersion) override {
        if (puiVersion == nullptr) return;
        puiVersion[0] = 6;
        puiVersion[1] = 6;
        puiVersion[2] = 6743;
    }
    int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) override {
        if (pInput == nullptr || pOutput == nullptr) return kFail;
        const auto* pRequest = static_cast<const ORVA_CommandRequest*>(pInput);
        auto* pReply = static_cast<ORVA_CommandReply*>(pOutput);
        {
            // The lock must end with this block: Override below takes g_Mutex again, and
            // std::mutex is not recursive.
            std::lock_guard<std::mutex> lock(g_Mutex);
            g_LastRequest.nFuncID = nFuncID;
            std::memcpy(g_LastRequest.szContextID, pRequest->context.szContextID, sizeof(g_LastRequest.szContextID));
            g_LastRequest.uiNumber1 = pRequest->context.uiNumber1;
            g_LastRequest.uiCommandID = pRequest->uiCommandID;
            // Only the handle value is kept, not a duplicate, so it is of no use for reading the
            // message once the sender has destroyed its request.
            g_LastRequest.hRequest = pRequest->hRequest;
            ++g_LastRequest.uiCalls;
        }
        MsgDataHandle hReply{};
        if (ORVA_Msg_CreateDataHandle(0x70001, &hReply) < 0) return kFail;
        ORVA_Msg_PutUInt32(hReply, 1, pRequest->uiCommandID);
        pReply->uiNameID = 0x70001;
        // The reply message now belongs to the caller, who has to destroy it. This holds for a
        // forced failure too, since Override runs after the reply is filled.
        pReply->hReply = hReply;
        int32_t iResult = kOk;
        Override(FAKE_STEP_COMMAND, &iResult);
        return iResult;
    }
};

CFakeCommandObject g_CommandObject;

std::string Hex(uint32_t uiValue) {
    // The longest text is "0x" plus 8 digits and the terminator, 11 bytes.
    char szBuffer[16];
    std::snprintf(szBuffer, sizeof(szBuffer), "0x%x", uiValue);
    return szBuffer;
}

} // namespace

FAKE_EXPORT int32_t Plugin_Interface_Initialize(IPluginHost* pHost) {
    Record("Initialize");
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_pHost = pHost;
    }
    // Set once the host pointer is stored and before the override, so QueryInterface hands out the
    // object even when a test forces Initialize to report a failure.
    g_bInitialized = true;
    int32_t iResult = 0x20160001;
    Override(FAKE_STEP_INITIALIZE, &iResult);
    return iResult;
}

FAKE_EXPORT int32_t Plugin_Interface_PostInitialize() {
    Record("PostInitialize");
    static const int32_t aiIDs[] = {0x2012, 0x2011, 0x2003};
    int32_t iResult = SendCommandList(0x3713, aiIDs, 3);
    Override(FAKE_STEP_POST_INITIALIZE, &iResult);
    return iResult;
}

FAKE_EXPORT int32_t Plugin_Interface_PreUninitialize() {
    Record("PreUninitialize");
    // One ID fewer than was announced: 0x2003 is left for the host to deal with.
    static const int32_t aiIDs[] = {0x2012, 0x2011};
    int32_t iResult = SendCommandList(0x3714, aiIDs, 2);
    Override(FAKE_STEP_PRE_UNINITIALIZE, &iResult);
    return iResult;
}

FAKE_EXPORT int32_t Plugin_Interface_Uninitialize() {
    Record("Uninitialize");
    // Cleared first, so QueryInterface stops handing out the object before the host pointer goes.
    g_bInitialized = false;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_pHost = nullptr;
    }
    int32_t iResult = kOk;
    Override(FAKE_STEP_UNINITIALIZE, &iResult);
    return iResult;
}

FAKE_EXPORT int32_t Plugin_Interface_OnNotify(uint32_t uiNotifyID, void* /*pArg*/, ORVA_DataHandleWrapper* pReply) {
    Record("OnNotify(" + Hex(uiNotifyID) + (pReply == nullptr ? ",null reply)" : ")"));
    int32_t iResult = (uiNotifyID == 0x12171 || uiNotifyID == 0x12172) ? kOk : static_cast<int32_t>(0xE0FF0002);
    // This query succeeds only with a reply to write to. With a null reply, 0x100D is recorded as
    // "OnNotify(0x100d,null reply)" and keeps the 0xE0FF0002 default.
    if (uiNotifyID == 0x100D && pReply != nullptr) {
        ORVA_Msg_PutUInt32(pReply->m_hData, 1, 5);
        iResult = kOk;
    }
    Override(FAKE_STEP_NOTIFY, &iResult);
    return iResult;
}

FAKE_EXPORT ICommonPluginInterface* Plugin_Interface_QueryInterface(uint32_t uiInterfaceID) {
    // Answers without adding to the call record. The object is static, so the caller gets a plain
    // pointer it must not delete, valid while the library stays loaded.
    if (uiInterfaceID == 52 && g_bInitialized) return &g_CommandObject;
    return nullptr;
}

FAKE_EXPORT void Plugin_Interface_Release() { Record("Release"); }

FAKE_EXPORT uint32_t Plugin_Interface_GetModuleID() { return 5; }

FAKE_EXPORT void Plugin_Interface_GetModuleVersion(uint32_t* puiVersion) { g_CommandObject.GetVersion(puiVersion); }

#ifndef FAKE_PLUGIN_OMIT_CALLFUNC
FAKE_EXPORT int32_t Plugin_Interface_CallFunc(ICommonPluginInterface* pObject, uint32_t nFuncID, void* pInput,
                                              void* pOutput) {
    {
        // Counted before the null check and apart from uiCalls, so a test can tell calls made
        // through this export from direct ones. The lock is dropped before forwarding because the
        // object's CallFunc takes it as well.
        std::lock_guard<std::mutex> lock(g_Mutex);
        ++g_LastRequest.uiExportCalls;
    }
    if (pObject == nullptr) return kFail;
    return pObject->CallFunc(nFuncID, pInput, pOutput);
}
#endif

// ---- controls ----

FAKE_EXPORT void FakePlugin_Reset() {
    // The host pointer and the initialised flag are kept, so a test can reset in the middle of the
    // plug-in's life. Old values in g_aiResult do no harm, as they are read only while their
    // override flag is set.
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_strCalls.clear();
    for (uint32_t i = 0; i < FAKE_STEP_COUNT; ++i) g_abOverride[i] = false;
    g_LastRequest = FakeRequestSeen{};
}

FAKE_EXPORT void FakePlugin_SetResult(uint32_t uiStep, int32_t iResult) {
    if (uiStep >= FAKE_STEP_COUNT) return;
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_abOverride[uiStep] = true;
    g_aiResult[uiStep] = iResult;
}

FAKE_EXPORT uint32_t FakePlugin_GetCalls(char* pszBuffer, uint32_t uiBufferSize) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (pszBuffer != nullptr && uiBufferSize > 0) {
        // One byte is reserved for the terminator; the size check above keeps the subtraction from
        // wrapping. With "Initialize" recorded and a buffer of 5, "Init" is copied and 10
        // returned, so a result not below the buffer size means the text was cut.
        size_t uiCopy = std::min<size_t>(g_strCalls.size(), uiBufferSize - 1);
        std::memcpy(pszBuffer, g_strCalls.data(), uiCopy);
        pszBuffer[uiCopy] = '\0';
    }
    return static_cast<uint32_t>(g_strCalls.size());
}

FAKE_EXPORT void FakePlugin_GetLastRequest(FakeRequestSeen* pSeen) {
    if (pSeen == nullptr) return;
    std::lock_guard<std::mutex> lock(g_Mutex);
    *pSeen = g_LastRequest;
}

FAKE_EXPORT void* FakePlugin_Host() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_pHost;
}
