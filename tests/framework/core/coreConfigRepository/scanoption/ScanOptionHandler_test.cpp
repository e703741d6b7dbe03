// Tests of CScanOptionHandler and CScanOptionCmdHandler driven directly: a
// handler constructed in a working folder of its own with a mapping file and
// an encrypted "scan_options.cfg", CallFunc given message wrappers and
// context records; the file decrypted and compared after every change.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "MsgTextHelpers.h"
#include "OsFault.h"
#include "ScanHandlersTestSupport.h"
#include "TestRecords.h"
#include "scanoption/ScanOptionCmdHandler.h"
#include "scanoption/ScanOptionHandler.h"
#include "scanoption/ScanOptionManager.h"
#include "store/ConfigIdMapping.h"

using namespace scanh_test;

namespace {

// Option IDs as they appear in the commands; the fixture's mapping file gives each one but
// kUnmapped a name. The values noted beside them are those of LiveTree, and several expected
// results rest on them, so an ID's name, its entry in the mapping and the tree have to change
// together.
constexpr uint32_t kDepth = 1;       // ORVA_CFG_DEPTH: global 3, P1 default 5, P1/CTX-A 7
constexpr uint32_t kLevel = 2;       // ORVA_CFG_LEVEL: global low, ""/00000002-free high, P2/CTX-A p2
constexpr uint32_t kNew = 3;         // ORVA_CFG_NEW: nowhere
constexpr uint32_t kNumber = 4;      // ORVA_CFG_NUMBER: global "12"
constexpr uint32_t kLetters = 5;     // ORVA_CFG_LETTERS: global "abc"
constexpr uint32_t kPathName = 6;    // "Group\ORVA_CFG_X": not an element name
constexpr uint32_t kBadName = 7;     // "bad]name"
constexpr uint32_t kBlob = 0x80008;  // ORVA_CFG_BLOB: global text that is not base64
constexpr uint32_t kUnmapped = 99;

// The order of the children matters. Tests reach the global defaults by index (0 is DEPTH, 1 is
// LEVEL, 4 is BLOB) and drop P2 from the root, or CTX-A from P1, with pop_back. A new default
// option belongs after BLOB, and P2 has to stay the last child of the root.
Node LiveTree() {
    return Root({Defaults({Opt("ORVA_CFG_DEPTH", "3"), Opt("ORVA_CFG_LEVEL", "low"), Opt("ORVA_CFG_NUMBER", "12"),
                           Opt("ORVA_CFG_LETTERS", "abc"), Opt("ORVA_CFG_BLOB", "%%% not base64 %%%")}),
                 Product("P1", {Defaults({Opt("ORVA_CFG_DEPTH", "5")}), Context("CTX-A", {Opt("ORVA_CFG_DEPTH", "7")})}),
                 Product("", {Context("00000002-free", {Opt("ORVA_CFG_LEVEL", "high")})}),
                 Product("P2", {Context("CTX-A", {Opt("ORVA_CFG_LEVEL", "p2")})})});
}

// Gives each test a working folder, a mapping file and a log capture of its own. The live file is
// not written here but by MakeReady, so a test can also start with a missing or damaged one.
class ScanOptionHandlerTest : public ::testing::Test {
protected:
    // m_Dir and m_Capture are built before this body runs. The process-wide state is cleared
    // first, so that neither a mapping nor a work folder left by an earlier test is used in place
    // of the mapping file written below.
    ScanOptionHandlerTest() {
        ResetProcessState();
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
        WriteMapping(m_Dir.Path(), {{kDepth, "ORVA_CFG_DEPTH"},
                                    {kLevel, "ORVA_CFG_LEVEL"},
                                    {kNew, "ORVA_CFG_NEW"},
                                    {kNumber, "ORVA_CFG_NUMBER"},
                                    {kLetters, "ORVA_CFG_LETTERS"},
                                    {kPathName, "Group\\ORVA_CFG_X"},
                                    {kBadName, "bad]name"},
                                    {kBlob, "ORVA_CFG_BLOB"}});
    }
    // Runs while m_Dir and m_Capture still exist, since members are destroyed after the
    // destructor's body. The next test then finds no state that refers to this test's folder.
    ~ScanOptionHandlerTest() override { ResetProcessState(); }

    // Clears what outlives a handler object: the option ID mapping and the handler's static work
    // folder. Tests also call it in mid-test, after dropping a handler, to act as a newly started
    // process.
    static void ResetProcessState() {
        OrvaConfigMappingResetForTest();
        CScanOptionHandler::ResetWorkFolderForTest();
    }

