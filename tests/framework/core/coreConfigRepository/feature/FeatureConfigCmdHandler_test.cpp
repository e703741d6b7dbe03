// Tests of CFeatureConfigCmdHandler driven directly: a feature store on a
// working folder of its own, commands built locally and run through
// Execute or a slot, the reply read back from the command's value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "SysHandlersTestSupport.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "feature/ComponentInfoManager.h"
#include "feature/ComponentInfoMessage.h"
#include "feature/FeatureConfigCmdHandler.h"
#include "feature/FeatureConfigManager.h"
#include "feature/ProductStatusMessage.h"
#include "model/CConfigCommand.h"

using namespace sysh_test;

namespace {

// The cast is needed because a literal such as 0xE0160009 is too large for int and so has an
// unsigned type, while results are compared as int32_t. As signed values these codes are negative,
// in line with the "< 0" and ">= 0" tests used on results here.
constexpr int32_t kNoSuchType = static_cast<int32_t>(0xE0160009);
constexpr int32_t kNoSuchList = static_cast<int32_t>(0xE01E0001);
constexpr int32_t kNoSuchProduct = static_cast<int32_t>(0xE0FF000F);
// An ID that belongs to none of the three kinds of configuration tested here. The dispatch table
// below expects kFail for it with every type except type 6, which still answers kOk.
constexpr uint32_t kOtherConfigID = 0x01F70003;

const char kInstallDirVariable[] = "ORVA_INSTALL_DIR";

// Sets the install folder variable for the lifetime of the object and puts the earlier state back
// afterwards. The environment belongs to the whole process, so without the restore the value would
// leak into tests that run later.
class ScopedInstallDir {
public:
    explicit ScopedInstallDir(const char* pszValue) {
        // The old value has to be copied into a string before setenv runs, because the pointer
        // getenv returns may no longer be valid once the environment changes.
        const char* pszOld = std::getenv(kInstallDirVariable);
        m_bHadOld = pszOld != nullptr;
        if (m_bHadOld) m_strOld = pszOld;
        ::setenv(kInstallDirVariable, pszValue, 1);
    }
    // Restores one of two states. A variable that was unset before is removed again rather than
    // left behind as an empty string, which a reader could tell apart from unset.
    ~ScopedInstallDir() {
        if (m_bHadOld)
            ::setenv(kInstallDirVariable, m_strOld.c_str(), 1);
        else
            ::unsetenv(kInstallDirVariable);
    }
    // A copy would restore the variable a second time when it is destroyed, possibly while the
    // original is still meant to be in force.
    ScopedInstallDir(const ScopedInstallDir&) = delete;
    ScopedInstallDir& operator=(const ScopedInstallDir&) = delete;

private:
    // Kept apart from m_strOld because an empty m_strOld alone could mean either "was unset" or
    // "was set to an empty text".
    bool m_bHadOld = false;
    std::string m_strOld;
};

// Copies the characters without a terminator. The terminator comes from the zero initialisation,
// so the ID must be shorter than the field: "c20t1" copies 5 units (10 bytes) and the zero after
// them ends it.
ORVA_Context ContextOf(const std::u16string& wstrProductID) {
    ORVA_Context context{};
    std::memcpy(context.wszProductID, wstrProductID.data(), wstrProductID.size() * sizeof(char16_t));
    return context;
}

// "product_fs.cfg" of one product, in a form the store never writes (white
// space between the elements), so any save shows.
std::string ForeignProductFs() {
    // The three statuses here (feature 1 at 0, feature 2 at 2, feature 4 at 1) are the starting
    // point of the expected lists further down. Changing them means changing those lists too.
    return "<ProductFeatureStatus>\n  <Product id=\"c20t1\">\n    <Feature id=\"1\" status=\"0\" />\n"
           "    <Feature id=\"2\" status=\"2\" />\n    <Feature id=\"4\" status=\"1\" />\n  </Product>\n"
           "</ProductFeatureStatus>\n";
}

// The mapping text of product c20t1 with feature 1 (a class 3 type 1
// component) and feature 7 (a class 12 component).
std::string MappingDoc() {
    // Shares just feature 1 with ForeignProductFs. That makes a synchronisation between the two
    // files visible: features 2 and 4 have to disappear from the product and feature 7 has to
    // appear.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n\t<product id=\"c20t1\">\n"
           "\t\t<feature id=\"1\" customized=\"true\">\n"
           "\t\t\t<component class=\"3\" type=\"1\" lang=\"0\" plat=\"0\" region=\"0\" oem=\"0\" optional=\"false\" />\n"
           "\t\t</feature>\n\t\t<feature id=\"7\" customized=\"true\">\n"
           "\t\t\t<component class=\"12\" type=\"2\" lang=\"0\" plat=\"0\" region=\"0\" oem=\"0\" optional=\"true\" />\n"
           "\t\t</feature>\n\t</product>\n</meta>\n";
}

// A command of the type and ID holding a copy of value as its complex value.
std::shared_ptr<CConfigCommand> ComplexCommand(int32_t iType, uint32_t uiConfigID, const ORVA_DataHandleWrapper& value) {
    // Uses EXPECT rather than ASSERT because a fatal assertion returns without a value, which does
    // not compile in a function that returns a pointer.
    auto spCommand = std::make_shared<CConfigCommand>(iType, uiConfigID);
    EXPECT_EQ(spCommand->SetComplex(value), kOk);
    return spCommand;
}

// The command does hold a complex value, a message with no fields in it. That differs from a
// command built without any complex value, whose value the handler leaves alone.
std::shared_ptr<CConfigCommand> EmptyCommand(int32_t iType, uint32_t uiConfigID) {
    ORVA_DataHandleWrapper value;
    CreateMsg(value, 0);
    return ComplexCommand(iType, uiConfigID, value);
}

// A value holding one product feature status message.
void ProductValue(ORVA_DataHandleWrapper& value, const ProductFS& product) {
    // A failed ASSERT in this helper leaves the helper alone, not the test that called it. The
    // test goes on with whatever the message holds by then and is still reported as failed.
    CreateMsg(value, 0);
    ASSERT_EQ(WriteProductStatusMessage(value, product), kOk);
}

// A value holding a components ID (when bWithID) and a component list.
void ComponentValue(ORVA_DataHandleWrapper& value, bool bWithID, int32_t iComponentsID, const ComponentInfoList& list) {
    CreateMsg(value, 0);
    // Without the flag the field is left out altogether and iComponentsID is ignored, so a test
    // can see which ID the handler assumes for itself.
    if (bWithID) {
        ASSERT_GE(ORVA_Msg_PutInt32(value.m_hData, kFieldComponentsID, iComponentsID), 0);
    }
    ASSERT_EQ(WriteComponentInfoList(value, list), kOk);
}

// Fields that are not parameters get fixed values, so two records built from the same arguments
// compare equal. The working folder "engine" matters beyond that: the matching test expects it as
// the last part of the component's path.
ComponentInfo ComponentRecord(int32_t iClass, int32_t iType, const std::u16string& wstrVersion,
                              const std::u16string& wstrFile) {
    ComponentInfo record;
    record.bInstalled = true;
    record.auKlass = iClass;
    record.auType = iType;
    record.orvaModuleID = 9;
    record.current.wstrWorkingFolder = u"engine";
    record.current.wstrFilePath = wstrFile;
    record.current.version = wstrVersion;
    record.current.createTime = 1234;
    return record;
}

// The command's value as a message (into out); false when it holds none.
bool ReplyOf(IConfigCommand& command, ORVA_DataHandleWrapper& out) {
    // True says only that the command holds a message, not that anything is in it. Tests that
    // expect an empty reply therefore check FieldCount as well.
    CreateMsg(out, 0);
    return command.GetComplex(out) >= 0;
}

uint32_t FieldCount(const ORVA_DataHandleWrapper& message) {
    uint32_t uiCount = 0;
    EXPECT_EQ(ORVA_Msg_GetFieldCount(message.m_hData, &uiCount), 0);
    return uiCount;
}

std::u16string WideAt(MsgDataHandle h, uint32_t uiField) {
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetWStringAt(h, uiField, 0, nullptr, 0, &uiLength) < 0) return u"<none>";
    std::u16string wstr(uiLength + 1, u'\0');
    if (ORVA_Msg_GetWStringAt(h, uiField, 0, &wstr[0], uiLength + 1, &uiLength) < 0) return u"<none>";
    wstr.resize(uiLength);
    return wstr;
}

