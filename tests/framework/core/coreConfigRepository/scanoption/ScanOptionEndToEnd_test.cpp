// End-to-end tests of the scan option domain: the built plug-in library
// loaded and started by the host framework, requests sent as host commands to
// interface 52, the live "scan_options.cfg" decrypted and compared, events
// taken from the host's event sink. The system configuration domain is the
// real one (on a good file); the feature domain is stood in for by an
// answering interface registered in the host under (5, 55).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FunctionInterface.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "ORVA_Context.h"
#include "PluginHost.h"
#include "ScanHandlersTestSupport.h"
#include "TestRecords.h"

using namespace scanh_test;

namespace {

constexpr uint32_t kDepth = 1;       // ORVA_CFG_DEPTH
constexpr uint32_t kLevel = 2;       // ORVA_CFG_LEVEL
constexpr uint32_t kNew = 3;         // ORVA_CFG_NEW, nowhere
constexpr uint32_t kPathName = 4;    // "Group\ORVA_CFG_X", not an element name
constexpr uint32_t kBlob = 0x80005;  // ORVA_CFG_BLOB, global text that is not base64
constexpr uint32_t kScanEvent = 0x40016001;
constexpr int32_t kRegisterScanFailed = static_cast<int32_t>(0xE01C0001);

// CTX-A exists under P1 and P2 with different options, so a lookup that ignored the product would
// show. "00000003-gone" is the last child of P1 and P2 the last child of the root; the removal
// test relies on that order when it calls pop_back.
Node LiveTree() {
    return Root({Defaults({Opt("ORVA_CFG_DEPTH", "3"), Opt("ORVA_CFG_LEVEL", "low"),
                           Opt("ORVA_CFG_BLOB", "%%% not base64 %%%")}),
                 Product("P1", {Defaults({Opt("ORVA_CFG_DEPTH", "5")}), Context("CTX-A", {Opt("ORVA_CFG_DEPTH", "7")}),
                                Context("00000003-gone", {Opt("ORVA_CFG_LEVEL", "c3")})}),
                 Product("", {Context("00000002-free", {Opt("ORVA_CFG_LEVEL", "high")})}),
                 Product("P2", {Context("CTX-A", {Opt("ORVA_CFG_LEVEL", "p2")})})});
}
// The depth value occurs nowhere in LiveTree, so reading it proves that the data came from the
// backup.
Node BackupTree() { return Root({Defaults({Opt("ORVA_CFG_DEPTH", "from-backup")})}); }

// Answers readiness, import and export with fixed success codes, so the outcome of a fan-out in
// these tests depends on the scan option domain.
int32_t FeatureDomain(uint32_t nFuncID, void*, void*) {
    switch (nFuncID) {
    case 0x21600001:
        return kReady;
    case 0x2014:
        return kImported;
    case 0x2015:
        return kExported;
    default:
        return kNotThisDomain;
    }
}

// Prepares a work folder and a host for each test but does not load the plug-in. A test first puts
// the live and backup files in place and then calls Start or StartOnLive, since the start is what
// loads or restores the store.
class ScanOptionEndToEndTest : public ::testing::Test {
protected:
    // The feature interface is registered before the plug-in is loaded, so it is already there
    // when the start and the later import and export requests need it.
    ScanOptionEndToEndTest() : m_spFeature(std::make_shared<CFunctionInterface>(5, 55, FeatureDomain)) {
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
        EXPECT_EQ(m_Host.RegisterInterface(5, 55, m_spFeature), kOk);
        WriteMapping(m_Dir.Path(), {{kDepth, "ORVA_CFG_DEPTH"},
                                    {kLevel, "ORVA_CFG_LEVEL"},
                                    {kNew, "ORVA_CFG_NEW"},
                                    {kPathName, "Group\\ORVA_CFG_X"},
                                    {kBlob, "ORVA_CFG_BLOB"}});
        // The system configuration domain is ready, so only manager 1 decides
        // the registration result.
        WriteEncrypted(m_Dir / "system_config.cfg", StoreText({{"General", {{"ORVA_CFG_NAME", "alpha"}}}}));
    }
    // Unloads first and then checks that the host counts nothing as outstanding. Tests that
    // already unloaded in their loop pass through here again, so a second unload has to be
    // harmless.
    ~ScanOptionEndToEndTest() override {
        m_Host.UnloadPlugin();
        EXPECT_EQ(m_Host.OutstandingTotal(), 0u);
    }

