// End-to-end tests of the system configuration domain: the built plug-in
// library loaded and started by the host framework, requests sent as host
// commands to interface 52, the live "system_config.cfg" decrypted and
// compared, events taken from the host's event sink. The scan option and
// feature domains are stood in for by answering interfaces registered in the
// host under (5, 53) and (5, 55).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FunctionInterface.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "ORVA_Context.h"
#include "PluginHost.h"
#include "SysHandlersTestSupport.h"
#include "TestRecords.h"
#include "repository/ConfigHelper.h"

using namespace sysh_test;

namespace {

constexpr uint32_t kName = 1;        // General\ORVA_CFG_NAME
constexpr uint32_t kPort = 2;        // Network\ORVA_CFG_PORT
constexpr uint32_t kMissing = 3;     // General\ORVA_CFG_MISSING (not in the document)
constexpr uint32_t kBlob = 0x80004;  // Blobs\ORVA_CFG_BLOB (complex)
constexpr uint32_t kSysEvent = 0x40016002;

// Tests patch copies of this by position, [1] for the Network group and [0] for General, so the
// order of the groups matters. The blob text is deliberately undecodable, which makes a complex
// get fail until a set replaces it.
const std::vector<Group> kLive = {
    {"General", {{"ORVA_CFG_NAME", "alpha"}}},
    {"Network", {{"ORVA_CFG_PORT", "8080"}}},
    {"Blobs", {{"ORVA_CFG_BLOB", "%%% not base64 %%%"}}},
};
// Differs from kLive in both shared values and has no Blobs group, so a comparison shows at once
// which of the two documents was loaded or saved.
const std::vector<Group> kBackup = {
    {"General", {{"ORVA_CFG_NAME", "from-backup"}}},
    {"Network", {{"ORVA_CFG_PORT", "1"}}},
};

class SysConfigEndToEndTest : public ::testing::Test {
protected:
    SysConfigEndToEndTest()
        : m_spScan(std::make_shared<CFunctionInterface>(5, 53, ReadyOtherDomain)),
          m_spFeature(std::make_shared<CFunctionInterface>(5, 55, ReadyOtherDomain)) {
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
        EXPECT_EQ(m_Host.RegisterInterface(5, 53, m_spScan), kOk);
        EXPECT_EQ(m_Host.RegisterInterface(5, 55, m_spFeature), kOk);
        WriteMapping(m_Dir.Path(), {{kName, "General\\ORVA_CFG_NAME"},
                                    {kPort, "Network\\ORVA_CFG_PORT"},
                                    {kMissing, "General\\ORVA_CFG_MISSING"},
                                    {kBlob, "Blobs\\ORVA_CFG_BLOB"}});
    }
    // A test that has unloaded the plug-in itself reaches UnloadPlugin a second time here. The
    // outstanding total is read after the unload, so nothing may still be held once the plug-in is
    // gone.
    ~SysConfigEndToEndTest() override {
        m_Host.UnloadPlugin();
        EXPECT_EQ(m_Host.OutstandingTotal(), 0u);
    }

    std::filesystem::path LivePath() const { return m_Dir / "system_config.cfg"; }
    std::filesystem::path BackupPath() const { return m_Dir / "backup" / "5" / "system_config.cfg"; }

    // Loads and starts the plug-in; the registration result of the three
    // managers into *piRegister.
    void Start(int32_t iExpectedRegistration = kOk) {
        ASSERT_EQ(m_Host.LoadPlugin(CCR_PLUGIN_PATH), kOk) << m_Host.LoadError();
        PluginLifecycleReport report;
        const int32_t iStart = m_Host.Start(&report, true);
        // Initialization has to succeed even when the live file is bad; it is the registration
        // step that reports an unusable configuration.
        ASSERT_EQ(report.ResultOf(EPluginStep::Initialize), kReady);
        EXPECT_EQ(report.ResultOf(EPluginStep::RegisterManagers), iExpectedRegistration);
        // A failed registration is the only failing step these tests arrange.
        EXPECT_EQ(iStart, iExpectedRegistration < 0 ? iExpectedRegistration : kOk);
    }
    // Asks the library anew on each call and keeps no pointer, so a test can see the handler
    // disappear after a stop. The library must be loaded.
    ICommonPluginInterface* SysHandler() const { return m_Host.Library().Exports().pfnQueryInterface(54); }
    // Calls the handler straight through the library's exports, past the host's command path, so
    // readiness can be asked even when registration has failed.
    int32_t Readiness() const {
        return m_Host.Library().Exports().pfnCallFunc(SysHandler(), 0x21600001, nullptr, nullptr);
    }

