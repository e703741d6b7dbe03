// Tests of CSysConfigHandler and CSysOptionCmdHandler driven directly: a
// handler constructed in a working folder of its own with a mapping file and
// an encrypted "system_config.cfg", CallFunc given message wrappers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "MsgTextHelpers.h"
#include "OsFault.h"
#include "SysHandlersTestSupport.h"
#include "TestRecords.h"
#include "store/ConfigIdMapping.h"
#include "sysconfig/SysConfigHandler.h"

using namespace sysh_test;

namespace {

// HandlerRecords filters the capture by this source name and CallRecord puts it into the expected
// records, so both must agree with the name the handler logs under.
const char16_t kSource[] = u"SysConfigHandler";

constexpr uint32_t kImportMode = 1;  // General\ORVA_CFG_IMPORT_MODE = "1"
constexpr uint32_t kName = 2;        // General\ORVA_CFG_NAME = "alpha"
constexpr uint32_t kPort = 3;        // Network\ORVA_CFG_PORT = "8080"
constexpr uint32_t kMissing = 4;     // General\ORVA_CFG_MISSING, not in the document
constexpr uint32_t kNewValue = 5;    // NewGroup\ORVA_CFG_NEW, not in the document
constexpr uint32_t kNoSeparator = 6; // "NoSeparator"
constexpr uint32_t kBadGroup = 7;    // "Bad Group\ORVA_CFG_X"
constexpr uint32_t kBadName = 8;     // "General\bad]name"
constexpr uint32_t kStarName = 9;    // "General\*"
constexpr uint32_t kPassword = 10;   // General\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD
// Left out of the mapping that the fixture writes, so a set of this ID must come back as
// kNotMapped rather than as a failed store access.
constexpr uint32_t kUnmapped = 99;
constexpr uint32_t kBlob = 0x80001;  // Blobs\ORVA_CFG_BLOB, a complex value

// Baseline document for the tests. Expected files are built from it with StoreText and compared as
// whole strings, so the order of groups and values counts as much as their content.
const std::vector<Group> kLive = {
    {"General", {{"ORVA_CFG_IMPORT_MODE", "1"}, {"ORVA_CFG_NAME", "alpha"}, {"ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "old"}}},
    {"Network", {{"ORVA_CFG_PORT", "8080"}}},
    {"Blobs", {{"ORVA_CFG_BLOB", "not base64 at all!"}}},
};

// kLive with one value replaced.
std::vector<Group> LiveWith(const std::string& strGroup, const std::string& strName, const std::string& strValue) {
    // Works on a copy, so kLive stays the same for later tests. A group or name that matches
    // nothing is not reported: the result then equals kLive, and an expectation built from it
    // describes an unchanged document.
    std::vector<Group> vec = kLive;
    for (Group& group : vec)
        if (group.strName == strGroup)
            for (auto& value : group.vecValues)
                if (value.first == strName) value.second = strValue;
    return vec;
}

// Gives each test a folder, a mapping file and a log capture, but no configuration file and no
// handler. Tests write system_config.cfg first and construct the handler afterwards, through
// MakeReady or by hand when they need a file that does not load.
class SysConfigHandlerTest : public ::testing::Test {
protected:
    SysConfigHandlerTest() {
        // The mapping and the work folder outlive a single handler, so they are cleared before the
        // first handler of the test is made. m_Dir is a member and already exists here, which lets
        // WriteMapping use its path.
        ResetProcessState();
        // CallRecord expects records of level 2, so the module is captured at that level.
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
        WriteMapping(m_Dir.Path(), {{kImportMode, "General\\ORVA_CFG_IMPORT_MODE"},
                                    {kName, "General\\ORVA_CFG_NAME"},
                                    {kPort, "Network\\ORVA_CFG_PORT"},
                                    {kMissing, "General\\ORVA_CFG_MISSING"},
                                    {kNewValue, "NewGroup\\ORVA_CFG_NEW"},
                                    {kNoSeparator, "NoSeparator"},
                                    {kBadGroup, "Bad Group\\ORVA_CFG_X"},
                                    {kBadName, "General\\bad]name"},
                                    {kStarName, "General\\*"},
                                    {kPassword, "General\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD"},
                                    {kBlob, "Blobs\\ORVA_CFG_BLOB"}});
    }
    // Runs before m_Dir is destroyed, so the process does not go on pointing at the folder of a
    // finished test.
    ~SysConfigHandlerTest() override { ResetProcessState(); }

    // Static and callable in mid-test: the concurrency test uses it to replace the fixture's
    // mapping with its own before it constructs a handler.
    static void ResetProcessState() {
        OrvaConfigMappingResetForTest();
        CSysConfigHandler::ResetWorkFolderForTest();
    }

    std::filesystem::path LivePath() const { return m_Dir / "system_config.cfg"; }
    // Takes plain text and encrypts it. Tests that need exact bytes on disk, such as a damaged
    // file, use TestWorkDir::WriteBytes instead.
    void WriteLive(const std::string& strPlain) { WriteEncrypted(LivePath(), strPlain); }
    // A handler on kLive, written in the foreign form.
    std::unique_ptr<CSysConfigHandler> MakeReady() {
        // The foreign form differs from what the handler saves. A file that still equals
        // ForeignText was never rewritten, while one that equals StoreText was saved, even if no
        // value changed. Several tests rest on this difference.
        WriteLive(ForeignText(kLive));
        auto sp = std::make_unique<CSysConfigHandler>();
        // An ASSERT cannot be used in a function that returns a value, so a handler that is not
        // ready is reported here but still returned.
        EXPECT_EQ(sp->CallFunc(0x21600001, nullptr, nullptr), kReady);
        return sp;
    }
    // Runs the batch with function nFuncID; the reply into out (created here).
    int32_t Run(CSysConfigHandler& handler, const BatchBuilder& batch, ORVA_DataHandleWrapper& out,
                uint32_t nFuncID = 0x2012) {
        // The caller passes an empty wrapper for out, because the reply message is created here.
        // Use a new wrapper for each run. The return value is the result of the whole batch;
        // results of single commands are read from out through Reply.
        ORVA_DataHandleWrapper in;
        batch.Encode(in);
        CreateMsg(out, 0);
        return handler.CallFunc(nFuncID, &in, &out);
    }
    std::vector<Rec> HandlerRecords() const { return CcrRecords(m_Capture, kSource); }
    // Both arguments are the text as logged, not numbers. With u"0x2012" and u"0xe0ff0001" the
    // record ends in "nFuncID = 0x2012, iRetCode = 0xe0ff0001", so digits must be lower case and
    // without padding.
    static Rec CallRecord(const char16_t* pwszFunc, const char16_t* pwszCode) {
        return Rec{2, kSource,
                   std::u16string(u"<== CSysConfigHandler::CallFunc,nFuncID = ") + pwszFunc + u", iRetCode = " +
                       pwszCode};
    }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
};

TEST_F(SysConfigHandlerTest, IdentityAndUnknownFunction) {
    auto spHandler = MakeReady();
    EXPECT_EQ(spHandler->GetModuleID(), 5u);
    EXPECT_EQ(spHandler->GetInterfaceID(), 54u);
    uint32_t auiVersion[3] = {};
    spHandler->GetVersion(auiVersion);
    // Copied into vectors because comparing the array itself would compare addresses instead of
    // the three numbers.
    EXPECT_EQ(std::vector<uint32_t>(auiVersion, auiVersion + 3), (std::vector<uint32_t>{6, 6, 6743}));
    // There is nothing to check afterwards; the call only has to return when given a null pointer.
    spHandler->GetVersion(nullptr);

    m_Capture.Clear();
    // 0x2010 and 0x2016 lie directly below and above the functions 0x2011 to 0x2015 that the other
    // tests use, so they check both edges of that range. Each refused call leaves one record,
    // which gives the four counted below.
    for (uint32_t nFuncID : {0x2003u, 0x2010u, 0x2016u, 0x12171u}) EXPECT_EQ(spHandler->CallFunc(nFuncID, nullptr, nullptr), kNotThisDomain);
    EXPECT_EQ(HandlerRecords().front(), CallRecord(u"0x2003", u"0xe016000e"));
    EXPECT_EQ(HandlerRecords().size(), 4u);
}

// Whatever is wrong with the file, the handler exists, reports "not ready",
// refuses batches and exports, and leaves the file as it was.
TEST_F(SysConfigHandlerTest, FileThatDoesNotLoadLeavesTheHandlerNotReadyAndTheFileUntouched) {
    const std::string strGood = StoreText(kLive);
    struct Case {
        const char* pszName;
        bool bWrite;
        std::string strBytes;  // written as they are (already encrypted or not)
    };
    std::string strEncryptedTruncated;
    {
        WriteLive(strGood);
        // Encrypted first and cut afterwards, so the damage is in the encrypted bytes and not in
        // the document before encryption.
        strEncryptedTruncated = RawBytes(LivePath()).substr(0, strGood.size() / 2);
    }
    std::string strOtherShape;
    {
        // This file is encrypted properly and holds well-formed text. Only the root name differs,
        // so the handler has to reject it by its shape.
        WriteLive(StoreText(kLive, "OtherRoot"));
        strOtherShape = RawBytes(LivePath());
    }
    const Case kCases[] = {
        {"missing", false, ""},
        {"garbage bytes", true, std::string("\x01\x02\x03\xff\xfe garbage", 14)},
        {"truncated", true, strEncryptedTruncated},
        {"valid XML of another shape", true, strOtherShape},
        {"plain text, not encrypted", true, strGood},
        {"empty", true, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Clears what the previous case left, which the "missing" case depends on. The handler is
        // constructed only after the file is in its final state.
        std::filesystem::remove(LivePath());
        if (c.bWrite) TestWorkDir::WriteBytes(LivePath(), c.strBytes);
        CSysConfigHandler handler;
        m_Capture.Clear();
        EXPECT_EQ(handler.CallFunc(0x21600001, nullptr, nullptr), kNotReady);

        ORVA_DataHandleWrapper out;
        EXPECT_EQ(Run(handler, BatchBuilder().Text(CFG_CMD_SET, kName, u"beta"), out), kFail);
        ORVA_DataHandleWrapper exportReq, exportOut;
        CreateMsg(exportReq, 0x70011);
        CreateMsg(exportOut, 0);
        // A relative folder named "x". The check at the end of the loop makes sure that the
        // refused export did not create it.
        ORVA_Msg_PutWString(exportReq.m_hData, 0x7000D, u"x", 1);
        EXPECT_EQ(handler.CallFunc(0x2015, &exportReq, &exportOut), kFail);
        // All three refused calls are logged, in call order, and the readiness query is among
        // them: kNotReady appears as 0xe01d0003 and kFail as 0xe0ff0001.
        EXPECT_EQ(HandlerRecords(), (std::vector<Rec>{CallRecord(u"0x21600001", u"0xe01d0003"),
                                                      CallRecord(u"0x2012", u"0xe0ff0001"),
                                                      CallRecord(u"0x2015", u"0xe0ff0001")}));
        // Compares raw bytes, since several of these files cannot be decrypted at all.
        if (c.bWrite)
            EXPECT_EQ(RawBytes(LivePath()), c.strBytes);
        else
            EXPECT_FALSE(std::filesystem::exists(LivePath()));
        EXPECT_FALSE(std::filesystem::exists(m_Dir / "x"));
    }
}

TEST_F(SysConfigHandlerTest, SetBatchChangesTheValueAndSavesTheWholeDocument) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper out;
    EXPECT_EQ(Run(*spHandler, BatchBuilder().Text(CFG_CMD_SET, kName, u"beta"), out), kChanged);
    // Besides the new value this checks that the untouched groups were written back in their old
    // order, because the whole text is compared.
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(LiveWith("General", "ORVA_CFG_NAME", "beta")));
    Reply reply(out);
    EXPECT_EQ(reply.Manager(), 2u);
    ASSERT_EQ(reply.Count(), 1u);
    EXPECT_EQ(reply.Result(kName), kOk);
    // The capture has not been cleared since the fixture was built, so this also covers the
    // readiness query in MakeReady: successful calls leave no handler record at the captured
    // level.
    EXPECT_TRUE(HandlerRecords().empty());

    // The three batch functions behave alike here.
    for (uint32_t nFuncID : {0x2011u, 0x2013u}) {
        ORVA_DataHandleWrapper again;
        EXPECT_EQ(Run(*spHandler, BatchBuilder().Text(CFG_CMD_SET, kPort, u"9090"), again, nFuncID), kChanged);
    }
    EXPECT_EQ(ReadDecrypted(LivePath()),
              StoreText({{"General", {{"ORVA_CFG_IMPORT_MODE", "1"}, {"ORVA_CFG_NAME", "beta"},
                                      {"ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "old"}}},
                         {"Network", {{"ORVA_CFG_PORT", "9090"}}},
                         {"Blobs", {{"ORVA_CFG_BLOB", "not base64 at all!"}}}}));
}

TEST_F(SysConfigHandlerTest, ReadOnlyAndEmptyBatchesDoNotSave) {
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(LivePath());

    ORVA_DataHandleWrapper out;
    // The initial values -1 and false differ from the stored 8080 and "1", so the checks below can
    // pass only if the reply was filled from the store. Four commands go in and three come back,
    // because the second one for kPort is dropped and the Int32 one stays.
    EXPECT_EQ(Run(*spHandler,
                  BatchBuilder()
                      .Get(kPort, &CConfigCommand::SetInt32, int32_t{-1})
                      .Get(kImportMode, &CConfigCommand::SetBool, false)
                      .Get(kPort, &CConfigCommand::SetUInt32, uint32_t{0})  // dropped: same ID
                      .GetText(kName),
                  out, 0x2011),
              kOk);
    Reply reply(out);
    ASSERT_EQ(reply.Count(), 3u);
    int32_t iPort = 0;
    bool bMode = false;
    EXPECT_EQ(reply.Command(kPort)->GetInt32(iPort), kOk);
    EXPECT_EQ(iPort, 8080);
    EXPECT_EQ(reply.Command(kImportMode)->GetBool(bMode), kOk);
    EXPECT_TRUE(bMode);
    EXPECT_EQ(reply.Text(kName), u"alpha");

    ORVA_DataHandleWrapper emptyOut;
    EXPECT_EQ(Run(*spHandler, BatchBuilder(), emptyOut), kOk);
    EXPECT_EQ(Reply(emptyOut).Count(), 0u);
    // Without an output the batch still runs.
    ORVA_DataHandleWrapper in;
    BatchBuilder().GetText(kName).Encode(in);
    EXPECT_EQ(spHandler->CallFunc(0x2011, &in, nullptr), kOk);
    // Byte equality proves that no save took place: the file is still in the foreign form, which a
    // rewrite would have replaced.
    EXPECT_EQ(RawBytes(LivePath()), strBefore);
}

TEST_F(SysConfigHandlerTest, MixedBatchReportsEachCommandAndSavesOnce) {
    auto spHandler = MakeReady();
    size_t uiSaves = 0;
    // Returning 0 lets the operation go ahead, so this only counts. A save renames its finished
    // file into place, which makes the number of renames the number of saves. The hook stays
    // active until the end of the test.
    ScopedOsFault countSaves([&](OsOp eOp, const std::u16string&) {
        if (eOp == OsOp::Rename) ++uiSaves;
        return 0u;
    });
    ORVA_DataHandleWrapper out;
    // Each command has its own ID, because a repeated ID would be dropped from the batch. That is
    // why the last one uses kImportMode + 100, which is 101. This ID is not mapped either, yet its
    // result is kOk, unlike the set of kUnmapped.
    EXPECT_EQ(Run(*spHandler,
                  BatchBuilder()
                      .Text(CFG_CMD_ADD, kName, u"exists")      // fails: already there
                      .Text(CFG_CMD_SET, kPort, u"1")           // succeeds
                      .Text(CFG_CMD_SET, kMissing, u"x")        // fails: a set never adds
                      .Text(CFG_CMD_ADD, kNewValue, u"fresh")   // succeeds, new group at the end
                      .Text(CFG_CMD_SET, kUnmapped, u"x")       // not in the mapping
                      .Text(CFG_CMD_TYPE5, kImportMode, u"x")   // accepted, no effect
                      .Text(CFG_CMD_TYPE6, kImportMode + 100, u"x"),
                  out),
              kChanged);
    EXPECT_EQ(uiSaves, 1u);
    Reply reply(out);
    EXPECT_EQ(reply.Result(kName), kFail);
    EXPECT_EQ(reply.Result(kPort), kOk);
    EXPECT_EQ(reply.Result(kMissing), kFail);
    EXPECT_EQ(reply.Result(kNewValue), kOk);
    EXPECT_EQ(reply.Result(kUnmapped), kNotMapped);
    EXPECT_EQ(reply.Result(kImportMode), kOk);
    EXPECT_EQ(reply.Result(kImportMode + 100), kOk);
    std::vector<Group> vecExpected = LiveWith("Network", "ORVA_CFG_PORT", "1");
    // Only two commands changed the document: the port is now "1" and the new group follows Blobs.
    // The refused add leaves "alpha" in place, and the type 5 command leaves the import mode at
    // "1".
    vecExpected.push_back({"NewGroup", {{"ORVA_CFG_NEW", "fresh"}}});
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(vecExpected));

    // Remove takes the value out; removing it again fails but still saves.
    ORVA_DataHandleWrapper removeOut;
    EXPECT_EQ(Run(*spHandler, BatchBuilder().Text(CFG_CMD_REMOVE, kNewValue, u""), removeOut), kChanged);
    // Removing the last value leaves its group behind, so the expected document keeps an empty
    // NewGroup.
    vecExpected.back().vecValues.clear();
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(vecExpected));
    ORVA_DataHandleWrapper removeAgain;
    EXPECT_EQ(Run(*spHandler, BatchBuilder().Text(CFG_CMD_REMOVE, kNewValue, u""), removeAgain), kOk);
    EXPECT_EQ(Reply(removeAgain).Result(kNewValue), kFail);
    // One save for the mixed batch, one for the remove and one for the remove that failed.
    EXPECT_EQ(uiSaves, 3u);
}

// A set of a value that does not exist changes nothing, yet the handler
// counted the attempt as a change and rewrites the file.
TEST_F(SysConfigHandlerTest, FailedSetStillRewritesTheFile) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper out;
    // The batch returns kOk although its only command failed. A caller learns of the failure from
    // the result of the command, not from the return value.
    EXPECT_EQ(Run(*spHandler, BatchBuilder().Text(CFG_CMD_SET, kMissing, u"x"), out), kOk);
    EXPECT_EQ(Reply(out).Result(kMissing), kFail);
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(kLive));  // the store's form now
}

// Paths the mapping delivers that cannot name an element: every command
// fails with a clear code, nothing is written, and no success is reported.
TEST_F(SysConfigHandlerTest, UnusablePathsFromTheMappingChangeNothing) {
    auto spHandler = MakeReady();
    struct Case {
        uint32_t uiID;
        int32_t iType;
    };
    // One handler serves all the cases, so a change made by an earlier one would still show in the
    // file comparison after the loop. The star has to be refused as a name; if it matched the
    // values of General, the set would overwrite them.
    const Case kCases[] = {
        {kNoSeparator, CFG_CMD_ADD}, {kNoSeparator, CFG_CMD_SET}, {kNoSeparator, CFG_CMD_REMOVE},
        {kNoSeparator, CFG_CMD_GET}, {kBadGroup, CFG_CMD_ADD},    {kBadGroup, CFG_CMD_SET},
        {kBadGroup, CFG_CMD_GET},    {kBadName, CFG_CMD_ADD},     {kBadName, CFG_CMD_SET},
        {kBadName, CFG_CMD_REMOVE},  {kStarName, CFG_CMD_SET},    {kStarName, CFG_CMD_REMOVE},
        {kStarName, CFG_CMD_GET},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "id " << c.uiID << " type " << c.iType);
        ORVA_DataHandleWrapper out;
        const int32_t iBatch = Run(*spHandler, BatchBuilder().Text(c.iType, c.uiID, u"v"), out);
        EXPECT_EQ(iBatch, kOk);
        EXPECT_EQ(Reply(out).Result(c.uiID), kFail);
    }
    // The rejected names reached the store and made it rewrite the file, but
    // its content is the old document.
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(kLive));
}

