// The name index of the scan option store answers exactly what a walk over
// the document answers: after every step of a random sequence of additions,
// changes and removals (at every level, duplicates included), each lookup
// through the store is compared with the walk over the same document as
// saved to disk and parsed afresh.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "OrvaResult.h"
#include "ScanOptionTestSupport.h"
#include "TestWorkDir.h"
#include "scanoption/ScanOptionManager.h"
#include "scanoption/ScanOptionPath.h"
#include "store/StoreFile.h"
#include "util_TextConvert.h"

using namespace scanoption_test;

namespace {

const std::vector<std::u16string> kProducts = {u"P1", u"P2", u"P'3"};
const std::vector<std::string> kContexts = {"00000003-a", "00000003-b", "00000002-c"};
const std::vector<std::u16string> kNames = {u"A", u"B", u"C", u"D"};

std::vector<ScanOptionPath> EveryPath() {
    std::vector<ScanOptionPath> vec;
    for (const std::u16string& wstrName : kNames) {
        vec.push_back(ScanOptionPath::GlobalDefault(wstrName));
        for (const std::u16string& wstrProduct : kProducts) {
            vec.push_back(ScanOptionPath::ProductDefault(wstrProduct, wstrName));
            for (const std::string& strContext : kContexts)
                vec.push_back(ScanOptionPath::ContextOption(wstrProduct, strContext, wstrName));
        }
    }
    return vec;
}

// The values the walk finds for path in the document text, as the store
// reads them (the value text of each element found).
std::vector<std::u16string> WalkValues(const std::string& strDoc, const ScanOptionPath& path) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(strDoc.data(), strDoc.size(), kStoreParseOptions));
    ResolvedScanOptionPath resolved;
    std::vector<std::u16string> vecValues;
    if (!ResolveScanOptionPath(path, resolved)) return vecValues;
    std::vector<pugi::xml_node> vecNodes;
    SelectScanOptionNodes(&doc, resolved, vecNodes);
    for (const pugi::xml_node& node : vecNodes) {
        std::u16string wstr;
        EXPECT_GE(NarrowToWide(node.child_value(), wstr, CP_UTF8), 0);
        vecValues.push_back(wstr);
    }
    return vecValues;
}

TEST(ScanOptionIndexTest, LookupsMatchTheWalkThroughRandomChanges) {
    TestWorkDir wd;
    // Duplicates from the file (options, containers, products and contexts
    // of one ID), containers without a value attribute and a comment among
    // them: the index must keep document order and skip what the walk skips.
    WriteEncrypted(wd / "scan_options.cfg",
                   "<ScanOptionManager><DefaultOptions><A>1</A><B>2</B><A>3</A></DefaultOptions>"
                   "<ProductOptions value=\"P1\"><DefaultOptions><A>p</A></DefaultOptions>"
                   "<ContextOptions value=\"00000003-a\"><B>c</B><B>d</B></ContextOptions>"
                   "<ContextOptions><B>no value</B></ContextOptions><!-- c -->"
                   "<ContextOptions value=\"00000003-a\"><B>e</B></ContextOptions>"
                   "<DefaultOptions><A>p again</A></DefaultOptions></ProductOptions>"
                   "<ProductOptions><DefaultOptions><A>no value</A></DefaultOptions></ProductOptions>"
                   "<ProductOptions value=\"P1\"><DefaultOptions><A>second</A></DefaultOptions></ProductOptions>"
                   "<DefaultOptions><C>second defaults</C><A>4</A></DefaultOptions>"
                   "</ScanOptionManager>");
    ScanOptionManager store(wd.WPath());
    store.loadFile(wd.WPath());
    ASSERT_TRUE(store.IsLoaded());
    const std::vector<ScanOptionPath> vecPaths = EveryPath();
    std::mt19937 rng(20261223);
    for (int iStep = 0; iStep < 300; ++iStep) {
        SCOPED_TRACE(iStep);
        const std::u16string& wstrProduct = kProducts[rng() % kProducts.size()];
        const std::string& strContext = kContexts[rng() % kContexts.size()];
        const std::u16string& wstrName = kNames[rng() % kNames.size()];
        const std::u16string wstrValue = u"v" + std::u16string(1, static_cast<char16_t>(u'a' + iStep % 26));
        switch (rng() % 8) {
        case 0: (void)store.AddDefaultOption(wstrName, wstrValue); break;         // may exist: refused
        case 1: (void)store.AddProductDefaultOption(wstrProduct, wstrName, wstrValue); break;
        case 2: (void)store.AddScanOption(wstrProduct, strContext, wstrName, wstrValue); break;
        case 3: (void)store.SetScanOption(wstrProduct, strContext, wstrName, wstrValue); break;
        case 4: (void)store.RemoveDefaultOption(wstrName); break;
        case 5: (void)store.RemoveScanOption(wstrProduct, strContext, wstrName); break;
        case 6: if (rng() % 4 == 0) (void)store.RemoveContextOptions(wstrProduct, strContext); break;
        default: if (rng() % 6 == 0) (void)store.RemoveProductOptions(wstrProduct); break;
        }
        // Look every path up first (the index fills), then compare with the
        // walk over the saved document.
        std::vector<std::vector<std::u16string>> vecIndexed;
        for (const ScanOptionPath& path : vecPaths) {
            std::vector<std::u16string> vecValues;
            (void)store.getOptionValues(path, vecValues); // a miss is an empty list
            vecIndexed.push_back(vecValues);
        }
        ASSERT_TRUE(store.saveFile(wd.WPath(), false));
        const std::string strDoc = ReadDecrypted(wd / "scan_options.cfg");
        for (size_t i = 0; i < vecPaths.size(); ++i)
            ASSERT_EQ(vecIndexed[i], WalkValues(strDoc, vecPaths[i])) << "path " << i << "\n" << strDoc;
    }
}

} // namespace
