// scanoption_load_fuzz.cpp - the scan option store on arbitrary document
// text.
//
// The bytes are sealed into "scan_options.cfg" in a private folder; the
// store loads it and, when it loaded, saves it, every option the saved
// document holds is looked up at its level, and a second store loaded from
// the saved file must answer every lookup the same. A store that did not
// load must refuse to save. Nothing may crash or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "CfgFileReader.h"
#include "scanoption/ScanOptionManager.h"
#include "util_TextConvert.h"

namespace {
std::u16string Folder(const char* pszTag) {
    char szTemplate[64];
    std::snprintf(szTemplate, sizeof(szTemplate), "/tmp/orva-fuzz-%s-XXXXXX", pszTag);
    const char* psz = ::mkdtemp(szTemplate);
    if (psz == nullptr) std::abort();
    std::string str(psz);
    return std::u16string(str.begin(), str.end());
}

bool Named(const pugi::xml_node& node, const char* pszName) {
    return node.type() == pugi::node_element && std::strcmp(node.name(), pszName) == 0;
}

std::u16string Wide(const char* psz) {
    std::u16string wstr;
    if (NarrowToWide(psz, wstr, CP_UTF8) < 0) wstr.clear();
    return wstr;
}

void AddOptionsOf(const pugi::xml_node& container, const ScanOptionPath& containerPath,
                  std::vector<ScanOptionPath>& vecPaths) {
    vecPaths.push_back(containerPath);
    for (pugi::xml_node option = container.first_child(); option; option = option.next_sibling()) {
        if (option.type() != pugi::node_element) continue;
        ScanOptionPath path = containerPath;
        path.wstrName = Wide(option.name());
        vecPaths.push_back(path);
    }
}

// Every container and option the saved text holds, as paths.
std::vector<ScanOptionPath> PathsOf(const std::string& strPlain) {
    std::vector<ScanOptionPath> vecPaths;
    pugi::xml_document doc;
    if (!doc.load_buffer(strPlain.data(), strPlain.size())) return vecPaths;
    for (pugi::xml_node root = doc.first_child(); root; root = root.next_sibling()) {
        if (!Named(root, "ScanOptionManager")) continue;
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (Named(child, "DefaultOptions")) AddOptionsOf(child, ScanOptionPath::GlobalDefault(), vecPaths);
            if (!Named(child, "ProductOptions")) continue;
            const std::u16string wstrProduct = Wide(child.attribute("value").value());
            vecPaths.push_back(ScanOptionPath::ProductPath(wstrProduct));
            for (pugi::xml_node level = child.first_child(); level; level = level.next_sibling()) {
                if (Named(level, "DefaultOptions"))
                    AddOptionsOf(level, ScanOptionPath::ProductDefault(wstrProduct), vecPaths);
                if (Named(level, "ContextOptions"))
                    AddOptionsOf(level, ScanOptionPath::ContextOption(wstrProduct, level.attribute("value").value()),
                                 vecPaths);
            }
        }
    }
    return vecPaths;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    static const std::u16string wstrIn = Folder("so-in");
    static const std::u16string wstrOut = Folder("so-out");
    const std::string strPlain(reinterpret_cast<const char*>(pData), uiSize);
    if (!CfgFileReader::Write(CfgFileReader::BuildPath(wstrIn, u"scan_options.cfg"), strPlain, false)) return 0;

    ScanOptionManager store(wstrIn);
    store.loadFile(wstrIn);
    const bool bSaved = store.saveFile(wstrOut, false);
    if (!store.IsLoaded()) {
        // Neither a damaged nor a foreign document may replace a file.
        if (bSaved) std::abort();
        return 0;
    }
    if (!bSaved) std::abort();
    std::string strSaved;
    if (CfgFileReader::Read(wstrOut, u"scan_options.cfg", strSaved) != CfgReadResult::Ok) std::abort();

    ScanOptionManager again(wstrOut);
    again.loadFile(wstrOut);
    if (!again.IsLoaded()) std::abort();
    for (const ScanOptionPath& path : PathsOf(strSaved)) {
        std::vector<std::u16string> vecFirst;
        std::vector<std::u16string> vecSecond;
        const int32_t iFirst = store.getOptionValues(path, vecFirst);
        const int32_t iSecond = again.getOptionValues(path, vecSecond);
        if (iFirst != iSecond || vecFirst != vecSecond) std::abort();
        if (path.IsOption()) {
            (void)store.GetScanOption(path.wstrProductID, path.strContextID, path.wstrName, vecFirst);
            (void)again.GetScanOption(path.wstrProductID, path.strContextID, path.wstrName, vecSecond);
            if (vecFirst != vecSecond) std::abort();
        }
    }
    // A second save writes the same bytes.
    if (!again.saveFile(wstrIn, false)) std::abort();
    std::string strAgain;
    if (CfgFileReader::Read(wstrIn, u"scan_options.cfg", strAgain) != CfgReadResult::Ok || strAgain != strSaved)
        std::abort();
    return 0;
}
