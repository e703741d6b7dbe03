// The direct exports for sibling modules, called the way a sibling module
// calls them: the built plug-in opened with dlopen, never initialised, each
// export found by name. Results, callbacks, traces and the exact contents of
// the files they read and write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "OsFault.h"
#include "OsFileLock.h"
#include "PrivateExportsTestSupport.h"
#include "SysHandlersTestSupport.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "util_OrvaDataCrypto.h"

using namespace private_exports_test;
namespace fs = std::filesystem;

namespace {

// IDs 1 to 5 are asked of the system configuration, 10 to 12 of the scan options; one mapping file
// serves both. The tests also use the numbers as keys of kMappingItems, so an ID added here needs
// a row there.
constexpr uint32_t kName = 1;          // General\ORVA_CFG_NAME
constexpr uint32_t kPort = 2;          // Network\ORVA_CFG_PORT
constexpr uint32_t kMissing = 3;       // General\ORVA_CFG_MISSING, not in the file
constexpr uint32_t kNoGroup = 4;       // NoGroup: a path without backslash
constexpr uint32_t kPassword = 5;      // Proxy\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD
constexpr uint32_t kDepth = 10;        // ORVA_CFG_SCAN_DEPTH
constexpr uint32_t kOnlyContext = 11;  // ORVA_CFG_SCAN_ONLY_CONTEXT
constexpr uint32_t kAbsent = 12;       // ORVA_CFG_SCAN_ABSENT
// Deliberately has no row in kMappingItems, so a request for it ends with kNotMapped, whereas
// kMissing and kAbsent are mapped but have no value and end with kFail.
constexpr uint32_t kUnmapped = 99;

// System configuration paths have the form group, backslash, name; scan options are bare names,
// because their level is chosen by the caller's context and not by the path.
const std::vector<std::pair<uint32_t, std::string>> kMappingItems = {
    {kName, "General\\ORVA_CFG_NAME"},
    {kPort, "Network\\ORVA_CFG_PORT"},
    {kMissing, "General\\ORVA_CFG_MISSING"},
    {kNoGroup, "NoGroup"},
    {kPassword, "Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD"},
    {kDepth, "ORVA_CFG_SCAN_DEPTH"},
    {kOnlyContext, "ORVA_CFG_SCAN_ONLY_CONTEXT"},
    {kAbsent, "ORVA_CFG_SCAN_ABSENT"},
};

// The NoGroup group really exists here, so the failure of kNoGroup comes from its path having no
// backslash and not from an unknown group. Keep the order: the set test changes the port through
// index 1.
const std::vector<sysh_test::Group> kSysGroups = {
    {"General", {{"ORVA_CFG_NAME", "alpha"}}},
    {"Network", {{"ORVA_CFG_PORT", "8080"}}},
    {"NoGroup", {{"x", "y"}}},
    {"Proxy", {{"ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "pw-Secret-1"}}},
};

// ORVA_CFG_SCAN_DEPTH has a different value at each level, so the answer alone tells which level
// was read. ORVA_CFG_SCAN_ONLY_CONTEXT stands in CTX-A only, which shows whether context options
// were consulted. The second ProductOptions has no DefaultOptions, only the context that belongs
// to no product.
const char kScanText[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
    "<ScanOptionManager>\n"
    "    <DefaultOptions>\n"
    "        <ORVA_CFG_SCAN_DEPTH>global</ORVA_CFG_SCAN_DEPTH>\n"
    "    </DefaultOptions>\n"
    "    <ProductOptions value=\"P1\">\n"
    "        <DefaultOptions>\n"
    "            <ORVA_CFG_SCAN_DEPTH>p1</ORVA_CFG_SCAN_DEPTH>\n"
    "        </DefaultOptions>\n"
    "        <ContextOptions value=\"CTX-A\">\n"
    "            <ORVA_CFG_SCAN_DEPTH>p1-ctx-a</ORVA_CFG_SCAN_DEPTH>\n"
    "            <ORVA_CFG_SCAN_ONLY_CONTEXT>only</ORVA_CFG_SCAN_ONLY_CONTEXT>\n"
    "        </ContextOptions>\n"
    "    </ProductOptions>\n"
    "    <ProductOptions value=\"\">\n"
    "        <ContextOptions value=\"00000002-free\">\n"
    "            <ORVA_CFG_SCAN_DEPTH>free</ORVA_CFG_SCAN_DEPTH>\n"
    "        </ContextOptions>\n"
    "    </ProductOptions>\n"
    "</ScanOptionManager>\n";

// A component with every field set; iSeed makes it differ from others.
ComponentInfo Component(int32_t iSeed) {
    ComponentInfo info;
    // Odd seeds are installed and even ones are not, so a list with Component(1) and Component(2)
    // carries both values through the file.
    info.bInstalled = iSeed % 2 == 1;
    info.number17 = 0;  // never in the file, so a round trip gives 0
    info.auKlass = iSeed;
    info.auType = -iSeed;
    info.auLanguage = 1033;
    info.auPlatform = 64;
    info.auRegion = 7;
    info.auOem = -1;
    // Lies above the signed 32-bit range: seed 1 gives 0xFFFFFFF1, that is 4294967281. A reader or
    // writer that went through int32_t would not bring it back unchanged.
    info.orvaModuleID = 0xFFFFFFF0u + static_cast<uint32_t>(iSeed);
    // Must differ from the 3 that Builder uses, because the builder path tests rely on these
    // components being passed over.
    info.orvaType = 2;
    info.status = 1;
    // The ampersand and angle brackets have to be escaped in XML, and the time needs more than 32
    // bits: seed 1 gives 1700000000124.
    info.current = {1, 2, u"C:\\Orva&Co", u"engine\\x64", u"eng<1>.dll", u"6.6.6743", 1700000000123LL + iSeed};
    // Covers what the current copy does not: an apostrophe, double quotes and negative numbers.
    // The two copies share no path or version, so swapping them would show.
    info.latest = {3, -4, u"C:\\Orva\\new", u"it's", u"eng2.dll", u"\"6.7\"", -5};
    return info;
}

// The framework builder: module type 3, module ID 1.
ComponentInfo Builder(int32_t iStatus) {
    // Status 1 makes the current copy the answer, C:\Orva\fb.exe with 14 characters; status 2
    // makes it the latest copy, C:\Orva\next\fb2.exe with 20. The empty second path part adds no
    // extra backslash.
    ComponentInfo info;
    info.orvaType = 3;
    info.orvaModuleID = 1;
    info.status = iStatus;
    info.current = {0, 0, u"C:\\Orva", u"", u"fb.exe", u"1.0", 0};
    info.latest = {0, 0, u"C:\\Orva\\next", u"", u"fb2.exe", u"1.1", 0};
    return info;
}

// Each test gets its own folder, log capture and plug-in handle. Members are destroyed in reverse
// order, so the plug-in handle goes first, while the capture and the folder still exist.
class PrivateExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fatal checks in SetUp keep the test body from running, so no export is called through a
        // library that did not open.
        ASSERT_TRUE(m_Lib.Ok()) << ::dlerror();
        // The ID mapping is state of the loaded plug-in, fixed by the first request. A copy left
        // loaded by an earlier test would answer from that test's mapping, and results would
        // depend on the test order.
        ASSERT_TRUE(m_Lib.Fresh()) << "the plug-in was still loaded: the mapping of an earlier test would be used";
        // The entry and exit traces that the tests compare are records of level 2, so the module's
        // level has to let them through.
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
    }

    std::u16string Folder() const { return m_Dir.WPath(); }
    // Only builds the name and creates nothing, so tests can also use it for folders that must not
    // exist.
    std::u16string Sub(const std::string& strName) const { return TestWorkDir::ToU16((m_Dir / strName).string()); }
    // Writes the mapping in plain form and the two stores encrypted, creating the folder and its
    // parents first. It does not touch the plug-in, so a mapping already fixed by a request stays
    // in force.
    void WriteStores(const fs::path& folder) const {
        fs::create_directories(folder);
        sysh_test::WriteMapping(folder, kMappingItems);
        sysh_test::WriteEncrypted(folder / "system_config.cfg", sysh_test::StoreText(kSysGroups));
        sysh_test::WriteEncrypted(folder / "scan_options.cfg", kScanText);
    }
    std::vector<Rec> Records() const { return CcrRecords(m_Capture, kSource); }

    // The request only borrows the folder string and the Answer. The tests read the Answer
    // directly after the call, so they depend on the callback running before the export returns.
    int32_t GetSys(const std::u16string& wstrFolder, uint32_t uiConfigID, Answer& answer) {
        ORVA_SysConfigRequest request{};
        request.pwszConfigFilePath = wstrFolder.c_str();
        request.uiConfigID = uiConfigID;
        request.pfnCallback = OnSysConfig;
        request.pContext = &answer;
        return m_Lib.GetSysConfig(&request);
    }
    // Here pContext is the caller's ORVA_Context and the Answer travels in pUserData; in the
    // system configuration request it is pContext that carries the Answer.
    int32_t GetScan(const std::u16string& wstrFolder, uint32_t uiConfigID, const ORVA_Context& context,
                    Answer& answer) {
        ORVA_ScanOptionRequest request{};
        request.pwszConfigFilePath = wstrFolder.c_str();
        request.pContext = &context;
        request.uiConfigID = uiConfigID;
        request.pfnCallback = OnScanOption;
        request.pUserData = &answer;
        return m_Lib.GetScanOption(&request);
    }
    // Builds a message holding vecList as its single list, which is what the save export reads.
    // The message is gone after the call, so later checks can rely only on the file.
    int32_t SaveList(const std::u16string& wstrFolder, const std::vector<ComponentInfo>& vecList) {
        Msg message(0x1234);
        PutList(message.h, vecList);
        return m_Lib.SaveComponentInfo(wstrFolder.c_str(), &message.h);
    }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
    PrivateLibrary m_Lib;
};

// The comma is part of the trace even without detail: In(u"X") expects "==> X,". Detail follows
// the comma directly, with no space.
Rec In(const std::u16string& wstrName, const std::u16string& wstrDetail = u"") {
    return Rec{2, kSource, u"==> " + wstrName + u"," + wstrDetail};
}
Rec Out(const std::u16string& wstrName) { return Rec{2, kSource, u"<== " + wstrName + u","}; }

// Tells three outcomes apart by result, callback count and trace: success calls back once and
// leaves only the entry trace, an unmapped ID leaves the same trace but no callback, and a failed
// lookup adds the exit trace.
TEST_F(PrivateExportsTest, GetSysConfigAnswersThroughTheCallbackOnly) {
    WriteStores(m_Dir.Path());
    const std::u16string kGet = u"Private_Interface_GetSysConfig";
    struct Case {
        const char* pszName;
        uint32_t uiConfigID;
        int32_t iExpected;
        const char16_t* pwszValue;  // null: no callback
        bool bExitTrace;
    };
    const Case kCases[] = {
        {"a value", kName, kOk, u"alpha", false},
        {"a password-bearing value", kPassword, kOk, u"pw-Secret-1", false},
        {"an ID not in the mapping", kUnmapped, kNotMapped, nullptr, false},
        {"a mapped value the file lacks", kMissing, kFail, nullptr, true},
        {"a path without group", kNoGroup, kFail, nullptr, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        m_Capture.Clear();
        // Fresh for each case, so the call count is 0 or 1 for this request alone.
        Answer answer;
        EXPECT_EQ(GetSys(Folder(), c.uiConfigID, answer), c.iExpected);
        EXPECT_EQ(answer.iCalls, c.pwszValue != nullptr ? 1 : 0);
        if (c.pwszValue != nullptr) {
            EXPECT_EQ(answer.uiConfigID, c.uiConfigID);
            EXPECT_EQ(answer.wstrValue, c.pwszValue);
        }
        // An unmapped ID returns without the exit trace; only the kFail cases are marked to expect
        // it.
        std::vector<Rec> vecExpected = {In(kGet)};
        if (c.bExitTrace) vecExpected.push_back(Out(kGet));
        EXPECT_EQ(Records(), vecExpected);
        // The value of a password-bearing item reaches no record.
        for (const CapturedLogRecord& record : m_Capture.Records())
            EXPECT_EQ(record.wstrText.find(u"pw-Secret-1"), std::u16string::npos) << record.Utf8Text();
    }
    // A folder without the file: the store cannot load.
    Answer answer;
    // The mapping was fixed by the requests above, so kName still resolves in this folder. The
    // result is therefore kFail for the store that cannot load, and not kNotMapped.
    fs::create_directory(m_Dir / "empty");
    EXPECT_EQ(GetSys(Sub("empty"), kName, answer), kFail);
    EXPECT_EQ(answer.iCalls, 0);
}

// The lookup starts at the level the context ID selects and falls back from context to product
// defaults to global. For CTX-B with P1 the context is not found, so the answer is p1; for CTX-A
// with P2 the product is not found either, so it is global.
TEST_F(PrivateExportsTest, GetScanOptionLooksAtTheLevelTheContextChooses) {
    WriteStores(m_Dir.Path());
    struct Case {
        const char* pszContextID;
        const char16_t* pwszProduct;
        uint32_t uiConfigID;
        int32_t iExpected;
        const char16_t* pwszValue;
    };
    // The cases below keep a pointer into this string, so it has to be declared before them and
    // outlive them. No context has this ID, so the expected answer is the product's default, p1.
    const std::string strLongContext(37, 'C');  // fills its field: no terminator inside
    // The product given with a 00000002 context plays no part: 00000002-none with P1 falls back to
    // global and not to p1. A name that is mapped but found at no level gives kFail, an unmapped
    // ID kNotMapped.
    const Case kCases[] = {
        {"00000000", u"P1", kDepth, kOk, u"global"},            // global level, whatever the product
        {"00000001", u"P1", kDepth, kOk, u"p1"},                // the product's defaults
        {"00000001", u"P2", kDepth, kOk, u"global"},            // a product without own defaults
        {"00000001", u"P1", kOnlyContext, kFail, nullptr},      // context options are not looked at
        {"00000002-free", u"P1", kDepth, kOk, u"free"},         // a context of no product
        {"00000002-none", u"P1", kDepth, kOk, u"global"},
        {"CTX-A", u"P1", kDepth, kOk, u"p1-ctx-a"},
        {"CTX-A", u"P1", kOnlyContext, kOk, u"only"},
        {"CTX-B", u"P1", kDepth, kOk, u"p1"},                   // context absent: the product's defaults
        {"CTX-A", u"P2", kDepth, kOk, u"global"},
        {strLongContext.c_str(), u"P1", kDepth, kOk, u"p1"},
        {"CTX-A", u"P1", kAbsent, kFail, nullptr},
        {"CTX-A", u"P1", kUnmapped, kNotMapped, nullptr},
        {"00000000", u"", kOnlyContext, kFail, nullptr},
    };
    const std::u16string kGet = u"Private_Interface_GetScanOption";
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.pszContextID) + " / " + Utf8(c.pwszProduct) + " / " + std::to_string(c.uiConfigID));
        m_Capture.Clear();
        // Built with an empty ID first and filled by the copy below, because the 37 character ID
        // has to reach the field without a terminator.
        ORVA_Context context = MakeContext("", c.pwszProduct);
        // Copies no terminator: shorter IDs end at the bytes MakeContext left behind them, and the
        // limit of 37 keeps the copy inside the field.
        std::memcpy(context.szContextID, c.pszContextID, std::min<size_t>(std::strlen(c.pszContextID), 37));
        Answer answer;
        EXPECT_EQ(GetScan(Folder(), c.uiConfigID, context, answer), c.iExpected);
        EXPECT_EQ(answer.iCalls, c.pwszValue != nullptr ? 1 : 0);
        if (c.pwszValue != nullptr) {
            EXPECT_EQ(answer.wstrValue, c.pwszValue);
            EXPECT_EQ(answer.uiConfigID, c.uiConfigID);
            EXPECT_EQ(answer.pContext, &context);  // the caller's own record
        }
        std::vector<Rec> vecExpected = {In(kGet)};
        // As with the system configuration, the exit trace belongs to kFail; kOk and kNotMapped
        // leave the entry trace alone.
        if (c.iExpected == kFail) vecExpected.push_back(Out(kGet));
        EXPECT_EQ(Records(), vecExpected);
    }
}

TEST_F(PrivateExportsTest, SetSysConfigChangesAnExistingValueOnly) {
    WriteStores(m_Dir.Path());
    const fs::path live = m_Dir / "system_config.cfg";
    EXPECT_EQ(m_Lib.SetSysConfig(Folder().c_str(), kPort, u"9090"), kOk);
    // Starts from the full store and changes one value, so comparing the whole decrypted text also
    // proves that the other groups, their order and the layout survived the save.
    std::vector<sysh_test::Group> vecExpected = kSysGroups;
    vecExpected[1].vecValues[0].second = "9090";
    EXPECT_EQ(sysh_test::ReadDecrypted(live), sysh_test::StoreText(vecExpected));
    // Reads the value back through the export as well, which shows that a read after a set sees
    // the new file and not an older state.
    Answer answer;
    EXPECT_EQ(GetSys(Folder(), kPort, answer), kOk);
    EXPECT_EQ(answer.wstrValue, u"9090");

    // The password is set, and appears in no record.
    m_Capture.Clear();
    EXPECT_EQ(m_Lib.SetSysConfig(Folder().c_str(), kPassword, u"new-Secret-2"), kOk);
    for (const CapturedLogRecord& record : m_Capture.Records())
        EXPECT_EQ(record.wstrText.find(u"new-Secret-2"), std::u16string::npos) << record.Utf8Text();

    // Failures leave the file byte for byte as it was, and its time.
    const auto before = Snapshot(m_Dir.Path());
    const std::u16string kSet = u"Private_Interface_SetSysConfig";
    struct Case {
        const char* pszName;
        uint32_t uiConfigID;
        const char16_t* pwszValue;
        int32_t iExpected;
        std::vector<Rec> vecRecords;
    };
    // An unmapped ID again has no exit trace. In the last case the escape ends before the z, which
    // is no hex digit, so the text holds the control character 1, which XML 1.0 does not allow.
    const Case kCases[] = {
        {"a value the file lacks", kMissing, u"x", kFail, {In(kSet), Out(kSet)}},
        {"a path without group", kNoGroup, u"x", kFail, {In(kSet), Out(kSet)}},
        {"an ID not in the mapping", kUnmapped, u"x", kNotMapped, {In(kSet)}},
        {"a text no XML file can hold", kName, u"a\x01z", kFail, {In(kSet), Out(kSet)}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        m_Capture.Clear();
        EXPECT_EQ(m_Lib.SetSysConfig(Folder().c_str(), c.uiConfigID, c.pwszValue), c.iExpected);
        EXPECT_EQ(Records(), c.vecRecords);
    }
    // One comparison after the loop covers all four failures, since none of them may change the
    // folder.
    EXPECT_EQ(Snapshot(m_Dir.Path()), before);
}

TEST_F(PrivateExportsTest, SetSysConfigThatCannotSaveLeavesTheFileAndTheLockFree) {
    WriteStores(m_Dir.Path());
    const fs::path live = m_Dir / "system_config.cfg";
    // Raw bytes and not the decrypted text, so a rewrite with the same content but other bytes
    // would also be noticed.
    const std::string strBefore = sysh_test::RawBytes(live);
    {
        // The hook returns 0 to let a step through and another value to make it fail. Only the
        // rename fails, so the new content has already been prepared when the save breaks off. The
        // block ends the fault before the later calls.
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t { return eOp == OsOp::Rename ? 28 : 0; });
        EXPECT_EQ(m_Lib.SetSysConfig(Folder().c_str(), kPort, u"1"), kFail);
    }
    EXPECT_EQ(sysh_test::RawBytes(live), strBefore);
    // No temporary file stays behind, and the lock was given back.
    for (const auto& entry : fs::directory_iterator(m_Dir.Path()))
        EXPECT_TRUE(entry.path().filename() == "system_config.cfg" || entry.path().filename() == "scan_options.cfg" ||
                    entry.path().filename() == "id_mapping.xml" || entry.path().filename() == ".system_config.cfg.lock")
            << entry.path();
    // Taking the lock here succeeds only if the failed call gave it back. The lock file itself may
    // stay in the folder; what matters is that nobody holds it.
    OsFileLock lock;
    EXPECT_TRUE(lock.TryLock(TestWorkDir::ToU16((m_Dir / ".system_config.cfg.lock").string())));
    // Has to come before the next call, which needs the same lock to change the file.
    lock.Unlock();
    EXPECT_EQ(m_Lib.SetSysConfig(Folder().c_str(), kPort, u"2"), kOk);
}

// Every step that reads or replaces a file a change writes happens while
// that file's lock is held: another holder (a long-lived plug-in, another
// process) can neither slip in between the load and the rename nor be
// overwritten by a load that came before its own save.
TEST_F(PrivateExportsTest, ChangesHoldTheFileLockFromTheLoadToTheRename) {
    // The probes try to take the lock at each matching file step: if that attempt fails, the
    // exporting call holds it.
    WriteStores(m_Dir.Path());
    fs::create_directories(m_Dir / "source");
    // Saved before a probe is installed, so the steps of this preparation are not recorded.
    ASSERT_EQ(SaveList(Sub("source"), {Builder(1)}), kOk);
    // One observed file step and whether the lock was held at that moment.
    struct Step {
        OsOp eOp;
        std::string strFile;
        bool bLockHeld;
    };
    std::mutex mutex;
    std::vector<Step> vecSteps;
    // Makes a hook for one data file and its lock. The two pointers are captured by value because
    // they are parameters of this lambda and would dangle by reference once the hook is returned;
    // the mutex and the step list outlive the hooks.
    auto probe = [&](const char* pszFile, const char* pszLock) {
        return [&, pszFile, pszLock](OsOp eOp, const std::u16string& wstrPath) -> uint32_t {
            const std::string strPath = Utf8(wstrPath);
            // The lock file's name contains the data file's name, so it must be filtered out: its
            // own steps come before the lock is held. Paths in subfolders do match, so steps on a
            // backup or on a restore's source are also required to happen under the lock.
            if (strPath.find(pszFile) == std::string::npos || strPath.find(".lock") != std::string::npos) return 0;
            // A second lock object in the same process, so the probe depends on two objects
            // excluding each other. If it does get the lock, it goes out of scope when the hook
            // returns.
            OsFileLock other;
            const bool bHeld = !other.TryLock(TestWorkDir::ToU16((m_Dir / pszLock).string()));
            std::lock_guard<std::mutex> lock(mutex);
            // Only recorded here and judged later in check, once the export has returned, so the
            // hook never alters the outcome of the step it watches.
            vecSteps.push_back(Step{eOp, strPath, bHeld});
            return 0;
        };
    };
    // Checks both directions: each required step must have been seen, and each recorded step must
    // have been under the lock. Without the first part an empty list would pass.
    auto check = [&](const char* pszWhat, std::initializer_list<OsOp> required) {
        SCOPED_TRACE(pszWhat);
        for (OsOp eOp : required) {
            bool bSeen = false;
            for (const Step& step : vecSteps) bSeen = bSeen || step.eOp == eOp;
            EXPECT_TRUE(bSeen) << "step " << static_cast<int>(eOp) << " not seen";
        }
        for (const Step& step : vecSteps)
            EXPECT_TRUE(step.bLockHeld) << "step " << static_cast<int>(step.eOp) << " on " << step.strFile;
        // Emptied so the next export is judged by its own steps only.
        vecSteps.clear();
    };
    {
        ScopedOsFault fault(probe("system_config.cfg", ".system_config.cfg.lock"));
        EXPECT_EQ(m_Lib.SetSysConfig(Folder().c_str(), kPort, u"under-lock"), kOk);
    }
    // The read has to be in the list because a set loads the file, changes one value and writes it
    // whole; a load before the lock could undo another holder's save.
    check("SetSysConfig", {OsOp::OpenRead, OsOp::Rename});
    {
        ScopedOsFault fault(probe("component_info.cfg", ".component_info.cfg.lock"));
        EXPECT_EQ(SaveList(Folder(), {Component(1)}), kOk);
    }
    check("SaveComponentInfo", {OsOp::OpenWrite, OsOp::Rename});
    {
        ScopedOsFault fault(probe("component_info.cfg", ".component_info.cfg.lock"));
        EXPECT_EQ(m_Lib.RestoreComponentInfo(Sub("source").c_str(), Folder().c_str()), kOk);
    }
    // Only the rename on the target is demanded, but other recorded steps must still have been
    // under the target's lock.
    check("RestoreComponentInfo", {OsOp::Rename});
    // And afterwards nobody holds them.
    for (const char* pszLock : {".system_config.cfg.lock", ".component_info.cfg.lock"}) {
        OsFileLock lock;
        EXPECT_TRUE(lock.TryLock(TestWorkDir::ToU16((m_Dir / pszLock).string()))) << pszLock;
    }
}

TEST_F(PrivateExportsTest, TheFirstRequestFixesTheMappingForTheProcess) {
    // Folder A maps ID 1 only; folder B maps IDs 1 and 2 to other names.
    fs::create_directories(m_Dir / "A");
    fs::create_directories(m_Dir / "B");
    sysh_test::WriteMapping(m_Dir / "A", {{1, "General\\ORVA_CFG_NAME"}});
    sysh_test::WriteMapping(m_Dir / "B", {{1, "Other\\ORVA_CFG_OTHER"}, {2, "Network\\ORVA_CFG_PORT"}});
    for (const char* pszFolder : {"A", "B"}) {
        // The value names its folder, so name-A or name-B in an answer tells which store was read,
        // independently of which mapping was used.
        const std::string strName = std::string("name-") + pszFolder;
        sysh_test::WriteEncrypted(m_Dir / pszFolder / "system_config.cfg",
                                  sysh_test::StoreText({{"General", {{"ORVA_CFG_NAME", strName}}},
                                                        {"Network", {{"ORVA_CFG_PORT", "1"}}},
                                                        {"Other", {{"ORVA_CFG_OTHER", "other"}}}}));
    }
    Answer answer;
    EXPECT_EQ(GetSys(Sub("A"), 1, answer), kOk);
    EXPECT_EQ(answer.wstrValue, u"name-A");
    // B's file is read, through A's mapping: ID 1 is still General\ORVA_CFG_NAME
    // and ID 2 is unknown.
    answer = Answer();
    // With B's own mapping ID 1 would lead to Other\ORVA_CFG_OTHER and the answer would be
    // "other"; name-B proves A's mapping with B's store.
    EXPECT_EQ(GetSys(Sub("B"), 1, answer), kOk);
    EXPECT_EQ(answer.wstrValue, u"name-B");
    // B's store does hold a port, so the refusal can only come from the mapping. The set that
    // follows shows that writing uses the same fixed mapping.
    EXPECT_EQ(GetSys(Sub("B"), 2, answer), kNotMapped);
    EXPECT_EQ(m_Lib.SetSysConfig(Sub("B").c_str(), 2, u"2"), kNotMapped);
}

TEST_F(PrivateExportsTest, AFirstRequestOnAFolderWithoutMappingLeavesEveryIdUnmapped) {
    WriteStores(m_Dir / "good");
    fs::create_directories(m_Dir / "bare");
    Answer answer;
    // This order is the point of the test: the first request finds no mapping, and that empty
    // result is kept. The good folder asked next has a mapping with kName but is not consulted for
    // it.
    EXPECT_EQ(GetSys(Sub("bare"), kName, answer), kNotMapped);
    EXPECT_EQ(GetSys(Sub("good"), kName, answer), kNotMapped);
    EXPECT_EQ(answer.iCalls, 0);
}

TEST_F(PrivateExportsTest, ACallbackThatThrowsStillReleasesAndFails) {
    WriteStores(m_Dir.Path());
    ORVA_SysConfigRequest sys{};
    // Named and not used as a temporary, because both requests keep a bare pointer into it until
    // their calls return.
    const std::u16string wstrFolder = Folder();
    sys.pwszConfigFilePath = wstrFolder.c_str();
    sys.uiConfigID = kName;
    // The exception must not leave the export; it is turned into kFail with the exit trace.
    sys.pfnCallback = [](uint32_t, const char16_t*, void*) { throw std::runtime_error("caller's fault"); };
    EXPECT_EQ(m_Lib.GetSysConfig(&sys), kFail);
    const ORVA_Context context = MakeContext("00000000", u"");
    ORVA_ScanOptionRequest scan{};
    scan.pwszConfigFilePath = wstrFolder.c_str();
    scan.pContext = &context;
    scan.uiConfigID = kDepth;
    // Throws an int on purpose: a handler for std::exception alone would let it through.
    scan.pfnCallback = [](const ORVA_Context*, uint32_t, const char16_t*, void*) { throw 7; };
    EXPECT_EQ(m_Lib.GetScanOption(&scan), kFail);
    EXPECT_EQ(Records(), (std::vector<Rec>{In(u"Private_Interface_GetSysConfig"),
                                           Out(u"Private_Interface_GetSysConfig"),
                                           In(u"Private_Interface_GetScanOption"),
                                           Out(u"Private_Interface_GetScanOption")}));
    // Nothing was left held: the next calls answer normally.
    Answer answer;
    EXPECT_EQ(GetSys(Folder(), kName, answer), kOk);
    // A set needs the store's lock, so its success shows more than the read above: the throwing
    // callback left no lock behind.
    EXPECT_EQ(m_Lib.SetSysConfig(Folder().c_str(), kName, u"after"), kOk);
}

TEST_F(PrivateExportsTest, ReadsWriteNothingAnywhere) {
    WriteStores(m_Dir.Path());
    // Gives the component reads something to find; the builder's status 1 leads to the 14
    // character path expected below.
    ASSERT_EQ(SaveList(Folder(), {Builder(1)}), kOk);
    // A lock file and a backup exist now; a temporary file of an older crash too.
    TestWorkDir::WriteBytes(m_Dir / ".system_config.cfg.tmp-crashed", "half");
    // Includes the leftover temporary file, so a read that tidied it away would fail the
    // comparison as well.
    const auto before = Snapshot(m_Dir.Path());
    Answer answer;
    EXPECT_EQ(GetSys(Folder(), kName, answer), kOk);
    EXPECT_EQ(GetSys(Folder(), kMissing, answer), kFail);
    const ORVA_Context context = MakeContext("CTX-A", u"P1");
    EXPECT_EQ(GetScan(Folder(), kDepth, context, answer), kOk);
    Msg message(0);
    EXPECT_EQ(m_Lib.GetDefaultSetting(Folder().c_str(), &message.h), kOk);
    char16_t awcPath[64] = {};
    EXPECT_EQ(m_Lib.BuilderPath(Folder().c_str(), awcPath, 64), 14u);
    EXPECT_EQ(Snapshot(m_Dir.Path()), before);
    // The same Answer serves three requests and counts on: kName and kDepth call back, kMissing
    // does not.
    EXPECT_EQ(answer.iCalls, 2);
}

TEST_F(PrivateExportsTest, SavedComponentsComeBackWithBothCopiesAndTimes) {
    // Both installed values and a builder, so the list mixes module types. The order matters,
    // since the list read back is compared element by element.
    const std::vector<ComponentInfo> vecList = {Component(1), Component(2), Builder(2)};
    ASSERT_EQ(SaveList(Folder(), vecList), kOk);
    // A successful save leaves the entry trace alone; this export repeats its name as the detail.
    EXPECT_EQ(Records(), std::vector<Rec>{In(u"Private_Interface_SaveComponentInfo",
                                              u"Private_Interface_SaveComponentInfo")});
    const std::string strText = ComponentFileText(vecList);
    EXPECT_EQ(sysh_test::ReadDecrypted(m_Dir / "component_info.cfg"), strText);
    EXPECT_EQ(sysh_test::RawBytes(m_Dir / "backup" / "5" / "component_info.cfg"),
              sysh_test::RawBytes(m_Dir / "component_info.cfg"));

    // The caller's message keeps what it held; the list is appended after it.
    Msg message(0x777);
    ASSERT_EQ(ORVA_Msg_PutInt32(message.h, 42, -42), 0);
    // Gives the message a list of its own, so the loaded one has to become the second and not
    // replace or extend the first.
    PutList(message.h, {Component(9)});
    m_Capture.Clear();
    ASSERT_EQ(m_Lib.GetDefaultSetting(Folder().c_str(), &message.h), kOk);
    EXPECT_EQ(Records(), std::vector<Rec>{In(u"Private_Interface_GetDefaultSetting",
                                              u"Private_Interface_GetDefaultSetting")});
    EXPECT_EQ(Int32Of(message.h, 42), -42);
    uint32_t uiLists = 0;
    ASSERT_EQ(ORVA_Msg_GetSizeOf(message.h, kList, &uiLists), 0);
    // List 0 is the caller's and list 1 the loaded one, which is why the next read uses index 1.
    ASSERT_EQ(uiLists, 2u);
    uint64_t ullCount = 0;
    EXPECT_EQ(ListOf(message.h, 1, &ullCount), vecList);
    EXPECT_EQ(ullCount, 3u);
}

TEST_F(PrivateExportsTest, AStandardRc4ToolDecryptsBothSavedFiles) {
    if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/openssl";
    // A non-empty variable replaces the built-in password, and then the files would be encrypted
    // with another key than the one derived here.
    if (const char* pszPassword = std::getenv("ORVA_CFG_PASSWORD"); pszPassword != nullptr && *pszPassword != '\0')
        GTEST_SKIP() << "the key below is the built-in password's";
    const std::vector<ComponentInfo> vecList = {Component(3), Builder(1)};
    ASSERT_EQ(SaveList(Folder(), vecList), kOk);
    std::string strPassword;
    ASSERT_TRUE(OrvaCryptoDetail::BuildDefaultPassword(nullptr, strPassword));
    uint8_t key[OrvaCryptoDetail::kKeySize];
    OrvaCryptoDetail::DeriveKey(strPassword.c_str(), key);
    // The tool takes the key as hex text, high half of each byte first: 0xA3 becomes "a3".
    std::string strHex;
    for (uint8_t b : key) {
        static const char kHex[] = "0123456789abcdef";
        strHex += kHex[b >> 4];
        strHex += kHex[b & 0xF];
    }
    for (const char* pszFile : {"component_info.cfg", "backup/5/component_info.cfg"}) {
        SCOPED_TRACE(pszFile);
        // RC4 lives in OpenSSL's legacy provider, so that one is loaded next to the default. The
        // file names are relative and depend on the process running inside the test folder, where
        // plain.txt is read back.
        const std::string strCommand = "/usr/bin/openssl enc -d -rc4 -K " + strHex +
                                       " -nosalt -provider legacy -provider default -in " + pszFile +
                                       " -out plain.txt 2>/dev/null";
        // Fatal, because after a failed second run plain.txt would still hold the output of the
        // first and the comparison would pass wrongly.
        ASSERT_EQ(std::system(strCommand.c_str()), 0);
        EXPECT_EQ(sysh_test::RawBytes(m_Dir / "plain.txt"), ComponentFileText(vecList));
    }
}

TEST_F(PrivateExportsTest, ComponentListCountDecidesTheRecords) {
    // The count promises three records, two are missing: they are all zero.
    Msg message(0);
    // The last argument is the count the message claims, independent of the single record it
    // carries.
    PutList(message.h, {Component(1)}, 3);
    ASSERT_EQ(m_Lib.SaveComponentInfo(Folder().c_str(), &message.h), kOk);
    // Type and status are set to 0 explicitly, since a record absent from the message is written
    // as 0 in both and not with the struct's defaults.
    ComponentInfo zero;
    zero.orvaType = 0;
    zero.status = 0;
    EXPECT_EQ(sysh_test::ReadDecrypted(m_Dir / "component_info.cfg"), ComponentFileText({Component(1), zero, zero}));

    // A count far beyond the records present is refused; nothing is written.
    const auto before = Snapshot(m_Dir.Path());
    Msg lying(0);
    // 1ULL << 40 is 1099511627776 records against one present. Filling up with zero records, as
    // for the count of 3 above, would exhaust memory here, so the count must be refused first.
    PutList(lying.h, {Component(2)}, 1ULL << 40);
    EXPECT_EQ(m_Lib.SaveComponentInfo(Folder().c_str(), &lying.h), kFail);
    EXPECT_EQ(Snapshot(m_Dir.Path()), before);
}

TEST_F(PrivateExportsTest, BuilderPathFollowsTheStatusAndTheBufferSize) {
    struct Case {
        int32_t iStatus;
        const char16_t* pwszPath;
    };
    // The list saved for each case has a second builder with status 3 - iStatus, the opposite one.
    // Picking it instead of the first would return the other path, so the order of the search is
    // tested too.
    for (const Case& c : {Case{1, u"C:\\Orva\\fb.exe"}, Case{2, u"C:\\Orva\\next\\fb2.exe"}}) {
        SCOPED_TRACE(c.iStatus);
        // Only the first builder counts; other components are passed over.
        ASSERT_EQ(SaveList(Folder(), {Component(1), Builder(c.iStatus), Builder(3 - c.iStatus)}), kOk);
        const std::u16string wstrPath = c.pwszPath;
        // The export's length leaves out the terminator: 14 for the first case and 20 for the
        // second.
        const uint32_t uiLength = static_cast<uint32_t>(wstrPath.size());
        m_Capture.Clear();
        // Asking without a buffer is how a caller learns the size; the buffer then needs one
        // character more than the result.
        EXPECT_EQ(m_Lib.BuilderPath(Folder().c_str(), nullptr, 0), uiLength);
        EXPECT_EQ(Records(),
                  (std::vector<Rec>{In(u"Private_Interface_GetCurrentFrameworkBuilderPath",
                                       u"Private_Interface_GetCurrentFrameworkBuilderPath, pwszConfigFilePath = " +
                                           Folder()),
                                    Rec{2, kSource, u"got components info size = 0x3"},
                                    Rec{2, kSource, u"got frameworkbuilder path = " + wstrPath}}));
        std::u16string wstrBuffer(uiLength + 1, u'#');
        // The size given is the path without its terminator. The export still reports the needed
        // length, so a caller must compare it with its buffer size to notice that nothing was
        // copied.
        EXPECT_EQ(m_Lib.BuilderPath(Folder().c_str(), &wstrBuffer[0], uiLength), uiLength);
        EXPECT_EQ(wstrBuffer, std::u16string(uiLength + 1, u'#'));  // one too small: untouched
        EXPECT_EQ(m_Lib.BuilderPath(Folder().c_str(), &wstrBuffer[0], uiLength + 1), uiLength);
        // The appended zero makes the comparison cover the terminator, which lands in the last
        // character of the buffer.
        EXPECT_EQ(wstrBuffer, wstrPath + u'\0');
    }
    // No builder in the list, no file, no folder: 0, with the exit trace.
    ASSERT_EQ(SaveList(Folder(), {Component(1)}), kOk);
    m_Capture.Clear();
    // Only the first character is the marker, the others are zero; that is enough to notice a path
    // or an empty string being written.
    char16_t awc[8] = {u'#'};
    EXPECT_EQ(m_Lib.BuilderPath(Folder().c_str(), awc, 8), 0u);
    EXPECT_EQ(awc[0], u'#');
    EXPECT_EQ(Records().back(), Out(u"Private_Interface_GetCurrentFrameworkBuilderPath"));
    EXPECT_EQ(m_Lib.BuilderPath(Sub("nowhere").c_str(), awc, 8), 0u);
    m_Capture.Clear();
    EXPECT_EQ(m_Lib.BuilderPath(nullptr, awc, 8), 0u);
    EXPECT_EQ(Records(), (std::vector<Rec>{In(u"Private_Interface_GetCurrentFrameworkBuilderPath",
                                              u"Private_Interface_GetCurrentFrameworkBuilderPath, "
                                              u"pwszConfigFilePath = (NULL)"),
                                           Out(u"Private_Interface_GetCurrentFrameworkBuilderPath")}));
}

TEST_F(PrivateExportsTest, GetDefaultSettingNeedsAListZero) {
    Msg message(0x55);
    ASSERT_EQ(ORVA_Msg_PutInt32(message.h, 1, 1), 0);
    // The message's serialised bytes, compared once at the end, so one check covers the three
    // failed loads: none may append a list or disturb the value already there.
    const std::string strBefore = sysh_test::MsgBytes(message.h);
    const std::u16string kGet = u"Private_Interface_GetDefaultSetting";
    // No file.
    EXPECT_EQ(m_Lib.GetDefaultSetting(Folder().c_str(), &message.h), kComponentInfoFailed);
    EXPECT_EQ(Records(), (std::vector<Rec>{In(kGet, kGet), Out(kGet)}));
    // A file whose only list is list 7.
    sysh_test::WriteEncrypted(m_Dir / "component_info.cfg",
                              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<state><components id='7'><item>"
                              "<component_info.auKlass>3</component_info.auKlass></item></components></state>");
    // The file is a well-formed document with a component in it, but the export wants list 0 and
    // does not take another list in its place.
    EXPECT_EQ(m_Lib.GetDefaultSetting(Folder().c_str(), &message.h), kComponentInfoFailed);
    // A file that does not decrypt to a document.
    TestWorkDir::WriteBytes(m_Dir / "component_info.cfg", "\x13\x37 damaged");
    EXPECT_EQ(m_Lib.GetDefaultSetting(Folder().c_str(), &message.h), kComponentInfoFailed);
    EXPECT_EQ(sysh_test::MsgBytes(message.h), strBefore);
}

TEST_F(PrivateExportsTest, RestoreCopiesTheEncryptedBytesWhole) {
    fs::create_directories(m_Dir / "source");
    fs::create_directories(m_Dir / "target");
    // Source and target get different lists, so the target's bytes tell whether the copy took
    // place.
    ASSERT_EQ(SaveList(Sub("source"), {Component(1), Builder(1)}), kOk);
    ASSERT_EQ(SaveList(Sub("target"), {Component(5)}), kOk);
    const std::string strSource = sysh_test::RawBytes(m_Dir / "source" / "component_info.cfg");
    const std::string strOldTarget = sysh_test::RawBytes(m_Dir / "target" / "component_info.cfg");
    const std::u16string kRestore = u"Private_Interface_RestoreComponentInfo";

    // A copy that fails at its last step leaves the old target, and no
    // temporary file.
    {
        // Fails the rename alone, the step that would put the finished copy in place of the
        // target.
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t { return eOp == OsOp::Rename ? 5 : 0; });
        EXPECT_EQ(m_Lib.RestoreComponentInfo(Sub("source").c_str(), Sub("target").c_str()), kCopyFailed);
    }
    EXPECT_EQ(sysh_test::RawBytes(m_Dir / "target" / "component_info.cfg"), strOldTarget);
    std::vector<std::string> vecNames;
    for (const auto& entry : fs::directory_iterator(m_Dir / "target"))
        vecNames.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted; the dot sorts before the letters.
    // The lock file and the backup come from the save into the target above.
    std::sort(vecNames.begin(), vecNames.end());
    EXPECT_EQ(vecNames, (std::vector<std::string>{".component_info.cfg.lock", "backup", "component_info.cfg"}));

