// Tests of the component matching: versions, times, locations and update
// locations of the mapping from the installed components, and the
// reconciliation of the product feature status with the mapping.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "OrvaInstall.h"
#include "OsFault.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "feature/ComponentMatching.h"

namespace {

// The result expected from MatchProductsF_CStatus whether or not it changed a product; a change is
// reported through bChanged alone.
constexpr int32_t kOk = 0x20FF0000;
const char16_t kSource[] = u"FeatureConfigManager";
const char kInstallDirVariable[] = "ORVA_INSTALL_DIR";

// Sets ORVA_INSTALL_DIR for the test's lifetime and puts back what was there.
class ScopedInstallDir {
public:
    // A null value removes the variable for the lifetime of the object. The old value has to be
    // copied before the environment is changed, because the pointer from getenv may no longer be
    // valid after setenv or unsetenv.
    explicit ScopedInstallDir(const char* pszValue) {
        const char* pszOld = std::getenv(kInstallDirVariable);
        m_bHadOld = pszOld != nullptr;
        if (m_bHadOld) m_strOld = pszOld;
        if (pszValue != nullptr)
            ::setenv(kInstallDirVariable, pszValue, 1);
        else
            ::unsetenv(kInstallDirVariable);
    }
    // A variable that was not set is removed again and not left as an empty string, which is why
    // m_bHadOld is kept beside the text. Nested objects unwind in reverse order: the one inside a
    // test brings back the fixture's folder, then the fixture's brings back the value from before
    // the test.
    ~ScopedInstallDir() {
        if (m_bHadOld)
            ::setenv(kInstallDirVariable, m_strOld.c_str(), 1);
        else
            ::unsetenv(kInstallDirVariable);
    }
    // A copy would put the old value back a second time, possibly while another object still
    // relies on its own setting.
    ScopedInstallDir(const ScopedInstallDir&) = delete;
    ScopedInstallDir& operator=(const ScopedInstallDir&) = delete;

private:
    bool m_bHadOld = false;
    std::string m_strOld;
};

// Language, platform, region and OEM are left at their defaults, which appear as l0p0r0o0 in the
// expected update locations.
ComponentF_C MappedComponent(int32_t iClass, int32_t iType) {
    ComponentF_C component;
    component.iClass = iClass;
    component.iType = iType;
    // What an earlier matching left, so that "unchanged" is visible.
    component.wstrVersion = u"old-version";
    component.wstrPath = u"old-path";
    component.wstrUpdatePath = u"old-update";
    component.llTime = 77;
    return component;
}

// Wraps the components in one feature of one product, in the order given, so component i is found
// at vecMapping[0].vecFeatures[0].vecComponents[i].
ProductF_CList MappingOf(const std::vector<ComponentF_C>& vecComponents) {
    FeatureF_C feature;
    feature.iFeatureID = 1;
    feature.vecComponents = vecComponents;
    ProductF_C product;
    product.wstrProductID = u"c20t1";
    product.vecFeatures.push_back(feature);
    return ProductF_CList{product};
}

// Gives each test two real files, a fixed installation folder and a log capture. The installation
// folder has nothing to do with the folder of the files, so a location built from the wrong one of
// the two is noticed.
class ComponentMatchingTest : public ::testing::Test {
protected:
    ComponentMatchingTest() : m_InstallDir("D:\\App") {
        // At this level the capture takes in the entry and exit records, which have level 2 and
        // which the trace tests compare.
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
        TestWorkDir::WriteBytes(m_Dir / "current.dat", "c");
        TestWorkDir::WriteBytes(m_Dir / "latest.dat", "l");
    }

    // Platform paths of the two files that exist and one that does not.
    std::u16string Existing(const char16_t* pwszName) const { return m_Dir.WPath() + u"\\" + pwszName; }
    std::u16string Current() const { return Existing(u"current.dat"); }
    std::u16string Latest() const { return Existing(u"latest.dat"); }
    // The path is built like the other two, but the constructor writes no file of this name, so
    // existence is the one thing that sets it apart.
    std::u16string Missing() const { return Existing(u"missing.dat"); }