    std::filesystem::path LivePath() const { return m_Dir / "scan_options.cfg"; }
    std::filesystem::path BackupPath() const { return m_Dir / "backup" / "5" / "scan_options.cfg"; }

    // Loads and starts the plug-in and checks the registration step. A negative expected code must
    // also be the result of the whole start; any other expected code means that the start returns
    // kOk.
    void Start(int32_t iExpectedRegistration = kOk) {
        ASSERT_EQ(m_Host.LoadPlugin(CCR_PLUGIN_PATH), kOk) << m_Host.LoadError();
        PluginLifecycleReport report;
        const int32_t iStart = m_Host.Start(&report, true);
        ASSERT_EQ(report.ResultOf(EPluginStep::Initialize), kReady);
        EXPECT_EQ(report.ResultOf(EPluginStep::RegisterManagers), iExpectedRegistration);
        EXPECT_EQ(iStart, iExpectedRegistration < 0 ? iExpectedRegistration : kOk);
        // Drops events from the start-up, so that a later Pop returns an event caused by the test.
        m_Host.Events().Clear();
    }
    // Starts on the live tree, written in the foreign form.
    void StartOnLive() {
        // The foreign form differs from what the store writes, so a file still in this form has
        // not been saved since the start.
        WriteEncrypted(LivePath(), ForeignDoc(LiveTree()));
        Start();
    }
    // Asks the library directly for interface 53, without going through the host's command
    // interface.
    ICommonPluginInterface* ScanHandler() const { return m_Host.Library().Exports().pfnQueryInterface(53); }
    int32_t Readiness() const {
        return m_Host.Library().Exports().pfnCallFunc(ScanHandler(), 0x21600001, nullptr, nullptr);
    }
    // The caller context of a batch travels inside the message, written there by Encode. The
    // context argument of the host command stays zero.
    int32_t Send(uint32_t nFuncID, const ScanBatch& batch, ORVA_DataHandleWrapper& reply) {
        ORVA_DataHandleWrapper request;
        batch.Encode(request);
        return SendMessage(nFuncID, request, reply);
    }
    // Requests that are not batches, such as the removals, name their target through this context
    // argument instead.
    int32_t SendMessage(uint32_t nFuncID, const ORVA_DataHandleWrapper& request, ORVA_DataHandleWrapper& reply,
                        const ORVA_Context& context = ORVA_Context{}) {
        return m_Host.Commands().SendCommand(nFuncID, context, request.m_hData, &reply.m_hData);
    }
    // The text of a get in the context, or the command's code in hex.
    std::string Read(const std::string& strContext, const std::u16string& wstrProduct, uint32_t uiID) {
        // A batch that fails as a whole and a command that fails inside a good batch give
        // different texts. The second yields its code, for example "<e01c0002>" for kNotFound, so
        // a single string comparison covers values and errors.
        ORVA_DataHandleWrapper reply;
        if (Send(0x2011, ScanBatch(strContext, wstrProduct).GetText(uiID), reply) != kOk) return "<batch failed>";
        Reply answer(reply);
        if (answer.Result(uiID) < 0) {
            char sz[16];
            std::snprintf(sz, sizeof(sz), "<%08x>", static_cast<uint32_t>(answer.Result(uiID)));
            return sz;
        }
        std::string str;
        // Each UTF-16 unit is narrowed to one char, so the result is faithful for ASCII values
        // only.
        for (char16_t c : answer.Text(uiID)) str += static_cast<char>(c);
        return str;
    }
    // Import and export share this layout and differ in the message ID. The caller adds the mode
    // or the scope afterwards.
    static void FolderRequest(ORVA_DataHandleWrapper& request, uint32_t uiNameID, const std::filesystem::path& folder) {
        CreateMsg(request, uiNameID);
        const std::u16string wstrFolder = TestWorkDir::ToU16(folder.string());
        ORVA_Msg_PutWString(request.m_hData, 0x7000D, wstrFolder.data(), static_cast<uint32_t>(wstrFolder.size()));
        ORVA_Msg_PutUInt32(request.m_hData, 0x70003, 1);
    }