TEST_F(SysConfigHandlerTest, ComplexValueRoundTripsAsBase64Text) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper value;
    CreateMsg(value, 0x4242);
    ORVA_Msg_PutUInt32(value.m_hData, 7, 77);
    ORVA_Msg_PutWString(value.m_hData, 8, u"text", 4);

    ORVA_DataHandleWrapper setOut;
    EXPECT_EQ(Run(*spHandler, BatchBuilder().Complex(CFG_CMD_SET, kBlob, value), setOut), kChanged);
    // The expected text comes from the same encoder, so the test does not fix a literal. Base64
    // uses only ASCII characters, so narrowing each one to char loses nothing.
    std::u16string wstrBase64;
    ASSERT_TRUE(EncodeDataHandle(value, wstrBase64));
    std::string strBase64(wstrBase64.begin(), wstrBase64.end());
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(LiveWith("Blobs", "ORVA_CFG_BLOB", strBase64)));

    // Has a different message ID from the stored value and no fields, so the byte comparison at
    // the end fails if the command hands back its initial value.
    ORVA_DataHandleWrapper initial;
    CreateMsg(initial, 1);
    ORVA_DataHandleWrapper getOut;
    EXPECT_EQ(Run(*spHandler, BatchBuilder().Complex(CFG_CMD_GET, kBlob, initial), getOut, 0x2011), kOk);
    Reply reply(getOut);
    ASSERT_EQ(reply.Result(kBlob), kOk);
    ORVA_DataHandleWrapper read;
    CreateMsg(read, 0);
    EXPECT_EQ(reply.Command(kBlob)->GetComplex(read), kOk);
    EXPECT_EQ(MsgBytes(read.m_hData), MsgBytes(value.m_hData));
}