    // Sends the batch as a host command; the reply message into reply.
    int32_t Send(uint32_t nFuncID, const BatchBuilder& batch, ORVA_DataHandleWrapper& reply) {
        ORVA_DataHandleWrapper request;
        batch.Encode(request);
        return SendMessage(nFuncID, request, reply);
    }
    // Sends any encoded message, which is how the import and export requests, not being batches,
    // reach the host. The callee fills the reply handle, and the wrapper passed in owns it
    // afterwards.
    int32_t SendMessage(uint32_t nFuncID, const ORVA_DataHandleWrapper& request, ORVA_DataHandleWrapper& reply) {
        ORVA_Context context{};
        return m_Host.Commands().SendCommand(nFuncID, context, request.m_hData, &reply.m_hData);
    }
    // An import (0x70010) or export (0x70011) request for manager 2.
    static void FolderRequest(ORVA_DataHandleWrapper& request, uint32_t uiNameID, const std::filesystem::path& folder,
                              uint32_t uiManagerID = 2) {
        CreateMsg(request, uiNameID);
        // The text is kept in a local because the next call takes a bare pointer into it; the
        // length passed counts UTF-16 units without a terminator.
        std::u16string wstrFolder = TestWorkDir::ToU16(folder.string());
        ORVA_Msg_PutWString(request.m_hData, 0x7000D, wstrFolder.data(), static_cast<uint32_t>(wstrFolder.size()));
        ORVA_Msg_PutUInt32(request.m_hData, 0x70003, uiManagerID);
    }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
    std::shared_ptr<CFunctionInterface> m_spScan;
    std::shared_ptr<CFunctionInterface> m_spFeature;
    CPluginHost m_Host;
};

TEST_F(SysConfigEndToEndTest, SetBatchChangesTheFileAndPostsOneEvent) {
    WriteEncrypted(LivePath(), StoreText(kLive));
    Start();
    ASSERT_NE(SysHandler(), nullptr);
    EXPECT_EQ(SysHandler()->GetInterfaceID(), 54u);
    m_Host.Events().Clear();
    // Starting the plug-in may already have raised events, so the test counts from this baseline
    // and not from zero.
    const uint64_t ullBefore = m_Host.Events().TotalReceived();

    ORVA_DataHandleWrapper reply;
    // One batch mixes a set and a get. The set makes the batch's code kChanged, and the get is
    // answered in the same reply.
    EXPECT_EQ(Send(0x2012, BatchBuilder().Text(CFG_CMD_SET, kPort, u"9090").GetText(kName), reply), kChanged);
    std::vector<Group> vecExpected = kLive;
    vecExpected[1].vecValues[0].second = "9090";
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(vecExpected));
    Reply answer(reply);
    EXPECT_EQ(answer.Result(kPort), kOk);
    EXPECT_EQ(answer.Text(kName), u"alpha");

    ASSERT_EQ(m_Host.Events().TotalReceived(), ullBefore + 1);
    std::unique_ptr<CHostEvent> spEvent = m_Host.Events().Pop();
    ASSERT_NE(spEvent, nullptr);
    EXPECT_EQ(spEvent->EventID(), kSysEvent);
    // The event carries the whole reply, byte for byte, so a subscriber also sees the get's answer
    // and not just the changed value.
    EXPECT_EQ(MsgBytes(spEvent->Data()), MsgBytes(reply.m_hData));