    // Members are destroyed in reverse order, so the host goes first, while the feature interface,
    // the log capture and the work folder still exist.
    TestWorkDir m_Dir;
    LogCapture m_Capture;
    std::shared_ptr<CFunctionInterface> m_spFeature;
    CPluginHost m_Host;
};

// Set, add, remove and get at each of the four levels through the host; the
// file changes exactly and every changing batch posts one event carrying the
// reply, while get-only batches post none.
TEST_F(ScanOptionEndToEndTest, BatchesAtEachLevelChangeTheFileAndPostOneEventEach) {
    StartOnLive();
    ASSERT_NE(ScanHandler(), nullptr);
    EXPECT_EQ(ScanHandler()->GetInterfaceID(), 53u);
    struct Case {
        const char* pszName;
        std::string strContext;
        std::u16string wstrProduct;
        uint32_t uiSetID;         // an option the level has
        const char* pszOldValue;  // its value before
        // Finds the container of the level in the expected tree. The lambdas capture nothing,
        // which lets them convert to this plain function pointer.
        Node& (*pfnContainer)(Node& root);
        // For the global defaults this is 1, because LiveTree lists the depth before the level.
        size_t uiSetIndex;        // its index in the container
    };
    // The start of the context ID selects the level. "00000000" ignores the product P1 given with
    // it, "00000001" means the defaults of the product, and "00000002-free" is kept under the
    // product with the empty ID although the caller names P2. Other IDs belong to the caller's
    // product.
    const Case kCases[] = {
        {"global defaults", "00000000", u"P1", kLevel, "low", [](Node& r) -> Node& { return r.Kid("DefaultOptions"); }, 1},
        {"product defaults", "00000001", u"P1", kDepth, "5",
         [](Node& r) -> Node& { return r.Kid("ProductOptions", "P1").Kid("DefaultOptions"); }, 0},
        {"context without product", "00000002-free", u"P2", kLevel, "high",
         [](Node& r) -> Node& { return r.Kid("ProductOptions", "").Kid("ContextOptions", "00000002-free"); }, 0},
        {"context of the product", "CTX-A", u"P1", kDepth, "7",
         [](Node& r) -> Node& { return r.Kid("ProductOptions", "P1").Kid("ContextOptions", "CTX-A"); }, 0},
    };
    // One expected tree serves all four cases, as the live file does. The "set-here" values of
    // earlier cases stay in both, so a change that leaks into another level shows in a later
    // comparison.
    Node expected = LiveTree();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        m_Host.Events().Clear();
        // Events are counted relative to this value, because the total keeps growing from case to
        // case.
        const uint64_t ullBefore = m_Host.Events().TotalReceived();
        ORVA_DataHandleWrapper reply;
        // Both commands travel in one batch, which must produce one save and one event, not one
        // per command.
        EXPECT_EQ(Send(0x2012,
                       ScanBatch(c.strContext, c.wstrProduct)
                           .Text(CFG_CMD_SET, c.uiSetID, u"set-here")
                           .Text(CFG_CMD_ADD, kNew, u"added-here"),
                       reply),
                  kChanged);
        // The reference stays valid for the whole case, since only the container's own children
        // change and not the vectors that hold the container.
        Node& container = c.pfnContainer(expected);
        container.vecKids[c.uiSetIndex].strText = "set-here";
        container.Add(Opt("ORVA_CFG_NEW", "added-here"));
        EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
        Reply answer(reply);
        EXPECT_EQ(answer.Manager(), 1u);
        EXPECT_EQ(answer.Result(c.uiSetID), kOk);
        EXPECT_EQ(answer.Result(kNew), kOk);
        ASSERT_EQ(m_Host.Events().TotalReceived(), ullBefore + 1);
        std::unique_ptr<CHostEvent> spEvent = m_Host.Events().Pop();
        ASSERT_NE(spEvent, nullptr);
        EXPECT_EQ(spEvent->EventID(), kScanEvent);
        // The event must carry the same bytes as the reply to the caller, not merely equivalent
        // contents.
        EXPECT_EQ(MsgBytes(spEvent->Data()), MsgBytes(reply.m_hData));

        // Gets, whichever function carries them, post nothing.
        for (uint32_t nFuncID : {0x2011u, 0x2012u, 0x2013u}) {
            ORVA_DataHandleWrapper getReply;
            // The result is kOk and not kChanged, even through the function IDs used elsewhere for
            // changes: the commands decide whether a batch changes anything.
            EXPECT_EQ(Send(nFuncID, ScanBatch(c.strContext, c.wstrProduct).GetText(c.uiSetID).GetText(kNew), getReply), kOk);
            EXPECT_EQ(Reply(getReply).Text(c.uiSetID), u"set-here");
            EXPECT_EQ(Reply(getReply).Text(kNew), u"added-here");
        }
        EXPECT_EQ(m_Host.Events().TotalReceived(), ullBefore + 1);

        ORVA_DataHandleWrapper removeReply;
        EXPECT_EQ(Send(0x2013, ScanBatch(c.strContext, c.wstrProduct).Text(CFG_CMD_REMOVE, kNew, u""), removeReply),
                  kChanged);
        // Add appended the new option at the end, so removing the last child mirrors the removal
        // in the store.
        container.vecKids.pop_back();
        EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
        EXPECT_EQ(m_Host.Events().TotalReceived(), ullBefore + 2);
        // A failing change posts nothing and does not save.
        const std::string strBytes = RawBytes(LivePath());
        ORVA_DataHandleWrapper failReply;
        // The option is already gone. The batch still returns kOk, and the failure appears only in
        // the result of the command.
        EXPECT_EQ(Send(0x2012, ScanBatch(c.strContext, c.wstrProduct).Text(CFG_CMD_REMOVE, kNew, u""), failReply), kOk);
        EXPECT_EQ(Reply(failReply).Result(kNew), kNotFound);
        EXPECT_EQ(RawBytes(LivePath()), strBytes);
        EXPECT_EQ(m_Host.Events().TotalReceived(), ullBefore + 2);
    }
}