// The mapping message of a reply, flattened: per component one line
// "product/feature(status): version | path | update path".
std::vector<std::string> MappingLines(const ORVA_DataHandleWrapper& reply) {
    // Walks four nested levels: the mapping, its products, their features and their components.
    // Each level reads the next record by index into a handle of its own, and every handle is
    // destroyed on both the normal and the leaving path.
    std::vector<std::string> vecLines;
    MsgDataHandle hMapping{};
    EXPECT_EQ(ORVA_Msg_CreateDataHandle(0, &hMapping), 0);
    // A reply without a mapping gives one marker line instead of an empty list, so it can be told
    // from a mapping that has no components.
    if (ORVA_Msg_ReadDataAt(reply.m_hData, 0x100AD, 0, &hMapping) < 0) {
        ORVA_Msg_DestroyDataHandle(&hMapping);
        return {"<no mapping>"};
    }
    // No count is read at this or the inner levels. The index goes up until a read fails, which
    // marks the end of the records.
    for (uint32_t uiProduct = 0;; ++uiProduct) {
        MsgDataHandle hProduct{};
        EXPECT_EQ(ORVA_Msg_CreateDataHandle(0, &hProduct), 0);
        if (ORVA_Msg_ReadDataAt(hMapping, 0x100AC, uiProduct, &hProduct) < 0) {
            // The handle was created before the read, so it has to be released here as well as at
            // the end of the loop body.
            ORVA_Msg_DestroyDataHandle(&hProduct);
            break;
        }
        const std::string strProduct = Printable(WideAt(hProduct, 0x27));
        for (uint32_t uiFeature = 0;; ++uiFeature) {
            MsgDataHandle hFeature{};
            EXPECT_EQ(ORVA_Msg_CreateDataHandle(0, &hFeature), 0);
            if (ORVA_Msg_ReadDataAt(hProduct, 0x100AB, uiFeature, &hFeature) < 0) {
                ORVA_Msg_DestroyDataHandle(&hFeature);
                break;
            }
            // Both start at 0 because the results of the two reads below are ignored, and the
            // values are printed either way.
            uint32_t uiID = 0;
            uint32_t uiStatus = 0;
            (void)ORVA_Msg_GetUInt32At(hFeature, 0x25, 0, &uiID);
            (void)ORVA_Msg_GetUInt32At(hFeature, 0x26, 0, &uiStatus);
            // Lines are added for components alone, so a feature without any leaves no trace in
            // the result.
            for (uint32_t uiComponent = 0;; ++uiComponent) {
                MsgDataHandle hComponent{};
                EXPECT_EQ(ORVA_Msg_CreateDataHandle(0, &hComponent), 0);
                if (ORVA_Msg_ReadDataAt(hFeature, 0x10019, uiComponent, &hComponent) < 0) {
                    ORVA_Msg_DestroyDataHandle(&hComponent);
                    break;
                }
                // A component of feature 1 with status 0 starts as "c20t1/1(0): 1.0 | ". Fields
                // that are present but empty leave blanks between the bars, as in "c20t1/7(3):  |
                // | ".
                vecLines.push_back(strProduct + "/" + std::to_string(uiID) + "(" + std::to_string(uiStatus) +
                                   "): " + Printable(WideAt(hComponent, 7)) + " | " +
                                   Printable(WideAt(hComponent, 8)) + " | " + Printable(WideAt(hComponent, 9)));
                ORVA_Msg_DestroyDataHandle(&hComponent);
            }
            ORVA_Msg_DestroyDataHandle(&hFeature);
        }
        ORVA_Msg_DestroyDataHandle(&hProduct);
    }
    ORVA_Msg_DestroyDataHandle(&hMapping);
    return vecLines;
}

