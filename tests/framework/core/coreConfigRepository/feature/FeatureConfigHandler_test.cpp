// Tests of CFeatureConfigHandler driven directly: a handler constructed in a
// working folder of its own with encrypted "product_fs.cfg" and
// "feature_component_mapping.cfg", CallFunc given message wrappers and
// context records; the files decrypted and compared after every request.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OsFault.h"
#include "SysHandlersTestSupport.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "feature/ComponentInfoManager.h"
#include "feature/ComponentInfoMessage.h"
#include "feature/FeatureConfigCmdHandler.h"
#include "feature/FeatureConfigHandler.h"
#include "feature/FeatureConfigManager.h"
#include "feature/ProductStatusMessage.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "model/OrvaContextMsg.h"

using namespace sysh_test;

namespace {

// The product class test passes this name to CcrRecords and expects the same name in the record it
// compares.
const char16_t kSource[] = u"FeatureConfigHandler";
// The four codes have the top bit set, so as int32_t they are negative: 0xE0160002 becomes
// -535429118. The cast lets them be compared directly with the int32_t that CallFunc returns.
constexpr int32_t kNotReady = static_cast<int32_t>(0xE0160002);
constexpr int32_t kNoSuchList = static_cast<int32_t>(0xE01E0001);
constexpr int32_t kNotExport = static_cast<int32_t>(0xE0160003);
constexpr int32_t kNotImport = static_cast<int32_t>(0xE0160005);

// The exact prologue of saved files, with a space before the closing mark and a CRLF. The
// comparisons are byte for byte, and the component list test also cuts off this many characters
// before parsing.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// Both copies leave out the terminator and rely on the zero fill of the context. The product ID is
// counted in bytes, so "c20t1" copies 10. Its length is not checked, so an ID must be shorter than
// wszProductID.
ORVA_Context ContextOf(const std::u16string& wstrProductID) {
    ORVA_Context context{};
    std::memcpy(context.szContextID, "CTX", 3);
    std::memcpy(context.wszProductID, wstrProductID.data(), wstrProductID.size() * sizeof(char16_t));
    return context;
}

// A batch for manager 7 with a caller context, built command by command.
class FeatureBatch {
public:
    // The 7 given to the batch is written a second time by Encode, and the tests expect it back in
    // the reply; all three must change together.
    explicit FeatureBatch(const std::u16string& wstrProductID) : m_Batch(7), m_Context(ContextOf(wstrProductID)) {}

    // Returns the object itself for chaining, also on a temporary. The reference is good only
    // until the end of the full expression, so pass the chain straight to Run or Encode and don't
    // store it.
    FeatureBatch& Complex(int32_t iType, uint32_t uiID, const ORVA_DataHandleWrapper& value) {
        EXPECT_EQ(m_Batch.AddComplexCommand(iType, uiID, value), kOk);
        return *this;
    }
    // Adds a command whose value is a message without fields, for gets and removes where the
    // context's product is all that is needed.
    FeatureBatch& Empty(int32_t iType, uint32_t uiID) {
        ORVA_DataHandleWrapper value;
        CreateMsg(value, 0);
        return Complex(iType, uiID, value);
    }
    // The batch message (manager 7, the context, the commands) in wrapper.
    void Encode(ORVA_DataHandleWrapper& wrapper) const {
        // The message is built in a local wrapper first. A failed ASSERT returns from Encode
        // early, and the caller's wrapper then still holds what it held before.
        ORVA_DataHandleWrapper batch;
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &batch.m_hData), 0);
        ASSERT_GE(ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, 7), 0);
        ASSERT_GE(PutOrvaContextGroup(batch.m_hData, ID_GROUP_BATCH_CONTEXT, m_Context), 0);
        for (const auto& entry : m_Batch.GetCommands()) {
            ORVA_DataHandleWrapper group;
            ASSERT_EQ(ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData), 0);
            ASSERT_GE(entry.second->WriteTo(group), 0);
            ASSERT_GE(ORVA_Msg_PutData(batch.m_hData, group.m_hData), 0);
        }
        // The handle below is overwritten by plain assignment, so one already held has to be
        // destroyed first or it would be lost. A ullRef of 0 means there is none.
        if (wrapper.m_hData.ullRef != 0) ORVA_Msg_DestroyDataHandle(&wrapper.m_hData);
        wrapper.m_hData = batch.m_hData;
        // Ownership has moved to the caller's wrapper. Clearing the local handle keeps two
        // wrappers from holding the same one when this function returns.
        batch.m_hData = MsgDataHandle{};
    }

