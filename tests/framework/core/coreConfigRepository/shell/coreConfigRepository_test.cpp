// Tests of the plug-in's entry points and lifecycle: the built
// libcoreConfigRepository.so loaded and driven by the host framework, with
// fake domain managers registered in the host under (5, 53) to (5, 55).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "FakePluginHost.h"
#include "FunctionInterface.h"
#include "LogCapture.h"
#include "ORVA_Context.h"
#include "PluginHost.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "module/ConfigRepositoryIds.h"

namespace {

// Source name carried by the entry and exit traces that the tests compare.
const char16_t kSource[] = u"coreConfigRepository";
// Result codes are signed: those with the top bit set, such as 0xE0FF0001, are negative and mean
// failure, so some checks below just test for a value of at least 0.
constexpr int32_t kOk = 0x20FF0000;
constexpr int32_t kFail = static_cast<int32_t>(0xE0FF0001);
// Aims injected faults and call counts at the repository interface, (5, 51).
constexpr uint64_t kRepositoryKey = MakeInterfaceKey(5, 51);
// One entry is enough for Initialize to succeed; without the file it returns kFail.
const char kMapping[] = "<map><item id=\"1\">General\\ORVA_CFG_IMPORT_MODE</item></map>";

// The announcement and withdrawal messages host interface (2, 21) received.
struct Announcement {
    // The lists are copies of message fields 0x2012C (function IDs), 0x207D1 (module) and 0x207D2
    // (interface), so they stay readable after the message itself is gone.
    uint32_t nFuncID;
    std::vector<int32_t> vecFunctions, vecModule, vecInterface;
};

// Sets up the host and three fake managers but does not load the plug-in. A test calls Load first,
// then either runs the whole lifecycle with Start and Stop or drives single steps to check the
// states in between.
class PluginLifecycleTest : public ::testing::Test {
protected:
    PluginLifecycleTest() {
        // Level 2 is the level of the entry and exit traces, so they are captured along with
        // anything more severe.
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
        // Default script for each manager: it reports ready to 0x21600001 and accepts the export
        // call 0x2015. Tests that need another path override an answer later.
        for (FakeManager* pManager : {&m_Scan, &m_Sys, &m_Feature}) {
            pManager->Answer(0x21600001, 0x20160001);
            pManager->Answer(0x2015, 0x20160002);
        }
        EXPECT_EQ(m_Host.RegisterInterface(5, 53, &m_Scan), kOk);
        EXPECT_EQ(m_Host.RegisterInterface(5, 54, &m_Sys), kOk);
        EXPECT_EQ(m_Host.RegisterInterface(5, 55, &m_Feature), kOk);
    }
    ~PluginLifecycleTest() override {
        // Unloading comes before the check because the plug-in may still hold host objects while
        // it is loaded. A nonzero total afterwards means something was not given back.
        m_Host.UnloadPlugin();
        EXPECT_EQ(m_Host.OutstandingTotal(), 0u);
    }

    // The mapping is written before the plug-in is loaded, since Initialize needs it. A failed
    // ASSERT here returns from this helper only, not from the calling test.
    void Load(bool bWithMapping = true) {
        if (bWithMapping) TestWorkDir::WriteBytes(m_WorkDir / "id_mapping.xml", kMapping);
        ASSERT_EQ(m_Host.LoadPlugin(CCR_PLUGIN_PATH), kOk) << m_Host.LoadError();
    }
    // Gives direct access to the entry points, for arguments and call orders that a test wants to
    // pass without going through the host's own methods.
    const PluginExports& Exports() const { return m_Host.Library().Exports(); }

    // Replaces the host's command registry with a recorder of announcements.
    void RecordAnnouncements() {
        // The callback captures the fixture, so the recorder must not be called once the fixture
        // is gone. It answers kOk, which lets the plug-in carry on as if the registry had accepted
        // the message.
        auto spRecorder = std::make_shared<CFunctionInterface>(2, 21, [this](uint32_t nFuncID, void* pInput, void*) {
            MsgDataHandle hMsg = static_cast<ORVA_DataHandleWrapper*>(pInput)->m_hData;
            // Guards the list against announcements arriving on another thread; the tests read it
            // without the lock, after the call that sends them has returned.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Announcements.push_back(Announcement{nFuncID, Int32Values(hMsg, 0x2012C), Int32Values(hMsg, 0x207D1),
                                                   Int32Values(hMsg, 0x207D2)});
            return kOk;
        });
        ASSERT_EQ(m_Host.RegisterInterface(2, 21, spRecorder), kOk);
    }

    TestWorkDir m_WorkDir;
    LogCapture m_Capture;
    // The numbers are the module and interface IDs under which the constructor registers them. In
    // batches the managers are addressed differently: as 1, 2 and 7 in this order.
    FakeManager m_Scan{5, 53};
    FakeManager m_Sys{5, 54};
    FakeManager m_Feature{5, 55};
    CPluginHost m_Host;  // after the managers: destroyed before them
    std::mutex m_Mutex;
    std::vector<Announcement> m_Announcements;
};