// Gives each test a working folder with both configuration files, a fixed install folder and a
// store opened on them. Tests build commands, run them through a handler that shares the store,
// then look at the reply, the store and sometimes the files. Members are destroyed in reverse
// order of declaration, so the store goes first, then the variable is restored, and the folder
// object goes last.
class FeatureConfigCmdHandlerTest : public ::testing::Test {
protected:
    FeatureConfigCmdHandlerTest() : m_InstallDir("D:\\App") {
        // The files have to be in place before the store is created, since the tests expect it to
        // start with their content.
        WriteEncrypted(m_Dir / "product_fs.cfg", ForeignProductFs());
        WriteEncrypted(m_Dir / "feature_component_mapping.cfg", MappingDoc());
        // The component record in the matching test points at this file through EngineFile, so the
        // path it names exists on disk.
        TestWorkDir::WriteBytes(m_Dir / "engine.dat", "e");
        m_pStore = std::make_unique<FeatureConfigManager>(m_Dir.WPath());
    }

    std::u16string EngineFile() const { return m_Dir.WPath() + u"\\engine.dat"; }
    // The handler gets a raw pointer to the store. Tests that replace m_pStore do so before they
    // ask for a handler, because an earlier handler would be left pointing at a destroyed store.
    CFeatureConfigCmdHandler MakeHandler(const std::u16string& wstrProductID = u"c20t1") {
        return CFeatureConfigCmdHandler(m_pStore.get(), ContextOf(wstrProductID));
    }

    TestWorkDir m_Dir;
    ScopedInstallDir m_InstallDir;
    std::unique_ptr<FeatureConfigManager> m_pStore;
};

// ---- dispatch and the changed flag ----