TEST_F(ScanOptionEndToEndTest, LookupsFallBackFromContextToProductToGlobal) {
    StartOnLive();
    ORVA_DataHandleWrapper r1, r2, r3;
    // A global default, a product default and a context option, each new.
    EXPECT_EQ(Send(0x2012, ScanBatch("00000000", u"").Text(CFG_CMD_ADD, kNew, u"global"), r1), kChanged);
    // P2 has no product defaults in LiveTree, and the next line uses a context that does not exist
    // either. Both adds must therefore create their container as well as the option.
    EXPECT_EQ(Send(0x2012, ScanBatch("00000001", u"P2").Text(CFG_CMD_ADD, kNew, u"p2-default"), r2), kChanged);
    EXPECT_EQ(Send(0x2012, ScanBatch("CTX-B", u"P2").Text(CFG_CMD_ADD, kNew, u"p2-ctx-b"), r3), kChanged);
    // Every case reads the same option. CTX-A under P2 lacks it and gets "p2-default", while CTX-B
    // under P1 finds nothing there and gets "global". "00000002-free" skips the defaults of P2
    // although P2 is passed, and "00000001xyz" shows that the first eight characters are enough to
    // select the product level.
    const struct {
        const char* pszContext;
        const char16_t* pwszProduct;
        const char* pszExpected;
    } kCases[] = {
        {"00000000", u"P2", "global"},    {"00000001", u"P1", "global"},     {"00000001", u"P2", "p2-default"},
        {"CTX-A", u"P1", "global"},       {"CTX-A", u"P2", "p2-default"},    {"CTX-B", u"P2", "p2-ctx-b"},
        {"CTX-B", u"P1", "global"},       {"00000002-free", u"P2", "global"}, {"CTX-C", u"P9", "global"},
        {"00000001xyz", u"P2", "p2-default"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pszContext));
        EXPECT_EQ(Read(c.pszContext, c.pwszProduct, kNew), c.pszExpected);
    }
}

