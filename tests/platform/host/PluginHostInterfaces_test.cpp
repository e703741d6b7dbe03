// The host's interface table: routing of GetInterface, balanced obtain
// accounting, registered objects' lifetime, call delivery, the fixed slots
// and the folder query.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "FunctionInterface.h"
#include "HostTestSupport.h"
#include "TestWorkDir.h"

namespace {

using InterfacesTest = HostWithFakePlugin;

// Records the arguments of its last call.
struct CallSeen {
    uint32_t nFuncID = 0;
    void* pInput = nullptr;
    void* pOutput = nullptr;
    int iCalls = 0;
};

// Builds an object that notes each call in *pSeen and answers iResult. pSeen is captured as a
// plain pointer, so the CallSeen must outlive every call made to the object, though not the object
// itself.
std::shared_ptr<CFunctionInterface> MakeRecorder(uint32_t uiModule, uint32_t uiInterface, CallSeen* pSeen,
                                                 int32_t iResult = ORVA_S_OK) {
    return std::make_shared<CFunctionInterface>(uiModule, uiInterface,
                                                [pSeen, iResult](uint32_t nFuncID, void* pIn, void* pOut) {
                                                    pSeen->nFuncID = nFuncID;
                                                    pSeen->pInput = pIn;
                                                    pSeen->pOutput = pOut;
                                                    ++pSeen->iCalls;
                                                    return iResult;
                                                });
}

// Takes each kind of key through one obtain and one release, and checks that the accounting is
// back at zero before the next key, so a leak is reported under the row that caused it.
TEST_F(InterfacesTest, GetInterfaceRoutesEachKindOfKey) {
    CallSeen seen;
    auto spManager = MakeRecorder(7, 70, &seen);
    ASSERT_EQ(ORVA_S_OK, m_Host.RegisterInterface(7, 70, spManager));
    // Module 5 objects exist only while the plug-in is initialised.
    ICommonPluginInterface* pBefore = m_Host.GetInterface(MakeInterfaceKey(5, 52));
    EXPECT_EQ(nullptr, pBefore);
    // Null results are released too, because the host counts null obtains and null releases and
    // the end of the test compares the two.
    m_Host.ReleaseInterface(pBefore);
    ASSERT_EQ(ORVA_S_DOMAIN_READY, m_Host.Initialize());

    struct Case {
        const char* pszName;
        uint64_t ullKey;
        uint32_t uiModule;     // expected object's IDs; 0 for null
        uint32_t uiInterface;
        ICommonPluginInterface* pExact; // expected pointer when known
    };
    const Case cases[] = {
        {"command registry", HOST_KEY_COMMAND_REGISTRY, 2, 21, &m_Host.Commands()},
        {"event sink", HOST_KEY_EVENT_SINK, 3, 31, &m_Host.Events()},
        {"plug-in object", MakeInterfaceKey(5, 52), 5, 52, nullptr},
        {"plug-in has no such object", MakeInterfaceKey(5, 53), 0, 0, nullptr},
        {"registered object", MakeInterfaceKey(7, 70), 7, 70, spManager.get()},
        {"unknown key", MakeInterfaceKey(9, 90), 0, 0, nullptr},
        {"module and interface swapped", MakeInterfaceKey(70, 7), 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ICommonPluginInterface* pObject = m_Host.GetInterface(c.ullKey);
        if (c.uiModule == 0) {
            EXPECT_EQ(nullptr, pObject);
        } else {
            // Must be an ASSERT, as the next lines dereference the pointer.
            ASSERT_NE(nullptr, pObject);
            EXPECT_EQ(c.uiModule, pObject->GetModuleID());
            EXPECT_EQ(c.uiInterface, pObject->GetInterfaceID());
            // The plug-in's object lives inside the loaded library and its address is not known
            // here, so that row is checked by its IDs alone.
            if (c.pExact != nullptr) {
                EXPECT_EQ(c.pExact, pObject);
            }
            // Asked only for objects that were handed out; a null obtain leaves nothing
            // outstanding and goes into a count of its own.
            EXPECT_EQ(1u, m_Host.OutstandingObtains(c.ullKey));
        }
        m_Host.ReleaseInterface(pObject);
        EXPECT_EQ(0u, m_Host.OutstandingTotal());
    }
    // The test itself makes four null obtains, pBefore and the three rows expecting null, and
    // passes each one to ReleaseInterface.
    EXPECT_EQ(m_Host.NullObtainCount(), m_Host.NullReleaseCount());
    EXPECT_EQ(0u, m_Host.StrayReleaseCount());
}

TEST_F(InterfacesTest, ObtainsAreCountedPerKeyUntilReleased) {
    const uint64_t ullKey = HOST_KEY_COMMAND_REGISTRY;
    ICommonPluginInterface* p1 = m_Host.GetInterface(ullKey);
    // The same object is handed out again, so p1 and p2 are equal and only the count tells the two
    // obtains apart.
    ICommonPluginInterface* p2 = m_Host.GetInterface(ullKey);
    ICommonPluginInterface* pSink = m_Host.GetInterface(HOST_KEY_EVENT_SINK);
    EXPECT_EQ(2u, m_Host.OutstandingObtains(ullKey));
    // Two obtains of the registry plus one of the sink.
    EXPECT_EQ(3u, m_Host.OutstandingTotal());
    m_Host.ReleaseInterface(p1);
    EXPECT_EQ(1u, m_Host.OutstandingObtains(ullKey));
    m_Host.ReleaseInterface(p2);
    m_Host.ReleaseInterface(pSink);
    EXPECT_EQ(0u, m_Host.OutstandingTotal());
    EXPECT_EQ(2u, m_Host.ObtainCount(ullKey)); // obtains ever made stay counted

    // A release too many, or of a pointer never handed out, is a stray.
    m_Host.ReleaseInterface(p1);
    CallSeen seen;
    auto spOther = MakeRecorder(1, 1, &seen);
    m_Host.ReleaseInterface(spOther.get());
    // One stray is the third release of the registry after two obtains, the other is spOther,
    // which the host never handed out.
    EXPECT_EQ(2u, m_Host.StrayReleaseCount());
    // Strays are only counted; they must not push the outstanding count below zero, which would
    // wrap in an unsigned value.
    EXPECT_EQ(0u, m_Host.OutstandingTotal());

    // The holder pattern: a refused obtain is released as null.
    m_Host.Faults().RefuseInterface(ullKey);
    {
        PluginInterfaceClass holder(&m_Host, HOST_MODULE_COMMAND_REGISTRY, HOST_INTERFACE_COMMAND_REGISTRY);
        EXPECT_FALSE(holder.IsValid());
        EXPECT_EQ(ORVA_E_FAIL, holder.CallFunc(HOST_FUNC_ANNOUNCE_COMMANDS, nullptr, nullptr));
    }
    // Read after the inner block has closed, because the holder gives its null pointer back in its
    // destructor.
    EXPECT_EQ(1u, m_Host.NullObtainCount());
    EXPECT_EQ(1u, m_Host.NullReleaseCount());
}

TEST_F(InterfacesTest, RegistrationsReplaceShadowAndWithdraw) {
    CallSeen seenA, seenB;
    auto spA = MakeRecorder(7, 70, &seenA);
    auto spB = MakeRecorder(7, 70, &seenB);
    EXPECT_EQ(ORVA_E_FAIL, m_Host.RegisterInterface(7, 70, std::shared_ptr<ICommonPluginInterface>()));
    // The cast picks the raw pointer overload; a bare nullptr would fit the shared_ptr one equally
    // well and not compile.
    EXPECT_EQ(ORVA_E_FAIL, m_Host.RegisterInterface(7, 70, static_cast<ICommonPluginInterface*>(nullptr)));
    EXPECT_EQ(ORVA_S_OK, m_Host.RegisterInterface(7, 70, spA));
    EXPECT_EQ(ORVA_S_OK, m_Host.RegisterInterface(7, 70, spB));
    ICommonPluginInterface* p = m_Host.GetInterface(MakeInterfaceKey(7, 70));
    // The second registration under a key takes the place of the first, with no withdrawal in
    // between.
    EXPECT_EQ(spB.get(), p);
    m_Host.ReleaseInterface(p);

    // A registration under a host key shadows the host's own object.
    CallSeen seenSink;
    // A stack object registered by raw pointer, so the host must not delete it. It has to be
    // withdrawn and released before the test ends, since m_Host is a fixture member and outlives
    // it.
    CFunctionInterface fakeSink(3, 31, [&](uint32_t, void*, void*) { return ++seenSink.iCalls, ORVA_S_OK; });
    EXPECT_EQ(ORVA_S_OK, m_Host.RegisterInterface(3, 31, &fakeSink));
    p = m_Host.GetInterface(HOST_KEY_EVENT_SINK);
    EXPECT_EQ(&fakeSink, p);
    m_Host.ReleaseInterface(p);
    EXPECT_EQ(ORVA_S_OK, m_Host.UnregisterInterface(3, 31));
    p = m_Host.GetInterface(HOST_KEY_EVENT_SINK);
    // Withdrawing the registration uncovers the host's own sink again; shadowing does not remove
    // it.
    EXPECT_EQ(&m_Host.Events(), p);
    m_Host.ReleaseInterface(p);

    EXPECT_EQ(ORVA_S_OK, m_Host.UnregisterInterface(7, 70));
    // Nothing is registered under the key any more, so a second withdrawal fails instead of
    // passing silently.
    EXPECT_EQ(ORVA_E_FAIL, m_Host.UnregisterInterface(7, 70));
    EXPECT_EQ(nullptr, m_Host.GetInterface(MakeInterfaceKey(7, 70)));
}

TEST_F(InterfacesTest, UnregisteredObjectLivesUntilItsLastObtainIsReleased) {
    bool bDestroyed = false;
    // The destructor reports through the pointer, so the bool is declared before the object exists
    // and outlives it.
    struct Tracked : ICommonPluginInterface {
        bool* pbDestroyed;
        explicit Tracked(bool* pb) : pbDestroyed(pb) {}
        ~Tracked() override { *pbDestroyed = true; }
        uint32_t GetModuleID() override { return 7; }
        uint32_t GetInterfaceID() override { return 71; }
        void GetVersion(uint32_t*) override {}
        int32_t CallFunc(uint32_t, void*, void*) override { return ORVA_S_BATCH_CHANGED; }
    };
    // The shared_ptr is a temporary and the test keeps no copy, so only the host's own references
    // decide when the object dies.
    ASSERT_EQ(ORVA_S_OK, m_Host.RegisterInterface(7, 71, std::make_shared<Tracked>(&bDestroyed)));
    ICommonPluginInterface* p = m_Host.GetInterface(MakeInterfaceKey(7, 71));
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(ORVA_S_OK, m_Host.UnregisterInterface(7, 71));
    EXPECT_FALSE(bDestroyed);
    // The outstanding obtain still allows calls after the withdrawal. Tracked answers a code other
    // than plain ORVA_S_OK, which shows that the object itself was reached.
    EXPECT_EQ(ORVA_S_BATCH_CHANGED, m_Host.CallFunc(p, 0x2012, nullptr, nullptr));
    m_Host.ReleaseInterface(p);
    // Destruction happens within the last release, not at some later time.
    EXPECT_TRUE(bDestroyed);
}

TEST_F(InterfacesTest, CallFuncDeliversToTheObjectAndCountsPerKey) {
    CallSeen seen;
    // A success code other than ORVA_S_OK shows that the host passes the object's result through
    // unchanged.
    auto spManager = MakeRecorder(7, 70, &seen, ORVA_S_IMPORT_DONE);
    ASSERT_EQ(ORVA_S_OK, m_Host.RegisterInterface(7, 70, spManager));
    int iIn = 0, iOut = 0;
    PluginInterfaceClass holder(&m_Host, 7, 70);
    ASSERT_TRUE(holder.IsValid());
    EXPECT_EQ(ORVA_S_IMPORT_DONE, holder.CallFunc(0x2014, &iIn, &iOut));
    EXPECT_EQ(0x2014u, seen.nFuncID);
    EXPECT_EQ(&iIn, seen.pInput);
    EXPECT_EQ(&iOut, seen.pOutput);
    EXPECT_EQ(1u, m_Host.CallCount(MakeInterfaceKey(7, 70), 0x2014));
    // Calls are counted per function as well as per key, so a function that was not called stays
    // at 0.
    EXPECT_EQ(0u, m_Host.CallCount(MakeInterfaceKey(7, 70), 0x2015));

    // A null target is answered with a failure, not dereferenced.
    EXPECT_EQ(ORVA_E_FAIL, m_Host.CallFunc(nullptr, 0x2014, &iIn, &iOut));

    // Its exception must not get out of the host's CallFunc; the caller sees ORVA_E_FAIL in its
    // place.
    struct Throwing : ICommonPluginInterface {
        uint32_t GetModuleID() override { return 8; }
        uint32_t GetInterfaceID() override { return 80; }
        void GetVersion(uint32_t*) override {}
        int32_t CallFunc(uint32_t, void*, void*) override { throw std::runtime_error("boom"); }
    } throwing;
    // Not obtained: counted under the object's own IDs.
    EXPECT_EQ(ORVA_E_FAIL, m_Host.CallFunc(&throwing, 1, nullptr, nullptr));
    // The call is counted although it threw, under key (8, 80) made from the IDs the object
    // reports.
    EXPECT_EQ(1u, m_Host.CallCount(MakeInterfaceKey(8, 80), 1));
}

TEST_F(InterfacesTest, FixedSlotsAnswerVersionAndFailure) {
    // Goes through the interface pointer, as a plug-in does, so the calls take the virtual slots.
    IPluginHost* pHost = &m_Host;
    uint32_t auiVersion[3] = {};
    pHost->GetHostVersion(auiVersion);
    EXPECT_EQ(HOST_VERSION_MAJOR, auiVersion[0]);
    EXPECT_EQ(HOST_VERSION_MINOR, auiVersion[1]);
    EXPECT_EQ(HOST_VERSION_BUILD, auiVersion[2]);
    // There is no result to check: the call passes if a null array is tolerated.
    pHost->GetHostVersion(nullptr);
    EXPECT_EQ(ORVA_E_FAIL, pHost->Reserved4());
    EXPECT_EQ(ORVA_E_FAIL, pHost->Reserved5());
    EXPECT_EQ(ORVA_E_FAIL, pHost->Reserved6());
    EXPECT_EQ(ORVA_E_FAIL, pHost->Reserved7());
    EXPECT_EQ(ORVA_E_FAIL, pHost->Reserved8());
}

// ---- fault injection ----

TEST_F(InterfacesTest, ObtainRulesRefuseTheChosenAttempts) {
    struct Case {
        const char* pszName;
        std::vector<uint32_t> nths;  // RefuseObtain ordinals; empty = RefuseInterface
        // One entry per attempt; its length also sets how many attempts are made.
        std::vector<bool> expectObtained;
    };
    const std::vector<Case> cases = {
        {"second only", {2}, {true, false, true, true}},
        {"first and third", {1, 3}, {false, true, false, true}},
        {"always", {}, {false, false, false, false}},
    };
    const uint64_t ullKey = HOST_KEY_COMMAND_REGISTRY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Attempts before the rule do not count towards it.
        m_Host.ReleaseInterface(m_Host.GetInterface(ullKey));
        // Drops the rules of the case before, which would otherwise go on refusing attempts in
        // this one.
        m_Host.Faults().Clear();
        if (c.nths.empty()) m_Host.Faults().RefuseInterface(ullKey);
        // Ordinals start at 1, counted from when the rule is set, and a refused attempt counts for
        // the other rules too: with {1, 3}, attempts 1 and 3 are refused while 2 and 4 succeed.
        for (uint32_t uiNth : c.nths) m_Host.Faults().RefuseObtain(ullKey, uiNth);
        for (size_t i = 0; i < c.expectObtained.size(); ++i) {
            SCOPED_TRACE(i + 1);
            // Built anew in each pass, so one pass is exactly one obtain, released when the pass
            // ends.
            PluginInterfaceClass holder(&m_Host, HOST_MODULE_COMMAND_REGISTRY, HOST_INTERFACE_COMMAND_REGISTRY);
            EXPECT_EQ(c.expectObtained[i], holder.IsValid());
            // Other keys are never affected.
            PluginInterfaceClass other(&m_Host, HOST_MODULE_EVENT_SINK, HOST_INTERFACE_EVENT_SINK);
            EXPECT_TRUE(other.IsValid());
        }
    }
    m_Host.Faults().Clear();
    PluginInterfaceClass holder(&m_Host, HOST_MODULE_COMMAND_REGISTRY, HOST_INTERFACE_COMMAND_REGISTRY);
    // The last case refused every attempt, so a valid holder here shows that Clear ends such a
    // rule as well.
    EXPECT_TRUE(holder.IsValid());
}

TEST_F(InterfacesTest, CallRulesFailTheChosenCallsOfOneFunction) {
    // The registration pattern: one obtain of (5, 51), three calls of 0x12171.
    const int32_t iCode = static_cast<int32_t>(0xE0FF0007);
    struct Case {
        const char* pszName;
        std::vector<uint32_t> nths; // FailCall ordinals; {0} = every call
        std::vector<int32_t> expect;
    };
    const std::vector<Case> cases = {
        {"second registration", {2}, {ORVA_S_OK, iCode, ORVA_S_OK}},
        {"first and third", {1, 3}, {iCode, ORVA_S_OK, iCode}},
        {"every call", {0}, {iCode, iCode, iCode}},
    };
    CallSeen seen;
    ASSERT_EQ(ORVA_S_OK, m_Host.RegisterInterface(5, 51, MakeRecorder(5, 51, &seen)));
    const uint64_t ullKey = MakeInterfaceKey(5, 51);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_Host.Faults().Clear();
        for (uint32_t uiNth : c.nths) m_Host.Faults().FailCall(ullKey, HOST_NOTIFY_REGISTER_MANAGERS, iCode, uiNth);
        // One recorder serves all the cases, so its count has to start over for each.
        seen.iCalls = 0;
        // A single obtain covers all the calls of a case, which shows that the ordinals count
        // calls and not obtains.
        PluginInterfaceClass repository(&m_Host, 5, 51);
        ASSERT_TRUE(repository.IsValid());
        int iDelivered = 0;
        for (size_t i = 0; i < c.expect.size(); ++i) {
            SCOPED_TRACE(i + 1);
            int32_t iResult = repository.CallFunc(HOST_NOTIFY_REGISTER_MANAGERS, nullptr, nullptr);
            EXPECT_EQ(c.expect[i], iResult);
            if (iResult == ORVA_S_OK) ++iDelivered;
            // Another function on the same key goes through.
            EXPECT_EQ(ORVA_S_OK, repository.CallFunc(HOST_NOTIFY_UNREGISTER_MANAGERS, nullptr, nullptr));
        }
        // A failed call never reaches the object.
        EXPECT_EQ(iDelivered + static_cast<int>(c.expect.size()), seen.iCalls);
    }
}