    // Reads post nothing, whichever function carries them.
    for (uint32_t nFuncID : {0x2011u, 0x2012u, 0x2013u}) {
        SCOPED_TRACE(nFuncID);
        ORVA_DataHandleWrapper getReply;
        EXPECT_EQ(Send(nFuncID, BatchBuilder().GetText(kPort), getReply), kOk);
        EXPECT_EQ(Reply(getReply).Text(kPort), u"9090");
    }
    // A failing set posts nothing either, although the file is rewritten.
    ORVA_DataHandleWrapper failReply;
    // The ID is mapped but the document has no such value, so the command fails while the batch
    // still returns kOk. The batch's code does not tell whether each command worked; the command's
    // own result does.
    EXPECT_EQ(Send(0x2012, BatchBuilder().Text(CFG_CMD_SET, kMissing, u"x"), failReply), kOk);
    EXPECT_EQ(Reply(failReply).Result(kMissing), kFail);
    EXPECT_EQ(m_Host.Events().TotalReceived(), ullBefore + 1);
}

TEST_F(SysConfigEndToEndTest, RegistrationOnACleanFolderExportsIntoTheBackup) {
    WriteEncrypted(LivePath(), ForeignText(kLive));
    Start();
    EXPECT_TRUE(std::filesystem::is_directory(m_Dir / "backup" / "5"));
    // The live file was written in the foreign form and the backup is expected in the store's
    // form, so the export has to write out the loaded document and cannot be a plain copy of the
    // file.
    EXPECT_EQ(ReadDecrypted(BackupPath()), StoreText(kLive));
    // The live file itself is not rewritten by the export.
    EXPECT_EQ(ReadDecrypted(LivePath()), ForeignText(kLive));
}

// A live file that does not load is restored from an existing backup, and
// the restored document is saved in place of the bad file.
TEST_F(SysConfigEndToEndTest, BadLiveFileIsRestoredFromTheBackup) {
    std::string strTruncated, strOtherShape;
    // The two subtler bad files are derived from well-formed encrypted ones: the first is cut to
    // 40 bytes, the second decrypts properly but has another root element.
    WriteEncrypted(LivePath(), StoreText(kLive));
    strTruncated = RawBytes(LivePath()).substr(0, 40);
    WriteEncrypted(LivePath(), StoreText(kLive, "NotTheRoot"));
    strOtherShape = RawBytes(LivePath());
    struct Case {
        const char* pszName;
        bool bWrite;
        std::string strBytes;
    };
    const Case kCases[] = {
        {"missing", false, ""},
        {"damaged", true, "\x13\x37 damaged bytes"},
        {"truncated", true, strTruncated},
        {"valid XML of another shape", true, strOtherShape},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // The previous pass left a restored, valid live file. Without the removal the cases would
        // not be independent, and "missing" would hold only because it comes first.
        std::filesystem::remove(LivePath());
        if (c.bWrite) TestWorkDir::WriteBytes(LivePath(), c.strBytes);
        std::filesystem::create_directories(m_Dir / "backup" / "5");
        // Written again for each pass, so no case depends on what an earlier Start did to the
        // backup. The foreign form makes the comparison below show that the live file was saved
        // from the loaded document, not copied.
        WriteEncrypted(BackupPath(), ForeignText(kBackup));

        // The default argument expects registration to return kOk: a restore from the backup
        // counts as success, not as an error.
        Start();
        EXPECT_EQ(Readiness(), kReady);
        EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(kBackup));
        ORVA_DataHandleWrapper reply;
        // The file alone would not prove that the running store uses the restored document, so a
        // value is also read through the host.
        EXPECT_EQ(Send(0x2011, BatchBuilder().GetText(kName), reply), kOk);
        EXPECT_EQ(Reply(reply).Text(kName), u"from-backup");
        m_Host.UnloadPlugin();
    }
}

