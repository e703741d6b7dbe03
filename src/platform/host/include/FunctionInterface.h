// FunctionInterface.h - an ICommonPluginInterface whose CallFunc is a
// function object: the stand-in for another module's interface (a fake
// domain manager, a recording target) registered with CPluginHost.
//
// Thread-safety: the IDs are constant after construction; CallFunc calls the
// function object on the caller's thread without a lock of its own, so the
// function object synchronises whatever it shares.
#ifndef ORVA_FUNCTION_INTERFACE_H
#define ORVA_FUNCTION_INTERFACE_H

#include <cstdint>
#include <functional>
#include <utility>

#include "ICommonPluginInterface.h"

class CFunctionInterface final : public ICommonPluginInterface {
public:
    using CallFunction = std::function<int32_t(uint32_t nFuncID, void* pInput, void* pOutput)>;

    // A null function object makes CallFunc answer 0xE0FF0001.
    CFunctionInterface(uint32_t uiModuleID, uint32_t uiInterfaceID, CallFunction fnCall)
        : m_uiModuleID(uiModuleID), m_uiInterfaceID(uiInterfaceID), m_fnCall(std::move(fnCall)) {}
    ~CFunctionInterface() override = default;
    CFunctionInterface(const CFunctionInterface&) = delete;
    CFunctionInterface& operator=(const CFunctionInterface&) = delete;

    uint32_t GetModuleID() override { return m_uiModuleID; }
    uint32_t GetInterfaceID() override { return m_uiInterfaceID; }
    // Writes 1, 0, 0 when not null.
    void GetVersion(uint32_t* puiVersion) override {
        if (puiVersion == nullptr) return;
        puiVersion[0] = 1;
        puiVersion[1] = 0;
        puiVersion[2] = 0;
    }
    // The function object's result; 0xE0FF0001 when it is null or throws.
    [[nodiscard]] int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) override {
        if (!m_fnCall) return static_cast<int32_t>(0xE0FF0001);
        try {
            return m_fnCall(nFuncID, pInput, pOutput);
        } catch (...) {
            return static_cast<int32_t>(0xE0FF0001);
        }
    }

private:
    const uint32_t m_uiModuleID;
    const uint32_t m_uiInterfaceID;
    const CallFunction m_fnCall;
};

#endif // ORVA_FUNCTION_INTERFACE_H