private:
    CConfigBatchCommands m_Batch;
    ORVA_Context m_Context;
};

// Returns void because the ASSERT macros need it. A failure here ends only the helper; the calling
// test is marked failed but runs on.
void ProductValue(ORVA_DataHandleWrapper& value, const ProductFS& product) {
    CreateMsg(value, 0);
    ASSERT_EQ(WriteProductStatusMessage(value, product), kOk);
}

// Serves both directions: with records it is the value of a set, with an empty list it is the
// query of a get, where only the list ID matters.
void ComponentValue(ORVA_DataHandleWrapper& value, int32_t iComponentsID, const ComponentInfoList& list) {
    CreateMsg(value, 0);
    ASSERT_GE(ORVA_Msg_PutInt32(value.m_hData, kFieldComponentsID, iComponentsID), 0);
    ASSERT_EQ(WriteComponentInfoList(value, list), kOk);
}

// Only class and version vary, which is enough to tell two entries of a list apart. The other
// values are fixed, so the same arguments give equal records for the round trip comparison.
ComponentInfo ComponentRecord(int32_t iClass, const std::u16string& wstrVersion) {
    ComponentInfo record;
    record.bInstalled = true;
    record.auKlass = iClass;
    record.auType = 1;
    record.orvaModuleID = 9;
    record.current.wstrWorkingFolder = u"engine";
    record.current.version = wstrVersion;
    record.current.createTime = 42;
    return record;
}

// The value of a reply's command as a message (into out).
bool ReplyValue(const Reply& reply, uint32_t uiConfigID, ORVA_DataHandleWrapper& out) {
    // Returns false and leaves out untouched when the reply has no command of this ID. If
    // GetComplex fails, out already holds a fresh message, so use it only after a true result.
    ConfigCommandPtr spCommand = reply.Command(uiConfigID);
    if (!spCommand) return false;
    CreateMsg(out, 0);
    return spCommand->GetComplex(out) >= 0;
}

uint32_t FieldCount(const ORVA_DataHandleWrapper& message) {
    uint32_t uiCount = 0;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. If the call
    // fails the count stays 0, but the test is marked failed, so the 0 does not pass unnoticed.
    EXPECT_EQ(ORVA_Msg_GetFieldCount(message.m_hData, &uiCount), 0);
    return uiCount;
}

// The file text of products, as the store writes it.
std::string ProductFsText(const ProductFSList& vecProducts) {
    std::string str = std::string(kDeclaration) + "<ProductFeatureStatus>";
    for (const ProductFS& product : vecProducts) {
        // Products and features come out in the order given, and the result is compared as text,
        // so an expected list must follow the store's order. The ID is narrowed character by
        // character, which suits the plain ASCII IDs used here.
        str += "<Product id=\"" + std::string(product.wstrProductID.begin(), product.wstrProductID.end()) + "\">";
        for (const FeatureStatus& feature : product.vecFeatures)
            str += "<Feature id=\"" + std::to_string(feature.iFeatureID) + "\" status=\"" +
                   std::to_string(feature.iStatus) + "\" />";
        str += "</Product>";
    }
    return str + "</ProductFeatureStatus>";
}

// The same products in a form the store never writes, so any save shows.
std::string ForeignProductFs(const ProductFSList& vecProducts) {
    // Differs from ProductFsText by the missing declaration, the line breaks, the indentation and
    // the missing space before the end of a feature. IDs and statuses are the same, so both forms
    // describe equal products.
    std::string str = "<ProductFeatureStatus>\n";
    for (const ProductFS& product : vecProducts) {
        str += "  <Product id=\"" + std::string(product.wstrProductID.begin(), product.wstrProductID.end()) + "\">\n";
        for (const FeatureStatus& feature : product.vecFeatures)
            str += "    <Feature id=\"" + std::to_string(feature.iFeatureID) + "\" status=\"" +
                   std::to_string(feature.iStatus) + "\"/>\n";
        str += "  </Product>\n";
    }
    return str + "</ProductFeatureStatus>\n";
}

