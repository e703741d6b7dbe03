// Tests of the component information file: save (exact encrypted content,
// the backup copy and its folders, write failures), load (round trip,
// missing, unreadable, damaged and other files) and the copy of the file to
// another folder.
#include "feature/ComponentInfoManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ComponentInfoTestSupport.h"
#include "OrvaResult.h"
#include "OsFault.h"

namespace {

using namespace component_info_test;
namespace fs = std::filesystem;

// The expected text for a map that holds just ExampleComponent() under key 0. The XML declaration
// is left out, so the tests put kDecl in front of it.
const std::string kExampleText = std::string("<state><components id='0'>") + kExampleItem + "</components></state>";

// Every OS call the file layer was asked about while it lives.
class OpLog {
public:
    // Called from the hooks given to ScopedOsFault, so an operation is logged when it is asked
    // for, even if the hook then makes it fail.
    void Add(OsOp eOp, const std::u16string& wstrPath) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecOps.emplace_back(eOp, wstrPath);
    }
    // Matches a part of the path, so u"backup" finds the backup folder, its subfolder and anything
    // in them.
    bool Any(const std::u16string& wstrPart) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::any_of(m_vecOps.begin(), m_vecOps.end(),
                           [&](const auto& op) { return op.second.find(wstrPart) != std::u16string::npos; });
    }
    bool Any(OsOp eOp) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::any_of(m_vecOps.begin(), m_vecOps.end(), [&](const auto& op) { return op.first == eOp; });
    }

private:
    // Mutable so that the const queries can take the lock as well.
    mutable std::mutex m_mutex;
    std::vector<std::pair<OsOp, std::u16string>> m_vecOps;
};

// The order of a directory iteration is unspecified, so the names are sorted to compare with a
// fixed list. Listing the whole folder is what reveals a leftover temporary file. A missing folder
// throws, which fails the test.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> vec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) vec.push_back(entry.path().filename());
    std::sort(vec.begin(), vec.end());
    return vec;
}

// The raw bytes as stored, still encrypted; ReadDecrypted is the one to use when the text matters.
std::string Bytes(const fs::path& path) {
    const std::vector<uint8_t> vec = TestWorkDir::ReadBytes(path);
    return std::string(vec.begin(), vec.end());
}

// Gives each test a fresh folder tree and a log capture. The store is handed paths with
// backslashes from Sub, while the results are examined through native paths from File and Backup,
// so the tests also check that both forms name the same place. Some tests use an empty folder or
// relative paths and rely on m_wd being the process's working folder.
class ComponentInfoFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* pszFolder : {"data", "src", "dst"}) fs::create_directory(m_wd / pszFolder);
        // At level 3 the level 2 traces of entry and exit are dropped; a test that wants to see
        // them lowers the level itself.
        m_capture.SetDefaultLevel(3);
    }
    std::u16string Sub(const std::u16string& wstrFolder) const { return m_wd.WPath() + u"\\" + wstrFolder; }
    fs::path File(const char* pszFolder) const { return m_wd / pszFolder / "component_info.cfg"; }
    // A backup sits below the folder that was saved to, so "data" gives
    // data/backup/5/component_info.cfg.
    fs::path Backup(const char* pszFolder) const { return m_wd / pszFolder / "backup" / "5" / "component_info.cfg"; }

    TestWorkDir m_wd;
    LogCapture m_capture;
};

