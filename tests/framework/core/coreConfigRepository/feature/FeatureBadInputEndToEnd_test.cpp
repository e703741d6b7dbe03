// End-to-end tests of bad input at the feature domain's boundary, through
// the host: null records and outputs, requests and batches of the wrong
// shape, component lists whose count field lies, ProductsF_C documents that
// are not XML. Each gets a clear code, nothing is lost (the live files byte
// for byte as they were), and nothing crashes (the sanitizer build runs
// these too).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "FeatureEndToEndSupport.h"

using namespace feature_e2e;

namespace {

const ProductFSList kLiveProducts = {ProductFS{u"c20t1", {{1, 0}, {2, 2}}}, ProductFS{u"c5t2", {{3, 0}}}};
const ProductF_CList kLiveMapping = {
    ProductF_C{u"c20t1", {MappedFeature(1, {Mapped(3, 1, 9, 2)}), MappedFeature(2, {Mapped(12, 1)})}},
    ProductF_C{u"c5t2", {MappedFeature(3, {Mapped(2, 1)})}},
};
const ComponentInfoList kLiveComponents = {Installed(3, 1, u"1.0", 42, u"C:\\Orva\\pattern\\p.dat", u"pattern"),
                                           Installed(2, 1, u"6.0", 43, u"C:\\Orva\\engine\\e.dll", u"engine")};

class FeatureBadInputEndToEndTest : public FeatureEndToEndTest {
protected:
    // Starts on the live files in the store's own forms, so a save that
    // changes nothing leaves the same bytes.
    void StartOnCanonicalFiles() {
        WriteEncrypted(Live("product_fs.cfg"), ProductFsText(kLiveProducts));
        WriteEncrypted(Live("feature_component_mapping.cfg"), MappingText(kLiveMapping));
        WriteEncrypted(Live("component_info.cfg"), ComponentInfoText({{0, kLiveComponents}}));
        Start();
        ASSERT_EQ(Readiness(), kReady);
        m_strStatus = RawBytes(Live("product_fs.cfg"));
        m_strMapping = RawBytes(Live("feature_component_mapping.cfg"));
        m_strInfo = RawBytes(Live("component_info.cfg"));
        m_strInfoBackup = RawBytes(Backup("component_info.cfg"));
    }
    // Nothing lost: the files byte for byte, the live store's content, no
    // event.
    void ExpectNothingLost() {
        EXPECT_TRUE(SameBytes(Live("product_fs.cfg"), m_strStatus));
        EXPECT_TRUE(SameBytes(Live("feature_component_mapping.cfg"), m_strMapping));
        EXPECT_TRUE(SameBytes(Live("component_info.cfg"), m_strInfo));
        EXPECT_TRUE(SameBytes(Backup("component_info.cfg"), m_strInfoBackup));
        EXPECT_EQ(GetProduct(u"c20t1"), (ProductFS{u"c20t1", {{1, 0}, {2, 2}}}));
        EXPECT_EQ(GetComponents(0), kLiveComponents);
        EXPECT_EQ(m_Host.Events().Count(), 0u);
    }
    // A component list message written by hand: the count field says
    // ullCount (absent when null) while iRecords records follow.
    void ListWithCount(ORVA_DataHandleWrapper& value, const uint64_t* pullCount, size_t uiRecords) {
        // The records as the plug-in writes them, taken out of a list of its
        // own.
        ORVA_DataHandleWrapper source;
        ComponentValue(source, 0, ComponentInfoList(uiRecords, Installed(9, 9, u"9.9", 99, u"x\\y.dll", u"x")));
        ORVA_DataHandleWrapper sourceList;
        CreateMsg(sourceList, 0);
        ASSERT_GE(ORVA_Msg_GetDataAt(source.m_hData, kMsgComponentInfoList, 0, &sourceList.m_hData), 0);

        ORVA_DataHandleWrapper list;
        CreateMsg(list, kMsgComponentInfoList);
        ASSERT_GE(ORVA_Msg_PutUInt32(list.m_hData, 0x20001, 0), 0);
        if (pullCount != nullptr) {
            ASSERT_GE(ORVA_Msg_PutBinary(list.m_hData, 0, pullCount, sizeof(*pullCount)), 0);
        }
        for (size_t i = 0; i < uiRecords; ++i) {
            ORVA_DataHandleWrapper record;
            CreateMsg(record, 0);
            ASSERT_GE(ORVA_Msg_ReadDataAt(sourceList.m_hData, kMsgComponentInfo, static_cast<uint32_t>(i), &record.m_hData),
                      0);
            ASSERT_GE(ORVA_Msg_PutData(list.m_hData, record.m_hData), 0);
        }
        CreateMsg(value, 0);
        ASSERT_GE(ORVA_Msg_PutInt32(value.m_hData, kFieldComponentsID, 0), 0);
        ASSERT_GE(ORVA_Msg_PutData(value.m_hData, list.m_hData), 0);
    }