TEST_F(FeatureConfigCmdHandlerTest, DispatchByConfigurationIdAndType) {
    struct Case {
        uint32_t uiConfigID;
        int32_t iType;
        int32_t iExpected;
        // In the table below the flag follows the command type and not the outcome. Add, set,
        // remove and type 5 raise it even when they fail, while get and type 6 leave it clear even
        // for an ID that nothing handles.
        bool bChanged;
    };
    const Case aCases[] = {
        {ORVA_CFG_ID_PRODUCT_FS, CFG_CMD_ADD, kOk, true},
        {ORVA_CFG_ID_PRODUCT_FS, CFG_CMD_SET, kOk, true},
        {ORVA_CFG_ID_PRODUCT_FS, CFG_CMD_REMOVE, kOk, true},
        {ORVA_CFG_ID_PRODUCT_FS, CFG_CMD_GET, kOk, false},
        {ORVA_CFG_ID_PRODUCT_FS, CFG_CMD_TYPE5, kFail, true},
        {ORVA_CFG_ID_PRODUCT_FS, CFG_CMD_TYPE6, kOk, false},
        {ORVA_CFG_ID_COMPONENT_INFO, CFG_CMD_ADD, kNoSuchType, true},
        {ORVA_CFG_ID_COMPONENT_INFO, CFG_CMD_SET, kRefused, true}, // no list in the command: nothing stored
        {ORVA_CFG_ID_COMPONENT_INFO, CFG_CMD_REMOVE, kFail, true},
        {ORVA_CFG_ID_COMPONENT_INFO, CFG_CMD_GET, kNoSuchList, false},
        {ORVA_CFG_ID_COMPONENT_INFO, CFG_CMD_TYPE5, kNoSuchType, true},
        {ORVA_CFG_ID_COMPONENT_INFO, CFG_CMD_TYPE6, kOk, false},
        {ORVA_CFG_ID_FEATURE_MAPPING, CFG_CMD_ADD, kFail, true},
        {ORVA_CFG_ID_FEATURE_MAPPING, CFG_CMD_SET, kFail, true},
        {ORVA_CFG_ID_FEATURE_MAPPING, CFG_CMD_REMOVE, kFail, true},
        {ORVA_CFG_ID_FEATURE_MAPPING, CFG_CMD_GET, kOk, false},
        {ORVA_CFG_ID_FEATURE_MAPPING, CFG_CMD_TYPE5, kFail, true},
        {ORVA_CFG_ID_FEATURE_MAPPING, CFG_CMD_TYPE6, kOk, false},
        {kOtherConfigID, CFG_CMD_ADD, kFail, true},
        {kOtherConfigID, CFG_CMD_SET, kFail, true},
        {kOtherConfigID, CFG_CMD_REMOVE, kFail, true},
        {kOtherConfigID, CFG_CMD_GET, kFail, false},
        {kOtherConfigID, CFG_CMD_TYPE5, kFail, true},
        {kOtherConfigID, CFG_CMD_TYPE6, kOk, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.uiConfigID) + " type " + std::to_string(c.iType));
        m_pStore = std::make_unique<FeatureConfigManager>(m_Dir.WPath()); // no case sees another's changes
        // A new handler per case is needed as well, because a flag raised by one case would
        // otherwise still be up when a get is checked.
        CFeatureConfigCmdHandler handler = MakeHandler();
        auto spCommand = EmptyCommand(c.iType, c.uiConfigID);
        EXPECT_EQ(spCommand->Execute(&handler), c.iExpected);
        // The code has to arrive twice, as the return value of Execute and as the result kept in
        // the command.
        EXPECT_EQ(spCommand->GetResult(), c.iExpected);
        EXPECT_EQ(handler.IsChanged(), c.bChanged);
    }
}

TEST_F(FeatureConfigCmdHandlerTest, TypeOutsideTheTablesIsNotHandled) {
    // Execute never calls a slot for such a type; a slot handed one anyway
    // answers with the dispatch's "other" row.
    const std::pair<uint32_t, int32_t> aCases[] = {{ORVA_CFG_ID_PRODUCT_FS, kNoSuchType},
                                                   {ORVA_CFG_ID_COMPONENT_INFO, kNoSuchType},
                                                   {ORVA_CFG_ID_FEATURE_MAPPING, kNoSuchType},
                                                   {kOtherConfigID, kFail}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.first);
        CFeatureConfigCmdHandler handler = MakeHandler();
        // Type 7 goes through the add slot on purpose. An add on the product status would answer
        // kOk, so the kNoSuchType expected here shows that the type is taken from the command and
        // not from the slot that was called.
        auto spCommand = EmptyCommand(7, c.first);
        EXPECT_EQ(handler.HandleAdd(spCommand.get()), c.second);
        // The flag goes up even though nothing was handled, as it does for failing types in the
        // table above.
        EXPECT_TRUE(handler.IsChanged());
    }
}

TEST_F(FeatureConfigCmdHandlerTest, NullCommandChangesNothing) {
    CFeatureConfigCmdHandler handler = MakeHandler();
    EXPECT_EQ(handler.HandleAdd(nullptr), kFail);
    EXPECT_EQ(handler.HandleSet(nullptr), kFail);
    EXPECT_EQ(handler.HandleRemove(nullptr), kFail);
    EXPECT_EQ(handler.HandleGet(nullptr), kFail);
    EXPECT_EQ(handler.HandleType5(nullptr), kFail);
    EXPECT_EQ(handler.HandleType6(nullptr), kOk);
    // All six calls share one handler, so this single check covers each of them: a null command
    // returns before the flag is touched, also in the slots that raise it for a real command.
    EXPECT_FALSE(handler.IsChanged());
}

