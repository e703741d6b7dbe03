// End-to-end tests of the feature domain: the built plug-in loaded and
// started by the host framework, feature batches for manager 7 sent as host
// commands to interface 52, the live feature files decrypted and compared,
// events taken from the host's event sink; the product class query, the
// readiness and the removal of a product through the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FeatureEndToEndSupport.h"

using namespace feature_e2e;

namespace {

const ProductFSList kLiveProducts = {ProductFS{u"c20t1", {{1, 0}, {2, 2}, {4, 3}}}, ProductFS{u"c5t2", {{3, 0}}}};
const ProductF_CList kLiveMapping = {
    ProductF_C{u"c20t1", {MappedFeature(1, {Mapped(3, 1, 9, 2)}), MappedFeature(2, {Mapped(12, 1)}),
                          MappedFeature(4, {Mapped(2, 1)})}},
    ProductF_C{u"c5t2", {MappedFeature(3, {Mapped(2, 1)})}},
};

class FeatureBatchEndToEndTest : public FeatureEndToEndTest {
protected:
    void StartOnLive() {
        WriteLive(kLiveProducts, &kLiveMapping);
        Start();
        ASSERT_EQ(Readiness(), kReady);
    }
    // The one event the host received since the last Clear; its ID and
    // bytes checked against the reply.
    void ExpectOneEventCarrying(const ORVA_DataHandleWrapper& reply) {
        ASSERT_EQ(m_Host.Events().Count(), 1u);
        std::unique_ptr<CHostEvent> spEvent = m_Host.Events().Pop();
        ASSERT_NE(spEvent, nullptr);
        EXPECT_EQ(spEvent->EventID(), kFeatureEvent);
        EXPECT_EQ(MsgBytes(spEvent->Data()), MsgBytes(reply.m_hData));
    }
};

// A set on the product status rewrites "product_fs.cfg" exactly and, through
// 0x2012 and 0x2013, posts one event with manager 7's event ID carrying the
// reply; 0x2011 applies the same without an event. The rename form of the
// set renames in place.
TEST_F(FeatureBatchEndToEndTest, ProductStatusSetRewritesTheFileAndPostsOneEventWithTheReply) {
    StartOnLive();
    struct Case {
        uint32_t nFuncID;
        FeatureStatus request;  // set on c20t1
        size_t uiEvents;
    };
    const Case kCases[] = {{0x2012, {1, 3}, 1}, {0x2013, {9, 0}, 1}, {0x2011, {2, 0}, 0}};
    ProductFSList expected = kLiveProducts;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nFuncID);
        m_Host.Events().Clear();
        ORVA_DataHandleWrapper value, reply;
        ProductValue(value, ProductFS{u"c20t1", {c.request}});
        EXPECT_EQ(Send(c.nFuncID, FeatureBatch(u"c20t1").Complex(CFG_CMD_SET, ORVA_CFG_ID_PRODUCT_FS, value), reply),
                  kChanged);
        // An existing feature takes the new status, a new one is appended.
        std::vector<FeatureStatus>& vecFeatures = expected[0].vecFeatures;
        const auto it = std::find_if(vecFeatures.begin(), vecFeatures.end(),
                                     [&c](const FeatureStatus& f) { return f.iFeatureID == c.request.iFeatureID; });
        if (it != vecFeatures.end())
            it->iStatus = c.request.iStatus;
        else
            vecFeatures.push_back(c.request);
        EXPECT_EQ(ReadDecrypted(Live("product_fs.cfg")), ProductFsText(expected));

