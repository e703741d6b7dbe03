// The store's incremental print: whatever the store did to its document,
// PrintOwnFile and saveFile write exactly what StoreFile::PrintDocument gives
// for that document - after long random sequences of sets, adds and removes,
// and after every path that replaces the document behind the kept text
// (another writer's save, an import, a damaged file, a failed save).
//
// The oracle: a twin store loaded from the same file gets the same calls, and
// its document (reached through a node it hands out, which turns the twin's
// own cache off) is copied and printed by StoreFile::PrintDocument.
#include "sysconfig/SysConfigManager.h"

#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OrvaResult.h"
#include "OsFault.h"
#include "SysConfigTestSupport.h"
#include "module/ConfigRepositoryIds.h"
#include "store/StoreFile.h"

namespace {

using sysconfig_test::kDecl;
using sysconfig_test::ReadDecrypted;
using sysconfig_test::WriteEncrypted;

const StoreFileFormat kFormat = [] {
    StoreFileFormat format;
    format.pszRootName = "SysConfigManager";
    return format;
}();

// StoreFile::PrintDocument of the document store holds ("" without one).
std::string PrintDocumentOf(const SysConfigManager& store) {
    std::vector<pugi::xml_node> vecRoots;
    store.getXmlNodesByPath(u"/*", vecRoots);
    if (vecRoots.empty()) return std::string();
    pugi::xml_document copy;
    for (pugi::xml_node node = vecRoots.front().root().first_child(); node; node = node.next_sibling())
        EXPECT_TRUE(copy.append_copy(node));
    std::string strText;
    EXPECT_TRUE(StoreFile(kFormat).PrintDocument(copy, strText));
    return strText;
}

std::string Printed(const SysConfigManager& store) {
    std::string strText;
    EXPECT_TRUE(store.PrintOwnFile(strText));
    return strText;
}

std::u16string Name(const char* pszPrefix, size_t i) {
    const std::string str = pszPrefix + std::to_string(i);
    return std::u16string(str.begin(), str.end());
}

// A group of 300 values: more than a group the cache prints whole, so each
// of its values is a unit of its own.
std::string BigGroup(const char* pszName) {
    std::string str = std::string("<") + pszName + ">";
    for (int i = 0; i < 300; ++i) {
        const std::string strName = "V" + std::to_string(i);
        str += "<" + strName + ">big " + std::to_string(i) + "</" + strName + ">";
    }
    return str + "</" + pszName + ">";
}

struct Shape {
    const char* pszName;
    std::string strDocument;
};

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> s_shapes = {
        {"small groups, markup in values",
         std::string(kDecl) +
             "<SysConfigManager><G0><V0>a<!--c-->b</V0><V1><?pi x?>v</V1><V2/><V3><!--only--></V3></G0>"
             "<G1><V0>1</V0><V4>x<V5>nested</V5>tail</V4></G1><!--between--><G2/></SysConfigManager>"},
        {"a big group",
         "<SysConfigManager><G0><V1>1</V1></G0>" + BigGroup("G1") + "<G2><V2>2</V2></G2></SysConfigManager>"},
        {"two roots, duplicates, other top-level nodes",
         "<!--top--><SysConfigManager><G0><V0>1</V0><V0>dup</V0></G0><G1><V1>1</V1></G1><G0><V2>2nd group</V2></G0>"
         "</SysConfigManager><Other a=\"1\"><G0><V0>not ours</V0></G0></Other><?pi top?>"
         "<SysConfigManager><G3><V3>second root</V3></G3>" + BigGroup("G1") + "</SysConfigManager>"},
        {"a root the cache keeps as fixed text",
         "<SysConfigManager a=\"1\"><G0><V0>1</V0></G0><G1>text<V1>t</V1></G1></SysConfigManager>"},
    };
    return s_shapes;
}

const std::u16string kValues[] = {
    u"plain", u"", u"a<b&c>\"'d", u"line\r\nbreak\tand tab", u"   ", u"\u00FC\u20AC\U0001F600",
    u"]]> and <!-- not a comment -->", std::u16string(200, u'x'),
};