TEST_F(FeatureConfigCmdHandlerTest, ContextProductIdIsReadWithinItsField) {
    ORVA_Context context{};
    // With every unit filled, a read that looks for a terminator would run past the array. The ID
    // has to stop at the field's 128 units, while a shorter one, as in the last check, ends at its
    // terminator.
    for (char16_t& wch : context.wszProductID) wch = u'x'; // no terminator at all
    CFeatureConfigCmdHandler handler(m_pStore.get(), context);
    EXPECT_EQ(handler.ProductID(), std::u16string(128, u'x'));
    EXPECT_EQ(Printable(MakeHandler(u"c20t1").ProductID()), "c20t1");
}

// ---- the reply ----

TEST_F(FeatureConfigCmdHandlerTest, ReplyReplacesTheValueAlsoWhenNothingWasWritten) {
    ORVA_DataHandleWrapper marker;
    CreateMsg(marker, 0);
    // This field is the input's sole content. If the slot left the old value in place, the reply
    // would count 1 field instead of 0.
    ASSERT_GE(ORVA_Msg_PutInt32(marker.m_hData, 0x55, 1), 0);
    auto spCommand = ComplexCommand(CFG_CMD_REMOVE, ORVA_CFG_ID_COMPONENT_INFO, marker);

    CFeatureConfigCmdHandler handler = MakeHandler();
    EXPECT_EQ(handler.HandleRemove(spCommand.get()), kFail); // the slot itself leaves the result alone
    ORVA_DataHandleWrapper reply;
    ASSERT_TRUE(ReplyOf(*spCommand, reply));
    EXPECT_EQ(FieldCount(reply), 0u);
}

TEST_F(FeatureConfigCmdHandlerTest, CommandWithoutComplexValueReadsAnEmptyInputAndKeepsItsValue) {
    auto spCommand = std::make_shared<CConfigCommand>(CFG_CMD_GET, ORVA_CFG_ID_PRODUCT_FS);
    // The value is a plain string, so there is no message to read as input and none to replace
    // with a reply. The get still succeeds, which shows that the string survives because no reply
    // is written and not because the handler gave up early.
    ASSERT_EQ(spCommand->SetWString(u"keep"), kOk);
    CFeatureConfigCmdHandler handler = MakeHandler();
    EXPECT_EQ(spCommand->Execute(&handler), kOk);
    std::u16string wstrValue;
    EXPECT_EQ(spCommand->GetWString(wstrValue), kOk);
    EXPECT_EQ(Printable(wstrValue), "keep");
}

// ---- product feature status (0x01F70001) ----

TEST_F(FeatureConfigCmdHandlerTest, SetEditsTheContextsProductAndRepliesTheChangedFeatures) {
    ORVA_DataHandleWrapper value;
    // Feature 1 exists with status 0 and changes to 3, and feature 9 is new. Features 2 and 4 are
    // not mentioned, so they have to stay in the store and be absent from the reply.
    ProductValue(value, ProductFS{u"c20t1", {{1, 3}, {9, 0}}});
    auto spCommand = ComplexCommand(CFG_CMD_SET, ORVA_CFG_ID_PRODUCT_FS, value);
    CFeatureConfigCmdHandler handler = MakeHandler();
    EXPECT_EQ(spCommand->Execute(&handler), kOk);
    EXPECT_TRUE(handler.IsChanged());

    ORVA_DataHandleWrapper reply;
    ASSERT_TRUE(ReplyOf(*spCommand, reply));
    ProductFS replied;
    ASSERT_TRUE(ReadProductStatusMessage(reply, replied));
    EXPECT_EQ(replied, (ProductFS{u"c20t1", {{1, 3}, {9, 0}}}));
    EXPECT_EQ(m_pStore->ProductsCopy(), (ProductFSList{ProductFS{u"c20t1", {{1, 3}, {2, 2}, {4, 1}, {9, 0}}}}));
}

TEST_F(FeatureConfigCmdHandlerTest, AddGetAndRemoveUseTheContextsProduct) {
    ORVA_DataHandleWrapper value;
    ProductValue(value, ProductFS{u"c30t1", {{5, 2}, {6, 1}}});
    {
        // Each step uses its own handler on the shared store. The later check that a get leaves
        // the flag clear would otherwise see the flag raised by this add.
        CFeatureConfigCmdHandler handler = MakeHandler(u"c30t1");
        auto spAdd = ComplexCommand(CFG_CMD_ADD, ORVA_CFG_ID_PRODUCT_FS, value);
        EXPECT_EQ(spAdd->Execute(&handler), kOk);
    }
    {
        CFeatureConfigCmdHandler handler = MakeHandler(u"c30t1");
        auto spGet = EmptyCommand(CFG_CMD_GET, ORVA_CFG_ID_PRODUCT_FS);
        EXPECT_EQ(spGet->Execute(&handler), kOk);
        ORVA_DataHandleWrapper reply;
        ASSERT_TRUE(ReplyOf(*spGet, reply));
        ProductFS replied;
        ASSERT_TRUE(ReadProductStatusMessage(reply, replied));
        // Feature 6 was added with status 1 and is filtered from the reply, but not from the
        // store: the final check still finds it there.
        EXPECT_EQ(replied, (ProductFS{u"c30t1", {{5, 2}}})); // only statuses 0 and 2
        EXPECT_FALSE(handler.IsChanged());
    }
    {
        CFeatureConfigCmdHandler handler = MakeHandler(u"c20t1");
        // The command carries no product ID at all, so the context alone decides that c20t1 is
        // removed, with all its features, and that c30t1 stays.
        auto spRemove = EmptyCommand(CFG_CMD_REMOVE, ORVA_CFG_ID_PRODUCT_FS);
        EXPECT_EQ(spRemove->Execute(&handler), kOk);
    }
    EXPECT_EQ(m_pStore->ProductsCopy(), (ProductFSList{ProductFS{u"c30t1", {{5, 2}, {6, 1}}}}));
}