    // A record of class and type with both copies filled in.
    ComponentInfo Record(int32_t iClass, int32_t iType, int32_t iStatus, const std::u16string& wstrCurrentFile,
                         const std::u16string& wstrLatestFile) const {
        // The two copies differ in each value, so a result shows which copy it came from: version
        // 1.0 and time 100 mean current, 9.1 and 900 mean latest. The working folders differ as
        // well, because the location is expected from current even where the version comes from
        // latest.
        ComponentInfo record;
        record.bInstalled = true;
        record.auKlass = iClass;
        record.auType = iType;
        record.status = iStatus;
        record.current.wstrWorkingFolder = u"engine\\cur";
        record.current.wstrFilePath = wstrCurrentFile;
        record.current.version = u"1.0";
        record.current.createTime = 100;
        record.latest.wstrWorkingFolder = u"engine\\new";
        record.latest.wstrFilePath = wstrLatestFile;
        record.latest.version = u"9.1";
        record.latest.createTime = 900;
        return record;
    }

    // Members are destroyed in reverse order of declaration, so the capture ends first, then the
    // environment variable is put back, and the work folder goes last.
    TestWorkDir m_Dir;
    ScopedInstallDir m_InstallDir;
    LogCapture m_Capture;
};

// ---- versions, times and locations ----

TEST_F(ComponentMatchingTest, VersionTimeAndLocationOfTheMatchedRecord) {
    struct Case {
        const char* pszName;
        ComponentInfo record;
        std::u16string wstrVersion;
        int64_t llTime;
        std::u16string wstrPath;
    };
    // Without a working folder the location falls back to the file path of the current copy.
    ComponentInfo noWorkingFolder = Record(2, 1, 1, Current(), Latest());
    noWorkingFolder.current.wstrWorkingFolder.clear();
    ComponentInfo latestWithoutVersion = Record(2, 1, 3, Current(), Latest());
    latestWithoutVersion.latest.version.clear();
    // Version 2.0 and time 5 differ from the values Record fills in, so the expected result can
    // only come from this record's current copy.
    ComponentInfo currentMissing14 = Record(14, 1, 1, Missing(), Missing());
    currentMissing14.current.version = u"2.0";
    currentMissing14.current.createTime = 5;

    // For class 2 the latest copy counts if the status is 3, its file exists and its version is
    // not empty. Otherwise the current copy counts if its file exists, and failing that the result
    // is version "0" and time 0. Classes 13, 14 and 15 take the current copy without asking for a
    // file. In the last case the whole current file path, folder and file name included, is
    // appended to the installation folder.
    const std::vector<Case> vecCases = {
        {"status 3, latest file exists: the latest copy", Record(2, 1, 3, Current(), Latest()), u"9.1", 900,
         u"D:\\App\\engine\\cur"},
        {"status 3, latest file missing: the current copy", Record(2, 1, 3, Current(), Missing()), u"1.0", 100,
         u"D:\\App\\engine\\cur"},
        {"status 3, latest version empty: the current copy", latestWithoutVersion, u"1.0", 100,
         u"D:\\App\\engine\\cur"},
        {"status 1, latest exists: only the current copy counts", Record(2, 1, 1, Current(), Latest()), u"1.0", 100,
         u"D:\\App\\engine\\cur"},
        {"status 1, current file missing: version 0, time 0", Record(2, 1, 1, Missing(), Latest()), u"0", 0,
         u"D:\\App\\engine\\cur"},
        {"status 3, both files missing: version 0, time 0", Record(2, 1, 3, Missing(), Missing()), u"0", 0,
         u"D:\\App\\engine\\cur"},
        {"class 14, current file missing: taken unchecked", currentMissing14, u"2.0", 5, u"D:\\App\\engine\\cur"},
        {"class 13, status 3 with a latest file: still the current copy", Record(13, 1, 3, Missing(), Latest()),
         u"1.0", 100, u"D:\\App\\engine\\cur"},
        {"class 15", Record(15, 1, 1, Missing(), Missing()), u"1.0", 100, u"D:\\App\\engine\\cur"},
        {"no working folder: the current file path", noWorkingFolder, u"1.0", 100, u"D:\\App\\" + Current()},
    };
    for (const Case& c : vecCases) {
        SCOPED_TRACE(c.pszName);
        // The mapping is built anew for each case with the class and type of its record, so the
        // old-version and old-path markers are back in place and no result carries over from the
        // case before.
        ProductF_CList vecMapping = MappingOf({MappedComponent(c.record.auKlass, c.record.auType)});
        MatchProductsF_CVersion({c.record}, vecMapping);
        const ComponentF_C& component = vecMapping[0].vecFeatures[0].vecComponents[0];
        EXPECT_EQ(Printable(component.wstrVersion), Printable(c.wstrVersion));
        EXPECT_EQ(component.llTime, c.llTime);
        EXPECT_EQ(Printable(component.wstrPath), Printable(c.wstrPath));
    }
}

TEST_F(ComponentMatchingTest, FirstRecordOfClassAndTypeWinsAndNothingElseIsCompared) {
    // This record comes first and shares class 3, so its version would be taken if the type were
    // not compared.
    ComponentInfo otherType = Record(3, 2, 14, Current(), Latest());
    otherType.current.version = u"other type";
    // Both this record and the next fit class 3 and type 1, and their version texts tell them
    // apart. The earlier one has to win although its language 5, platform 1 and OEM 4 differ from
    // the mapping component's.
    ComponentInfo first = Record(3, 1, 1, Current(), Latest());
    first.auLanguage = 5; // the mapping component has language 9: not compared
    first.auPlatform = 1;
    first.auOem = 4;
    first.current.version = u"first";
    ComponentInfo second = Record(3, 1, 1, Current(), Latest());
    second.current.version = u"second";

    ComponentF_C mapped = MappedComponent(3, 1);
    mapped.iLanguage = 9;
    ProductF_CList vecMapping = MappingOf({mapped});
    MatchProductsF_CVersion({otherType, first, second}, vecMapping);
    EXPECT_EQ(Printable(vecMapping[0].vecFeatures[0].vecComponents[0].wstrVersion), "first");
}

TEST_F(ComponentMatchingTest, WithoutRecordOnlyTheUpdateLocationIsSet) {
    ComponentF_C mapped = MappedComponent(3, 1);
    mapped.iLanguage = 9;
    mapped.iPlatform = 2;
    // The second component has a class without an update category, so one call covers both
    // outcomes of a missing record: a new update location and no change at all.
    ProductF_CList vecMapping = MappingOf({mapped, MappedComponent(12, 1)});
    // A record of class 3 with another type does not match.
    MatchProductsF_CVersion({Record(3, 7, 1, Current(), Latest())}, vecMapping);

    // Starting from a copy of the input makes the comparison cover the fields that must stay, so
    // old-version, old-path and time 77 are checked along with the new update location.
    ComponentF_C expected = mapped;
    // The folder name is put together from the mapping component's own numbers: class 3, type 1,
    // language 9, platform 2, region 0 and OEM 0 give c3t1l9p2r0o0. The %(version) part stays in
    // the text as it is and is not replaced by a version.
    expected.wstrUpdatePath = u"D:\\App\\update\\pattern\\c3t1l9p2r0o0\\%(version)";
    EXPECT_EQ(vecMapping[0].vecFeatures[0].vecComponents[0], expected);
    // Class 12 has no update category: nothing at all changes.
    EXPECT_EQ(vecMapping[0].vecFeatures[0].vecComponents[1], MappedComponent(12, 1));
}

TEST_F(ComponentMatchingTest, UpdateLocationOfEveryCategory) {
    struct Case {
        int32_t iClass;
        const char16_t* pwszExpected; // null: the update location stays
    };
    // The numbers are written as plain signed decimals, so -4 becomes t-4 and -1 becomes r-1, and
    // 2147483647 appears in full. The classes without a location include zero, a negative one and
    // the neighbours of the known ones, such as 1, 4 and 17, so a range check in place of exact
    // classes would fail here.
    const Case aCases[] = {
        {2, u"D:\\App\\update\\engine\\c2t-4l0p65536r-1o2147483647\\%(version)"},
        {3, u"D:\\App\\update\\pattern\\c3t-4l0p65536r-1o2147483647\\%(version)"},
        {9, u"D:\\App\\update\\ORVA_Module\\c9t-4l0p65536r-1o2147483647\\%(version)"},
        {10, u"D:\\App\\update\\3rdComponent\\c10t-4l0p65536r-1o2147483647\\%(version)"},
        {13, u"D:\\App\\update\\program\\c13t-4l0p65536r-1o2147483647\\%(version)"},
        {14, u"D:\\App\\update\\patch\\c14t-4l0p65536r-1o2147483647\\%(version)"},
        {15, u"D:\\App\\update\\security_patch\\c15t-4l0p65536r-1o2147483647\\%(version)"},
        {16, u"D:\\App\\update\\bootstrap_helper\\c16t-4l0p65536r-1o2147483647\\%(version)"},
        {0, nullptr},
        {1, nullptr},
        {4, nullptr},
        {11, nullptr},
        {12, nullptr},
        {17, nullptr},
        {-3, nullptr},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.iClass);
        ComponentF_C mapped = MappedComponent(c.iClass, -4);
        mapped.iLanguage = 0;
        mapped.iPlatform = 65536;
        mapped.iRegion = -1;
        mapped.iOem = 2147483647;
        ProductF_CList vecMapping = MappingOf({mapped});
        // The record list is empty, which shows that the update location depends on the mapping
        // component and the installation folder, not on an installed component.
        MatchProductsF_CVersion({}, vecMapping);
        // Where no location is expected, the text left by MappedComponent has to be still there;
        // an emptied location would fail as well.
        EXPECT_EQ(Printable(vecMapping[0].vecFeatures[0].vecComponents[0].wstrUpdatePath),
                  Printable(c.pwszExpected != nullptr ? std::u16string(c.pwszExpected) : u"old-update"));
    }
}

