// Tests of ConfigHelper: requests sent through a host (the host framework,
// no plug-in library loaded) to a repository core and a system configuration
// handler registered in it as (5, 51) and (5, 54).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FunctionInterface.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "PluginHost.h"
#include "SysHandlersTestSupport.h"
#include "module/PluginGlobals.h"
#include "repository/ConfigHelper.h"
#include "repository/ConfigRepository.h"
#include "store/ConfigIdMapping.h"
#include "sysconfig/SysConfigHandler.h"

using namespace sysh_test;

namespace {

constexpr uint32_t kPort = 1;        // Network\ORVA_CFG_PORT = "8080"
// Above INT32_MAX (2147483647), so the value fits the uint32_t and int64_t forms but not int32_t.
constexpr uint32_t kLimit = 2;       // Network\ORVA_CFG_LIMIT = "4000000000"
constexpr uint32_t kEnabled = 3;     // General\ORVA_CFG_ENABLED = "1"
constexpr uint32_t kName = 4;        // General\ORVA_CFG_NAME = "alpha"
constexpr uint32_t kMissing = 5;     // General\ORVA_CFG_MISSING, not in the document
// Has no entry in the mapping file, in contrast to kMissing, which is mapped to a name that the
// document lacks. The two give different results.
constexpr uint32_t kUnmapped = 77;
constexpr uint32_t kBlob = 0x80001;  // Blobs\ORVA_CFG_BLOB, base64 of a message
// The host counts calls by interface key and function ID; this is the key of the repository.
constexpr uint64_t kRepositoryKey = MakeInterfaceKey(5, 51);

class ConfigHelperTest : public ::testing::Test {
protected:
    ConfigHelperTest() {
        // The mapping and the work folder are kept outside the fixture and outlive it. They are
        // reset before and after each test so that none works with values read from another test's
        // folder.
        OrvaConfigMappingResetForTest();
        CSysConfigHandler::ResetWorkFolderForTest();
        m_Capture.SetLevel(LOG_MODULE_CCR, 0);
        WriteMapping(m_Dir.Path(), {{kPort, "Network\\ORVA_CFG_PORT"},
                                    {kLimit, "Network\\ORVA_CFG_LIMIT"},
                                    {kEnabled, "General\\ORVA_CFG_ENABLED"},
                                    {kName, "General\\ORVA_CFG_NAME"},
                                    {kMissing, "General\\ORVA_CFG_MISSING"},
                                    {kBlob, "Blobs\\ORVA_CFG_BLOB"}});
        CreateMsg(m_Blob, 0x515);
        ORVA_Msg_PutWString(m_Blob.m_hData, 3, u"payload", 7);
        std::u16string wstrBlob;
        // The blob is stored in the document as text, so the fixture keeps both forms: m_Blob to
        // compare messages with, and the encoded string for the store.
        EXPECT_TRUE(EncodeDataHandle(m_Blob, wstrBlob));
        // The order of groups and values counts: OneSetAmongGetsMakesAChangeBatch changes entries
        // by index, and the stored file is compared as a whole text.
        m_vecLive = {{"Network", {{"ORVA_CFG_PORT", "8080"}, {"ORVA_CFG_LIMIT", "4000000000"}}},
                     {"General", {{"ORVA_CFG_ENABLED", "1"}, {"ORVA_CFG_NAME", "alpha"}}},
                     {"Blobs", {{"ORVA_CFG_BLOB", std::string(wstrBlob.begin(), wstrBlob.end())}}}};
    }
    // Serve registers raw pointers, and the handler and the repository are destroyed before m_Host
    // because they are declared after it. The host therefore has to let go of them here.
    ~ConfigHelperTest() override {
        // Withdraws whatever the test registered; a test that registered
        // neither key gets 0xE0FF0001, which is no fault of the test.
        (void)m_Host.UnregisterInterface(5, 51);
        (void)m_Host.UnregisterInterface(5, 54);
        OrvaConfigMappingResetForTest();
        CSysConfigHandler::ResetWorkFolderForTest();
    }

