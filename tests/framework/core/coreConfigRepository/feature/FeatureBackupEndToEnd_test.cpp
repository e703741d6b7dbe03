// End-to-end tests of the feature domain's import and export through the
// repository's fan-out (host commands 0x2014 and 0x2015 for manager 7, with
// every feature scope), and of the backup and recovery of the feature files
// in "backup\5" when manager 7 registers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FeatureEndToEndSupport.h"

using namespace feature_e2e;

namespace {

const ProductFSList kLiveProducts = {ProductFS{u"c20t1", {{1, 0}, {2, 2}}}, ProductFS{u"c5t2", {{3, 0}}}};
const ProductF_CList kLiveMapping = {
    ProductF_C{u"c20t1", {MappedFeature(1, {Mapped(3, 1, 9, 2)}), MappedFeature(2, {Mapped(12, 1)})}},
    ProductF_C{u"c5t2", {MappedFeature(3, {Mapped(2, 1)})}},
};
const ComponentInfoList kLiveComponents = {Installed(3, 1, u"1.0", 42, u"C:\\Orva\\pattern\\p.dat", u"pattern")};

// What another folder holds: c20t1 with other features, a product the live
// store does not know.
const ProductFSList kOtherProducts = {ProductFS{u"c20t1", {{1, 1}}}, ProductFS{u"c7t7", {{2, 0}}}};
const ProductF_CList kOtherMapping = {
    ProductF_C{u"C20T1", {MappedFeature(9, {Mapped(2, 9)})}},
    ProductF_C{u"c50t1", {MappedFeature(1, {Mapped(16, 1)})}},
};

class FeatureBackupEndToEndTest : public FeatureEndToEndTest {
protected:
    void WriteLiveFiles() {
        WriteLive(kLiveProducts, &kLiveMapping);
        WriteEncrypted(Live("component_info.cfg"), ComponentInfoText({{0, kLiveComponents}}));
    }
    // A folder below the working folder holding the other folder's files.
    std::filesystem::path OtherFolder(const char* pszName, bool bProductFs = true, bool bMapping = true) {
        const std::filesystem::path folder = m_Dir / pszName;
        std::filesystem::create_directories(folder);
        if (bProductFs) WriteEncrypted(folder / "product_fs.cfg", ForeignProductFs(kOtherProducts));
        if (bMapping) WriteEncrypted(folder / "feature_component_mapping.cfg", ForeignMapping(kOtherMapping));
        return folder;
    }
    // The live files' bytes, to prove what was not touched.
    struct Snapshot {
        std::string strStatus, strMapping, strInfo;
    };
    Snapshot Take() const {
        return Snapshot{RawBytes(Live("product_fs.cfg")), RawBytes(Live("feature_component_mapping.cfg")),
                        RawBytes(Live("component_info.cfg"))};
    }
    void ExpectUnchanged(const Snapshot& before) const {
        EXPECT_TRUE(SameBytes(Live("product_fs.cfg"), before.strStatus));
        EXPECT_TRUE(SameBytes(Live("feature_component_mapping.cfg"), before.strMapping));
        EXPECT_TRUE(SameBytes(Live("component_info.cfg"), before.strInfo));
    }
    // The product IDs of the live store's mapping, by a mapping get.
    std::vector<std::u16string> MappingIDs() {
        ORVA_DataHandleWrapper reply;
        EXPECT_EQ(Send(0x2011, FeatureBatch().Empty(CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING), reply), kOk);
        std::vector<std::u16string> vec;
        for (const ProductF_C& product : ReplyMapping(reply)) vec.push_back(product.wstrProductID);
        return vec;
    }
};

// Export for manager 7 into a folder, with each feature scope: absent both
// files, 10 the product feature status, 11 the mapping, any other neither;
// the component information always. The live files stay as they were.
TEST_F(FeatureBackupEndToEndTest, ExportInEveryScopeThroughTheFanOut) {
    WriteLiveFiles();
    Start();
    const Snapshot before = Take();
    const std::string strStatus = ProductFsText(kLiveProducts);
    const std::string strMapping = ForeignMapping(kLiveMapping);  // the loaded file's own text
    const std::string strInfo = ComponentInfoText({{0, kLiveComponents}});
    const struct {
        const char* pszName;
        bool bScope;
        int32_t iScope;
        std::vector<std::string> vecFiles;
    } kCases[] = {
        {"no scope", false, 0, {"component_info.cfg", "feature_component_mapping.cfg", "product_fs.cfg"}},
        {"scope 10", true, 10, {"component_info.cfg", "product_fs.cfg"}},
        {"scope 11", true, 11, {"component_info.cfg", "feature_component_mapping.cfg"}},
        {"scope 7", true, 7, {"component_info.cfg"}},
    };
    int iFolder = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const std::filesystem::path folder = m_Dir / ("export" + std::to_string(iFolder++));
        std::filesystem::create_directory(folder);
        ORVA_DataHandleWrapper request, reply;
        FolderRequest(request, 0x70011, folder, c.bScope, c.iScope);
        EXPECT_EQ(SendMessage(0x2015, request, reply), kExported);
        EXPECT_EQ(FilesIn(folder), c.vecFiles);
        for (const std::string& strFile : c.vecFiles) {
            const std::string strExpected =
                strFile == "product_fs.cfg" ? strStatus : strFile == "component_info.cfg" ? strInfo : strMapping;
            EXPECT_EQ(ReadDecrypted(folder / strFile), strExpected) << strFile;
        }
        // No backup copy of the component information in an export.
        EXPECT_FALSE(std::filesystem::exists(folder / "backup"));
    }
    ExpectUnchanged(before);

