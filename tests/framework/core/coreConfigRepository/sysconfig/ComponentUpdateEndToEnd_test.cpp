// End-to-end tests of the update of the updatable system configuration: the
// host framework loads and starts the plug-in, a delivered
// "system_config_AU.cfg" is placed in the pattern folder and notification
// 0x1014 is sent with an update record.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FunctionInterface.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "OsFault.h"
#include "PluginHost.h"
#include "SysHandlersTestSupport.h"
#include "TestRecords.h"

using namespace sysh_test;

namespace {

const char16_t kSource[] = u"ComponentUpdateHelper";
// These two failures leave the delivered file in different states: after a failed load it is kept
// for another try, after a failed submission it is deleted.
constexpr int32_t kLoadFailed = static_cast<int32_t>(0xE0FF0012);
constexpr int32_t kSubmitFailed = static_cast<int32_t>(0xE0FF0024);
constexpr uint32_t kBlobID = 0x80010;  // bits 16 to 19 = 8: complex

// The live store at the start of each test. Tests copy it and change expected values by index, so
// the order matters: [0] is General and [1] is Update, and [1].vecValues[1] is the complex value.
const std::vector<Group> kLive = {
    {"General", {{"ORVA_CFG_NAME", "alpha"}, {"ORVA_CFG_MODE", "1"}}},
    {"Update", {{"ORVA_CFG_SERVER", "old.example"}, {"ORVA_CFG_BLOB", ""}}},
};

// Answers for the interfaces 5/53 and 5/55 that the fixture registers beside the plug-in; function
// IDs other than these two are declined with kNotThisDomain.
int32_t OtherDomain(uint32_t nFuncID, void*, void*) {
    return nFuncID == 0x21600001 ? kReady : nFuncID == 0x2015 ? kExported : kNotThisDomain;
}

// Each test gets its own work directory, host and started plug-in. A test delivers a file, sends
// the notification and then compares the live store, the delivered file, the host's events and the
// log records.
class ComponentUpdateTest : public ::testing::Test {
protected:
    // The interfaces, the mapping, the store and the pattern folder are all in place before the
    // plug-in is loaded and started. ORVA_CFG_ABSENT is mapped but missing from kLive on purpose,
    // which gives the tests a name with an ID but no stored value.
    ComponentUpdateTest()
        : m_spScan(std::make_shared<CFunctionInterface>(5, 53, OtherDomain)),
          m_spFeature(std::make_shared<CFunctionInterface>(5, 55, OtherDomain)) {
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
        EXPECT_EQ(m_Host.RegisterInterface(5, 53, m_spScan), kOk);
        EXPECT_EQ(m_Host.RegisterInterface(5, 55, m_spFeature), kOk);
        WriteMapping(m_Dir.Path(), {{0x10001, "General\\ORVA_CFG_NAME"},
                                    {0x10002, "General\\ORVA_CFG_MODE"},
                                    {0x10003, "Update\\ORVA_CFG_SERVER"},
                                    {0x10004, "Update\\ORVA_CFG_ABSENT"},
                                    {kBlobID, "Update\\ORVA_CFG_BLOB"}});
        WriteEncrypted(m_Dir / "system_config.cfg", StoreText(kLive));
        std::filesystem::create_directory(m_Dir / "pattern");
        m_Host.SetPatternFolder(PatternDir() + u"\\");
        EXPECT_EQ(m_Host.LoadPlugin(CCR_PLUGIN_PATH), kOk) << m_Host.LoadError();
        EXPECT_EQ(m_Host.Start(), kOk);
        // Events and records from loading and starting are dropped, so that the exact counts and
        // record lists in the tests cover the notification alone.
        m_Host.Events().Clear();
        m_Capture.Clear();
    }
    // The plug-in is unloaded first, since the host's outstanding count is expected to be zero
    // only once the plug-in has let go of everything.
    ~ComponentUpdateTest() override {
        m_Host.UnloadPlugin();
        EXPECT_EQ(m_Host.OutstandingTotal(), 0u);
    }

    std::u16string PatternDir() const { return TestWorkDir::ToU16((m_Dir / "pattern").string()); }
    std::filesystem::path Delivered() const { return m_Dir / "pattern" / "system_config_AU.cfg"; }
    std::string Live() const { return ReadDecrypted(m_Dir / "system_config.cfg"); }
    // The file is encrypted like the live store, but its text comes from ForeignText, while the
    // live store is written and compared with StoreText.
    void Deliver(const std::vector<Group>& vecGroups) { WriteEncrypted(Delivered(), ForeignText(vecGroups)); }