TEST_F(ScanOptionEndToEndTest, RemovalsOfAProductAndOfAContextAreSaved) {
    StartOnLive();
    ORVA_DataHandleWrapper none, reply;
    // The message itself is empty, because these requests take their target from the context
    // argument.
    CreateMsg(none, 0);
    Node expected = LiveTree();
    // 0x200E: the command dispatch accepts context IDs "00000003..." only.
    EXPECT_EQ(SendMessage(0x200E, none, reply, MakeContext("00000003-gone", u"P1")), kOk);
    // "00000003-gone" is the last child of P1 in LiveTree.
    expected.Kid("ProductOptions", "P1").vecKids.pop_back();
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
    // With the context gone, "c3" is no longer found. The defaults of P1 hold only a depth, so the
    // lookup ends at the global "low".
    EXPECT_EQ(Read("00000003-gone", u"P1", kLevel), "low");

    ORVA_DataHandleWrapper reply2;
    // The context ID plays no part here: the whole product goes, with all its contexts.
    EXPECT_EQ(SendMessage(0x2003, none, reply2, MakeContext("anything", u"P2")), kOk);
    // P2 is the last child of the root. The tree already lacks the context removed above, so this
    // comparison covers both removals.
    expected.vecKids.pop_back();
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
    EXPECT_EQ(Read("CTX-A", u"P2", kLevel), "low");
    // A product that is not there: success, nothing lost.
    ORVA_DataHandleWrapper reply3;
    EXPECT_EQ(SendMessage(0x2003, none, reply3, MakeContext("x", u"NOPE")), kOk);
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(expected));
}

TEST_F(ScanOptionEndToEndTest, RegistrationOnACleanFolderExportsIntoTheBackup) {
    StartOnLive();
    EXPECT_EQ(Readiness(), kReady);
    // The test sends no export request; the start alone has to create the backup. It is in the
    // store's own form although the live file was foreign.
    EXPECT_EQ(ReadDecrypted(BackupPath()), StoreDoc(LiveTree()));
    // The live file itself is not rewritten by the export.
    EXPECT_EQ(ReadDecrypted(LivePath()), ForeignDoc(LiveTree()));
}

