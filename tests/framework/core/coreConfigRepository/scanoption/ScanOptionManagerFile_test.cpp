// Tests of the scan option store's file: load (missing, damaged, of another
// shape), save (exact text, refusals, write failures), the round trip,
// import (replace, merge, bad requests), export (three scopes, bad
// requests) and the freshness check against other writers.
#include "scanoption/ScanOptionManager.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "OrvaResult.h"
#include "ScanOptionTestSupport.h"
#include "model/ConfigModelIDs.h"
#include "model/OrvaContextMsg.h"
#include "module/ConfigRepositoryIds.h"

namespace {

using namespace scanoption_test;

// Laid out exactly as a save lays it out (four-space indent, one element per line, final line
// feed), so tests compare it with saved text byte for byte. Each level holds Heur with a value of
// its own, so the value a lookup returns tells which level answered: own-c1 the context, pd the
// product default, g the global default.
const char kGoodDocument[] =
    "<ScanOptionManager>\n"
    "    <DefaultOptions>\n"
    "        <Heur>g</Heur>\n"
    "    </DefaultOptions>\n"
    "    <ProductOptions value=\"P\">\n"
    "        <DefaultOptions>\n"
    "            <Heur>pd</Heur>\n"
    "        </DefaultOptions>\n"
    "        <ContextOptions value=\"C1\">\n"
    "            <Heur>own-c1</Heur>\n"
    "        </ContextOptions>\n"
    "        <ContextOptions value=\"C2\">\n"
    "            <Heur>own-c2</Heur>\n"
    "        </ContextOptions>\n"
    "        <ContextOptions value=\"C3\">\n"
    "            <Heur>own-c3</Heur>\n"
    "        </ContextOptions>\n"
    "    </ProductOptions>\n"
    "</ScanOptionManager>\n";

// Builds an expected log record with the store's tag filled in, so the tables below give just
// level and text.
Rec R(uint32_t uiLevel, const std::u16string& wstrText) { return Rec{uiLevel, u"ScanOptionManager", wstrText}; }

// Works on real encrypted files. Tests place a document in a folder, drive the store, then check
// three things: the result code, the records the store logged and the decrypted file.
class ScanOptionFileTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the store exists before its folder does, and
    // loading is left to each test. The folder named missing in later tests is deliberately not
    // created here: saving into it has to fail.
    void SetUp() override {
        for (const char* pszFolder : {"own", "source", "target", "empty"})
            std::filesystem::create_directory(m_wd / pszFolder);
        // The merge test expects a record of level 2, so the capture has to reach down to that
        // level.
        m_capture.SetDefaultLevel(2);
    }
    // The path for direct file access by the tests. Sub gives the same folders in the form the
    // store takes, and the two must keep pointing at the same place.
    std::filesystem::path File(const char* pszFolder) const { return m_wd / pszFolder / "scan_options.cfg"; }
    // Joined with a backslash because the expected log texts and the lock path contain the folder
    // exactly as it was passed, followed by a backslash and the file name.
    std::u16string Sub(const char16_t* pwszFolder) const { return m_wd.WPath() + u"\\" + pwszFolder; }
    // Makes strDocument the own file and the store's content, dropping whatever was loaded or
    // unsaved before. The records of the load are cleared, so a test sees just what it causes
    // itself. An ASSERT failing in here leaves this helper, not the calling test.
    void LoadOwn(const std::string& strDocument) {
        WriteEncrypted(File("own"), std::string(kDecl) + strDocument);
        ASSERT_TRUE(m_store.Reload(Sub(u"own")));
        m_capture.Clear();
    }
    // Folds result code and values into one string, so one comparison covers both: a hit reads as
    // its value, an option found at no level as <e01c0002>. The lookup falls back from the context
    // to the product default and then to the global default; with kGoodDocument, P and C9 give pd.
    std::string Get(const ScanOptionManager& store, const std::u16string& wstrProduct, const std::string& strContext,
                    const std::u16string& wstrName) {
        std::vector<std::u16string> vecValues;
        const int32_t iResult = store.GetScanOption(wstrProduct, strContext, wstrName, vecValues);
        return Answer(iResult, vecValues);
    }

    // Must stay declared before m_store, whose initializer calls Sub and so needs the working
    // directory already constructed. Destruction runs the other way round, so the store goes
    // before its directory.
    TestWorkDir m_wd;
    LogCapture m_capture;
    ScanOptionManager m_store{Sub(u"own")};
};