    std::filesystem::path LivePath() const { return m_Dir / "scan_options.cfg"; }
    // A ready handler on the live tree, written in the foreign form so that
    // every save shows.
    std::unique_ptr<CScanOptionHandler> MakeReady() {
        // The file has to be there before the handler is asked for its readiness, because a
        // missing file gives kNoStore. The check is an EXPECT since ASSERT macros work only in
        // functions returning void; a handler that is not ready is therefore still returned.
        WriteEncrypted(LivePath(), ForeignDoc(LiveTree()));
        auto sp = std::make_unique<CScanOptionHandler>();
        EXPECT_EQ(sp->CallFunc(0x21600001, nullptr, nullptr), kReady);
        return sp;
    }
    // Encodes the batch into a new input message, prepares the output and calls the handler. The
    // return value speaks for the batch as a whole (kOk, kChanged, kFail, kSaveFailed), while the
    // result of a single command has to be taken from the output through Reply.
    static int32_t Run(CScanOptionHandler& handler, const ScanBatch& batch, ORVA_DataHandleWrapper& out,
                       uint32_t nFuncID = 0x2012) {
        ORVA_DataHandleWrapper in;
        batch.Encode(in);
        CreateMsg(out, 0);
        return handler.CallFunc(nFuncID, &in, &out);
    }
    // The first text of option uiID as the handler reads it in the context
    // given, or the command's result code in hexadecimal.
    static std::string Read(CScanOptionHandler& handler, const std::string& strContext, const std::u16string& wstrProduct,
                            uint32_t uiID) {
        // Uses 0x2011 with a single get, so reading does not save the file. Failures come back as
        // text, which lets a test compare values and errors in the same way: result 0xE01C0002
        // reads as "<e01c0002>".
        ORVA_DataHandleWrapper out;
        if (Run(handler, ScanBatch(strContext, wstrProduct).GetText(uiID), out, 0x2011) != kOk) return "<batch failed>";
        Reply reply(out);
        if (reply.Result(uiID) < 0) {
            char sz[16];
            // The cast to unsigned fits %08x. Eight digits, two brackets and the terminator take
            // 11 of the 16 characters.
            std::snprintf(sz, sizeof(sz), "<%08x>", static_cast<uint32_t>(reply.Result(uiID)));
            return sz;
        }
        std::string str;
        // Cuts each UTF-16 unit down to one char, which is right for ASCII only. The option values
        // read through this helper are ASCII; other text would need a real conversion.
        for (char16_t c : reply.Text(uiID)) str += static_cast<char>(c);
        return str;
    }
    // Builds a request for 0x2014 (name 0x70010) or 0x2015 (name 0x70011) with the folder as a
    // text of explicit length. Callers add the import mode or the export scope themselves. A
    // failing ASSERT leaves only this helper, so the calling test goes on.
    static void FolderRequest(ORVA_DataHandleWrapper& request, uint32_t uiNameID, const std::filesystem::path& folder) {
        CreateMsg(request, uiNameID);
        const std::u16string wstrFolder = TestWorkDir::ToU16(folder.string());
        ASSERT_GE(ORVA_Msg_PutWString(request.m_hData, 0x7000D, wstrFolder.data(), static_cast<uint32_t>(wstrFolder.size())), 0);
    }
    // Fails every rename onto a file in the working folder.
    ScopedOsFault FailRenames() const {
        // A non-zero return makes the operation fail with that code, and zero lets it through. The
        // path argument is not looked at. The fault lasts as long as the returned object, so
        // callers keep it in a block of its own and check recovery after the block.
        return ScopedOsFault([](OsOp eOp, const std::u16string&) -> uint32_t { return eOp == OsOp::Rename ? 5u : 0u; });
    }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
};

// The unknown function numbers are sent with valid input and output messages, so kNotThisDomain
// can't be the answer to a missing argument. Several of them lie right beside handled numbers,
// such as 0x2010 before 0x2011 and 0x2016 after 0x2015.
TEST_F(ScanOptionHandlerTest, IdentityReadinessAndUnknownFunctions) {
    auto spHandler = MakeReady();
    EXPECT_EQ(spHandler->GetModuleID(), 5u);
    EXPECT_EQ(spHandler->GetInterfaceID(), 53u);
    uint32_t auiVersion[3] = {};
    spHandler->GetVersion(auiVersion);
    EXPECT_EQ(std::vector<uint32_t>(auiVersion, auiVersion + 3), (std::vector<uint32_t>{6, 6, 6743}));
    // A null version array has to be tolerated; the test passes if the call returns.
    spHandler->GetVersion(nullptr);
    ORVA_DataHandleWrapper in, out;
    CreateMsg(in, 0);
    CreateMsg(out, 0);
    for (uint32_t nFuncID : {0x200Du, 0x2010u, 0x2016u, 0x12171u, 0u})
        EXPECT_EQ(spHandler->CallFunc(nFuncID, &in, &out), kNotThisDomain) << nFuncID;
    // The handler writes no records of its own.
    EXPECT_TRUE(CcrRecords(m_Capture, u"ScanOptionHandler").empty());
}

// The live file is in the foreign form, so even a save without any change would alter its bytes.
// Comparing the raw bytes at the end therefore shows that no refused call saved.
TEST_F(ScanOptionHandlerTest, MissingInputOrOutputIsRefusedAndChangesNothing) {
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(LivePath());
    ORVA_Context context = MakeContext("00000003", u"P1");
    ORVA_DataHandleWrapper msg, out;
    CreateMsg(msg, 0x70010);
    CreateMsg(out, 0);
    struct Case {
        uint32_t nFuncID;
        void* pInput;
        void* pOutput;
    };
    // For 0x2011 to 0x2013 no case lacks the output alone, because a batch may run without one, as
    // BatchWithoutOutputStillRunsAndSaves shows. The removals, the import and the export need both
    // arguments.
    const Case kCases[] = {
        {0x2003, nullptr, &out}, {0x2003, &context, nullptr}, {0x200E, nullptr, &out}, {0x200E, &context, nullptr},
        {0x2011, nullptr, &out}, {0x2012, nullptr, nullptr}, {0x2013, nullptr, &out}, {0x2014, nullptr, &out},
        {0x2014, &msg, nullptr}, {0x2015, nullptr, &out},      {0x2015, &msg, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nFuncID);
        EXPECT_EQ(spHandler->CallFunc(c.nFuncID, c.pInput, c.pOutput), kFail);
    }
    EXPECT_EQ(RawBytes(LivePath()), strBefore);
    // The readiness query needs neither.
    EXPECT_EQ(spHandler->CallFunc(0x21600001, &msg, &out), kReady);
}

TEST_F(ScanOptionHandlerTest, LevelSelectionLooksAtTheFirstEightCharactersOnly) {
    using L = CScanOptionCmdHandler::Level;
    // Three prefixes have a level of their own and the rest falls to ProductContext, "00000003"
    // included. "00000001abc" is cut to "00000001" and gives the product defaults; "0000000" has
    // only seven characters and "0000000A" differs in the eighth, so both count as ordinary
    // contexts.
    const struct {
        const char* pszContext;
        L eLevel;
    } kCases[] = {
        {"00000000", L::GlobalDefaults},       {"00000000-anything", L::GlobalDefaults},
        {"00000001", L::ProductDefaults},      {"00000001abc", L::ProductDefaults},
        {"00000002", L::ContextWithoutProduct}, {"00000002-x", L::ContextWithoutProduct},
        {"00000003", L::ProductContext},       {"0000000", L::ProductContext},
        {"", L::ProductContext},               {"CTX-A", L::ProductContext},
        {"10000000", L::ProductContext},       {"0000000A", L::ProductContext},
    };
    for (const auto& c : kCases) EXPECT_EQ(CScanOptionCmdHandler::LevelOf(c.pszContext), c.eLevel) << c.pszContext;
}

// Add, set, get and remove at each level, the exact file after each step.
TEST_F(ScanOptionHandlerTest, EachLevelAddsSetsGetsAndRemovesItsOwnOption) {
    struct Case {
        const char* pszName;
        std::string strContext;
        std::u16string wstrProduct;
        // The container the level works on, in the tree; created by the add
        // when bCreate (appended as the last child of pszParent).
        Node& (*pfnContainer)(Node& root);
    };
    // The product is P1 even where the level ignores it. For "00000002-free" the option has to
    // land under the ProductOptions entry with the empty name, not under P1. The last two cases
    // share the context ID CTX-A and differ only in the product, which shows that the two are kept
    // apart.
    const Case kCases[] = {
        {"global defaults", "00000000", u"P1", [](Node& r) -> Node& { return r.Kid("DefaultOptions"); }},
        {"product defaults", "00000001-x", u"P1",
         [](Node& r) -> Node& { return r.Kid("ProductOptions", "P1").Kid("DefaultOptions"); }},
        {"context without product", "00000002-free", u"P1",
         [](Node& r) -> Node& { return r.Kid("ProductOptions", "").Kid("ContextOptions", "00000002-free"); }},
        {"context of the product", "CTX-A", u"P1",
         [](Node& r) -> Node& { return r.Kid("ProductOptions", "P1").Kid("ContextOptions", "CTX-A"); }},
        {"same context, other product", "CTX-A", u"P2",
         [](Node& r) -> Node& { return r.Kid("ProductOptions", "P2").Kid("ContextOptions", "CTX-A"); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Each level starts from a cleared process state and a freshly written live file, so the
        // changes of one case don't reach the next.
        ResetProcessState();
        auto spHandler = MakeReady();
        Node expected = LiveTree();

        ORVA_DataHandleWrapper out;
        // Two results are checked: kChanged says that the batch changed something and saved it,
        // kOk says that this one command succeeded.
        EXPECT_EQ(Run(*spHandler, ScanBatch(c.strContext, c.wstrProduct).Text(CFG_CMD_ADD, kNew, u"added"), out), kChanged);
        EXPECT_EQ(Reply(out).Result(kNew), kOk);
        c.pfnContainer(expected).Add(Opt("ORVA_CFG_NEW", "added"));
        // Comparing the whole decrypted document, and not just the new option, also proves that
        // the other containers kept their content and order.
        EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));

        ORVA_DataHandleWrapper setOut;
        EXPECT_EQ(Run(*spHandler, ScanBatch(c.strContext, c.wstrProduct).Text(CFG_CMD_SET, kNew, u"changed"), setOut),
                  kChanged);
        // back() is the option added above, because an add appends to the container. The set has
        // to change it in place and not add a second one.
        c.pfnContainer(expected).vecKids.back().strText = "changed";
        EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
        EXPECT_EQ(Read(*spHandler, c.strContext, c.wstrProduct, kNew), "changed");
        // A handler that loads the file again sees the same.
        spHandler.reset();
        // The first handler is already destroyed at this point. With the process state cleared as
        // well, the new handler has to take the value from the saved file.
        ResetProcessState();
        spHandler = std::make_unique<CScanOptionHandler>();
        EXPECT_EQ(Read(*spHandler, c.strContext, c.wstrProduct, kNew), "changed");

        ORVA_DataHandleWrapper removeOut;
        // The empty text plays no part in the removal: the stored value is "changed" and the
        // option still goes. A remove works by context, product and option ID.
        EXPECT_EQ(Run(*spHandler, ScanBatch(c.strContext, c.wstrProduct).Text(CFG_CMD_REMOVE, kNew, u""), removeOut),
                  kChanged);
        // The container existed before the add at each of the five levels, so removing the option
        // has to give back exactly the tree the test began with.
        EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(LiveTree()));
        EXPECT_EQ(Read(*spHandler, c.strContext, c.wstrProduct, kNew), "<e01c0002>");
    }
}