// Public: the replacement steps of ReplacedDocumentsArePrintedAnew are
// table entries, not members.
class SysConfigPrintCacheTest : public ::testing::Test {
public:
    std::filesystem::path CfgPath() const { return m_wd / "system_config.cfg"; }
    // Loads strDocument into the store and its twin.
    void Load(const std::string& strDocument) {
        WriteEncrypted(CfgPath(), strDocument);
        ASSERT_TRUE(m_store.Initialize());
        ASSERT_TRUE(m_twin.Initialize());
    }
    void ExpectSameAsTwin(const std::string& strWhat) {
        ASSERT_EQ(Printed(m_store), PrintDocumentOf(m_twin)) << strWhat;
    }

    TestWorkDir m_wd;
    LogCapture m_capture;
    SysConfigManager m_store{m_wd.WPath(), u"system_config.cfg"};
    SysConfigManager m_twin{m_wd.WPath(), u"system_config.cfg"};
};

TEST_F(SysConfigPrintCacheTest, RandomChangesPrintExactlyAsTheWholeDocument) {
    for (const Shape& shape : Shapes()) {
        for (unsigned int uiSeed : {11u, 12u}) {
            SCOPED_TRACE(std::string(shape.pszName) + ", seed " + std::to_string(uiSeed));
            Load(shape.strDocument);
            ExpectSameAsTwin("after the load");
            std::mt19937 rng(uiSeed);
            auto pick = [&rng](size_t uiCount) { return std::uniform_int_distribution<size_t>(0, uiCount - 1)(rng); };
            for (int iStep = 0; iStep < 500; ++iStep) {
                // Mostly names that exist, sometimes ones that do not (yet).
                const std::u16string wstrGroup = Name("G", pick(5));
                const std::u16string wstrName = Name("V", pick(4) == 0 ? pick(300) : pick(8));
                const std::u16string& wstrValue = kValues[pick(std::size(kValues))];
                int32_t iStore = 0;
                int32_t iTwin = 0;
                switch (pick(8)) {
                case 0: case 1: case 2: case 3:
                    iStore = m_store.SetSysConfig(wstrGroup, wstrName, wstrValue);
                    iTwin = m_twin.SetSysConfig(wstrGroup, wstrName, wstrValue);
                    break;
                case 4: case 5:
                    iStore = m_store.AddSysConfig(wstrGroup, wstrName, wstrValue);
                    iTwin = m_twin.AddSysConfig(wstrGroup, wstrName, wstrValue);
                    break;
                default:
                    iStore = m_store.RemoveSysConfig(wstrGroup, wstrName);
                    iTwin = m_twin.RemoveSysConfig(wstrGroup, wstrName);
                    break;
                }
                ASSERT_EQ(iStore, iTwin) << "step " << iStep;
                // A batch of several changes now and then, then one print.
                if (pick(4) == 0) continue;
                ExpectSameAsTwin("step " + std::to_string(iStep));
                if (iStep % 100 == 99) {
                    ASSERT_TRUE(m_store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
                    ASSERT_EQ(ReadDecrypted(CfgPath()), PrintDocumentOf(m_twin)) << "step " << iStep;
                }
            }
        }
    }
}

// A save of the own file and an export write the incremental print.
TEST_F(SysConfigPrintCacheTest, SavesAndExportsWriteThePrint) {
    Load(Shapes()[1].strDocument);
    std::filesystem::create_directory(m_wd / "out");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(m_store.SetSysConfig(u"G1", Name("V", 7 * i), kValues[i]), ORVA_S_OK);
        ASSERT_EQ(m_twin.SetSysConfig(u"G1", Name("V", 7 * i), kValues[i]), ORVA_S_OK);
        ASSERT_TRUE(m_store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
        EXPECT_EQ(ReadDecrypted(CfgPath()), PrintDocumentOf(m_twin));

        ASSERT_EQ(m_store.AddSysConfig(u"New", Name("N", i), kValues[i + 1]), ORVA_S_OK);
        ASSERT_EQ(m_twin.AddSysConfig(u"New", Name("N", i), kValues[i + 1]), ORVA_S_OK);
        ORVA_DataHandleWrapper request;
        const std::u16string wstrOut = m_wd.WPath() + u"\\out";
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_PARAM_EXPORT, &request.m_hData), ORVA_MSG_OK);
        ASSERT_EQ(ORVA_Msg_PutWString(request.m_hData, ID_DATA_CONFIG_FOLDER_PATH, wstrOut.c_str(),
                                      static_cast<uint32_t>(wstrOut.size())),
                  ORVA_MSG_OK);
        ASSERT_EQ(m_store.ExportConfig(&request), ORVA_S_EXPORT_DONE);
        EXPECT_EQ(ReadDecrypted(m_wd / "out" / "system_config.cfg"), PrintDocumentOf(m_twin));

        std::string strText;
        ASSERT_TRUE(m_store.PrintOwnFile(strText));
        ASSERT_TRUE(m_store.SavePrintedOwnFile(strText, false));
        EXPECT_EQ(ReadDecrypted(CfgPath()), PrintDocumentOf(m_twin));
    }
}