TEST_F(SysConfigHandlerTest, StoredTextThatIsNotBase64CannotBeReadAsComplex) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper initial;
    CreateMsg(initial, 1);
    ORVA_DataHandleWrapper out;
    // Decoding fails for the command alone: the batch still returns kOk, and 0xE016000D is found
    // in the result of that command.
    EXPECT_EQ(Run(*spHandler, BatchBuilder().Complex(CFG_CMD_GET, kBlob, initial), out, 0x2011), kOk);
    EXPECT_EQ(Reply(out).Result(kBlob), static_cast<int32_t>(0xE016000D));
    // As text it is still there.
    ORVA_DataHandleWrapper textOut;
    EXPECT_EQ(Run(*spHandler, BatchBuilder().GetText(kBlob), textOut, 0x2011), kOk);
    EXPECT_EQ(Reply(textOut).Text(kBlob), u"not base64 at all!");
}

// A received set command that carries a failure result cannot hand out its
// value; the stored value must not be replaced by an empty one.
TEST_F(SysConfigHandlerTest, ValueTheCommandCannotHandOutIsNotWritten) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper value;
    CreateMsg(value, 0x4242);
    ORVA_DataHandleWrapper in;
    BatchBuilder().Complex(CFG_CMD_SET, kBlob, value).Text(CFG_CMD_SET, kName, u"beta").Encode(in);
    // Rewrite each command's result field to a failure, as a caller could send it.
    ORVA_DataHandleWrapper tampered;
    CreateMsg(tampered, 0x70001);
    ORVA_Msg_PutUInt32(tampered.m_hData, 0x70003, 2);
    uint32_t uiCount = 0;
    ORVA_Msg_GetSizeOf(in.m_hData, 0x70002, &uiCount);
    // Both commands must be found, otherwise the loop would build a batch with fewer commands and
    // the checks below would not test what they claim.
    ASSERT_EQ(uiCount, 2u);
    for (uint32_t i = 0; i < uiCount; ++i) {
        ORVA_DataHandleWrapper command, rebuilt;
        CreateMsg(command, 0);
        // PutData takes no field ID, so the message carries it: the rebuilt command gets 0x70002,
        // the ID under which the commands are counted and read above.
        CreateMsg(rebuilt, 0x70002);
        ASSERT_EQ(ORVA_Msg_ReadDataAt(in.m_hData, 0x70002, i, &command.m_hData), 0);
        uint32_t uiType = 0, uiID = 0;
        int32_t iValueType = 0;
        ORVA_Msg_GetUInt32At(command.m_hData, 0x70006, 0, &uiType);
        ORVA_Msg_GetUInt32At(command.m_hData, 0x70004, 0, &uiID);
        ORVA_Msg_GetInt32At(command.m_hData, 0x70007, 0, &iValueType);
        // The value is carried over as it was, as are the type, the ID and the value type. Only
        // the result in 0x70008 is replaced, so a refusal can come from nothing else.
        ORVA_DataHandleWrapper valueMsg;
        CreateMsg(valueMsg, 0);
        ASSERT_EQ(ORVA_Msg_ReadDataAt(command.m_hData, 0x70005, 0, &valueMsg.m_hData), 0);
        ORVA_Msg_PutUInt32(rebuilt.m_hData, 0x70006, uiType);
        ORVA_Msg_PutUInt32(rebuilt.m_hData, 0x70004, uiID);
        ORVA_Msg_PutInt32(rebuilt.m_hData, 0x70008, kFail);
        ORVA_Msg_PutInt32(rebuilt.m_hData, 0x70007, iValueType);
        ORVA_Msg_PutData(rebuilt.m_hData, valueMsg.m_hData);
        ORVA_Msg_PutData(tampered.m_hData, rebuilt.m_hData);
    }
    ORVA_DataHandleWrapper out;
    CreateMsg(out, 0);
    // The batch returns kOk with both commands failed, and the file stays in the foreign form. A
    // set of a missing value does cause a save; here the value is refused before the store is
    // asked to change anything.
    EXPECT_EQ(spHandler->CallFunc(0x2012, &tampered, &out), kOk);
    EXPECT_EQ(Reply(out).Result(kBlob), kFail);
    EXPECT_EQ(Reply(out).Result(kName), kFail);
    EXPECT_EQ(ReadDecrypted(LivePath()), ForeignText(kLive));  // not even rewritten
}