        const Reply answer(reply);
        EXPECT_EQ(answer.Manager(), kFeatureManager);
        EXPECT_EQ(answer.Result(ORVA_CFG_ID_PRODUCT_FS), kOk);
        EXPECT_EQ(ReplyProduct(reply), (ProductFS{u"c20t1", {c.request}}));
        if (c.uiEvents == 1)
            ExpectOneEventCarrying(reply);
        else
            EXPECT_EQ(m_Host.Events().Count(), 0u);
    }

    // Old and new product ID in the set's message: a rename, saved.
    m_Host.Events().Clear();
    ORVA_DataHandleWrapper rename, reply;
    CreateMsg(rename, 0);
    PutText(rename, kFieldRenameOldProductID, "c5t2");
    PutText(rename, kFieldRenameNewProductID, "c5t3");
    EXPECT_EQ(Send(0x2012, FeatureBatch(u"c20t1").Complex(CFG_CMD_SET, ORVA_CFG_ID_PRODUCT_FS, rename), reply), kChanged);
    expected[1].wstrProductID = u"c5t3";
    EXPECT_EQ(ReadDecrypted(Live("product_fs.cfg")), ProductFsText(expected));
    ExpectOneEventCarrying(reply);
    EXPECT_EQ(GetProduct(u"c5t3"), (ProductFS{u"c5t3", {{3, 0}}}));
}

// A batch of gets saves nothing and posts nothing, even when the get created
// an empty product; the next batch that saves writes that product.
TEST_F(FeatureBatchEndToEndTest, GetOnlyBatchSavesNothingEvenWhenItCreatedAProduct) {
    StartOnLive();
    const std::string strBefore = RawBytes(Live("product_fs.cfg"));
    ORVA_DataHandleWrapper reply;
    EXPECT_EQ(Send(0x2012, FeatureBatch(u"c40t1").Empty(CFG_CMD_GET, ORVA_CFG_ID_PRODUCT_FS), reply), kOk);
    EXPECT_EQ(ReplyProduct(reply), (ProductFS{u"c40t1", {}}));
    // Only the features of status 0 and 2 are answered.
    EXPECT_EQ(GetProduct(u"c20t1"), (ProductFS{u"c20t1", {{1, 0}, {2, 2}}}));
    EXPECT_TRUE(SameBytes(Live("product_fs.cfg"), strBefore));
    EXPECT_EQ(m_Host.Events().Count(), 0u);

    ORVA_DataHandleWrapper value, setReply;
    ProductValue(value, ProductFS{u"c5t2", {{3, 2}}});
    EXPECT_EQ(Send(0x2012, FeatureBatch(u"c5t2").Complex(CFG_CMD_SET, ORVA_CFG_ID_PRODUCT_FS, value), setReply),
              kChanged);
    ProductFSList expected = kLiveProducts;
    expected[1].vecFeatures[0].iStatus = 2;
    expected.push_back(ProductFS{u"c40t1", {}});
    EXPECT_EQ(ReadDecrypted(Live("product_fs.cfg")), ProductFsText(expected));
}

// A remove on the component lists fails by itself; the batch still ends
// with the save of "product_fs.cfg" (here from the foreign form to the
// store's), and a successful command beside it makes the batch a change.
TEST_F(FeatureBatchEndToEndTest, RemoveOnComponentListsFailsAloneWhileTheBatchStillSaves) {
    StartOnLive();
    ORVA_DataHandleWrapper alone;
    EXPECT_EQ(Send(0x2012, FeatureBatch(u"c20t1").Empty(CFG_CMD_REMOVE, ORVA_CFG_ID_COMPONENT_INFO), alone), kOk);
    EXPECT_EQ(Reply(alone).Result(ORVA_CFG_ID_COMPONENT_INFO), kFail);
    EXPECT_EQ(ReadDecrypted(Live("product_fs.cfg")), ProductFsText(kLiveProducts));
    EXPECT_EQ(m_Host.Events().Count(), 0u);
    // The component information was not changed: no file of it.
    EXPECT_FALSE(std::filesystem::exists(Live("component_info.cfg")));

    ORVA_DataHandleWrapper value, both;
    ProductValue(value, ProductFS{u"c20t1", {{4, 0}}});
    EXPECT_EQ(Send(0x2012,
                   FeatureBatch(u"c20t1")
                       .Empty(CFG_CMD_REMOVE, ORVA_CFG_ID_COMPONENT_INFO)
                       .Complex(CFG_CMD_SET, ORVA_CFG_ID_PRODUCT_FS, value),
                   both),
              kChanged);
    const Reply answer(both);
    EXPECT_EQ(answer.Result(ORVA_CFG_ID_COMPONENT_INFO), kFail);
    EXPECT_EQ(answer.Result(ORVA_CFG_ID_PRODUCT_FS), kOk);
    ProductFSList expected = kLiveProducts;
    expected[0].vecFeatures[2].iStatus = 0;
    EXPECT_EQ(ReadDecrypted(Live("product_fs.cfg")), ProductFsText(expected));
    ExpectOneEventCarrying(both);
}

