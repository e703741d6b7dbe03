// Tests of CConfigRepository: the manager table, batch routing with change
// events, import and export fan-outs, broadcasts and the backup-or-restore
// step at registration, against a fake host and fake managers.
#include "repository/ConfigRepository.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "FakePluginHost.h"
#include "LogCapture.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "OsFault.h"
#include "OsFile.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "module/ConfigRepositoryIds.h"

namespace {

// Source name expected in the log records of the repository; every expected Rec in these tests
// carries it together with level 5.
const char16_t kSource[] = u"ConfigRepository";
constexpr int32_t kOk = 0x20FF0000;
// The one manager result that makes the repository post an event, and then only for 0x2012 and
// 0x2013 with an output message present.
constexpr int32_t kChanged = 0x20160004;
// The literal is too large for int32_t and so has an unsigned type. The cast makes it comparable
// with the signed result of CallFunc, and inside the braced case tables such a value would not
// compile without it, as narrowing is an error there.
constexpr int32_t kFail = static_cast<int32_t>(0xE0FF0001);

// The event sink (3, 31): keeps a copy of every event it receives.
class FakeEventSink : public FakeManager {
public:
    // The hook captures this, so the sink must stay at one address for as long as it can be
    // called. The fixture keeps it as a plain member, and the mutex member rules out copying and
    // moving.
    FakeEventSink() : FakeManager(3, 31) {
        SetHook([this](uint32_t nFuncID, void* pInput, void*) {
            auto* pRecord = static_cast<ORVA_ConfigChangedEvent*>(pInput);
            Event event;
            event.nFuncID = nFuncID;
            event.uiEventID = pRecord->uiEventID;
            // Kept only to compare identities later; this plain copy of the handle holds no share
            // of the message.
            event.hPosted = pRecord->hData;
            // Tests read the event after CallFunc has returned, when the poster may already have
            // let go of its message. The share taken here keeps the contents readable until the
            // Event is destroyed.
            ORVA_Msg_ShareDataHandle(pRecord->hData, &event.keep.m_hData);
            bool bZero = true;
            // Both reserved areas are folded into one flag, so a single nonzero byte anywhere in
            // them turns bPaddingZero false.
            for (uint8_t b : pRecord->abReserved4) bZero = bZero && b == 0;
            for (uint8_t b : pRecord->abReserved32) bZero = bZero && b == 0;
            event.bPaddingZero = bZero;
            // Everything above works on locals and the caller's record, so the lock has to cover
            // only the append.
            std::lock_guard<std::mutex> lock(m_EventMutex);
            // Event can be moved but not copied, since declaring the move constructor removes the
            // copy constructor. Holding it by shared_ptr lets Events() still return a copy of the
            // vector.
            m_Events.push_back(std::make_shared<Event>(std::move(event)));
        });
    }
    struct Event {
        uint32_t nFuncID = 0;
        uint32_t uiEventID = 0;
        MsgDataHandle hPosted{};
        ORVA_DataHandleWrapper keep;  // a share of the posted message
        bool bPaddingZero = false;
        Event() = default;
        Event(Event&& other) noexcept
            : nFuncID(other.nFuncID), uiEventID(other.uiEventID), hPosted(other.hPosted),
              bPaddingZero(other.bPaddingZero) {
            // The share changes owner: the source is left with an empty handle, so two wrappers
            // never hold the same share and the temporary built in the hook cannot release what
            // the stored event still needs.
            keep.m_hData = other.keep.m_hData;
            other.keep.m_hData = MsgDataHandle{};
        }
    };
    // Returns a snapshot made under the lock. The shared pointers keep its events alive even when
    // later posts make the member vector grow.
    std::vector<std::shared_ptr<Event>> Events() {
        std::lock_guard<std::mutex> lock(m_EventMutex);
        return m_Events;
    }

private:
    std::mutex m_EventMutex;
    std::vector<std::shared_ptr<Event>> m_Events;
};

// Base of all tests here. Member order matters: the repository is built from the address of
// m_Host, so it is declared after it and destroyed before the host and the fakes. The constructor
// only makes the interfaces obtainable; a test must still register the managers it wants in the
// table.
class ConfigRepositoryTest : public ::testing::Test {
protected:
    ConfigRepositoryTest() : m_Repository(&m_Host) {
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
        m_Host.Add(5, 53, &m_Scan);
        m_Host.Add(5, 54, &m_Sys);
        m_Host.Add(5, 55, &m_Feature);
        m_Host.Add(3, 31, &m_Sink);
    }
    // Runs while all members are still alive, after every test including those that stopped at an
    // ASSERT. An interface obtained from the host and not given back on some path, failure paths
    // included, fails the test here.
    ~ConfigRepositoryTest() override { EXPECT_TRUE(m_Host.AllReleased()); }