TEST_F(ComponentInfoFileTest, SaveWritesTheExactEncryptedTextAndLoadReadsItBack) {
    ComponentInfoManager store(Sub(u"data"));
    ASSERT_EQ(ORVA_S_OK, store.SetComponents(0, {ExampleComponent()}));
    // Lowered only after the setup, so that the list below starts with the trace of saveFile.
    m_capture.SetDefaultLevel(2);
    ASSERT_TRUE(store.saveFile(Sub(u"data"), false, false));
    EXPECT_EQ(std::string(kDecl) + kExampleText, ReadDecrypted(File("data")));
    // The second argument of saveFile asks for the backup copy; it is false here, so not even the
    // folder may appear.
    EXPECT_FALSE(fs::exists(m_wd / "data" / "backup"));
    EXPECT_EQ((std::vector<Rec>{
                  R(2, u"==> ComponentInfoManager::saveFile,"),
                  R(2, u"==> ComponentInfoManager::InfoState2XmlStr,"),
                  R(2, u"<== ComponentInfoManager::InfoState2XmlStr,"),
                  R(2, u"<== ComponentInfoManager::saveFile,Return 1"),
              }),
              StoreRecords(m_capture));

    m_capture.Clear();
    // A second manager does the reading, so what it holds can only have come from the file and not
    // from the memory of the one that saved.
    ComponentInfoManager reader(Sub(u"data"));
    EXPECT_TRUE(reader.loadFile(Sub(u"data")));
    EXPECT_EQ((ComponentInfoMap{{0, {ExampleComponent()}}}), reader.Snapshot());
    // Filling the map from the file does not count as a change.
    EXPECT_FALSE(reader.IsChanged());
    EXPECT_EQ((std::vector<Rec>{
                  R(2, u"==> ComponentInfoManager::loadFile,"),
                  R(2, u"wstrFilePath = " + Sub(u"data") + u"\\component_info.cfg"),
                  R(2, u"Start to read component info file.."),
                  R(2, u"Start to decrypt component info file.."),
                  R(2, u"==> ComponentInfoManager::ParseXmlStr2InfoState,"),
                  R(2, u"<== ComponentInfoManager::ParseXmlStr2InfoState,"),
                  R(2, u"<== ComponentInfoManager::loadFile,Return 1"),
              }),
              StoreRecords(m_capture));

    // A richer map, several lists, survives the round trip whole.
    const ComponentInfoMap map{{0, {FullComponent(1), FullComponent(2)}}, {5, {FullComponent(3)}}, {7, {}}};
    // Setting key 0 again replaces the example list saved above instead of adding to it. Key 7 has
    // an empty list and must still be there after loading.
    for (const auto& entry : map) ASSERT_EQ(ORVA_S_OK, store.SetComponents(entry.first, entry.second));
    ASSERT_TRUE(store.saveFile(Sub(u"data"), false, true));
    // The reader still holds the example from the first load, so equality with the new map also
    // shows that loading replaces the old content and does not merge with it.
    EXPECT_TRUE(reader.loadFile(Sub(u"data")));
    ComponentInfoMap mapExpected = map;
    for (auto& entry : mapExpected)
        for (ComponentInfo& info : entry.second) info.number17 = 0; // never in the file
    EXPECT_EQ(mapExpected, reader.Snapshot());
}

TEST_F(ComponentInfoFileTest, AStandardRc4ToolDecryptsTheFile) {
    if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/openssl";
    // A password from the environment would encrypt the file with another key than the one derived
    // below. An empty variable is treated like an unset one.
    if (const char* pszPassword = std::getenv("ORVA_CFG_PASSWORD"); pszPassword != nullptr && *pszPassword != '\0')
        GTEST_SKIP() << "the key below is the built-in password's";
    ComponentInfoManager store(Sub(u"data"));
    ASSERT_EQ(ORVA_S_OK, store.SetComponents(0, {ExampleComponent()}));
    ASSERT_TRUE(store.saveFile(Sub(u"data"), false, false));
    std::string strPassword;
    ASSERT_TRUE(OrvaCryptoDetail::BuildDefaultPassword(nullptr, strPassword));
    uint8_t key[OrvaCryptoDetail::kKeySize];
    OrvaCryptoDetail::DeriveKey(strPassword.c_str(), key);
    std::string strHex;
    // The -K option takes the key as hex digits, two for each byte with the high half first: 0x3a
    // becomes "3a".
    for (uint8_t b : key) {
        static const char kHex[] = "0123456789abcdef";
        strHex += kHex[b >> 4];
        strHex += kHex[b & 0xF];
    }
    // With -K the key is used as given, with no derivation or salt by the tool. RC4 is in
    // OpenSSL's legacy provider, and naming one provider stops the default one from loading by
    // itself, so both are named. The file names are relative to the working folder.
    const std::string strCommand = "/usr/bin/openssl enc -d -rc4 -K " + strHex +
                                   " -nosalt -provider legacy -provider default -in data/component_info.cfg"
                                   " -out plain.txt 2>/dev/null";
    ASSERT_EQ(0, std::system(strCommand.c_str()));
    EXPECT_EQ(std::string(kDecl) + kExampleText, Bytes(m_wd / "plain.txt"));
}