TEST_F(SysConfigHandlerTest, FailedSaveFailsTheBatchAndKeepsTheOldFile) {
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(LivePath());
    // A nonzero return makes the operation fail. Only the rename is hit, so the new content may be
    // written, but it never takes the place of the live file.
    ScopedOsFault failRename([](OsOp eOp, const std::u16string&) { return eOp == OsOp::Rename ? 28u : 0u; });
    ORVA_DataHandleWrapper out;
    EXPECT_EQ(Run(*spHandler, BatchBuilder().Text(CFG_CMD_SET, kName, u"beta"), out), kFail);
    // The command itself worked and says so in the reply.
    EXPECT_EQ(Reply(out).Result(kName), kOk);
    EXPECT_EQ(RawBytes(LivePath()), strBefore);
    EXPECT_EQ(HandlerRecords(), (std::vector<Rec>{CallRecord(u"0x2012", u"0xe0ff0001")}));
}

TEST_F(SysConfigHandlerTest, BatchWithoutInput) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper out;
    CreateMsg(out, 0);
    // A missing input fails the batch even though an output is present, while a missing output is
    // accepted by the read batch in ReadOnlyAndEmptyBatchesDoNotSave.
    EXPECT_EQ(spHandler->CallFunc(0x2012, nullptr, &out), kFail);
    EXPECT_EQ(HandlerRecords(), (std::vector<Rec>{CallRecord(u"0x2012", u"0xe0ff0001")}));
}