    // The notification's argument with one update record.
    static void Record(ORVA_DataHandleWrapper& argument, int32_t iKlass, int32_t iAUID, const std::u16string& wstrVersion) {
        // The argument message is created on the first call only, so further calls add records to
        // the same argument in the order they are to be read.
        if (argument.m_hData.ullRef == 0) CreateMsg(argument, 0);
        ORVA_DataHandleWrapper record;
        CreateMsg(record, 0x100B5);
        ORVA_Msg_PutUInt32(record.m_hData, 0x20001, 0);
        ORVA_Msg_PutInt32(record.m_hData, 1, iKlass);
        ORVA_Msg_PutInt32(record.m_hData, 2, iAUID);
        ORVA_Msg_PutWString(record.m_hData, 17, wstrVersion.data(), static_cast<uint32_t>(wstrVersion.size()));
        // ASSERT_EQ returns from this helper alone, which is why it must return void; the calling
        // test goes on after a failure here.
        ASSERT_EQ(ORVA_Msg_PutData(argument.m_hData, record.m_hData), 0);
    }
    int32_t Notify(ORVA_DataHandleWrapper* pArgument) { return m_Host.Notify(0x1014, pArgument, nullptr); }
    // Klass 3 together with AUID 0x48040128 is the pair that starts an update;
    // OtherComponentsAreIgnored shows that changing either one is enough to be ignored.
    int32_t NotifyUpdate(const std::u16string& wstrVersion = u"1.2.3") {
        ORVA_DataHandleWrapper argument;
        Record(argument, 3, 0x48040128, wstrVersion);
        return Notify(&argument);
    }
    std::vector<Rec> UpdateRecords() const { return CcrRecords(m_Capture, kSource); }
    std::u16string Dir16() const { return PatternDir() + u"\\"; }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
    std::shared_ptr<CFunctionInterface> m_spScan;
    std::shared_ptr<CFunctionInterface> m_spFeature;
    CPluginHost m_Host;
};

TEST_F(ComponentUpdateTest, DeliveredValuesAreAppliedSavedAnnouncedAndTheFileDeleted) {
    // AnyGroup does not exist in the live store: a value is found by its name through the mapping,
    // and the delivered group name appears only in the log.
    Deliver({{"AnyGroup", {{"ORVA_CFG_SERVER", "new.example"}, {"ORVA_CFG_MODE", "0"}}}});
    EXPECT_EQ(NotifyUpdate(), kOk);

    std::vector<Group> vecExpected = kLive;
    vecExpected[0].vecValues[1].second = "0";
    vecExpected[1].vecValues[0].second = "new.example";
    EXPECT_EQ(Live(), StoreText(vecExpected));
    EXPECT_FALSE(std::filesystem::exists(Delivered()));
    // Both values travel in one submission and cause one event, so listeners do not see a state
    // with only one of them changed.
    EXPECT_EQ(m_Host.CallCount(MakeInterfaceKey(5, 51), 0x2012), 1u);
    ASSERT_EQ(m_Host.Events().Count(), 1u);
    EXPECT_EQ(m_Host.Events().Pop()->EventID(), 0x40016002u);
    EXPECT_EQ(UpdateRecords(),
              (std::vector<Rec>{
                  {2, kSource, u"ComponentUpdateHelper::doUpdate klass = 0x3, AUID = 0x48040128, version = 1.2.3"},
                  {4, kSource, u"AUable System Config is about to be updated. new version = 1.2.3"},
                  {2, kSource,
                   u"Ready to Edit config. wstrGroupName = AnyGroup, wstrConfigName = ORVA_CFG_SERVER, Config ID = 0x10003"},
                  {2, kSource, u"Edit as normal value"},
                  {2, kSource,
                   u"Ready to Edit config. wstrGroupName = AnyGroup, wstrConfigName = ORVA_CFG_MODE, Config ID = 0x10002"},
                  {2, kSource, u"Edit as normal value"},
                  {4, kSource, u"Successfully update config"},
              }));
}

TEST_F(ComponentUpdateTest, OtherComponentsAreIgnored) {
    Deliver({{"G", {{"ORVA_CFG_SERVER", "new.example"}}}});
    // The raw encrypted bytes are kept, so that even a rewrite with the same content could be
    // noticed.
    const std::string strDelivered = RawBytes(Delivered());
    struct Case {
        int32_t iKlass;
        int32_t iAUID;
    };
    // The first two cases are near misses with just one half of the pair wrong; the last has the
    // same numbers as an argument without a record.
    for (const Case& c : {Case{3, 0x48040129}, Case{9, 0x48040128}, Case{9, 922}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.iKlass << "/" << c.iAUID);
        ORVA_DataHandleWrapper argument;
        Record(argument, c.iKlass, c.iAUID, u"9");
        EXPECT_EQ(Notify(&argument), kOk);
    }
    // An argument without any record reads as klass 0, AUID 0.
    ORVA_DataHandleWrapper empty;
    CreateMsg(empty, 0);
    EXPECT_EQ(Notify(&empty), kOk);
    // Zero is logged as plain 0, without the 0x prefix that other numbers get.
    EXPECT_EQ(UpdateRecords().back(),
              (Rec{2, kSource, u"ComponentUpdateHelper::doUpdate klass = 0, AUID = 0, version = "}));
    EXPECT_EQ(RawBytes(Delivered()), strDelivered);
    EXPECT_EQ(Live(), StoreText(kLive));
    // Four cases and the empty argument give five records, one each: an ignored component leaves
    // the doUpdate line and nothing more.
    EXPECT_EQ(UpdateRecords().size(), 5u);
}

// Each notification reads the next record of its argument.
TEST_F(ComponentUpdateTest, ReadsTheNextUnreadRecord) {
    ORVA_DataHandleWrapper argument;
    Record(argument, 9, 922, u"first");
    Record(argument, 3, 0x48040128, u"second");
    Deliver({{"G", {{"ORVA_CFG_NAME", "beta"}}}});
    // The first record belongs to another component, so the file must stay. The read position
    // still moves from 0 to 1, which lets the second notification on the same argument reach the
    // matching record.
    EXPECT_EQ(Notify(&argument), kOk);
    EXPECT_TRUE(std::filesystem::exists(Delivered()));
    EXPECT_EQ(argument.ReadPosition(0x100B5), 1u);
    EXPECT_EQ(Notify(&argument), kOk);
    EXPECT_FALSE(std::filesystem::exists(Delivered()));
    EXPECT_EQ(argument.ReadPosition(0x100B5), 2u);
    // The AUID 922 is logged in hexadecimal, as 0x39a.
    EXPECT_EQ(UpdateRecords().front().wstrText,
              u"ComponentUpdateHelper::doUpdate klass = 0x9, AUID = 0x39a, version = first");
}

TEST_F(ComponentUpdateTest, UnmappedAbsentAndDuplicateNames) {
    // Three odd cases in one delivery: a name without a mapping, a mapped name that the store
    // lacks, and one name in two groups. None of them makes the update fail.
    Deliver({{"G1", {{"ORVA_CFG_UNKNOWN", "x"}, {"ORVA_CFG_NAME", "first"}, {"ORVA_CFG_ABSENT", "y"}}},
             {"G2", {{"ORVA_CFG_NAME", "second"}}}});
    EXPECT_EQ(NotifyUpdate(), kOk);
    std::vector<Group> vecExpected = kLive;
    vecExpected[0].vecValues[0].second = "first";  // the first command for the ID wins
    EXPECT_EQ(Live(), StoreText(vecExpected));     // the absent value was not added
    EXPECT_FALSE(std::filesystem::exists(Delivered()));
    const std::vector<Rec> vecRecords = UpdateRecords();
    ASSERT_GE(vecRecords.size(), 4u);
    // Records 0 and 1 are the doUpdate line and the note that the update begins, so index 2 is the
    // first record about a value, here the unmapped name that comes first in the file.
    EXPECT_EQ(vecRecords[2], (Rec{5, kSource, u"Fail to get the config ID of ORVA_CFG_UNKNOWN"}));
    EXPECT_EQ(vecRecords[3], (Rec{3, kSource, u"Ignore this config. Can't find ID for ORVA_CFG_UNKNOWN"}));
    EXPECT_EQ(vecRecords.back(), (Rec{4, kSource, u"Successfully update config"}));
}

TEST_F(ComponentUpdateTest, EmptyDocumentSubmitsNothingAndDeletesTheFile) {
    for (const std::string& strPlain : {std::string("<SysConfigManager/>"),
                                        std::string("<SysConfigManager><EmptyGroup/></SysConfigManager>")}) {
        SCOPED_TRACE(strPlain);
        WriteEncrypted(Delivered(), strPlain);
        EXPECT_EQ(NotifyUpdate(), kOk);
        EXPECT_FALSE(std::filesystem::exists(Delivered()));
    }
    // Counted over both documents: with no values to send, the submission is skipped, yet the
    // update counts as done and the file is deleted.
    EXPECT_EQ(m_Host.CallCount(MakeInterfaceKey(5, 51), 0x2012), 0u);
    EXPECT_EQ(m_Host.Events().TotalReceived(), 0u);
    EXPECT_EQ(Live(), StoreText(kLive));
}

// A file that cannot be loaded stays for the next notification.
TEST_F(ComponentUpdateTest, FileThatDoesNotLoadIsKept) {
    struct Case {
        const char* pszName;
        std::string strBytes;
    };
    std::string strOtherShape;
    // Written through the normal encryption and read back as raw bytes, so this case decrypts
    // properly and is refused for its root element alone.
    WriteEncrypted(Delivered(), "<Other><G><ORVA_CFG_NAME>x</ORVA_CFG_NAME></G></Other>");
    strOtherShape = RawBytes(Delivered());
    const Case kCases[] = {
        {"does not decrypt to XML", "\x7f\x10 random bytes \x01"},
        {"not a system configuration", strOtherShape},
        {"plain XML, not encrypted", "<SysConfigManager><G><ORVA_CFG_NAME>x</ORVA_CFG_NAME></G></SysConfigManager>"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        TestWorkDir::WriteBytes(Delivered(), c.strBytes);
        m_Capture.Clear();
        EXPECT_EQ(NotifyUpdate(), kLoadFailed);
        // The file must be kept byte for byte, not merely exist.
        EXPECT_EQ(RawBytes(Delivered()), c.strBytes);
        EXPECT_EQ(UpdateRecords().back(),
                  (Rec{5, kSource,
                       u"Failed to initialize SysConfigManager from system_config_AU.cfg, wstrPtnDir=" + Dir16()}));
    }
    std::filesystem::remove(Delivered());
    // A missing file gives the same result as one that does not load.
    EXPECT_EQ(NotifyUpdate(), kLoadFailed);  // missing
    EXPECT_EQ(Live(), StoreText(kLive));

    // The next delivery that loads is applied.
    Deliver({{"G", {{"ORVA_CFG_NAME", "later"}}}});
    // The earlier failures leave nothing behind that blocks a later update.
    EXPECT_EQ(NotifyUpdate(), kOk);
    EXPECT_FALSE(std::filesystem::exists(Delivered()));
}

TEST_F(ComponentUpdateTest, ComplexValuesAreSentAsMessages) {
    ORVA_DataHandleWrapper blob;
    CreateMsg(blob, 0x777);
    ORVA_Msg_PutWString(blob.m_hData, 1, u"blob", 4);
    std::u16string wstrBase64;
    ASSERT_TRUE(EncodeDataHandle(blob, wstrBase64));
    // Base64 is plain ASCII, so narrowing unit by unit loses nothing.
    const std::string strBase64(wstrBase64.begin(), wstrBase64.end());

    Deliver({{"G", {{"ORVA_CFG_BLOB", strBase64}}}});
    EXPECT_EQ(NotifyUpdate(), kOk);
    std::vector<Group> vecExpected = kLive;
    // The message is encoded again when it is stored, and the result must equal the delivered
    // text.
    vecExpected[1].vecValues[1].second = strBase64;
    EXPECT_EQ(Live(), StoreText(vecExpected));
    // Index 3 follows the two opening records and the "Ready to Edit" line of the single value.
    EXPECT_EQ(UpdateRecords()[3], (Rec{2, kSource, u"Edit as complex value"}));

    // Text that is not base64 sends an empty complex value.
    Deliver({{"G", {{"ORVA_CFG_BLOB", "*** not base64 ***"}}}});
    // Bad base64 does not stop the update: the old blob is replaced. What is stored is the
    // encoding of an empty message, neither the delivered text nor an empty string.
    EXPECT_EQ(NotifyUpdate(), kOk);
    ORVA_DataHandleWrapper empty;
    CreateMsg(empty, 0);
    std::u16string wstrEmpty;
    ASSERT_TRUE(EncodeDataHandle(empty, wstrEmpty));
    vecExpected[1].vecValues[1].second = std::string(wstrEmpty.begin(), wstrEmpty.end());
    EXPECT_EQ(Live(), StoreText(vecExpected));
}

// The folder rule: the host's answer is cut at its last backslash and one
// backslash is appended.
TEST_F(ComponentUpdateTest, PatternFolderRule) {
    const std::u16string kAnswers[] = {
        PatternDir(),                       // no backslash: the whole answer
        PatternDir() + u"\\",               // trailing backslash
        PatternDir() + u"\\some-file.dat",  // cut after the folder
    };
    for (const std::u16string& wstrAnswer : kAnswers) {
        SCOPED_TRACE(std::string(wstrAnswer.begin(), wstrAnswer.end()));
        m_Host.SetPatternFolder(wstrAnswer);
        Deliver({{"G", {{"ORVA_CFG_NAME", "x"}}}});
        // From the second round on, the store already holds x, so the deleted file is the proof
        // that the folder was found.
        EXPECT_EQ(NotifyUpdate(), kOk);
        EXPECT_FALSE(std::filesystem::exists(Delivered()));
    }
    m_Capture.Clear();
    // Without a folder the update ends before any file is touched. The result is the general kFail
    // rather than kLoadFailed, and the error comes after the note that the update begins.
    m_Host.SetPatternFolderNull();
    Deliver({{"G", {{"ORVA_CFG_NAME", "y"}}}});
    EXPECT_EQ(NotifyUpdate(u"7"), kFail);
    EXPECT_EQ(UpdateRecords(), (std::vector<Rec>{
                                   {2, kSource, u"ComponentUpdateHelper::doUpdate klass = 0x3, AUID = 0x48040128, version = 7"},
                                   {4, kSource, u"AUable System Config is about to be updated. new version = 7"},
                                   {5, kSource, u"Failed to get pattern folder"},
                               }));
    EXPECT_TRUE(std::filesystem::exists(Delivered()));
}

TEST_F(ComponentUpdateTest, NullArgument) {
    EXPECT_EQ(Notify(nullptr), kFail);
    // The null check comes before the doUpdate line, so the error is the only record.
    EXPECT_EQ(UpdateRecords(), (std::vector<Rec>{{5, kSource, u"ComponentUpdateHelper::doUpdate pInputParam==NULL"}}));
}

// The level 4 notes are written even when the module's level is off.
TEST_F(ComponentUpdateTest, NotesBypassTheLevelGate) {
    m_Capture.SetLevel(LOG_MODULE_CCR, 0);
    Deliver({{"G", {{"ORVA_CFG_NAME", "beta"}}}});
    EXPECT_EQ(NotifyUpdate(u"2.0"), kOk);
    // Read without the source filter, so the list also shows that no other source of the module
    // wrote at level 0. The level 2 lines of a normal update are gone.
    EXPECT_EQ(CcrRecords(m_Capture), (std::vector<Rec>{
                                         {4, kSource, u"AUable System Config is about to be updated. new version = 2.0"},
                                         {4, kSource, u"Successfully update config"},
                                     }));
}

TEST_F(ComponentUpdateTest, SubmissionFailureStillDeletesTheFile) {
    Deliver({{"G", {{"ORVA_CFG_NAME", "beta"}}}});
    // Interface 5/51 is the one that takes the submission. Its refusal shows up twice: the record
    // carries the inner error 0xe0ff000d, while the caller gets kSubmitFailed.
    m_Host.Faults().RefuseInterface(MakeInterfaceKey(5, 51));
    EXPECT_EQ(NotifyUpdate(), kSubmitFailed);
    EXPECT_EQ(UpdateRecords().back(), (Rec{5, kSource, u"Failed to submit config, eError=0xe0ff000d"}));
    // Unlike a failed load, this uses up the delivery: the values are not in the store and the
    // file is gone, so a later notification cannot retry it.
    EXPECT_FALSE(std::filesystem::exists(Delivered()));
    EXPECT_EQ(Live(), StoreText(kLive));
}

TEST_F(ComponentUpdateTest, DeletionFailureIsReportedOnly) {
    Deliver({{"G", {{"ORVA_CFG_NAME", "beta"}}}});
    // The hook returns the error code that an operation is to fail with, and 0 lets it run. Only
    // deletions fail here, so saving the store still works; code 13 comes back as 0xd in the
    // record.
    ScopedOsFault failDelete([](OsOp eOp, const std::u16string&) { return eOp == OsOp::Delete ? 13u : 0u; });
    // The values are already saved when the deletion fails, so the result stays kOk and the
    // leftover file is only logged.
    EXPECT_EQ(NotifyUpdate(), kOk);
    EXPECT_EQ(UpdateRecords().back(),
              (Rec{5, kSource, u"Failed to delete au config: " + Dir16() + u"system_config_AU.cfg, Windows error code=0xd"}));
    EXPECT_TRUE(std::filesystem::exists(Delivered()));
    std::vector<Group> vecExpected = kLive;
    vecExpected[0].vecValues[0].second = "beta";
    EXPECT_EQ(Live(), StoreText(vecExpected));
}

} // namespace
