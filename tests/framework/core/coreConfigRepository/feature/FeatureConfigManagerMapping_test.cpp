// Tests of the feature store's mapping members: the mapping file (load,
// save as given), the update from a delivered document (merge, save, reply;
// documents that do not parse; a save that fails), the mapping message, and
// the matching against installed components with its save of the product
// feature status.
#include "feature/FeatureConfigManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FakePluginHost.h"
#include "LogCapture.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OsFault.h"
#include "SysHandlersTestSupport.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "feature/ComponentInfoMessage.h"
#include "feature/FeatureMappingMessage.h"
#include "feature/ProductStatusMessage.h"
#include "util_TextConvert.h"

namespace {

using sysh_test::ReadDecrypted;
using sysh_test::WriteEncrypted;

// The same two-step check runs through these tests: the returned code says which stage ended the
// update, and the store's state shows what it left behind.
constexpr int32_t kOk = 0x20FF0000;
constexpr int32_t kFail = static_cast<int32_t>(0xE0FF0001);
// An update without a document, or with an empty one, gives kRefused. One whose text does not
// parse gives kFail, and a merge that could not be saved gives kMappingSave.
constexpr int32_t kRefused = static_cast<int32_t>(0xE0FF0007);
constexpr int32_t kMappingSave = static_cast<int32_t>(0xE01F0002);
// Only the status file needs this; the mapping text carries its own declaration with different
// spacing and line ends.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// The mapping text of the store's format: products of (ID, feature IDs), each
// feature with one component (class, type 1, lang 9, plat 2, region 0, oem 0).
struct MappedProduct {
    std::string strID;
    std::vector<std::pair<int, int>> vecFeatures; // (feature ID, component class)
};
// For {"P", {{2, 14}}} the result is product P with feature 2 holding one component of class 14.
// Indentation and attribute order follow the store's own writer, because saved files are compared
// as text.
std::string MappingText(const std::vector<MappedProduct>& vecProducts) {
    std::string str = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n";
    for (const MappedProduct& product : vecProducts) {
        str += "\t<product id=\"" + product.strID + "\">\n";
        for (const auto& feature : product.vecFeatures) {
            str += "\t\t<feature id=\"" + std::to_string(feature.first) + "\" customized=\"true\">\n";
            // Only the class varies. The lang of 9 and plat of 2 are not 0, so a merge that lost
            // the attributes of an untouched product would show.
            str += "\t\t\t<component class=\"" + std::to_string(feature.second) +
                   "\" type=\"1\" lang=\"9\" plat=\"2\" region=\"0\" oem=\"0\" optional=\"false\" />\n";
            str += "\t\t</feature>\n";
        }
        str += "\t</product>\n";
    }
    return str + "</meta>\n";
}

std::u16string U16(const std::string& str) {
    std::u16string wstr;
    // A failed conversion is reported here; otherwise an empty expected text could match an empty
    // actual one by accident.
    EXPECT_GE(NarrowToWide(str, wstr, CP_UTF8), 0);
    return wstr;
}

// (product ID, (feature ID, status, component versions)) as the mapping
// message carries them; compared with what the store holds.
struct MsgFeature {
    // The message carries unsigned numbers while the store holds signed ones, so both sides are
    // brought to this form before they are compared.
    uint32_t uiID;
    uint32_t uiStatus;
    std::vector<std::u16string> vecVersions;
    // Components are compared by version and position only; their class and other attributes are
    // not part of the check.
    bool operator==(const MsgFeature& o) const {
        return uiID == o.uiID && uiStatus == o.uiStatus && vecVersions == o.vecVersions;
    }
};
struct MsgProduct {
    std::u16string wstrID;
    std::vector<MsgFeature> vecFeatures;
    // The order of products and features counts, so a reply in another order than the store's
    // mapping is a failure.
    bool operator==(const MsgProduct& o) const { return wstrID == o.wstrID && vecFeatures == o.vecFeatures; }
};
// The test framework finds this by argument lookup, so it must stay in the namespace of
// MsgProduct. It prints the ID alone: two products that differ only in their features look alike
// in a failure message.
void PrintTo(const MsgProduct& product, std::ostream* os) { *os << Printable(product.wstrID); }

// Nested message uiIndex of uiName, as an owned copy.
class Nested {
public:
    // The handle is created empty and then filled from the parent. If there is no message at that
    // index the read fails and Ok() is false, but the handle still exists.
    Nested(MsgDataHandle hParent, uint32_t uiName, uint32_t uiIndex) {
        ORVA_Msg_CreateDataHandle(0, &m_h);
        m_bOk = ORVA_Msg_ReadDataAt(hParent, uiName, uiIndex, &m_h) >= 0;
    }
    // The handle is destroyed whether or not the read worked, since it was created in both cases.
    ~Nested() { ORVA_Msg_DestroyDataHandle(&m_h); }
    // A copy would hold the same handle and destroy it a second time.
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    bool Ok() const { return m_bOk; }
    MsgDataHandle H() const { return m_h; }

private:
    MsgDataHandle m_h{};
    bool m_bOk = false;
};

// The mapping message of output; one product "<no reply>" when there is none.
std::vector<MsgProduct> MappingReply(const ORVA_DataHandleWrapper& output) {
    // The reply is nested four deep: the mapping, its products, their features and the components
    // of these. Each level is read by index until its field count is reached.
    Nested mapping(output.m_hData, kMsgMapping, 0);
    // The marker keeps a missing reply apart from a reply with an empty mapping, which gives an
    // empty list.
    if (!mapping.Ok()) return {MsgProduct{u"<no reply>", {}}};
    std::vector<MsgProduct> vec;
    for (uint32_t p = 0; p < FieldCount(mapping.H(), kMsgMappingProduct); ++p) {
        Nested product(mapping.H(), kMsgMappingProduct, p);
        MsgProduct entry{WStringValue(product.H(), 0x27), {}};
        for (uint32_t f = 0; f < FieldCount(product.H(), kMsgMappingFeature); ++f) {
            Nested feature(product.H(), kMsgMappingFeature, f);
            // Using at(0) throws when a feature lacks its ID or status field, so an incomplete
            // reply ends the test instead of reading past the end.
            MsgFeature featureEntry{UInt32Values(feature.H(), 0x25).at(0), UInt32Values(feature.H(), 0x26).at(0), {}};
            for (uint32_t c = 0; c < FieldCount(feature.H(), kMsgMappingComponent); ++c) {
                Nested component(feature.H(), kMsgMappingComponent, c);
                // Field 7 of a component is compared with the version the store holds for the
                // component at the same position.
                featureEntry.vecVersions.push_back(WStringValue(component.H(), 7));
            }
            entry.vecFeatures.push_back(featureEntry);
        }
        vec.push_back(entry);
    }
    return vec;
}

// The store's mapping in the same form.
std::vector<MsgProduct> AsMessage(const ProductF_CList& vecMapping) {
    // The expected value is built from the store itself, so a check against it proves that reply
    // and store agree, not that either is right. The tests check the store's content separately.
    std::vector<MsgProduct> vec;
    for (const ProductF_C& product : vecMapping) {
        MsgProduct entry{product.wstrProductID, {}};
        for (const FeatureF_C& feature : product.vecFeatures) {
            MsgFeature featureEntry{static_cast<uint32_t>(feature.iFeatureID),
                                    static_cast<uint32_t>(feature.iStatus), {}};
            for (const ComponentF_C& component : feature.vecComponents)
                featureEntry.vecVersions.push_back(component.wstrVersion);
            entry.vecFeatures.push_back(featureEntry);
        }
        vec.push_back(entry);
    }
    return vec;
}

// Product IDs and feature IDs of the mapping.
std::vector<std::pair<std::u16string, std::vector<int32_t>>> Shape(const ProductF_CList& vecMapping) {
    // Statuses and components are dropped, which keeps expected values short: {{u"A", {7}}, {u"B",
    // {}}} is A with feature 7 and B without features.
    std::vector<std::pair<std::u16string, std::vector<int32_t>>> vec;
    for (const ProductF_C& product : vecMapping) {
        std::vector<int32_t> vecIDs;
        for (const FeatureF_C& feature : product.vecFeatures) vecIDs.push_back(feature.iFeatureID);
        vec.emplace_back(product.wstrProductID, vecIDs);
    }
    return vec;
}
using ShapeList = std::vector<std::pair<std::u16string, std::vector<int32_t>>>;

Rec R(uint32_t uiLevel, const std::u16string& wstrText) { return Rec{uiLevel, u"FeatureConfigManager", wstrText}; }

class FeatureMappingTest : public ::testing::Test {
protected:
    FeatureMappingTest() {
        std::filesystem::create_directory(m_wd / "own");
        // The second folder serves loads and saves that name a folder other than the one the store
        // was started with.
        std::filesystem::create_directory(m_wd / "other");
        ::setenv("ORVA_INSTALL_DIR", "/opt/app", 1);
        m_capture.SetDefaultLevel(2);
    }
    // The variable belongs to the whole process, so it is removed again to keep it from reaching
    // later tests.
    ~FeatureMappingTest() override { ::unsetenv("ORVA_INSTALL_DIR"); }
    std::u16string Own() const { return m_wd.WPath() + u"\\own"; }
    std::u16string Other() const { return m_wd.WPath() + u"\\other"; }
    std::filesystem::path MappingFile(const char* pszFolder = "own") const {
        // This must be the name the store uses itself, because tests prepare and read the file
        // behind its back.
        return m_wd / pszFolder / "feature_component_mapping.cfg";
    }
    std::filesystem::path StatusFile() const { return m_wd / "own" / "product_fs.cfg"; }
    std::vector<Rec> Records() const { return CcrRecords(m_capture, u"FeatureConfigManager"); }
    // A store whose own files hold the mapping text and the products text.
    std::unique_ptr<FeatureConfigManager> Store(const std::string& strMapping, const std::string& strProducts = "") {
        // An empty string means that no file is written, so the store starts without it. Files
        // must exist before the constructor runs, since it loads them.
        if (!strMapping.empty()) WriteEncrypted(MappingFile(), strMapping);
        if (!strProducts.empty()) WriteEncrypted(StatusFile(), kDecl + strProducts);
        auto spStore = std::make_unique<FeatureConfigManager>(Own());
        // The records of the start are dropped here, so Records() begins with the test's own
        // calls.
        m_capture.Clear();
        return spStore;
    }
    static void PutDocument(ORVA_DataHandleWrapper& input, const std::string& strDocument) {
        // The length is given in UTF-16 units, not bytes. An empty document still puts the field,
        // which differs from a message without it.
        const std::u16string wstr = U16(strDocument);
        ORVA_Msg_PutWString(input.m_hData, kFieldFeatureMappingDocument, wstr.data(),
                            static_cast<uint32_t>(wstr.size()));
    }

