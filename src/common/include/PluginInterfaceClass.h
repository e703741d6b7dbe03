// PluginInterfaceClass.h - scoped obtain-call-release holder for host calls.
//
// The constructor obtains the interface from the host (when the host pointer
// is not null); the destructor releases it whenever the host pointer is not
// null, also when GetInterface answered null. CallFunc goes through the host
// and only when both host and interface are present. One holder per call
// site and thread; not copyable.
#ifndef ORVA_PLUGIN_INTERFACE_CLASS_H
#define ORVA_PLUGIN_INTERFACE_CLASS_H

#include <cstdint>

#include "IPluginHost.h"

class PluginInterfaceClass {
public:
    PluginInterfaceClass(IPluginHost* pHost, uint32_t uiModuleID, uint32_t uiInterfaceID)
        : m_pHost(pHost), m_pInterface(nullptr), m_bValid(false),
          m_ullKey(MakeInterfaceKey(uiModuleID, uiInterfaceID)) {
        if (m_pHost != nullptr) {
            m_pInterface = m_pHost->GetInterface(m_ullKey);
            m_bValid = m_pInterface != nullptr;
        }
    }
    ~PluginInterfaceClass() {
        if (m_pHost != nullptr) m_pHost->ReleaseInterface(m_pInterface);
    }
    PluginInterfaceClass(const PluginInterfaceClass&) = delete;
    PluginInterfaceClass& operator=(const PluginInterfaceClass&) = delete;

    // true when host and interface are both present.
    [[nodiscard]] bool IsValid() const { return m_bValid; }
    ICommonPluginInterface* Get() const { return m_pInterface; }
    uint64_t Key() const { return m_ullKey; }

    // The host's CallFunc on the held interface. REQUIRES: IsValid(); without
    // an interface the answer is 0xE0FF0001 and nothing is called.
    [[nodiscard]] int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) {
        if (!m_bValid) return static_cast<int32_t>(0xE0FF0001);
        return m_pHost->CallFunc(m_pInterface, nFuncID, pInput, pOutput);
    }

private:
    IPluginHost* m_pHost;
    ICommonPluginInterface* m_pInterface;
    bool m_bValid;
    uint64_t m_ullKey;
};

#endif // ORVA_PLUGIN_INTERFACE_CLASS_H
