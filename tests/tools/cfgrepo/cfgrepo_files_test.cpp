// decrypt, encrypt, dump and ids: the files of a folder, read only, and
// sealing / unsealing one file with the process's cipher password.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

// Runs the tool on a folder that the fixture fills with a sealed system configuration and an ID
// mapping, then judges it by exit code, both output streams and the files left behind. Expected
// plain text comes from fixture::Unseal rather than from the tool, so decrypt is checked against a
// second reader. Sealing goes the other way: the tool encrypts an edited document and get must see
// the new value. The remaining tests cover failures, masking of passwords in dump, and the
// permissions and links around decrypt's output file.
std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CfgrepoFilesTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so a test may overwrite or delete files
    // here without touching the next one. m_Dir is already constructed when this body runs, which
    // is why its path can be used.
    CfgrepoFilesTest() { fixture::Write(m_Dir.Path()); }
    std::string Dir() const { return m_Dir.Path().string(); }
    TestWorkDir m_Dir;
};

TEST_F(CfgrepoFilesTest, DecryptWritesWhatTheStoreWroteByteForByte) {
    // Let the plug-in write the file, then unseal it.
    ASSERT_EQ(RunTool({"set", "--dir", Dir(), "ORVA_CFG_UPDATE_INTERVAL", "15"}).iExit, 0);
    // Taken after the set above, because that run rewrites the store; text unsealed earlier would
    // no longer match.
    const std::string strExpected = fixture::Unseal(m_Dir / "system_config.cfg");
    // rfind with position 0 can match only at the start, so this is a prefix test. The declaration
    // ends in \r\n and the root line in a bare \n, and both must survive decrypt unchanged. It
    // also keeps the comparisons below from passing on two empty strings.
    ASSERT_EQ(strExpected.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n", 0), 0u);

    ToolResult toStdout = RunTool({"decrypt", (m_Dir / "system_config.cfg").string()});
    EXPECT_EQ(toStdout.iExit, 0) << toStdout.strErr;
    EXPECT_EQ(toStdout.strOut, strExpected);
    ToolResult toFile = RunTool({"decrypt", (m_Dir / "system_config.cfg").string(), "-o", (m_Dir / "plain.xml").string()});
    EXPECT_EQ(toFile.iExit, 0) << toFile.strErr;
    // With -o the document goes to the file alone; a copy on standard output would put the secrets
    // into a terminal or log.
    EXPECT_EQ(toFile.strOut, "");
    EXPECT_EQ(ReadText(m_Dir / "plain.xml"), strExpected);
    // It holds secrets in clear: only its owner may read it.
    auto perms = std::filesystem::status(m_Dir / "plain.xml").permissions();
    // The mask keeps just the group and others bits: mode 0600 leaves nothing, while 0640 leaves
    // 0040 and fails.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST_F(CfgrepoFilesTest, EncryptedDocumentIsReadByThePlugin) {
    // sv-SE differs from the en-US that the fixture's store holds, so the get below passes only if
    // the plug-in read the newly sealed file.
    const std::string strPlain = fixture::Document("    <General>\n        <ORVA_CFG_PRODUCT_LANGUAGE>sv-SE</ORVA_CFG_PRODUCT_LANGUAGE>\n"
                                                   "    </General>\n");
    TestWorkDir::WriteBytes(m_Dir / "edited.xml", strPlain);
    // The output replaces the fixture's store under its own name, since get is given a folder and
    // finds the file in it by that name.
    ToolResult r = RunTool({"encrypt", (m_Dir / "edited.xml").string(), "-o", (m_Dir / "system_config.cfg").string()});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    EXPECT_EQ(fixture::Unseal(m_Dir / "system_config.cfg"), strPlain);
    EXPECT_EQ(RunTool({"get", "--dir", Dir(), "ORVA_CFG_PRODUCT_LANGUAGE"}).strOut, "sv-SE\n");
    // decrypt gives back exactly what was sealed.
    EXPECT_EQ(RunTool({"decrypt", (m_Dir / "system_config.cfg").string()}).strOut, strPlain);
}

TEST_F(CfgrepoFilesTest, WrongPasswordDamagedFileAndNonDocumentsSaySo) {
    const std::string strFile = (m_Dir / "system_config.cfg").string();
    // The store was sealed with the fixture's password; this run gets a different one through its
    // environment. Decrypting then yields bytes that are no XML, which is how the tool notices,
    // and why one message covers both a wrong password and damage.
    ToolResult wrong = RunTool({"decrypt", strFile, "-o", (m_Dir / "out.xml").string()}, "",
                               {"ORVA_CFG_PASSWORD=another-password"});
    EXPECT_EQ(wrong.iExit, 1);
    EXPECT_EQ(wrong.strErr, "cfgrepo: " + strFile +
                                ": wrong password or damaged file (the decrypted text is not an XML document)\n");
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "out.xml"));  // nothing half-written

    TestWorkDir::WriteBytes(m_Dir / "damaged.cfg", "\x01\x02 not a sealed document");
    EXPECT_EQ(RunTool({"decrypt", (m_Dir / "damaged.cfg").string()}).iExit, 1);
    EXPECT_EQ(RunTool({"decrypt", (m_Dir / "missing.cfg").string()}).iExit, 1);

    TestWorkDir::WriteBytes(m_Dir / "notes.txt", "just some text");
    // encrypt tests its input for being a document before it writes. Sealed as it is, this text
    // would later be reported by decrypt as a wrong password or damage.
    ToolResult notXml = RunTool({"encrypt", (m_Dir / "notes.txt").string(), "-o", (m_Dir / "x.cfg").string()});
    EXPECT_EQ(notXml.iExit, 1);
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "x.cfg"));

    // dump reports an unreadable store in its listing on standard output, beside the store's name,
    // and still exits with 1.
    ToolResult dump = RunTool({"dump", "--dir", Dir()}, "", {"ORVA_CFG_PASSWORD=another-password"});
    EXPECT_EQ(dump.iExit, 1);
    EXPECT_NE(dump.strOut.find("system_config.cfg (system configuration): wrong password or damaged file"),
              std::string::npos)
        << dump.strOut;
}

