// Tests of the feature store's product class query (through a host to a
// stand-in repository that answers the system configuration get) and of the
// import and export of the feature configuration with every feature scope.
#include "feature/FeatureConfigManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FakePluginHost.h"
#include "LogCapture.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OsFault.h"
#include "SysHandlersTestSupport.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "feature/ComponentInfoManager.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "module/ConfigRepositoryIds.h"
#include "module/PluginGlobals.h"
#include "util_TextConvert.h"

namespace {

using sysh_test::ReadDecrypted;
using sysh_test::WriteEncrypted;

// Single steps such as storing components report kOk, while a finished import or export reports
// kDone, so a test that mixes the two codes up fails.
constexpr int32_t kOk = 0x20FF0000;
constexpr int32_t kDone = 0x20160002;
constexpr int32_t kFailed = static_cast<int32_t>(0xE0160004);
// kNotExport and kNotImport answer a null request or one named for the opposite operation. A
// request with the right name but no usable folder gets kFailed instead.
constexpr int32_t kNotExport = static_cast<int32_t>(0xE0160003);
constexpr int32_t kNotImport = static_cast<int32_t>(0xE0160005);
// The status and component information files start with this declaration, which has a blank before
// the closing mark and ends in CR LF. The mapping text has neither, so the two must not be shared:
// the tests compare whole texts.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// The module name is fixed to the one Records() filters by, so expected records differ only in
// level and text.
Rec R(uint32_t uiLevel, const std::u16string& wstrText) { return Rec{uiLevel, u"FeatureConfigManager", wstrText}; }

// The result must equal what the store writes, character for character, because decrypted files
// are compared with it after an import or export.
std::string StatusText(const std::string& strProducts) {
    return kDecl + std::string("<ProductFeatureStatus>") + strProducts + "</ProductFeatureStatus>";
}
// Product("A", 1, 1) gives <Product id="A"><Feature id="1" status="1" /></Product>. The blank
// before the slash belongs to the store's format and counts in the comparisons.
std::string Product(const std::string& strID, int iFeature, int iStatus) {
    return "<Product id=\"" + strID + "\"><Feature id=\"" + std::to_string(iFeature) + "\" status=\"" +
           std::to_string(iStatus) + "\" /></Product>";
}
// Products come without features, which is enough to follow a merge by ID. Opening and closing
// tags stand on separate lines, as the store writes a product that has no features.
std::string MappingText(const std::vector<std::string>& vecIDs) {
    std::string str = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n";
    for (const std::string& strID : vecIDs) str += "\t<product id=\"" + strID + "\">\n\t</product>\n";
    return str + "</meta>\n";
}
// A negative result from NarrowToWide marks a failed conversion. It is checked with EXPECT because
// a fatal ASSERT cannot be used in a function that returns a value.
std::u16string U16(const std::string& str) {
    std::u16string wstr;
    EXPECT_GE(NarrowToWide(str, wstr, CP_UTF8), 0);
    return wstr;
}
// The order of the mapping is kept, so comparing the result also checks where a merge puts a new
// product.
std::vector<std::u16string> MappingIDs(const ProductF_CList& vecMapping) {
    std::vector<std::u16string> vec;
    for (const ProductF_C& product : vecMapping) vec.push_back(product.wstrProductID);
    return vec;
}

// The stand-in repository (5, 51): answers a batch with the product class
// item set to a value and a result, and records whether the store's locks
// were free while it ran.
class ClassAnswer {
public:
    // The host finds the repository under the same pair of IDs it is built with. The global host
    // pointer is set here, so an instance must exist before a store's query can reach the
    // repository.
    ClassAnswer() : m_Repository(5, 51) {
        m_Host.Add(5, 51, &m_Repository);
        PluginGlobals().pHost = &m_Host;
        // The hook reads the members when it is called, not when it is set, so Answer and Watch
        // take effect on later queries. It captures this, which is one reason the class cannot be
        // copied.
        m_Repository.SetHook([this](uint32_t, void* pInput, void* pOutput) {
            // This runs in the middle of the store's query. A lock still held here would mean the
            // store calls into another module under its own lock, which can deadlock if that
            // module calls back.
            if (m_pStore != nullptr) m_bLocksFree = m_pStore->LocksFreeForTest();
            CConfigBatchCommands batch(*static_cast<ORVA_DataHandleWrapper*>(pInput));
            // Only the product class item is changed. If the batch does not hold it, the commands
            // go back as they came.
            ConfigCommandPtr spCommand = batch.FindCommand(kConfigIdProductClass);
            if (spCommand) {
                (void)spCommand->SetInt32(m_iValue);
                (void)spCommand->SetResult(m_iResult);
            }
            (void)batch.Encode(*static_cast<ORVA_DataHandleWrapper*>(pOutput));
        });
    }
    // The body runs before the members are destroyed, so the global pointer is gone before the
    // host it points to.
    ~ClassAnswer() { PluginGlobals().pHost = nullptr; }
    ClassAnswer(const ClassAnswer&) = delete;
    ClassAnswer& operator=(const ClassAnswer&) = delete;

