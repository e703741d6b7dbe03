// PluginLibrary.h - one loaded plug-in shared library and its ten exports.
//
// CPluginLibrary opens the library with dlopen(RTLD_NOW | RTLD_LOCAL) and
// resolves the ten Plugin_Interface_* exports; a library that misses one of
// them is closed again and reported as not loaded. The exports are plain
// function pointers: the object does not call them itself and keeps no
// state about the plug-in's lifecycle (CPluginHost does).
//
// dlopen hands out one instance per library file and process: two objects
// loading the same path share the plug-in's process-wide state.
//
// Thread-safety: Load and Unload are not thread-safe and must not overlap a
// call into the library; between them the exports and Symbol may be read
// from any thread.
#ifndef ORVA_PLUGIN_LIBRARY_H
#define ORVA_PLUGIN_LIBRARY_H

#include <cstdint>
#include <string>

#include "ICommonPluginInterface.h"
#include "IPluginHost.h"
#include "ORVA_DataHandleWrapper.h"

extern "C" {
typedef int32_t (*PFN_Plugin_Interface_Initialize)(IPluginHost* pHost);
typedef int32_t (*PFN_Plugin_Interface_PostInitialize)();
typedef int32_t (*PFN_Plugin_Interface_PreUninitialize)();
typedef int32_t (*PFN_Plugin_Interface_Uninitialize)();
typedef int32_t (*PFN_Plugin_Interface_OnNotify)(uint32_t uiNotifyID, void* pArg, ORVA_DataHandleWrapper* pReply);
typedef ICommonPluginInterface* (*PFN_Plugin_Interface_QueryInterface)(uint32_t uiInterfaceID);
typedef void (*PFN_Plugin_Interface_Release)();
typedef uint32_t (*PFN_Plugin_Interface_GetModuleID)();
typedef void (*PFN_Plugin_Interface_GetModuleVersion)(uint32_t* puiVersion);
typedef int32_t (*PFN_Plugin_Interface_CallFunc)(ICommonPluginInterface* pObject, uint32_t nFuncID, void* pInput,
                                                void* pOutput);
}

// The resolved exports; all non-null once CPluginLibrary::Load succeeded.
struct PluginExports {
    PFN_Plugin_Interface_Initialize pfnInitialize = nullptr;
    PFN_Plugin_Interface_PostInitialize pfnPostInitialize = nullptr;
    PFN_Plugin_Interface_PreUninitialize pfnPreUninitialize = nullptr;
    PFN_Plugin_Interface_Uninitialize pfnUninitialize = nullptr;
    PFN_Plugin_Interface_OnNotify pfnOnNotify = nullptr;
    PFN_Plugin_Interface_QueryInterface pfnQueryInterface = nullptr;
    PFN_Plugin_Interface_Release pfnRelease = nullptr;
    PFN_Plugin_Interface_GetModuleID pfnGetModuleID = nullptr;
    PFN_Plugin_Interface_GetModuleVersion pfnGetModuleVersion = nullptr;
    PFN_Plugin_Interface_CallFunc pfnCallFunc = nullptr;
};

class CPluginLibrary {
public:
    CPluginLibrary() = default;
    // Closes the library when it is still open.
    ~CPluginLibrary();
    CPluginLibrary(const CPluginLibrary&) = delete;
    CPluginLibrary& operator=(const CPluginLibrary&) = delete;

    // Opens strPath (a file system path, UTF-8) and resolves the exports.
    // Returns 0x20FF0000 on success; 0xE0FF0007 when a library is already
    // open; 0xE0FF0001 when the library cannot be opened or an export is
    // missing, with the reason in LastError() (the dlerror text, prefixed by
    // the export's name for a missing export). On failure nothing stays open.
    [[nodiscard]] int32_t Load(const std::string& strPath);
    // Closes the library (dlclose); nothing when none is open. The caller
    // must have ended every use of the plug-in's objects and exports.
    void Unload();

    [[nodiscard]] bool IsLoaded() const { return m_hLibrary != nullptr; }
    // REQUIRES: IsLoaded() for non-null pointers.
    const PluginExports& Exports() const { return m_Exports; }
    // Any further symbol of the open library, or null (none open, or absent).
    void* Symbol(const char* pszName) const;
    // Why the last Load failed; empty after a successful one.
    const std::string& LastError() const { return m_strLastError; }
    const std::string& Path() const { return m_strPath; }

private:
    void* m_hLibrary = nullptr;
    PluginExports m_Exports;
    std::string m_strPath;
    std::string m_strLastError;
};

#endif // ORVA_PLUGIN_LIBRARY_H