TEST_F(ComponentInfoFileTest, BackupGoesToBackupFiveWithItsFoldersMade) {
    for (bool bFiveExists : {false, true}) {
        SCOPED_TRACE(bFiveExists ? "backup\\5 exists" : "no backup folder");
        // Cleared in each round, or the folders made in the first one would still be there in the
        // second.
        fs::remove_all(m_wd / "data");
        fs::create_directory(m_wd / "data");
        if (bFiveExists) fs::create_directories(m_wd / "data" / "backup" / "5");
        m_capture.Clear();
        ComponentInfoManager store(Sub(u"data"));
        ASSERT_EQ(ORVA_S_OK, store.SetComponents(0, {ExampleComponent()}));
        OpLog ops;
        {
            // Returning 0 lets the real operation go ahead, so this hook only records. It holds a
            // reference to ops, which is declared outside the block and so outlives it.
            ScopedOsFault fault([&](OsOp eOp, const std::u16string& wstrPath) -> uint32_t {
                ops.Add(eOp, wstrPath);
                return 0;
            });
            // A folder given with a trailing backslash names the same tree.
            ASSERT_TRUE(store.saveFile(Sub(u"data\\"), true, false));
        }
        EXPECT_EQ(std::string(kDecl) + kExampleText, ReadDecrypted(File("data")));
        EXPECT_EQ(Bytes(File("data")), Bytes(Backup("data")));
        EXPECT_EQ(std::vector<std::string>{"component_info.cfg"}, Names(m_wd / "data" / "backup" / "5"));
        // A directory is created only where one is missing: the round that starts with backup/5 in
        // place must not ask for it at all.
        EXPECT_EQ(!bFiveExists, ops.Any(OsOp::CreateDirectory));
        struct stat st;
        ASSERT_EQ(0, ::stat((m_wd / "data" / "backup").c_str(), &st));
        // The mode is checked only when the store made the folder. In the other round the test
        // made it, with whatever mode the umask left.
        if (!bFiveExists) {
            EXPECT_EQ(0700u, st.st_mode & 0777);
        }
        EXPECT_EQ(std::vector<Rec>{}, StoreRecords(m_capture));
    }
}

