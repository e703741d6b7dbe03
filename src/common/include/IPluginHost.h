// IPluginHost.h - the host framework's service object, as plug-ins use it.
//
// The plug-in never creates or frees the host; it keeps the pointer given to
// Plugin_Interface_Initialize and calls it from any thread. Every method is
// safe for concurrent calls. Slot order is part of the binary interface:
// 0 GetInterface, 1 ReleaseInterface, 2 CallFunc, 3-8 host services of our
// own, 9 the pattern folder query.
#ifndef ORVA_IPLUGIN_HOST_H
#define ORVA_IPLUGIN_HOST_H

#include <cstdint>

#include "ICommonPluginInterface.h"

class IPluginHost {
public:
    // slot 0: the interface registered under the key (MakeInterfaceKey), or
    // null when unavailable. Each non-null answer is released once.
    virtual ICommonPluginInterface* GetInterface(uint64_t ullInterfaceKey) = 0;
    // slot 1: releases what GetInterface gave (null is accepted and ignored).
    virtual void ReleaseInterface(ICommonPluginInterface* pInterface) = 0;
    // slot 2: delivers the call to pInterface->CallFunc; 0xE0FF0001 for a
    // null interface.
    [[nodiscard]] virtual int32_t CallFunc(ICommonPluginInterface* pInterface, uint32_t nFuncID, void* pInput,
                             void* pOutput) = 0;
    // slot 3: the host's version (major, minor, build) into puiVersion[0..2].
    virtual void GetHostVersion(uint32_t* puiVersion) = 0;
    // slots 4-8: reserved for host services this plug-in does not use; they
    // answer 0xE0FF0001.
    [[nodiscard]] virtual int32_t Reserved4() = 0;
    [[nodiscard]] virtual int32_t Reserved5() = 0;
    [[nodiscard]] virtual int32_t Reserved6() = 0;
    [[nodiscard]] virtual int32_t Reserved7() = 0;
    [[nodiscard]] virtual int32_t Reserved8() = 0;
    // slot 9: the folder where delivered update files are placed (terminated
    // UTF-16, valid for the host's lifetime), or null.
    virtual const char16_t* GetPatternFolder() = 0;

protected:
    ~IPluginHost() {}
};

#endif // ORVA_IPLUGIN_HOST_H