    // Fills the table directly. Unlike the request 0x12171 through CallFunc, this does not start
    // the backup-or-restore step, so no manager is called and call counts start from zero.
    void Register(uint32_t uiManagerID, uint32_t uiModule, uint32_t uiInterface, uint32_t uiEventID) {
        ConfigManagerKey key{uiModule, uiInterface};
        m_Repository.RegisterManager(uiManagerID, &key, uiEventID);
    }
    // Manager IDs and interface IDs rise together (1, 2, 7 with 53, 54, 55), so an ascending walk
    // over the table shows up as 53, 54, 55 in the recorded calls. The gaps leave IDs such as 3
    // and 4 for the unregistered cases.
    void RegisterAll() {
        Register(1, 5, 53, 0x40016001);
        Register(2, 5, 54, 0x40016002);
        Register(7, 5, 55, 0x40016003);
    }
    static void Batch(ORVA_DataHandleWrapper& wrapper, uint32_t uiManagerID, uint32_t uiNameID = ID_GROUP_CONFIG_BATCH) {
        CreateMessage(wrapper, uiNameID);
        ORVA_Msg_PutUInt32(wrapper.m_hData, ID_DATA_CONFIG_MANAGER_ID, uiManagerID);
    }
    // The list is written as one repeated field in the order given. An empty vector yields a
    // message with no manager field at all, which is a case of its own in the fan-out test.
    static void FanOutRequest(ORVA_DataHandleWrapper& wrapper, uint32_t uiNameID, std::vector<uint32_t> vecIDs) {
        CreateMessage(wrapper, uiNameID);
        for (uint32_t uiID : vecIDs) ORVA_Msg_PutUInt32(wrapper.m_hData, ID_DATA_CONFIG_MANAGER_ID, uiID);
    }
    // The managers' keys in the order the host was asked to call them with
    // nFuncID.
    std::vector<uint32_t> InterfacesCalledWith(uint32_t nFuncID) const {
        std::vector<uint32_t> vec;
        for (const FakeCall& call : m_Host.Calls())
            if (call.nFuncID == nFuncID) vec.push_back(InterfaceKeyInterface(call.ullKey));
        return vec;
    }

    // Declared first, so it is set up before the other members and outlives them. The backup step
    // creates its folders under the current directory, and the tests look for them through this
    // object.
    TestWorkDir m_WorkDir;
    LogCapture m_Capture;
    FakePluginHost m_Host;
    FakeManager m_Scan{5, 53};
    FakeManager m_Sys{5, 54};
    FakeManager m_Feature{5, 55};
    FakeEventSink m_Sink;
    CConfigRepository m_Repository;
};

TEST_F(ConfigRepositoryTest, IdentityAndVersion) {
    EXPECT_EQ(m_Repository.GetModuleID(), 5u);
    EXPECT_EQ(m_Repository.GetInterfaceID(), 51u);
    uint32_t auiVersion[3] = {0, 0, 0};
    m_Repository.GetVersion(auiVersion);
    EXPECT_EQ(auiVersion[0], 6u);
    EXPECT_EQ(auiVersion[1], 6u);
    EXPECT_EQ(auiVersion[2], 6743u);
    // Nothing is compared: the call only has to return with a null array.
    m_Repository.GetVersion(nullptr);
}

TEST_F(ConfigRepositoryTest, UnknownFunctionsAndMissingPointersFail) {
    // With the managers registered and a valid batch for manager 2 as input, the failures below
    // can come only from the function code or the missing pointer.
    RegisterAll();
    ORVA_DataHandleWrapper input, output;
    Batch(input, 2);
    CreateMessage(output, 0);
    struct Case {
        uint32_t nFuncID;
        bool bInput;
        bool bOutput;
    };
    // Rows with both pointers present hold codes that CallFunc does not accept, among them
    // 0x21600001, which the repository sends to managers but does not answer itself. The other
    // rows take a pointer away from accepted codes. 0x2012 without output is absent because that
    // call is allowed and simply posts no event.
    const Case kCases[] = {
        {0, true, true},          {0x2002, true, true},  {0x2004, true, true},  {0x200F, true, true},
        {0x2010, true, true},     {0x2016, true, true},  {0x12170, true, true}, {0x12173, true, true},
        {0x21600001, true, true}, {0x2011, false, true}, {0x2012, false, true}, {0x2013, false, false},
        {0x2014, false, true},    {0x2014, true, false}, {0x2015, true, false}, {0x2015, false, true},
        {0x12171, false, true},   {0x12172, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "func 0x" << c.nFuncID << " input " << c.bInput << " output "
                                        << c.bOutput);
        EXPECT_EQ(m_Repository.CallFunc(c.nFuncID, c.bInput ? &input : nullptr, c.bOutput ? &output : nullptr), kFail);
    }
    // Rejection happens before any routing: neither a manager nor the event sink was called, and
    // nothing was logged.
    EXPECT_EQ(m_Host.Calls().size(), 0u);
    EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{});
}

TEST_F(ConfigRepositoryTest, BatchGoesToItsManagerWithTheSameArguments) {
    RegisterAll();
    // An arbitrary value with no meaning to the repository, to show that a manager's result is
    // passed back unchanged. The other two functions keep the fake's default answer, kOk.
    m_Sys.Answer(0x2011, 0x12345);
    for (uint32_t nFuncID : {0x2011u, 0x2012u, 0x2013u}) {
        SCOPED_TRACE(nFuncID);
        m_Host.ClearCalls();
        ORVA_DataHandleWrapper input, output;
        Batch(input, 2);
        CreateMessage(output, 0);
        int32_t iExpected = nFuncID == 0x2011 ? 0x12345 : kOk;
        EXPECT_EQ(m_Repository.CallFunc(nFuncID, &input, &output), iExpected);
        std::vector<FakeCall> vecCalls = m_Host.Calls();
        // One call in total also means that no event was posted, since the sink is reached through
        // the same host. The ASSERT protects the indexing below.
        ASSERT_EQ(vecCalls.size(), 1u);
        EXPECT_EQ(vecCalls[0].ullKey, MakeInterfaceKey(5, 54));
        EXPECT_EQ(vecCalls[0].nFuncID, nFuncID);
        // The addresses are compared, not the contents: the manager has to work on the caller's
        // own wrappers, because what it writes to the output is the caller's reply.
        EXPECT_EQ(vecCalls[0].pInput, &input);
        EXPECT_EQ(vecCalls[0].pOutput, &output);
    }
    EXPECT_EQ(m_Scan.CallCount() + m_Feature.CallCount(), 0u);
}