TEST_F(FeatureConfigCmdHandlerTest, SetWithBothProductIdsRenames) {
    struct Case {
        const char* pszName;
        bool bOld;
        bool bNew;
        const char16_t* pwszOld;
        int32_t iExpected;
        // The whole store after the command. Feature 5 tells the two paths apart: it appears after
        // an edit, and is missing after a rename because the status message in the same value is
        // then not applied.
        ProductFSList vecExpected;
    };
    const std::vector<Case> vecCases = {
        {"both: rename", true, true, u"c20t1", kOk, {ProductFS{u"c21t1", {{1, 0}, {2, 2}, {4, 1}}}}},
        {"both, old ID unknown", true, true, u"c99t1", kNoSuchProduct, {ProductFS{u"c20t1", {{1, 0}, {2, 2}, {4, 1}}}}},
        {"old only: an edit of the context's product", true, false, u"c20t1", kOk,
         {ProductFS{u"c20t1", {{1, 0}, {2, 2}, {4, 1}, {5, 0}}}}},
        {"new only: an edit of the context's product", false, true, u"c20t1", kOk,
         {ProductFS{u"c20t1", {{1, 0}, {2, 2}, {4, 1}, {5, 0}}}}},
    };
    for (const Case& c : vecCases) {
        SCOPED_TRACE(c.pszName);
        // Opening the folder again brings back the starting state because these set commands
        // change the store in memory and not its file. The second case depends on this, as it
        // expects c20t1 although the first case renamed it.
        m_pStore = std::make_unique<FeatureConfigManager>(m_Dir.WPath());
        ORVA_DataHandleWrapper value;
        // Each case sends the same status message, so the cases differ just in which of the two
        // rename fields are present and in the old ID.
        ProductValue(value, ProductFS{u"c20t1", {{5, 0}}});
        const std::u16string wstrOld = c.pwszOld;
        const std::u16string wstrNew = u"c21t1";
        if (c.bOld) {
            ASSERT_GE(ORVA_Msg_PutWString(value.m_hData, kFieldRenameOldProductID, wstrOld.data(),
                                          static_cast<uint32_t>(wstrOld.size())),
                      0);
        }
        if (c.bNew) {
            ASSERT_GE(ORVA_Msg_PutWString(value.m_hData, kFieldRenameNewProductID, wstrNew.data(),
                                          static_cast<uint32_t>(wstrNew.size())),
                      0);
        }
        CFeatureConfigCmdHandler handler = MakeHandler();
        auto spCommand = ComplexCommand(CFG_CMD_SET, ORVA_CFG_ID_PRODUCT_FS, value);
        EXPECT_EQ(spCommand->Execute(&handler), c.iExpected);
        EXPECT_EQ(m_pStore->ProductsCopy(), c.vecExpected);
    }
}

// ---- component information (0x01E70001) ----

TEST_F(FeatureConfigCmdHandlerTest, SetThenGetAComponentList) {
    const ComponentInfoList list = {ComponentRecord(3, 1, u"1.0", EngineFile()),
                                    ComponentRecord(14, 2, u"2.0", u"x")};
    ORVA_DataHandleWrapper value;
    ComponentValue(value, true, 0, list);
    {
        CFeatureConfigCmdHandler handler = MakeHandler();
        auto spSet = ComplexCommand(CFG_CMD_SET, ORVA_CFG_ID_COMPONENT_INFO, value);
        EXPECT_EQ(spSet->Execute(&handler), kOk);
        EXPECT_TRUE(handler.IsChanged());
        ORVA_DataHandleWrapper reply;
        ASSERT_TRUE(ReplyOf(*spSet, reply));
        ComponentInfoList replied;
        ASSERT_TRUE(ReadComponentInfoList(reply, replied));
        EXPECT_EQ(replied, list);
    }
    // Fatal, because the next line goes through this pointer.
    ASSERT_NE(m_pStore->ComponentInfo(), nullptr);
    EXPECT_EQ(m_pStore->ComponentInfo()->Snapshot(), (ComponentInfoMap{{0, list}}));

    ORVA_DataHandleWrapper query;
    // The query names list 0 but carries an empty list. The reply therefore has to come from the
    // store, since an echo of the input would hold no records.
    ComponentValue(query, true, 0, {});
    CFeatureConfigCmdHandler handler = MakeHandler();
    auto spGet = ComplexCommand(CFG_CMD_GET, ORVA_CFG_ID_COMPONENT_INFO, query);
    EXPECT_EQ(spGet->Execute(&handler), kOk);
    EXPECT_FALSE(handler.IsChanged());
    ORVA_DataHandleWrapper reply;
    ASSERT_TRUE(ReplyOf(*spGet, reply));
    ComponentInfoList replied;
    ASSERT_TRUE(ReadComponentInfoList(reply, replied));
    EXPECT_EQ(replied, list);
}