TEST_F(ComponentMatchingTest, EveryComponentOfEveryProductAndFeatureIsMatched) {
    // The mapping grows to four components in three features of two products, so a search that
    // stops after the first feature or product leaves an old-version behind.
    ProductF_CList vecMapping = MappingOf({MappedComponent(2, 1), MappedComponent(14, 1)});
    FeatureF_C second;
    second.iFeatureID = 2;
    second.vecComponents = {MappedComponent(14, 1)};
    vecMapping[0].vecFeatures.push_back(second);
    ProductF_C other;
    other.wstrProductID = u"c30t1";
    // The vector holds a copy of the feature, so the component in the second product is separate
    // from the one in the first and has to be matched on its own.
    other.vecFeatures = {second};
    vecMapping.push_back(other);

    // The record of class 14 names files that do not exist and still yields version 1.0, because
    // that class is taken without a file check.
    MatchProductsF_CVersion({Record(2, 1, 1, Current(), Latest()), Record(14, 1, 1, Missing(), Missing())},
                            vecMapping);
    std::vector<std::u16string> vecVersions;
    for (const ProductF_C& product : vecMapping)
        for (const FeatureF_C& feature : product.vecFeatures)
            for (const ComponentF_C& component : feature.vecComponents) vecVersions.push_back(component.wstrVersion);
    // Collected in mapping order, the four values stand for class 2, class 14, class 14 of the
    // second feature and class 14 of the second product.
    EXPECT_EQ(vecVersions, (std::vector<std::u16string>{u"1.0", u"1.0", u"1.0", u"1.0"}));
    EXPECT_EQ(Printable(vecMapping[1].vecFeatures[0].vecComponents[0].wstrUpdatePath),
              "D:\\App\\update\\patch\\c14t1l0p0r0o0\\%(version)");
}