// A component list set writes "component_info.cfg" and its copy in
// "backup\5" exactly, replies with the list, and a get (also after a
// restart) returns it; lists are kept per ID, written in ascending ID.
TEST_F(FeatureBatchEndToEndTest, ComponentListSetThenGetRoundTripsAndWritesTheFileAndItsBackup) {
    StartOnLive();
    ComponentInfo engine = Installed(2, 1, u"6.0", 1700000000, u"C:\\Orva\\engine\\eng.dll", u"engine");
    engine.status = 3;
    engine.latest = {1, 2, u"engine\\new", u"C:\\Orva\\engine\\new\\eng.dll", u"eng.dll", u"6.1", -5};
    const ComponentInfoList list = {engine, Installed(14, 1, u"2.0", 5, u"C:\\Orva\\patch\\p.bin")};
    ORVA_DataHandleWrapper value, reply;
    ComponentValue(value, 0, list);
    EXPECT_EQ(Send(0x2012, FeatureBatch(u"c20t1").Complex(CFG_CMD_SET, ORVA_CFG_ID_COMPONENT_INFO, value), reply),
              kChanged);
    const Reply answer(reply);
    EXPECT_EQ(answer.Result(ORVA_CFG_ID_COMPONENT_INFO), kOk);
    EXPECT_EQ(ReplyComponents(reply), list);
    ExpectOneEventCarrying(reply);
    EXPECT_EQ(ReadDecrypted(Live("component_info.cfg")), ComponentInfoText({{0, list}}));
    EXPECT_TRUE(SameBytes(Backup("component_info.cfg"), RawBytes(Live("component_info.cfg"))));
    // The batch ends with the store's whole save.
    EXPECT_EQ(ReadDecrypted(Live("product_fs.cfg")), ProductFsText(kLiveProducts));

    EXPECT_EQ(GetComponents(0), list);
    int32_t iResult = 0;
    EXPECT_EQ(GetComponents(4, &iResult), ComponentInfoList{});
    EXPECT_EQ(iResult, kNoSuchList);
    ORVA_DataHandleWrapper query, missing;
    ComponentValue(query, 4, {});
    EXPECT_EQ(Send(0x2011, FeatureBatch().Complex(CFG_CMD_GET, ORVA_CFG_ID_COMPONENT_INFO, query), missing), kOk);
    EXPECT_EQ(ReplyFieldCount(missing, ORVA_CFG_ID_COMPONENT_INFO), 0u);

    const ComponentInfoList five = {Installed(3, 7, u"1.0", 9, u"C:\\Orva\\pattern\\p.dat")};
    ORVA_DataHandleWrapper value5, reply5;
    ComponentValue(value5, 5, five);
    EXPECT_EQ(Send(0x2012, FeatureBatch().Complex(CFG_CMD_SET, ORVA_CFG_ID_COMPONENT_INFO, value5), reply5), kChanged);
    EXPECT_EQ(ReadDecrypted(Live("component_info.cfg")), ComponentInfoText({{0, list}, {5, five}}));
    EXPECT_EQ(ReadDecrypted(Backup("component_info.cfg")), ComponentInfoText({{0, list}, {5, five}}));

    Restart();
    EXPECT_EQ(GetComponents(0), list);
    EXPECT_EQ(GetComponents(5), five);
}