TEST_F(SysConfigHandlerTest, PasswordValuesNeverReachARecord) {
    auto spHandler = MakeReady();
    m_Capture.SetDefaultLevel(1);
    ORVA_DataHandleWrapper out;
    EXPECT_EQ(Run(*spHandler,
                  BatchBuilder().Text(CFG_CMD_SET, kPassword, u"s3cr3t-pw").Text(CFG_CMD_SET, kUnmapped, u"x"), out),
              kChanged);
    ORVA_DataHandleWrapper getOut;
    EXPECT_EQ(Run(*spHandler, BatchBuilder().GetText(kPassword), getOut, 0x2011), kOk);
    EXPECT_EQ(Reply(getOut).Text(kPassword), u"s3cr3t-pw");
    // Without a record the loop below would pass without having checked anything. It runs over the
    // full capture and not only over the handler's own records, and covers both the set and the
    // get.
    EXPECT_FALSE(m_Capture.Records().empty());
    for (const CapturedLogRecord& record : m_Capture.Records())
        EXPECT_EQ(record.Utf8Text().find("s3cr3t"), std::string::npos) << record.Utf8Text();
}

// Adds the request message and the source folder that import (0x2014) and export (0x2015) need.
// Import expects the request ID 0x70010 and export 0x70011; tests pass the other one on purpose to
// have the request refused.
class SysConfigImportExportTest : public SysConfigHandlerTest {
protected:
    void MakeRequest(ORVA_DataHandleWrapper& request, uint32_t uiNameID, const std::filesystem::path& folder) {
        CreateMsg(request, uiNameID);
        std::u16string wstrFolder = TestWorkDir::ToU16(folder.string());
        // The length is counted in UTF-16 units without a terminator, not in bytes.
        ORVA_Msg_PutWString(request.m_hData, 0x7000D, wstrFolder.data(), static_cast<uint32_t>(wstrFolder.size()));
        ORVA_Msg_PutUInt32(request.m_hData, 0x70003, 2);
    }
    std::filesystem::path Source() {
        // Does nothing if the folder already exists, so Source() may be called several times
        // within a test.
        std::filesystem::create_directory(m_Dir / "source");
        return m_Dir / "source";
    }
};

