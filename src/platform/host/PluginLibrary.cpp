// PluginLibrary.cpp - dlopen of a plug-in and resolution of its exports.
#include "PluginLibrary.h"

#include <dlfcn.h>

#include "OrvaResult.h"

namespace {

// Resolves one export into *ppfn; on failure sets strError and returns false.
template <typename TFn>
bool Resolve(void* hLibrary, const char* pszName, TFn* ppfn, std::string& strError) {
    dlerror(); // clear a stale error so the text below belongs to this lookup
    void* pSymbol = dlsym(hLibrary, pszName);
    if (pSymbol == nullptr) {
        // dlsym can also return null for a symbol that exists with a null value; dlerror then has
        // no text, hence the fallback wording.
        const char* pszReason = dlerror();
        strError = std::string("missing export ") + pszName + ": " +
                   (pszReason != nullptr ? pszReason : "symbol is null");
        return false;
    }
    *ppfn = reinterpret_cast<TFn>(pSymbol);
    return true;
}

} // namespace

CPluginLibrary::~CPluginLibrary() { Unload(); }

// All work is done on locals and the members are set only after the last export resolves, so a
// failed load leaves the object unloaded and free to try again.
int32_t CPluginLibrary::Load(const std::string& strPath) {
    if (m_hLibrary != nullptr) {
        m_strLastError = "a plug-in library is already loaded: " + m_strPath;
        return ORVA_E_REFUSED;
    }
    m_strLastError.clear();
    dlerror();
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the plug-in's symbols from satisfying references of libraries loaded later.
    void* hLibrary = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (hLibrary == nullptr) {
        const char* pszReason = dlerror();
        m_strLastError = std::string("cannot load ") + strPath + ": " +
                         (pszReason != nullptr ? pszReason : "unknown reason");
        return ORVA_E_FAIL;
    }

    PluginExports exports;
    std::string strError;
    // The && chain stops at the first missing export, so strError names just that one: with
    // OnNotify and Release both absent, only OnNotify is reported.
    bool bOk = Resolve(hLibrary, "Plugin_Interface_Initialize", &exports.pfnInitialize, strError) &&
               Resolve(hLibrary, "Plugin_Interface_PostInitialize", &exports.pfnPostInitialize, strError) &&
               Resolve(hLibrary, "Plugin_Interface_PreUninitialize", &exports.pfnPreUninitialize, strError) &&
               Resolve(hLibrary, "Plugin_Interface_Uninitialize", &exports.pfnUninitialize, strError) &&
               Resolve(hLibrary, "Plugin_Interface_OnNotify", &exports.pfnOnNotify, strError) &&
               Resolve(hLibrary, "Plugin_Interface_QueryInterface", &exports.pfnQueryInterface, strError) &&
               Resolve(hLibrary, "Plugin_Interface_Release", &exports.pfnRelease, strError) &&
               Resolve(hLibrary, "Plugin_Interface_GetModuleID", &exports.pfnGetModuleID, strError) &&
               Resolve(hLibrary, "Plugin_Interface_GetModuleVersion", &exports.pfnGetModuleVersion, strError) &&
               Resolve(hLibrary, "Plugin_Interface_CallFunc", &exports.pfnCallFunc, strError);
    if (!bOk) {
        // strError already holds its own copy of the dlerror text, so closing the library cannot
        // disturb the message built next.
        dlclose(hLibrary);
        m_strLastError = strPath + ": " + strError;
        return ORVA_E_FAIL;
    }
    m_hLibrary = hLibrary;
    m_Exports = exports;
    m_strPath = strPath;
    return ORVA_S_OK;
}

// Does nothing when no library is loaded, so an explicit call followed by the destructor closes
// the handle once. Function pointers copied from the exports must not be used afterwards, since
// dlclose may unmap their code.
void CPluginLibrary::Unload() {
    if (m_hLibrary == nullptr) return;
    dlclose(m_hLibrary);
    m_hLibrary = nullptr;
    m_Exports = PluginExports{};
    m_strPath.clear();
}

// Null stands for no library, a null name or a missing symbol alike; m_strLastError is not
// updated.
void* CPluginLibrary::Symbol(const char* pszName) const {
    if (m_hLibrary == nullptr || pszName == nullptr) return nullptr;
    return dlsym(m_hLibrary, pszName);
}