TEST_F(InterfacesTest, FaultedCallsOfThePluginsOwnObjectAreKeyedByTheirObtainKey) {
    ASSERT_EQ(ORVA_S_OK, m_Host.Start());
    // Ordinal 1 makes this a one-time fault: the first 0x2011 is refused and the second one gets
    // through.
    m_Host.Faults().FailCall(MakeInterfaceKey(5, 52), 0x2011, ORVA_E_REFUSED, 1);
    ORVA_Context context{};
    MsgDataHandle hRequest{};
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0x70001, &hRequest));
    MsgDataHandle hReply{};
    EXPECT_EQ(ORVA_E_REFUSED, m_Host.Commands().SendCommand(0x2011, context, hRequest, &hReply));
    // The plug-in saw no request and no reply was made, so the fault took effect before the object
    // was called.
    EXPECT_EQ(0u, m_Fake.LastRequest().uiCalls);
    EXPECT_EQ(0u, hReply.ullRef);
    EXPECT_EQ(ORVA_S_OK, m_Host.Commands().SendCommand(0x2011, context, hRequest, &hReply));
    EXPECT_EQ(1u, m_Fake.LastRequest().uiCalls);
    // The successful call left a reply message that belongs to the sender, so the test destroys it
    // along with its request.
    ORVA_Msg_DestroyDataHandle(&hReply);
    ORVA_Msg_DestroyDataHandle(&hRequest);
    EXPECT_EQ(0u, m_Host.OutstandingTotal());
}