    // The repository with manager 2 = a handler on the live document.
    void Serve(bool bReadyStore = true) {
        // The store is written before the handler is created. With false no file is written, which
        // gives the tests a handler whose store is not ready.
        if (bReadyStore) WriteEncrypted(m_Dir / "system_config.cfg", StoreText(m_vecLive));
        // On a second call the previous handler and repository are destroyed here while the host
        // still has them registered, so no request may be sent until both registrations below are
        // done.
        m_spHandler = std::make_unique<CSysConfigHandler>();
        m_spRepository = std::make_unique<CConfigRepository>(&m_Host);
        ConfigManagerKey key{5, 54};
        // The repository stores the key (5, 54) and not the handler, so a request for manager 2
        // goes through the host again.
        m_spRepository->RegisterManager(2, &key, 0x40016002);
        ASSERT_EQ(m_Host.RegisterInterface(5, 51, m_spRepository.get()), kOk);
        ASSERT_EQ(m_Host.RegisterInterface(5, 54, m_spHandler.get()), kOk);
    }
    uint64_t Calls(uint32_t nFuncID) const { return m_Host.CallCount(kRepositoryKey, nFuncID); }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
    CPluginHost m_Host;
    std::unique_ptr<CSysConfigHandler> m_spHandler;
    std::unique_ptr<CConfigRepository> m_spRepository;
    ORVA_DataHandleWrapper m_Blob;
    std::vector<Group> m_vecLive;
};

TEST_F(ConfigHelperTest, GetsOnlyGoOutAsReadBatchAndFillEveryTypedForm) {
    Serve();
    int32_t iCreate = 0;
    ConfigHelper helper(&m_Host, &iCreate);
    ASSERT_EQ(iCreate, kOk);

    // Result variables start at 1, which is none of the expected codes, and the values start at
    // something other than the stored ones, so a variable that was never written fails its check.
    int32_t iPort = -1, iPortResult = 1;
    uint32_t uiLimit = 0;
    int32_t iLimitResult = 1;
    bool bEnabled = false;
    int32_t iEnabledResult = 1;
    std::u16string wstrName = u"initial";
    int32_t iNameResult = 1;
    ORVA_DataHandleWrapper blob;
    // Gives the wrapper a live, empty message for the reply to replace.
    CreateMsg(blob, 0);
    int32_t iBlobResult = 1;
    uint16_t usPort = 0;
    int32_t iShortResult = 1;
    int64_t llLimit = 0;
    int32_t iLongResult = 1;
    EXPECT_EQ(helper.GetConfig(kPort, &iPort, &iPortResult), kOk);
    EXPECT_EQ(helper.GetConfig(kLimit, &uiLimit, &iLimitResult), kOk);
    EXPECT_EQ(helper.GetConfig(kEnabled, &bEnabled, &iEnabledResult), kOk);
    EXPECT_EQ(helper.GetConfig(kName, &wstrName, &iNameResult), kOk);
    EXPECT_EQ(helper.GetConfig(kBlob, &blob, &iBlobResult), kOk);
    // With nothing but gets queued the helper counts as read-only, and that is what makes Submit
    // send 0x2011 instead of 0x2012.
    EXPECT_TRUE(helper.IsReadOnly());
    EXPECT_EQ(helper.Submit(), kOk);

    EXPECT_EQ(Calls(0x2011), 1u);
    EXPECT_EQ(Calls(0x2012), 0u);
    EXPECT_EQ(m_Host.Events().TotalReceived(), 0u);
    // Submit obtains the repository from the host and has to release it again; zero outstanding
    // shows the two are balanced.
    EXPECT_EQ(m_Host.OutstandingTotal(), 0u);
    EXPECT_EQ(iPortResult, kOk);
    EXPECT_EQ(iPort, 8080);
    EXPECT_EQ(iLimitResult, kOk);
    EXPECT_EQ(uiLimit, 4000000000u);
    EXPECT_EQ(iEnabledResult, kOk);
    EXPECT_TRUE(bEnabled);
    EXPECT_EQ(iNameResult, kOk);
    EXPECT_EQ(wstrName, u"alpha");
    EXPECT_EQ(iBlobResult, kOk);
    // The messages are compared by their bytes, since the reply is a different message with equal
    // content.
    EXPECT_EQ(MsgBytes(blob.m_hData), MsgBytes(m_Blob.m_hData));

    // The other typed forms follow the same pattern; a value that does not
    // fit the type comes back as the command's refusal.
    ConfigHelper more(&m_Host, &iCreate);
    EXPECT_EQ(more.GetConfig(kPort, &usPort, &iShortResult), kOk);
    EXPECT_EQ(more.GetConfig(kLimit, &llLimit, &iLongResult), kOk);
    int16_t sLimit = 5;
    int32_t iTooBig = 1;
    // The kOk here says that the request was queued. Whether the value fits shows after Submit, in
    // iTooBig, and sLimit then keeps its 5.
    EXPECT_EQ(more.GetConfig(kName, &sLimit, &iTooBig), kOk);
    EXPECT_EQ(more.Submit(), kOk);
    EXPECT_EQ(usPort, 8080);
    EXPECT_EQ(llLimit, 4000000000LL);
    EXPECT_EQ(iShortResult, kOk);
    EXPECT_EQ(iLongResult, kOk);
    EXPECT_EQ(iTooBig, kRefused);  // "alpha" is no number
    EXPECT_EQ(sLimit, 5);
}

TEST_F(ConfigHelperTest, OneSetAmongGetsMakesAChangeBatch) {
    Serve();
    int32_t iCreate = 0;
    ConfigHelper helper(&m_Host, &iCreate);
    int32_t iPort = 0, iPortResult = 1, iSetResult = 1, iBlobSetResult = 1;
    ORVA_DataHandleWrapper newBlob;
    CreateMsg(newBlob, 0x616);
    EXPECT_EQ(helper.GetConfig(kPort, &iPort, &iPortResult), kOk);
    EXPECT_EQ(helper.SetConfig(kName, u"beta", &iSetResult), kOk);
    // A single set is enough to turn the whole batch, the get before it included, into a change
    // request.
    EXPECT_FALSE(helper.IsReadOnly());
    EXPECT_EQ(helper.SetConfig(kBlob, newBlob, &iBlobSetResult), kOk);
    EXPECT_EQ(helper.Submit(), kOk);
    EXPECT_EQ(Calls(0x2011), 0u);
    EXPECT_EQ(Calls(0x2012), 1u);
    EXPECT_EQ(iSetResult, kOk);
    EXPECT_EQ(iBlobSetResult, kOk);
    // The get is still answered although it travelled in the change batch.
    EXPECT_EQ(iPort, 8080);
    // Two values changed, but the batch raises one event.
    EXPECT_EQ(m_Host.Events().TotalReceived(), 1u);

    std::u16string wstrNewBlob;
    ASSERT_TRUE(EncodeDataHandle(newBlob, wstrNewBlob));
    // Group 1, value 1 is ORVA_CFG_NAME and group 2, value 0 is ORVA_CFG_BLOB. Comparing the full
    // text also shows that the other values were written back unchanged.
    m_vecLive[1].vecValues[1].second = "beta";
    m_vecLive[2].vecValues[0].second = std::string(wstrNewBlob.begin(), wstrNewBlob.end());
    EXPECT_EQ(ReadDecrypted(m_Dir / "system_config.cfg"), StoreText(m_vecLive));
}

TEST_F(ConfigHelperTest, RefusedCommandsLandInTheirResultVariables) {
    Serve();
    int32_t iCreate = 0;
    ConfigHelper helper(&m_Host, &iCreate);
    // The 42 has to survive, because a refused get writes its result variable but not the value.
    int32_t iUnmapped = 42, iUnmappedResult = 1;
    int32_t iMissingResult = 1;
    int32_t iFirstResult = 1, iSecondResult = 1;
    std::u16string wstrSecond = u"keep";
    EXPECT_EQ(helper.GetConfig(kUnmapped, &iUnmapped, &iUnmappedResult), kOk);
    EXPECT_EQ(helper.SetConfig(kMissing, u"x", &iMissingResult), kOk);
    // Two requests for one ID: the batch keeps the first, both see its outcome.
    EXPECT_EQ(helper.SetConfig(kName, u"first", &iFirstResult), kOk);
    EXPECT_EQ(helper.GetConfig(kName, &wstrSecond, &iSecondResult), kOk);
    // Counts requests, not distinct IDs: the two for kName both count although the batch holds one
    // command for them.
    EXPECT_EQ(helper.RequestCount(), 4u);
    // Submit reports on the call as a whole, so it returns kOk even though two of the commands
    // were refused.
    EXPECT_EQ(helper.Submit(), kOk);

    EXPECT_EQ(iUnmappedResult, kNotMapped);
    EXPECT_EQ(iUnmapped, 42);
    EXPECT_EQ(iMissingResult, kFail);
    EXPECT_EQ(iFirstResult, kOk);
    EXPECT_EQ(iSecondResult, kOk);
    EXPECT_EQ(wstrSecond, u"first");  // the set command's own value
}

TEST_F(ConfigHelperTest, EmptySubmitDependsOnTheStore) {
    struct Case {
        const char* pszName;
        bool bReady;
        int32_t iExpected;
    };
    for (const Case& c : {Case{"ready store", true, kOk}, Case{"store not ready", false, kFail}}) {
        SCOPED_TRACE(c.pszName);
        // Removes the store left by the previous case; otherwise the second one would find it and
        // be ready.
        std::filesystem::remove(m_Dir / "system_config.cfg");
        CSysConfigHandler::ResetWorkFolderForTest();
        Serve(c.bReady);
        int32_t iCreate = 0;
        ConfigHelper helper(&m_Host, &iCreate);
        // The host and its counters live through both cases, so the call is measured as a
        // difference. Both cases add one: an empty batch is sent as 0x2011, and it is the reply
        // that tells whether the store is ready.
        const uint64_t ullBefore = Calls(0x2011);
        EXPECT_EQ(helper.Submit(), c.iExpected);
        EXPECT_EQ(Calls(0x2011), ullBefore + 1);
    }
}

TEST_F(ConfigHelperTest, FailedHostCallWritesNoVariable) {
    int32_t iCreate = 0;
    int32_t iValue = 3, iResult = 1;
    {
        SCOPED_TRACE("no host");
        ConfigHelper helper(nullptr, &iCreate);
        // Neither construction nor queueing needs a host; the lack of one shows up first in
        // Submit.
        EXPECT_EQ(iCreate, kOk);
        EXPECT_EQ(helper.GetConfig(kPort, &iValue, &iResult), kOk);
        EXPECT_EQ(helper.Submit(), static_cast<int32_t>(0xE0FF000D));
    }
    {
        SCOPED_TRACE("host without the repository");
        ConfigHelper helper(&m_Host, &iCreate);
        EXPECT_EQ(helper.SetConfig(kPort, u"1", &iResult), kOk);
        // The same code as without a host: in both cases there was no repository to call.
        EXPECT_EQ(helper.Submit(), static_cast<int32_t>(0xE0FF000D));
        EXPECT_EQ(m_Host.NullReleaseCount(), 1u);  // the null obtain was released too
    }
    {
        SCOPED_TRACE("repository without manager 2");
        CConfigRepository repository(&m_Host);
        ASSERT_EQ(m_Host.RegisterInterface(5, 51, &repository), kOk);
        ConfigHelper helper(&m_Host, &iCreate);
        EXPECT_EQ(helper.GetConfig(kPort, &iValue, &iResult), kOk);
        // Here the repository is reached and refuses the batch itself, hence kFail and not
        // 0xE0FF000D.
        EXPECT_EQ(helper.Submit(), kFail);
        // The repository is local to this block, so it has to be withdrawn before the block ends.
        EXPECT_EQ(m_Host.UnregisterInterface(5, 51), kOk);
    }
    // The variables are shared by the three blocks, so one check at the end covers them all: when
    // the call as a whole fails, the result variables are not written either.
    EXPECT_EQ(iValue, 3);
    EXPECT_EQ(iResult, 1);
    EXPECT_EQ(m_Host.OutstandingTotal(), 0u);
}

// A reply without the request's command gives 0xE0FF0007 to its variable.
TEST_F(ConfigHelperTest, ReplyWithoutTheCommand) {
    // Reports success but leaves the output as it got it, so the helper finds no answer to its
    // commands.
    auto spSilent = std::make_shared<CFunctionInterface>(5, 51, [](uint32_t, void*, void*) { return kOk; });
    ASSERT_EQ(m_Host.RegisterInterface(5, 51, spSilent), kOk);
    int32_t iCreate = 0;
    ConfigHelper helper(&m_Host, &iCreate);
    int32_t iValue = 3, iResult = 1, iSetResult = 1;
    EXPECT_EQ(helper.GetConfig(kPort, &iValue, &iResult), kOk);
    EXPECT_EQ(helper.SetConfig(kName, u"x", &iSetResult), kOk);
    EXPECT_EQ(helper.SetConfig(kName + 1, u"y", nullptr), kOk);  // no variable: nothing written
    EXPECT_EQ(helper.Submit(), kOk);
    EXPECT_EQ(iResult, kRefused);
    EXPECT_EQ(iSetResult, kRefused);
    EXPECT_EQ(iValue, 3);
}

TEST_F(ConfigHelperTest, TakesTheHostCurrentAtConstruction) {
    Serve();
    IPluginHost* pPrevious = PluginGlobals().pHost;
    PluginGlobals().pHost = &m_Host;
    int32_t iCreate = 0;
    ConfigHelper helper(&iCreate);
    // The previous host is put back before anything is queued or sent. Submit can therefore
    // succeed only through the host the helper took at construction.
    PluginGlobals().pHost = pPrevious;
    int32_t iPort = 0, iResult = 1;
    EXPECT_EQ(helper.GetConfig(kPort, &iPort, &iResult), kOk);
    EXPECT_EQ(helper.Submit(), kOk);
    EXPECT_EQ(iPort, 8080);

    // A null value pointer is refused at once by GetConfig itself, not later through the result
    // variable.
    EXPECT_EQ(helper.GetConfig(kPort, static_cast<int32_t*>(nullptr), &iResult), kRefused);
    ConfigHelper detached(nullptr);  // the creation code is optional
    EXPECT_EQ(detached.RequestCount(), 0u);
}

} // namespace