TEST_F(ComponentMatchingTest, FilesOfARecordAreAskedOncePerCall) {
    // Fifty mapping components on one record: the file system is asked
    // about that record's two files once, not once per component.
    std::vector<ComponentF_C> vecMapped(50, MappedComponent(2, 1));
    ProductF_CList vecMapping = MappingOf(vecMapped);
    std::atomic<int> iQueries{0};
    {
        // The hook counts the attribute queries and returns 0, which lets each operation go on as
        // usual; the current file is still found afterwards. It is confined to this block so that
        // nothing outside the matching call is counted.
        ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
            if (eOp == OsOp::GetAttributes) ++iQueries;
            return 0;
        });
        MatchProductsF_CVersion({Record(2, 1, 3, Current(), Missing())}, vecMapping);
    }
    // Asking again for each of the fifty components would give 100 queries. Status 3 is needed to
    // reach both files, since the latest one is considered first and the current one serves as the
    // fallback.
    EXPECT_EQ(iQueries.load(), 2); // the latest file (missing), then the current one
    for (const ComponentF_C& component : vecMapping[0].vecFeatures[0].vecComponents)
        EXPECT_EQ(Printable(component.wstrVersion), "1.0");
}

TEST_F(ComponentMatchingTest, UnreadableAttributesCountAsAMissingFile) {
    ProductF_CList vecMapping = MappingOf({MappedComponent(2, 1)});
    // Both files are on disk, but each attribute query fails with a nonzero code. Neither copy
    // counts then, and the result is the same version "0" and time 0 as for files that are absent.
    ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t { return eOp == OsOp::GetAttributes ? 13 : 0; });
    MatchProductsF_CVersion({Record(2, 1, 3, Current(), Latest())}, vecMapping);
    EXPECT_EQ(Printable(vecMapping[0].vecFeatures[0].vecComponents[0].wstrVersion), "0");
    EXPECT_EQ(vecMapping[0].vecFeatures[0].vecComponents[0].llTime, 0);
}