    // "product_fs.cfg" cannot be written (a folder of that name): the export
    // fails, the other files are written all the same.
    const std::filesystem::path blocked = m_Dir / "blocked";
    std::filesystem::create_directories(blocked / "product_fs.cfg");
    ORVA_DataHandleWrapper request, reply;
    FolderRequest(request, 0x70011, blocked);
    EXPECT_EQ(SendMessage(0x2015, request, reply), kExportFailed);
    EXPECT_EQ(ReadDecrypted(blocked / "feature_component_mapping.cfg"), strMapping);
    EXPECT_EQ(ReadDecrypted(blocked / "component_info.cfg"), strInfo);
    // A folder that does not exist: nothing is created.
    ORVA_DataHandleWrapper request2, reply2;
    FolderRequest(request2, 0x70011, m_Dir / "no" / "such");
    EXPECT_EQ(SendMessage(0x2015, request2, reply2), kExportFailed);
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "no"));
    ExpectUnchanged(before);
}

// Import for manager 7 from a folder, with each feature scope: the product
// feature status is replaced by the folder's and saved; the folder's mapping
// is merged into the store's (a product of the same ID in another case
// replaced, the others kept) and the merged mapping saved; the component
// information is never touched. Each case starts from the live files.
TEST_F(FeatureBackupEndToEndTest, ImportInEveryScopeThroughTheFanOut) {
    const ProductF_CList merged = {kOtherMapping[0], kLiveMapping[1], kOtherMapping[1]};
    const struct {
        const char* pszName;
        bool bScope;
        int32_t iScope;
        bool bStatus;   // the product feature status is imported
        bool bMapping;  // the mapping is imported
    } kCases[] = {
        {"no scope", false, 0, true, true},
        {"scope 10", true, 10, true, false},
        {"scope 11", true, 11, false, true},
        {"scope 7", true, 7, false, false},
    };
    const std::filesystem::path source = OtherFolder("source");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        WriteLiveFiles();
        Start();
        const Snapshot before = Take();
        ORVA_DataHandleWrapper request, reply;
        FolderRequest(request, 0x70010, source, c.bScope, c.iScope);
        EXPECT_EQ(SendMessage(0x2014, request, reply), kImported);

        if (c.bStatus) {
            EXPECT_EQ(ReadDecrypted(Live("product_fs.cfg")), ProductFsText(kOtherProducts));
            EXPECT_EQ(GetProduct(u"c7t7"), (ProductFS{u"c7t7", {{2, 0}}}));
            EXPECT_EQ(GetProduct(u"c5t2"), (ProductFS{u"c5t2", {}}));
        } else {
            EXPECT_TRUE(SameBytes(Live("product_fs.cfg"), before.strStatus));
            EXPECT_EQ(GetProduct(u"c5t2"), (ProductFS{u"c5t2", {{3, 0}}}));
        }
        if (c.bMapping) {
            EXPECT_EQ(ReadDecrypted(Live("feature_component_mapping.cfg")), MappingText(merged));
            EXPECT_EQ(MappingIDs(), (std::vector<std::u16string>{u"C20T1", u"c5t2", u"c50t1"}));
        } else {
            EXPECT_TRUE(SameBytes(Live("feature_component_mapping.cfg"), before.strMapping));
            EXPECT_EQ(MappingIDs(), (std::vector<std::u16string>{u"c20t1", u"c5t2"}));
        }
        EXPECT_TRUE(SameBytes(Live("component_info.cfg"), before.strInfo));
        EXPECT_EQ(FilesIn(source), (std::vector<std::string>{"feature_component_mapping.cfg", "product_fs.cfg"}));
        m_Host.UnloadPlugin();
    }
}