// Its declaration and line ends differ from kDeclaration. The export test expects this very text
// in the target folder, so a mapping file written anew in another form would fail there.
std::string MappingDoc() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n\t<product id=\"c20t1\">\n"
           "\t\t<feature id=\"1\" customized=\"true\">\n"
           "\t\t\t<component class=\"3\" type=\"1\" lang=\"0\" plat=\"0\" region=\"0\" oem=\"0\" optional=\"false\" />\n"
           "\t\t</feature>\n\t</product>\n</meta>\n";
}

// Each inner pair is a feature ID and its status. Tests work out their expected files from these
// values and from the order of the two products, so a change here reaches most of them.
const ProductFSList kLiveProducts = {ProductFS{u"c20t1", {{1, 0}, {2, 2}}}, ProductFS{u"c5t2", {{3, 0}}}};

// The handler's working folder outlives a single handler, so the fixture resets it on both sides
// of a test. Members are built before the constructor body and destroyed after the destructor
// body, so m_Dir exists at both resets.
class FeatureConfigHandlerTest : public ::testing::Test {
protected:
    FeatureConfigHandlerTest() {
        CFeatureConfigHandler::ResetWorkFolderForTest();
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
    }
    ~FeatureConfigHandlerTest() override { CFeatureConfigHandler::ResetWorkFolderForTest(); }

    std::filesystem::path ProductFsPath() const { return m_Dir / "product_fs.cfg"; }
    // Writes the foreign form, so a later comparison with ProductFsText passes only if the handler
    // has saved the file itself.
    void WriteLive(const ProductFSList& vecProducts = kLiveProducts, bool bMapping = true) {
        WriteEncrypted(ProductFsPath(), ForeignProductFs(vecProducts));
        if (bMapping) WriteEncrypted(m_Dir / "feature_component_mapping.cfg", MappingDoc());
    }
    // The files are written before the handler is constructed, so that it finds them. A handler
    // that is not ready fails the expectation but is still returned, and the test goes on with it.
    std::unique_ptr<CFeatureConfigHandler> MakeReady() {
        WriteLive();
        auto sp = std::make_unique<CFeatureConfigHandler>();
        EXPECT_EQ(sp->CallFunc(0x21600001, nullptr, nullptr), kReady);
        return sp;
    }
    // Encodes the batch, gives out a fresh message for the reply and returns the code of CallFunc.
    // That code covers the whole batch; the result of a single command has to be read from out.
    static int32_t Run(CFeatureConfigHandler& handler, const FeatureBatch& batch, ORVA_DataHandleWrapper& out,
                       uint32_t nFuncID = 0x2012) {
        ORVA_DataHandleWrapper in;
        batch.Encode(in);
        CreateMsg(out, 0);
        return handler.CallFunc(nFuncID, &in, &out);
    }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
};

TEST_F(FeatureConfigHandlerTest, IdentityAndUnknownFunctions) {
    auto spHandler = MakeReady();
    EXPECT_EQ(spHandler->GetModuleID(), 5u);
    EXPECT_EQ(spHandler->GetInterfaceID(), 55u);
    uint32_t auiVersion[3] = {};
    spHandler->GetVersion(auiVersion);
    EXPECT_EQ(std::vector<uint32_t>(auiVersion, auiVersion + 3), (std::vector<uint32_t>{6, 6, 6743}));

    ORVA_DataHandleWrapper in;
    CreateMsg(in, 0);
    ORVA_DataHandleWrapper out;
    CreateMsg(out, 0);
    // Most of these are direct neighbours of handled IDs, such as 0x2010 before 0x2011 and 0x2069
    // and 0x206B around 0x206A. Valid messages are passed, so the refusal must come from the ID
    // and not from a null pointer.
    for (uint32_t nFuncID : {0x2004u, 0x200Eu, 0x2010u, 0x2016u, 0x2069u, 0x206Bu, 0x21600002u, 0u})
        EXPECT_EQ(spHandler->CallFunc(nFuncID, &in, &out), kNotThisDomain) << nFuncID;
}