TEST_F(ConfigRepositoryTest, BatchRoutingFailures) {
    RegisterAll();
    // This manager is in the table but cannot be obtained, which gives 0xE0FF000D, while an ID
    // missing from the table gives kFail.
    Register(9, 5, 77, 0x40016009);  // the host has no (5, 77)
    struct Case {
        const char* pszName;
        uint32_t nFuncID;
        uint32_t uiManagerID;
        uint32_t uiNameID;
        int32_t iExpected;
        std::vector<Rec> vecRecords;
    };
    // The message name is tested before the manager is looked up. An unknown manager fails with
    // the same code for all three functions, but only 0x2012 and 0x2013 log it; the get 0x2011
    // stays silent. The logged ID is hexadecimal, so 0x1a appears as such.
    const Case kCases[] = {
        {"wrong message name", 0x2012, 2, 0x70002, static_cast<int32_t>(0xE0160008), {}},
        {"message name 0", 0x2011, 2, 0, static_cast<int32_t>(0xE0160008), {}},
        {"manager 3 never registered, get", 0x2011, 3, ID_GROUP_CONFIG_BATCH, kFail, {}},
        {"manager 3 never registered, set", 0x2012, 3, ID_GROUP_CONFIG_BATCH, kFail,
         {{5, kSource, u"in m_Managers, can't find nManagerId = 0x3"}}},
        {"manager 0x1a never registered, change", 0x2013, 0x1a, ID_GROUP_CONFIG_BATCH, kFail,
         {{5, kSource, u"in m_Managers, can't find nManagerId = 0x1a"}}},
        {"interface unavailable", 0x2012, 9, ID_GROUP_CONFIG_BATCH, static_cast<int32_t>(0xE0FF000D), {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        m_Capture.Clear();
        ORVA_DataHandleWrapper input, output;
        Batch(input, c.uiManagerID, c.uiNameID);
        CreateMessage(output, 0);
        EXPECT_EQ(m_Repository.CallFunc(c.nFuncID, &input, &output), c.iExpected);
        EXPECT_EQ(CcrRecords(m_Capture), c.vecRecords);
    }
    // A batch without manager ID is for manager 0, which is never registered.
    ORVA_DataHandleWrapper input, output;
    CreateMessage(input, ID_GROUP_CONFIG_BATCH);
    CreateMessage(output, 0);
    m_Capture.Clear();
    EXPECT_EQ(m_Repository.CallFunc(0x2012, &input, &output), kFail);
    // Zero is logged without the 0x prefix that the other IDs have.
    EXPECT_EQ(CcrRecords(m_Capture), (std::vector<Rec>{{5, kSource, u"in m_Managers, can't find nManagerId = 0"}}));
    // An empty input handle has no name.
    ORVA_DataHandleWrapper empty;
    EXPECT_EQ(m_Repository.CallFunc(0x2011, &empty, &output), static_cast<int32_t>(0xE0160008));
    // The counts are unsigned, so a sum of zero proves that each of the three managers was left
    // alone.
    EXPECT_EQ(m_Sys.CallCount() + m_Scan.CallCount() + m_Feature.CallCount(), 0u);
}

// Registration needs no host. A batch then fails as it does for an interface the host lacks, while
// a broadcast reports its own code, 0xE0FF0010, for a manager it could not obtain.
TEST_F(ConfigRepositoryTest, WithoutHostNoManagerIsReached) {
    CConfigRepository repository(nullptr);
    ConfigManagerKey key{5, 54};
    repository.RegisterManager(2, &key, 0x40016002);
    ORVA_DataHandleWrapper input, output;
    Batch(input, 2);
    CreateMessage(output, 0);
    EXPECT_EQ(repository.CallFunc(0x2012, &input, &output), static_cast<int32_t>(0xE0FF000D));
    EXPECT_EQ(repository.CallFunc(0x2003, nullptr, nullptr), static_cast<int32_t>(0xE0FF0010));
}

TEST_F(ConfigRepositoryTest, ChangeEventExactlyForChangingSetAndChangeBatches) {
    RegisterAll();
    struct Case {
        uint32_t nFuncID;
        int32_t iManagerResult;
        bool bOutput;
        size_t uiEvents;
    };
    // Three conditions must hold together: the function is 0x2012 or 0x2013, the manager answers
    // exactly kChanged, and there is an output to copy. Each row without an event breaks one of
    // them; 0x20160003, for instance, is a different result and posts nothing. The manager's
    // result is returned in every row.
    const Case kCases[] = {
        {0x2012, kChanged, true, 1}, {0x2013, kChanged, true, 1}, {0x2011, kChanged, true, 0},
        {0x2012, kOk, true, 0},      {0x2013, 0x20160003, true, 0}, {0x2012, kChanged, false, 0},
        {0x2012, kFail, true, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "func 0x" << c.nFuncID << " result 0x" << c.iManagerResult
                                        << " output " << c.bOutput);
        // The sink gathers events over all rows, so only the growth since this point belongs to
        // the current row.
        size_t uiBefore = m_Sink.Events().size();
        m_Sys.Answer(c.nFuncID, c.iManagerResult);
        // Writes a value into the reply during the call, so the event can be shown to carry what
        // the manager produced and not the message as it was before. One row passes no output,
        // hence the null check.
        m_Sys.SetHook([](uint32_t, void*, void* pOutput) {
            if (pOutput != nullptr)
                ORVA_Msg_PutUInt32(static_cast<ORVA_DataHandleWrapper*>(pOutput)->m_hData, 0x70004, 0x10001);
        });
        ORVA_DataHandleWrapper input, output;
        Batch(input, 2);
        CreateMessage(output, 0x70001);
        EXPECT_EQ(m_Repository.CallFunc(c.nFuncID, &input, c.bOutput ? &output : nullptr), c.iManagerResult);
        auto vecEvents = m_Sink.Events();
        ASSERT_EQ(vecEvents.size() - uiBefore, c.uiEvents);
        if (c.uiEvents == 1) {
            const FakeEventSink::Event& event = *vecEvents.back();
            EXPECT_EQ(event.nFuncID, 0x5E25u);
            // This is the ID given when manager 2 was registered; the batch itself carries no
            // event ID.
            EXPECT_EQ(event.uiEventID, 0x40016002u);
            EXPECT_TRUE(event.bPaddingZero);
            // The event carries a copy of the reply, not the reply itself.
            EXPECT_NE(event.hPosted.ullRef, output.m_hData.ullRef);
            EXPECT_EQ(MessageName(event.keep.m_hData), 0x70001u);
            EXPECT_EQ(UInt32Values(event.keep.m_hData, 0x70004), std::vector<uint32_t>{0x10001});
            // Adds a second value to the reply after the event was posted. If the event shared the
            // caller's message, it would now count two values; a real copy still counts one.
            ORVA_Msg_PutUInt32(output.m_hData, 0x70004, 2);
            EXPECT_EQ(FieldCount(event.keep.m_hData, 0x70004), 1u);
        }
    }
    EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{});
}

TEST_F(ConfigRepositoryTest, FailedEventPostIsLoggedAndDoesNotChangeTheResult) {
    RegisterAll();
    m_Feature.Answer(0x2012, kChanged);
    // The line break between the text and the ID is part of the logged message and has to match.
    const Rec kRecord{5, kSource, u"configuration changed event post failed. event id = \n0x40016003"};
    {
        SCOPED_TRACE("sink answers a failure");
        // 0x5E25 is the function under which the sink receives events, so this makes the post
        // itself fail after the manager has already reported its change.
        m_Sink.Answer(0x5E25, kFail);
        ORVA_DataHandleWrapper input, output;
        Batch(input, 7);
        CreateMessage(output, 0);
        EXPECT_EQ(m_Repository.CallFunc(0x2012, &input, &output), kChanged);
        EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{kRecord});
    }
    {
        SCOPED_TRACE("reply cannot be copied: nothing posted, the host not asked");
        m_Capture.Clear();
        // The sink works again, so the failure in this block can come only from the copy of the
        // reply.
        m_Sink.Answer(0x5E25, kOk);
        size_t uiSinkCalls = m_Sink.CallCount();
        uint32_t uiObtains = m_Host.GetCount();
        // The manager leaves the output wrapper without a live message.
        m_Feature.SetHook([](uint32_t, void*, void* pOutput) {
            // The batch has been carried out, but there is no live message left to copy. The
            // repository has to notice this before it asks the host for the sink.
            ORVA_Msg_DestroyDataHandle(&static_cast<ORVA_DataHandleWrapper*>(pOutput)->m_hData);
        });
        ORVA_DataHandleWrapper input, output;
        Batch(input, 7);
        CreateMessage(output, 0);
        EXPECT_EQ(m_Repository.CallFunc(0x2012, &input, &output), kChanged);
        EXPECT_EQ(m_Sink.CallCount(), uiSinkCalls);
        // A difference of 2 would mean that the sink had been obtained although there was nothing
        // to post.
        EXPECT_EQ(m_Host.GetCount() - uiObtains, 1u);  // the manager only
        EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{kRecord});
        // Without this the hook would also destroy the reply in the next block, and the refused
        // sink would no longer be the cause of the failure.
        m_Feature.SetHook(nullptr);
    }
    {
        SCOPED_TRACE("sink unavailable");
        m_Capture.Clear();
        m_Host.Refuse(3, 31);
        ORVA_DataHandleWrapper input, output;
        Batch(input, 7);
        CreateMessage(output, 0);
        EXPECT_EQ(m_Repository.CallFunc(0x2012, &input, &output), kChanged);
        EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{kRecord});
    }
}