// Every path that replaces or empties the document starts the print over:
// the kept text of the old document is never written for the new one.
TEST_F(SysConfigPrintCacheTest, ReplacedDocumentsArePrintedAnew) {
    const std::string strOther = std::string(kDecl) + "<SysConfigManager>\n    <G0>\n        <V0>theirs</V0>\n"
                                                      "    </G0>\n</SysConfigManager>\n";
    struct Case {
        const char* pszName;
        // Replaces the store's document by the one in strOther (the twin
        // follows with a plain load).
        void (*replace)(SysConfigPrintCacheTest&, const std::string&);
    } const cases[] = {
        {"reload after another writer's save",
         [](SysConfigPrintCacheTest& t, const std::string& strText) {
             // The other writer's document comes from elsewhere; its save of
             // the own file bumps the save generation, as every writer does.
             std::filesystem::create_directory(t.m_wd / "theirs");
             WriteEncrypted(t.m_wd / "theirs" / "system_config.cfg", strText);
             SysConfigManager writer(t.m_wd.WPath(), u"system_config.cfg");
             ASSERT_TRUE(writer.Initialize());
             ASSERT_TRUE(writer.Reload(t.m_wd.WPath() + u"\\theirs"));
             ASSERT_TRUE(writer.saveFile(t.m_wd.WPath(), u"system_config.cfg", false));
             ASSERT_EQ(ReadDecrypted(t.CfgPath()), strText);
             ASSERT_TRUE(t.m_store.ReloadIfChanged());
         }},
        {"import",
         [](SysConfigPrintCacheTest& t, const std::string& strText) {
             std::filesystem::create_directory(t.m_wd / "source");
             WriteEncrypted(t.m_wd / "source" / "system_config.cfg", strText);
             ORVA_DataHandleWrapper request;
             const std::u16string wstrSource = t.m_wd.WPath() + u"\\source";
             ASSERT_EQ(ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_PARAM_IMPORT, &request.m_hData), ORVA_MSG_OK);
             ASSERT_EQ(ORVA_Msg_PutWString(request.m_hData, ID_DATA_CONFIG_FOLDER_PATH, wstrSource.c_str(),
                                           static_cast<uint32_t>(wstrSource.size())),
                       ORVA_MSG_OK);
             ASSERT_EQ(t.m_store.ImportConfig(&request), ORVA_S_IMPORT_DONE);
             WriteEncrypted(t.CfgPath(), strText); // where the twin reads it
         }},
        {"load of the own file",
         [](SysConfigPrintCacheTest& t, const std::string& strText) {
             WriteEncrypted(t.CfgPath(), strText);
             ASSERT_TRUE(t.m_store.loadFile(t.m_wd.WPath(), u"system_config.cfg"));
         }},
        {"uninitialize and initialize",
         [](SysConfigPrintCacheTest& t, const std::string& strText) {
             WriteEncrypted(t.CfgPath(), strText);
             ASSERT_TRUE(t.m_store.Uninitialize());
             ASSERT_TRUE(t.m_store.Initialize());
         }},
    };
    // Another shape than strOther's around the group, so that no part of
    // the old text can pass for the new one.
    const std::string strOwn =
        "<!--own--><SysConfigManager><G0><V0>mine</V0><V1>1</V1><V2>2</V2></G0><G1/></SysConfigManager>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Load(strOwn);
        // The cache holds a print of the own document, with a change noted.
        ASSERT_EQ(m_store.SetSysConfig(u"G0", u"V1", u"noted"), ORVA_S_OK);
        ASSERT_EQ(Printed(m_store), std::string(kDecl) + "<!--own-->\n<SysConfigManager>\n    <G0>\n"
                                                         "        <V0>mine</V0>\n        <V1>noted</V1>\n"
                                                         "        <V2>2</V2>\n    </G0>\n    <G1 />\n"
                                                         "</SysConfigManager>\n");
        ASSERT_EQ(m_store.SetSysConfig(u"G0", u"V2", u"noted too"), ORVA_S_OK);
        c.replace(*this, strOther);
        ASSERT_TRUE(m_twin.loadFile(m_wd.WPath(), u"system_config.cfg"));
        EXPECT_EQ(Printed(m_store), strOther);
        // And the new document's changes are printed incrementally from there.
        ASSERT_EQ(m_store.AddSysConfig(u"G0", u"V9", u"added"), ORVA_S_OK);
        ASSERT_EQ(m_twin.AddSysConfig(u"G0", u"V9", u"added"), ORVA_S_OK);
        ExpectSameAsTwin("after an add");
    }
}