TEST_F(FeatureConfigHandlerTest, MissingInputOrOutput) {
    auto spHandler = MakeReady();
    ORVA_Context context = ContextOf(u"c20t1");
    ORVA_DataHandleWrapper message;
    CreateMsg(message, 0);
    struct Case {
        uint32_t nFuncID;
        void* pInput;
        void* pOutput;
    };
    // Batches appear only with a null input, since 0x2011 to 0x2013 may run without an output.
    // 0x2003 needs an output although it puts nothing into it.
    const Case aCases[] = {
        {0x2003, nullptr, &message},  {0x2003, &context, nullptr}, {0x2011, nullptr, &message},
        {0x2012, nullptr, nullptr},   {0x2013, nullptr, &message}, {0x2014, nullptr, &message},
        {0x2014, &message, nullptr},  {0x2015, nullptr, &message}, {0x2015, &message, nullptr},
        {0x206A, &message, nullptr},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nFuncID);
        EXPECT_EQ(spHandler->CallFunc(c.nFuncID, c.pInput, c.pOutput), kFail);
    }
    // A refused call must have no effect. The row with 0x2003 names an existing product, so a
    // removal done before the output check would show in the products in memory.
    EXPECT_EQ(ReadDecrypted(ProductFsPath()), ForeignProductFs(kLiveProducts));
    EXPECT_EQ(spHandler->Store()->ProductsCopy(), kLiveProducts);
}

// ---- batches ----

TEST_F(FeatureConfigHandlerTest, SetOnProductStatusSavesAndRepliesTheChangedFeatures) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper value;
    ProductValue(value, ProductFS{u"c20t1", {{1, 3}, {9, 0}}});
    for (uint32_t nFuncID : {0x2011u, 0x2012u, 0x2013u}) {
        SCOPED_TRACE(nFuncID);
        // Puts the foreign form back so that each round has to save by itself. The products in
        // memory are kept between rounds: the second and third set values that are already there
        // and are still answered with kChanged.
        WriteEncrypted(ProductFsPath(), ForeignProductFs(kLiveProducts));
        ORVA_DataHandleWrapper out;
        EXPECT_EQ(Run(*spHandler, FeatureBatch(u"c20t1").Complex(CFG_CMD_SET, ORVA_CFG_ID_PRODUCT_FS, value), out,
                      nFuncID),
                  kChanged);
        // A set merges by feature ID: 1 goes from 0 to 3, 2 keeps its status 2, and the unknown 9
        // is appended. The other product stays as it was.
        EXPECT_EQ(ReadDecrypted(ProductFsPath()),
                  ProductFsText({ProductFS{u"c20t1", {{1, 3}, {2, 2}, {9, 0}}}, ProductFS{u"c5t2", {{3, 0}}}}));

        Reply reply(out);
        EXPECT_EQ(reply.Manager(), 7u);
        EXPECT_EQ(reply.Result(ORVA_CFG_ID_PRODUCT_FS), kOk);
        ORVA_DataHandleWrapper replied;
        ASSERT_TRUE(ReplyValue(reply, ORVA_CFG_ID_PRODUCT_FS, replied));
        ProductFS product;
        ASSERT_TRUE(ReadProductStatusMessage(replied, product));
        // Only the features named in the request come back; feature 2, which the product also has,
        // is not in the reply.
        EXPECT_EQ(product, (ProductFS{u"c20t1", {{1, 3}, {9, 0}}}));
    }
}