TEST_F(ConfigRepositoryTest, ImportAndExportFanOut) {
    RegisterAll();
    struct Case {
        const char* pszName;
        uint32_t nFuncID;
        uint32_t uiNameID;
        std::vector<uint32_t> vecListed;
        int32_t iExpected;
        std::vector<uint32_t> vecReached;  // interface IDs, in call order
    };
    // The fakes answer kOk, yet a successful fan-out returns its own code, 0x20160003 for import
    // and 0x20160002 for export. For {1, 0}, manager 1 is named and 0 then stands for all, but 53
    // is still reached once. For {3, 1}, the unknown 3 settles the failure code while manager 1 is
    // still called. A wrong message name stops everything before the first call, and an empty list
    // succeeds without one.
    const Case kCases[] = {
        {"import 1 and 0: every manager once, ascending", 0x2014, 0x70010, {1, 0}, 0x20160003, {53, 54, 55}},
        {"import 0 alone", 0x2014, 0x70010, {0}, 0x20160003, {53, 54, 55}},
        {"import 0 ends the list", 0x2014, 0x70010, {0, 2, 2}, 0x20160003, {53, 54, 55}},
        {"export listed order kept", 0x2015, 0x70011, {7, 1}, 0x20160002, {55, 53}},
        {"unregistered ID: failure, known ones still imported", 0x2014, 0x70010, {3, 1},
         static_cast<int32_t>(0xE0160006), {53}},
        {"unregistered ID in export", 0x2015, 0x70011, {2, 4}, static_cast<int32_t>(0xE0160004), {54}},
        {"empty list", 0x2014, 0x70010, {}, 0x20160003, {}},
        {"import with export name", 0x2014, 0x70011, {1}, static_cast<int32_t>(0xE0160005), {}},
        {"export with import name", 0x2015, 0x70010, {1}, static_cast<int32_t>(0xE0160003), {}},
        {"export with batch name", 0x2015, 0x70001, {1}, static_cast<int32_t>(0xE0160003), {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        m_Host.ClearCalls();
        ORVA_DataHandleWrapper input, output;
        FanOutRequest(input, c.uiNameID, c.vecListed);
        CreateMessage(output, 0);
        EXPECT_EQ(m_Repository.CallFunc(c.nFuncID, &input, &output), c.iExpected);
        EXPECT_EQ(InterfacesCalledWith(c.nFuncID), c.vecReached);
        // All managers get the same request and the same reply wrapper, so each adds to one common
        // reply.
        for (const FakeCall& call : m_Host.Calls()) {
            EXPECT_EQ(call.pInput, &input);
            EXPECT_EQ(call.pOutput, &output);
        }
    }
}

TEST_F(ConfigRepositoryTest, FanOutManagerFailuresSetTheFailureCodeAndGoOn) {
    RegisterAll();
    Register(9, 5, 77, 0);  // not obtainable
    m_Scan.Answer(0x2015, kFail);
    m_Sys.Answer(0x2015, 0x20160002);
    ORVA_DataHandleWrapper input, output;
    FanOutRequest(input, 0x70011, {0});
    CreateMessage(output, 0);
    EXPECT_EQ(m_Repository.CallFunc(0x2015, &input, &output), static_cast<int32_t>(0xE0160004));
    // The first manager fails and the other two are still asked. Manager 9 leaves no trace, since
    // an interface that cannot be obtained is never called.
    EXPECT_EQ(InterfacesCalledWith(0x2015), (std::vector<uint32_t>{53, 54, 55}));

    m_Scan.Answer(0x2014, 0x20160003);
    ORVA_DataHandleWrapper importInput;
    // The export above had two causes for its failure. Here manager 9 is the only one listed,
    // which proves that an unobtainable interface is enough by itself.
    FanOutRequest(importInput, 0x70010, {9});
    EXPECT_EQ(m_Repository.CallFunc(0x2014, &importInput, &output), static_cast<int32_t>(0xE0160006));
}

TEST_F(ConfigRepositoryTest, BroadcastResults) {
    struct Case {
        const char* pszName;
        int32_t iScan, iSys, iFeature;
        bool bRefuseSys;
        int32_t iExpected;
    };
    const int32_t kNotMine = static_cast<int32_t>(0xE016000E);
    const int32_t kFailA = static_cast<int32_t>(0x8000AAAA);
    const int32_t kFailB = static_cast<int32_t>(0x8000BBBB);
    const int32_t kFailC = static_cast<int32_t>(0x8000CCCC);
    // Managers answer in the order scan, sys, feature, and the last real failure wins: kFailA,
    // kOk, kFailB gives kFailB. kNotMine neither counts as a failure nor clears an earlier one,
    // and a success such as 0x20160001 is reported as plain kOk. An unobtainable interface counts
    // as a failure at its place in the order, so a failure from the later feature manager replaces
    // 0xE0FF0010.
    const Case kCases[] = {
        {"all succeed", kOk, 0x20160001, kOk, false, kOk},
        {"not this domain is ignored", kNotMine, kNotMine, kOk, false, kOk},
        {"a failure is kept past a later not-this-domain", kFailA, kNotMine, kOk, false, kFailA},
        {"a later failure overwrites", kFailA, kOk, kFailB, false, kFailB},
        {"unobtainable interface", kOk, kOk, kOk, true, static_cast<int32_t>(0xE0FF0010)},
        {"a later failure overwrites unobtainable", kOk, kOk, kFailC, true, kFailC},
    };
    RegisterAll();
    for (uint32_t nFuncID : {0x2003u, 0x200Du, 0x200Eu}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.pszName << ", func " << nFuncID);
            // A new host and repository for each case: the unobtainable manager is modelled by not
            // adding it, and the recorded calls start empty.
            FakePluginHost host;
            host.Add(5, 53, &m_Scan);
            host.Add(5, 55, &m_Feature);
            if (!c.bRefuseSys) host.Add(5, 54, &m_Sys);
            CConfigRepository repository(&host);
            // Registered as 7, 1, 2 on purpose. The calls must still come in ascending manager ID,
            // which shows that the order of registration has no influence.
            for (uint32_t uiID : {7u, 1u, 2u}) {
                ConfigManagerKey key{5, uiID == 1 ? 53u : uiID == 2 ? 54u : 55u};
                repository.RegisterManager(uiID, &key, 0);
            }
            m_Scan.Answer(nFuncID, c.iScan);
            m_Sys.Answer(nFuncID, c.iSys);
            m_Feature.Answer(nFuncID, c.iFeature);
            // Broadcasts pass their pointers on without reading a manager ID from them, so plain
            // structures serve here and only their addresses are compared.
            ORVA_CommandRequest request{};
            ORVA_CommandReply reply{};
            EXPECT_EQ(repository.CallFunc(nFuncID, &request, &reply), c.iExpected);
            std::vector<FakeCall> vecCalls = host.Calls();
            std::vector<uint32_t> vecOrder;
            for (const FakeCall& call : vecCalls) {
                vecOrder.push_back(InterfaceKeyInterface(call.ullKey));
                EXPECT_EQ(call.nFuncID, nFuncID);
                EXPECT_EQ(call.pInput, &request);
                EXPECT_EQ(call.pOutput, &reply);
            }
            std::vector<uint32_t> vecExpected = {53, 54, 55};
            if (c.bRefuseSys) vecExpected = {53, 55};
            EXPECT_EQ(vecOrder, vecExpected);
            EXPECT_TRUE(host.AllReleased());
        }
    }
    CConfigRepository empty(&m_Host);
    // With no manager registered there is nothing to fail, so the result is success; null pointers
    // are accepted for broadcasts.
    EXPECT_EQ(empty.CallFunc(0x2003, nullptr, nullptr), kOk);
}