// A mapping get carrying a ProductsF_C document and the installed
// components: the document is merged (a product named in another case is
// replaced, a new one appended, the others kept), the merged mapping saved
// as the store writes it, and the reply is the matched mapping. The product
// feature status did not change, so it is not saved; a get posts no event.
TEST_F(FeatureBatchEndToEndTest, MappingGetWithADocumentMergesSavesAndRepliesTheMatchedMapping) {
    StartOnLive();
    TestWorkDir::WriteBytes(InstallDir() / "eng.dll", "engine");
    const std::u16string wstrEngine = WInstallDir() + u"\\eng.dll";
    const ProductF_CList document = {
        ProductF_C{u"C20T1", {MappedFeature(7, {Mapped(2, 1)})}},
        ProductF_C{u"c30t1", {MappedFeature(1, {Mapped(3, 1, 9, 2)})}},
    };
    const std::string strStatusBefore = RawBytes(Live("product_fs.cfg"));
    ORVA_DataHandleWrapper value, reply;
    ComponentValue(value, 0, {Installed(2, 1, u"6.0", 11, wstrEngine, u"engine")});
    PutText(value, kFieldFeatureMappingDocument, MappingText(document));
    EXPECT_EQ(Send(0x2012, FeatureBatch(u"c20t1").Complex(CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING, value), reply), kOk);

    const ProductF_CList merged = {document[0], kLiveMapping[1], document[1]};
    EXPECT_EQ(ReadDecrypted(Live("feature_component_mapping.cfg")), MappingText(merged));

    const Reply answer(reply);
    EXPECT_EQ(answer.Result(ORVA_CFG_ID_FEATURE_MAPPING), kOk);
    ProductF_CList matched = merged;
    const std::u16string wstrInstall = WInstallDir();
    for (ComponentF_C* pEngine : {&matched[0].vecFeatures[0].vecComponents[0], &matched[1].vecFeatures[0].vecComponents[0]}) {
        pEngine->wstrVersion = u"6.0";
        pEngine->llTime = 11;
        pEngine->wstrPath = wstrInstall + u"\\engine";
        pEngine->wstrUpdatePath = wstrInstall + u"\\update\\engine\\c2t1l0p0r0o0\\%(version)";
    }
    matched[2].vecFeatures[0].vecComponents[0].wstrUpdatePath = wstrInstall + u"\\update\\pattern\\c3t1l9p2r0o0\\%(version)";
    // c5t2's status comes from the product feature status; the optional
    // flag is not part of the message.
    matched[1].vecFeatures[0].iStatus = 0;
    EXPECT_EQ(ReplyMapping(reply), matched);

    EXPECT_TRUE(SameBytes(Live("product_fs.cfg"), strStatusBefore));
    EXPECT_EQ(m_Host.Events().Count(), 0u);

    // The merged mapping is what the next start reads.
    Restart();
    ORVA_DataHandleWrapper again;
    EXPECT_EQ(Send(0x2011, FeatureBatch().Empty(CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING), again), kOk);
    ProductF_CList reread = merged;
    for (ComponentF_C* pEngine : {&reread[0].vecFeatures[0].vecComponents[0], &reread[1].vecFeatures[0].vecComponents[0]})
        pEngine->wstrUpdatePath = wstrInstall + u"\\update\\engine\\c2t1l0p0r0o0\\%(version)";
    reread[2].vecFeatures[0].vecComponents[0].wstrUpdatePath = matched[2].vecFeatures[0].vecComponents[0].wstrUpdatePath;
    reread[1].vecFeatures[0].iStatus = 0;
    EXPECT_EQ(ReplyMapping(again), reread);
}

// ---- the product class (0x206A through the host) ----

struct ClassCase {
    const char* pszName;
    ProductFSList vecProducts;
    const char* pszSystemValue;  // null: the item is not in system_config.cfg
    bool bMapped;                // the item is in id_mapping.xml
    int32_t iExpectedCode;
    int32_t iExpectedClass;
    std::vector<Rec> vecExpectedRecords;
};