// Three kinds of gap are covered: product and context both missing (P3), a product without default
// options (P2), and a known product without the context (P1 with CTX-B). The new node goes behind
// its siblings, so P2 gets its DefaultOptions after CTX-A and not in front of it.
TEST_F(ScanOptionHandlerTest, AddCreatesMissingContainersAtTheEnd) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper out1, out2, out3;
    EXPECT_EQ(Run(*spHandler, ScanBatch("CTX-NEW", u"P3").Text(CFG_CMD_ADD, kDepth, u"9"), out1), kChanged);
    EXPECT_EQ(Run(*spHandler, ScanBatch("00000001", u"P2").Text(CFG_CMD_ADD, kDepth, u"8"), out2), kChanged);
    EXPECT_EQ(Run(*spHandler, ScanBatch("CTX-B", u"P1").Text(CFG_CMD_ADD, kLevel, u"mid"), out3), kChanged);
    Node expected = LiveTree();
    expected.Add(Product("P3", {Context("CTX-NEW", {Opt("ORVA_CFG_DEPTH", "9")})}));
    expected.Kid("ProductOptions", "P2").Add(Defaults({Opt("ORVA_CFG_DEPTH", "8")}));
    expected.Kid("ProductOptions", "P1").Add(Context("CTX-B", {Opt("ORVA_CFG_LEVEL", "mid")}));
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
}

// The lookups fall back from the context to the product defaults to the
// global defaults, each level seeing only what belongs to it.
TEST_F(ScanOptionHandlerTest, GetFallsBackThroughTheLevels) {
    auto spHandler = MakeReady();
    // CTX-A with P2 and DEPTH shows the whole way down: P2's CTX-A holds only LEVEL, P2 has no
    // default options, so the global "3" is the answer. An option found at no level gives
    // 0xE01C0002, while an ID without a mapping gives 0xE016000F. kPathName is mapped, so it ends
    // as not found and not as unmapped.
    const struct {
        const char* pszContext;
        const char16_t* pwszProduct;
        uint32_t uiID;
        const char* pszExpected;
    } kCases[] = {
        {"00000000", u"P1", kDepth, "3"},          // the global default, whatever the product
        {"00000000", u"", kLevel, "low"},
        {"00000001", u"P1", kDepth, "5"},          // the product default overrides
        {"00000001abc", u"P1", kLevel, "low"},     // not there: the global default
        {"00000001", u"P2", kDepth, "3"},
        {"00000001", u"UNKNOWN", kDepth, "3"},
        {"CTX-A", u"P1", kDepth, "7"},             // the context's own option
        {"CTX-A", u"P1", kLevel, "low"},
        {"CTX-B", u"P1", kDepth, "5"},             // another context of P1: product default
        {"CTX-A", u"P2", kDepth, "3"},             // P1's context is not P2's
        {"CTX-A", u"P2", kLevel, "p2"},
        {"00000002-free", u"P1", kLevel, "high"},  // the product does not count here
        {"00000002-free", u"", kDepth, "3"},
        {"00000002-other", u"", kLevel, "low"},
        {"00000000", u"P1", kNew, "<e01c0002>"},
        {"00000001", u"P1", kNew, "<e01c0002>"},
        {"CTX-A", u"P1", kNew, "<e01c0002>"},
        {"00000000", u"P1", kUnmapped, "<e016000f>"},
        {"CTX-A", u"P1", kPathName, "<e01c0002>"},  // a path is no element name
        {"00000001", u"P1", kBadName, "<e01c0002>"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pszContext) + " / " + std::to_string(c.uiID));
        EXPECT_EQ(Read(*spHandler, c.pszContext, c.pwszProduct, c.uiID), c.pszExpected);
    }
}