TEST_F(SysConfigImportExportTest, ImportLoadsTheFolderAndSavesIntoTheOwnFile) {
    // Holds a single value, so the comparison below shows that an import replaces the document and
    // does not merge into it.
    const std::vector<Group> vecImported = {{"General", {{"ORVA_CFG_NAME", "imported"}}}};
    WriteEncrypted(Source() / "system_config.cfg", ForeignText(vecImported));
    // Allowed while not ready.
    TestWorkDir::WriteBytes(LivePath(), "damaged");
    CSysConfigHandler handler;
    ASSERT_EQ(handler.CallFunc(0x21600001, nullptr, nullptr), kNotReady);

    ORVA_DataHandleWrapper request;
    MakeRequest(request, 0x70010, Source());
    EXPECT_EQ(handler.CallFunc(0x2014, &request, nullptr), kImported);
    EXPECT_EQ(handler.CallFunc(0x21600001, nullptr, nullptr), kReady);
    // The source was in the foreign form and the own file is now in the store's form, so the file
    // was written from the loaded document and not copied.
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(vecImported));
    ORVA_DataHandleWrapper out;
    EXPECT_EQ(Run(handler, BatchBuilder().GetText(kName), out, 0x2011), kOk);
    EXPECT_EQ(Reply(out).Text(kName), u"imported");
}