TEST_F(PluginLifecycleTest, ExportsExactlyTheEntryPoints) {
    Load();
    const char* const kExported[] = {
        "Plugin_Interface_Initialize",       "Plugin_Interface_PostInitialize", "Plugin_Interface_PreUninitialize",
        "Plugin_Interface_Uninitialize",     "Plugin_Interface_OnNotify",       "Plugin_Interface_QueryInterface",
        "Plugin_Interface_Release",          "Plugin_Interface_GetModuleID",    "Plugin_Interface_GetModuleVersion",
        "Plugin_Interface_CallFunc",
    };
    for (const char* pszName : kExported) {
        SCOPED_TRACE(pszName);
        EXPECT_NE(m_Host.Library().Symbol(pszName), nullptr);
    }
    // Internal functions and classes stay inside the library.
    const char* const kInternal[] = {
        "OrvaGetModuleID",
        "PluginGlobals",
        "_Z13PluginGlobalsv",
        "_Z15OrvaGetModuleIDv",
        "_Z29OrvaConfigMappingResetForTestv",
        "_ZN17CConfigRepository8CallFuncEjPvS0_",
        "_ZN15OrvaConfigIdMap8InstanceERKNSt7__cxx1112basic_stringIDsSt11char_traitsIDsESaIDsEEE",
        "_ZN10CLogRecordlsEPKDs",
    };
    for (const char* pszName : kInternal) {
        SCOPED_TRACE(pszName);
        EXPECT_EQ(m_Host.Library().Symbol(pszName), nullptr);
    }
}

TEST_F(PluginLifecycleTest, StartAndStopRunTheStatesInOrder) {
    Load();
    PluginLifecycleReport start;
    EXPECT_EQ(m_Host.Start(&start), kOk);
    ASSERT_EQ(start.Steps.size(), 3u);
    // Initialize reports success with 0x20160001, not with kOk, so a plain comparison with kOk
    // would reject a good start.
    EXPECT_EQ(start.ResultOf(EPluginStep::Initialize), 0x20160001);
    EXPECT_EQ(start.ResultOf(EPluginStep::PostInitialize), kOk);
    EXPECT_EQ(start.ResultOf(EPluginStep::RegisterManagers), kOk);
    // The registry lists the IDs in ascending order, whereas the announcement itself begins with
    // 0x2012; AnnouncementMessages checks the order as sent.
    EXPECT_EQ(m_Host.Commands().AnnouncedFunctions(MakeInterfaceKey(5, 52)),
              (std::vector<uint32_t>{0x2003, 0x200D, 0x200E, 0x2011, 0x2012, 0x2013, 0x2014, 0x2015}));
    // Each manager was asked whether it is ready, then exported.
    for (FakeManager* pManager : {&m_Scan, &m_Sys, &m_Feature})
        EXPECT_EQ(pManager->Funcs(), (std::vector<uint32_t>{0x21600001, 0x2015}));

    // Stopping mirrors the start: the managers are withdrawn first, then the commands, and the
    // objects go last.
    PluginLifecycleReport stop;
    EXPECT_EQ(m_Host.Stop(&stop), kOk);
    ASSERT_EQ(stop.Steps.size(), 3u);
    EXPECT_EQ(stop.ResultOf(EPluginStep::UnregisterManagers), kOk);
    EXPECT_EQ(stop.ResultOf(EPluginStep::PreUninitialize), kOk);
    EXPECT_EQ(stop.ResultOf(EPluginStep::Uninitialize), kOk);
    // The broadcasts stay announced: only the five batch functions go.
    EXPECT_EQ(m_Host.Commands().AnnouncedFunctions(MakeInterfaceKey(5, 52)),
              (std::vector<uint32_t>{0x2003, 0x200D, 0x200E}));
    // The range takes in one ID on either side of 51 to 55, and after Uninitialize none of them
    // may still yield an object.
    for (uint32_t uiID = 50; uiID <= 56; ++uiID) EXPECT_EQ(Exports().pfnQueryInterface(uiID), nullptr) << uiID;

    std::vector<Rec> vecTraces;
    for (const Rec& rec : CcrRecords(m_Capture, kSource)) vecTraces.push_back(rec);
    // Six calls give twelve records, an entry and an exit for each. The lifecycle functions repeat
    // their name on entry and leave the exit text empty, while OnNotify logs the ID and the
    // result. 0x12171 registers the managers and 0x12172 withdraws them.
    EXPECT_EQ(vecTraces, (std::vector<Rec>{
                             {2, kSource, u"==> Plugin_Interface_Initialize,Plugin_Interface_Initialize"},
                             {2, kSource, u"<== Plugin_Interface_Initialize,"},
                             {2, kSource, u"==> Plugin_Interface_PostInitialize,Plugin_Interface_PostInitialize"},
                             {2, kSource, u"<== Plugin_Interface_PostInitialize,"},
                             {2, kSource, u"==> Plugin_Interface_OnNotify,uiNotifyID = 0x12171"},
                             {2, kSource, u"<== Plugin_Interface_OnNotify,eError = 0x20ff0000"},
                             {2, kSource, u"==> Plugin_Interface_OnNotify,uiNotifyID = 0x12172"},
                             {2, kSource, u"<== Plugin_Interface_OnNotify,eError = 0x20ff0000"},
                             {2, kSource, u"==> Plugin_Interface_PreUninitialize,Plugin_Interface_PreUninitialize"},
                             {2, kSource, u"<== Plugin_Interface_PreUninitialize,"},
                             {2, kSource, u"==> Plugin_Interface_Uninitialize,Plugin_Interface_Uninitialize"},
                             {2, kSource, u"<== Plugin_Interface_Uninitialize,"},
                         }));
    // A level above 2 hides the traces.
    m_Capture.Clear();
    m_Capture.SetLevel(LOG_MODULE_CCR, 3);
    // This notification is acknowledged even though the plug-in has been uninitialized; what
    // changes is that the level now drops both of its traces.
    EXPECT_EQ(Exports().pfnOnNotify(0x100B, nullptr, nullptr), 0x60FF0013);
    EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{});
}