TEST_F(ScanOptionHandlerTest, GetConvertsTheTextIntoTheCommandsType) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper out;
    // Passing SetInt32 makes these gets ask for a number, and the initial 0 is only a placeholder.
    // The stored "12" becomes 12, while "abc" can't be converted and is refused for that command
    // alone; the batch still returns kOk.
    EXPECT_EQ(Run(*spHandler,
                  ScanBatch("00000000", u"").Get(kNumber, &CConfigCommand::SetInt32, 0).Get(kLetters, &CConfigCommand::SetInt32, 0),
                  out),
              kOk);
    Reply reply(out);
    EXPECT_EQ(reply.Result(kNumber), kOk);
    // Starts at 0 so that a getter which succeeds without writing the value would be noticed.
    int32_t iValue = 0;
    ASSERT_NE(reply.Command(kNumber), nullptr);
    EXPECT_GE(reply.Command(kNumber)->GetInt32(iValue), 0);
    EXPECT_EQ(iValue, 12);
    EXPECT_EQ(reply.Result(kLetters), kRefused);
}

TEST_F(ScanOptionHandlerTest, ComplexValuesAreKeptAsBase64Text) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper blob;
    MakeBlob(blob, 77);
    std::u16string wstrBase64;
    // The expected text is made from the same blob by the shared encoder, so the test checks what
    // the handler stores and not the base64 coding itself.
    ASSERT_TRUE(EncodeDataHandle(blob, wstrBase64));

    ORVA_DataHandleWrapper out;
    // The set goes to the global defaults because BLOB exists only there; a set does not create an
    // absent option.
    EXPECT_EQ(Run(*spHandler, ScanBatch("00000000", u"").Complex(CFG_CMD_SET, kBlob, blob), out), kChanged);
    Node expected = LiveTree();
    // Index 4 is ORVA_CFG_BLOB. Base64 is plain ASCII, so copying the 16-bit characters one by one
    // into a narrow string loses nothing.
    expected.Kid("DefaultOptions").vecKids[4].strText = std::string(wstrBase64.begin(), wstrBase64.end());
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));

    // Read back as a complex value from a product context (global fallback).
    ORVA_DataHandleWrapper empty, getOut;
    // The empty message gives the get its complex type. The stored value comes back in the reply,
    // not in this message.
    CreateMsg(empty, 0);
    EXPECT_EQ(Run(*spHandler, ScanBatch("CTX-A", u"P1").Complex(CFG_CMD_GET, kBlob, empty), getOut), kOk);
    Reply reply(getOut);
    EXPECT_EQ(reply.Result(kBlob), kOk);
    ORVA_DataHandleWrapper back;
    CreateMsg(back, 0);
    ASSERT_NE(reply.Command(kBlob), nullptr);
    EXPECT_GE(reply.Command(kBlob)->GetComplex(back), 0);
    // Compares the content of the messages, because the value read back is a message of its own
    // and not the one stored.
    EXPECT_EQ(MsgBytes(back.m_hData), MsgBytes(blob.m_hData));
}

TEST_F(ScanOptionHandlerTest, StoredTextThatIsNotBase64FailsOnlyThatGet) {
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(LivePath());
    ORVA_DataHandleWrapper empty, out;
    CreateMsg(empty, 0);
    // Two gets share a batch: BLOB holds "%%% not base64 %%%" and fails with kDecodeFailed, while
    // DEPTH still answers "3". One value that can't be decoded must not spoil the others, nor lead
    // to a rewrite of the file.
    EXPECT_EQ(Run(*spHandler, ScanBatch("00000000", u"").Complex(CFG_CMD_GET, kBlob, empty).GetText(kDepth), out), kOk);
    Reply reply(out);
    EXPECT_EQ(reply.Result(kBlob), kDecodeFailed);
    EXPECT_EQ(reply.Text(kDepth), u"3");
    EXPECT_EQ(RawBytes(LivePath()), strBefore);
}

// A command whose complex value cannot be handed out.
class UnreadableComplexCommand : public CConfigCommand {
public:
    UnreadableComplexCommand(int32_t iType, uint32_t uiID) : CConfigCommand(iType, uiID) {}
    // Reporting the complex type leads the command handler to GetComplex below, which fails and
    // leaves the caller's message as it was.
    int32_t GetValueType() const override { return CFG_VALUE_COMPLEX; }
    // The code has its top bit set, so the cast makes it a negative int32_t, which counts as
    // failure.
    int32_t GetComplex(ORVA_DataHandleWrapper&) override { return static_cast<int32_t>(0xE0FF0007); }
};

// A complex value that cannot be read must not replace the stored text with
// an empty one (such a command cannot travel in a message, so the command
// handler is driven directly on a store).
TEST_F(ScanOptionHandlerTest, UnreadableComplexValueWritesNothing) {
    WriteEncrypted(LivePath(), ForeignDoc(LiveTree()));
    ScanOptionManager store(m_Dir.WPath());
    store.loadFile(m_Dir.WPath());
    // An ASSERT, because the checks below would mean nothing on a store that did not load.
    ASSERT_TRUE(store.IsLoaded());
    // One context for each of the four levels. "00000002-free" holds no DEPTH, yet the set is
    // expected to give kRefused and not kNotFound, so the value has to be read before the option
    // is looked up.
    for (const char* pszContext : {"00000000", "00000001", "00000002-free", "CTX-A"}) {
        SCOPED_TRACE(pszContext);
        CScanOptionCmdHandler handler(&store, pszContext, u"P1");
        UnreadableComplexCommand set(CFG_CMD_SET, kDepth), add(CFG_CMD_ADD, kNew);
        EXPECT_EQ(handler.HandleSet(&set), kRefused);
        EXPECT_EQ(handler.HandleAdd(&add), kRefused);
        EXPECT_FALSE(handler.IsChanged());
    }
    std::vector<std::u16string> vecValues;
    // Looks into the store itself, since the commands work in memory and the file alone could not
    // show a value that was wrongly emptied there.
    EXPECT_EQ(store.getOptionValues(ScanOptionPath::GlobalDefault(u"ORVA_CFG_DEPTH"), vecValues), kOk);
    EXPECT_EQ(vecValues, (std::vector<std::u16string>{u"3"}));
    EXPECT_EQ(store.getOptionValues(ScanOptionPath::GlobalDefault(u"ORVA_CFG_NEW"), vecValues), kNotFound);
    EXPECT_EQ(ReadDecrypted(LivePath()), ForeignDoc(LiveTree()));
}