TEST_F(ScanOptionEndToEndTest, MissingOrDamagedFileIsRestoredFromTheBackup) {
    // The live path serves as scratch space to obtain the encrypted bytes of well-formed XML with
    // a wrong root. The loop deletes this file before its first case.
    WriteEncrypted(LivePath(), "<NotTheRoot />");
    const std::string strOtherShape = RawBytes(LivePath());
    const struct {
        const char* pszName;
        bool bWrite;
        std::string strBytes;
    } kCases[] = {
        {"missing", false, ""},
        {"damaged", true, std::string("\x13\x37 damaged bytes", 15)},
        {"valid XML of another shape", true, strOtherShape},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // The previous round left a restored file here, which would otherwise hide the
        // missing-file case.
        std::filesystem::remove(LivePath());
        if (c.bWrite) TestWorkDir::WriteBytes(LivePath(), c.strBytes);
        std::filesystem::create_directories(m_Dir / "backup" / "5");
        // The backup is written anew in the foreign form for each round, because a successful
        // start may have replaced it.
        WriteEncrypted(BackupPath(), ForeignDoc(BackupTree()));

        Start();
        EXPECT_EQ(Readiness(), kReady);
        // The live file is expected in the store's form although the backup is foreign, so
        // restoring goes through the store and is not a plain file copy.
        EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(BackupTree()));
        // The backup has neither P1 nor CTX-A, so the value comes from its global defaults.
        EXPECT_EQ(Read("CTX-A", u"P1", kDepth), "from-backup");
        // Each round loads the plug-in again, so it has to be unloaded before the files are
        // replaced.
        m_Host.UnloadPlugin();
    }
}

// A file that does not load and no backup to restore from: registration of
// manager 1 fails, every batch is refused and the file stays as it was.
TEST_F(ScanOptionEndToEndTest, DamagedFileWithoutBackupIsRefusedAndKept) {
    const std::string strDamaged("\x13\x37 damaged bytes", 15);
    TestWorkDir::WriteBytes(LivePath(), strDamaged);
    // The negative code is expected both from the registration step and from the start as a whole.
    // The plug-in remains loaded, so the requests below still reach it.
    Start(kRegisterScanFailed);
    EXPECT_EQ(Readiness(), kNoStore);
    ORVA_DataHandleWrapper reply;
    // Without a store the batch fails as a whole, unlike a failed command, which leaves the batch
    // at kOk.
    EXPECT_EQ(Send(0x2012, ScanBatch("00000000", u"").Text(CFG_CMD_ADD, kNew, u"x"), reply), kFail);
    EXPECT_EQ(RawBytes(LivePath()), strDamaged);
    EXPECT_EQ(m_Host.Events().TotalReceived(), 0u);
}

TEST_F(ScanOptionEndToEndTest, ImportInBothModesThroughTheFanOut) {
    // The depth 100 conflicts with the live value 3, which is what tells the two modes apart.
    const Node source = Root({Defaults({Opt("ORVA_CFG_DEPTH", "100")}),
                              Product("P9", {Context("CTX-9", {Opt("ORVA_CFG_DEPTH", "9")})})});
    std::filesystem::create_directories(m_Dir / "source");
    WriteEncrypted(m_Dir / "source" / "scan_options.cfg", ForeignDoc(source));
    // Merging keeps the live value on a conflict, so the global depth stays 3 and only the unknown
    // product P9 is appended. Replacing leaves exactly the source tree.
    Node merged = LiveTree();
    merged.Add(Product("P9", {Context("CTX-9", {Opt("ORVA_CFG_DEPTH", "9")})}));
    const struct {
        const char* pszName;
        int32_t iMode;
        Node expected;
    } kCases[] = {{"merge", 1, merged}, {"replace", 0, source}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Writes the live file afresh, so the replace case does not start from the result of the
        // merge.
        StartOnLive();
        ORVA_DataHandleWrapper request, reply;
        FolderRequest(request, 0x70010, m_Dir / "source");
        ORVA_Msg_PutInt32(request.m_hData, 0x70012, c.iMode);
        EXPECT_EQ(SendMessage(0x2014, request, reply), kImported);
        EXPECT_EQ(ReadDecrypted(LivePath()), StoreDoc(c.expected));
        // P9 comes from the source in both modes, so this also shows that the running store, and
        // not just the file, has taken over the import.
        EXPECT_EQ(Read("CTX-9", u"P9", kDepth), "9");
        m_Host.UnloadPlugin();
    }
    // A folder that does not exist: a clear failure, nothing lost.
    StartOnLive();
    const std::string strBefore = RawBytes(LivePath());
    ORVA_DataHandleWrapper request, reply;
    FolderRequest(request, 0x70010, m_Dir / "no" / "such");
    // Mode 0 is the replacing one, where a failed import could cost the most data.
    ORVA_Msg_PutInt32(request.m_hData, 0x70012, 0);
    EXPECT_EQ(SendMessage(0x2014, request, reply), kImportFailed);
    EXPECT_EQ(RawBytes(LivePath()), strBefore);
    EXPECT_EQ(Read("CTX-A", u"P1", kDepth), "7");
}

