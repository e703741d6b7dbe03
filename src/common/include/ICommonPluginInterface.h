// ICommonPluginInterface.h - base of every interface object handed between
// the host framework and its plug-ins.
//
// Slot order (part of the binary interface with the host): destructor,
// GetModuleID, GetInterfaceID, GetVersion, CallFunc. Derived interfaces add
// slots after these. CallFunc's input and output are untyped; which record
// they point to depends on the function ID. No exception leaves CallFunc.
#ifndef ORVA_ICOMMON_PLUGIN_INTERFACE_H
#define ORVA_ICOMMON_PLUGIN_INTERFACE_H

#include <cstdint>

class ICommonPluginInterface {
public:
    virtual ~ICommonPluginInterface() {}                         // slot 0
    virtual uint32_t GetModuleID() = 0;                          // slot 1
    virtual uint32_t GetInterfaceID() = 0;                       // slot 2
    // Writes major, minor, build into puiVersion[0..2] when not null.
    virtual void GetVersion(uint32_t* puiVersion) = 0;           // slot 3
    [[nodiscard]] virtual int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) = 0; // slot 4
};

// Interface key: module ID in the low 32 bits, interface ID in the high 32.
constexpr uint64_t MakeInterfaceKey(uint32_t uiModuleID, uint32_t uiInterfaceID) {
    return static_cast<uint64_t>(uiModuleID) | (static_cast<uint64_t>(uiInterfaceID) << 32);
}
constexpr uint32_t InterfaceKeyModule(uint64_t ullKey) { return static_cast<uint32_t>(ullKey); }
constexpr uint32_t InterfaceKeyInterface(uint64_t ullKey) { return static_cast<uint32_t>(ullKey >> 32); }

#endif // ORVA_ICOMMON_PLUGIN_INTERFACE_H
