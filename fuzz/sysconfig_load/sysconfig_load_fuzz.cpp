// sysconfig_load_fuzz.cpp - the system configuration store on arbitrary
// document text.
//
// The bytes are sealed into "system_config.cfg" in a private folder; the
// store loads it, lists every value, reads each one back by its names and,
// when the document was ready, saves it and loads the saved file again,
// which must list the same values. Nothing may crash or leak, and a save
// must never turn a document into one that lists differently.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CfgFileReader.h"
#include "sysconfig/SysConfigManager.h"

namespace {
std::u16string Folder(const char* pszTag) {
    char szTemplate[64];
    std::snprintf(szTemplate, sizeof(szTemplate), "/tmp/orva-fuzz-%s-XXXXXX", pszTag);
    const char* psz = ::mkdtemp(szTemplate);
    if (psz == nullptr) std::abort();
    std::string str(psz);
    return std::u16string(str.begin(), str.end());
}

bool SameRecords(const std::vector<SysConfigRecord>& a, const std::vector<SysConfigRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].wstrGroupName != b[i].wstrGroupName || a[i].wstrConfigName != b[i].wstrConfigName ||
            a[i].wstrValue != b[i].wstrValue)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    static const std::u16string wstrIn = Folder("in");
    static const std::u16string wstrOut = Folder("out");
    const std::string strPlain(reinterpret_cast<const char*>(pData), uiSize);
    if (!CfgFileReader::Write(CfgFileReader::BuildPath(wstrIn, u"system_config.cfg"), strPlain, false)) return 0;

    SysConfigManager store(wstrIn, u"system_config.cfg");
    const bool bReady = store.Initialize();
    std::vector<SysConfigRecord> vecRecords;
    (void)store.GetAllSysConfigs(vecRecords); // an empty listing is a listing too
    for (const SysConfigRecord& rec : vecRecords) {
        std::u16string wstrValue;
        // A listed name pugixml accepted that is no XML name selects nothing.
        (void)store.GetSysConfig(rec.wstrGroupName, rec.wstrConfigName, wstrValue);
    }
    if (bReady && store.saveFile(wstrOut, u"system_config.cfg", false)) {
        SysConfigManager again(wstrOut, u"system_config.cfg");
        if (!again.Initialize()) std::abort();
        std::vector<SysConfigRecord> vecAgain;
        (void)again.GetAllSysConfigs(vecAgain);
        if (!SameRecords(vecRecords, vecAgain)) std::abort();
        (void)again.Uninitialize();
    }
    (void)store.Uninitialize();
    return 0;
}