// ---- folder query ----

class PatternFolderTest : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so the old state is saved here and put back in
    // TearDown; otherwise later tests would see the last value set. The text is copied because a
    // later setenv may invalidate the pointer from getenv.
    void SetUp() override {
        const char* pszOld = std::getenv(HOST_ENV_PATTERN_DIR);
        m_bHadOld = pszOld != nullptr;
        if (m_bHadOld) m_strOld = pszOld;
    }
    void TearDown() override {
        // A variable that was not set before is removed again, not set to some value, since the
        // host treats the two states differently.
        if (m_bHadOld)
            setenv(HOST_ENV_PATTERN_DIR, m_strOld.c_str(), 1);
        else
            unsetenv(HOST_ENV_PATTERN_DIR);
    }
    // Gives the working folder that the host should answer when the variable is unset or cannot be
    // converted.
    TestWorkDir m_WorkDir;
    bool m_bHadOld = false;
    std::string m_strOld;
};

TEST_F(PatternFolderTest, AnswersTheEnvironmentOrTheWorkingFolder) {
    struct Case {
        const char* pszName;
        const char* pszEnv; // null: unset
        std::u16string wstrExpect;
    };
    // Valid UTF-8 has to arrive as UTF-16: a two-byte sequence becomes one char16_t, the four-byte
    // character a pair of them. Bytes that are not valid UTF-8, including a surrogate encoded
    // directly, make the host fall back to the working folder instead of giving a partly converted
    // path.
    const Case cases[] = {
        {"unset", nullptr, m_WorkDir.WPath()},
        {"set", "C:\\orva\\pattern\\\xC3\xA9t\xC3\xA9", u"C:\\orva\\pattern\\\u00E9t\u00E9"},
        {"set but empty", "", u""},
        {"not UTF-8", "/tmp/\xFF\xFE", m_WorkDir.WPath()},
        {"surrogate encoded in UTF-8", "\xED\xA0\x80", m_WorkDir.WPath()},
        {"four-byte character", "\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        if (c.pszEnv == nullptr)
            unsetenv(HOST_ENV_PATTERN_DIR);
        else
            setenv(HOST_ENV_PATTERN_DIR, c.pszEnv, 1);
        // A new host for each case, made after the variable is in place, so no answer from an
        // earlier case can carry over.
        CPluginHost host;
        const char16_t* pwsz = static_cast<IPluginHost&>(host).GetPatternFolder();
        // Stops the test on null, because building a u16string from a null pointer is undefined
        // behaviour.
        ASSERT_NE(nullptr, pwsz);
        EXPECT_EQ(c.wstrExpect, std::u16string(pwsz));
    }
}

TEST_F(PatternFolderTest, EarlierAnswersStayValidWhenATestChangesIt) {
    unsetenv(HOST_ENV_PATTERN_DIR);
    CPluginHost host;
    // The raw pointer is kept on purpose across the change below. Plug-ins may hold on to such an
    // answer, so the host must not reuse or free the text behind it.
    const char16_t* pwszFirst = host.GetPatternFolder();
    host.SetPatternFolder(u"D:\\delivered\\x.dat");
    const char16_t* pwszSecond = host.GetPatternFolder();
    EXPECT_EQ(std::u16string(u"D:\\delivered\\x.dat"), pwszSecond);
    // Reads through the first pointer after the folder has changed; a host with a single reused
    // buffer would show the new path here or touch freed memory.
    EXPECT_EQ(m_WorkDir.WPath(), std::u16string(pwszFirst)); // still readable, unchanged
    host.SetPatternFolderNull();
    // Null is a separate answer that a test can ask for, to see how a caller copes with it.
    EXPECT_EQ(nullptr, host.GetPatternFolder());
    host.SetPatternFolder(u"");
    // Setting a folder again ends the null answer.
    ASSERT_NE(nullptr, host.GetPatternFolder());
    EXPECT_EQ(std::u16string(), host.GetPatternFolder());
}

} // namespace