TEST_F(SysConfigImportExportTest, ImportFailuresKeepTheOwnFile) {
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(LivePath());
    struct Case {
        const char* pszName;
        uint32_t uiNameID;
        std::string strSourceFile;  // plain text to encrypt; empty: none
        bool bFailSave;
        int32_t iExpected;
    };
    // The three unusable sources share one code. The wrong request name is refused although its
    // source file is good. The case with the failing save stands last because its document remains
    // loaded in memory and would be the starting point of a later case.
    const Case kCases[] = {
        {"no file in the folder", 0x70010, "", false, static_cast<int32_t>(0xE0160006)},
        {"damaged file in the folder", 0x70010, "<SysConfigManager><a>", false, static_cast<int32_t>(0xE0160006)},
        {"other shape in the folder", 0x70010, "<Other/>", false, static_cast<int32_t>(0xE0160006)},
        {"wrong request name", 0x70011, ForeignText(kLive), false, static_cast<int32_t>(0xE0160005)},
        {"the save fails", 0x70010, ForeignText({{"G", {{"N", "v"}}}}), true, static_cast<int32_t>(0xE01D0002)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(m_Dir / "source");
        if (!c.strSourceFile.empty()) WriteEncrypted(Source() / "system_config.cfg", c.strSourceFile);
        ORVA_DataHandleWrapper request;
        // Source() creates the folder again after remove_all, so in the first case the folder
        // exists and only the file is absent.
        MakeRequest(request, c.uiNameID, Source());
        {
            // The fault is limited to the import call. The source file is written before it and
            // the own file is read after it, so neither is affected.
            ScopedOsFault fault([&](OsOp eOp, const std::u16string&) {
                return c.bFailSave && eOp == OsOp::Write ? 5u : 0u;
            });
            EXPECT_EQ(spHandler->CallFunc(0x2014, &request, nullptr), c.iExpected);
        }
        EXPECT_EQ(RawBytes(LivePath()), strBefore);
    }
    EXPECT_EQ(spHandler->CallFunc(0x2014, nullptr, nullptr), kFail);
    // After the failed imports the store is back on its own file (the last
    // case did load the source document; it is still in memory).
    ORVA_DataHandleWrapper out;
    EXPECT_EQ(spHandler->CallFunc(0x21600001, nullptr, nullptr), kReady);
}

TEST_F(SysConfigImportExportTest, ExportWritesTheTargetFolder) {
    auto spHandler = MakeReady();
    std::filesystem::create_directory(m_Dir / "target");
    ORVA_DataHandleWrapper request, out;
    MakeRequest(request, 0x70011, m_Dir / "target");
    CreateMsg(out, 0);
    EXPECT_EQ(spHandler->CallFunc(0x2015, &request, &out), kExported);
    // The live file is still in the foreign form while the exported one has the store's form, so
    // an export writes the loaded document out instead of copying the file.
    EXPECT_EQ(ReadDecrypted(m_Dir / "target" / "system_config.cfg"), StoreText(kLive));

    m_Capture.Clear();
    // An export needs both the request and the output, whereas the import above succeeds without
    // an output.
    EXPECT_EQ(spHandler->CallFunc(0x2015, &request, nullptr), kFail);
    EXPECT_EQ(spHandler->CallFunc(0x2015, nullptr, &out), kFail);
    ORVA_DataHandleWrapper wrongName;
    MakeRequest(wrongName, 0x70010, m_Dir / "target");
    EXPECT_EQ(spHandler->CallFunc(0x2015, &wrongName, &out), static_cast<int32_t>(0xE0160003));
    MakeRequest(request, 0x70011, m_Dir / "no-such-folder");
    EXPECT_EQ(spHandler->CallFunc(0x2015, &request, &out), static_cast<int32_t>(0xE0160004));
    EXPECT_EQ(HandlerRecords(), (std::vector<Rec>{CallRecord(u"0x2015", u"0xe0ff0001"),
                                                  CallRecord(u"0x2015", u"0xe0ff0001"),
                                                  CallRecord(u"0x2015", u"0xe0160003"),
                                                  CallRecord(u"0x2015", u"0xe0160004")}));
}

// The folder is read when the first handler is made; a later handler uses
// it even after the process changed its working directory.
TEST_F(SysConfigHandlerTest, FolderIsReadOncePerProcess) {
    WriteLive(ForeignText(kLive));
    CSysConfigHandler first;
    // This new folder has no system_config.cfg, so the second handler can be ready only if it uses
    // the folder the first one read. Both handlers must be made in this order.
    TestWorkDir other;  // now the current directory
    CSysConfigHandler second;
    EXPECT_EQ(second.CallFunc(0x21600001, nullptr, nullptr), kReady);
    EXPECT_EQ(CSysConfigHandler::WorkFolder(), m_Dir.WPath());
}

// Concurrent batches on distinct values: every change lands and the file
// holds them all (the lock keeps commands and saves from overlapping).
TEST_F(SysConfigHandlerTest, ConcurrentBatchesKeepEveryChange) {
    std::vector<Group> vecLive = {{"G", {}}};
    std::vector<std::pair<uint32_t, std::string>> vecMapping;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5;
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        vecLive[0].vecValues.push_back({"V" + std::to_string(i), "0"});
        vecMapping.push_back({static_cast<uint32_t>(100 + i), "G\\V" + std::to_string(i)});
    }
    // The fixture has already written its own mapping, so the state is reset before a handler can
    // use the new one.
    ResetProcessState();
    WriteMapping(m_Dir.Path(), vecMapping);
    WriteLive(StoreText(vecLive));
    CSysConfigHandler handler;
    // Threads only count their failures; the check is made once, after all of them have ended.
    std::atomic<int> iFailures{0};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it. The other captures are references,
        // which is fine since the threads are joined before those objects go away.
        vecThreads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Gives each thread five IDs of its own: thread 0 uses 100 to 104 and thread 3
                // uses 115 to 119. As no ID is shared, the read after the set must return exactly
                // what this thread wrote.
                const uint32_t uiID = static_cast<uint32_t>(100 + t * kPerThread + i);
                ORVA_DataHandleWrapper in, out, getIn, getOut;
                BatchBuilder().Text(CFG_CMD_SET, uiID, u"done").Encode(in);
                ORVA_Msg_CreateDataHandle(0, &out.m_hData);
                if (handler.CallFunc(0x2012, &in, &out) != kChanged) ++iFailures;
                BatchBuilder().GetText(uiID).Encode(getIn);
                ORVA_Msg_CreateDataHandle(0, &getOut.m_hData);
                if (handler.CallFunc(0x2011, &getIn, &getOut) != kOk || Reply(getOut).Text(uiID) != u"done")
                    ++iFailures;
            }
        });
    }
    // The file and the counter are read only after this, when no batch can still be saving.
    for (std::thread& thread : vecThreads) thread.join();
    EXPECT_EQ(iFailures.load(), 0);
    for (auto& value : vecLive[0].vecValues) value.second = "done";
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(vecLive));
}

} // namespace