TEST_F(ComponentInfoFileTest, ALinkInTheBackupTreeIsNotFollowed) {
    fs::create_directory(m_wd / "elsewhere");
    fs::create_directory_symlink(m_wd / "elsewhere", m_wd / "data" / "backup");
    ComponentInfoManager store(Sub(u"data"));
    ASSERT_EQ(ORVA_S_OK, store.SetComponents(0, {ExampleComponent()}));
    // The result covers both copies: it is false although the main file was written, because the
    // backup could not be made.
    EXPECT_FALSE(store.saveFile(Sub(u"data"), true, false));
    // The main file is written; nothing went through the link.
    EXPECT_EQ(std::string(kDecl) + kExampleText, ReadDecrypted(File("data")));
    EXPECT_TRUE(fs::is_empty(m_wd / "elsewhere"));
    EXPECT_EQ(std::vector<Rec>{R(5, u"SHCreateDirectoryExW() fail when backup component info. wstrExportFilePath: " +
                                        Sub(u"data") + u"\\backup\\5\\. mkdirRet: 0x28. Return:0")},
              StoreRecords(m_capture));

    // A link planted at the backup file itself is refused as well.
    fs::remove(m_wd / "data" / "backup");
    // With real folders in place the directory step now succeeds, so the refusal has to come from
    // writing the file; the record below is a different one for that reason.
    fs::create_directories(m_wd / "data" / "backup" / "5");
    // The target of the link does not exist, so a write that followed the link would create it,
    // and the check for "planted" would notice.
    fs::create_symlink(m_wd / "elsewhere" / "planted", Backup("data"));
    m_capture.Clear();
    EXPECT_FALSE(store.saveFile(Sub(u"data"), true, false));
    EXPECT_FALSE(fs::exists(m_wd / "elsewhere" / "planted"));
    EXPECT_EQ(std::vector<Rec>{R(5, u"ComponentInfoManager::saveFileAppendBackupPath " + Sub(u"data") +
                                        u"\\backup\\5\\component_info.cfg fail. Return false")},
              StoreRecords(m_capture));
}

TEST_F(ComponentInfoFileTest, AFailedBackupWriteIsReported) {
    ComponentInfoManager store(Sub(u"data"));
    ASSERT_EQ(ORVA_S_OK, store.SetComponents(0, {ExampleComponent()}));
    OpLog ops;
    ScopedOsFault fault([&](OsOp eOp, const std::u16string& wstrPath) -> uint32_t {
        ops.Add(eOp, wstrPath);
        // Only the rename inside the backup tree fails. The main file's path has no "backup" in
        // it, so it is saved normally, and the backup gets as far as its last step before it
        // fails.
        return eOp == OsOp::Rename && wstrPath.find(u"backup") != std::u16string::npos ? ENOSPC : 0;
    });
    EXPECT_FALSE(store.saveFile(Sub(u"data"), true, false));
    EXPECT_EQ(std::string(kDecl) + kExampleText, ReadDecrypted(File("data")));
    EXPECT_FALSE(fs::exists(Backup("data")));
    EXPECT_EQ(std::vector<std::string>{}, Names(m_wd / "data" / "backup" / "5")); // no temporary file left
    EXPECT_EQ(std::vector<Rec>{R(5, u"ComponentInfoManager::saveFileAppendBackupPath " + Sub(u"data") +
                                        u"\\backup\\5\\component_info.cfg fail. Return false")},
              StoreRecords(m_capture));
}

TEST_F(ComponentInfoFileTest, AFailedMainSaveMakesNoBackupAttempt) {
    WriteEncrypted(File("data"), "old content");
    ComponentInfoManager store(Sub(u"data"));
    ASSERT_EQ(ORVA_S_OK, store.SetComponents(0, {ExampleComponent()}));
    // Fails each step of the write in turn. The new text reaches its final name only by the
    // rename, so the old content must survive a failure at any of them.
    for (OsOp eFailing : {OsOp::OpenWrite, OsOp::Write, OsOp::Flush, OsOp::Rename}) {
        SCOPED_TRACE(static_cast<int>(eFailing));
        m_capture.Clear();
        OpLog ops;
        {
            ScopedOsFault fault([&](OsOp eOp, const std::u16string& wstrPath) -> uint32_t {
                ops.Add(eOp, wstrPath);
                return eOp == eFailing ? EIO : 0;
            });
            // The backup is asked for here, so its absence below is due to the failed main save
            // and not to the arguments.
            EXPECT_FALSE(store.saveFile(Sub(u"data"), true, true));
        }
        EXPECT_EQ("old content", ReadDecrypted(File("data")));
        EXPECT_FALSE(ops.Any(u"backup"));
        EXPECT_FALSE(ops.Any(OsOp::CreateDirectory));
        EXPECT_FALSE(fs::exists(m_wd / "data" / "backup"));
        // One name in the folder means that the temporary file was removed after the failure too.
        EXPECT_EQ(std::vector<std::string>{"component_info.cfg"}, Names(m_wd / "data"));
        EXPECT_EQ(std::vector<Rec>{R(5, u"saveHelper.Save(" + Sub(u"data") +
                                            u"\\component_info.cfg, 1) fail. Return false.")},
                  StoreRecords(m_capture));
    }
}