// Slots 5 and 6 do nothing and succeed; a successful change sets the flag,
// a failed one does not.
TEST_F(ScanOptionHandlerTest, CommandHandlerChangedFlag) {
    WriteEncrypted(LivePath(), ForeignDoc(LiveTree()));
    ScanOptionManager store(m_Dir.WPath());
    store.loadFile(m_Dir.WPath());
    CScanOptionCmdHandler handler(&store, "00000000", u"");
    // The two text commands differ in what they meet: DEPTH already exists in the global defaults,
    // so adding it fails and setting it succeeds. The failing one runs first, so that the flag can
    // be seen unset after it.
    CConfigCommand five(5, kDepth), six(6, kDepth), failing(CFG_CMD_ADD, kDepth), good(CFG_CMD_SET, kDepth);
    ASSERT_GE(good.SetWString(u"8"), 0);
    ASSERT_GE(failing.SetWString(u"9"), 0);
    EXPECT_EQ(handler.HandleType5(&five), kOk);
    EXPECT_EQ(handler.HandleType6(&six), kOk);
    // An add of an option that already exists gives kNotFound, the same code as a set or remove of
    // one that is absent.
    EXPECT_EQ(handler.HandleAdd(&failing), kNotFound);
    EXPECT_FALSE(handler.IsChanged());
    EXPECT_EQ(handler.HandleSet(&good), kOk);
    EXPECT_TRUE(handler.IsChanged());
    // Called by hand because no CScanOptionHandler stands around the command handler here. It
    // comes after the change and before the file is read back.
    handler.ReleaseFileLock();
    // The command handler never saves: that is the handler object's part.
    EXPECT_EQ(ReadDecrypted(LivePath()), ForeignDoc(LiveTree()));
}

TEST_F(ScanOptionHandlerTest, FailingCommandsLeaveTheFileAndTheResultAlone) {
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(LivePath());
    // Each command fails but the batch returns kOk, since nothing changed; a caller learns of the
    // failure only from the command's result. kNotMapped means that the ID has no name, while
    // kPathName and kBadName have one that can't serve as an element name and give kNotFound.
    const struct {
        const char* pszName;
        const char* pszContext;
        int32_t iType;
        uint32_t uiID;
        int32_t iExpected;
    } kCases[] = {
        {"add of an existing option", "00000000", CFG_CMD_ADD, kDepth, kNotFound},
        {"set of an absent option", "00000001", CFG_CMD_SET, kNew, kNotFound},
        {"remove of an absent option", "CTX-A", CFG_CMD_REMOVE, kNew, kNotFound},
        {"unmapped add", "00000000", CFG_CMD_ADD, kUnmapped, kNotMapped},
        {"unmapped remove", "CTX-A", CFG_CMD_REMOVE, kUnmapped, kNotMapped},
        {"path as a name", "00000000", CFG_CMD_ADD, kPathName, kNotFound},
        {"name that is not an XML name", "CTX-A", CFG_CMD_ADD, kBadName, kNotFound},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        ORVA_DataHandleWrapper out;
        EXPECT_EQ(Run(*spHandler, ScanBatch(c.pszContext, u"P1").Text(c.iType, c.uiID, u"x"), out), kOk);
        EXPECT_EQ(Reply(out).Result(c.uiID), c.iExpected);
        EXPECT_EQ(RawBytes(LivePath()), strBefore);
    }
    // Types 5 and 6 are accepted without effect.
    for (int32_t iType : {5, 6}) {
        ORVA_DataHandleWrapper out;
        // Counted as a change by the batch rule although nothing changed;
        // nothing is saved.
        EXPECT_EQ(Run(*spHandler, ScanBatch("00000000", u"").Text(iType, kDepth, u"x"), out), kChanged);
        EXPECT_EQ(Reply(out).Result(kDepth), kOk);
        EXPECT_EQ(RawBytes(LivePath()), strBefore);
    }
    // Gets, whichever function carries them, do not save either.
    for (uint32_t nFuncID : {0x2011u, 0x2012u, 0x2013u}) {
        ORVA_DataHandleWrapper out;
        EXPECT_EQ(Run(*spHandler, ScanBatch("CTX-A", u"P1").GetText(kDepth), out, nFuncID), kOk);
        EXPECT_EQ(Reply(out).Text(kDepth), u"7");
    }
    EXPECT_EQ(RawBytes(LivePath()), strBefore);

    // One good command among failing ones: applied and saved, no rollback.
    ORVA_DataHandleWrapper out;
    // The good command stands between two that fail. The failure before it must not stop the batch
    // and the one after it must not undo it, so LEVEL becomes "top" while DEPTH keeps "3".
    EXPECT_EQ(Run(*spHandler,
                  ScanBatch("00000000", u"").Text(CFG_CMD_ADD, kDepth, u"x").Text(CFG_CMD_SET, kLevel, u"top").Text(
                      CFG_CMD_ADD, kUnmapped, u"y"),
                  out),
              kChanged);
    Node expected = LiveTree();
    expected.Kid("DefaultOptions").vecKids[1].strText = "top";
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
    Reply reply(out);
    EXPECT_EQ(reply.Manager(), 1u);
    EXPECT_EQ(reply.Result(kDepth), kNotFound);
    EXPECT_EQ(reply.Result(kLevel), kOk);
    EXPECT_EQ(reply.Result(kUnmapped), kNotMapped);
}

TEST_F(ScanOptionHandlerTest, BatchWithoutOutputStillRunsAndSaves) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper in;
    ScanBatch("00000000", u"").Text(CFG_CMD_SET, kDepth, u"4").Encode(in);
    // Without an output the results of the commands are lost, and kChanged is all the caller gets.
    // The change is applied and saved as usual.
    EXPECT_EQ(spHandler->CallFunc(0x2013, &in, nullptr), kChanged);
    Node expected = LiveTree();
    expected.Kid("DefaultOptions").vecKids[0].strText = "4";
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
}