TEST_F(FeatureConfigCmdHandlerTest, ComponentsIdComesFromTheInputAndDefaultsToZero) {
    const ComponentInfoList list = {ComponentRecord(3, 1, u"1.0", u"a")};
    ORVA_DataHandleWrapper withID;
    // Two sets run through one handler, one naming list 5 and one without an ID. Lists are kept by
    // ID, so the second must land under 0 and leave list 5 as it is.
    ComponentValue(withID, true, 5, list);
    ORVA_DataHandleWrapper withoutID;
    ComponentValue(withoutID, false, 0, {ComponentRecord(2, 1, u"7", u"b")});
    CFeatureConfigCmdHandler handler = MakeHandler();
    EXPECT_EQ(ComplexCommand(CFG_CMD_SET, ORVA_CFG_ID_COMPONENT_INFO, withID)->Execute(&handler), kOk);
    EXPECT_EQ(ComplexCommand(CFG_CMD_SET, ORVA_CFG_ID_COMPONENT_INFO, withoutID)->Execute(&handler), kOk);
    EXPECT_EQ(m_pStore->ComponentInfo()->Snapshot(),
              (ComponentInfoMap{{0, {ComponentRecord(2, 1, u"7", u"b")}}, {5, list}}));
}

// The fixture writes no component file, so the store starts with no lists and any ID would do
// here. The reply must also drop the query's own components ID, hence the count of 0.
TEST_F(FeatureConfigCmdHandlerTest, GetOfAListThatDoesNotExistRepliesEmpty) {
    ORVA_DataHandleWrapper query;
    CreateMsg(query, 0);
    ASSERT_GE(ORVA_Msg_PutInt32(query.m_hData, kFieldComponentsID, 4), 0);
    auto spGet = ComplexCommand(CFG_CMD_GET, ORVA_CFG_ID_COMPONENT_INFO, query);
    CFeatureConfigCmdHandler handler = MakeHandler();
    // The slot itself, so that the command's result does not hide the reply.
    EXPECT_EQ(handler.HandleGet(spGet.get()), kNoSuchList);
    ORVA_DataHandleWrapper reply;
    ASSERT_TRUE(ReplyOf(*spGet, reply));
    EXPECT_EQ(FieldCount(reply), 0u);
}

TEST_F(FeatureConfigCmdHandlerTest, RefusedListIsNotEchoed) {
    ComponentInfo unstorable = ComponentRecord(3, 1, u"1.0", u"a");
    // Appends the control character U+0001, which XML 1.0 cannot represent. The record is
    // otherwise valid, so the refusal comes down to this one character.
    unstorable.current.version = std::u16string(u"1") + u'\x0001';
    ORVA_DataHandleWrapper value;
    ComponentValue(value, true, 0, {unstorable});
    auto spSet = ComplexCommand(CFG_CMD_SET, ORVA_CFG_ID_COMPONENT_INFO, value);
    CFeatureConfigCmdHandler handler = MakeHandler();
    EXPECT_EQ(handler.HandleSet(spSet.get()), kRefused);
    // The changed flag is no sign that something was stored: it is up here although the list was
    // refused and the store is still empty.
    EXPECT_TRUE(handler.IsChanged());
    ORVA_DataHandleWrapper reply;
    ASSERT_TRUE(ReplyOf(*spSet, reply));
    EXPECT_EQ(FieldCount(reply), 0u);
    EXPECT_TRUE(m_pStore->ComponentInfo()->Snapshot().empty());
}

// ---- feature-component mapping (0x01F70002) ----

