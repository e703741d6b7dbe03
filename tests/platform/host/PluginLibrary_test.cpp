// Loading a plug-in library: the ten exports, and the reasons a load fails.
#include <gtest/gtest.h>

#include <string>

#include "HostTestSupport.h"
#include "PluginLibrary.h"

namespace {

// True only if all ten pointers are null, so a table left half filled after a failed load or an
// unload is caught.
bool AllExportsNull(const PluginExports& e) {
    return !e.pfnInitialize && !e.pfnPostInitialize && !e.pfnPreUninitialize && !e.pfnUninitialize &&
           !e.pfnOnNotify && !e.pfnQueryInterface && !e.pfnRelease && !e.pfnGetModuleID &&
           !e.pfnGetModuleVersion && !e.pfnCallFunc;
}

TEST(PluginLibraryTest, LoadResolvesTheTenExportsAndFurtherSymbols) {
    CPluginLibrary library;
    ASSERT_EQ(ORVA_S_OK, library.Load(ORVA_FAKE_PLUGIN_PATH)) << library.LastError();
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_TRUE(library.LastError().empty());
    const PluginExports& e = library.Exports();
    // An ASSERT, because two of these pointers are called below.
    ASSERT_TRUE(e.pfnInitialize && e.pfnPostInitialize && e.pfnPreUninitialize && e.pfnUninitialize &&
                e.pfnOnNotify && e.pfnQueryInterface && e.pfnRelease && e.pfnGetModuleID &&
                e.pfnGetModuleVersion && e.pfnCallFunc);
    EXPECT_EQ(5u, e.pfnGetModuleID());
    // Zeroed first, so the three numbers checked must have been written by the call.
    uint32_t auiVersion[3] = {};
    e.pfnGetModuleVersion(auiVersion);
    EXPECT_EQ(6u, auiVersion[0]);
    EXPECT_EQ(6u, auiVersion[1]);
    EXPECT_EQ(6743u, auiVersion[2]);
    EXPECT_NE(nullptr, library.Symbol("FakePlugin_Reset"));
    // An unknown name and a null name both give a null pointer.
    EXPECT_EQ(nullptr, library.Symbol("FakePlugin_NoSuchControl"));
    EXPECT_EQ(nullptr, library.Symbol(nullptr));

    // Pointers into an unloaded library would dangle, so the export table has to be emptied and
    // symbol lookups have to stop as well.
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(AllExportsNull(library.Exports()));
    EXPECT_EQ(nullptr, library.Symbol("FakePlugin_Reset"));
}

TEST(PluginLibraryTest, FailedLoadsSayWhyAndKeepNothingOpen) {
    struct Case {
        const char* pszName;
        std::string strPath;
        std::string strReasonPart;
    };
    // The cases fail at different points: the first path does not exist, the second exists but
    // holds no library, and the third opens as a library but lacks one required export, so it must
    // be closed again.
    const Case cases[] = {
        {"missing library", "/nonexistent/libNoSuchPlugin.so", "cannot load /nonexistent/libNoSuchPlugin.so: "},
        {"not a library", "/dev/null", "cannot load /dev/null: "},
        {"missing export", ORVA_FAKE_PLUGIN_NOCALLFUNC_PATH, "missing export Plugin_Interface_CallFunc: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPluginLibrary library;
        EXPECT_EQ(ORVA_E_FAIL, library.Load(c.strPath));
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_TRUE(AllExportsNull(library.Exports()));
        // Only the start of the message is fixed; what follows the colon is the loader's own
        // wording. A failed find returns npos, to which adding the length would wrap round, so
        // this check has to hold for the next one to mean anything.
        EXPECT_NE(std::string::npos, library.LastError().find(c.strReasonPart)) << library.LastError();
        // The dlerror text follows the prefix.
        EXPECT_GT(library.LastError().size(), library.LastError().find(c.strReasonPart) + c.strReasonPart.size());
    }
}

// The second path differs from the first on purpose, so Path() and the export table can show which
// library is still held.
TEST(PluginLibraryTest, SecondLoadIsRefusedAndKeepsTheFirst) {
    CPluginLibrary library;
    ASSERT_EQ(ORVA_S_OK, library.Load(ORVA_FAKE_PLUGIN_PATH));
    EXPECT_EQ(ORVA_E_REFUSED, library.Load(ORVA_FAKE_PLUGIN_NOCALLFUNC_PATH));
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_EQ(ORVA_FAKE_PLUGIN_PATH, library.Path());
    // The refused library has no such export, so a non-null pointer must belong to the first.
    EXPECT_NE(nullptr, library.Exports().pfnCallFunc);
}

// After a failed load the host behaves as if none had been tried: Start fails before any step is
// recorded, and the reason stays readable through LoadError.
TEST(PluginLibraryTest, HostReportsLoadFailureAndRunsNothing) {
    CPluginHost host;
    EXPECT_EQ(ORVA_E_FAIL, host.LoadPlugin(ORVA_FAKE_PLUGIN_NOCALLFUNC_PATH));
    EXPECT_FALSE(host.IsPluginLoaded());
    EXPECT_NE(std::string::npos, host.LoadError().find("Plugin_Interface_CallFunc"));
    PluginLifecycleReport report;
    EXPECT_EQ(ORVA_E_FAIL, host.Start(&report));
    EXPECT_TRUE(report.Steps.empty());
    // Without a plug-in, module 5 keys are simply unavailable.
    EXPECT_EQ(nullptr, host.GetInterface(MakeInterfaceKey(5, 52)));
}

} // namespace