TEST_F(PluginLifecycleTest, AnnouncementMessages) {
    Load();
    // The recorder must be in place before the first step that announces, or the real registry
    // would take the message.
    RecordAnnouncements();
    EXPECT_EQ(m_Host.PostInitialize(), kFail);  // before Initialize: nothing sent
    EXPECT_EQ(m_Host.PreUninitialize(), kFail);
    EXPECT_TRUE(m_Announcements.empty());
    EXPECT_EQ(m_Host.Initialize(), 0x20160001);
    EXPECT_EQ(m_Host.PostInitialize(), kOk);
    EXPECT_EQ(m_Host.PreUninitialize(), kOk);
    // Exactly two messages, although four calls were made: the two that came before Initialize
    // sent nothing.
    ASSERT_EQ(m_Announcements.size(), 2u);
    EXPECT_EQ(m_Announcements[0].nFuncID, 0x3713u);
    EXPECT_EQ(m_Announcements[0].vecFunctions,
              (std::vector<int32_t>{0x2012, 0x2011, 0x2013, 0x2014, 0x2015, 0x200D, 0x200E, 0x2003}));
    EXPECT_EQ(m_Announcements[1].nFuncID, 0x3714u);
    // The withdrawal repeats the first five IDs in the same order and leaves out 0x200D, 0x200E
    // and 0x2003, which is why those stay listed after a stop.
    EXPECT_EQ(m_Announcements[1].vecFunctions, (std::vector<int32_t>{0x2012, 0x2011, 0x2013, 0x2014, 0x2015}));
    for (const Announcement& a : m_Announcements) {
        EXPECT_EQ(a.vecModule, std::vector<int32_t>{5});
        EXPECT_EQ(a.vecInterface, std::vector<int32_t>{52});
    }
    // The registry unavailable: no record, 0xE0FF0001.
    m_Host.Faults().RefuseInterface(MakeInterfaceKey(2, 21));
    m_Capture.Clear();
    EXPECT_EQ(m_Host.PostInitialize(), kFail);
    EXPECT_EQ(m_Host.PreUninitialize(), kFail);
    // Both calls failed, yet nothing above trace level may be logged.
    for (const Rec& rec : CcrRecords(m_Capture)) EXPECT_EQ(rec.uiLevel, 2u);
    // The registry's own answer is the result.
    m_Host.Faults().Clear();
    // A code the plug-in would not produce on its own here, so finding it in the result proves
    // that the registry's answer is passed through unchanged.
    m_Host.Faults().FailCall(MakeInterfaceKey(2, 21), 0x3713, static_cast<int32_t>(0xE0FF0099));
    EXPECT_EQ(m_Host.PostInitialize(), static_cast<int32_t>(0xE0FF0099));
}