    std::string m_strStatus, m_strMapping, m_strInfo, m_strInfoBackup;
};

// Null records and outputs at every interface the host hands out, and a
// request record without a message: 0xE0FF0001 (0xE0160008 for the missing
// batch), no crash, nothing lost.
TEST_F(FeatureBadInputEndToEndTest, NullRecordsAndOutputsAreRefused) {
    StartOnCanonicalFiles();
    ORVA_Context context = ContextOf(u"c20t1");
    ORVA_DataHandleWrapper message;
    CreateMsg(message, 0);
    ORVA_DataHandleWrapper batch;
    FeatureBatch(u"c20t1").Empty(CFG_CMD_REMOVE, ORVA_CFG_ID_PRODUCT_FS).Encode(batch);
    ORVA_CommandRequest request{};
    request.uiCommandID = 0x2012;
    request.hRequest = batch.m_hData;
    const struct {
        const char* pszName;
        uint32_t uiInterface;
        uint32_t nFuncID;
        void* pInput;
        void* pOutput;
    } kCases[] = {
        {"52: no records", 52, 0x2012, nullptr, nullptr},
        {"52: no reply record", 52, 0x2012, &request, nullptr},
        {"51: no input", 51, 0x2012, nullptr, &message},
        {"51: import without output", 51, 0x2014, &message, nullptr},
        {"55: removal without context", 55, 0x2003, nullptr, &message},
        {"55: removal without output", 55, 0x2003, &context, nullptr},
        {"55: batch without input", 55, 0x2012, nullptr, &message},
        {"55: get batch without input", 55, 0x2011, nullptr, nullptr},
        {"55: import without input", 55, 0x2014, nullptr, &message},
        {"55: import without output", 55, 0x2014, &message, nullptr},
        {"55: export without input", 55, 0x2015, nullptr, &message},
        {"55: export without output", 55, 0x2015, &message, nullptr},
        {"55: product class without output", 55, 0x206A, &message, nullptr},
    };
    m_Capture.SetLevel(LOG_MODULE_CCR, 2);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        m_Capture.Clear();
        EXPECT_EQ(CallInterface(c.uiInterface, c.nFuncID, c.pInput, c.pOutput), kFail);
        // Refused before the store is reached: no record of it.
        EXPECT_EQ(CcrRecords(m_Capture, u"FeatureConfigManager"), std::vector<Rec>{});
    }
    m_Capture.SetLevel(LOG_MODULE_CCR, 5);
    // A host request without a message: not a batch.
    ORVA_DataHandleWrapper empty, reply;
    EXPECT_EQ(SendMessage(0x2012, empty, reply, context), kNotABatch);
    // The readiness query needs neither.
    EXPECT_EQ(CallInterface(55, 0x21600001, nullptr, nullptr), kReady);
    ExpectNothingLost();
}