TEST_F(ConfigRepositoryTest, RegisterReplacesAndWithdrawNeedsTheSameKey) {
    Register(2, 5, 54, 0x40016002);
    // The same ID with another key and event ID: the entry is replaced as a whole, not added
    // beside the first or rejected.
    Register(2, 5, 53, 0x40016099);
    ConfigManagerKey key;
    ASSERT_TRUE(m_Repository.FindManager(2, key));
    EXPECT_EQ(key.uiInterfaceID, 53u);

    ConfigManagerKey firstKey{5, 54};
    // The key of the replaced registration no longer matches, so a late withdrawal by the previous
    // owner cannot remove the present one.
    m_Repository.UnregisterManager(2, &firstKey, 0x40016002);
    EXPECT_TRUE(m_Repository.FindManager(2, key));
    // The interface ID matches but the module ID does not; both parts of the key have to agree.
    ConfigManagerKey otherModule{6, 53};
    m_Repository.UnregisterManager(2, &otherModule, 0);
    EXPECT_TRUE(m_Repository.FindManager(2, key));
    // Null keys are ignored in both directions. The list below still holds 2, so nothing was
    // withdrawn, and lacks 3, so nothing was added.
    m_Repository.UnregisterManager(2, nullptr, 0);
    m_Repository.RegisterManager(3, nullptr, 0);
    EXPECT_EQ(m_Repository.ManagerIDs(), std::vector<uint32_t>{2});

    // The replaced event ID is the one posted.
    m_Scan.Answer(0x2013, kChanged);
    ORVA_DataHandleWrapper input, output;
    Batch(input, 2);
    CreateMessage(output, 0);
    EXPECT_EQ(m_Repository.CallFunc(0x2013, &input, &output), kChanged);
    ASSERT_EQ(m_Sink.Events().size(), 1u);
    EXPECT_EQ(m_Sink.Events()[0]->uiEventID, 0x40016099u);

    ConfigManagerKey secondKey{5, 53};
    // The event ID passed is 0 although 0x40016099 was registered: withdrawal compares only the
    // key.
    m_Repository.UnregisterManager(2, &secondKey, 0);
    EXPECT_FALSE(m_Repository.FindManager(2, key));
    EXPECT_TRUE(m_Repository.ManagerIDs().empty());
}