TEST_F(PluginLifecycleTest, WithoutMappingOnlyTheRepositoryExists) {
    Load(false);
    // Initialize fails, but the repository has been created by then and stays obtainable. The
    // command handler and the three managers' interfaces do not exist.
    EXPECT_EQ(m_Host.Initialize(), kFail);
    ICommonPluginInterface* pRepository = Exports().pfnQueryInterface(51);
    ASSERT_NE(pRepository, nullptr);
    EXPECT_EQ(pRepository->GetInterfaceID(), 51u);
    for (uint32_t uiID = 52; uiID <= 55; ++uiID) EXPECT_EQ(Exports().pfnQueryInterface(uiID), nullptr) << uiID;
    // Only the traces: no record of the failed load.
    EXPECT_EQ(CcrRecords(m_Capture),
              (std::vector<Rec>{{2, kSource, u"==> Plugin_Interface_Initialize,Plugin_Interface_Initialize"},
                                {2, kSource, u"<== Plugin_Interface_Initialize,"}}));
    // Uninitialize must work after a failed Initialize too, since it is what removes the leftover
    // repository.
    EXPECT_EQ(m_Host.Uninitialize(), kOk);
    EXPECT_EQ(Exports().pfnQueryInterface(51), nullptr);
}

TEST_F(PluginLifecycleTest, QueryInterfaceAndIdentityExports) {
    Load();
    // Nothing is handed out before Initialize, not even for the valid IDs 51 to 55.
    for (uint32_t uiID : {0u, 50u, 51u, 52u, 53u, 54u, 55u, 56u}) EXPECT_EQ(Exports().pfnQueryInterface(uiID), nullptr);
    ASSERT_EQ(m_Host.Initialize(), 0x20160001);
    ICommonPluginInterface* pRepository = Exports().pfnQueryInterface(51);
    ICommonPluginInterface* pHandler = Exports().pfnQueryInterface(52);
    ASSERT_NE(pRepository, nullptr);
    ASSERT_NE(pHandler, nullptr);
    EXPECT_EQ(pRepository->GetInterfaceID(), 51u);
    EXPECT_EQ(pHandler->GetInterfaceID(), 52u);
    EXPECT_EQ(pHandler->GetModuleID(), 5u);
    ICommonPluginInterface* pScanOption = Exports().pfnQueryInterface(53);
    ASSERT_NE(pScanOption, nullptr);
    EXPECT_EQ(pScanOption->GetInterfaceID(), 53u);
    EXPECT_EQ(pScanOption->GetModuleID(), 5u);
    ICommonPluginInterface* pSysConfig = Exports().pfnQueryInterface(54);
    ASSERT_NE(pSysConfig, nullptr);
    EXPECT_EQ(pSysConfig->GetInterfaceID(), 54u);
    ICommonPluginInterface* pFeature = Exports().pfnQueryInterface(55);
    ASSERT_NE(pFeature, nullptr);
    EXPECT_EQ(pFeature->GetInterfaceID(), 55u);
    EXPECT_EQ(pFeature->GetModuleID(), 5u);
    // The IDs just outside the range and the largest possible value must give null.
    for (uint32_t uiID : {50u, 56u, 0xFFFFFFFFu}) EXPECT_EQ(Exports().pfnQueryInterface(uiID), nullptr) << uiID;

    EXPECT_EQ(Exports().pfnGetModuleID(), 5u);
    uint32_t auiVersion[3] = {0, 0, 0};
    Exports().pfnGetModuleVersion(auiVersion);
    EXPECT_EQ(std::vector<uint32_t>(auiVersion, auiVersion + 3), (std::vector<uint32_t>{6, 6, 6743}));
    // A null array must be tolerated; the check is simply that the call returns.
    Exports().pfnGetModuleVersion(nullptr);
    uint32_t auiObjectVersion[3] = {0, 0, 0};
    pRepository->GetVersion(auiObjectVersion);
    EXPECT_EQ(std::vector<uint32_t>(auiObjectVersion, auiObjectVersion + 3), (std::vector<uint32_t>{6, 6, 6743}));
    // Release does not destroy anything: the same repository pointer is returned afterwards.
    Exports().pfnRelease();
    EXPECT_EQ(Exports().pfnQueryInterface(51), pRepository);

    // A null object is refused before any dispatch. With a real one, the function ID decides:
    // 0x2003 succeeds even though no manager is registered yet, and 0x9999 is unknown.
    EXPECT_EQ(Exports().pfnCallFunc(nullptr, 0x2003, nullptr, nullptr), kFail);
    EXPECT_EQ(Exports().pfnCallFunc(pRepository, 0x2003, nullptr, nullptr), kOk);  // empty broadcast
    EXPECT_EQ(Exports().pfnCallFunc(pRepository, 0x9999, nullptr, nullptr), kFail);
}

