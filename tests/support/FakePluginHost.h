// FakePluginHost.h - a small IPluginHost stand-in and programmable managers
// for the unit tests of the repository core and the command dispatch.
//
// FakePluginHost hands out the interfaces registered with Add, counts every
// obtain and release (so tests can prove each obtain is released once), can
// refuse chosen keys or chosen obtain attempts, and records every CallFunc.
// FakeManager answers each function ID with a programmed result and records
// what it was called with. Both are safe for concurrent use.
#ifndef ORVA_TEST_FAKE_PLUGIN_HOST_H
#define ORVA_TEST_FAKE_PLUGIN_HOST_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ICommonPluginInterface.h"
#include "IPluginHost.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"

// Stands in for a plug-in host and its managers in memory, so a test can drive code that obtains,
// calls and releases interfaces and then inspect the traffic. A test registers an object under a
// module and interface pair, and the code under test obtains it by the key made from that pair. A
// call through the host is logged there and forwarded to the object, where FakeManager logs it
// again and picks the answer. Each class guards its state with its own mutex and lets go of it
// before calling out. The free functions at the end turn message fields into plain values for
// comparison.
struct FakeCall {
    uint64_t ullKey;
    uint32_t nFuncID;
    // Both pointers are kept as passed, without the data behind them. After the call they are good
    // for comparing addresses; to look at the data, use a FakeManager hook, which runs while the
    // call is in progress.
    void* pInput;
    void* pOutput;
};

class FakePluginHost : public IPluginHost {
public:
    void Add(uint32_t uiModule, uint32_t uiInterface, ICommonPluginInterface* pInterface) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A second Add for the same pair replaces the first. The pointer is borrowed and never
        // deleted here, so the object must outlive its use through the host.
        m_Interfaces[MakeInterfaceKey(uiModule, uiInterface)] = pInterface;
    }
    void Remove(uint32_t uiModule, uint32_t uiInterface) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Interfaces.erase(MakeInterfaceKey(uiModule, uiInterface));
    }
    // Every obtain of the key answers null.
    void Refuse(uint32_t uiModule, uint32_t uiInterface) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Refused.insert(MakeInterfaceKey(uiModule, uiInterface));
    }
    // Only the uiNth obtain of the key from now (1 = the next) answers null.
    void RefuseNth(uint32_t uiModule, uint32_t uiInterface, uint32_t uiNth) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        uint64_t ullKey = MakeInterfaceKey(uiModule, uiInterface);
        // Stored as an absolute attempt number: after two obtains, uiNth 1 stores 3, which the
        // next GetInterface reaches. An uiNth of 0 names an attempt already past and refuses
        // nothing.
        m_RefuseAt[ullKey].insert(m_Obtains[ullKey] + uiNth);
    }

    ICommonPluginInterface* GetInterface(uint64_t ullKey) override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Counted before any check, so refused and unregistered obtains use up attempt numbers
        // too.
        uint32_t uiAttempt = ++m_Obtains[ullKey];
        ++m_uiGetCount;
        if (m_Refused.count(ullKey) != 0) return nullptr;
        auto itAt = m_RefuseAt.find(ullKey);
        if (itAt != m_RefuseAt.end() && itAt->second.count(uiAttempt) != 0) return nullptr;
        auto it = m_Interfaces.find(ullKey);
        if (it == m_Interfaces.end()) return nullptr;
        // The balance is kept per object, not per key, so an object registered under two keys has
        // one shared count.
        ++m_Outstanding[it->second];
        return it->second;
    }
    void ReleaseInterface(ICommonPluginInterface* pInterface) override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_uiReleaseCount;
        // A null release still raises the total above, which pairs it with an obtain that answered
        // null. Releasing an object too often drives its balance below zero.
        if (pInterface != nullptr) --m_Outstanding[pInterface];
    }
    int32_t CallFunc(ICommonPluginInterface* pInterface, uint32_t nFuncID, void* pInput, void* pOutput) override {
        // A null interface is answered before logging, so such a call does not show up in Calls.
        if (pInterface == nullptr) return static_cast<int32_t>(0xE0FF0001);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            uint64_t ullKey = 0;
            // The key is looked up from the object. If it is registered under several keys, the
            // highest one is logged; if it has been removed, 0 is.
            for (const auto& entry : m_Interfaces)
                if (entry.second == pInterface) ullKey = entry.first;
            m_Calls.push_back(FakeCall{ullKey, nFuncID, pInput, pOutput});
        }
        // Runs after the lock's scope has ended, so the called object may use this host again
        // without blocking on the mutex.
        return pInterface->CallFunc(nFuncID, pInput, pOutput);
    }
    void GetHostVersion(uint32_t* puiVersion) override {
        if (puiVersion != nullptr) puiVersion[0] = puiVersion[1] = puiVersion[2] = 1;
    }
    int32_t Reserved4() override { return static_cast<int32_t>(0xE0FF0001); }
    int32_t Reserved5() override { return static_cast<int32_t>(0xE0FF0001); }
    int32_t Reserved6() override { return static_cast<int32_t>(0xE0FF0001); }
    int32_t Reserved7() override { return static_cast<int32_t>(0xE0FF0001); }
    int32_t Reserved8() override { return static_cast<int32_t>(0xE0FF0001); }
    const char16_t* GetPatternFolder() override { return nullptr; }

    std::vector<FakeCall> Calls() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    // Calls made to one key, in order.
    std::vector<uint32_t> FuncsCalledOn(uint32_t uiModule, uint32_t uiInterface) const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<uint32_t> vec;
        for (const FakeCall& call : m_Calls)
            if (call.ullKey == MakeInterfaceKey(uiModule, uiInterface)) vec.push_back(call.nFuncID);
        return vec;
    }
    // Empties the call log only; obtain and release counts and attempt numbers carry on.
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.clear();
    }
    uint32_t GetCount() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_uiGetCount;
    }
    uint32_t ReleaseCount() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_uiReleaseCount;
    }
    // true when every interface handed out has been released again.
    bool AllReleased() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Equal totals are not enough: obtaining A and releasing B gives 1 and 1, but balances of
        // 1 and -1. The totals below add the null obtains and releases, which have no balance
        // entry, so a refused obtain also needs its null release.
        for (const auto& entry : m_Outstanding)
            if (entry.second != 0) return false;
        return m_uiGetCount == m_uiReleaseCount;
    }