    // The result belongs to the single item, so a test can pair a plausible value with a failure
    // and check that the value is ignored.
    void Answer(int32_t iValue, int32_t iResult = kOk) {
        m_iValue = iValue;
        m_iResult = iResult;
    }
    // The pointer is not owned. The store is built after this object and so destroyed before it,
    // and no query may run through the hook in between.
    void Watch(const FeatureConfigManager* pStore) { m_pStore = pStore; }
    // This is also false when no store was watched or no query came in, so a true value proves
    // that the hook ran.
    bool LocksWereFree() const { return m_bLocksFree; }
    std::vector<uint32_t> Funcs() const { return m_Repository.Funcs(); }
    FakePluginHost& Host() { return m_Host; }

private:
    FakePluginHost m_Host;
    FakeManager m_Repository;
    int32_t m_iValue = 0;
    int32_t m_iResult = kOk;
    const FeatureConfigManager* m_pStore = nullptr;
    bool m_bLocksFree = false;
};

// The store lives in "own", imports read from "src" and exports write to "dst". Separate folders
// let a test see which side an operation changed.
class FeatureImportTest : public ::testing::Test {
protected:
    FeatureImportTest() {
        for (const char* pszFolder : {"own", "src", "dst"}) std::filesystem::create_directory(m_wd / pszFolder);
        // Level 2 lets the enter and leave records through as well, so tests can compare the
        // complete sequence of records.
        m_capture.SetDefaultLevel(2);
    }
    std::u16string Folder(const char* pszFolder) const {
        const std::string str(pszFolder);
        // The store takes wide paths with backslashes, while File() gives the native path of the
        // same place. Copying char by char is enough because the folder names are plain ASCII.
        return m_wd.WPath() + u"\\" + std::u16string(str.begin(), str.end());
    }
    std::filesystem::path File(const char* pszFolder, const char* pszName) const { return m_wd / pszFolder / pszName; }
    // Records of other modules, such as those behind the encrypted files, are left out so that
    // exact comparisons hold.
    std::vector<Rec> Records() const { return CcrRecords(m_capture, u"FeatureConfigManager"); }
    // Both files are written before the store is built, because the constructor loads them. They
    // are rewritten on every call, so each case of a loop starts from product A and mapping X
    // whatever the case before it imported.
    std::unique_ptr<FeatureConfigManager> OwnStore() {
        WriteEncrypted(File("own", "product_fs.cfg"), StatusText(Product("A", 1, 1)));
        WriteEncrypted(File("own", "feature_component_mapping.cfg"), MappingText({"X"}));
        auto spStore = std::make_unique<FeatureConfigManager>(Folder("own"));
        EXPECT_TRUE(spStore->IsReady());
        // The records of the start are dropped, so a test sees only those of its own calls.
        m_capture.Clear();
        return spStore;
    }
    // A request named uiName with the folder and, when bScope, the scope.
    static void Request(ORVA_DataHandleWrapper& wrapper, uint32_t uiName, const std::u16string* pFolder, bool bScope,
                        int32_t iScope) {
        CreateMessage(wrapper, uiName);
        // A null pointer leaves the field out, while an empty string puts an empty field. These
        // are two different requests, and the failure test sends both.
        if (pFolder != nullptr)
            ORVA_Msg_PutWString(wrapper.m_hData, ID_DATA_CONFIG_FOLDER_PATH, pFolder->data(),
                                static_cast<uint32_t>(pFolder->size()));
        // An absent scope is not the same as scope 0 being sent: without the field both parts are
        // handled, so the field must really be missing.
        if (bScope) ORVA_Msg_PutInt32(wrapper.m_hData, kFieldFeatureScope, iScope);
    }