TEST_F(ComponentInfoFileTest, AnEmptyFolderIsTheWorkingFolder) {
    ComponentInfoManager store(u"");
    ASSERT_EQ(ORVA_S_OK, store.SetComponents(0, {ExampleComponent()}));
    {
        // The failure is forced to bring out the path in the error record: saving with an empty
        // folder uses ".\component_info.cfg", whereas the load further down reports the name
        // without the ".\" prefix.
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t { return eOp == OsOp::Rename ? EIO : 0; });
        EXPECT_FALSE(store.saveFile(u"", false, false));
    }
    EXPECT_EQ(std::vector<Rec>{R(5, u"saveHelper.Save(.\\component_info.cfg, 0) fail. Return false.")},
              StoreRecords(m_capture));
    ASSERT_TRUE(store.saveFile(u"", true, false));
    EXPECT_EQ(std::string(kDecl) + kExampleText, ReadDecrypted(m_wd / "component_info.cfg"));
    EXPECT_EQ(Bytes(m_wd / "component_info.cfg"), Bytes(m_wd / "backup" / "5" / "component_info.cfg"));

    m_capture.Clear();
    m_capture.SetDefaultLevel(2);
    ComponentInfoManager reader(u"");
    EXPECT_TRUE(reader.loadFile(u""));
    EXPECT_EQ((ComponentInfoMap{{0, {ExampleComponent()}}}), reader.Snapshot());
    const std::vector<Rec> vecRecords = StoreRecords(m_capture);
    // Stops the test before the index below could run past the end. The first record is the entry
    // trace, the second names the path.
    ASSERT_GE(vecRecords.size(), 2u);
    EXPECT_EQ(R(2, u"wstrFilePath = component_info.cfg"), vecRecords[1]);
}