TEST_F(ScanOptionEndToEndTest, ExportInTheThreeScopesThroughTheFanOut) {
    StartOnLive();
    // The narrower scopes keep the enclosing root and product elements but leave out everything
    // else: the context export holds neither the global depth 3 nor the product's own depth 5.
    const struct {
        const char* pszName;
        int32_t iScope;
        const char* pszContext;
        const char16_t* pwszProduct;
        int32_t iExpected;
        std::string strExpected;
    } kCases[] = {
        {"all", 0, "", u"", kExported, StoreDoc(LiveTree())},
        {"product", 1, "", u"P2", kExported, StoreDoc(Root({Product("P2", {Context("CTX-A", {Opt("ORVA_CFG_LEVEL", "p2")})})}))},
        {"context", 2, "CTX-A", u"P1", kExported,
         StoreDoc(Root({Product("P1", {Context("CTX-A", {Opt("ORVA_CFG_DEPTH", "7")})})}))},
        {"absent product", 1, "", u"NOPE", kExportFailed, ""},
    };
    int iFolder = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Each case gets its own folder, so a file from an earlier export cannot satisfy or spoil
        // the checks of a later one.
        const std::filesystem::path folder = m_Dir / ("export" + std::to_string(iFolder++));
        std::filesystem::create_directories(folder);
        ORVA_DataHandleWrapper request, reply;
        FolderRequest(request, 0x70011, folder);
        ORVA_Msg_PutInt32(request.m_hData, 0x7000F, c.iScope);
        // For an export the product and context are read from a group inside the request; the
        // context argument of the command stays zero.
        ASSERT_GE(PutOrvaContextGroup(request.m_hData, ID_GROUP_ORVA_CONTEXT, MakeContext(c.pszContext, c.pwszProduct)), 0);
        EXPECT_EQ(SendMessage(0x2015, request, reply), c.iExpected);
        // An empty expected text stands for a failed export, which must not leave a file behind.
        if (c.strExpected.empty())
            EXPECT_FALSE(std::filesystem::exists(folder / "scan_options.cfg"));
        else
            EXPECT_EQ(ReadDecrypted(folder / "scan_options.cfg"), c.strExpected);
    }
}