// Registration messages as the plug-in's entry points write them (every
// field a signed 32-bit value).
void RegistrationMessage(ORVA_DataHandleWrapper& wrapper, uint32_t uiEventID, uint32_t uiManagerID, uint32_t uiModule,
                         uint32_t uiInterface) {
    // Registration and withdrawal requests are accepted under message name 0; what they mean lies
    // in the four fields.
    CreateMessage(wrapper, 0);
    ORVA_Msg_PutInt32(wrapper.m_hData, ID_DATA_CONFIG_EVENT_ID, static_cast<int32_t>(uiEventID));
    ORVA_Msg_PutInt32(wrapper.m_hData, ID_DATA_CONFIG_MANAGER_ID, static_cast<int32_t>(uiManagerID));
    ORVA_Msg_PutInt32(wrapper.m_hData, ID_DATA_MODULE_ID, static_cast<int32_t>(uiModule));
    ORVA_Msg_PutInt32(wrapper.m_hData, ID_DATA_INTERFACE_ID, static_cast<int32_t>(uiInterface));
}

TEST_F(ConfigRepositoryTest, RegistrationRequestsThroughCallFunc) {
    m_Sys.Answer(0x21600001, 0x20160001);
    m_Sys.Answer(0x2015, 0x20160002);
    ORVA_DataHandleWrapper registration;
    RegistrationMessage(registration, 0x40016002, 2, 5, 54);
    // The result is that of the backup step, not of the table change. The manager reports ready
    // with 0x20160001, is asked to export, and its answer to 0x2015 comes back.
    EXPECT_EQ(m_Repository.CallFunc(0x12171, &registration, nullptr), 0x20160002);
    ConfigManagerKey key;
    ASSERT_TRUE(m_Repository.FindManager(2, key));
    EXPECT_EQ(key.uiModuleID, 5u);
    EXPECT_EQ(key.uiInterfaceID, 54u);

    // Unsigned fields are read the same way.
    ORVA_DataHandleWrapper unsignedRegistration;
    CreateMessage(unsignedRegistration, 0);
    ORVA_Msg_PutUInt32(unsignedRegistration.m_hData, ID_DATA_CONFIG_EVENT_ID, 0x40016001);
    ORVA_Msg_PutUInt32(unsignedRegistration.m_hData, ID_DATA_CONFIG_MANAGER_ID, 1);
    ORVA_Msg_PutUInt32(unsignedRegistration.m_hData, ID_DATA_MODULE_ID, 5);
    ORVA_Msg_PutUInt32(unsignedRegistration.m_hData, ID_DATA_INTERFACE_ID, 53);
    // (5, 53) answers the default, unlike (5, 54): the backup went to the
    // manager the unsigned fields name.
    EXPECT_EQ(m_Repository.CallFunc(0x12171, &unsignedRegistration, nullptr), kOk);
    ASSERT_TRUE(m_Repository.FindManager(1, key));
    EXPECT_EQ(key.uiInterfaceID, 53u);

    ORVA_DataHandleWrapper wrongKey;
    RegistrationMessage(wrongKey, 0, 2, 5, 53);
    // A withdrawal that matches nothing still answers kOk, so a caller cannot tell from the result
    // whether an entry was removed; only the table shows it.
    EXPECT_EQ(m_Repository.CallFunc(0x12172, &wrongKey, nullptr), kOk);
    EXPECT_TRUE(m_Repository.FindManager(2, key));
    ORVA_DataHandleWrapper withdrawal;
    RegistrationMessage(withdrawal, 0, 2, 5, 54);
    EXPECT_EQ(m_Repository.CallFunc(0x12172, &withdrawal, nullptr), kOk);
    EXPECT_FALSE(m_Repository.FindManager(2, key));
    EXPECT_EQ(m_Repository.ManagerIDs(), std::vector<uint32_t>{1});
}