TEST_F(ComponentMatchingTest, InstallationFolderFromTheWorkingFolderWithoutTheSetting) {
    // This hides the D:\App set by the fixture until the end of the test.
    ScopedInstallDir unset(nullptr);
    ProductF_CList vecMapping = MappingOf({MappedComponent(3, 1)});
    MatchProductsF_CVersion({Record(3, 1, 1, Current(), Latest())}, vecMapping);
    const ComponentF_C& component = vecMapping[0].vecFeatures[0].vecComponents[0];
    // Both locations now start with the path of the work folder in place of D:\App, while the
    // parts after it are built as before.
    EXPECT_EQ(Printable(component.wstrPath), Printable(m_Dir.WPath() + u"\\engine\\cur"));
    EXPECT_EQ(Printable(component.wstrUpdatePath),
              Printable(m_Dir.WPath() + u"\\update\\pattern\\c3t1l0p0r0o0\\%(version)"));
}

TEST_F(ComponentMatchingTest, WithoutInstallationFolderLocationsStayAndVersionsAreMatched) {
    ProductF_CList vecMapping = MappingOf({MappedComponent(2, 1), MappedComponent(3, 1)});
    // Drops what the setup may have logged, so that the record list below can be compared as a
    // whole.
    m_Capture.Clear();
    {
        // Each installation query fails with 5, which comes back as 0x5 in the expected log text.
        // The fault ends with the block, before the results are checked.
        ScopedInstallFault fault([](InstallOp) -> uint32_t { return 5; });
        MatchProductsF_CVersion({Record(2, 1, 3, Current(), Latest())}, vecMapping);
    }
    // Version and time need no installation folder, so they change to 9.1 and 900, while both
    // location texts keep their old values.
    ComponentF_C expectedMatched = MappedComponent(2, 1);
    expectedMatched.wstrVersion = u"9.1";
    expectedMatched.llTime = 900;
    EXPECT_EQ(vecMapping[0].vecFeatures[0].vecComponents[0], expectedMatched);
    // Without a record there is no version to set, and without an installation folder no update
    // location, so this component stays entirely as it was.
    EXPECT_EQ(vecMapping[0].vecFeatures[0].vecComponents[1], MappedComponent(3, 1));
    // One error record stands between entry and exit although two components lack their locations:
    // the failure is reported once per call and does not end the matching.
    EXPECT_EQ(CcrRecords(m_Capture),
              (std::vector<Rec>{
                  {2, kSource, u"==> FeatureConfigManager::MatchProductsF_CVersion,"},
                  {5, kSource,
                   u"MatchProductsF_CVersion: GetInstalledFolder failed, dwErr = 0x5. Locations are left as they were."},
                  {2, kSource, u"<== FeatureConfigManager::MatchProductsF_CVersion,"},
              }));
}

TEST_F(ComponentMatchingTest, EmptyListsAndTrace) {
    ProductF_CList vecMapping;
    m_Capture.Clear();
    // The record would match class 2, but with no mapping component to receive it nothing is added
    // to the mapping.
    MatchProductsF_CVersion({Record(2, 1, 3, Current(), Latest())}, vecMapping);
    EXPECT_TRUE(vecMapping.empty());
    // An empty mapping still produces the entry and exit records, and no others.
    EXPECT_EQ(CcrRecords(m_Capture), (std::vector<Rec>{
                                         {2, kSource, u"==> FeatureConfigManager::MatchProductsF_CVersion,"},
                                         {2, kSource, u"<== FeatureConfigManager::MatchProductsF_CVersion,"},
                                     }));
}