// A file that no longer parses empties the document: nothing is printed or
// saved, neither the kept text nor a partial tree; the next good load is
// printed whole.
TEST_F(SysConfigPrintCacheTest, AFailedParseLeavesNothingToPrint) {
    const char* const damaged[] = {"<SysConfigManager><G0><V0>cut", "<Other/>", ""};
    for (const char* pszDamaged : damaged) {
        SCOPED_TRACE(pszDamaged);
        Load("<SysConfigManager><G0><V0>1</V0></G0></SysConfigManager>");
        ASSERT_EQ(m_store.SetSysConfig(u"G0", u"V0", u"kept"), ORVA_S_OK);
        ASSERT_FALSE(Printed(m_store).empty());
        WriteEncrypted(CfgPath(), pszDamaged);
        EXPECT_FALSE(m_store.ReloadIfChanged(true) && m_store.IsConfigReady());
        std::string strText = "untouched";
        EXPECT_FALSE(m_store.PrintOwnFile(strText));
        EXPECT_EQ(strText, "");
        EXPECT_FALSE(m_store.saveFile(m_wd.WPath(), u"copy.cfg", false));
        EXPECT_FALSE(std::filesystem::exists(m_wd / "copy.cfg"));

        WriteEncrypted(CfgPath(), "<SysConfigManager><G0><V0>good again</V0></G0></SysConfigManager>");
        ASSERT_TRUE(m_store.loadFile(m_wd.WPath(), u"system_config.cfg"));
        EXPECT_EQ(Printed(m_store), std::string(kDecl) + "<SysConfigManager>\n    <G0>\n        <V0>good again</V0>\n"
                                                         "    </G0>\n</SysConfigManager>\n");
    }
}

// A save that fails, in either form, leaves the next prints exact: the
// changes made after it are written together with the ones it lost.
TEST_F(SysConfigPrintCacheTest, AFailedSaveLosesNoChange) {
    Load(Shapes()[1].strDocument);
    const OsOp failingOps[] = {OsOp::OpenWrite, OsOp::Write, OsOp::Flush, OsOp::Rename};
    int iStep = 0;
    for (OsOp eOp : failingOps) {
        for (bool bSplit : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(eOp)) + (bSplit ? " split" : " saveFile"));
            for (SysConfigManager* pStore : {&m_store, &m_twin}) {
                ASSERT_EQ(pStore->SetSysConfig(u"G1", Name("V", ++iStep), u"lost by the failed save"), ORVA_S_OK);
                ASSERT_EQ(pStore->AddSysConfig(u"G1", Name("N", iStep), u"also"), ORVA_S_OK);
                --iStep;
            }
            ++iStep;
            {
                ScopedOsFault fault([eOp](OsOp eAsked, const std::u16string&) { return eAsked == eOp ? 28u : 0u; });
                std::string strText;
                if (bSplit) {
                    ASSERT_TRUE(m_store.PrintOwnFile(strText));
                    EXPECT_FALSE(m_store.SavePrintedOwnFile(strText, false));
                } else {
                    EXPECT_FALSE(m_store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
                }
            }
            for (SysConfigManager* pStore : {&m_store, &m_twin})
                ASSERT_EQ(pStore->RemoveSysConfig(u"G1", Name("V", 100 + iStep)), ORVA_S_OK);
            ASSERT_TRUE(m_store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
            EXPECT_EQ(ReadDecrypted(CfgPath()), PrintDocumentOf(m_twin));
        }
    }
}