// Saving fails: the change stays in memory and is reported as 0xE01C0005;
// the next successful save writes it.
TEST_F(ScanOptionHandlerTest, FailedSaveIsReportedAndTheNextSaveWritesTheChange) {
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(LivePath());
    {
        // The block bounds the fault: two changes are made while renames fail, and the save after
        // the block works again.
        ScopedOsFault fault = FailRenames();
        ORVA_DataHandleWrapper out;
        // The batch reports the failed save while the command itself still reports kOk, because
        // the change was made in memory.
        EXPECT_EQ(Run(*spHandler, ScanBatch("00000000", u"").Text(CFG_CMD_SET, kDepth, u"4"), out), kSaveFailed);
        EXPECT_EQ(Reply(out).Result(kDepth), kOk);
        ORVA_Context context = MakeContext("00000003", u"P2");
        // The removal writes nothing into this message, but a null output would be refused with
        // kFail before the save is reached.
        ORVA_DataHandleWrapper dummy;
        CreateMsg(dummy, 0);
        EXPECT_EQ(spHandler->CallFunc(0x2003, &context, &dummy), kSaveFailed);
    }
    EXPECT_EQ(RawBytes(LivePath()), strBefore);
    // The file still holds "3", so "4" can only come from the tree in memory.
    EXPECT_EQ(Read(*spHandler, "00000000", u"", kDepth), "4");
    ORVA_DataHandleWrapper out;
    EXPECT_EQ(Run(*spHandler, ScanBatch("00000000", u"").Text(CFG_CMD_SET, kLevel, u"top"), out), kChanged);
    // Both changes made under the failing saves are in the file now.
    Node expected = LiveTree();
    expected.Kid("DefaultOptions").vecKids[0].strText = "4";
    expected.Kid("DefaultOptions").vecKids[1].strText = "top";
    // The removal of P2 also failed to save above, and it reaches the file together with the two
    // option changes.
    expected.vecKids.pop_back();  // P2
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
}

TEST_F(ScanOptionHandlerTest, RemovalOfAProductOrAContextSavesTheDocument) {
    auto spHandler = MakeReady();
    ORVA_DataHandleWrapper out;
    CreateMsg(out, 0);
    // Remembered so that the end of the test can show that the removals left the caller's output
    // message in place.
    const uint64_t ullOutBefore = out.m_hData.ullRef;

    // An unknown product: nothing to remove, the unchanged document is saved.
    ORVA_Context unknown = MakeContext("00000003", u"NOPE");
    // Removing what is not there counts as success and still saves. The file goes from the foreign
    // form to the store's own form with the same content.
    EXPECT_EQ(spHandler->CallFunc(0x2003, &unknown, &out), kOk);
    Node expected = LiveTree();
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));

    ORVA_Context context = MakeContext("CTX-A", u"P1");
    // 0x200E removes one context of one product. P1 keeps its default options, so reading CTX-A
    // afterwards falls back to "5", and the CTX-A of P2 is not touched.
    EXPECT_EQ(spHandler->CallFunc(0x200E, &context, &out), kOk);
    expected.Kid("ProductOptions", "P1").vecKids.pop_back();
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
    EXPECT_EQ(Read(*spHandler, "CTX-A", u"P1", kDepth), "5");

    ORVA_Context product = MakeContext("00000003", u"P2");
    // 0x2003 removes the product with all it holds. LEVEL for P2 and CTX-A then falls from "p2" to
    // the global "low".
    EXPECT_EQ(spHandler->CallFunc(0x2003, &product, &out), kOk);
    expected.vecKids.pop_back();
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
    EXPECT_EQ(Read(*spHandler, "CTX-A", u"P2", kLevel), "low");
    // The output is not written.
    EXPECT_EQ(out.m_hData.ullRef, ullOutBefore);

    // A record whose texts fill their fields without terminator is read up
    // to the field's end and no further.
    ORVA_Context full{};
    // The two IDs fill their fields to the last character. They match no node of the tree, so both
    // calls below succeed and leave the document as it was.
    std::memset(full.szContextID, 'C', sizeof(full.szContextID));
    // A loop and not memset, because the elements are 16 bits wide and memset would set each byte,
    // giving another character.
    for (char16_t& c : full.wszProductID) c = u'P';
    std::memset(full.szText1, 'X', sizeof(full.szText1));
    EXPECT_EQ(spHandler->CallFunc(0x200E, &full, &out), kOk);
    EXPECT_EQ(spHandler->CallFunc(0x2003, &full, &out), kOk);
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
}

// Whatever is wrong with the file, the handler exists, is not ready, refuses
// batches, exports and removals, leaves the file alone; a replace import
// makes it ready.
TEST_F(ScanOptionHandlerTest, FileThatDoesNotLoadLeavesTheHandlerNotReadyUntilAReplaceImport) {
    // The damaged contents are prepared by writing them to the live path and reading the raw bytes
    // back. The truncated case is the first 40 bytes of a valid encrypted file; the other shape
    // decrypts and parses but has the wrong root element.
    std::string strOtherShape, strTruncated;
    WriteEncrypted(LivePath(), StoreDoc(LiveTree()));
    strTruncated = RawBytes(LivePath()).substr(0, 40);
    WriteEncrypted(LivePath(), "<NotTheRoot><DefaultOptions/></NotTheRoot>");
    strOtherShape = RawBytes(LivePath());
    std::filesystem::create_directories(m_Dir / "source");
    // The source is in the foreign form, so finding the store's form in the live file later shows
    // that the handler saved it itself and did not copy the source.
    WriteEncrypted(m_Dir / "source" / "scan_options.cfg", ForeignDoc(LiveTree()));
    // bWrite tells a missing file from one with bad content. The damaged bytes are given with
    // their length, 11: three raw bytes and the eight characters of " garbage".
    const struct {
        const char* pszName;
        bool bWrite;
        std::string strBytes;
    } kCases[] = {
        {"missing", false, ""},
        {"damaged", true, std::string("\x01\x02\xff garbage", 11)},
        {"truncated", true, strTruncated},
        {"valid XML of another shape", true, strOtherShape},
        {"plain text, not encrypted", true, StoreDoc(LiveTree())},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        ResetProcessState();
        // The live file of the preceding case is removed first, so that the "missing" case would
        // hold wherever it stood in the table.
        std::filesystem::remove(LivePath());
        if (c.bWrite) TestWorkDir::WriteBytes(LivePath(), c.strBytes);
        // Built directly and not through MakeReady, which would write a good file and expect
        // readiness.
        CScanOptionHandler handler;
        EXPECT_EQ(handler.CallFunc(0x21600001, nullptr, nullptr), kNoStore);
        ORVA_DataHandleWrapper out;
        EXPECT_EQ(Run(handler, ScanBatch("00000000", u"").Text(CFG_CMD_ADD, kNew, u"x"), out), kFail);
        ORVA_DataHandleWrapper exportReq, exportOut;
        FolderRequest(exportReq, 0x70011, m_Dir / "x");
        CreateMsg(exportOut, 0);
        EXPECT_EQ(handler.CallFunc(0x2015, &exportReq, &exportOut), kFail);
        ORVA_Context context = MakeContext("00000003", u"P1");
        // exportOut serves here just as a valid output. A null one would give kFail by itself and
        // hide what is being tested.
        EXPECT_EQ(handler.CallFunc(0x2003, &context, &exportOut), kFail);
        EXPECT_EQ(handler.CallFunc(0x200E, &context, &exportOut), kFail);
        if (c.bWrite)
            EXPECT_EQ(RawBytes(LivePath()), c.strBytes);
        else
            EXPECT_FALSE(std::filesystem::exists(LivePath()));

        ORVA_DataHandleWrapper importReq, importOut;
        // The import must work on a handler without a loaded store, because it is the way out of
        // this state. Mode 0 replaces the content, and the same handler object is ready afterwards
        // without being built anew.
        FolderRequest(importReq, 0x70010, m_Dir / "source");
        ASSERT_GE(ORVA_Msg_PutInt32(importReq.m_hData, 0x70012, 0), 0);
        CreateMsg(importOut, 0);
        EXPECT_EQ(handler.CallFunc(0x2014, &importReq, &importOut), kImported);
        EXPECT_EQ(handler.CallFunc(0x21600001, nullptr, nullptr), kReady);
        EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(LiveTree()));
        EXPECT_EQ(Read(handler, "CTX-A", u"P1", kDepth), "7");
    }
}