TEST_F(FeatureConfigCmdHandlerTest, GetMatchesTheInputsComponentsAndRepliesTheMapping) {
    ORVA_DataHandleWrapper value;
    // The record fits the mapping's class 3 type 1 component and nothing fits the class 12 one, so
    // one feature is matched and the other is not.
    ComponentValue(value, false, 0, {ComponentRecord(3, 1, u"1.0", EngineFile())});
    auto spGet = ComplexCommand(CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING, value);
    CFeatureConfigCmdHandler handler = MakeHandler();
    EXPECT_EQ(spGet->Execute(&handler), kOk);
    // The flag stays clear even though this get rewrites the product status file, as checked
    // below. A caller that saves by the flag has nothing left to do for it.
    EXPECT_FALSE(handler.IsChanged());

    ORVA_DataHandleWrapper reply;
    ASSERT_TRUE(ReplyOf(*spGet, reply));
    // The path is the install folder plus the record's working folder. The update path takes its
    // numbers from the mapping: class 3, type 1 and zeros for lang, plat, region and oem give
    // "c3t1l0p0r0o0". Its "pattern" part does not come from the record, whose folder is "engine",
    // and "%(version)" stays as literal text.
    EXPECT_EQ(MappingLines(reply),
              (std::vector<std::string>{
                  "c20t1/1(0): 1.0 | D:\\App\\engine | D:\\App\\update\\pattern\\c3t1l0p0r0o0\\%(version)",
                  "c20t1/7(3):  |  | ",
              }));
    // The product now holds exactly the mapping's features; the matching
    // saved that by itself.
    const ProductFSList vecExpected = {ProductFS{u"c20t1", {{1, 0}, {7, 3}}}};
    EXPECT_EQ(m_pStore->ProductsCopy(), vecExpected);
    // Compares the whole text, which differs in layout from what the fixture wrote. That proves
    // the store wrote the file itself during the get, and that features 2 and 4 are gone from it
    // too.
    EXPECT_EQ(ReadDecrypted(m_Dir / "product_fs.cfg"),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<ProductFeatureStatus><Product id=\"c20t1\">"
              "<Feature id=\"1\" status=\"0\" /><Feature id=\"7\" status=\"3\" /></Product></ProductFeatureStatus>");
}

TEST_F(FeatureConfigCmdHandlerTest, GetWithoutComponentListStillSetsUpdateLocations) {
    auto spGet = EmptyCommand(CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING);
    CFeatureConfigCmdHandler handler = MakeHandler();
    EXPECT_EQ(spGet->Execute(&handler), kOk);
    ORVA_DataHandleWrapper reply;
    ASSERT_TRUE(ReplyOf(*spGet, reply));
    // With no installed records, version and path stay blank, but feature 1 still gets its update
    // path because that is built from the mapping's own numbers.
    EXPECT_EQ(MappingLines(reply),
              (std::vector<std::string>{
                  "c20t1/1(0):  |  | D:\\App\\update\\pattern\\c3t1l0p0r0o0\\%(version)",
                  "c20t1/7(3):  |  | ",
              }));
}

TEST_F(FeatureConfigCmdHandlerTest, GetWithADocumentUpdatesTheMapping) {
    // The document has no XML declaration, and its component leaves out everything but class and
    // type. It is accepted in this short form, and its product is one the mapping does not have
    // yet.
    const std::u16string wstrDocument =
        u"<meta><product id=\"c30t1\"><feature id=\"2\"><component class=\"2\" type=\"5\" /></feature></product></meta>";
    ORVA_DataHandleWrapper value;
    CreateMsg(value, 0);
    ASSERT_GE(ORVA_Msg_PutWString(value.m_hData, kFieldFeatureMappingDocument, wstrDocument.data(),
                                  static_cast<uint32_t>(wstrDocument.size())),
              0);
    auto spGet = ComplexCommand(CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING, value);
    CFeatureConfigCmdHandler handler = MakeHandler();
    EXPECT_EQ(spGet->Execute(&handler), kOk);

    ORVA_DataHandleWrapper reply;
    ASSERT_TRUE(ReplyOf(*spGet, reply));
    // The new product is added beside the old one instead of replacing the mapping. Unlike the get
    // without a document, feature 1 shows status 3 here and has no update path.
    EXPECT_EQ(MappingLines(reply), (std::vector<std::string>{
                                       "c20t1/1(3):  |  | ",
                                       "c20t1/7(3):  |  | ",
                                       "c30t1/2(3):  |  | ",
                                   }));
    const std::string strFile = ReadDecrypted(m_Dir / "feature_component_mapping.cfg");
    // The delivered text has no tabs or line breaks, so finding the product on an indented line
    // shows that the store wrote the merged mapping in its own layout. The file's text is printed
    // if the search fails.
    EXPECT_NE(strFile.find("\t<product id=\"c30t1\">\n"), std::string::npos) << strFile;
    EXPECT_NE(strFile.find("\t<product id=\"c20t1\">\n"), std::string::npos) << strFile;
}

TEST_F(FeatureConfigCmdHandlerTest, GetWithAnEmptyDocumentIsRefused) {
    ORVA_DataHandleWrapper value;
    CreateMsg(value, 0);
    // The field is present with length 0. That is not the same as leaving it out: a get without
    // the field succeeds, while this one is refused and the mapping file keeps its exact text.
    ASSERT_GE(ORVA_Msg_PutWString(value.m_hData, kFieldFeatureMappingDocument, u"", 0), 0);
    auto spGet = ComplexCommand(CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING, value);
    CFeatureConfigCmdHandler handler = MakeHandler();
    EXPECT_EQ(spGet->Execute(&handler), kRefused);
    EXPECT_EQ(ReadDecrypted(m_Dir / "feature_component_mapping.cfg"), MappingDoc());
}

} // namespace