    TestWorkDir m_wd;
    LogCapture m_capture;
};

// The ID c16t1 yields class 16, which beats the system value 7. The second ID, c40t2, does not
// change that.
TEST_F(FeatureImportTest, ClassOfTheProductIdsWinsOverTheSystemValue) {
    ClassAnswer repository;
    repository.Answer(7);
    WriteEncrypted(File("own", "product_fs.cfg"), StatusText(Product("c16t1", 1, 0) + Product("c40t2", 1, 0)));
    FeatureConfigManager store(Folder("own"));
    // The store's address exists only now, and the constructor has already run, so the lock check
    // covers the query alone.
    repository.Watch(&store);
    m_capture.Clear();
    EXPECT_EQ(store.QueryProductClass(), 16);
    EXPECT_TRUE(repository.LocksWereFree());
    // The system value is fetched even though the product IDs already gave a class, since the
    // store reports a difference between the two.
    EXPECT_EQ(repository.Funcs(), std::vector<uint32_t>{ORVA_FUNC_BATCH_GET});
    // The values are logged in hexadecimal: class 16 appears as 0x10 and the system value 7 as
    // 0x7.
    const std::u16string wstrDiff =
        u" Different product class values. Product_fs.cfg = 0x10 and system_config.cfg = 0x7 . Return Product "
        u"Class = 0x10";
    EXPECT_EQ(Records(), (std::vector<Rec>{R(2, u"==> FeatureConfigManager::QueryProductClass,"), R(4, wstrDiff),
                                           R(6, wstrDiff),
                                           R(2, u"<== FeatureConfigManager::QueryProductClass,Return Product Class "
                                                u"= 0x10")}));
    // The level 4 record is written whatever the level; the level 6 one only
    // through the gate.
    m_capture.Clear();
    m_capture.SetDefaultLevel(7);
    EXPECT_EQ(store.QueryProductClass(), 16);
    EXPECT_EQ(Records(), (std::vector<Rec>{R(4, wstrDiff)}));
    // Two queries have run by now, and whatever they took from the host must have been given back.
    EXPECT_TRUE(repository.Host().AllReleased());
}

// The ID c15t1 yields no class, so the store starts with 0 and takes over the system value 7.
TEST_F(FeatureImportTest, SystemValueFillsInOnlyWhileNoClassIsKnown) {
    ClassAnswer repository;
    repository.Answer(7);
    WriteEncrypted(File("own", "product_fs.cfg"), StatusText(Product("c15t1", 1, 0)));
    FeatureConfigManager store(Folder("own"));
    m_capture.Clear();
    EXPECT_EQ(store.QueryProductClass(), 7);
    // A zero is logged as a plain 0 without the 0x prefix, unlike the other values.
    const std::u16string wstrDiff =
        u" Different product class values. Product_fs.cfg = 0 and system_config.cfg = 0x7 . Return Product Class "
        u"= 0x7";
    EXPECT_EQ(Records(), (std::vector<Rec>{R(2, u"==> FeatureConfigManager::QueryProductClass,"), R(4, wstrDiff),
                                           R(6, wstrDiff),
                                           R(2, u"<== FeatureConfigManager::QueryProductClass,Return Product Class "
                                                u"= 0x7")}));
    // Once filled in it stays, also against a later product ID or value.
    m_capture.Clear();
    // The store now holds 7 and the repository answers 7, so the difference records are missing
    // this time.
    EXPECT_EQ(store.QueryProductClass(), 7);
    EXPECT_EQ(Records(), (std::vector<Rec>{R(2, u"==> FeatureConfigManager::QueryProductClass,"),
                                           R(2, u"<== FeatureConfigManager::QueryProductClass,Return Product Class "
                                                u"= 0x7")}));
    // The import test shows that c20t1 gives class 20 to a store that has none. Here 7 is already
    // set, so neither this ID nor the system value 9 may replace it.
    store.UpdateProductClass(u"c20t1");
    repository.Answer(9);
    EXPECT_EQ(store.QueryProductClass(), 7);
    EXPECT_EQ(repository.Funcs().size(), 3u); // asked every time
}

TEST_F(FeatureImportTest, NoClassAnywhereGivesZero) {
    struct Case {
        const char* pszWhat;
        bool bHost;
        int32_t iValue;
        int32_t iResult;
        // These records are expected between the enter and leave records. The list is empty for a
        // system value of 0, which is a successful answer and not a failure.
        std::vector<Rec> failure;
    } const cases[] = {
        {"system value 0", true, 0, kOk, {}},
        {"the get failed", true, 12, static_cast<int32_t>(0xE016000F),
         {R(5, u" QueryProductClass: Query cfgHelper failed. 0xe016000f")}},
        {"no host", false, 12, kOk, {R(5, u" QueryProductClass: Query cfgHelper failed. 0xe0ff0001")}},
    };
    for (const Case& c : cases) {
        // The two failing cases use 12 as the value, so a store that took the value without
        // looking at the result would return 12 instead of 0.
        SCOPED_TRACE(c.pszWhat);
        ClassAnswer repository;
        repository.Answer(c.iValue, c.iResult);
        // The constructor of ClassAnswer has just set the global host, so it has to be cleared
        // after that object is built.
        if (!c.bHost) PluginGlobals().pHost = nullptr;
        // The own folder is empty in this test, so there are no product IDs to take a class from.
        FeatureConfigManager store(Folder("own"));
        m_capture.Clear();
        EXPECT_EQ(store.QueryProductClass(), 0);
        std::vector<Rec> expected{R(2, u"==> FeatureConfigManager::QueryProductClass,")};
        expected.insert(expected.end(), c.failure.begin(), c.failure.end());
        expected.push_back(R(2, u"<== FeatureConfigManager::QueryProductClass,Return Product Class = 0"));
        EXPECT_EQ(Records(), expected);
    }
}

// An import replaces the product feature status but merges the mapping. Each case checks memory,
// the own files and the untouched part together.
TEST_F(FeatureImportTest, ImportTakesWhatTheScopeNames) {
    struct Case {
        const char* pszWhat;
        bool bScope;
        int32_t iScope;
        bool bStatus;
        bool bMapping;
    } const cases[] = {
        {"absent: both", false, 0, true, true},
        {"10: product feature status", true, 10, true, false},
        {"11: mapping", true, 11, false, true},
        {"7: neither", true, 7, false, false},
    };
    const std::string strOwnStatus = StatusText(Product("A", 1, 1));
    // The source product has an ID that yields class 20, so the same import also shows whether the
    // class follows the imported products.
    const std::string strSrcStatus = StatusText(Product("c20t1", 2, 2));
    const std::string strSrcMapping = MappingText({"Y"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        auto spStore = OwnStore();
        WriteEncrypted(File("src", "product_fs.cfg"), strSrcStatus);
        WriteEncrypted(File("src", "feature_component_mapping.cfg"), strSrcMapping);
        // The text is read before the import, so cases without the mapping compare against what
        // the own file really held.
        const std::string strOwnMapping = ReadDecrypted(File("own", "feature_component_mapping.cfg"));
        ORVA_DataHandleWrapper request;
        const std::u16string wstrSrc = Folder("src");
        Request(request, ID_DATA_CONFIG_PARAM_IMPORT, &wstrSrc, c.bScope, c.iScope);
        // Scope 7 selects neither part and still counts as done: a scope without a match is not an
        // error.
        EXPECT_EQ(spStore->ImportFeatureConfig(&request), kDone);
        // Product A is gone after a status import, since the list is taken over whole and not
        // merged.
        const ProductFSList vecImported{{u"c20t1", {{2, 2}}}};
        const ProductFSList vecOwn{{u"A", {{1, 1}}}};
        EXPECT_EQ(spStore->ProductsCopy(), c.bStatus ? vecImported : vecOwn);
        EXPECT_EQ(ReadDecrypted(File("own", "product_fs.cfg")), c.bStatus ? strSrcStatus : strOwnStatus);
        // The mapping merges, and the own file then holds the whole merge:
        // X, which only the store named, survives the next start.
        const std::vector<std::u16string> vecMerged{u"X", u"Y"};
        // The merge keeps the store's own product first and appends the new one, so X comes before
        // Y.
        const std::vector<std::u16string> vecKept{u"X"};
        EXPECT_EQ(MappingIDs(spStore->MappingCopy()), c.bMapping ? vecMerged : vecKept);
        const std::string strMerged = MappingText({"X", "Y"});
        EXPECT_EQ(ReadDecrypted(File("own", "feature_component_mapping.cfg")),
                  c.bMapping ? strMerged : strOwnMapping);
        // The text held in memory must match the file after the import, or the two would disagree
        // until the next start.
        EXPECT_EQ(spStore->MappingTextCopy(), U16(c.bMapping ? strMerged : strOwnMapping));
        if (c.bMapping) {
            // A second store on the same folder reads only what was saved, which proves that the
            // merge reached the file.
            FeatureConfigManager restarted(Folder("own"));
            EXPECT_EQ(MappingIDs(restarted.MappingCopy()), vecMerged);
        }
        EXPECT_TRUE(spStore->IsReady()); // the loaded flags stay
        // The class comes from c20t1 in the imported status. Product A yields none, so the other
        // cases stay at 0.
        EXPECT_EQ(spStore->ProductClass(), c.bStatus ? 20 : 0);
        EXPECT_FALSE(std::filesystem::exists(File("own", "component_info.cfg"))); // not touched
    }
}

// The failures are ordered from the request to the disk: wrong request, no folder, no source
// files, and own files that cannot be replaced.
TEST_F(FeatureImportTest, ImportFailures) {
    auto spStore = OwnStore();
    const std::u16string wstrSrc = Folder("src");
    const std::u16string wstrEmpty;
    ORVA_DataHandleWrapper wrongName;
    Request(wrongName, ID_DATA_CONFIG_PARAM_EXPORT, &wstrSrc, false, 0);
    EXPECT_EQ(spStore->ImportFeatureConfig(nullptr), kNotImport);
    EXPECT_EQ(spStore->ImportFeatureConfig(&wrongName), kNotImport);
    // A request that is not an import is turned away silently. Even the enter record is missing,
    // although level 2 would show it.
    EXPECT_TRUE(Records().empty());

    const Rec noFolder =
        R(5, u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_IMPORT],item id = [ID_DATA_CONFIG_FOLDER_PATH]");
    // The cast gives both list entries one type; with a bare nullptr the element type of the list
    // could not be deduced.
    for (const std::u16string* pFolder : {static_cast<const std::u16string*>(nullptr), &wstrEmpty}) {
        ORVA_DataHandleWrapper request;
        Request(request, ID_DATA_CONFIG_PARAM_IMPORT, pFolder, false, 0);
        m_capture.Clear();
        EXPECT_EQ(spStore->ImportFeatureConfig(&request), kFailed);
        // A missing and an empty folder path give the same single record, so the caller cannot
        // tell them apart.
        EXPECT_EQ(Records(), std::vector<Rec>{noFolder});
    }

    // Missing files in the source: nothing is saved for that part.
    const std::vector<uint8_t> vecOwnStatus = TestWorkDir::ReadBytes(File("own", "product_fs.cfg"));
    // Raw bytes are compared instead of decrypted text, so any rewrite that changes the encrypted
    // bytes shows up too.
    const std::vector<uint8_t> vecOwnMapping = TestWorkDir::ReadBytes(File("own", "feature_component_mapping.cfg"));
    // The source folder is still empty here, so each scope fails on its own file. Neither the
    // files nor the lists in memory may change.
    for (int32_t iScope : {10, 11}) {
        SCOPED_TRACE(iScope);
        ORVA_DataHandleWrapper request;
        Request(request, ID_DATA_CONFIG_PARAM_IMPORT, &wstrSrc, true, iScope);
        EXPECT_EQ(spStore->ImportFeatureConfig(&request), kFailed);
        EXPECT_EQ(TestWorkDir::ReadBytes(File("own", "product_fs.cfg")), vecOwnStatus);
        EXPECT_EQ(TestWorkDir::ReadBytes(File("own", "feature_component_mapping.cfg")), vecOwnMapping);
        EXPECT_EQ(spStore->ProductsCopy(), (ProductFSList{{u"A", {{1, 1}}}}));
        EXPECT_EQ(MappingIDs(spStore->MappingCopy()), std::vector<std::u16string>{u"X"});
    }

    // The own files cannot be written: the import says so.
    WriteEncrypted(File("src", "product_fs.cfg"), StatusText(Product("B", 2, 2)));
    // With both source files present the loading succeeds, which leaves the saving as the only
    // step that can fail below.
    WriteEncrypted(File("src", "feature_component_mapping.cfg"), MappingText({"Y"}));
    ORVA_DataHandleWrapper request;
    Request(request, ID_DATA_CONFIG_PARAM_IMPORT, &wstrSrc, false, 0);
    m_capture.Clear();
    {
        // Only renames fail, with error 5; a 0 lets every other operation run. The inner block
        // ends the fault before the files are read again.
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t { return eOp == OsOp::Rename ? 5u : 0u; });
        EXPECT_EQ(spStore->ImportFeatureConfig(&request), kFailed);
    }
    std::vector<Rec> vecErrors;
    // Only level 5 is compared, so the enter and leave records of loading and saving do not have
    // to be listed.
    for (const Rec& rec : Records())
        if (rec.uiLevel == 5) vecErrors.push_back(rec);
    // Two pairs of records show that the mapping is still saved after the status save has failed.
    // One failed part does not end the import early.
    EXPECT_EQ(vecErrors, (std::vector<Rec>{R(5, u"saveHelper.Save(" + Folder("own") +
                                                   u"\\product_fs.cfg, 0) fail. Return false."),
                                           R(5, u"saveFeatureStatus failed!!"),
                                           R(5, u"saveHelper.Save(" + Folder("own") +
                                                   u"\\feature_component_mapping.cfg, 0) fail. Return false."),
                                           R(5, u"saveFeatureComponent failed.")}));
    // The new content takes its place by a rename, so when that rename fails the old file is still
    // whole.
    EXPECT_EQ(TestWorkDir::ReadBytes(File("own", "product_fs.cfg")), vecOwnStatus);
}

// The component information is exported with every scope, so even scope 7 leaves one file behind.
TEST_F(FeatureImportTest, ExportWritesWhatTheScopeNamesAndTheComponentInformation) {
    struct Case {
        const char* pszWhat;
        bool bScope;
        int32_t iScope;
        bool bStatus;
        bool bMapping;
    } const cases[] = {
        {"absent: both", false, 0, true, true},
        {"10: product feature status", true, 10, true, false},
        {"11: mapping", true, 11, false, true},
        {"7: only the component information", true, 7, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        auto spStore = OwnStore();
        ComponentInfo info;
        // One component is stored so that the exported component information has an entry to show;
        // the 0 passed with it returns as the id of the components element.
        info.auKlass = 3;
        ASSERT_EQ(spStore->ComponentInfo()->SetComponents(0, {info}), kOk);
        // The folder is emptied for each case, otherwise files of an earlier case would pass for
        // exports of this one.
        std::filesystem::remove_all(m_wd / "dst");
        std::filesystem::create_directory(m_wd / "dst");
        ORVA_DataHandleWrapper request;
        const std::u16string wstrDst = Folder("dst");
        Request(request, ID_DATA_CONFIG_PARAM_EXPORT, &wstrDst, c.bScope, c.iScope);
        EXPECT_EQ(spStore->ExportFeatureConfig(&request), kDone);
        std::vector<std::string> vecNames;
        // The whole folder is listed instead of asking for the expected names, so a file that
        // should not be there also fails the test.
        for (const auto& entry : std::filesystem::directory_iterator(m_wd / "dst"))
            vecNames.push_back(entry.path().filename().string());
        // The iteration order of a folder is unspecified. Sorting makes the lists comparable, and
        // the expected names below are added in the same alphabetical order.
        std::sort(vecNames.begin(), vecNames.end());
        std::vector<std::string> vecExpected{"component_info.cfg"};
        if (c.bMapping) vecExpected.push_back("feature_component_mapping.cfg");
        if (c.bStatus) vecExpected.push_back("product_fs.cfg");
        EXPECT_EQ(vecNames, vecExpected); // no backup folder either
        if (c.bStatus) {
            EXPECT_EQ(ReadDecrypted(File("dst", "product_fs.cfg")), StatusText(Product("A", 1, 1)));
        }
        if (c.bMapping) {
            EXPECT_EQ(ReadDecrypted(File("dst", "feature_component_mapping.cfg")), MappingText({"X"}));
        }
        const std::string strInfo = ReadDecrypted(File("dst", "component_info.cfg"));
        // An rfind that starts at position 0 can only match at the front, so this checks the
        // beginning of the text and leaves the rest open.
        EXPECT_EQ(strInfo.rfind(kDecl + std::string("<state><components id='0'>"), 0), 0u) << strInfo;
    }
}

TEST_F(FeatureImportTest, ExportFailures) {
    auto spStore = OwnStore();
    const std::u16string wstrDst = Folder("dst");
    ORVA_DataHandleWrapper wrongName;
    // The folder is valid here, so the wrong name alone is the reason for the refusal.
    Request(wrongName, ID_DATA_CONFIG_PARAM_IMPORT, &wstrDst, false, 0);
    EXPECT_EQ(spStore->ExportFeatureConfig(nullptr), kNotExport);
    EXPECT_EQ(spStore->ExportFeatureConfig(&wrongName), kNotExport);
    ORVA_DataHandleWrapper noFolder;
    Request(noFolder, ID_DATA_CONFIG_PARAM_EXPORT, nullptr, false, 0);
    m_capture.Clear();
    EXPECT_EQ(spStore->ExportFeatureConfig(&noFolder), kFailed);
    EXPECT_EQ(Records(), std::vector<Rec>{R(5, u"invalid parameter: group id = [ID_DATA_CONFIG_PARAM_EXPORT],item "
                                               u"id = [ID_DATA_CONFIG_FOLDER_PATH]")});

    // product_fs.cfg cannot be written there: the export fails, although the
    // mapping and the component information were written.
    std::filesystem::create_directory(File("dst", "product_fs.cfg"));
    // The folder just created occupies the name of the status file, so that single write fails
    // while the other two files can still be written.
    ORVA_DataHandleWrapper request;
    Request(request, ID_DATA_CONFIG_PARAM_EXPORT, &wstrDst, false, 0);
    // The result covers all parts: one failed write makes the export fail, and the files already
    // written are not removed.
    EXPECT_EQ(spStore->ExportFeatureConfig(&request), kFailed);
    EXPECT_EQ(ReadDecrypted(File("dst", "feature_component_mapping.cfg")), MappingText({"X"}));
    EXPECT_TRUE(std::filesystem::exists(File("dst", "component_info.cfg")));
}

} // namespace