TEST_F(ScanOptionHandlerTest, ImportReplacesOrMergesAndSaves) {
    // The source meets the live tree in three ways: a global DEPTH that clashes with "3", a new
    // context for the known P1, and the unknown product P9.
    const Node source = Root({Defaults({Opt("ORVA_CFG_DEPTH", "100")}),
                              Product("P1", {Context("CTX-Z", {Opt("ORVA_CFG_LEVEL", "z")})}),
                              Product("P9", {Context("CTX-9", {Opt("ORVA_CFG_DEPTH", "9")})})});
    std::filesystem::create_directories(m_Dir / "source");
    WriteEncrypted(m_Dir / "source" / "scan_options.cfg", ForeignDoc(source));
    struct Case {
        const char* pszName;
        int32_t iMode;
        Node expected;
    };
    // In a merge the live value wins: DEPTH stays "3" and not "100". CTX-Z goes behind CTX-A in
    // P1, and P9 goes to the end of the root.
    Node merged = LiveTree();
    merged.Kid("ProductOptions", "P1").Add(Context("CTX-Z", {Opt("ORVA_CFG_LEVEL", "z")}));
    merged.Add(Product("P9", {Context("CTX-9", {Opt("ORVA_CFG_DEPTH", "9")})}));
    const Case kCases[] = {{"replace", 0, source}, {"merge", 1, merged}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        ResetProcessState();
        auto spHandler = MakeReady();
        ORVA_DataHandleWrapper request, out;
        FolderRequest(request, 0x70010, m_Dir / "source");
        ASSERT_GE(ORVA_Msg_PutInt32(request.m_hData, 0x70012, c.iMode), 0);
        CreateMsg(out, 0);
        EXPECT_EQ(spHandler->CallFunc(0x2014, &request, &out), kImported);
        EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(c.expected));
    }
}

TEST_F(ScanOptionHandlerTest, FailedImportLosesNothing) {
    std::filesystem::create_directories(m_Dir / "damaged");
    TestWorkDir::WriteBytes(m_Dir / "damaged" / "scan_options.cfg", "not encrypted, not XML");
    std::filesystem::create_directories(m_Dir / "source");
    // A valid document without any options. If the unknown mode or the wrong request name were
    // accepted as a replace, the live options would be gone and the checks would show it.
    WriteEncrypted(m_Dir / "source" / "scan_options.cfg", ForeignDoc(Root({})));
    const struct {
        const char* pszName;
        uint32_t uiNameID;
        std::filesystem::path folder;
        int32_t iMode;
        int32_t iExpected;
    } kCases[] = {
        {"folder that does not exist", 0x70010, m_Dir / "no" / "such", 0, kImportFailed},
        {"merge from a folder that does not exist", 0x70010, m_Dir / "no" / "such", 1, kImportFailed},
        {"damaged source", 0x70010, m_Dir / "damaged", 0, kImportFailed},
        {"unknown mode", 0x70010, m_Dir / "source", 7, kImportFailed},
        {"not an import request", 0x70011, m_Dir / "source", 0, kNotImport},
    };
    // One handler serves all the cases, so each case also shows that the failures before it left
    // the handler ready and its tree intact.
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(LivePath());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        ORVA_DataHandleWrapper request, out;
        FolderRequest(request, c.uiNameID, c.folder);
        ASSERT_GE(ORVA_Msg_PutInt32(request.m_hData, 0x70012, c.iMode), 0);
        CreateMsg(out, 0);
        EXPECT_EQ(spHandler->CallFunc(0x2014, &request, &out), c.iExpected);
        EXPECT_EQ(RawBytes(LivePath()), strBefore);
        EXPECT_EQ(spHandler->CallFunc(0x21600001, nullptr, nullptr), kReady);
        // The byte comparison covers the file and this read covers the tree in memory: a failed
        // import must not leave a half-replaced tree behind.
        EXPECT_EQ(Read(*spHandler, "CTX-A", u"P1", kDepth), "7");
    }
    // The import loads, the save fails: reported, the old file stays.
    ORVA_DataHandleWrapper request, out;
    FolderRequest(request, 0x70010, m_Dir / "source");
    ASSERT_GE(ORVA_Msg_PutInt32(request.m_hData, 0x70012, 0), 0);
    CreateMsg(out, 0);
    {
        ScopedOsFault fault = FailRenames();
        // The request is good and the source loads, so kSaveFailed sets this apart from the cases
        // above, which end in kImportFailed or kNotImport.
        EXPECT_EQ(spHandler->CallFunc(0x2014, &request, &out), kSaveFailed);
    }
    EXPECT_EQ(RawBytes(LivePath()), strBefore);
}