TEST_F(CfgrepoFilesTest, DumpListsEveryStoreWithPasswordsMasked) {
    // A backup copy appears once the plug-in registered the domain.
    ASSERT_EQ(RunTool({"get", "--dir", Dir(), "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"}).iExit, 0);
    ToolResult r = RunTool({"dump", "--dir", Dir(), "--json"});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    // Searches the whole output, so the password showing up in either store or in any field fails
    // the test.
    EXPECT_EQ(r.strOut.find("fixture-Secret-9"), std::string::npos);
    nlohmann::json j = r.Json();
    // The second store is the backup copy made by the --via-host run above. These size checks are
    // ASSERTs because the indexing below needs the elements to exist.
    ASSERT_EQ(j["stores"].size(), 2u);
    EXPECT_EQ(j["stores"][0]["file"], "system_config.cfg");
    EXPECT_EQ(j["stores"][1]["file"], "backup/5/system_config.cfg");
    const nlohmann::json& rows = j["stores"][0]["rows"];
    ASSERT_EQ(rows.size(), 7u);
    // Whole objects are compared: the order of the fields does not matter, but a missing or
    // additional field fails.
    EXPECT_EQ(rows[0], (nlohmann::json{{"group", "General"}, {"name", "ORVA_CFG_PRODUCT_LANGUAGE"},
                                       {"value", "en-US"}, {"masked", false}}));
    EXPECT_EQ(rows[3], (nlohmann::json{{"group", "Proxy"}, {"name", "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD"},
                                       {"value", "********"}, {"masked", true}}));

    ToolResult text = RunTool({"dump", "--dir", Dir()});
    EXPECT_EQ(text.iExit, 0);
    EXPECT_EQ(text.strOut.find("fixture-Secret-9"), std::string::npos);
    EXPECT_NE(text.strOut.find("ORVA_CFG_NURAX_FR_PROXY_AUTHPWD  ********"), std::string::npos) << text.strOut;
}

// A look at a folder leaves it as it was: no lock file beside a store (the
// system configuration's reader once loaded the file as its owner, which
// takes the lock), no file of a backup copy touched.
TEST_F(CfgrepoFilesTest, DumpCreatesAndChangesNothingInTheFolder) {
    namespace fs = std::filesystem;
    fs::create_directories(m_Dir / "backup" / "5");
    fs::copy_file(m_Dir / "system_config.cfg", m_Dir / "backup" / "5" / "system_config.cfg");
    // Records path and modification time of each entry below the folder, so a file that is added,
    // removed or rewritten changes the result. Folders are entries too: a file created and deleted
    // again inside backup/5 shows through that folder's time.
    auto listing = [this] {
        std::vector<std::pair<std::string, fs::file_time_type>> vecEntries;
        for (const auto& entry : fs::recursive_directory_iterator(m_Dir.Path()))
            vecEntries.emplace_back(entry.path().string(), fs::last_write_time(entry.path()));
        // Directory iteration has no defined order; without sorting, two listings of an unchanged
        // folder could differ.
        std::sort(vecEntries.begin(), vecEntries.end());
        return vecEntries;
    };
    const auto before = listing();
    for (const char* pszJson : {"", "--json"}) {
        std::vector<std::string> vecArgs = {"dump", "--dir", Dir()};
        // The text form is run without the extra argument, as an empty string would reach the tool
        // as an argument of its own.
        if (*pszJson != '\0') vecArgs.push_back(pszJson);
        ToolResult r = RunTool(vecArgs);
        EXPECT_EQ(r.iExit, 0) << r.strErr;
    }
    EXPECT_EQ(listing(), before);
}