Rec Manager(uint32_t uiLevel, const std::u16string& wstrText) { return Rec{uiLevel, u"FeatureConfigManager", wstrText}; }
Rec Handler(uint32_t uiLevel, const std::u16string& wstrText) { return Rec{uiLevel, u"FeatureConfigHandler", wstrText}; }
std::u16string Difference(const std::u16string& wstrStatus, const std::u16string& wstrSystem,
                          const std::u16string& wstrResult) {
    return u" Different product class values. Product_fs.cfg = " + wstrStatus + u" and system_config.cfg = " +
           wstrSystem + u" . Return Product Class = " + wstrResult;
}

class FeatureClassEndToEndTest : public FeatureEndToEndTest {
protected:
    // The records of the feature domain's store and handler.
    std::vector<Rec> FeatureRecords() const {
        std::vector<Rec> vec;
        for (const Rec& rec : CcrRecords(m_Capture))
            if (rec.wstrSource == u"FeatureConfigManager" || rec.wstrSource == u"FeatureConfigHandler")
                vec.push_back(rec);
        return vec;
    }
};

// The class of the product IDs wins over the system configuration's, which
// fills in only while there is none; with neither the query fails and still
// stores 0. The query asks the system configuration through the host, into
// the plug-in's own repository.
TEST_F(FeatureClassEndToEndTest, ClassFromProductIdsFromTheSystemConfigurationOrNeither) {
    const std::u16string wstrFailedGet = u" QueryProductClass: Query cfgHelper failed. ";
    const std::vector<ClassCase> vecCases = {
        {"a product ID above class 15",
         {ProductFS{u"c5t1", {}}, ProductFS{u"c20t1", {}}, ProductFS{u"c40t2", {}}},
         "7",
         true,
         kOk,
         20,
         {Manager(4, Difference(u"0x14", u"0x7", u"0x14")), Manager(6, Difference(u"0x14", u"0x7", u"0x14"))}},
        {"the system configuration", {ProductFS{u"c5t1", {}}}, "7", true, kOk, 7,
         {Manager(4, Difference(u"0", u"0x7", u"0x7")), Manager(6, Difference(u"0", u"0x7", u"0x7"))}},
        {"both the same", {ProductFS{u"c16t1", {}}}, "16", true, kOk, 16, {}},
        {"neither: no item in system_config.cfg",
         {ProductFS{u"c5t1", {}}},
         nullptr,
         true,
         kFail,
         0,
         {Manager(5, wstrFailedGet + u"0xe0ff0001"),
          Handler(5, u"case:ID_MSG_PRODUCT_COMMAND_QUERY_PRODUCT_CLASS pOutput = null ")}},
        {"neither: the item is not mapped",
         {ProductFS{u"c5t1", {}}},
         "7",
         false,
         kFail,
         0,
         {Manager(5, wstrFailedGet + u"0xe016000f"),
          Handler(5, u"case:ID_MSG_PRODUCT_COMMAND_QUERY_PRODUCT_CLASS pOutput = null ")}},
    };
    const ProductF_CList mapping = {ProductF_C{u"c20t1", {MappedFeature(1, {Mapped(3, 1)})}}};
    for (const ClassCase& c : vecCases) {
        SCOPED_TRACE(c.pszName);
        WriteLive(c.vecProducts, &mapping);
        WriteSystemClass(c.pszSystemValue);
        if (c.bMapped)
            WriteMapping(m_Dir.Path(), {{kProductClassItem, "General\\ORVA_CFG_PRODUCT_CLASS"}});
        else
            WriteMapping(m_Dir.Path(), {{1, "General\\ORVA_CFG_NAME"}});
        Start();
        m_Capture.SetLevel(LOG_MODULE_CCR, 4);
        m_Capture.Clear();
        int32_t iClass = -1;
        EXPECT_EQ(CallInterface(55, 0x206A, nullptr, &iClass), c.iExpectedCode);
        EXPECT_EQ(iClass, c.iExpectedClass);
        EXPECT_EQ(FeatureRecords(), c.vecExpectedRecords);

        // Asked again: the same answer; the system value that filled in has
        // become the store's, so there is no difference to report.
        m_Capture.Clear();
        iClass = -1;
        EXPECT_EQ(CallInterface(55, 0x206A, nullptr, &iClass), c.iExpectedCode);
        EXPECT_EQ(iClass, c.iExpectedClass);
        if (c.iExpectedCode == kOk && c.iExpectedClass == 7) {
            EXPECT_EQ(FeatureRecords(), std::vector<Rec>{});
        }
        m_Capture.SetLevel(LOG_MODULE_CCR, 5);
        m_Host.UnloadPlugin();
    }
}