TEST_F(FeatureConfigHandlerTest, GetOnlyBatchDoesNotSave) {
    auto spHandler = MakeReady();
    // The raw bytes are kept, not the decrypted text, so that the file itself is shown to be
    // untouched.
    const std::string strBefore = RawBytes(ProductFsPath());
    ORVA_DataHandleWrapper out;
    // c40t1 does not exist: the get creates it in memory only.
    EXPECT_EQ(Run(*spHandler, FeatureBatch(u"c40t1").Empty(CFG_CMD_GET, ORVA_CFG_ID_PRODUCT_FS), out, 0x2011), kOk);
    EXPECT_EQ(RawBytes(ProductFsPath()), strBefore);
    Reply reply(out);
    ORVA_DataHandleWrapper replied;
    ASSERT_TRUE(ReplyValue(reply, ORVA_CFG_ID_PRODUCT_FS, replied));
    ProductFS product;
    ASSERT_TRUE(ReadProductStatusMessage(replied, product));
    EXPECT_EQ(product, (ProductFS{u"c40t1", {}}));
}

TEST_F(FeatureConfigHandlerTest, FailedRemoveStillSavesProductStatus) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper out;
    // The call returns kOk although its only command fails. The failure shows only in that
    // command's result in the reply.
    EXPECT_EQ(Run(*spHandler, FeatureBatch(u"c20t1").Empty(CFG_CMD_REMOVE, ORVA_CFG_ID_COMPONENT_INFO), out), kOk);
    EXPECT_EQ(Reply(out).Result(ORVA_CFG_ID_COMPONENT_INFO), kFail);
    // Same products, but in the store's own form instead of the foreign one, which shows that the
    // file was written again.
    EXPECT_EQ(ReadDecrypted(ProductFsPath()), ProductFsText(kLiveProducts));
    // The component information was not changed: no file of it.
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "component_info.cfg"));
}

TEST_F(FeatureConfigHandlerTest, ComponentListSetIsSavedWithBackupAndReadBack) {
    auto spHandler = MakeReady();
    const ComponentInfoList list = {ComponentRecord(3, u"1.0"), ComponentRecord(14, u"2.0")};
    ORVA_DataHandleWrapper value;
    ComponentValue(value, 0, list);
    ORVA_DataHandleWrapper outSet;
    EXPECT_EQ(Run(*spHandler, FeatureBatch(u"c20t1").Complex(CFG_CMD_SET, ORVA_CFG_ID_COMPONENT_INFO, value), outSet),
              kChanged);

    const std::string strMain = ReadDecrypted(m_Dir / "component_info.cfg");
    // The save writes the component list twice, and the backup must decrypt to the same text as
    // the main file.
    EXPECT_EQ(ReadDecrypted(m_Dir / "backup" / "5" / "component_info.cfg"), strMain);
    // rfind with position 0 can match only at the very start, so this is a test for the beginning
    // of the text.
    EXPECT_EQ(strMain.rfind(std::string(kDeclaration) + "<state><components id='0'><item>", 0), 0u) << strMain;
    ComponentInfoMap mapRead;
    // The parser is given the text without the declaration, so exactly the length of kDeclaration
    // is cut off.
    ASSERT_TRUE(ComponentInfoManager::ParseXmlStr2InfoState(strMain.substr(std::strlen(kDeclaration)), mapRead));
    EXPECT_EQ(mapRead, (ComponentInfoMap{{0, list}}));
    // The batch changed only component information, yet the product file was saved along with it.
    EXPECT_EQ(ReadDecrypted(ProductFsPath()), ProductFsText(kLiveProducts));

    ORVA_DataHandleWrapper query;
    // Same list ID 0 as in the set, with no records: the query names the list and the reply brings
    // its contents.
    ComponentValue(query, 0, {});
    ORVA_DataHandleWrapper outGet;
    EXPECT_EQ(Run(*spHandler, FeatureBatch(u"c20t1").Complex(CFG_CMD_GET, ORVA_CFG_ID_COMPONENT_INFO, query), outGet,
                  0x2011),
              kOk);
    Reply reply(outGet);
    EXPECT_EQ(reply.Result(ORVA_CFG_ID_COMPONENT_INFO), kOk);
    ORVA_DataHandleWrapper replied;
    ASSERT_TRUE(ReplyValue(reply, ORVA_CFG_ID_COMPONENT_INFO, replied));
    ComponentInfoList vecRead;
    ASSERT_TRUE(ReadComponentInfoList(replied, vecRead));
    EXPECT_EQ(vecRead, list);
}