// Separates having a document from being loaded: after a parse error or a foreign root there is a
// document, yet the store does not count as loaded. A missing file gives neither, and logs
// nothing.
TEST_F(ScanOptionFileTest, LoadSetsLoadedByTheParse) {
    // Rows and columns in the records count from 1 and are in hex. In the truncated case the
    // declaration is row 1, so the Heur line is row 4; eight blanks, <Heur>g and </ fill 17
    // columns, which puts the bad end tag name at column 18, or 0x12. The text "not xml at all"
    // has 14 characters, and 0xf is the position just after it.
    struct Case {
        const char* pszWhat;
        bool bWrite;          // false: no file at all
        std::string strPlain; // the decrypted file
        bool bLoaded;
        bool bDocument;
        std::vector<Rec> records;
    } const cases[] = {
        {"missing file", false, "", false, false, {}},
        {"good", true, std::string(kDecl) + kGoodDocument, true, true, {}},
        {"without declaration", true, "<ScanOptionManager/>", true, true, {}},
        {"truncated",
         true,
         std::string(kDecl) + "<ScanOptionManager>\n    <DefaultOptions>\n        <Heur>g</He",
         false,
         true,
         {R(3, u"scan_optios.cfg parse failed."), R(3, u"description: Start-end tags mismatch"),
          R(3, u"detailed: row = 0x4, col = 0x12")}},
        {"not XML", true, "not xml at all", false, true,
         {R(3, u"scan_optios.cfg parse failed."), R(3, u"description: No document element found"),
          R(3, u"detailed: row = 0x1, col = 0xf")}},
        {"another shape", true, "<Other><DefaultOptions /></Other>", false, true,
         {R(3, u"scan_optios.cfg parse failed. There's no root element")}},
        {"empty file", true, "", false, true, {R(3, u"scan_optios.cfg parse failed. There's no root element")}},
        {"only a comment", true, "<!-- c -->", false, true,
         {R(3, u"scan_optios.cfg parse failed. There's no root element")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Without this the file of the previous case would still be there, and a case without a
        // file would load it.
        std::filesystem::remove(File("own"));
        if (c.bWrite) WriteEncrypted(File("own"), c.strPlain);
        m_capture.Clear();
        // A new store for each case, because a load that finds no file keeps the earlier state and
        // would carry the last case's result over.
        ScanOptionManager store(Sub(u"own"));
        store.loadFile(Sub(u"own"));
        EXPECT_EQ(store.IsLoaded(), c.bLoaded);
        EXPECT_EQ(store.HasDocument(), c.bDocument);
        EXPECT_EQ(StoreRecords(m_capture), c.records);
        // The refusal is logged differently by state: level 5 when a document exists but did not
        // load, level 3 when there is no document at all.
        if (!c.bLoaded) {
            // Neither a damaged nor a foreign document is ever written back.
            m_capture.Clear();
            EXPECT_FALSE(store.saveFile(Sub(u"target"), false));
            EXPECT_FALSE(std::filesystem::exists(File("target")));
            EXPECT_EQ(StoreRecords(m_capture),
                      std::vector<Rec>{c.bDocument ? R(5, u"ScanOptionManager::saveFile fail. Return false.")
                                                   : R(3, u"pXmlDoc is NULL. Return false.")});
        }
    }
}

// Contrasts the two ways to load: loadFile on a folder without the file is harmless to the current
// content, while Reload discards that content first and so ends up empty.
TEST_F(ScanOptionFileTest, AFailedLoadKeepsWhatWasLoaded) {
    LoadOwn(kGoodDocument);
    // A missing file leaves document and loaded as they were.
    m_store.loadFile(Sub(u"empty"));
    EXPECT_TRUE(m_store.IsLoaded());
    EXPECT_EQ(Get(m_store, u"P", "C1", u"Heur"), "own-c1");
    // Reload always starts again: a folder without the file leaves nothing.
    EXPECT_FALSE(m_store.Reload(Sub(u"empty")));
    EXPECT_FALSE(m_store.HasDocument());
    // With no document left, a lookup reports the option as not found; it does not fail in some
    // other way.
    EXPECT_EQ(Get(m_store, u"P", "C1", u"Heur"), "<e01c0002>");
}

// The input mixes a comment and a processing instruction before the root, a comment inside a value
// and one after the root. A save that wrote just the root element would lose three of them.
TEST_F(ScanOptionFileTest, SaveWritesTheDeclarationAndEveryTopLevelNode) {
    const std::string strPlain = "<?xml version=\"1.0\"?>\n<!-- kept -->\n<?pi kept?>\n"
                                 "<ScanOptionManager>\n    <DefaultOptions>\n        <A>a<!--inner-->b</A>\n"
                                 "        <B>x</B>\n    </DefaultOptions>\n</ScanOptionManager>\n<!-- tail -->\n";
    WriteEncrypted(File("own"), strPlain);
    m_store.loadFile(Sub(u"own"));
    ASSERT_TRUE(m_store.IsLoaded());
    // Changes one option, so the text compared below shows both that the edit arrives and that
    // everything around it stays, including the mixed content of A on a single line.
    ASSERT_EQ(m_store.setOptionValue(ScanOptionPath::GlobalDefault(u"B"), u"changed"), ORVA_S_OK);
    m_capture.Clear();
    ASSERT_TRUE(m_store.saveFile(Sub(u"own"), false));
    // The file's own declaration is not carried along: the output starts with kDecl once, in place
    // of the one that was read.
    EXPECT_EQ(ReadDecrypted(File("own")),
              std::string(kDecl) +
                  "<!-- kept -->\n<?pi kept?>\n"
                  "<ScanOptionManager>\n    <DefaultOptions>\n        <A>a<!--inner-->b</A>\n"
                  "        <B>changed</B>\n    </DefaultOptions>\n</ScanOptionManager>\n<!-- tail -->\n");
    EXPECT_TRUE(StoreRecords(m_capture).empty());
    // A new file is the owner's only.
    ASSERT_TRUE(m_store.saveFile(Sub(u"target"), false));
    const auto perms = std::filesystem::status(File("target")).permissions();
    // Masks out the owner's bits, since just the group and others bits have to be clear.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

// The folder does not exist, so the write itself fails, after the store has passed the loaded
// check. The record names the full target path, which tells it from the refusals in the load test.
TEST_F(ScanOptionFileTest, SaveFailuresLeaveTheTargetAndSaySo) {
    LoadOwn(kGoodDocument);
    const std::u16string wstrMissing = Sub(u"missing");
    EXPECT_FALSE(m_store.saveFile(wstrMissing, true));
    EXPECT_EQ(StoreRecords(m_capture),
              std::vector<Rec>{R(5, u"saveHelper.Save(" + wstrMissing + u"\\scan_options.cfg, 1) fail. Return false.")});
}

// Saves, loads into a second store and saves again. The values must come back unchanged, and the
// second file must equal the first, so repeated saves do not let the text drift.
TEST_F(ScanOptionFileTest, RoundTripKeepsEveryValueAndEveryByte) {
    LoadOwn("<ScanOptionManager />\n");
    // Each value breaks if the writer or the parse options are careless. Blanks is whitespace that
    // pugixml drops by default; an unescaped carriage return would be normalized on reading,
    // turning LineEnds into a, b and c separated by plain line feeds; Markup needs escaping;
    // Unicode includes a surrogate pair, which becomes one four-byte UTF-8 character.
    struct Value {
        const char16_t* pwszName;
        std::u16string wstrValue;
    } const values[] = {
        {u"Plain", u"text"},
        {u"Blanks", u"   "},
        {u"LineEnds", u"a\r\nb\rc\n"},
        {u"Markup", u"<&>\"']]>"},
        {u"Unicode", u"\x8A2D\xD83D\xDE00"},
        {u"Empty", u""},
        {u"p:q", u"prefixed"},
        {u"\x540D\x524D", u"non-ASCII name"},
    };
    for (const Value& v : values) {
        ASSERT_EQ(m_store.AddDefaultOption(v.pwszName, v.wstrValue), ORVA_S_OK);
        // The document has no product P', and adding a product default does not create one, so the
        // answer is not found for each name.
        ASSERT_EQ(m_store.AddProductDefaultOption(u"P'", v.pwszName, v.wstrValue), ORVA_E_SCAN_OPTION_NOT_FOUND);
        // Unlike the call above, this one builds the missing product and context itself: the first
        // pass starts from an empty root. The IDs contain path characters and a tab, which an XML
        // reader would turn into a blank in an attribute unless it is written escaped.
        ASSERT_EQ(m_store.AddScanOption(u"P[1]/x", "C\t1", v.pwszName, v.wstrValue), ORVA_S_OK);
    }
    ASSERT_TRUE(m_store.saveFile(Sub(u"own"), false));
    const std::string strFirst = ReadDecrypted(File("own"));
    // A separate store, so the values compared below come from the file and not from the memory of
    // m_store.
    ScanOptionManager reloaded(Sub(u"own"));
    reloaded.loadFile(Sub(u"own"));
    ASSERT_TRUE(reloaded.IsLoaded());
    for (const Value& v : values) {
        SCOPED_TRACE(Utf8(v.pwszName));
        std::vector<std::u16string> vecValues;
        EXPECT_EQ(reloaded.getOptionValues(ScanOptionPath::GlobalDefault(v.pwszName), vecValues), ORVA_S_OK);
        EXPECT_EQ(vecValues, std::vector<std::u16string>{v.wstrValue});
        // vecValues still holds the result of the lookup before. Expecting exactly one value
        // afterwards also shows that the lookup replaces the list instead of appending to it.
        EXPECT_EQ(reloaded.GetScanOption(u"P[1]/x", "C\t1", v.pwszName, vecValues), ORVA_S_OK);
        EXPECT_EQ(vecValues, std::vector<std::u16string>{v.wstrValue});
    }
    ASSERT_TRUE(reloaded.saveFile(Sub(u"target"), false));
    EXPECT_EQ(ReadDecrypted(File("target")), strFirst);
}

// Import and export requests as the repository sends them.
class ScanOptionTransferTest : public ScanOptionFileTest {
protected:
    // GoogleTest calls just the overriding SetUp, so the base one has to be called here, and
    // first: LoadOwn writes into a folder it creates.
    void SetUp() override {
        ScanOptionFileTest::SetUp();
        LoadOwn(kGoodDocument);
    }
    // A request named uiName; the folder and the number (mode or scope) are
    // put only when given.
    static void MakeRequest(ORVA_DataHandleWrapper& request, uint32_t uiName, const std::u16string* pwstrFolder,
                            const int32_t* piNumber) {
        // ASSERT macros need a function returning void, which is why the handle goes out through
        // the request parameter and not as a return value.
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(uiName, &request.m_hData), ORVA_MSG_OK);
        if (pwstrFolder != nullptr) {
            ASSERT_EQ(ORVA_Msg_PutWString(request.m_hData, ID_DATA_CONFIG_FOLDER_PATH, pwstrFolder->c_str(),
                                          static_cast<uint32_t>(pwstrFolder->size())),
                      ORVA_MSG_OK);
        }
        if (piNumber != nullptr) {
            // The same number travels under a different item ID in each request: the mode for an
            // import, the scope for an export.
            const uint32_t uiField = uiName == ID_DATA_CONFIG_PARAM_IMPORT ? ID_DATA_CONFIG_IMPORT_MODE : ID_DATA_CONFIG_SCOPE;
            ASSERT_EQ(ORVA_Msg_PutInt32(request.m_hData, uiField, *piNumber), ORVA_MSG_OK);
        }
    }
    int32_t Import(const std::u16string& wstrFolder, int32_t iMode) {
        ORVA_DataHandleWrapper request;
        MakeRequest(request, ID_DATA_CONFIG_PARAM_IMPORT, &wstrFolder, &iMode);
        return m_store.ImportConfig(&request);
    }
    // The context group is added just when a product is given, and pszContext must then be given
    // too. Without a product the request is what the whole-store scope needs.
    int32_t Export(const std::u16string& wstrFolder, int32_t iScope, const char16_t* pwszProduct = nullptr,
                   const char* pszContext = nullptr) {
        ORVA_DataHandleWrapper request;
        MakeRequest(request, ID_DATA_CONFIG_PARAM_EXPORT, &wstrFolder, &iScope);
        if (pwszProduct != nullptr) {
            ORVA_Context context;
            // The zero fill ends both strings: the product is copied without its terminator, two
            // bytes per UTF-16 unit, and the context copy stops one byte before the end of its
            // field.
            std::memset(&context, 0, sizeof(context));
            std::memcpy(context.wszProductID, pwszProduct, std::char_traits<char16_t>::length(pwszProduct) * 2);
            std::strncpy(context.szContextID, pszContext, sizeof(context.szContextID) - 1);
            EXPECT_EQ(PutOrvaContextGroup(request.m_hData, ID_GROUP_ORVA_CONTEXT, context), ORVA_S_OK);
        }
        return m_store.ExportConfig(&request);
    }
};

TEST_F(ScanOptionTransferTest, ReplaceImportTakesTheSourceWhole) {
    WriteEncrypted(File("source"), "<ScanOptionManager><DefaultOptions><Heur>imported</Heur></DefaultOptions>"
                                   "</ScanOptionManager>");
    // An unsaved option as a marker: it must disappear, since a replace import keeps nothing of
    // the store's earlier content.
    ASSERT_EQ(m_store.AddDefaultOption(u"Unsaved", u"x"), ORVA_S_OK);
    EXPECT_EQ(Import(Sub(u"source"), CFG_IMPORT_REPLACE), ORVA_S_IMPORT_DONE);
    EXPECT_TRUE(m_store.IsLoaded());
    // The imported document has no product P, so the lookup that gave own-c1 before now falls
    // through to the global default.
    EXPECT_EQ(Get(m_store, u"P", "C1", u"Heur"), "imported");
    EXPECT_EQ(Get(m_store, u"P", "C1", u"Unsaved"), "<e01c0002>");
    EXPECT_EQ(ReadDecrypted(File("own")), std::string(kDecl) + kGoodDocument); // the import does not save
    // The own file is now the imported document's.
    ASSERT_TRUE(m_store.saveFile(Sub(u"own"), false));
    EXPECT_EQ(ReadDecrypted(File("own")), std::string(kDecl) +
                                              "<ScanOptionManager>\n    <DefaultOptions>\n        <Heur>imported</Heur>\n"
                                              "    </DefaultOptions>\n</ScanOptionManager>\n");
}

// Whatever makes an import fail, from a bad request to a damaged source, the store ends up with
// its own file's content again. Changes not yet saved are lost on the way, which the Unsaved
// option makes visible.
TEST_F(ScanOptionTransferTest, FailedImportsReloadTheOwnFile) {
    WriteEncrypted(File("source"), "<ScanOptionManager><DefaultOptions><Heur>broken");
    const std::u16string wstrSource = Sub(u"source");
    const std::u16string wstrEmpty = Sub(u"empty");
    const int32_t iReplace = 0;
    // piMode is used when set, otherwise iMode. A mode of -1 is logged as an unsigned 32-bit
    // number, hence 0xffffffff. When folder and mode are both absent, both are reported, folder
    // first, so the check does not stop at the first gap. The damaged source is one line of 19 +
    // 16 + 6 characters of start tags plus 6 of text, 47 in total, which is the column 0x2f.
    struct Case {
        const char* pszWhat;
        const std::u16string* pwstrFolder;
        const int32_t* piMode;
        int32_t iMode;
        std::vector<Rec> records;
    } const cases[] = {
        {"replace from a folder without the file", &wstrEmpty, &iReplace, 0, {}},
        {"merge from a folder without the file", &wstrEmpty, nullptr, 1, {}},
        {"replace from a damaged file",
         &wstrSource,
         &iReplace,
         0,
         {R(3, u"scan_optios.cfg parse failed."), R(3, u"description: Start-end tags mismatch"),
          R(3, u"detailed: row = 0x1, col = 0x2f")}},
        {"merge from a damaged file",
         &wstrSource,
         nullptr,
         1,
         {R(3, u"scan_optios.cfg parse failed."), R(3, u"description: Start-end tags mismatch"),
          R(3, u"detailed: row = 0x1, col = 0x2f")}},
        {"unknown mode", &wstrSource, nullptr, 2,
         {R(5, u"invalid import mode: type = [ORVA_CFG_IMPORT_MODE],value = 0x2")}},
        {"negative mode", &wstrSource, nullptr, -1,
         {R(5, u"invalid import mode: type = [ORVA_CFG_IMPORT_MODE],value = 0xffffffff")}},
        {"no folder", nullptr, &iReplace, 0,
         {R(5, u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_IMPORT],item id = [ID_DATA_CONFIG_FOLDER_PATH]")}},
        {"no mode", &wstrSource, nullptr, -2,
         {R(5, u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_IMPORT],item id = [ID_DATA_CONFIG_IMPORT_MODE]")}},
        {"neither", nullptr, nullptr, -2,
         {R(5, u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_IMPORT],item id = [ID_DATA_CONFIG_FOLDER_PATH]"),
          R(5, u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_IMPORT],item id = [ID_DATA_CONFIG_IMPORT_MODE]")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Succeeds in each round just because the failed import of the round before dropped the
        // option; adding a name that exists is refused.
        ASSERT_EQ(m_store.AddDefaultOption(u"Unsaved", u"x"), ORVA_S_OK);
        m_capture.Clear();
        ORVA_DataHandleWrapper request;
        // iMode -2 stands for "no mode item".
        const int32_t* piMode = c.piMode != nullptr ? c.piMode : (c.iMode == -2 ? nullptr : &c.iMode);
        MakeRequest(request, ID_DATA_CONFIG_PARAM_IMPORT, c.pwstrFolder, piMode);
        EXPECT_EQ(m_store.ImportConfig(&request), ORVA_E_IMPORT_FAILED);
        EXPECT_EQ(StoreRecords(m_capture), c.records);
        // Back to the own file: the unsaved change is gone.
        EXPECT_TRUE(m_store.IsLoaded());
        EXPECT_EQ(Get(m_store, u"P", "C1", u"Unsaved"), "<e01c0002>");
        EXPECT_EQ(Get(m_store, u"P", "C1", u"Heur"), "own-c1");
    }
}

// A request under the wrong name is turned away before any work starts, with a result code of its
// own. That differs from a failed import, which reloads the own file: here the unsaved option has
// to survive.
TEST_F(ScanOptionTransferTest, ImportAndExportRefuseOtherMessages) {
    // A wrapper that holds no handle, as distinct from the null pointer also tried below.
    ORVA_DataHandleWrapper empty;
    ORVA_DataHandleWrapper other;
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(0x70099, &other.m_hData), ORVA_MSG_OK);
    ORVA_DataHandleWrapper exportRequest;
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_PARAM_EXPORT, &exportRequest.m_hData), ORVA_MSG_OK);
    ORVA_DataHandleWrapper importRequest;
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_PARAM_IMPORT, &importRequest.m_hData), ORVA_MSG_OK);
    ASSERT_EQ(m_store.AddDefaultOption(u"Unsaved", u"x"), ORVA_S_OK);
    EXPECT_EQ(m_store.ImportConfig(nullptr), ORVA_E_IMPORT_NAME);
    EXPECT_EQ(m_store.ImportConfig(&empty), ORVA_E_IMPORT_NAME);
    EXPECT_EQ(m_store.ImportConfig(&other), ORVA_E_IMPORT_NAME);
    // Import and export each refuse the other's request name, so a mixed-up call cannot act on a
    // request meant for the other direction.
    EXPECT_EQ(m_store.ImportConfig(&exportRequest), ORVA_E_IMPORT_NAME);
    EXPECT_EQ(m_store.ExportConfig(nullptr), ORVA_E_EXPORT_NAME);
    EXPECT_EQ(m_store.ExportConfig(&empty), ORVA_E_EXPORT_NAME);
    EXPECT_EQ(m_store.ExportConfig(&importRequest), ORVA_E_EXPORT_NAME);
    // None of them touched the store.
    EXPECT_EQ(Get(m_store, u"P", "C1", u"Unsaved"), "x");
    EXPECT_TRUE(StoreRecords(m_capture).empty());
}

// Merging works per context inside a product the store already has, and per whole product
// otherwise. The source also carries defaults at both levels, a context without an ID and a
// product without one, none of which may end up in the result.
TEST_F(ScanOptionTransferTest, MergeReplacesAndAddsContextsAndAppendsNewProducts) {
    WriteEncrypted(File("source"),
                   "<ScanOptionManager>\n"
                   "    <DefaultOptions>\n        <Heur>imported-global</Heur>\n    </DefaultOptions>\n"
                   "    <ProductOptions value=\"P\">\n"
                   "        <DefaultOptions>\n            <Heur>imported-pd</Heur>\n        </DefaultOptions>\n"
                   "        <ContextOptions value=\"C1\">\n            <Heur>imp-c1</Heur>\n        </ContextOptions>\n"
                   "        <ContextOptions value=\"C4\">\n            <Heur>imp-c4</Heur>\n        </ContextOptions>\n"
                   "        <ContextOptions>\n            <Heur>no-value</Heur>\n        </ContextOptions>\n"
                   "    </ProductOptions>\n"
                   "    <ProductOptions>\n        <DefaultOptions />\n    </ProductOptions>\n"
                   "    <ProductOptions value=\"Q\">\n"
                   "        <ContextOptions value=\"C1\">\n            <Heur>q-c1</Heur>\n        </ContextOptions>\n"
                   "    </ProductOptions>\n"
                   "</ScanOptionManager>\n");
    EXPECT_EQ(Import(Sub(u"source"), CFG_IMPORT_MERGE), ORVA_S_IMPORT_DONE);
    // The product without an ID is reported and skipped, while the context without one is skipped
    // silently. Only the appended product Q gets an imported record; merging into the existing P
    // logs nothing.
    EXPECT_EQ(StoreRecords(m_capture), (std::vector<Rec>{R(3, u"invalid product id for import, value = (NULL)"),
                                                          R(2, u"ProductOption value = Q imported.")}));
    // A replaced context is removed and the new one appended, so C1 moves behind C3 and the order
    // becomes C2, C3, C1, C4. The defaults of P and the global ones stay the store's own.
    EXPECT_EQ(DocText(m_store, m_wd),
              "<ScanOptionManager>\n"
              "    <DefaultOptions>\n"
              "        <Heur>g</Heur>\n"
              "    </DefaultOptions>\n"
              "    <ProductOptions value=\"P\">\n"
              "        <DefaultOptions>\n"
              "            <Heur>pd</Heur>\n"
              "        </DefaultOptions>\n"
              "        <ContextOptions value=\"C2\">\n"
              "            <Heur>own-c2</Heur>\n"
              "        </ContextOptions>\n"
              "        <ContextOptions value=\"C3\">\n"
              "            <Heur>own-c3</Heur>\n"
              "        </ContextOptions>\n"
              "        <ContextOptions value=\"C1\">\n"
              "            <Heur>imp-c1</Heur>\n"
              "        </ContextOptions>\n"
              "        <ContextOptions value=\"C4\">\n"
              "            <Heur>imp-c4</Heur>\n"
              "        </ContextOptions>\n"
              "    </ProductOptions>\n"
              "    <ProductOptions value=\"Q\">\n"
              "        <ContextOptions value=\"C1\">\n"
              "            <Heur>q-c1</Heur>\n"
              "        </ContextOptions>\n"
              "    </ProductOptions>\n"
              "</ScanOptionManager>\n");
    EXPECT_EQ(Get(m_store, u"P", "C1", u"Heur"), "imp-c1");
    EXPECT_EQ(Get(m_store, u"P", "C9", u"Heur"), "pd");
    // Q came without product defaults, so this falls through to the store's global value g, not to
    // imported-global, which the merge ignored.
    EXPECT_EQ(Get(m_store, u"Q", "C9", u"Heur"), "g");
}

// Both contexts named C have to go before the single new one is added; replacing just the first
// would leave older behind. The apostrophe in the product ID must match as plain text, or P'1
// would be appended as a second product.
TEST_F(ScanOptionTransferTest, MergeReplacesEveryDuplicateAndMatchesIdsLiterally) {
    LoadOwn("<ScanOptionManager>\n"
            "    <ProductOptions value=\"P'1\">\n"
            "        <ContextOptions value=\"C\">\n            <N>old</N>\n        </ContextOptions>\n"
            "        <ContextOptions value=\"C\">\n            <N>older</N>\n        </ContextOptions>\n"
            "    </ProductOptions>\n"
            "</ScanOptionManager>\n");
    const std::string strSource = "<ScanOptionManager>\n"
                                  "    <ProductOptions value=\"P'1\">\n"
                                  "        <ContextOptions value=\"C\">\n            <N>new</N>\n"
                                  "        </ContextOptions>\n"
                                  "    </ProductOptions>\n"
                                  "</ScanOptionManager>\n";
    WriteEncrypted(File("source"), strSource);
    // Twice: the second merge must not add another copy.
    EXPECT_EQ(Import(Sub(u"source"), CFG_IMPORT_MERGE), ORVA_S_IMPORT_DONE);
    EXPECT_EQ(Import(Sub(u"source"), CFG_IMPORT_MERGE), ORVA_S_IMPORT_DONE);
    // strSource is already in the layout of a save, so it doubles as the expected result.
    EXPECT_EQ(DocText(m_store, m_wd), strSource);
    EXPECT_TRUE(StoreRecords(m_capture).empty());
}

// Goes through three starting points on which Reload fails: no file, a damaged file and a file
// with a foreign root. The first two can be merged into, the third cannot.
TEST_F(ScanOptionTransferTest, MergeIntoAStoreWithoutRoot) {
    WriteEncrypted(File("source"), "<ScanOptionManager><DefaultOptions><G>ignored</G></DefaultOptions>"
                                   "<ProductOptions value=\"Q\"><DefaultOptions><N>q</N></DefaultOptions>"
                                   "</ProductOptions></ScanOptionManager>");
    // No own file: the merge builds the store it merges into.
    std::filesystem::remove(File("own"));
    ASSERT_FALSE(m_store.Reload(Sub(u"own")));
    EXPECT_EQ(Import(Sub(u"source"), CFG_IMPORT_MERGE), ORVA_S_IMPORT_DONE);
    EXPECT_TRUE(m_store.IsLoaded());
    EXPECT_EQ(Get(m_store, u"Q", "C", u"N"), "q");
    // The global default G of the source is left out even though the store had no defaults of its
    // own: a merge takes products, not global defaults.
    EXPECT_EQ(DocText(m_store, m_wd), "<ScanOptionManager>\n    <ProductOptions value=\"Q\">\n"
                                      "        <DefaultOptions>\n            <N>q</N>\n        </DefaultOptions>\n"
                                      "    </ProductOptions>\n</ScanOptionManager>\n");

    // A damaged own file: the same (the parse left nothing to keep).
    WriteEncrypted(File("own"), "<ScanOptionManager><Default");
    ASSERT_FALSE(m_store.Reload(Sub(u"own")));
    EXPECT_EQ(Import(Sub(u"source"), CFG_IMPORT_MERGE), ORVA_S_IMPORT_DONE);
    EXPECT_EQ(Get(m_store, u"Q", "C", u"N"), "q");

    // A document of another shape cannot take a second top-level element:
    // the merge fails and the own file is read again.
    WriteEncrypted(File("own"), "<Other />");
    ASSERT_FALSE(m_store.Reload(Sub(u"own")));
    // Drops the record of the Reload above. The source is well formed, so the one record expected
    // below comes from reading the own file again after the failed merge.
    m_capture.Clear();
    EXPECT_EQ(Import(Sub(u"source"), CFG_IMPORT_MERGE), ORVA_E_IMPORT_FAILED);
    EXPECT_FALSE(m_store.IsLoaded());
    EXPECT_EQ(StoreRecords(m_capture), std::vector<Rec>{R(3, u"scan_optios.cfg parse failed. There's no root element")});
    EXPECT_EQ(ReadDecrypted(File("own")), "<Other />");
}

// A product export includes the product's defaults and contexts but not the global defaults, and
// ignores the context in the request: C9 does not exist and changes nothing. A context export
// leaves out the product defaults as well, and a context the product lacks still counts as
// success, with an empty product element.
TEST_F(ScanOptionTransferTest, ExportWritesTheChosenScope) {
    struct Case {
        const char* pszWhat;
        int32_t iScope;
        const char16_t* pwszProduct;
        const char* pszContext;
        const char* pszWritten; // without the declaration line
    } const cases[] = {
        {"all", CFG_SCOPE_ALL, nullptr, nullptr, kGoodDocument},
        {"product", CFG_SCOPE_PRODUCT, u"P", "C9",
         "<ScanOptionManager>\n    <ProductOptions value=\"P\">\n        <DefaultOptions>\n"
         "            <Heur>pd</Heur>\n        </DefaultOptions>\n        <ContextOptions value=\"C1\">\n"
         "            <Heur>own-c1</Heur>\n        </ContextOptions>\n        <ContextOptions value=\"C2\">\n"
         "            <Heur>own-c2</Heur>\n        </ContextOptions>\n        <ContextOptions value=\"C3\">\n"
         "            <Heur>own-c3</Heur>\n        </ContextOptions>\n    </ProductOptions>\n"
         "</ScanOptionManager>\n"},
        {"context", CFG_SCOPE_CONTEXT, u"P", "C2",
         "<ScanOptionManager>\n    <ProductOptions value=\"P\">\n        <ContextOptions value=\"C2\">\n"
         "            <Heur>own-c2</Heur>\n        </ContextOptions>\n    </ProductOptions>\n"
         "</ScanOptionManager>\n"},
        {"context the product lacks", CFG_SCOPE_CONTEXT, u"P", "C9",
         "<ScanOptionManager>\n    <ProductOptions value=\"P\" />\n</ScanOptionManager>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Ensures that the text read back was written by this case and not by the one before.
        std::filesystem::remove(File("target"));
        m_capture.Clear();
        EXPECT_EQ(Export(Sub(u"target"), c.iScope, c.pwszProduct, c.pszContext), ORVA_S_EXPORT_DONE);
        EXPECT_EQ(ReadDecrypted(File("target")), std::string(kDecl) + c.pszWritten);
        EXPECT_TRUE(StoreRecords(m_capture).empty());
    }
    // The store is unchanged.
    EXPECT_EQ(DocText(m_store, m_wd), kGoodDocument);
}

// None of these may create a file in the target folder or change the own file. An unknown product
// fails without a log record, whereas a bad request or a failed write names its cause.
TEST_F(ScanOptionTransferTest, ExportFailures) {
    const std::u16string wstrTarget = Sub(u"target");
    const std::u16string wstrMissing = Sub(u"missing");
    struct Case {
        const char* pszWhat;
        const std::u16string* pwstrFolder;
        int32_t iScope; // -2: no scope item
        const char16_t* pwszProduct;
        std::vector<Rec> records;
    } const cases[] = {
        {"unknown product", &wstrTarget, CFG_SCOPE_PRODUCT, u"P9", {}},
        {"product with an apostrophe", &wstrTarget, CFG_SCOPE_CONTEXT, u"P'", {}},
        {"no context group", &wstrTarget, CFG_SCOPE_PRODUCT, nullptr,
         {R(5, u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_EXPORT],item id = [ID_GROUP_ORVA_CONTEXT]")}},
        {"unknown scope", &wstrTarget, 3, nullptr,
         {R(5, u"invalid export scope: type = [ORVA_CFG_DATA_SCOPE],value = 0x3")}},
        {"no folder", nullptr, CFG_SCOPE_ALL, nullptr,
         {R(5, u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_EXPORT],item id = [ID_DATA_CONFIG_FOLDER_PATH]")}},
        {"no scope", &wstrTarget, -2, nullptr,
         {R(5, u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_EXPORT],item id = [ID_DATA_CONFIG_SCOPE]")}},
        {"write fails", &wstrMissing, CFG_SCOPE_ALL, nullptr,
         {R(5, u"saveHelper.Save(" + wstrMissing + u"\\scan_options.cfg, 1) fail. Return false.")}},
        {"product into the own file", nullptr, CFG_SCOPE_PRODUCT, u"P", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        m_capture.Clear();
        ORVA_DataHandleWrapper request;
        // The case is recognized by its label, so the two strings must be changed together. Its
        // folder and record are filled in at run time because both depend on the path of the
        // working directory; left alone, its null folder would test an absent folder item instead.
        const bool bOwn = std::string(c.pszWhat) == "product into the own file";
        const std::u16string wstrOwn = Sub(u"own");
        MakeRequest(request, ID_DATA_CONFIG_PARAM_EXPORT, bOwn ? &wstrOwn : c.pwstrFolder,
                    c.iScope == -2 ? nullptr : &c.iScope);
        if (c.pwszProduct != nullptr) {
            ORVA_Context context;
            std::memset(&context, 0, sizeof(context));
            std::memcpy(context.wszProductID, c.pwszProduct, std::char_traits<char16_t>::length(c.pwszProduct) * 2);
            // C1 exists in the own document, so the failures with a context group come from the
            // product, the folder or the target and not from an unknown context.
            std::strcpy(context.szContextID, "C1");
            ASSERT_EQ(PutOrvaContextGroup(request.m_hData, ID_GROUP_ORVA_CONTEXT, context), ORVA_S_OK);
        }
        EXPECT_EQ(m_store.ExportConfig(&request), ORVA_E_EXPORT_FAILED);
        std::vector<Rec> expected = c.records;
        if (bOwn)
            expected.push_back(R(5, u"exportProduct refused: " + wstrOwn + u"\\scan_options.cfg is the store's own file."));
        EXPECT_EQ(StoreRecords(m_capture), expected);
        // Holds for each round because no case here succeeds and the target folder starts out
        // empty.
        EXPECT_FALSE(std::filesystem::exists(File("target")));
    }
    // Had the product export into the own folder gone through, the file would have lost its global
    // defaults.
    EXPECT_EQ(ReadDecrypted(File("own")), std::string(kDecl) + kGoodDocument);
}

// Covers both ways of noticing a foreign write: a generation shared between stores, which is
// enough for a check with false, and the identity of the file, for which the check is asked with
// true.
TEST_F(ScanOptionFileTest, NoticesAndReloadsWhatAnotherWriterSaved) {
    LoadOwn(kGoodDocument);
    EXPECT_FALSE(m_store.IsOwnFileChanged(true));
    EXPECT_EQ(m_store.OwnLockPath(), Sub(u"own") + u"\\.scan_options.cfg.lock");
    // Its own save is not a change.
    ASSERT_TRUE(m_store.saveFile(Sub(u"own"), false));
    // A save has to renew what the store remembers of its file, or each save would be followed by
    // a needless reload.
    EXPECT_FALSE(m_store.IsOwnFileChanged(true));
    EXPECT_FALSE(m_store.ReloadIfChanged(true));

    // A second store on the same folder plays the other writer. It saves through saveFile and so
    // moves the shared generation on.
    ScanOptionManager other(Sub(u"own"));
    other.loadFile(Sub(u"own"));
    ASSERT_EQ(other.setOptionValue(ScanOptionPath::GlobalDefault(u"Heur"), u"by-other"), ORVA_S_OK);
    ASSERT_TRUE(other.saveFile(Sub(u"own"), false));
    // The shared generation tells at once, without a full check.
    EXPECT_TRUE(m_store.IsOwnFileChanged(false));
    m_capture.Clear();
    EXPECT_TRUE(m_store.ReloadIfChanged(false));
    EXPECT_EQ(StoreRecords(m_capture),
              std::vector<Rec>{R(3, u"scan_options.cfg was replaced by another writer, reloading.")});
    // The document has no product P9, so the lookup reaches the global default, the value the
    // other store changed.
    EXPECT_EQ(Get(m_store, u"P9", "C", u"Heur"), "by-other");
    // The reload also takes over the new state of the file as the one to compare with; otherwise
    // the same change would be reported again.
    EXPECT_FALSE(m_store.IsOwnFileChanged(true));

    // A writer that does not bump the generation is seen by the identity.
    WriteEncrypted(File("own"), std::string(kDecl) + "<ScanOptionManager><DefaultOptions><Heur>raw</Heur>"
                                                     "</DefaultOptions></ScanOptionManager>");
    // Asked with true because this write went past saveFile and left the generation as it was.
    EXPECT_TRUE(m_store.ReloadIfChanged(true));
    EXPECT_EQ(Get(m_store, u"P9", "C", u"Heur"), "raw");
    // A count of zero even with the current time as the limit: the saves above left no temporary
    // file to remove.
    EXPECT_EQ(m_store.RemoveStaleTempFiles(std::chrono::system_clock::now()), 0u);
}

} // namespace