// ---- readiness and registration ----

// Manager 7 is ready only when both "product_fs.cfg" and the mapping file
// loaded; otherwise, with nothing to restore from "backup\5", its
// registration fails and the files are left as they were.
TEST_F(FeatureEndToEndTest, ReadinessNeedsBothFilesAndDecidesTheRegistration) {
    const ProductF_CList mapping = {ProductF_C{u"c20t1", {MappedFeature(1, {Mapped(3, 1)})}}};
    const struct {
        const char* pszName;
        bool bProductFs;
        bool bMapping;
        int32_t iReadiness;
        int32_t iRegistration;
    } kCases[] = {
        {"both files", true, true, kReady, kOk},
        {"mapping file missing", true, false, kFeatureNotReady, kRegisterFeaturesFailed},
        {"product_fs.cfg missing", false, true, kFeatureNotReady, kRegisterFeaturesFailed},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(m_Dir / "backup");
        std::filesystem::remove(Live("product_fs.cfg"));
        std::filesystem::remove(Live("feature_component_mapping.cfg"));
        if (c.bProductFs) WriteEncrypted(Live("product_fs.cfg"), ForeignProductFs(kLiveProducts));
        if (c.bMapping) WriteEncrypted(Live("feature_component_mapping.cfg"), ForeignMapping(mapping));
        const std::string strStatus = c.bProductFs ? RawBytes(Live("product_fs.cfg")) : "";
        Start(c.iRegistration);
        EXPECT_EQ(Readiness(), c.iReadiness);
        if (c.bProductFs) {
            EXPECT_TRUE(SameBytes(Live("product_fs.cfg"), strStatus));
        }
        EXPECT_EQ(std::filesystem::exists(Live("feature_component_mapping.cfg")), c.bMapping);
        m_Host.UnloadPlugin();
    }
}

// ---- 0x2003 ----

// The removal broadcast takes the product of the caller's context out of the
// live store without saving; a get then finds it empty (and creates it
// again), and the next batch that saves writes the change.
TEST_F(FeatureBatchEndToEndTest, RemovalBroadcastTakesTheProductOutUntilTheNextSave) {
    StartOnLive();
    const std::string strBefore = RawBytes(Live("product_fs.cfg"));
    ORVA_DataHandleWrapper none, reply;
    CreateMsg(none, 0);
    EXPECT_EQ(SendMessage(0x2003, none, reply, ContextOf(u"c20t1")), kOk);
    EXPECT_TRUE(SameBytes(Live("product_fs.cfg"), strBefore));
    EXPECT_EQ(GetProduct(u"c20t1"), (ProductFS{u"c20t1", {}}));
    // A product that is not there: success, nothing changes.
    ORVA_DataHandleWrapper reply2;
    EXPECT_EQ(SendMessage(0x2003, none, reply2, ContextOf(u"NOPE")), kOk);
    EXPECT_TRUE(SameBytes(Live("product_fs.cfg"), strBefore));

    ORVA_DataHandleWrapper value, setReply;
    ProductValue(value, ProductFS{u"c5t2", {{3, 2}}});
    EXPECT_EQ(Send(0x2012, FeatureBatch(u"c5t2").Complex(CFG_CMD_SET, ORVA_CFG_ID_PRODUCT_FS, value), setReply),
              kChanged);
    EXPECT_EQ(ReadDecrypted(Live("product_fs.cfg")),
              ProductFsText({ProductFS{u"c5t2", {{3, 2}}}, ProductFS{u"c20t1", {}}}));
}

} // namespace