TEST_F(PluginLifecycleTest, AcknowledgedAndUnknownNotifications) {
    Load();
    ASSERT_EQ(m_Host.Initialize(), 0x20160001);
    struct Case {
        uint32_t uiNotifyID;
        int32_t iExpected;
        std::u16string wstrIn;
        std::u16string wstrOut;
    };
    // Four IDs are acknowledged with 0x60FF0013, a positive value and so not a failure. The others
    // test the gaps: 0x100A lies between accepted IDs and 0x12173 is one past the manager
    // notifications. Zero is logged as plain 0, without the 0x prefix.
    const Case kCases[] = {
        {0x1008, 0x60FF0013, u"uiNotifyID = 0x1008", u"eError = 0x60ff0013"},
        {0x1009, 0x60FF0013, u"uiNotifyID = 0x1009", u"eError = 0x60ff0013"},
        {0x100B, 0x60FF0013, u"uiNotifyID = 0x100b", u"eError = 0x60ff0013"},
        {0x1015, 0x60FF0013, u"uiNotifyID = 0x1015", u"eError = 0x60ff0013"},
        {0x100A, static_cast<int32_t>(0xE0FF0002), u"uiNotifyID = 0x100a", u"eError = 0xe0ff0002"},
        {0, static_cast<int32_t>(0xE0FF0002), u"uiNotifyID = 0", u"eError = 0xe0ff0002"},
        {0x12173, static_cast<int32_t>(0xE0FF0002), u"uiNotifyID = 0x12173", u"eError = 0xe0ff0002"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(Printable(c.wstrIn));
        m_Capture.Clear();
        ORVA_DataHandleWrapper reply;
        CreateMessage(reply, 0);
        // The same message serves as input and output, so a write through either parameter would
        // show in the length check.
        EXPECT_EQ(Exports().pfnOnNotify(c.uiNotifyID, &reply, &reply), c.iExpected);
        EXPECT_EQ(CcrRecords(m_Capture), (std::vector<Rec>{{2, kSource, u"==> Plugin_Interface_OnNotify," + c.wstrIn},
                                                           {2, kSource, u"<== Plugin_Interface_OnNotify," + c.wstrOut}}));
        uint32_t uiBytes = 0, uiEmpty = 0;
        ORVA_Msg_GetDataLen(reply.m_hData, &uiBytes);
        // The reply is measured against a second fresh message, so the test does not have to
        // assume that an empty message has length 0.
        ORVA_DataHandleWrapper empty;
        CreateMessage(empty, 0);
        ORVA_Msg_GetDataLen(empty.m_hData, &uiEmpty);
        EXPECT_EQ(uiBytes, uiEmpty);  // nothing written into the reply
    }
}

TEST_F(PluginLifecycleTest, ComponentUpdateNotification) {
    Load();
    ASSERT_EQ(m_Host.Initialize(), 0x20160001);
    m_Capture.Clear();
    // Without input the helper logs its own error at level 5, between the entry and exit traces,
    // and its failure becomes the notification's result.
    EXPECT_EQ(Exports().pfnOnNotify(0x1014, nullptr, nullptr), kFail);
    EXPECT_EQ(CcrRecords(m_Capture),
              (std::vector<Rec>{{2, kSource, u"==> Plugin_Interface_OnNotify,uiNotifyID = 0x1014"},
                                {5, u"ComponentUpdateHelper", u"ComponentUpdateHelper::doUpdate pInputParam==NULL"},
                                {2, kSource, u"<== Plugin_Interface_OnNotify,eError = 0xe0ff0001"}}));
    ORVA_DataHandleWrapper arg;
    CreateMessage(arg, 0);
    // An empty message is enough; only the missing parameter is an error.
    EXPECT_EQ(m_Host.Notify(0x1014, &arg, nullptr), kOk);
}

TEST_F(PluginLifecycleTest, ModuleInformationReply) {
    Load();
    // Initialize is not called in this test: the module information is available as soon as the
    // library is loaded.
    ORVA_DataHandleWrapper reply;
    CreateMessage(reply, 0);
    EXPECT_EQ(m_Host.Notify(0x100D, nullptr, &reply), kOk);
    EXPECT_EQ(FieldCount(reply.m_hData, 0x10018), 1u);
    ORVA_DataHandleWrapper info;
    CreateMessage(info, 0);
    // The details are a message nested in the reply, and it carries its field ID, 0x10018, as its
    // own name.
    ASSERT_GE(ORVA_Msg_ReadDataAt(reply.m_hData, 0x10018, 0, &info.m_hData), 0);
    EXPECT_EQ(MessageName(info.m_hData), 0x10018u);
    // Each field is stored with a type, so bSigned selects the matching reader. The 64-bit llValue
    // can hold either kind before it is narrowed.
    struct Field {
        uint32_t uiFieldID;
        bool bSigned;
        int64_t llValue;
    };
    // Field 1 equals the module ID, and fields 2, 3 and 5 equal the version 6, 6, 6743 that the
    // identity exports report.
    const Field kFields[] = {{0x20001, false, 0}, {1, false, 5}, {2, false, 6}, {3, false, 6},
                             {4, false, 0},       {5, false, 6743}, {6, true, 3}, {7, true, 1}};
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.uiFieldID);
        if (f.bSigned)
            EXPECT_EQ(Int32Values(info.m_hData, f.uiFieldID), std::vector<int32_t>{static_cast<int32_t>(f.llValue)});
        else
            EXPECT_EQ(UInt32Values(info.m_hData, f.uiFieldID), std::vector<uint32_t>{static_cast<uint32_t>(f.llValue)});
    }
    EXPECT_EQ(Exports().pfnOnNotify(0x100D, nullptr, nullptr), kFail);
    // Unlike the other replies, this wrapper never goes through CreateMessage, so there is no
    // message to write into.
    ORVA_DataHandleWrapper emptyHandle;  // a reply that cannot take the message
    EXPECT_EQ(Exports().pfnOnNotify(0x100D, nullptr, &emptyHandle), kFail);
}