// Requests of the wrong name and commands the feature domain does not
// handle: a clear code per request or command, nothing changed (a command
// that marks the batch for saving rewrites the same bytes).
TEST_F(FeatureBadInputEndToEndTest, MessagesOfTheWrongShapeGetClearCodes) {
    StartOnCanonicalFiles();
    // A command group sent as a batch; an import request sent as an export
    // and the other way round.
    ORVA_DataHandleWrapper group, reply;
    CreateMsg(group, ID_GROUP_CONFIG_COMMAND);
    ASSERT_GE(ORVA_Msg_PutUInt32(group.m_hData, ID_DATA_CONFIG_MANAGER_ID, kFeatureManager), 0);
    EXPECT_EQ(SendMessage(0x2012, group, reply), kNotABatch);
    ORVA_DataHandleWrapper import, export_, r1, r2;
    FolderRequest(import, 0x70010, m_Dir / "x");
    FolderRequest(export_, 0x70011, m_Dir / "x");
    EXPECT_EQ(SendMessage(0x2015, import, r1), static_cast<int32_t>(0xE0160003));
    EXPECT_EQ(SendMessage(0x2014, export_, r2), static_cast<int32_t>(0xE0160005));
    // A request without its folder: refused by the feature store, with its
    // record.
    for (uint32_t nFuncID : {0x2014u, 0x2015u}) {
        SCOPED_TRACE(nFuncID);
        ORVA_DataHandleWrapper noFolder, r;
        CreateMsg(noFolder, nFuncID == 0x2014 ? 0x70010 : 0x70011);
        ASSERT_GE(ORVA_Msg_PutUInt32(noFolder.m_hData, 0x70003, kFeatureManager), 0);
        m_Capture.Clear();
        EXPECT_EQ(SendMessage(nFuncID, noFolder, r), nFuncID == 0x2014 ? kImportFailed : kExportFailed);
        const std::u16string wstrGroup = nFuncID == 0x2014 ? u"ID_DATA_CONFIG_PARAM_IMPORT" : u"ID_DATA_CONFIG_PARAM_EXPORT";
        EXPECT_EQ(CcrRecords(m_Capture, u"FeatureConfigManager"),
                  (std::vector<Rec>{Rec{5, u"FeatureConfigManager",
                                        u"invalid parameter: group id = [" + wstrGroup +
                                            u"],item id = [ID_DATA_CONFIG_FOLDER_PATH]"}}));
    }

    ORVA_DataHandleWrapper notText;
    CreateMsg(notText, 0);
    ASSERT_GE(ORVA_Msg_PutInt32(notText.m_hData, kFieldFeatureMappingDocument, 5), 0);
    struct Case {
        const char* pszName;
        int32_t iType;
        uint32_t uiConfigID;
        const ORVA_DataHandleWrapper* pValue;  // null: an empty message
        int32_t iExpected;
    };
    const Case kCases[] = {
        {"add on component lists", CFG_CMD_ADD, ORVA_CFG_ID_COMPONENT_INFO, nullptr, kTypeNotHandled},
        {"type 5 on component lists", CFG_CMD_TYPE5, ORVA_CFG_ID_COMPONENT_INFO, nullptr, kTypeNotHandled},
        {"type 5 on the product status", CFG_CMD_TYPE5, ORVA_CFG_ID_PRODUCT_FS, nullptr, kFail},
        {"type 7 on the product status", 7, ORVA_CFG_ID_PRODUCT_FS, nullptr, kFail},
        {"set on the mapping", CFG_CMD_SET, ORVA_CFG_ID_FEATURE_MAPPING, nullptr, kFail},
        {"remove on the mapping", CFG_CMD_REMOVE, ORVA_CFG_ID_FEATURE_MAPPING, nullptr, kFail},
        {"a configuration ID of no domain", CFG_CMD_SET, 0x01F70009, nullptr, kFail},
        {"a mapping document that is not text", CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING, &notText, kRefused},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        FeatureBatch batch(u"c20t1");
        if (c.pValue != nullptr)
            batch.Complex(c.iType, c.uiConfigID, *c.pValue);
        else
            batch.Empty(c.iType, c.uiConfigID);
        ORVA_DataHandleWrapper answer;
        EXPECT_EQ(Send(0x2012, batch, answer), kOk);
        EXPECT_EQ(Reply(answer).Result(c.uiConfigID), c.iExpected);
    }
    ExpectNothingLost();
}

