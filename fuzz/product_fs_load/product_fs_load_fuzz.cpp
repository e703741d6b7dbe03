// product_fs_load_fuzz.cpp - the product feature status reader on arbitrary
// document text.
//
// The bytes are taken as UTF-8 text and read as a "product_fs.cfg" document.
// When the reader accepts it, the products are written back as the store
// writes its file, and reading that text again must give an equal list, and
// writing that list the same text. Nothing may crash or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "feature/FeatureConfigManager.h"
#include "util_TextConvert.h"

namespace {
std::u16string Folder() {
    char szTemplate[] = "/tmp/orva-fuzz-pfs-XXXXXX";
    const char* psz = ::mkdtemp(szTemplate);
    if (psz == nullptr) std::abort();
    std::string str(psz);
    return std::u16string(str.begin(), str.end());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    // Records go nowhere unless the caller says otherwise: some carry
    // fuzzed text, and standard error is the fuzzer's own output.
    static const bool bQuiet = setenv("ORVA_LOG_FILE", "/dev/null", 0) == 0;
    (void)bQuiet;
    // An empty folder: the store starts without files.
    static FeatureConfigManager store(Folder());

    const std::string strText(reinterpret_cast<const char*>(pData), uiSize);
    std::u16string wstrText;
    if (NarrowToWide(strText, wstrText, CP_UTF8) < 0) return 0;

    ProductFSList vecFirst;
    if (store.ParseXmlStr2ProductsFS(wstrText, vecFirst) < 0) return 0;
    std::u16string wstrSaved;
    store.SaveProductsFS2XmlStr(vecFirst, wstrSaved);
    if (wstrSaved.empty()) std::abort();
    ProductFSList vecSecond;
    if (store.ParseXmlStr2ProductsFS(u"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n" + wstrSaved, vecSecond) < 0)
        std::abort();
    if (vecSecond != vecFirst) std::abort();
    std::u16string wstrAgain;
    store.SaveProductsFS2XmlStr(vecSecond, wstrAgain);
    if (wstrAgain != wstrSaved) std::abort();
    return 0;
}