TEST_F(PluginLifecycleTest, DescriptorListReply) {
    Load();
    ORVA_DataHandleWrapper reply;
    CreateMessage(reply, 0);
    EXPECT_EQ(m_Host.Notify(0x100C, nullptr, &reply), kOk);
    ORVA_DataHandleWrapper list;
    CreateMessage(list, 0);
    ASSERT_GE(ORVA_Msg_ReadDataAt(reply.m_hData, 0x10017, 0, &list.m_hData), 0);
    EXPECT_EQ(MessageName(list.m_hData), 0x10017u);
    EXPECT_EQ(UInt32Values(list.m_hData, 0x20001), std::vector<uint32_t>{0});
    // Field 1 holds the number of descriptors that follow.
    EXPECT_EQ(UInt32Values(list.m_hData, 1), std::vector<uint32_t>{2});
    struct Descriptor {
        int32_t iKlass, iAUID;
        uint32_t uiField7;
        int32_t iField8;
        uint32_t uiField16;
    };
    // Holds just the values that differ between the two descriptors; the loop checks the shared
    // ones directly.
    const Descriptor kDescriptors[] = {{9, 922, 5, 3, 1}, {3, 0x48040128, 0, 1, 0}};
    for (uint32_t i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const Descriptor& d = kDescriptors[i - 1];
        // Each descriptor owns a block of 30 field IDs. The first has base 30 and uses 31 to 46,
        // the second has base 60 and uses 61 to 76.
        uint32_t uiBase = 30 * i;
        EXPECT_EQ(Int32Values(list.m_hData, uiBase + 1), std::vector<int32_t>{d.iKlass});
        EXPECT_EQ(Int32Values(list.m_hData, uiBase + 2), std::vector<int32_t>{d.iAUID});
        for (uint32_t uiField = 3; uiField <= 6; ++uiField)
            EXPECT_EQ(Int32Values(list.m_hData, uiBase + uiField), std::vector<int32_t>{0}) << uiField;
        EXPECT_EQ(UInt32Values(list.m_hData, uiBase + 7), std::vector<uint32_t>{d.uiField7});
        EXPECT_EQ(Int32Values(list.m_hData, uiBase + 8), std::vector<int32_t>{d.iField8});
        // These fields must be absent altogether, whereas fields 3 to 6 must be present with the
        // value 0.
        for (uint32_t uiField = 9; uiField <= 14; ++uiField)
            EXPECT_EQ(FieldCount(list.m_hData, uiBase + uiField), 0u) << uiField;
        EXPECT_EQ(WStringValue(list.m_hData, uiBase + 15), u".\\");
        EXPECT_EQ(UInt32Values(list.m_hData, uiBase + 16), std::vector<uint32_t>{d.uiField16});
    }
    // 91 would be the first field of a third descriptor (30 * 3 + 1), so its absence shows that
    // the list ends at two.
    EXPECT_EQ(FieldCount(list.m_hData, 91), 0u);
    EXPECT_EQ(Exports().pfnOnNotify(0x100C, nullptr, nullptr), kFail);
}