TEST_F(FeatureConfigHandlerTest, GetOfAMissingComponentList) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper query;
    // No list has been stored, so ID 4 finds nothing. The batch still returns kOk and the command
    // alone carries kNoSuchList.
    ComponentValue(query, 4, {});
    ORVA_DataHandleWrapper out;
    EXPECT_EQ(Run(*spHandler, FeatureBatch(u"c20t1").Complex(CFG_CMD_GET, ORVA_CFG_ID_COMPONENT_INFO, query), out,
                  0x2011),
              kOk);
    EXPECT_EQ(Reply(out).Result(ORVA_CFG_ID_COMPONENT_INFO), kNoSuchList);
}

TEST_F(FeatureConfigHandlerTest, BatchWithoutOutputRunsAndSaves) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper value;
    ProductValue(value, ProductFS{u"c20t1", {{2, 0}}});
    ORVA_DataHandleWrapper in;
    FeatureBatch(u"c20t1").Complex(CFG_CMD_SET, ORVA_CFG_ID_PRODUCT_FS, value).Encode(in);
    // A null output costs only the reply. The set is carried out, saved and reported as kChanged:
    // feature 2 goes from 2 to 0 and feature 1 is kept.
    EXPECT_EQ(spHandler->CallFunc(0x2013, &in, nullptr), kChanged);
    EXPECT_EQ(ReadDecrypted(ProductFsPath()),
              ProductFsText({ProductFS{u"c20t1", {{1, 0}, {2, 0}}}, ProductFS{u"c5t2", {{3, 0}}}}));
}

TEST_F(FeatureConfigHandlerTest, FailedSaveAfterBatch) {
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(ProductFsPath());
    ORVA_DataHandleWrapper value;
    ProductValue(value, ProductFS{u"c20t1", {{2, 0}}});
    ORVA_DataHandleWrapper out;
    {
        // Only Rename fails; 0 lets the other operations through. The inner block lifts the fault
        // before the file is read for the checks below.
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t { return eOp == OsOp::Rename ? 28 : 0; });
        EXPECT_EQ(Run(*spHandler, FeatureBatch(u"c20t1").Complex(CFG_CMD_SET, ORVA_CFG_ID_PRODUCT_FS, value), out),
                  kFail);
    }
    // With the rename failing, the old file must survive byte for byte.
    EXPECT_EQ(RawBytes(ProductFsPath()), strBefore);
    // The command itself succeeded and is answered so.
    EXPECT_EQ(Reply(out).Result(ORVA_CFG_ID_PRODUCT_FS), kOk);
}

TEST_F(FeatureConfigHandlerTest, BatchMessageWithoutCommands) {
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(ProductFsPath());
    ORVA_DataHandleWrapper out;
    // Run uses 0x2012 here, which does save after the failed remove above. Without a command there
    // is no save, and the reply has no commands either.
    EXPECT_EQ(Run(*spHandler, FeatureBatch(u"c20t1"), out), kOk);
    EXPECT_EQ(RawBytes(ProductFsPath()), strBefore);
    EXPECT_EQ(Reply(out).Count(), 0u);
}

// ---- 0x2003 ----