TEST_F(CfgrepoFilesTest, IdsListsTheMapping) {
    ToolResult r = RunTool({"ids", "--dir", Dir(), "--json"});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    nlohmann::json j = r.Json();
    EXPECT_EQ(j["file"], "id_mapping.xml");
    ASSERT_EQ(j["items"].size(), 8u);
    // The ID appears as a number and as eight hex digits; 0x01010002 is 16842754 in decimal. The
    // path holds a single backslash, doubled here for C++.
    EXPECT_EQ(j["items"][0], (nlohmann::json{{"id", fixture::kLanguage}, {"id_hex", "0x01010002"},
                                             {"path", "General\\ORVA_CFG_PRODUCT_LANGUAGE"}}));
    // With the mapping gone, ids must fail and name both file names it accepts instead of listing
    // nothing with success.
    std::filesystem::remove(m_Dir / "id_mapping.xml");
    ToolResult none = RunTool({"ids", "--dir", Dir()});
    EXPECT_EQ(none.iExit, 1);
    EXPECT_EQ(none.strErr, "cfgrepo: no id_mapping.data or id_mapping.xml in " + Dir() + "\n");
}

// The plain document holds the secrets in clear: whatever -o names, the
// result is readable by its owner only, and the store itself is never
// replaced by it.
TEST_F(CfgrepoFilesTest, DecryptNeverLeavesPlainTextReadableByOthers) {
    namespace fs = std::filesystem;
    const fs::path store = m_Dir / "system_config.cfg";
    // Mode 0644 is set explicitly so that the umask has no say. Being readable by others, the
    // store would also reveal a refused run that had already tightened its mode.
    fs::permissions(store, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    const std::vector<uint8_t> vecSealed = TestWorkDir::ReadBytes(store);
    // True if any group or others bit is set: 0644 gives true, 0600 false. status follows links,
    // so a link is judged by the file it names.
    auto OthersMay = [](const fs::path& p) {
        return (fs::status(p).permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none;
    };

    // -o naming the input, directly or through a link: refused, untouched.
    fs::create_symlink(store, m_Dir / "link-to-store.cfg");
    // Three spellings of one file: the same path, a symbolic link, and a path with an extra "." in
    // it. Comparing the strings would catch only the first.
    for (const fs::path& out : {store, m_Dir / "link-to-store.cfg", m_Dir / "." / "system_config.cfg"}) {
        SCOPED_TRACE(out.string());
        ToolResult r = RunTool({"decrypt", store.string(), "-o", out.string()});
        // Exit 2 marks a refused call, in contrast to the 1 of a run that fails, as with the
        // folder further down.
        EXPECT_EQ(r.iExit, 2);
        EXPECT_NE(r.strErr.find("is the input file"), std::string::npos) << r.strErr;
        EXPECT_EQ(TestWorkDir::ReadBytes(store), vecSealed);
        EXPECT_TRUE(OthersMay(store));  // its mode too
    }

    // An existing target readable by everyone: replaced, owner only.
    const std::string strPlain = fixture::Unseal(store);
    const fs::path existing = m_Dir / "old-plain.xml";
    TestWorkDir::WriteBytes(existing, "older text");
    fs::permissions(existing, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
    ToolResult r = RunTool({"decrypt", store.string(), "-o", existing.string()});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    EXPECT_EQ(ReadText(existing), strPlain);
    // Truncating and rewriting the old file would keep its mode 0644, so the new content has to
    // come with permissions of its own.
    EXPECT_FALSE(OthersMay(existing));

    // Through a link: the link stays, the file it names is replaced.
    const fs::path linked = m_Dir / "linked-plain.xml";
    TestWorkDir::WriteBytes(linked, "older text");
    fs::permissions(linked, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::create_symlink(linked, m_Dir / "link-to-plain.xml");
    r = RunTool({"decrypt", store.string(), "-o", (m_Dir / "link-to-plain.xml").string()});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    // Renaming a finished file onto the link's name would replace the link itself; the target has
    // to be resolved first.
    EXPECT_TRUE(fs::is_symlink(m_Dir / "link-to-plain.xml"));
    EXPECT_EQ(ReadText(linked), strPlain);
    EXPECT_FALSE(OthersMay(linked));

    // A folder as -o: an error, nothing written into it.
    fs::create_directories(m_Dir / "a-folder");
    r = RunTool({"decrypt", store.string(), "-o", (m_Dir / "a-folder").string()});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_TRUE(fs::is_empty(m_Dir / "a-folder"));

    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(m_Dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

} // namespace