// An import from a folder without the files fails through the fan-out and
// leaves the live files and the live store as they were.
TEST_F(FeatureBackupEndToEndTest, ImportFromAnEmptyFolderFailsAndLosesNothing) {
    WriteLiveFiles();
    Start();
    const Snapshot before = Take();
    const std::filesystem::path empty = OtherFolder("empty", false, false);
    ORVA_DataHandleWrapper request, reply;
    FolderRequest(request, 0x70010, empty);
    EXPECT_EQ(SendMessage(0x2014, request, reply), kImportFailed);
    ExpectUnchanged(before);
    EXPECT_EQ(GetProduct(u"c20t1"), (ProductFS{u"c20t1", {{1, 0}, {2, 2}}}));
    EXPECT_EQ(MappingIDs(), (std::vector<std::u16string>{u"c20t1", u"c5t2"}));
}

// A ready manager 7 exports its files into "backup\5" when it registers,
// replacing what the backup held; the live files are not rewritten.
TEST_F(FeatureBackupEndToEndTest, RegistrationOfAReadyDomainExportsIntoTheBackup) {
    WriteLiveFiles();
    const std::filesystem::path backup = OtherFolder("backup/5");
    const Snapshot before = Take();
    Start();
    EXPECT_EQ(Readiness(), kReady);
    EXPECT_EQ(ReadDecrypted(Backup("product_fs.cfg")), ProductFsText(kLiveProducts));
    EXPECT_EQ(ReadDecrypted(Backup("feature_component_mapping.cfg")), ForeignMapping(kLiveMapping));
    EXPECT_EQ(ReadDecrypted(Backup("component_info.cfg")), ComponentInfoText({{0, kLiveComponents}}));
    ExpectUnchanged(before);
}

// A feature file that is missing or does not load, with the backup holding
// both: manager 7 is restored from "backup\5" at registration and registers.
// The restored product feature status replaces the live one; the backup's
// mapping is merged into whatever mapping loaded.
TEST_F(FeatureBackupEndToEndTest, MissingOrDamagedFeatureFilesAreRestoredFromTheBackup) {
    WriteEncrypted(Live("product_fs.cfg"), "<NotTheRoot />");
    const std::string strOtherShape = RawBytes(Live("product_fs.cfg"));
    const std::string strDamaged("\x13\x37 damaged bytes", 15);
    const struct {
        const char* pszName;
        const char* pszFile;      // the live file that is missing or damaged
        const std::string* pBytes;  // null: missing
        bool bMappingLoads;
    } kCases[] = {
        {"product_fs.cfg missing", "product_fs.cfg", nullptr, true},
        {"product_fs.cfg damaged", "product_fs.cfg", &strDamaged, true},
        {"product_fs.cfg of another shape", "product_fs.cfg", &strOtherShape, true},
        {"mapping missing", "feature_component_mapping.cfg", nullptr, false},
        {"mapping damaged", "feature_component_mapping.cfg", &strDamaged, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(m_Dir / "backup");
        WriteLiveFiles();
        std::filesystem::remove(Live(c.pszFile));
        if (c.pBytes != nullptr) TestWorkDir::WriteBytes(Live(c.pszFile), *c.pBytes);
        OtherFolder("backup/5");
        const std::string strInfo = RawBytes(Live("component_info.cfg"));

        Start();
        EXPECT_EQ(ReadDecrypted(Live("product_fs.cfg")), ProductFsText(kOtherProducts));
        EXPECT_EQ(GetProduct(u"c7t7"), (ProductFS{u"c7t7", {{2, 0}}}));
        const ProductF_CList expected = c.bMappingLoads
                                            ? ProductF_CList{kOtherMapping[0], kLiveMapping[1], kOtherMapping[1]}
                                            : kOtherMapping;
        EXPECT_EQ(ReadDecrypted(Live("feature_component_mapping.cfg")), MappingText(expected));
        EXPECT_TRUE(SameBytes(Live("component_info.cfg"), strInfo));
        // The backup itself is what it was.
        EXPECT_EQ(ReadDecrypted(Backup("product_fs.cfg")), ForeignProductFs(kOtherProducts));
        m_Host.UnloadPlugin();
    }
}

// Neither a loadable live file nor a backup to restore from: manager 7's
// registration fails and the damaged file is kept as it is.
TEST_F(FeatureBackupEndToEndTest, DamagedFileWithoutBackupIsKeptAndTheRegistrationFails) {
    const std::string strDamaged("\x13\x37 damaged bytes", 15);
    WriteEncrypted(Live("feature_component_mapping.cfg"), ForeignMapping(kLiveMapping));
    TestWorkDir::WriteBytes(Live("product_fs.cfg"), strDamaged);
    Start(kRegisterFeaturesFailed);
    EXPECT_EQ(Readiness(), kFeatureNotReady);
    EXPECT_TRUE(SameBytes(Live("product_fs.cfg"), strDamaged));
    EXPECT_FALSE(std::filesystem::exists(Backup("product_fs.cfg")));
}

} // namespace