    m_Capture.Clear();
    EXPECT_EQ(m_Lib.RestoreComponentInfo(Sub("source").c_str(), Sub("target").c_str()), kOk);
    EXPECT_EQ(sysh_test::RawBytes(m_Dir / "target" / "component_info.cfg"), strSource);
    // Unlike the reads and the save, a restore leaves the exit trace on success too.
    EXPECT_EQ(Records(), (std::vector<Rec>{In(kRestore, kRestore), Out(kRestore)}));
    // The backup of the target is not touched by a restore.
    EXPECT_NE(sysh_test::RawBytes(m_Dir / "target" / "backup" / "5" / "component_info.cfg"), strSource);

    // A source without the file: nothing happens to the target.
    fs::create_directories(m_Dir / "bare");
    EXPECT_EQ(m_Lib.RestoreComponentInfo(Sub("bare").c_str(), Sub("target").c_str()), kCopyFailed);
    // The target already equals the source since the restore above, so unchanged now means equal
    // to strSource.
    EXPECT_EQ(sysh_test::RawBytes(m_Dir / "target" / "component_info.cfg"), strSource);
}

// Everything a caller can get wrong: a clear code, no crash, nothing written.
TEST_F(PrivateExportsTest, BadInputIsAnsweredAndWritesNothing) {
    WriteStores(m_Dir.Path());
    ASSERT_EQ(SaveList(Folder(), {Builder(1)}), kOk);
    const std::u16string wstrFolder = Folder();
    const std::u16string wstrNowhere = Sub("no/such/folder");
    // The mapping comes from the good folder (the first request fixes it).
    Answer answer;
    ASSERT_EQ(GetSys(wstrFolder, kName, answer), kOk);
    // Forgets the successful call, so the later count of 0 speaks for the bad requests only.
    answer = Answer();
    const auto before = Snapshot(m_Dir.Path());

    // Requests: null record, null folder, null callback, null context.
    ORVA_SysConfigRequest sys{};
    sys.uiConfigID = kName;
    sys.pfnCallback = OnSysConfig;
    sys.pContext = &answer;
    EXPECT_EQ(m_Lib.GetSysConfig(nullptr), kRefused);
    EXPECT_EQ(m_Lib.GetSysConfig(&sys), kRefused);
    sys.pwszConfigFilePath = wstrFolder.c_str();
    sys.pfnCallback = nullptr;
    EXPECT_EQ(m_Lib.GetSysConfig(&sys), kRefused);
    const ORVA_Context context = MakeContext("00000000", u"");
    ORVA_ScanOptionRequest scan{};
    scan.pwszConfigFilePath = wstrFolder.c_str();
    scan.uiConfigID = kDepth;
    scan.pfnCallback = OnScanOption;
    scan.pUserData = &answer;
    EXPECT_EQ(m_Lib.GetScanOption(nullptr), kRefused);
    EXPECT_EQ(m_Lib.GetScanOption(&scan), kRefused);  // no context
    scan.pContext = &context;
    scan.pwszConfigFilePath = nullptr;
    EXPECT_EQ(m_Lib.GetScanOption(&scan), kRefused);
    EXPECT_EQ(answer.iCalls, 0);
    EXPECT_EQ(m_Lib.SetSysConfig(nullptr, kName, u"x"), kRefused);
    EXPECT_EQ(m_Lib.SetSysConfig(wstrFolder.c_str(), kName, nullptr), kRefused);

    // Message handles that are not live messages.
    MsgDataHandle hEmpty{};
    // Holds made-up values that no create call returned.
    MsgDataHandle hForged{7, 0, 0x123456789ULL};
    MsgDataHandle hDead{};
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(0, &hDead), 0);
    // Copied before the destroy call, which receives a pointer and could change hDead; the copy
    // keeps the values of a message that no longer exists.
    const MsgDataHandle hDeadCopy = hDead;
    ASSERT_EQ(ORVA_Msg_DestroyDataHandle(&hDead), 0);
    for (MsgDataHandle h : {hEmpty, hForged, hDeadCopy}) {
        EXPECT_EQ(m_Lib.GetDefaultSetting(wstrFolder.c_str(), &h), kComponentInfoFailed);
        EXPECT_EQ(m_Lib.SaveComponentInfo(wstrFolder.c_str(), &h), kFail);
    }
    // A live message, so in the null folder calls the folder is the only thing wrong.
    Msg live(0);
    EXPECT_EQ(m_Lib.GetDefaultSetting(nullptr, &live.h), kComponentInfoFailed);
    EXPECT_EQ(m_Lib.GetDefaultSetting(wstrFolder.c_str(), nullptr), kComponentInfoFailed);
    EXPECT_EQ(m_Lib.SaveComponentInfo(nullptr, &live.h), kFail);
    EXPECT_EQ(m_Lib.SaveComponentInfo(wstrFolder.c_str(), nullptr), kFail);
    // A message without any list: saving it would wipe the file.
    EXPECT_EQ(m_Lib.SaveComponentInfo(wstrFolder.c_str(), &live.h), kFail);
    EXPECT_EQ(m_Lib.RestoreComponentInfo(nullptr, wstrFolder.c_str()), kRefused);
    EXPECT_EQ(m_Lib.RestoreComponentInfo(u"", wstrFolder.c_str()), kRefused);
    EXPECT_EQ(m_Lib.RestoreComponentInfo(wstrFolder.c_str(), nullptr), kRefused);

    // A folder that does not exist: nothing is created.
    Msg list(0);
    // A proper list, so the save can fail only because of the folder.
    PutList(list.h, {Component(1)});
    EXPECT_EQ(m_Lib.SaveComponentInfo(wstrNowhere.c_str(), &list.h), kFail);
    EXPECT_EQ(m_Lib.SetSysConfig(wstrNowhere.c_str(), kName, u"x"), kFail);
    // The good folder fixed the mapping, so kName is known and the answer is kFail for the store,
    // not kNotMapped.
    EXPECT_EQ(GetSys(wstrNowhere, kName, answer), kFail);
    EXPECT_EQ(m_Lib.RestoreComponentInfo(wstrFolder.c_str(), wstrNowhere.c_str()), kCopyFailed);
    EXPECT_EQ(m_Lib.GetDefaultSetting(wstrNowhere.c_str(), &live.h), kComponentInfoFailed);

    // A buffer of size 0, with and without a buffer: the length, nothing copied.
    char16_t wc = u'#';
    EXPECT_EQ(m_Lib.BuilderPath(wstrFolder.c_str(), &wc, 0), 14u);
    EXPECT_EQ(m_Lib.BuilderPath(wstrFolder.c_str(), nullptr, 100), 14u);
    EXPECT_EQ(wc, u'#');

    // Checks the topmost part of no/such/folder, so even a partly created path would be found.
    EXPECT_FALSE(fs::exists(m_Dir / "no"));
    // Covers the whole test at once: a bad call that wrote something would show here, though not
    // which one it was.
    EXPECT_EQ(Snapshot(m_Dir.Path()), before);
    EXPECT_EQ(answer.iCalls, 0);
}

} // namespace