private:
    mutable std::mutex m_Mutex;
    std::map<uint64_t, ICommonPluginInterface*> m_Interfaces;
    std::set<uint64_t> m_Refused;
    std::map<uint64_t, std::set<uint32_t>> m_RefuseAt;
    std::map<uint64_t, uint32_t> m_Obtains;
    std::map<ICommonPluginInterface*, int> m_Outstanding;
    std::vector<FakeCall> m_Calls;
    uint32_t m_uiGetCount = 0;
    uint32_t m_uiReleaseCount = 0;
};

// A domain manager (or any host interface) with programmed answers.
class FakeManager : public ICommonPluginInterface {
public:
    // Called for each CallFunc before the programmed answer is returned.
    using Hook = std::function<void(uint32_t nFuncID, void* pInput, void* pOutput)>;

    FakeManager(uint32_t uiModule = 5, uint32_t uiInterface = 99) : m_uiModule(uiModule), m_uiInterface(uiInterface) {}
    FakeManager(const FakeManager&) = delete;
    FakeManager& operator=(const FakeManager&) = delete;

    uint32_t GetModuleID() override { return m_uiModule; }
    uint32_t GetInterfaceID() override { return m_uiInterface; }
    void GetVersion(uint32_t* puiVersion) override {
        if (puiVersion != nullptr) puiVersion[0] = puiVersion[1] = puiVersion[2] = 0;
    }
    int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) override {
        Hook hook;
        int32_t iResult;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // The key is 0 because the object is not told which key it was obtained by; only the
            // host's log has it.
            m_Calls.push_back(FakeCall{0, nFuncID, pInput, pOutput});
            auto it = m_Results.find(nFuncID);
            iResult = it == m_Results.end() ? m_iDefault : it->second;
            // Answer and hook are both copied under the lock. A hook that calls Answer for the
            // same function therefore changes later calls, not this one.
            hook = m_Hook;
        }
        // Called without the lock, so the hook may use this manager's own methods. Concurrent
        // calls can run it at the same time, so state it shares needs its own guard.
        if (hook) hook(nFuncID, pInput, pOutput);
        return iResult;
    }

    void Answer(uint32_t nFuncID, int32_t iResult) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Results[nFuncID] = iResult;
    }
    void AnswerDefault(int32_t iResult) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_iDefault = iResult;
    }
    // An empty hook switches the hook off.
    void SetHook(Hook hook) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Hook = std::move(hook);
    }
    std::vector<uint32_t> Funcs() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<uint32_t> vec;
        for (const FakeCall& call : m_Calls) vec.push_back(call.nFuncID);
        return vec;
    }
    std::vector<FakeCall> Calls() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    size_t CallCount() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls.size();
    }