// Adds to the base fixture the expected backup paths and a record of the last import or export
// request that the sys manager received. Tests set the manager's readiness answer and the state of
// the folders, register it through RegisterSys and compare the result, the calls and m_Seen.
class BackupOrRestoreTest : public ConfigRepositoryTest {
protected:
    BackupOrRestoreTest() {
        std::u16string wstrWorkDir;
        EXPECT_TRUE(OsGetCurrentDirectory(wstrWorkDir));
        m_wstrRoot = wstrWorkDir + u"\\backup";
        // The subfolder is named after the module ID, 5, and not after manager 2 or interface 54.
        m_wstrFolder = m_wstrRoot + u"\\5";
        // The manager keeps what each import or export request carried.
        m_Sys.SetHook([this](uint32_t nFuncID, void* pInput, void* pOutput) {
            // The readiness query 0x21600001 arrives with null pointers, so the casts and reads
            // below must be kept away from it.
            if (nFuncID != 0x2014 && nFuncID != 0x2015) return;
            MsgDataHandle hRequest = static_cast<ORVA_DataHandleWrapper*>(pInput)->m_hData;
            m_Seen.uiName = MessageName(hRequest);
            m_Seen.wstrFolder = WStringValue(hRequest, ID_DATA_CONFIG_FOLDER_PATH);
            m_Seen.vecManager = UInt32Values(hRequest, ID_DATA_CONFIG_MANAGER_ID);
            m_Seen.vecScope = Int32Values(hRequest, ID_DATA_CONFIG_SCOPE);
            m_Seen.vecMode = Int32Values(hRequest, ID_DATA_CONFIG_IMPORT_MODE);
            MsgDataHandle hReply = static_cast<ORVA_DataHandleWrapper*>(pOutput)->m_hData;
            m_Seen.uiReplyName = MessageName(hReply);
        });
    }
    // Goes through CallFunc because the backup-or-restore step belongs to the request 0x12171;
    // Register() of the base class would skip it.
    int32_t RegisterSys() {
        ORVA_DataHandleWrapper registration;
        RegistrationMessage(registration, 0x40016002, 2, 5, 54);
        return m_Repository.CallFunc(0x12171, &registration, nullptr);
    }
    bool IsFolder(const std::filesystem::path& p) { return std::filesystem::is_directory(p); }

    struct Seen {
        uint32_t uiName = 0;
        std::u16string wstrFolder;
        std::vector<uint32_t> vecManager;
        std::vector<int32_t> vecScope, vecMode;
        // Starts at a value that no test expects. The reply name should be 0, so a zero here would
        // let the check pass even if the hook had never run.
        uint32_t uiReplyName = 0xFFFFFFFF;
    } m_Seen;
    std::u16string m_wstrRoot;
    std::u16string m_wstrFolder;
};

TEST_F(BackupOrRestoreTest, CleanFolderNotReadyHasNoRecoveryItem) {
    m_Sys.Answer(0x21600001, static_cast<int32_t>(0xE0160001));
    EXPECT_EQ(RegisterSys(), static_cast<int32_t>(0xE016000B));
    EXPECT_TRUE(IsFolder(m_WorkDir / "backup" / "5"));
    // The backup folder did not exist and was created by this step, so it cannot hold a backup.
    // The manager is asked whether it is ready and no import follows.
    EXPECT_EQ(m_Sys.Funcs(), std::vector<uint32_t>{0x21600001});
    std::vector<FakeCall> vecCalls = m_Sys.Calls();
    EXPECT_EQ(vecCalls[0].pInput, nullptr);
    EXPECT_EQ(vecCalls[0].pOutput, nullptr);
    // The IDs are logged in hexadecimal: 0x36 is interface 54.
    EXPECT_EQ(CcrRecords(m_Capture),
              (std::vector<Rec>{{5, kSource, u"do not have any recovery item. moudle id= 0x5 interface id= 0x36"}}));
    // Registered all the same.
    ConfigManagerKey key;
    EXPECT_TRUE(m_Repository.FindManager(2, key));
}