TEST_F(PluginLifecycleTest, ManagerRegistrationResults) {
    Load();
    ASSERT_EQ(m_Host.Initialize(), 0x20160001);
    // Differs from the codes expected of the plug-in itself, so it shows whether the repository's
    // result was returned or replaced.
    const int32_t kRefused = static_cast<int32_t>(0xE0FF0123);
    struct Case {
        const char* pszName;
        uint32_t uiNotifyID;
        // Positions count from 1, in the order in which the notification makes its calls.
        std::vector<uint32_t> vecFailing;  // which of the three calls the host fails
        int32_t iExpected;
    };
    // On registration each position has its own error code and the last failure wins: calls 1 and
    // 3 failing gives the third code, 0xE01F0001, and 1 and 2 failing gives the second,
    // 0xE01D0001. On withdrawal the result is that of the third call, so failures of the first two
    // do not show.
    const Case kCases[] = {
        {"register, all succeed", 0x12171, {}, kOk},
        {"register, first fails", 0x12171, {1}, static_cast<int32_t>(0xE01C0001)},
        {"register, only the second fails", 0x12171, {2}, static_cast<int32_t>(0xE01D0001)},
        {"register, first and third fail", 0x12171, {1, 3}, static_cast<int32_t>(0xE01F0001)},
        {"register, first and second fail", 0x12171, {1, 2}, static_cast<int32_t>(0xE01D0001)},
        {"withdraw, the third call's result", 0x12172, {3}, kRefused},
        {"withdraw, earlier failures unused", 0x12172, {1, 2}, kOk},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Drops the rules of the previous case, which would otherwise fail calls in this one as
        // well.
        m_Host.Faults().Clear();
        for (uint32_t uiNth : c.vecFailing) m_Host.Faults().FailCall(kRepositoryKey, c.uiNotifyID, kRefused, uiNth);
        EXPECT_EQ(m_Host.Notify(c.uiNotifyID, nullptr, nullptr), c.iExpected);
        // Confirms that the notification did reach the repository, so that a result of kOk cannot
        // come from skipped calls.
        EXPECT_EQ(m_Host.CallCount(kRepositoryKey, c.uiNotifyID) > 0, true);
    }
    SCOPED_TRACE("repository interface not obtainable");
    m_Host.Faults().Clear();
    // This fails one step earlier than the cases above: there is no object to call, and both
    // notifications answer with the general failure.
    m_Host.Faults().RefuseInterface(kRepositoryKey);
    EXPECT_EQ(m_Host.Notify(0x12171, nullptr, nullptr), kFail);
    EXPECT_EQ(m_Host.Notify(0x12172, nullptr, nullptr), kFail);
}

TEST_F(PluginLifecycleTest, RegistrationReachesTheRepositoryWithTheThreeRows) {
    Load();
    ASSERT_EQ(m_Host.Initialize(), 0x20160001);
    // The managers' readiness query fails on a clean folder: no recovery item.
    m_Sys.Answer(0x21600001, kFail);
    m_Host.Faults().Clear();
    EXPECT_EQ(m_Host.Notify(0x12171, nullptr, nullptr), kOk);
    // Manager 1 created the folders and exported; manager 2 found them and,
    // not ready, imported; manager 7 exported.
    EXPECT_EQ(m_Scan.Funcs(), (std::vector<uint32_t>{0x21600001, 0x2015}));
    EXPECT_EQ(m_Sys.Funcs(), (std::vector<uint32_t>{0x21600001, 0x2014}));
    EXPECT_EQ(m_Feature.Funcs(), (std::vector<uint32_t>{0x21600001, 0x2015}));

    // A batch for each manager reaches its interface; a change is announced
    // with the manager's event ID.
    ICommonPluginInterface* pRepository = Exports().pfnQueryInterface(51);
    struct Case {
        uint32_t uiManagerID;
        FakeManager* pManager;
        uint32_t uiEventID;
    };
    // Manager IDs in a batch are not interface IDs: 1, 2 and 7 stand for interfaces 53, 54 and 55.
    const Case kCases[] = {{1, &m_Scan, 0x40016001}, {2, &m_Sys, 0x40016002}, {7, &m_Feature, 0x40016003}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.uiManagerID);
        // With this answer the repository raises an event as well as passing the result back.
        c.pManager->Answer(0x2013, 0x20160004);
        ORVA_DataHandleWrapper input, output;
        CreateMessage(input, ID_GROUP_CONFIG_BATCH);
        ORVA_Msg_PutUInt32(input.m_hData, ID_DATA_CONFIG_MANAGER_ID, c.uiManagerID);
        CreateMessage(output, 0);
        EXPECT_EQ(Exports().pfnCallFunc(pRepository, 0x2013, &input, &output), 0x20160004);
        // Pop takes the event off the queue, so the count of 0 after the loop proves that each
        // batch raised exactly one.
        std::unique_ptr<CHostEvent> spEvent = m_Host.Events().Pop();
        ASSERT_NE(spEvent, nullptr);
        EXPECT_EQ(spEvent->EventID(), c.uiEventID);
    }
    EXPECT_EQ(m_Host.Events().Count(), 0u);

    // Withdrawn: batches find no manager.
    EXPECT_EQ(m_Host.Notify(0x12172, nullptr, nullptr), kOk);
    ORVA_DataHandleWrapper input, output;
    CreateMessage(input, ID_GROUP_CONFIG_BATCH);
    // Manager 2 worked a moment ago in the loop, so the failure below comes from the withdrawal
    // and not from the ID.
    ORVA_Msg_PutUInt32(input.m_hData, ID_DATA_CONFIG_MANAGER_ID, 2);
    CreateMessage(output, 0);
    EXPECT_EQ(Exports().pfnCallFunc(pRepository, 0x2011, &input, &output), kFail);
}