// Bad input of every kind gives a clear code per command; nothing is lost.
TEST_F(ScanOptionEndToEndTest, BadInputGivesClearCodesAndLosesNothing) {
    StartOnLive();
    const std::string strBefore = RawBytes(LivePath());
    // The rejected commands include two adds with an apostrophe in an ID and an add and a get with
    // a path as the option name. An unmapped ID has a code of its own, kNotMapped, instead of
    // kNotFound.
    const struct {
        const char* pszName;
        std::string strContext;
        std::u16string wstrProduct;
        int32_t iType;
        uint32_t uiID;
        int32_t iExpected;
    } kCases[] = {
        {"apostrophe in the context", "CTX'A", u"P1", CFG_CMD_ADD, kNew, kNotFound},
        {"apostrophe in the product", "CTX-A", u"P'1", CFG_CMD_ADD, kNew, kNotFound},
        {"path as option name", "00000000", u"", CFG_CMD_ADD, kPathName, kNotFound},
        {"path as option name, get", "CTX-A", u"P1", CFG_CMD_GET, kPathName, kNotFound},
        {"unmapped", "CTX-A", u"P1", CFG_CMD_SET, 77, kNotMapped},
        {"invalid UTF-8 context", "CTX-\xFF", u"P1", CFG_CMD_ADD, kNew, kNotFound},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        ORVA_DataHandleWrapper reply;
        // The batch as a whole succeeds in every case; the error belongs to the command. The value
        // "v" is sent even with the get, where it is just the initial value.
        EXPECT_EQ(Send(0x2012, ScanBatch(c.strContext, c.wstrProduct).Text(c.iType, c.uiID, u"v"), reply), kOk);
        EXPECT_EQ(Reply(reply).Result(c.uiID), c.iExpected);
        // Raw bytes are compared, not the decrypted text, so even a save with unchanged contents
        // would probably show.
        EXPECT_EQ(RawBytes(LivePath()), strBefore);
    }
    // Stored text that is not base64, read as a complex value.
    ORVA_DataHandleWrapper empty, reply;
    CreateMsg(empty, 0);
    // The stored text is a global default reached from CTX-A by fallback. The lookup succeeds and
    // the decoding fails, which is why the code is not kNotFound.
    EXPECT_EQ(Send(0x2011, ScanBatch("CTX-A", u"P1").Complex(CFG_CMD_GET, kBlob, empty), reply), kOk);
    EXPECT_EQ(Reply(reply).Result(kBlob), kDecodeFailed);
    // Neither refused changes nor gets may post an event, so the total is still zero after all the
    // cases above.
    EXPECT_EQ(m_Host.Events().TotalReceived(), 0u);

    // Brackets, slashes and non-ASCII characters are data: stored and found.
    const struct {
        // The context ID is UTF-8 and the product ID UTF-16: the bytes C3 A9 and the unit 00E9 are
        // the same character, so both encodings are covered.
        std::string strContext;
        std::u16string wstrProduct;
    } kData[] = {{"CTX[1]/x", u"P/[@value=\"x\"]"}, {"CTX-\xC3\xA9", u"P-\u00E9"}};
    for (const auto& d : kData) {
        SCOPED_TRACE(d.strContext);
        ORVA_DataHandleWrapper addReply;
        EXPECT_EQ(Send(0x2012, ScanBatch(d.strContext, d.wstrProduct).Text(CFG_CMD_ADD, kNew, u"data"), addReply),
                  kChanged);
        EXPECT_EQ(Read(d.strContext, d.wstrProduct, kNew), "data");
        // The added option must not be visible from another context. "<e01c0002>" is how Read
        // renders kNotFound, which also shows that nothing landed in the global defaults.
        EXPECT_EQ(Read("CTX-A", u"P1", kNew), "<e01c0002>");
    }
    // The complex round trip through the host.
    ORVA_DataHandleWrapper blob, setReply, getReply;
    MakeBlob(blob, 5);
    // Overwrites the text that failed to decode above, so the same option is now readable as a
    // complex value.
    EXPECT_EQ(Send(0x2012, ScanBatch("00000000", u"").Complex(CFG_CMD_SET, kBlob, blob), setReply), kChanged);
    // The set was made at the global level and the get comes from CTX-A, so the round trip also
    // passes through the fallback.
    EXPECT_EQ(Send(0x2011, ScanBatch("CTX-A", u"P1").Complex(CFG_CMD_GET, kBlob, empty), getReply), kOk);
    ConfigCommandPtr spCommand = Reply(getReply).Command(kBlob);
    ASSERT_NE(spCommand, nullptr);
    EXPECT_EQ(spCommand->GetResult(), kOk);
    ORVA_DataHandleWrapper back;
    // GetComplex is given a message that already exists, so one is created first.
    CreateMsg(back, 0);
    EXPECT_GE(spCommand->GetComplex(back), 0);
    // Comparing the bytes covers the message ID and both fields of the blob in one step.
    EXPECT_EQ(MsgBytes(back.m_hData), MsgBytes(blob.m_hData));
}

} // namespace