    TestWorkDir m_wd;
    LogCapture m_capture;
};

TEST_F(FeatureMappingTest, LoadKeepsTheFilesOwnTextAndReadsItsProducts) {
    // A text in another layout than the writer's: kept as it stands.
    const std::string strForeign =
        "<meta><product id=\"A\"><feature id=\"7\"><component class=\"3\" type=\"1\"/></feature></product>"
        "<!-- c --><product id=\"B\"/></meta>";
    // The status file is needed as well: the store counts as ready only with its own files loaded.
    auto spStore = Store(strForeign, "<ProductFeatureStatus><Product id=\"A\"/></ProductFeatureStatus>");
    EXPECT_TRUE(spStore->IsReady());
    // The comment and the missing line breaks survive, so the text is taken from the file and not
    // rebuilt from the parsed products.
    EXPECT_EQ(spStore->MappingTextCopy(), U16(strForeign));
    EXPECT_EQ(Shape(spStore->MappingCopy()), (ShapeList{{u"A", {7}}, {u"B", {}}}));
    // The mapping file gives feature 7 no status, and it starts with 3 after the load.
    ASSERT_EQ(spStore->MappingCopy()[0].vecFeatures[0].iStatus, 3);
}

// A load has to succeed completely before it replaces anything, so after each bad file the mapping
// and its text must be those from the start.
TEST_F(FeatureMappingTest, MappingFileThatDoesNotLoadLeavesMappingAndText) {
    const std::string strGood = MappingText({{"A", {{7, 3}}}});
    struct Case {
        const char* pszWhat;
        bool bWrite;
        std::string strPlain;
    } const cases[] = {
        {"missing", false, ""},
        {"empty", true, ""},
        {"damaged", true, "<meta><product id=\"X\">"},
        {"another shape", true, "<other><product id=\"X\"/></other>"},
        {"not UTF-8", true, "<meta><product id=\"\xFE\"/></meta>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        auto spStore = Store(strGood);
        // The file of the previous case is removed, so the missing case stays a missing one
        // wherever it stands in the list.
        std::filesystem::remove(MappingFile("other"));
        if (c.bWrite) WriteEncrypted(MappingFile("other"), c.strPlain);
        // In the last case the text holds the byte FE, which cannot occur in UTF-8, so the
        // conversion stops it although the markup is complete.
        EXPECT_FALSE(spStore->loadFeatureComponent(Other()));
        EXPECT_EQ(spStore->MappingTextCopy(), U16(strGood));
        EXPECT_EQ(Shape(spStore->MappingCopy()), (ShapeList{{u"A", {7}}}));
    }
    // At start a mapping that does not load leaves the store not ready.
    WriteEncrypted(MappingFile(), "<meta><product");
    FeatureConfigManager store(Own());
    EXPECT_FALSE(store.IsReady());
    // Nothing was held before a start, so a failed load leaves the text empty instead of keeping
    // the damaged one.
    EXPECT_TRUE(store.MappingTextCopy().empty());
}

TEST_F(FeatureMappingTest, SaveWritesTheTextAsGiven) {
    FeatureConfigManager store(Own());
    m_capture.Clear();
    // The text is not markup at all, which shows that saving neither parses it nor puts a
    // declaration in front.
    EXPECT_TRUE(store.saveFeatureComponent(Other(), u"no declaration added \u00e9", true));
    // The letter U+00E9 becomes the two bytes C3 A9, so the file holds UTF-8.
    EXPECT_EQ(ReadDecrypted(MappingFile("other")), "no declaration added \xC3\xA9");
    EXPECT_EQ(Records(), (std::vector<Rec>{R(2, u"==> FeatureConfigManager::saveFeatureComponent,"),
                                           R(2, u"<== FeatureConfigManager::saveFeatureComponent,Return true")}));
    m_capture.Clear();
    // The target folder does not exist, so the save fails. That path logs an error in place of the
    // leave record.
    EXPECT_FALSE(store.saveFeatureComponent(m_wd.WPath() + u"\\missing", u"x", false));
    EXPECT_EQ(Records(), (std::vector<Rec>{R(2, u"==> FeatureConfigManager::saveFeatureComponent,"),
                                           R(5, u"saveHelper.Save(" + m_wd.WPath() +
                                                    u"\\missing\\feature_component_mapping.cfg, 0) fail. Return "
                                                    u"false.")}));
}

TEST_F(FeatureMappingTest, UpdateMergesTheDocumentSavesTheTextAndReplies) {
    auto spStore = Store(MappingText({{"A", {{1, 3}}}, {"B", {{2, 3}}}}));
    ORVA_DataHandleWrapper input;
    CreateMessage(input, 0x515);
    // The lower case "a" still meets the stored product "A", so IDs are matched without regard to
    // case. The component leaves out most attributes to show what the writer fills in.
    PutDocument(input, "<meta><product id=\"a\"><feature id=\"5\"><component class=\"14\" type=\"1\"/></feature>"
                       "</product></meta>");
    ORVA_DataHandleWrapper output;
    EXPECT_EQ(spStore->UpdateMappingFromDocument(input, output), kOk);
    // A is replaced (the document's spelling), B stays.
    EXPECT_EQ(Shape(spStore->MappingCopy()), (ShapeList{{u"a", {5}}, {u"B", {2}}}));
    // Attributes missing from the document are written as 0, and optional as false. Product B
    // keeps lang 9 and plat 2, so the merge did not touch it.
    const std::string strMerged =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n\t<product id=\"a\">\n"
        "\t\t<feature id=\"5\" customized=\"true\">\n"
        "\t\t\t<component class=\"14\" type=\"1\" lang=\"0\" plat=\"0\" region=\"0\" oem=\"0\" optional=\"false\" />\n"
        "\t\t</feature>\n\t</product>\n\t<product id=\"B\">\n\t\t<feature id=\"2\" customized=\"true\">\n"
        "\t\t\t<component class=\"3\" type=\"1\" lang=\"9\" plat=\"2\" region=\"0\" oem=\"0\" optional=\"false\" />\n"
        "\t\t</feature>\n\t</product>\n</meta>\n";
    // File, text in memory and reply must all show the merged mapping, or a later start would
    // differ from what the caller was told.
    EXPECT_EQ(ReadDecrypted(MappingFile()), strMerged);
    EXPECT_EQ(spStore->MappingTextCopy(), U16(strMerged));
    EXPECT_EQ(MappingReply(output), AsMessage(spStore->MappingCopy()));
    // The document named one product but the reply has two: the caller gets the whole mapping and
    // not only the change.
    EXPECT_EQ(MappingReply(output).size(), 2u);
}

// The first two cases have nothing to parse and are refused, while the last two fail in parsing.
// None of them may reach the merge or the file.
TEST_F(FeatureMappingTest, UpdateWithADocumentThatDoesNotParseChangesNothing) {
    const std::string strGood = MappingText({{"A", {{1, 3}}}});
    struct Case {
        const char* pszWhat;
        bool bDocument;
        std::string strDocument;
        int32_t iResult;
    } const cases[] = {
        {"no document", false, "", kRefused},
        {"empty document", true, "", kRefused},
        {"no meta", true, "<other><product id=\"X\"/></other>", kFail},
        {"not well-formed", true, "<meta><product id=\"X\">", kFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        auto spStore = Store(strGood);
        // The file is compared byte by byte, so even saving the same mapping again could show as a
        // change.
        const std::vector<uint8_t> vecFileBefore = TestWorkDir::ReadBytes(MappingFile());
        ORVA_DataHandleWrapper input;
        CreateMessage(input, 0x515);
        if (c.bDocument) PutDocument(input, c.strDocument);
        ORVA_DataHandleWrapper output;
        EXPECT_EQ(spStore->UpdateMappingFromDocument(input, output), c.iResult);
        EXPECT_EQ(Shape(spStore->MappingCopy()), (ShapeList{{u"A", {1}}}));
        EXPECT_EQ(spStore->MappingTextCopy(), U16(strGood));
        EXPECT_EQ(TestWorkDir::ReadBytes(MappingFile()), vecFileBefore);
        // A bad document still brings a reply, and a caller can tell from it what is in force.
        // Only a failed save, tested next, leaves the reply out.
        EXPECT_EQ(MappingReply(output), AsMessage(spStore->MappingCopy())); // the current mapping
    }
}

TEST_F(FeatureMappingTest, UpdateWhoseSaveFailsAnswersWithoutReply) {
    auto spStore = Store(MappingText({{"A", {{1, 3}}}}));
    const std::vector<uint8_t> vecFileBefore = TestWorkDir::ReadBytes(MappingFile());
    ORVA_DataHandleWrapper input;
    CreateMessage(input, 0x515);
    // Product N is new and has no features, so its presence afterwards shows that the merge took
    // place before the save failed.
    PutDocument(input, "<meta><product id=\"N\"/></meta>");
    ORVA_DataHandleWrapper output;
    {
        // Only the rename that would put the new file in place fails; the steps before it run
        // normally.
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t { return eOp == OsOp::Rename ? 5u : 0u; });
        EXPECT_EQ(spStore->UpdateMappingFromDocument(input, output), kMappingSave);
    }
    // The output never got a message, so its handle still has the value 0. A caller must check the
    // result before it reads the reply.
    EXPECT_EQ(output.m_hData.ullRef, 0u); // no reply at all
    EXPECT_EQ(TestWorkDir::ReadBytes(MappingFile()), vecFileBefore);
    // The merged mapping stays in memory although it is not in the file.
    EXPECT_EQ(Shape(spStore->MappingCopy()), (ShapeList{{u"A", {1}}, {u"N", {}}}));
    const std::vector<Rec> records = Records();
    // The check is fatal because the next line indexes two places from the end, which would be out
    // of range in a shorter list.
    ASSERT_GE(records.size(), 2u);
    // Only the last two records are compared, so whatever the merge logs before the save does not
    // matter.
    EXPECT_EQ(records[records.size() - 2],
              R(5, u"saveHelper.Save(" + Own() + u"\\feature_component_mapping.cfg, 0) fail. Return false."));
    EXPECT_EQ(records.back(), R(5, u"saveFeatureComponent failed."));
}

// The component list travels in the same message as the document. The merge comes first, and the
// list is then matched against the merged mapping.
TEST_F(FeatureMappingTest, UpdateWithAComponentListMatchesIt) {
    // The mapping gives P features 2 and 8, while the status file has 1 and 2. Each side thus has
    // one feature the other lacks.
    auto spStore = Store(MappingText({{"P", {{2, 14}, {8, 14}}}}),
                         "<ProductFeatureStatus><Product id=\"P\"><Feature id=\"1\" status=\"0\" />"
                         "<Feature id=\"2\" status=\"2\" /></Product></ProductFeatureStatus>");
    ORVA_DataHandleWrapper input;
    CreateMessage(input, 0x515);
    PutDocument(input, "<meta><product id=\"Q\"/></meta>");
    ComponentInfo installed;
    // Class 14 and type 1 are those of both mapped components. No lang or plat is set, yet the
    // version below is expected to be taken over.
    installed.auKlass = 14;
    installed.auType = 1;
    installed.current.version = u"2.0";
    installed.current.createTime = 5;
    ASSERT_EQ(WriteComponentInfoList(input, {installed}), kOk);
    ORVA_DataHandleWrapper output;
    EXPECT_EQ(spStore->UpdateMappingFromDocument(input, output), kOk);
    // Versions matched, statuses reconciled (1 dropped, 8 added with 3) and
    // saved.
    const ProductF_CList vecMapping = spStore->MappingCopy();
    // Q is appended after P and has no features, so it brings nothing to match.
    ASSERT_EQ(Shape(vecMapping), (ShapeList{{u"P", {2, 8}}, {u"Q", {}}}));
    EXPECT_EQ(vecMapping[0].vecFeatures[0].vecComponents[0].wstrVersion, u"2.0");
    // Feature 2 keeps the status 2 from the product list. Feature 8 was unknown there and gets 3.
    EXPECT_EQ(vecMapping[0].vecFeatures[0].iStatus, 2);
    EXPECT_EQ(vecMapping[0].vecFeatures[1].iStatus, 3);
    // Feature 1 is gone because the mapping does not name it. Q is in the mapping but not added
    // here: matching reconciles products that exist and creates none.
    EXPECT_EQ(spStore->ProductsCopy(), (ProductFSList{{u"P", {{2, 2}, {8, 3}}}}));
    EXPECT_EQ(ReadDecrypted(StatusFile()), std::string(kDecl) +
                                               "<ProductFeatureStatus><Product id=\"P\"><Feature id=\"2\" "
                                               "status=\"2\" /><Feature id=\"8\" status=\"3\" /></Product>"
                                               "</ProductFeatureStatus>");
    EXPECT_EQ(MappingReply(output), AsMessage(vecMapping));
}

TEST_F(FeatureMappingTest, MatchingSavesTheProductStatusOnlyWhenItChanged) {
    // The features of P are the same in both files, so the first matching has nothing to
    // reconcile. Product U is not in the mapping at all.
    auto spStore = Store(MappingText({{"P", {{2, 3}, {5, 3}}}}),
                         "<ProductFeatureStatus><Product id=\"P\"><Feature id=\"2\" status=\"0\" />"
                         "<Feature id=\"5\" status=\"2\" /></Product><Product id=\"U\">"
                         "<Feature id=\"9\" status=\"9\" /></Product></ProductFeatureStatus>");
    // The store has already loaded the file. Removing it turns a save into something visible,
    // since a saved file would appear again.
    std::filesystem::remove(StatusFile());
    EXPECT_EQ(spStore->MatchComponents({}), kOk);
    EXPECT_FALSE(std::filesystem::exists(StatusFile())); // nothing changed, nothing saved
    const ProductF_CList vecMapping = spStore->MappingCopy();
    EXPECT_EQ(vecMapping[0].vecFeatures[0].iStatus, 0); // the products' statuses, copied
    EXPECT_EQ(vecMapping[0].vecFeatures[1].iStatus, 2);
    // Matching takes both locks, so they are checked on the path without a save here and again
    // after the one with a save.
    EXPECT_TRUE(spStore->LocksFreeForTest());

    ORVA_DataHandleWrapper input;
    CreateMessage(input, 0x515);
    // The mapping of P goes from features 2 and 5 to 5 and 6, which gives the next matching a real
    // difference.
    PutDocument(input, MappingText({{"P", {{5, 3}, {6, 3}}}}));
    ORVA_DataHandleWrapper output;
    ASSERT_EQ(spStore->UpdateMappingFromDocument(input, output), kOk);
    EXPECT_EQ(spStore->MatchComponents({}), kOk);
    // Feature 2 is dropped, 5 keeps its status 2 and 6 is added with 3. U stays with feature 9, as
    // a product outside the mapping is left alone.
    EXPECT_EQ(spStore->ProductsCopy(), (ProductFSList{{u"P", {{5, 2}, {6, 3}}}, {u"U", {{9, 9}}}}));
    EXPECT_EQ(ReadDecrypted(StatusFile()), std::string(kDecl) +
                                               "<ProductFeatureStatus><Product id=\"P\"><Feature id=\"5\" "
                                               "status=\"2\" /><Feature id=\"6\" status=\"3\" /></Product><Product "
                                               "id=\"U\"><Feature id=\"9\" status=\"9\" /></Product>"
                                               "</ProductFeatureStatus>");
    EXPECT_TRUE(spStore->LocksFreeForTest());
}

// Matching (both locks), updates (mapping lock), edits and reads (feature
// status lock) and saves at once: nothing deadlocks, and the end state is
// the one every order of these operations gives.
TEST_F(FeatureMappingTest, ConcurrentMatchingUpdatesAndEditsDoNotDeadlock) {
    auto spStore =
        Store(MappingText({{"P", {{1, 3}}}}), "<ProductFeatureStatus><Product id=\"P\"/></ProductFeatureStatus>");
    m_capture.SetDefaultLevel(0);
    auto match = [&] {
        // An empty component list still takes both locks and reconciles the statuses, which is
        // what this test needs.
        for (int i = 0; i < 20; ++i) EXPECT_EQ(spStore->MatchComponents({}), kOk);
    };
    auto update = [&] {
        for (int i = 0; i < 20; ++i) {
            ORVA_DataHandleWrapper input;
            CreateMessage(input, 0x515);
            // The document equals the mapping already there, so the number and order of updates do
            // not affect the end state.
            PutDocument(input, MappingText({{"P", {{1, 3}}}}));
            ORVA_DataHandleWrapper output;
            EXPECT_EQ(spStore->UpdateMappingFromDocument(input, output), kOk);
        }
    };
    auto edit = [&] {
        for (int i = 0; i < 20; ++i) {
            ORVA_DataHandleWrapper input;
            CreateMessage(input, 0x515);
            // ASSERT leaves only this lambda when it fails, so the other threads run on and are
            // joined as usual.
            ASSERT_EQ(WriteProductStatusMessage(input, ProductFS{u"P", {{1, 2}}}), kOk);
            ORVA_DataHandleWrapper output;
            EXPECT_EQ(spStore->EditProductStatus(u"P", input, output), kOk);
            ORVA_DataHandleWrapper read;
            EXPECT_EQ(spStore->GetProductStatus(u"P", read), kOk);
            // This writes the same status file that matching may be saving at that moment, so both
            // paths to the file are under load.
            EXPECT_TRUE(spStore->saveFeatureStatus(Own(), false));
        }
    };
    std::thread t1(match), t2(update), t3(edit);
    // A deadlock shows as a join that never returns and not as a failed check.
    t1.join();
    t2.join();
    t3.join();
    // Matching adds feature 1 with 3 only while the product lacks it, and keeps a status that is
    // already there. An edit sets 2, so the last edit or a matching after it both end with 2.
    EXPECT_EQ(spStore->ProductsCopy(), (ProductFSList{{u"P", {{1, 2}}}}));
    EXPECT_TRUE(spStore->LocksFreeForTest());
}

} // namespace