// Nodes handed out can change the document without the store knowing; its
// prints are then whole ones until the document is replaced.
TEST_F(SysConfigPrintCacheTest, ChangesThroughHandedOutNodesAreSaved) {
    Load("<SysConfigManager><G0><V0>1</V0></G0><G1><V1>1</V1></G1></SysConfigManager>");
    ASSERT_FALSE(Printed(m_store).empty());
    pugi::xml_node value = m_store.getXmlNodeByPath(u"/SysConfigManager/G0/V0");
    ASSERT_TRUE(value.first_child().set_value("through the node"));
    ASSERT_EQ(m_store.SetSysConfig(u"G1", u"V1", u"through the store"), ORVA_S_OK);
    ASSERT_FALSE(Printed(m_store).empty());
    ASSERT_TRUE(value.first_child().set_value("through the node, again"));
    ASSERT_TRUE(m_store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    EXPECT_EQ(ReadDecrypted(CfgPath()), std::string(kDecl) +
                                            "<SysConfigManager>\n    <G0>\n        <V0>through the node, again</V0>\n"
                                            "    </G0>\n    <G1>\n        <V1>through the store</V1>\n    </G1>\n"
                                            "</SysConfigManager>\n");
}

// PrintOwnFile under the shared lock from several threads while a writer
// changes values under the exclusive lock (as the handlers hold the system
// configuration lock): each print is the document as it stood.
TEST_F(SysConfigPrintCacheTest, ConcurrentPrintsUnderTheSharedLock) {
    Load(Shapes()[1].strDocument);
    ASSERT_EQ(m_store.SetSysConfig(u"G1", u"V0", u"round 100"), ORVA_S_OK);
    ASSERT_EQ(m_store.SetSysConfig(u"G1", u"V299", u"round 100"), ORVA_S_OK);
    std::shared_mutex lock;
    constexpr int kRounds = 40;
    std::vector<std::thread> vecReaders;
    std::vector<std::string> vecFailures(3);
    for (size_t t = 0; t < vecFailures.size(); ++t) {
        vecReaders.emplace_back([this, &lock, &vecFailures, t] {
            for (int i = 0; i < kRounds; ++i) {
                std::shared_lock<std::shared_mutex> shared(lock);
                std::string strText;
                if (!m_store.PrintOwnFile(strText)) {
                    vecFailures[t] = "a print failed";
                    return;
                }
                // The writer's values are all of one round, in every print.
                const size_t uiFirst = strText.find("<V0>");
                const size_t uiLast = strText.find("<V299>");
                if (uiFirst == std::string::npos || uiLast == std::string::npos ||
                    strText.compare(uiFirst + 4, 9, strText, uiLast + 6, 9) != 0) {
                    vecFailures[t] = "a print mixed two states: " + strText.substr(uiFirst, 20) + " / " +
                                     strText.substr(uiLast, 20);
                    return;
                }
            }
        });
    }
    for (int i = 0; i < kRounds; ++i) {
        std::unique_lock<std::shared_mutex> exclusive(lock);
        const std::u16string wstrValue = Name("round ", 101 + i);
        ASSERT_EQ(m_store.SetSysConfig(u"G1", u"V0", wstrValue), ORVA_S_OK);
        ASSERT_EQ(m_store.SetSysConfig(u"G1", u"V299", wstrValue), ORVA_S_OK);
    }
    for (std::thread& reader : vecReaders) reader.join();
    for (const std::string& strFailure : vecFailures) EXPECT_EQ(strFailure, "");
}

} // namespace