// ---- feature statuses ----

ProductFS Products(const std::u16string& wstrID, const std::vector<FeatureStatus>& vecFeatures) {
    return ProductFS{wstrID, vecFeatures};
}

// The status of each feature is left at its default, which the cases below expect to see as 3
// wherever no product supplies one.
ProductF_C Mapped(const std::u16string& wstrID, const std::vector<int32_t>& vecFeatureIDs) {
    ProductF_C product;
    product.wstrProductID = wstrID;
    for (int32_t iID : vecFeatureIDs) {
        FeatureF_C feature;
        feature.iFeatureID = iID;
        product.vecFeatures.push_back(feature);
    }
    return product;
}

// The statuses come in feature order, so an expected list lines up with the IDs given to Mapped.
std::vector<int32_t> Statuses(const ProductF_C& product) {
    std::vector<int32_t> vec;
    for (const FeatureF_C& feature : product.vecFeatures) vec.push_back(feature.iStatus);
    return vec;
}

TEST(ComponentMatchingStatusTest, ProductGetsExactlyTheMappingsFeatures) {
    ProductF_CList vecMapping = {Mapped(u"P", {2, 5, 8})};
    ProductFSList vecProducts = {Products(u"P", {{1, 0}, {2, 2}, {5, 0}})};
    bool bChanged = false;
    EXPECT_EQ(MatchProductsF_CStatus(vecMapping, vecProducts, bChanged), kOk);
    EXPECT_TRUE(bChanged);
    // Feature 1 is dropped because the mapping lacks it, 2 and 5 keep their statuses, and 8 is
    // appended with status 3.
    EXPECT_EQ(vecProducts, (ProductFSList{Products(u"P", {{2, 2}, {5, 0}, {8, 3}})}));
    // The statuses also flow the other way, into the mapping: 2 and 5 take over 2 and 0 from the
    // product, and 8 stays at 3.
    EXPECT_EQ(Statuses(vecMapping[0]), (std::vector<int32_t>{2, 0, 3}));
}

