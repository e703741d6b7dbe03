// component_info_load_fuzz.cpp - the component information reader on
// arbitrary document text.
//
// The bytes are read as a decrypted "component_info.cfg". Whatever the
// reader keeps must be storable (every text converts and can stand in an
// XML 1.0 file), its text must read back into an equal map, and writing
// that map again must give the same text. A document that does not replace
// the map must leave it exactly as it was. Nothing may crash or leak.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LogCapture.h"
#include "OsUtf.h"
#include "feature/ComponentInfoManager.h"

namespace {

// The map a document is read over: what stays when it does not replace it.
const ComponentInfoMap& Previous() {
    static const ComponentInfoMap s_map = [] {
        ComponentInfo info;
        info.auKlass = 42;
        info.current.version = u"previous";
        return ComponentInfoMap{{0, {info}}, {3, {}}};
    }();
    return s_map;
}

std::string TextOf(const ComponentInfoMap& map) {
    std::u16string wstrText;
    if (!ComponentInfoManager::InfoState2XmlStr(map, wstrText)) std::abort();
    std::string strText;
    if (!OsUtf16ToUtf8(wstrText, strText, OsUtfMode::Strict)) std::abort();
    return strText;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    // Records cost time and say nothing here.
    static LogCapture* s_pCapture = [] {
        LogCapture* pCapture = new LogCapture();
        pCapture->SetDefaultLevel(0);
        return pCapture;
    }();
    (void)s_pCapture;

    const std::string strText(reinterpret_cast<const char*>(pData), uiSize);
    ComponentInfoMap map = Previous();
    const bool bRead = ComponentInfoManager::ParseXmlStr2InfoState(strText, map);
    if (!bRead && map != Previous()) std::abort();
    if (map == Previous()) return 0;

    // The map was replaced: list 0 holds records, and every one is storable.
    auto itZero = map.find(0);
    if (itZero == map.end() || itZero->second.empty()) std::abort();
    for (const auto& entry : map)
        for (const ComponentInfo& info : entry.second)
            if (!ComponentInfoManager::IsStorable(info) || info.number17 != 0) std::abort();

    const std::string strSaved = TextOf(map);
    ComponentInfoMap again;
    if (!ComponentInfoManager::ParseXmlStr2InfoState("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n" + strSaved, again))
        std::abort();
    if (again != map) std::abort();
    if (TextOf(again) != strSaved) std::abort();
    return 0;
}