// A component list set whose list is not a list of what it claims (its
// count field says fewer or more records than it carries, or there is no
// list at all) is refused with a clear code: the stored list, its file and
// the file's backup stay as they were. A list without a count field holds
// what it carries, and one whose count is right is stored.
TEST_F(FeatureBadInputEndToEndTest, ComponentListsWhoseCountLiesAreRefusedAndLoseNothing) {
    const uint64_t ullZero = 0, ullThree = 3, ullHuge = 1ull << 40, ullAll = ~0ull;
    const struct {
        const char* pszName;
        const uint64_t* pullCount;
        size_t uiRecords;
        bool bProductInstead;  // a product status message where the list should be
    } kLies[] = {
        {"count 0, two records", &ullZero, 2, false},
        {"count 3, two records", &ullThree, 2, false},
        {"count 2^40, two records", &ullHuge, 2, false},
        {"count 2^64 - 1, no record", &ullAll, 0, false},
        {"no list at all", nullptr, 0, true},
    };
    for (const auto& c : kLies) {
        SCOPED_TRACE(c.pszName);
        StartOnCanonicalFiles();
        ORVA_DataHandleWrapper value, reply;
        if (c.bProductInstead)
            ProductValue(value, ProductFS{u"c20t1", {{1, 1}}});
        else
            ListWithCount(value, c.pullCount, c.uiRecords);
        EXPECT_EQ(Send(0x2012, FeatureBatch().Complex(CFG_CMD_SET, ORVA_CFG_ID_COMPONENT_INFO, value), reply), kOk);
        EXPECT_EQ(Reply(reply).Result(ORVA_CFG_ID_COMPONENT_INFO), kRefused);
        ExpectNothingLost();
        m_Host.UnloadPlugin();
    }

    // No count field: the records carried; a count that is right: stored.
    StartOnCanonicalFiles();
    const ComponentInfoList one(1, Installed(9, 9, u"9.9", 99, u"x\\y.dll", u"x"));
    const uint64_t ullOne = 1;
    for (const uint64_t* pCount : {static_cast<const uint64_t*>(nullptr), &ullOne}) {
        SCOPED_TRACE(pCount == nullptr ? "no count" : "count 1");
        ORVA_DataHandleWrapper value, reply;
        ListWithCount(value, pCount, 1);
        EXPECT_EQ(Send(0x2011, FeatureBatch().Complex(CFG_CMD_SET, ORVA_CFG_ID_COMPONENT_INFO, value), reply), kChanged);
        EXPECT_EQ(GetComponents(0), one);
        EXPECT_EQ(ReadDecrypted(Live("component_info.cfg")), ComponentInfoText({{0, one}}));
    }
}