// Without a usable backup nothing replaces the bad live file.
TEST_F(SysConfigEndToEndTest, BadLiveFileWithoutUsableBackupIsKept) {
    const std::string strDamaged = "\x01\x02 not a configuration";
    {
        SCOPED_TRACE("no backup folder yet");
        TestWorkDir::WriteBytes(LivePath(), strDamaged);
        // The literal does not fit a signed 32-bit integer, so it is cast to the negative code
        // that Start compares.
        Start(static_cast<int32_t>(0xE01D0001));
        EXPECT_EQ(Readiness(), kNotReady);
        EXPECT_TRUE(std::filesystem::is_directory(m_Dir / "backup" / "5"));
        // The backup folder is created, yet no backup file appears in it: a document that failed
        // to load is not exported.
        EXPECT_FALSE(std::filesystem::exists(BackupPath()));
        EXPECT_EQ(RawBytes(LivePath()), strDamaged);
        // The second block needs a fresh start in the same work folder, and it writes its damaged
        // backup into the folder this start created.
        m_Host.UnloadPlugin();
    }
    {
        SCOPED_TRACE("damaged backup");
        TestWorkDir::WriteBytes(BackupPath(), "also damaged");
        Start(static_cast<int32_t>(0xE01D0001));
        EXPECT_EQ(Readiness(), kNotReady);
        EXPECT_EQ(RawBytes(LivePath()), strDamaged);
        EXPECT_EQ(RawBytes(BackupPath()), "also damaged");
        // Requests are refused with a clear code.
        ORVA_DataHandleWrapper reply;
        EXPECT_EQ(Send(0x2012, BatchBuilder().Text(CFG_CMD_SET, kName, u"x"), reply), kFail);
        EXPECT_EQ(RawBytes(LivePath()), strDamaged);
    }
}

TEST_F(SysConfigEndToEndTest, ImportAndExportThroughTheFanOut) {
    WriteEncrypted(LivePath(), StoreText(kLive));
    Start();
    std::filesystem::create_directory(m_Dir / "source");
    WriteEncrypted(m_Dir / "source" / "system_config.cfg", ForeignText(kBackup));

    ORVA_DataHandleWrapper importReq, importReply;
    FolderRequest(importReq, 0x70010, m_Dir / "source");
    EXPECT_EQ(SendMessage(0x2014, importReq, importReply), kImported);
    // The source was in the foreign form, so finding the store's form here shows that the import
    // saved the document it had loaded.
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(kBackup));

    std::filesystem::create_directory(m_Dir / "out");
    ORVA_DataHandleWrapper exportReq, exportReply;
    FolderRequest(exportReq, 0x70011, m_Dir / "out", 0);  // 0: every manager
    EXPECT_EQ(SendMessage(0x2015, exportReq, exportReply), kExported);
    EXPECT_EQ(ReadDecrypted(m_Dir / "out" / "system_config.cfg"), StoreText(kBackup));

    // A folder without a configuration: the fan-out reports the failure and
    // the live file stays.
    ORVA_DataHandleWrapper badReq, badReply;
    FolderRequest(badReq, 0x70010, m_Dir / "no-such-folder");
    EXPECT_EQ(SendMessage(0x2014, badReq, badReply), static_cast<int32_t>(0xE0160006));
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(kBackup));
    // A failed import leaves the handler ready with the document it had before, in memory as well
    // as on disk.
    EXPECT_EQ(Readiness(), kReady);
}

TEST_F(SysConfigEndToEndTest, ComplexValuesThroughTheHost) {
    WriteEncrypted(LivePath(), StoreText(kLive));
    Start();
    ORVA_DataHandleWrapper initial;
    CreateMsg(initial, 9);
    ORVA_DataHandleWrapper badReply;
    // As with text values, the failure sits in the command's result while the batch itself returns
    // kOk.
    EXPECT_EQ(Send(0x2011, BatchBuilder().Complex(CFG_CMD_GET, kBlob, initial), badReply), kOk);
    EXPECT_EQ(Reply(badReply).Result(kBlob), static_cast<int32_t>(0xE016000D));

    ORVA_DataHandleWrapper value;
    CreateMsg(value, 0x1234);
    ORVA_Msg_PutInt32(value.m_hData, 1, -5);
    ORVA_DataHandleWrapper setReply;
    // The set does not need to decode what is stored, so it succeeds over the undecodable text and
    // repairs the value for the next get.
    EXPECT_EQ(Send(0x2012, BatchBuilder().Complex(CFG_CMD_SET, kBlob, value), setReply), kChanged);
    ORVA_DataHandleWrapper getReply;
    // The get carries the message with ID 9 whereas the stored one has ID 0x1234, so the byte
    // comparison at the end cannot be met by the request's own message coming back.
    EXPECT_EQ(Send(0x2011, BatchBuilder().Complex(CFG_CMD_GET, kBlob, initial), getReply), kOk);
    Reply answer(getReply);
    ASSERT_EQ(answer.Result(kBlob), kOk);
    ORVA_DataHandleWrapper read;
    CreateMsg(read, 0);
    ASSERT_EQ(answer.Command(kBlob)->GetComplex(read), kOk);
    EXPECT_EQ(MsgBytes(read.m_hData), MsgBytes(value.m_hData));
}