TEST_F(ScanOptionHandlerTest, ExportWritesTheScopeAsked) {
    auto spHandler = MakeReady();
    const Node tree = LiveTree();
    struct Case {
        const char* pszName;
        int32_t iScope;
        std::string strContext;
        std::u16string wstrProduct;
        int32_t iExpected;
        std::string strExpected;  // "" when no file is written
    };
    // Scope 0 exports the whole tree, 1 one product and 2 one context. The narrower exports keep
    // the enclosing product node, so the file is a complete document again, but leave out the
    // global defaults and, for a context, the product's default options too.
    const Case kCases[] = {
        {"all", 0, "", u"", kExported, StoreDoc(tree)},
        {"product", 1, "", u"P1", kExported,
         StoreDoc(Root({Product("P1", {Defaults({Opt("ORVA_CFG_DEPTH", "5")}),
                                       Context("CTX-A", {Opt("ORVA_CFG_DEPTH", "7")})})}))},
        {"context", 2, "CTX-A", u"P1", kExported,
         StoreDoc(Root({Product("P1", {Context("CTX-A", {Opt("ORVA_CFG_DEPTH", "7")})})}))},
        {"absent product", 1, "", u"NOPE", kExportFailed, ""},
        {"unknown scope", 9, "", u"P1", kExportFailed, ""},
    };
    int iFolder = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // A folder for each case, so a file exported earlier can't be taken for the output of a
        // case that should write none. It is created beforehand, so an expected failure can't come
        // from a missing folder.
        const std::filesystem::path folder = m_Dir / ("export" + std::to_string(iFolder++));
        std::filesystem::create_directories(folder);
        ORVA_DataHandleWrapper request, out;
        FolderRequest(request, 0x70011, folder);
        ASSERT_GE(ORVA_Msg_PutInt32(request.m_hData, 0x7000F, c.iScope), 0);
        // The context record is added for scope 0 as well, with both IDs empty.
        ASSERT_GE(PutOrvaContextGroup(request.m_hData, ID_GROUP_ORVA_CONTEXT, MakeContext(c.strContext, c.wstrProduct)), 0);
        CreateMsg(out, 0);
        EXPECT_EQ(spHandler->CallFunc(0x2015, &request, &out), c.iExpected);
        if (c.strExpected.empty())
            EXPECT_FALSE(std::filesystem::exists(folder / "scan_options.cfg"));
        else
            EXPECT_EQ(ReadDecrypted(folder / "scan_options.cfg"), c.strExpected);
    }
}

// IDs are data: characters that mean something in a path or in markup never
// select or create other nodes, and whatever is saved loads again.
TEST_F(ScanOptionHandlerTest, IdsWithSpecialCharactersAreDataOnly) {
    // Two groups: an apostrophe or text that is not valid Unicode is refused with kNotFound, while
    // brackets, slashes, quotes and markup characters are accepted as plain IDs. "\xC3" is a UTF-8
    // lead byte without the byte that must follow, and 0xD800 is one half of a surrogate pair.
    const struct {
        const char* pszName;
        std::string strContext;
        std::u16string wstrProduct;
        int32_t iExpected;
    } kCases[] = {
        {"apostrophe in the context", "CTX'A", u"P1", kNotFound},
        {"apostrophe in the product", "CTX-A", u"P'1", kNotFound},
        {"brackets", "CTX[1]", u"P[@value]", kOk},
        {"slashes", "a/b//c", u"/ScanOptionManager", kOk},
        {"backslash and quote", "a\\b\"c", u"<P&1>", kOk},
        {"non-ASCII", "CTX-\xC3\xA9", u"P-\u00E9\u4E2D", kOk},
        {"invalid UTF-8 context", "CTX-\xC3", u"P1", kNotFound},
        {"unpaired surrogate in the product", "CTX-A", std::u16string(u"P") + char16_t(0xD800), kNotFound},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        ResetProcessState();
        auto spHandler = MakeReady();
        const std::string strBefore = RawBytes(LivePath());
        ORVA_DataHandleWrapper out;
        const int32_t iBatch = Run(*spHandler, ScanBatch(c.strContext, c.wstrProduct).Text(CFG_CMD_ADD, kNew, u"v"), out);
        EXPECT_EQ(Reply(out).Result(kNew), c.iExpected);
        if (c.iExpected < 0) {
            // The refusal shows in the command's result alone. The batch returns kOk because
            // nothing changed, and the file is not rewritten.
            EXPECT_EQ(iBatch, kOk);
            EXPECT_EQ(RawBytes(LivePath()), strBefore);
            continue;
        }
        EXPECT_EQ(iBatch, kChanged);
        // Nothing else changed: the other levels read as before.
        EXPECT_EQ(Read(*spHandler, "CTX-A", u"P1", kDepth), "7");
        // A fresh handler loads the saved file and finds the option.
        spHandler.reset();
        // The handler that made the change is gone, so the checks below depend on the saved file:
        // it has to parse, and the special characters have to come back unchanged for the lookup
        // to find the option.
        ResetProcessState();
        CScanOptionHandler reloaded;
        EXPECT_EQ(reloaded.CallFunc(0x21600001, nullptr, nullptr), kReady);
        EXPECT_EQ(Read(reloaded, c.strContext, c.wstrProduct, kNew), "v");
        // The option must be missing in an ordinary context, or the odd ID would have selected a
        // node other than its own.
        EXPECT_EQ(Read(reloaded, "CTX-A", u"P1", kNew), "<e01c0002>");
    }
}

// Another process replaced the file: the change goes into what it saved,
// not into the stale copy.
TEST_F(ScanOptionHandlerTest, ChangesGoIntoWhatAnotherProcessSaved) {
    // The handler has loaded DEPTH as "3" before the file is replaced by one with "33". Saving its
    // old copy would bring the "3" back.
    auto spHandler = MakeReady();
    Node other = LiveTree();
    other.Kid("DefaultOptions").vecKids[0].strText = "33";
    // Written beside and renamed over, as every writer does.
    WriteEncrypted(m_Dir / "other.tmp", StoreDoc(other));
    std::filesystem::rename(m_Dir / "other.tmp", LivePath());

    ORVA_DataHandleWrapper out;
    // The change is to another option than the one changed in the file, so the result has to hold
    // both: "33" from the file and "mid" from this command.
    EXPECT_EQ(Run(*spHandler, ScanBatch("00000000", u"").Text(CFG_CMD_SET, kLevel, u"mid"), out), kChanged);
    other.Kid("DefaultOptions").vecKids[1].strText = "mid";
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(other));
    // The handler's own tree has to follow as well, not just the file.
    EXPECT_EQ(Read(*spHandler, "00000000", u"", kDepth), "33");
}

TEST_F(ScanOptionHandlerTest, BatchMessageThatIsNotABatchChangesNothing) {
    auto spHandler = MakeReady();
    const std::string strBefore = RawBytes(LivePath());
    ORVA_DataHandleWrapper in, out;
    CreateMsg(in, 0x12345);
    ASSERT_GE(ORVA_Msg_PutInt32(in.m_hData, 0x70002, 5), 0);  // a number where command groups belong
    CreateMsg(out, 0);
    // A message without command groups is an empty batch and not an error: kOk, a reply with no
    // commands and no save.
    EXPECT_EQ(spHandler->CallFunc(0x2012, &in, &out), kOk);
    EXPECT_EQ(Reply(out).Count(), 0u);
    EXPECT_EQ(RawBytes(LivePath()), strBefore);
}

} // namespace