TEST_F(PluginLifecycleTest, CommandsTravelHostToHandlerToRepositoryToManager) {
    Load();
    ASSERT_EQ(m_Host.Start(), kOk);
    m_Sys.Answer(0x2012, 0x20160004);
    // Writes a marker into the manager's output. Finding 0x123 later in both the reply and the
    // event shows that the output travels back through every layer.
    m_Sys.SetHook([](uint32_t nFuncID, void*, void* pOutput) {
        if (nFuncID == 0x2012)
            ORVA_Msg_PutUInt32(static_cast<ORVA_DataHandleWrapper*>(pOutput)->m_hData, 0x70004, 0x123);
    });
    ORVA_Context context{};
    // Takes nine bytes with the terminator. The context was zeroed when declared, so its remaining
    // members are defined.
    std::strcpy(context.szContextID, "00000001");
    ORVA_DataHandleWrapper batch;
    CreateMessage(batch, ID_GROUP_CONFIG_BATCH);
    ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, 2);
    MsgDataHandle hReply{};
    // Preset to a value that is not expected, so that reading 0 afterwards proves the command
    // wrote it.
    uint32_t uiReplyName = 0xFFFF;
    EXPECT_EQ(m_Host.Commands().SendCommand(0x2012, context, batch.m_hData, &hReply, &uiReplyName), 0x20160004);
    EXPECT_EQ(uiReplyName, 0u);
    EXPECT_EQ(UInt32Values(hReply, 0x70004), std::vector<uint32_t>{0x123});
    // The caller owns the reply and must destroy it before the handle variable is used for the
    // next command.
    ORVA_Msg_DestroyDataHandle(&hReply);
    std::unique_ptr<CHostEvent> spEvent = m_Host.Events().Pop();
    ASSERT_NE(spEvent, nullptr);
    EXPECT_EQ(spEvent->EventID(), 0x40016002u);
    EXPECT_EQ(UInt32Values(spEvent->Data(), 0x70004), std::vector<uint32_t>{0x123});

    // An unregistered manager: failure, and a reply with an empty message.
    ORVA_DataHandleWrapper lost;
    CreateMessage(lost, ID_GROUP_CONFIG_BATCH);
    // No manager is registered under 3; the registered ones are 1, 2 and 7.
    ORVA_Msg_PutUInt32(lost.m_hData, ID_DATA_CONFIG_MANAGER_ID, 3);
    EXPECT_EQ(m_Host.Commands().SendCommand(0x2012, context, lost.m_hData, &hReply, &uiReplyName), kFail);
    EXPECT_EQ(uiReplyName, 0u);
    // Even on failure the caller receives a live handle, which must be destroyed like a successful
    // reply.
    EXPECT_NE(hReply.ullRef, 0u);
    EXPECT_EQ(MessageName(hReply), 0u);
    ORVA_Msg_DestroyDataHandle(&hReply);

    // Broadcast 0x200D: the wrong context is refused, the right one reaches
    // every manager.
    m_Capture.Clear();
    // The context 00000001 was accepted for 0x2012 above but is refused for this broadcast, which
    // goes through with 00000003. The refusal is logged by the command handler.
    EXPECT_EQ(m_Host.Commands().SendCommand(0x200D, context, MsgDataHandle{}, nullptr), static_cast<int32_t>(0xE0160010));
    EXPECT_EQ(CcrRecords(m_Capture, u"ConfigCommandHandler"),
              (std::vector<Rec>{{5, u"ConfigCommandHandler",
                                 u"Can not handle command, cmd id=[0x200d], context id =[00000001]."}}));
    std::strcpy(context.szContextID, "00000003");
    EXPECT_EQ(m_Host.Commands().SendCommand(0x200D, context, MsgDataHandle{}, nullptr), kOk);
    // Looks at the last call because the lists already hold the readiness and export calls made
    // during Start.
    for (FakeManager* pManager : {&m_Scan, &m_Sys, &m_Feature}) EXPECT_EQ(pManager->Funcs().back(), 0x200Du);
    // Stops in the regular order while the managers still exist; the destructor then unloads the
    // library and checks for leftovers.
    EXPECT_EQ(m_Host.Stop(), kOk);
}

} // namespace