// The configuration client reaches the loaded plug-in's repository through
// the host: reads as 0x2011 without an event, a set as 0x2012 with one.
TEST_F(SysConfigEndToEndTest, ConfigHelperThroughTheLoadedPlugin) {
    WriteEncrypted(LivePath(), StoreText(kLive));
    Start();
    m_Host.Events().Clear();
    const uint64_t ullRepository = MakeInterfaceKey(5, 51);
    const uint64_t ullEvents = m_Host.Events().TotalReceived();
    int32_t iCreate = 0;
    {
        ConfigHelper reader(&m_Host, &iCreate);
        // The presets differ from the expected outcomes: a result still at 1 was never filled in,
        // and the 7 must survive because a failed get leaves its target alone.
        int32_t iPort = 0, iPortResult = 1, iUnmapped = 7, iUnmappedResult = 1;
        ASSERT_EQ(reader.GetConfig(kPort, &iPort, &iPortResult), kOk);
        // Queuing an unknown ID succeeds; the error reaches iUnmappedResult only with Submit.
        ASSERT_EQ(reader.GetConfig(99, &iUnmapped, &iUnmappedResult), kOk);  // IDs are resolved on the far side
        EXPECT_EQ(reader.Submit(), kOk);
        EXPECT_EQ(iPort, 8080);
        EXPECT_EQ(iPortResult, kOk);
        EXPECT_EQ(iUnmappedResult, kNotMapped);
        EXPECT_EQ(iUnmapped, 7);
        // Two queued gets make one call to the repository, since Submit sends them as a single
        // batch.
        EXPECT_EQ(m_Host.CallCount(ullRepository, 0x2011), 1u);
        EXPECT_EQ(m_Host.Events().TotalReceived(), ullEvents);
    }
    {
        ConfigHelper writer(&m_Host, &iCreate);
        int32_t iSet = 1, iMissing = 1;
        std::u16string wstrName;
        int32_t iNameResult = 1;
        ASSERT_EQ(writer.SetConfig(kName, u"gamma", &iSet), kOk);
        ASSERT_EQ(writer.SetConfig(kMissing, u"x", &iMissing), kOk);
        ASSERT_EQ(writer.GetConfig(kPort, &wstrName, &iNameResult), kOk);
        // Submit returns kOk although one set changed the file and the other failed, so callers
        // must look at the result of each command.
        EXPECT_EQ(writer.Submit(), kOk);
        EXPECT_EQ(iSet, kOk);
        EXPECT_EQ(iMissing, kFail);
        EXPECT_EQ(wstrName, u"8080");
        EXPECT_EQ(m_Host.CallCount(ullRepository, 0x2012), 1u);
        // Two sets, one of them failing, still give exactly one event for the batch.
        EXPECT_EQ(m_Host.Events().TotalReceived(), ullEvents + 1);
    }
    std::vector<Group> vecExpected = kLive;
    vecExpected[0].vecValues[0].second = "gamma";
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(vecExpected));
}

TEST_F(SysConfigEndToEndTest, UninitializeDestroysTheHandler) {
    WriteEncrypted(LivePath(), StoreText(kLive));
    Start();
    ASSERT_NE(SysHandler(), nullptr);
    EXPECT_EQ(m_Host.Stop(), kOk);
    // Stop leaves the library loaded, which is why its exports can still be called here; the
    // unload follows in the fixture's destructor.
    EXPECT_EQ(SysHandler(), nullptr);
}

} // namespace