TEST_F(BackupOrRestoreTest, ReadyManagerExportsIntoItsBackupFolder) {
    m_Sys.Answer(0x21600001, 0x20160001);
    m_Sys.Answer(0x2015, 0x20160002);
    // The order of the two passes matters: the first starts without a folder and creates it, and
    // the second finds it. A ready manager exports both times, so an existing backup is written
    // again and not imported.
    for (bool bFolderExisted : {false, true}) {
        SCOPED_TRACE(bFolderExisted ? "backup folder existed" : "clean folder");
        m_Sys.AnswerDefault(kOk);
        EXPECT_EQ(RegisterSys(), 0x20160002);
        EXPECT_TRUE(IsFolder(m_WorkDir / "backup" / "5"));
        EXPECT_EQ(m_Seen.uiName, 0x70011u);
        EXPECT_EQ(m_Seen.wstrFolder, m_wstrFolder);
        EXPECT_EQ(m_Seen.vecManager, std::vector<uint32_t>{2});
        // An export request carries one scope field with value 0 and no import mode. For an import
        // it is the reverse, so the two requests differ in more than their names.
        EXPECT_EQ(m_Seen.vecScope, std::vector<int32_t>{0});
        EXPECT_EQ(m_Seen.vecMode, std::vector<int32_t>{});
        EXPECT_EQ(m_Seen.uiReplyName, 0u);
    }
    EXPECT_EQ(m_Sys.Funcs(), (std::vector<uint32_t>{0x21600001, 0x2015, 0x21600001, 0x2015}));
    EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{});
}

TEST_F(BackupOrRestoreTest, NotReadyWithExistingBackupImportsFromIt) {
    // An empty folder is enough: the step goes by whether the folder was there beforehand, not by
    // its contents.
    std::filesystem::create_directories(m_WorkDir / "backup" / "5");
    m_Sys.Answer(0x21600001, static_cast<int32_t>(0xE0160001));
    m_Sys.Answer(0x2014, 0x20160003);
    EXPECT_EQ(RegisterSys(), 0x20160003);
    EXPECT_EQ(m_Sys.Funcs(), (std::vector<uint32_t>{0x21600001, 0x2014}));
    EXPECT_EQ(m_Seen.uiName, 0x70010u);
    EXPECT_EQ(m_Seen.wstrFolder, m_wstrFolder);
    EXPECT_EQ(m_Seen.vecManager, std::vector<uint32_t>{2});
    EXPECT_EQ(m_Seen.vecMode, std::vector<int32_t>{0});
    EXPECT_EQ(m_Seen.vecScope, std::vector<int32_t>{});
    EXPECT_EQ(m_Seen.uiReplyName, 0u);
    EXPECT_EQ(CcrRecords(m_Capture), std::vector<Rec>{});
}

TEST_F(BackupOrRestoreTest, RootExistingButManagerFolderNewHasNoRecoveryItem) {
    // The root alone does not count as a backup. The manager's own subfolder is still created
    // anew, which leads to the same result as a clean start. kFail serves as a not-ready answer
    // just like 0xE0160001.
    std::filesystem::create_directory(m_WorkDir / "backup");
    m_Sys.Answer(0x21600001, kFail);
    EXPECT_EQ(RegisterSys(), static_cast<int32_t>(0xE016000B));
    EXPECT_TRUE(IsFolder(m_WorkDir / "backup" / "5"));
}

TEST_F(BackupOrRestoreTest, FolderCreationFailures) {
    {
        SCOPED_TRACE("root cannot be created: nothing asked of the manager");
        // Every directory creation fails while this object lives. Without a root the step ends at
        // once, before the readiness query.
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) { return eOp == OsOp::CreateDirectory ? 13u : 0u; });
        EXPECT_EQ(RegisterSys(), static_cast<int32_t>(0xE016000A));
        EXPECT_EQ(m_Sys.CallCount(), 0u);
        EXPECT_EQ(CcrRecords(m_Capture),
                  (std::vector<Rec>{{5, kSource, u"can not create backup folder, path=" + m_wstrRoot}}));
    }
    m_Capture.Clear();
    {
        SCOPED_TRACE("manager folder cannot be created: the step goes on");
        // Must come before the fault is set, so that the root exists and only the creation of the
        // subfolder can fail.
        std::filesystem::create_directory(m_WorkDir / "backup");
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) { return eOp == OsOp::CreateDirectory ? 13u : 0u; });
        m_Sys.Answer(0x21600001, kFail);
        m_Sys.Answer(0x2014, 0x20160003);
        // A folder that could not be created is logged but not treated as newly made, so the
        // not-ready manager is asked to import and its answer is returned, instead of 0xE016000B.
        EXPECT_EQ(RegisterSys(), 0x20160003);
        EXPECT_EQ(m_Sys.Funcs(), (std::vector<uint32_t>{0x21600001, 0x2014}));
        EXPECT_EQ(CcrRecords(m_Capture),
                  (std::vector<Rec>{{5, kSource, u"can not create backup folder, path=" + m_wstrFolder}}));
    }
}

TEST_F(BackupOrRestoreTest, UnobtainableManagerIsRegisteredButNotBackedUp) {
    m_Host.Refuse(5, 54);
    EXPECT_EQ(RegisterSys(), static_cast<int32_t>(0xE0FF0010));
    // The interface is obtained before any folder is touched, so a refused manager leaves nothing
    // on disk. The table entry is made regardless of how the step ends.
    EXPECT_FALSE(std::filesystem::exists(m_WorkDir / "backup"));
    ConfigManagerKey key;
    EXPECT_TRUE(m_Repository.FindManager(2, key));
}

} // namespace
