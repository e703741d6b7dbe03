// End-to-end tests of the component matching: a mapping get through the
// host carrying the installed components, whose files lie (or do not) in a
// temporary installation folder named by ORVA_INSTALL_DIR; the reply's
// mapping and the live "product_fs.cfg" compared exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FeatureEndToEndSupport.h"

using namespace feature_e2e;

namespace {

class FeatureMatchingEndToEndTest : public FeatureEndToEndTest {
protected:
    // A file below the installation folder, created; its path as the
    // component records name it (folder, backslash, relative path).
    std::u16string InstalledFile(const std::string& strRelative) {
        const std::filesystem::path path = InstallDir() / strRelative;
        std::filesystem::create_directories(path.parent_path());
        TestWorkDir::WriteBytes(path, "bytes of " + strRelative);
        return Named(strRelative);
    }
    // The path of a file below the installation folder that does not exist.
    std::u16string Named(const std::string& strRelative) const {
        std::u16string wstr = WInstallDir() + u"\\";
        for (char ch : strRelative) wstr.push_back(ch == '/' ? u'\\' : static_cast<char16_t>(ch));
        return wstr;
    }
    std::u16string Location(const std::u16string& wstrFolder) const { return WInstallDir() + u"\\" + wstrFolder; }
    std::u16string UpdateLocation(const char16_t* pwszCategory, const char16_t* pwszNumbers) const {
        return WInstallDir() + u"\\update\\" + pwszCategory + u"\\" + pwszNumbers + u"\\%(version)";
    }
    // A mapping get carrying vecInstalled; the reply into reply.
    int32_t Match(const ComponentInfoList& vecInstalled, ORVA_DataHandleWrapper& reply) {
        ORVA_DataHandleWrapper value;
        ComponentValue(value, 0, vecInstalled);
        return Send(0x2012, FeatureBatch(u"c20t1").Complex(CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING, value), reply);
    }
};

// Every rule of the matching at once: classes 13 to 15 take the current copy
// without a look at the file; other classes take the latest copy only with
// status 3, a latest version and an existing latest file, else the current
// copy when its file exists, else version "0" and time 0; only class and
// type are compared and the first record wins; the location is the
// installation folder with the working folder (or the file path); classes
// with a category get the update location, matched or not. The product
// whose features are 1, 2 and 5 while the mapping gives it 2, 5 and 8 loses
// 1, gains 8 with status 3, lends 2 and 5 their statuses, and
// "product_fs.cfg" is saved with exactly that.
TEST_F(FeatureMatchingEndToEndTest, InstalledFilesDecideVersionsAndTheProductTakesTheMappingsFeatures) {
    const ProductF_CList mapping = {
        ProductF_C{u"c20t1",
                   {MappedFeature(2, {Mapped(14, 1), Mapped(12, 1)}),
                    MappedFeature(5, {Mapped(2, 1), Mapped(2, 2), Mapped(2, 3)}),
                    MappedFeature(8, {Mapped(2, 4), Mapped(2, 5), Mapped(3, 1, 9, 2), Mapped(13, 1)})}},
        ProductF_C{u"c30t1", {MappedFeature(1, {Mapped(2, 1)})}},
    };
    const ProductFSList products = {ProductFS{u"c20t1", {{1, 0}, {2, 2}, {5, 0}}}, ProductFS{u"c9t9", {{1, 1}}}};
    WriteLive(products, &mapping);

    // Class 14: its file is missing, the current copy is taken all the same.
    ComponentInfo patch = Installed(14, 1, u"2.0", 5, Named("patch/missing.bin"), u"patch");
    // Class 2, status 3, latest version and file: the latest copy. Its
    // language is not compared.
    ComponentInfo latest = Installed(2, 1, u"9.0", 90, InstalledFile("engine/eng.dll"), u"engine");
    latest.auLanguage = 1033;
    latest.status = 3;
    latest.latest = {0, 0, u"engine\\new", InstalledFile("engine/new/eng.dll"), u"eng.dll", u"9.1", 77};
    // Status 1, current file missing: "0" and 0.
    ComponentInfo gone = Installed(2, 2, u"1.0", 10, Named("gone/g.dll"), u"gone");
    // Status 1, current file present; a later record of the same class and
    // type is not looked at.
    ComponentInfo current = Installed(2, 3, u"3.0", 33, InstalledFile("cur/c.dll"), u"cur");
    ComponentInfo shadowed = Installed(2, 3, u"3.9", 39, InstalledFile("cur/other.dll"), u"other");
    // Status 3 with the latest file missing: the current copy.
    ComponentInfo noLatest = Installed(2, 4, u"4.0", 44, InstalledFile("four/c.dll"), u"four");
    noLatest.status = 3;
    noLatest.latest = {0, 0, u"four", Named("four/new-missing.dll"), u"c.dll", u"4.1", 45};
    // Status 3 with a latest file but no latest version: the current copy.
    ComponentInfo noVersion = Installed(2, 5, u"5.0", 55, InstalledFile("five/c.dll"), u"five");
    noVersion.status = 3;
    noVersion.latest = {0, 0, u"five", InstalledFile("five/new.dll"), u"new.dll", u"", 56};
    // Class 13 without a working folder: the file path is the location.
    ComponentInfo program = Installed(13, 1, u"6.6", 66, u"prog\\main.exe", u"");
    Start();
    ASSERT_EQ(Readiness(), kReady);

    ORVA_DataHandleWrapper reply;
    EXPECT_EQ(Match({patch, latest, gone, current, shadowed, noLatest, noVersion, program}, reply), kOk);
    const Reply answer(reply);
    EXPECT_EQ(answer.Result(ORVA_CFG_ID_FEATURE_MAPPING), kOk);

    ProductF_CList expected = mapping;
    auto Set = [](ComponentF_C& c, const std::u16string& wstrVersion, int64_t llTime, const std::u16string& wstrPath,
                  const std::u16string& wstrUpdate) {
        c.wstrVersion = wstrVersion;
        c.llTime = llTime;
        c.wstrPath = wstrPath;
        c.wstrUpdatePath = wstrUpdate;
    };
    std::vector<FeatureF_C>& features = expected[0].vecFeatures;
    Set(features[0].vecComponents[0], u"2.0", 5, Location(u"patch"), UpdateLocation(u"patch", u"c14t1l0p0r0o0"));
    // Class 12 has no category, and no record: untouched.
    Set(features[1].vecComponents[0], u"9.1", 77, Location(u"engine"), UpdateLocation(u"engine", u"c2t1l0p0r0o0"));
    Set(features[1].vecComponents[1], u"0", 0, Location(u"gone"), UpdateLocation(u"engine", u"c2t2l0p0r0o0"));
    Set(features[1].vecComponents[2], u"3.0", 33, Location(u"cur"), UpdateLocation(u"engine", u"c2t3l0p0r0o0"));
    Set(features[2].vecComponents[0], u"4.0", 44, Location(u"four"), UpdateLocation(u"engine", u"c2t4l0p0r0o0"));
    Set(features[2].vecComponents[1], u"5.0", 55, Location(u"five"), UpdateLocation(u"engine", u"c2t5l0p0r0o0"));
    // No record of class 3: only the update location.
    Set(features[2].vecComponents[2], u"", 0, u"", UpdateLocation(u"pattern", u"c3t1l9p2r0o0"));
    Set(features[2].vecComponents[3], u"6.6", 66, Location(u"prog\\main.exe"), UpdateLocation(u"program", u"c13t1l0p0r0o0"));
    Set(expected[1].vecFeatures[0].vecComponents[0], u"9.1", 77, Location(u"engine"),
        UpdateLocation(u"engine", u"c2t1l0p0r0o0"));
    // The product's statuses; feature 8 is new to it (3).
    features[0].iStatus = 2;
    features[1].iStatus = 0;
    features[2].iStatus = 3;
    EXPECT_EQ(ReplyMapping(reply), expected);

    const ProductFSList reconciled = {ProductFS{u"c20t1", {{2, 2}, {5, 0}, {8, 3}}}, ProductFS{u"c9t9", {{1, 1}}}};
    EXPECT_EQ(ReadDecrypted(Live("product_fs.cfg")), ProductFsText(reconciled));
    // A get: no event, although the matching saved.
    EXPECT_EQ(m_Host.Events().Count(), 0u);
    // The mapping's own file is not touched by a matching.
    EXPECT_EQ(ReadDecrypted(Live("feature_component_mapping.cfg")), ForeignMapping(mapping));

    // A matching without records keeps what the earlier one found, and with
    // nothing to reconcile saves nothing.
    const std::string strBefore = RawBytes(Live("product_fs.cfg"));
    ORVA_DataHandleWrapper again;
    EXPECT_EQ(Match({}, again), kOk);
    EXPECT_EQ(ReplyMapping(again), expected);
    EXPECT_TRUE(SameBytes(Live("product_fs.cfg"), strBefore));
    EXPECT_EQ(GetProduct(u"c20t1"), (ProductFS{u"c20t1", {{2, 2}, {5, 0}}}));

    // The files of the latest copy gone: the same record now falls back.
    std::filesystem::remove(InstallDir() / "engine" / "new" / "eng.dll");
    ORVA_DataHandleWrapper fallback;
    EXPECT_EQ(Match({latest}, fallback), kOk);
    const ProductF_CList matched = ReplyMapping(fallback);
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_EQ(matched[0].vecFeatures[1].vecComponents[0].wstrVersion, u"9.0");
    EXPECT_EQ(matched[0].vecFeatures[1].vecComponents[0].llTime, 90);
}

} // namespace