// A delivered ProductsF_C document that is not XML, has no "meta" root, or is
// empty: the parse failure's code and records, the reply carries the mapping
// as it was (matched, when components came with it), and the mapping file is
// untouched. An import whose mapping file
// is not XML fails the same way and keeps the live files.
TEST_F(FeatureBadInputEndToEndTest, ProductsF_CDocumentsThatAreNotXmlChangeNothing) {
    StartOnCanonicalFiles();
    const char kNotXml[] = "this is <not XML";
    pugi::xml_document probe;
    const pugi::xml_parse_result parsed = probe.load_string(kNotXml);
    ASSERT_FALSE(parsed);
    const std::string strDescription = parsed.description();
    const std::u16string wstrDescription(strDescription.begin(), strDescription.end());
    const struct {
        const char* pszName;
        std::string strDocument;
        int32_t iExpected;
        std::vector<Rec> vecCcr;   // "Core Config Repository", level 3 and above
        std::vector<Rec> vecUtil;  // "Util COMMON", level 3 and above
    } kCases[] = {
        {"not XML",
         kNotXml,
         kFail,
         {},
         {Rec{3, u"util_StrConvert", u"ProductsF_C xml parse failed."},
          Rec{3, u"util_StrConvert", u"description: " + wstrDescription},
          Rec{3, u"util_StrConvert", u"detailed: row = 0x1, col = 0x11"}}},
        {"no meta root",
         "<?xml version=\"1.0\"?><product id=\"c20t1\"><feature id=\"1\" /></product>",
         kFail,
         {Rec{3, u"util_StrConvert", u"ProductsF_C xml parse failed. There's no root element"}},
         {}},
        {"empty", "", kRefused, {}, {}},
    };
    m_Capture.SetLevel(LOG_MODULE_CCR, 3);
    m_Capture.SetLevel(LOG_MODULE_UTIL_COMMON, 3);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        ORVA_DataHandleWrapper value, reply;
        CreateMsg(value, 0);
        PutText(value, kFieldFeatureMappingDocument, c.strDocument);
        m_Capture.Clear();
        EXPECT_EQ(Send(0x2012, FeatureBatch(u"c20t1").Complex(CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING, value), reply),
                  kOk);
        const Reply answer(reply);
        EXPECT_EQ(answer.Result(ORVA_CFG_ID_FEATURE_MAPPING), c.iExpected);
        EXPECT_EQ(ReplyMapping(reply), kLiveMapping);
        EXPECT_EQ(CcrRecords(m_Capture), c.vecCcr);
        std::vector<Rec> vecUtil;
        for (const CapturedLogRecord& record : m_Capture.Records(LOG_MODULE_UTIL_COMMON))
            vecUtil.push_back(Rec{record.uiLevel, record.wstrSource, record.wstrText});
        EXPECT_EQ(vecUtil, c.vecUtil);
        EXPECT_TRUE(SameBytes(Live("feature_component_mapping.cfg"), m_strMapping));
    }
    m_Capture.SetLevel(LOG_MODULE_CCR, 5);
    m_Capture.SetLevel(LOG_MODULE_UTIL_COMMON, 5);

    // With the installed components beside the document the matching still
    // runs, but the answer is the document's failure, not the matching's
    // success: the caller must learn that its document was not taken.
    ORVA_DataHandleWrapper withList, listReply;
    ComponentValue(withList, 0, {Installed(2, 1, u"6.0", 11, WInstallDir() + u"\\gone.dll", u"engine")});
    PutText(withList, kFieldFeatureMappingDocument, kNotXml);
    EXPECT_EQ(
        Send(0x2012, FeatureBatch(u"c20t1").Complex(CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING, withList), listReply),
        kOk);
    EXPECT_EQ(Reply(listReply).Result(ORVA_CFG_ID_FEATURE_MAPPING), kFail);
    ProductF_CList matched = kLiveMapping;
    matched[0].vecFeatures[0].iStatus = 0;
    matched[0].vecFeatures[1].iStatus = 2;
    matched[1].vecFeatures[0].iStatus = 0;
    matched[0].vecFeatures[0].vecComponents[0].wstrUpdatePath =
        WInstallDir() + u"\\update\\pattern\\c3t1l9p2r0o0\\%(version)";
    ComponentF_C& engine = matched[1].vecFeatures[0].vecComponents[0];
    engine.wstrVersion = u"0";
    engine.wstrPath = WInstallDir() + u"\\engine";
    engine.wstrUpdatePath = WInstallDir() + u"\\update\\engine\\c2t1l0p0r0o0\\%(version)";
    EXPECT_EQ(ReplyMapping(listReply), matched);
    EXPECT_TRUE(SameBytes(Live("feature_component_mapping.cfg"), m_strMapping));

    const std::filesystem::path source = m_Dir / "source";
    std::filesystem::create_directory(source);
    WriteEncrypted(source / "feature_component_mapping.cfg", kNotXml);
    ORVA_DataHandleWrapper request, reply;
    FolderRequest(request, 0x70010, source, true, 11);
    EXPECT_EQ(SendMessage(0x2014, request, reply), kImportFailed);
    ExpectNothingLost();
}

} // namespace