private:
    uint32_t m_uiModule;
    uint32_t m_uiInterface;
    mutable std::mutex m_Mutex;
    std::map<uint32_t, int32_t> m_Results;
    int32_t m_iDefault = 0x20FF0000;
    Hook m_Hook;
    std::vector<FakeCall> m_Calls;
};

// Message helpers for tests: a wrapper owning a new message of a name.
inline void CreateMessage(ORVA_DataHandleWrapper& wrapper, uint32_t uiNameID) {
    ORVA_Msg_CreateDataHandle(uiNameID, &wrapper.m_hData);
}
inline uint32_t MessageName(MsgDataHandle hMsg) {
    // Returned unchanged if the read writes no name.
    uint32_t uiName = 0xFFFFFFFF;
    ORVA_Msg_GetNameID(hMsg, &uiName);
    return uiName;
}
inline uint32_t FieldCount(MsgDataHandle hMsg, uint32_t uiFieldID) {
    uint32_t uiCount = 0;
    ORVA_Msg_GetSizeOf(hMsg, uiFieldID, &uiCount);
    return uiCount;
}
// The signed values of a field in order (fails the read of other kinds).
inline std::vector<int32_t> Int32Values(MsgDataHandle hMsg, uint32_t uiFieldID) {
    std::vector<int32_t> vec;
    for (uint32_t i = 0; i < FieldCount(hMsg, uiFieldID); ++i) {
        int32_t iValue = 0;
        // One failed read drops the values already collected, so an empty result means either an
        // empty field or one that could not be read.
        if (ORVA_Msg_GetInt32At(hMsg, uiFieldID, i, &iValue) < 0) return {};
        vec.push_back(iValue);
    }
    return vec;
}
inline std::vector<uint32_t> UInt32Values(MsgDataHandle hMsg, uint32_t uiFieldID) {
    std::vector<uint32_t> vec;
    for (uint32_t i = 0; i < FieldCount(hMsg, uiFieldID); ++i) {
        uint32_t uiValue = 0;
        if (ORVA_Msg_GetUInt32At(hMsg, uiFieldID, i, &uiValue) < 0) return {};
        vec.push_back(uiValue);
    }
    return vec;
}
inline std::u16string WStringValue(MsgDataHandle hMsg, uint32_t uiFieldID, uint32_t uiIndex = 0) {
    uint32_t uiLength = 0;
    // The first call has no buffer and only asks for the length.
    if (ORVA_Msg_GetWStringAt(hMsg, uiFieldID, uiIndex, nullptr, 0, &uiLength) < 0) return u"<absent>";
    // The length is taken without the terminator: for 3 units the buffer holds 4, and the resize
    // cuts it back to 3.
    std::u16string wstr(uiLength + 1, u'\0');
    ORVA_Msg_GetWStringAt(hMsg, uiFieldID, uiIndex, &wstr[0], uiLength + 1, &uiLength);
    wstr.resize(uiLength);
    return wstr;
}

#endif // ORVA_TEST_FAKE_PLUGIN_HOST_H