TEST_F(FeatureConfigHandlerTest, RemovedProductIsGoneButStaysInTheFileUntilTheNextSave) {
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(ProductFsPath());
    // 0x2003 takes the plain context structure as its input, not a message like the batch
    // functions.
    ORVA_Context context = ContextOf(u"c20t1");
    ORVA_DataHandleWrapper unused;
    CreateMsg(unused, 0);
    EXPECT_EQ(spHandler->CallFunc(0x2003, &context, &unused), kOk);
    EXPECT_EQ(FieldCount(unused), 0u);
    EXPECT_EQ(RawBytes(ProductFsPath()), strBefore);

    ORVA_DataHandleWrapper out;
    // The product was removed from memory only. Getting it creates it again without features,
    // though the file on disk still lists features 1 and 2.
    EXPECT_EQ(Run(*spHandler, FeatureBatch(u"c20t1").Empty(CFG_CMD_GET, ORVA_CFG_ID_PRODUCT_FS), out, 0x2011), kOk);
    Reply reply(out);
    ORVA_DataHandleWrapper replied;
    ASSERT_TRUE(ReplyValue(reply, ORVA_CFG_ID_PRODUCT_FS, replied));
    ProductFS product;
    ASSERT_TRUE(ReadProductStatusMessage(replied, product));
    EXPECT_EQ(product, (ProductFS{u"c20t1", {}}));
    EXPECT_EQ(RawBytes(ProductFsPath()), strBefore);

    // The next batch that saves writes the recreated, empty product.
    ORVA_DataHandleWrapper outRemove;
    // c9t9 is not among the products, but its removal is still answered with kChanged and causes
    // the save this test needs.
    EXPECT_EQ(Run(*spHandler, FeatureBatch(u"c9t9").Empty(CFG_CMD_REMOVE, ORVA_CFG_ID_PRODUCT_FS), outRemove),
              kChanged);
    // c20t1 now stands after c5t2: the removal took it from the front and the get appended it
    // anew. Its features 1 and 2 are gone from the file too.
    EXPECT_EQ(ReadDecrypted(ProductFsPath()),
              ProductFsText({ProductFS{u"c5t2", {{3, 0}}}, ProductFS{u"c20t1", {}}}));
}

// ---- product class ----

TEST_F(FeatureConfigHandlerTest, ProductClass) {
    struct Case {
        const char* pszName;
        ProductFSList vecProducts;
        int32_t iExpectedCode;
        int32_t iExpectedClass;
        std::vector<Rec> vecExpectedRecords;
    };
    const std::vector<Case> vecCases = {
        {"a product ID above class 15", {ProductFS{u"c5t1", {}}, ProductFS{u"c20t1", {}}}, kOk, 20, {}},
        {"no class anywhere",
         {ProductFS{u"c5t1", {}}},
         kFail,
         0,
         {Rec{5, kSource, u"case:ID_MSG_PRODUCT_COMMAND_QUERY_PRODUCT_CLASS pOutput = null "}}},
    };
    for (const Case& c : vecCases) {
        SCOPED_TRACE(c.pszName);
        // The folder is reset and a new handler built for each case, so the products come from the
        // file just written and not from the case before.
        CFeatureConfigHandler::ResetWorkFolderForTest();
        WriteLive(c.vecProducts);
        CFeatureConfigHandler handler;
        // Cleared after construction, so that only records logged by the query itself are
        // compared.
        m_Capture.Clear();
        // Starts at -1, a value no case expects, so the 0 of the failing case is shown to be
        // written by the handler.
        int32_t iClass = -1;
        // The output is a plain int32_t and not a message, and the input may be null. With c5t1
        // and c20t1 present the answer is 20.
        EXPECT_EQ(handler.CallFunc(0x206A, nullptr, &iClass), c.iExpectedCode);
        EXPECT_EQ(iClass, c.iExpectedClass);
        EXPECT_EQ(CcrRecords(m_Capture, kSource), c.vecExpectedRecords);
    }
}

// ---- readiness ----

TEST_F(FeatureConfigHandlerTest, Readiness) {
    struct Case {
        const char* pszName;
        bool bProductFs;
        bool bMapping;
        int32_t iExpected;
    };
    const Case aCases[] = {
        {"both files", true, true, kReady},
        {"mapping file missing", true, false, kNotReady},
        {"product_fs.cfg missing", false, true, kNotReady},
        {"neither", false, false, kNotReady},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        CFeatureConfigHandler::ResetWorkFolderForTest();
        // Both files are removed first, as the case before may have left them. remove only returns
        // false for a file that does not exist, so the first round passes as well.
        std::filesystem::remove(ProductFsPath());
        std::filesystem::remove(m_Dir / "feature_component_mapping.cfg");
        if (c.bProductFs) WriteEncrypted(ProductFsPath(), ForeignProductFs(kLiveProducts));
        if (c.bMapping) WriteEncrypted(m_Dir / "feature_component_mapping.cfg", MappingDoc());
        CFeatureConfigHandler handler;
        // Either file missing is enough for kNotReady, and the code is the same for one or both.
        // The call needs neither input nor output.
        EXPECT_EQ(handler.CallFunc(0x21600001, nullptr, nullptr), c.iExpected);
    }
}