TEST(ComponentMatchingStatusTest, Cases) {
    struct Case {
        const char* pszName;
        ProductF_CList vecMapping;
        ProductFSList vecProducts;
        ProductFSList vecExpectedProducts;
        std::vector<std::vector<int32_t>> vecExpectedStatuses; // per mapping product
        bool bExpectedChanged;
    };
    // The changed flag follows the product lists alone: copying statuses into the mapping does not
    // set it, as the first case shows, but adding or dropping a feature does. Kept features stay
    // in their order. With two products of one ID, the first writes status 2 into the mapping,
    // then the second overwrites it with 0 and loses feature 3, which sets the flag.
    const std::vector<Case> vecCases = {
        {"same features: statuses copied, nothing changed",
         {Mapped(u"P", {1, 2})},
         {Products(u"P", {{2, 7}, {1, 0}})},
         {Products(u"P", {{2, 7}, {1, 0}})},
         {{0, 7}},
         false},
        {"product unknown to the mapping keeps its features; mapping product without status keeps 3",
         {Mapped(u"Q", {1})},
         {Products(u"P", {{9, 0}})},
         {Products(u"P", {{9, 0}})},
         {{3}},
         false},
        {"IDs are compared exactly",
         {Mapped(u"p", {1})},
         {Products(u"P", {{9, 0}})},
         {Products(u"P", {{9, 0}})},
         {{3}},
         false},
        {"mapping product without features empties the product",
         {Mapped(u"P", {})},
         {Products(u"P", {{1, 0}, {2, 0}})},
         {Products(u"P", {})},
         {{}},
         true},
        {"product without features gets all, status 3",
         {Mapped(u"P", {4, 6})},
         {Products(u"P", {})},
         {Products(u"P", {{4, 3}, {6, 3}})},
         {{3, 3}},
         true},
        {"duplicates in the product: both kept, the last status wins",
         {Mapped(u"P", {2})},
         {Products(u"P", {{2, 1}, {2, 0}})},
         {Products(u"P", {{2, 1}, {2, 0}})},
         {{0}},
         false},
        {"duplicates in the mapping: the first gets the status, one feature appended",
         {Mapped(u"P", {2, 4, 2, 4})},
         {Products(u"P", {{2, 0}})},
         {Products(u"P", {{2, 0}, {4, 3}})},
         {{0, 3, 3, 3}},
         true},
        {"two mapping products of one ID: the first is used",
         {Mapped(u"P", {1}), Mapped(u"P", {2})},
         {Products(u"P", {{1, 2}})},
         {Products(u"P", {{1, 2}})},
         {{2}, {3}},
         false},
        {"two products of one ID: each reconciled, the later status stays in the mapping",
         {Mapped(u"P", {1})},
         {Products(u"P", {{1, 2}}), Products(u"P", {{1, 0}, {3, 0}})},
         {Products(u"P", {{1, 2}}), Products(u"P", {{1, 0}})},
         {{0}},
         true},
        {"several products, each its own mapping product",
         {Mapped(u"A", {1}), Mapped(u"B", {2})},
         {Products(u"B", {{2, 2}}), Products(u"C", {{5, 5}}), Products(u"A", {{7, 0}})},
         {Products(u"B", {{2, 2}}), Products(u"C", {{5, 5}}), Products(u"A", {{1, 3}})},
         {{3}, {2}},
         true},
    };
    for (const Case& c : vecCases) {
        SCOPED_TRACE(c.pszName);
        // The call edits both lists in place, so it works on copies and the table entry stays as
        // written.
        ProductF_CList vecMapping = c.vecMapping;
        ProductFSList vecProducts = c.vecProducts;
        bool bChanged = false;
        EXPECT_EQ(MatchProductsF_CStatus(vecMapping, vecProducts, bChanged), kOk);
        EXPECT_EQ(bChanged, c.bExpectedChanged);
        EXPECT_EQ(vecProducts, c.vecExpectedProducts);
        // The loop below indexes the expected statuses by mapping product, so a differing count
        // has to end the test here and not read past the end.
        ASSERT_EQ(vecMapping.size(), c.vecExpectedStatuses.size());
        for (size_t uiIndex = 0; uiIndex < vecMapping.size(); ++uiIndex)
            EXPECT_EQ(Statuses(vecMapping[uiIndex]), c.vecExpectedStatuses[uiIndex]) << uiIndex;
    }
}

TEST(ComponentMatchingStatusTest, ChangedIsNeverResetAndComponentsStay) {
    ProductF_CList vecMapping = {Mapped(u"P", {1})};
    ComponentF_C component;
    component.iClass = 3;
    component.wstrVersion = u"1.0";
    vecMapping[0].vecFeatures[0].vecComponents.push_back(component);
    ProductFSList vecProducts = {Products(u"P", {{1, 0}})};
    // The lists already agree, so the call has nothing to report. A function that assigned false
    // would lose the change noted by an earlier step, so the flag has to come back still true.
    bool bChanged = true;
    EXPECT_EQ(MatchProductsF_CStatus(vecMapping, vecProducts, bChanged), kOk);
    EXPECT_TRUE(bChanged);
    ASSERT_EQ(vecMapping[0].vecFeatures[0].vecComponents.size(), 1u);
    // The component carries a version and no status of its own, and the comparison of the whole
    // object shows that the status pass leaves components alone.
    EXPECT_EQ(vecMapping[0].vecFeatures[0].vecComponents[0], component);
}

TEST(ComponentMatchingStatusTest, Trace) {
    LogCapture capture;
    capture.SetLevel(LOG_MODULE_CCR, 2);
    ProductF_CList vecMapping = {Mapped(u"P", {1})};
    // The product lacks the mapped feature 1, so the call appends it, and the exit record has to
    // show the flag as 1 although it went in as false.
    ProductFSList vecProducts = {Products(u"P", {})};
    bool bChanged = false;
    EXPECT_EQ(MatchProductsF_CStatus(vecMapping, vecProducts, bChanged), kOk);
    EXPECT_EQ(CcrRecords(capture), (std::vector<Rec>{
                                       {2, kSource, u"==> FeatureConfigManager::MatchProductsF_CStatus,"},
                                       {2, kSource, u"<== FeatureConfigManager::MatchProductsF_CStatus,bChanged = 1"},
                                   }));
}

} // namespace