TEST_F(ComponentInfoFileTest, FilesThatDoNotLoadLeaveTheMap) {
    const std::string strGood = std::string(kDecl) + kExampleText;
    std::string strCipher = Encrypt(strGood);
    // RC4 is a stream cipher: a byte flipped in the file flips the same byte
    // of the text, here the '<' of the first "<item>".
    std::string strDamaged = strCipher;
    // '<' ^ 'x' is 0x3C ^ 0x78 = 0x44, and applying that to the encrypted byte turns the decrypted
    // '<' into 'x'. The text then has "xitem>", which leaves the later "</item>" without its start
    // tag. The offset found in the text is valid in the file because encryption keeps the
    // positions.
    strDamaged[strGood.find("<item>")] ^= '<' ^ 'x';
    // Each case names the records expected at level 3 and above; a missing file leaves none. The
    // truncated case loses 9 bytes, the 8 of "</state>" and the '>' before it, so the text breaks
    // off inside "</components". The last case is well-formed XML whose root is not the expected
    // one.
    struct Case {
        const char* pszWhat;
        int iKind; // 0 no file, 1 these bytes, 2 a folder in the file's place
        std::string strBytes;
        std::vector<Rec> vecRecords;
    } cases[] = {
        {"missing", 0, "", {}},
        {"empty", 1, "", {R(5, u"Fail to decrypt component info file")}},
        {"not readable: a folder", 2, "", {R(5, u"Fail to decrypt component info file")}},
        {"truncated",
         1,
         strCipher.substr(0, strCipher.size() - 9),
         {R(3, u"component_info.cfg parse failed."), R(3, u"description: Error parsing end element tag"),
          R(3, u"detailed: row = 0x2, col = 0x622")}},
        {"damaged",
         1,
         strDamaged,
         {R(3, u"component_info.cfg parse failed."), R(3, u"description: Start-end tags mismatch"),
          R(3, u"detailed: row = 0x2, col = 0x612")}},
        {"not encrypted", 1, strGood, {}},
        {"valid XML of another shape",
         1,
         Encrypt(std::string(kDecl) + "<components id='0'><item/></components>"),
         {R(3, u"component_info.cfg parse failed. There's no root element")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // The case before may have left a file or a folder under this name, and a folder would
        // keep the next case from writing its bytes, so either is removed.
        fs::remove_all(File("data"));
        if (c.iKind == 1) TestWorkDir::WriteBytes(File("data"), c.strBytes);
        if (c.iKind == 2) fs::create_directory(File("data"));
        ComponentInfoManager store(Sub(u"data"));
        // The map starts with something other than the example in the files, so a failed load that
        // cleared it or stored a part of the file would show.
        ASSERT_EQ(ORVA_S_OK, store.SetComponents(0, {FullComponent(1)}));
        m_capture.Clear();
        EXPECT_FALSE(store.loadFile(Sub(u"data")));
        EXPECT_EQ((ComponentInfoMap{{0, {FullComponent(1)}}}), store.Snapshot());
        std::vector<Rec> vecRecords = StoreRecords(m_capture);
        if (std::string(c.pszWhat) == "not encrypted") {
            // What plain text decrypts to is noise; the parse says so.
            ASSERT_FALSE(vecRecords.empty());
            // Only the first record can be known in advance; the description and position after it
            // depend on the noise.
            EXPECT_EQ(R(3, u"component_info.cfg parse failed."), vecRecords.front());
        } else {
            EXPECT_EQ(c.vecRecords, vecRecords);
        }
    }
}

TEST_F(ComponentInfoFileTest, MarkupAndNonAsciiCharactersInTheFolder) {
    const std::u16string wstrFolder = Sub(u"d&\u00E9 <x> 'q'");
    fs::create_directory(m_wd / u8"d&\u00E9 <x> 'q'");
    ComponentInfoManager store(wstrFolder);
    ComponentInfo info = FullComponent(1);
    // The characters '&', '<' and '>' have a meaning in XML, so this value comes back unchanged
    // only if saving escapes them and loading undoes it.
    info.current.wstrWorkingFolder = wstrFolder; // also inside the file
    ASSERT_EQ(ORVA_S_OK, store.SetComponents(0, {info}));
    ASSERT_TRUE(store.saveFile(wstrFolder, true, false));
    EXPECT_TRUE(fs::exists(m_wd / u8"d&\u00E9 <x> 'q'" / "backup" / "5" / "component_info.cfg"));
    ComponentInfoManager reader(wstrFolder);
    m_capture.SetDefaultLevel(2);
    EXPECT_TRUE(reader.loadFile(wstrFolder));
    EXPECT_EQ((ComponentInfoMap{{0, {info}}}), reader.Snapshot());
    const std::vector<Rec> vecRecords = StoreRecords(m_capture);
    ASSERT_GE(vecRecords.size(), 2u);
    EXPECT_EQ(R(2, u"wstrFilePath = " + wstrFolder + u"\\component_info.cfg"), vecRecords[1]);
}

TEST_F(ComponentInfoFileTest, CopyInfoFileCopiesTheEncryptedBytes) {
    WriteEncrypted(File("src"), std::string(kDecl) + kExampleText);
    WriteEncrypted(File("dst"), "old");
    m_capture.SetDefaultLevel(2);
    // Trailing separators are normalised away.
    EXPECT_EQ(ORVA_S_OK, ComponentInfoManager::CopyInfoFile(Sub(u"src\\\\"), Sub(u"dst")));
    // The raw bytes are compared because the copy neither decrypts nor encrypts anything.
    EXPECT_EQ(Bytes(File("src")), Bytes(File("dst")));
    EXPECT_EQ(std::vector<Rec>{R(2, u"Successfully CopyFileEx()" + Sub(u"src") + u"\\component_info.cfg to " +
                                        Sub(u"dst") + u"\\component_info.cfg")},
              StoreRecords(m_capture));

    // An empty target folder is the working folder.
    EXPECT_EQ(ORVA_S_OK, ComponentInfoManager::CopyInfoFile(Sub(u"src"), u""));
    EXPECT_EQ(Bytes(File("src")), Bytes(m_wd / "component_info.cfg"));

    // An empty source folder is refused before anything is done.
    m_capture.Clear();
    // The refusal has its own code, apart from ORVA_E_COPY_FAILED, and leaves no record even at
    // level 2.
    EXPECT_EQ(ORVA_E_REFUSED, ComponentInfoManager::CopyInfoFile(u"", Sub(u"dst")));
    EXPECT_EQ(std::vector<Rec>{}, StoreRecords(m_capture));
}

TEST_F(ComponentInfoFileTest, AFailedCopyIsReportedAndLeavesTheOldTargetWhole) {
    const std::string strOld = Encrypt("old target");
    TestWorkDir::WriteBytes(File("dst"), strOld);
    WriteEncrypted(File("src"), std::string(kDecl) + kExampleText);
    // Only errors pass the gate: the level 4 record is written ungated.
    m_capture.SetDefaultLevel(5);
    {
        SCOPED_TRACE("a missing source");
        m_capture.Clear();
        // The folder dst\none was never made, so the source cannot be opened and the record
        // carries error 2, ENOENT.
        EXPECT_EQ(ORVA_E_COPY_FAILED, ComponentInfoManager::CopyInfoFile(Sub(u"dst\\none"), Sub(u"dst")));
        const std::u16string wstrText = u"CopyFileEx from " + Sub(u"dst") + u"\\none\\component_info.cfg  to " +
                                        Sub(u"dst") + u"\\component_info.cfg failed. dwErr=0x2";
        EXPECT_EQ((std::vector<Rec>{R(4, wstrText), R(5, wstrText)}), StoreRecords(m_capture));
        EXPECT_EQ(strOld, Bytes(File("dst")));
    }
    // Covers the copy operation as a whole and then each step of writing the target. Whichever
    // fails, the caller sees the same result code and the same pair of records.
    for (OsOp eFailing : {OsOp::Copy, OsOp::OpenWrite, OsOp::Write, OsOp::Flush, OsOp::Rename}) {
        SCOPED_TRACE(static_cast<int>(eFailing));
        m_capture.Clear();
        {
            // The injected error is passed on into the record: ENOSPC is 28 on Linux, hence the
            // dwErr=0x1c expected below.
            ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t { return eOp == eFailing ? ENOSPC : 0; });
            EXPECT_EQ(ORVA_E_COPY_FAILED, ComponentInfoManager::CopyInfoFile(Sub(u"src"), Sub(u"dst")));
        }
        EXPECT_EQ(strOld, Bytes(File("dst")));
        EXPECT_EQ(std::vector<std::string>{"component_info.cfg"}, Names(m_wd / "dst")); // no temporary file
        const std::u16string wstrText = u"CopyFileEx from " + Sub(u"src") + u"\\component_info.cfg  to " +
                                        Sub(u"dst") + u"\\component_info.cfg failed. dwErr=0x1c";
        EXPECT_EQ((std::vector<Rec>{R(4, wstrText), R(5, wstrText)}), StoreRecords(m_capture));
    }
    // Into a folder that does not exist.
    m_capture.Clear();
    // Unlike a save with backup, which makes its own folders, a copy does not create the target
    // folder.
    EXPECT_EQ(ORVA_E_COPY_FAILED, ComponentInfoManager::CopyInfoFile(Sub(u"src"), Sub(u"missing")));
    EXPECT_FALSE(fs::exists(m_wd / "missing"));
    // The same failure is recorded twice, once at level 4 and once at level 5, as in the cases
    // above.
    EXPECT_EQ(2u, StoreRecords(m_capture).size());
}

} // namespace