// ---- import and export ----

TEST_F(FeatureConfigHandlerTest, ImportAndExportReachTheStore) {
    auto spHandler = MakeReady();
    const std::u16string wstrTarget = m_Dir.WPath() + u"\\export";
    std::filesystem::create_directory(m_Dir / "export");
    ORVA_DataHandleWrapper request;
    // The message name tells the requests apart: 0x70011 for an export and 0x70010 for an import.
    // Both carry the folder in field 0x7000D, with its length in characters, not bytes.
    CreateMsg(request, 0x70011);
    ASSERT_GE(ORVA_Msg_PutWString(request.m_hData, 0x7000D, wstrTarget.data(), static_cast<uint32_t>(wstrTarget.size())),
              0);
    ORVA_DataHandleWrapper out;
    CreateMsg(out, 0);
    EXPECT_EQ(spHandler->CallFunc(0x2015, &request, &out), 0x20160002);
    // The live file is still in the foreign form, but the exported one has the store's form, so it
    // is not a plain copy. The mapping file arrives with its text unchanged.
    EXPECT_EQ(ReadDecrypted(m_Dir / "export" / "product_fs.cfg"), ProductFsText(kLiveProducts));
    EXPECT_EQ(ReadDecrypted(m_Dir / "export" / "feature_component_mapping.cfg"), MappingDoc());

    // A request of the other name is refused by each.
    EXPECT_EQ(spHandler->CallFunc(0x2014, &request, &out), kNotImport);
    ORVA_DataHandleWrapper import;
    CreateMsg(import, 0x70010);
    ASSERT_GE(ORVA_Msg_PutWString(import.m_hData, 0x7000D, wstrTarget.data(), static_cast<uint32_t>(wstrTarget.size())),
              0);
    EXPECT_EQ(spHandler->CallFunc(0x2015, &import, &out), kNotExport);
    // Imports from the folder filled by the export above, so the export has to come first.
    EXPECT_EQ(spHandler->CallFunc(0x2014, &import, &out), 0x20160002);
}

// ---- the folder ----

TEST_F(FeatureConfigHandlerTest, FolderIsFixedByTheFirstHandler) {
    WriteLive();
    // The first handler has to be built before the other folder becomes current, since its
    // construction fixes the folder for those that follow.
    CFeatureConfigHandler first;
    TestWorkDir other; // now the working folder
    CFeatureConfigHandler second;
    EXPECT_EQ(Printable(first.Store()->FolderPath()), Printable(m_Dir.WPath()));
    EXPECT_EQ(Printable(second.Store()->FolderPath()), Printable(m_Dir.WPath()));
    // The files were written to m_Dir only, so being ready confirms that the second handler really
    // reads from there.
    EXPECT_EQ(second.CallFunc(0x21600001, nullptr, nullptr), kReady);
}

TEST_F(FeatureConfigHandlerTest, UnreadableWorkingFolderIsReadAgainByTheNextHandler) {
    WriteLive();
    {
        // Only the query for the current folder fails. The block ends both the fault and the blind
        // handler before the next one is built.
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t {
            return eOp == OsOp::GetCurrentDirectory ? 13 : 0;
        });
        CFeatureConfigHandler blind;
        EXPECT_EQ(Printable(blind.Store()->FolderPath()), "");
    }
    CFeatureConfigHandler handler;
    // An empty path is not kept as the fixed folder. No reset is called between the two handlers,
    // so the second one must have asked for the folder again by itself.
    EXPECT_EQ(Printable(handler.Store()->FolderPath()), Printable(m_Dir.WPath()));
    EXPECT_EQ(handler.CallFunc(0x21600001, nullptr, nullptr), kReady);
}

} // namespace
