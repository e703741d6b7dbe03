// get, set, add, rm and batch of the tool, each through the real plug-in on
// a fixture folder: values, results, exit codes, change events, masking.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "MsgTextHelpers.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so the constructor writes the fixture
// files afresh and a test may change, damage or delete them without restoring anything. The
// expected values in the tests, such as en-US for the language and 240 for the update interval,
// are those the fixture starts with.
class CfgrepoConfigTest : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so m_Dir already has its path although it is
    // declared at the end of the class.
    CfgrepoConfigTest() { fixture::Write(m_Dir.Path()); }
    std::string Dir() const { return m_Dir.Path().string(); }
    // Puts the folder option right after the first argument: {"get", "KEY"} becomes {"get",
    // "--dir", folder, "KEY"}. vecArgs must therefore hold at least the command word, since
    // begin() + 1 is not valid on an empty vector. Tests that set environment variables or put an
    // option before the command call RunTool directly.
    ToolResult Tool(std::vector<std::string> vecArgs, const std::string& strInput = "") {
        vecArgs.insert(vecArgs.begin() + 1, {"--dir", Dir()});
        return RunTool(vecArgs, strInput);
    }
    TestWorkDir m_Dir;
};

TEST_F(CfgrepoConfigTest, EveryKeyFormNamesTheSameValue) {
    // The decimal and hexadecimal forms are one number: 0x01010000 is 16842752, and 2 more gives
    // 16842754. The 0X spelling checks that the prefix is accepted in either case; the last two
    // forms reach the same ID through the mapping, by path and by bare name.
    for (const char* pszKey : {"16842754", "0x01010002", "0X01010002", "General\\ORVA_CFG_PRODUCT_LANGUAGE",
                               "ORVA_CFG_PRODUCT_LANGUAGE"}) {
        SCOPED_TRACE(pszKey);
        ToolResult r = Tool({"get", pszKey});
        EXPECT_EQ(r.iExit, 0) << r.strErr;
        EXPECT_EQ(r.strOut, "en-US\n");
    }
}

TEST_F(CfgrepoConfigTest, KeysTheMappingDoesNotNameAreUsageErrors) {
    // pszError is searched for as a part of standard error, so the text around it may change
    // without breaking a case. The last case is one above the largest 32-bit number, 0xFFFFFFFF;
    // the tool must treat it as an unknown name and not cut it down to ID 0.
    struct Case {
        const char* pszKey;
        const char* pszError;
    } const kCases[] = {
        {"ORVA_CFG_NOPE", "no configuration name 'ORVA_CFG_NOPE'"},
        {"General\\ORVA_CFG_NOPE", "no configuration path 'General\\ORVA_CFG_NOPE'"},
        {"ORVA_CFG_DUP", "'ORVA_CFG_DUP' is ambiguous in the mapping: A\\ORVA_CFG_DUP (0x02000001) "
                         "B\\ORVA_CFG_DUP (0x02000002)"},
        {"0x100000000", "no configuration name '0x100000000'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszKey);
        ToolResult r = Tool({"get", c.pszKey});
        // Exit code 2 stands for a key or command line the tool rejects itself; a request that
        // fails in the store gives 1, as the add and rm test shows.
        EXPECT_EQ(r.iExit, 2);
        EXPECT_NE(r.strErr.find(c.pszError), std::string::npos) << r.strErr;
        EXPECT_EQ(r.strOut, "");
    }
    // The path form picks one of the two.
    ToolResult r = Tool({"get", "B\\ORVA_CFG_DUP"});
    EXPECT_EQ(r.strOut, "b\n");
}

TEST_F(CfgrepoConfigTest, SetChangesTheStoreAndReportsTheEvent) {
    ToolResult r = Tool({"set", "ORVA_CFG_PRODUCT_LANGUAGE", "de-DE", "--json"});
    ASSERT_EQ(r.iExit, 0) << r.strErr;
    nlohmann::json j = r.Json();
    EXPECT_EQ(j["function"], "0x00002012");
    // The batch code alone does not tell that a command worked: the batch test below gets this
    // same 0x20160004 with a failed command in it. The result of the single command is therefore
    // checked separately.
    EXPECT_EQ(j["batch"]["result"], "0x20160004");
    // The size is asserted before the element is used. On a non-const JSON array, operator[] past
    // the end adds null elements instead of failing, so a missing entry would otherwise show up
    // only as a confusing mismatch.
    ASSERT_EQ(j["commands"].size(), 1u);
    EXPECT_EQ(j["commands"][0]["id"], fixture::kLanguage);
    EXPECT_EQ(j["commands"][0]["result"], "0x20FF0000");
    ASSERT_EQ(j["events"].size(), 1u);
    EXPECT_EQ(j["events"][0]["event_id"], "0x40016002");
    EXPECT_EQ(j["events"][0]["domain"], "sys");
    ASSERT_EQ(j["events"][0]["changes"].size(), 1u);
    const nlohmann::json& change = j["events"][0]["changes"][0];
    EXPECT_EQ(change["path"], "General\\ORVA_CFG_PRODUCT_LANGUAGE");
    EXPECT_EQ(change["from"], "en-US");
    EXPECT_EQ(change["to"], "de-DE");
    // The plug-in saved it: the file holds the new value, and another run
    // reads it back.
    EXPECT_NE(fixture::Unseal(m_Dir / "system_config.cfg").find("<ORVA_CFG_PRODUCT_LANGUAGE>de-DE<"),
              std::string::npos);
    EXPECT_EQ(Tool({"get", "ORVA_CFG_PRODUCT_LANGUAGE"}).strOut, "de-DE\n");
}

TEST_F(CfgrepoConfigTest, AddAndRemoveThroughThePlugin) {
    ToolResult add = Tool({"add", "ORVA_CFG_SCAN_ARCHIVES", "--type", "bool", "true", "--json"});
    ASSERT_EQ(add.iExit, 0) << add.strErr;
    // The parsed document gets a name because the reference taken below points into it and is used
    // until the last check on it.
    const nlohmann::json jAdd = add.Json();
    const nlohmann::json& added = jAdd["events"][0]["changes"][0];
    EXPECT_TRUE(added["from"].is_null());
    // The word true given with type bool is stored as the text 1, and the rm further down reports
    // that same 1 as the old value. A null on the from side marks an item that did not exist
    // before, and a null on the to side one that is gone.
    EXPECT_EQ(added["to"], "1");
    // Adding what exists fails in the store: exit 1, the code named.
    ToolResult again = Tool({"add", "ORVA_CFG_SCAN_ARCHIVES", "1"});
    EXPECT_EQ(again.iExit, 1);
    // The whole of standard error is compared, so the hint about set must follow the error line
    // and nothing else may be printed.
    EXPECT_EQ(again.strErr,
              "cfgrepo: add ORVA_CFG_SCAN_ARCHIVES: 0xE0FF0001: failed: missing argument or object, or item not found\n"
              "cfgrepo: (the item may exist already: use set to change it)\n");

    ToolResult rm = Tool({"rm", "ORVA_CFG_SCAN_ARCHIVES", "--json"});
    ASSERT_EQ(rm.iExit, 0) << rm.strErr;
    const nlohmann::json jRm = rm.Json();
    const nlohmann::json& removed = jRm["events"][0]["changes"][0];
    EXPECT_EQ(removed["op"], "rm");
    EXPECT_EQ(removed["from"], "1");
    EXPECT_TRUE(removed["to"].is_null());
    ToolResult gone = Tool({"get", "ORVA_CFG_SCAN_ARCHIVES"});
    // The mapping still names this key after the removal, so the failure is a missing item in the
    // store, exit 1, and not an unknown key, exit 2.
    EXPECT_EQ(gone.iExit, 1);
    EXPECT_EQ(gone.strOut, "");
}

TEST_F(CfgrepoConfigTest, TypedValuesConvertBothWays) {
    ToolResult get = Tool({"get", "ORVA_CFG_UPDATE_INTERVAL", "--type", "int32", "--json"});
    ASSERT_EQ(get.iExit, 0) << get.strErr;
    EXPECT_EQ(get.Json()["commands"][0]["value"], 240);  // a JSON number, not text
    // 65535 is the largest uint16, so this checks that the upper bound itself is accepted. The
    // read after it passes no type and gets the number back as plain text.
    ToolResult set = Tool({"set", "ORVA_CFG_UPDATE_INTERVAL", "--type", "uint16", "65535"});
    EXPECT_EQ(set.iExit, 0) << set.strErr;
    EXPECT_EQ(Tool({"get", "ORVA_CFG_UPDATE_INTERVAL"}).strOut, "65535\n");
    // Text that does not fit the type never reaches the plug-in.
    for (auto args : std::vector<std::vector<std::string>>{{"--type", "uint8", "256"},
                                                           {"--type", "int8", "-129"},
                                                           {"--type", "uint32", "-1"},
                                                           {"--type", "bool", "yes"},
                                                           {"--type", "complex", "***"},
                                                           {"--type", "float", "1"}}) {
        // The numeric cases lie just outside their ranges: uint8 ends at 255, int8 starts at -128
        // and uint32 at 0. The others are a word that bool does not take, text that is not base64,
        // and a type the tool does not have. args[1] is the type name, which labels a failure.
        std::vector<std::string> vecArgs = {"set", "ORVA_CFG_UPDATE_INTERVAL"};
        vecArgs.insert(vecArgs.end(), args.begin(), args.end());
        ToolResult r = Tool(vecArgs);
        EXPECT_EQ(r.iExit, 2) << args[1];
    }
    // The value is still the one from the accepted set, so none of the rejected ones changed the
    // store.
    EXPECT_EQ(Tool({"get", "ORVA_CFG_UPDATE_INTERVAL"}).strOut, "65535\n");
}

TEST_F(CfgrepoConfigTest, ComplexValueRoundTrip) {
    // The base64 text of a serialised message, on one line.
    ORVA_DataHandleWrapper message;
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(0x70100, &message.m_hData), ORVA_MSG_OK);
    ORVA_Msg_PutInt32(message.m_hData, 1, 0x41);
    const std::u16string wstrTitle(40, u'w');  // long enough for a line break in the stored text
    ORVA_Msg_PutWString(message.m_hData, 3, wstrTitle.data(), static_cast<uint32_t>(wstrTitle.size()));
    std::u16string wstrBase64;
    ASSERT_TRUE(EncodeDataHandle(message, wstrBase64));
    std::string strBase64;
    // Line breaks are dropped because the tool prints a complex value on a single line, and the
    // comparison at the end is exact. Base64 uses ASCII characters only, so narrowing each
    // char16_t to char loses nothing.
    for (char16_t c : wstrBase64)
        if (c != u'\r' && c != u'\n') strBase64.push_back(static_cast<char>(c));

    ToolResult set = Tool({"set", "ORVA_CFG_SCAN_SCHEDULE", "--type", "complex", strBase64});
    ASSERT_EQ(set.iExit, 0) << set.strErr;
    ToolResult get = Tool({"get", "ORVA_CFG_SCAN_SCHEDULE", "--type", "complex"});
    ASSERT_EQ(get.iExit, 0) << get.strErr;
    // Comparing the base64 text covers the whole message at once, so a change in either field or
    // in the header would show without decoding it.
    EXPECT_EQ(get.strOut, strBase64 + "\n");
}

TEST_F(CfgrepoConfigTest, UnmappedIdFailsWithTheCodeAndItsMeaning) {
    // A numeric key needs no lookup by name, so it passes the key check that stops an unknown name
    // with exit 2. The request is then refused with a result code, which gives exit 1.
    ToolResult r = Tool({"set", "0x0101FFFF", "x"});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.strErr, "cfgrepo: set 0x0101FFFF: 0xE016000F: configuration ID not in the mapping\n");
    // The failed command is still listed with its result on standard output, besides the error
    // line on standard error.
    EXPECT_NE(r.strOut.find("=> 0xE016000F"), std::string::npos) << r.strOut;
}

TEST_F(CfgrepoConfigTest, PasswordValuesAreMaskedUnlessRevealed) {
    ToolResult masked = Tool({"get", "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD"});
    EXPECT_EQ(masked.iExit, 0);
    EXPECT_EQ(masked.strOut, "********\n");
    EXPECT_EQ(masked.strErr.find("fixture-Secret-9"), std::string::npos);
    ToolResult json = Tool({"get", "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "--json"});
    EXPECT_EQ(json.Json()["commands"][0]["masked"], true);
    EXPECT_EQ(json.strOut.find("fixture-Secret-9"), std::string::npos);
    EXPECT_EQ(Tool({"get", "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "--reveal"}).strOut, "fixture-Secret-9\n");

    // A change of one: neither the new value (given on standard input) nor
    // the old one is printed, in text or in JSON.
    // Not in the log records either, at the level that writes traces.
    const std::filesystem::path log = m_Dir / "trace-log.txt";
    // The store keeps its state between the two passes. The first changes fixture-Secret-9 to
    // new-Secret-7; in the second, new-Secret-7 is both the old and the new value. Searching for
    // both texts each time covers the two sides of the change in both passes.
    for (const char* pszFormat : {"--json", "-vv"}) {
        ToolResult set = RunTool({"set", "--dir", Dir(), "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "--stdin", pszFormat},
                                 "new-Secret-7\n", {"ORVA_LOG_FILE=" + log.string()});
        ASSERT_EQ(set.iExit, 0) << set.strErr;
        std::ifstream in(log);
        const std::string strLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The three places where a value could appear are checked alike: standard output, standard
        // error and the log file.
        for (const std::string* pText : std::vector<const std::string*>{&set.strOut, &set.strErr, &strLog}) {
            EXPECT_EQ(pText->find("new-Secret-7"), std::string::npos) << *pText;
            EXPECT_EQ(pText->find("fixture-Secret-9"), std::string::npos) << *pText;
        }
        // The mask must be present, which shows that the change was reported with its value hidden
        // and not simply left out.
        EXPECT_NE(set.strOut.find("********"), std::string::npos);
    }
    // This shows that the masked runs did store the value. It also shows that the line end read
    // from standard input is not part of it: had it been stored, the output would end in two line
    // breaks.
    EXPECT_EQ(Tool({"get", "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "--reveal"}).strOut, "new-Secret-7\n");
}

TEST_F(CfgrepoConfigTest, BatchReportsEveryCommandAndFailsOnAFailedOne) {
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the tool reads it. Of its six lines the comment and the blank one are not
    // commands, which leaves the four that the report counts. The quotes keep the spaces around
    // fr-FR.
    std::ofstream(m_Dir / "batch.txt") << "# a comment\n"
                                          "set ORVA_CFG_PRODUCT_LANGUAGE \"  fr-FR  \"\n"
                                          "set:uint32 Update\\ORVA_CFG_UPDATE_INTERVAL 30\n"
                                          "\n"
                                          "get 0x01020002\n"
                                          "set 0x0101FFFF x y z\n";
    ToolResult r = Tool({"batch", (m_Dir / "batch.txt").string(), "--json"});
    EXPECT_EQ(r.iExit, 1);  // one command failed although the batch applied
    EXPECT_EQ(r.strErr, "cfgrepo: batch: 1 of 4 commands failed\n");
    nlohmann::json j = r.Json();
    EXPECT_EQ(j["batch"]["result"], "0x20160004");
    // Commands are reported in script order, so index 3 is the failed set on the last line. The
    // event below is ordered differently: there the same command comes second, because 0x0101FFFF
    // lies between the IDs of the other two changes.
    ASSERT_EQ(j["commands"].size(), 4u);
    EXPECT_EQ(j["commands"][0]["value"], "  fr-FR  ");
    EXPECT_EQ(j["commands"][2]["value"], "https://update.example.invalid/");
    // An ID the mapping lacks has no name that tells whether it is a secret.
    EXPECT_EQ(j["commands"][3]["value"], "********");
    EXPECT_EQ(j["commands"][3]["result"], "0xE016000F");
    ASSERT_EQ(j["events"].size(), 1u);
    // The event lists the change commands in ascending ID, failed ones too.
    const nlohmann::json& changes = j["events"][0]["changes"];
    // Three entries for four commands: the get changes nothing and is not listed in the event.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0]["to"], "  fr-FR  ");
    EXPECT_EQ(changes[1]["id"], fixture::kUnmapped);
    EXPECT_EQ(changes[1]["ok"], false);
    EXPECT_EQ(changes[2]["from"], "240");
    EXPECT_EQ(changes[2]["to"], "30");

    // From standard input, read only: function 0x2011 and no event.
    ToolResult reads = Tool({"batch", "-", "--json"}, "get ORVA_CFG_PRODUCT_LANGUAGE\nget ORVA_CFG_UPDATE_INTERVAL\n");
    ASSERT_EQ(reads.iExit, 0) << reads.strErr;
    EXPECT_EQ(reads.Json()["function"], "0x00002011");
    EXPECT_EQ(reads.Json()["batch"]["result"], "0x20FF0000");
    EXPECT_TRUE(reads.Json()["events"].empty());
}

TEST_F(CfgrepoConfigTest, BatchFileMistakesAreUsageErrorsBeforeAnythingRuns) {
    // The expected texts carry the line number, counted from 1. In the duplicate case the first
    // line uses the name and the second the number 0x01010002, so the check has to compare
    // resolved IDs and not the keys as written.
    struct Case {
        const char* pszScript;
        const char* pszError;
    } const kCases[] = {
        {"frob KEY\n", "line 1: unknown operation 'frob'"},
        {"get\n", "line 1: get needs a KEY"},
        {"set ORVA_CFG_PRODUCT_LANGUAGE\n", "line 1: set needs a VALUE"},
        {"get ORVA_CFG_PRODUCT_LANGUAGE extra\n", "line 1: get takes no value"},
        {"set:float ORVA_CFG_PRODUCT_LANGUAGE 1\n", "line 1: unknown value type 'float'"},
        {"set ORVA_CFG_PRODUCT_LANGUAGE \"open\n", "line 1: a value that begins with \" must be"},
        {"set ORVA_CFG_PRODUCT_LANGUAGE x\nget 0x01010002\n", "line 2: configuration ID 0x01010002 is already used "
                                                               "on line 1"},
        {"# nothing\n", "no commands"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszScript);
        ToolResult r = Tool({"batch", "-"}, c.pszScript);
        EXPECT_EQ(r.iExit, 2);
        EXPECT_NE(r.strErr.find(c.pszError), std::string::npos) << r.strErr;
    }
    // The duplicate case has a valid set on its first line, yet the language is unchanged. The
    // whole script must therefore be checked before its first command runs.
    EXPECT_EQ(Tool({"get", "ORVA_CFG_PRODUCT_LANGUAGE"}).strOut, "en-US\n");
}

TEST_F(CfgrepoConfigTest, AStoreThatCannotBeReadIsExplained) {
    // Sealed with another password: the plug-in's store is not ready.
    ToolResult r = RunTool({"get", "--dir", Dir(), "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"}, "",
                           {"ORVA_CFG_PASSWORD=another-password"});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.strErr.find("0xE0FF0001"), std::string::npos) << r.strErr;
    EXPECT_NE(r.strErr.find("system_config.cfg is missing, damaged or sealed with another password"),
              std::string::npos)
        << r.strErr;
    // No mapping: the plug-in could not start; the tool says so first.
    std::filesystem::remove(m_Dir / "id_mapping.xml");
    ToolResult noMap = Tool({"get", "0x01010002"});
    EXPECT_EQ(noMap.iExit, 1);
    EXPECT_EQ(noMap.strErr, "cfgrepo: no id_mapping.data or id_mapping.xml in " + Dir() + "\n");
}

// The loader takes any mapping file as loaded, with empty tables when it is
// not XML; the tool tells a missing, a damaged and a good mapping apart.
TEST_F(CfgrepoConfigTest, MissingOrDamagedMappingIsNotAnEmptyOne) {
    const std::string kMissing = "no id_mapping.data or id_mapping.xml in " + Dir();
    const std::string kDamaged = "id_mapping.xml is not an XML document (damaged): ";
    // strError is a std::string because it is put together at run time, from the folder or a
    // common beginning. It is compared in full, including the parser's position: for the ten
    // characters of plain text the error is at column 11, just past the end.
    struct Case {
        const char* pszName;
        const char* pszXml;   // null: no id_mapping.xml
        const char* pszData;  // null: no id_mapping.data
        std::string strError;
    } const kCases[] = {
        {"no mapping", nullptr, nullptr, kMissing},
        {"cut short", "<map>\n  <item id=\"1\">A\\B</item>\n  <item", nullptr,
         kDamaged + "Error parsing start element tag at row 3, col 7"},
        {"tags mismatch", "<map><item id=\"1\">A\\B</item>\n</mop>\n", nullptr,
         kDamaged + "Start-end tags mismatch at row 2, col 3"},
        {"empty", "", nullptr, kDamaged + "No document element found at row 1, col 1"},
        {"plain text", "plain text", nullptr, kDamaged + "No document element found at row 1, col 11"},
        // The plug-in reads id_mapping.data first; a good id_mapping.xml
        // beside it does not count.
        {"damaged data file", fixture::Mapping(), "<map>",
         "id_mapping.data is not an XML document (damaged): Start-end tags mismatch at row 1, col 5"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Both files are removed first because the previous case may have left either one.
        // Removing a file that does not exist only returns false, so no check is needed.
        std::filesystem::remove(m_Dir / "id_mapping.xml");
        std::filesystem::remove(m_Dir / "id_mapping.data");
        // A null pointer and an empty string mean different things here: null leaves the file out,
        // while "" writes an empty file, which must be reported as damaged and not as missing.
        if (c.pszXml != nullptr) TestWorkDir::WriteBytes(m_Dir / "id_mapping.xml", c.pszXml);
        if (c.pszData != nullptr) TestWorkDir::WriteBytes(m_Dir / "id_mapping.data", c.pszData);
        // The commands differ in what they need from the mapping: ids lists it, a name has to be
        // looked up in it, and a numeric key needs no lookup. All four must stop with the same
        // message, before a key is judged.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"ids"}, {"get", "ORVA_CFG_PRODUCT_LANGUAGE"}, {"get", "0x01010002"}, {"set", "0x01010002", "x"}}) {
            SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
            ToolResult r = Tool(args);
            EXPECT_EQ(r.iExit, 1);
            EXPECT_EQ(r.strErr, "cfgrepo: " + c.strError + "\n");
            EXPECT_EQ(r.strOut, "");
        }
    }
    // A good mapping that lacks the name: the key has no ID (usage error).
    TestWorkDir::WriteBytes(m_Dir / "id_mapping.xml", fixture::Mapping());
    std::filesystem::remove(m_Dir / "id_mapping.data");
    ToolResult r = Tool({"get", "ORVA_CFG_NOPE"});
    EXPECT_EQ(r.iExit, 2);
    EXPECT_EQ(r.strErr, "cfgrepo: no configuration name 'ORVA_CFG_NOPE' in the folder's mapping (see: cfgrepo ids)\n");
    // The loop ran set on a valid ID once per case. The store still unseals to the fixture's text,
    // so none of those runs wrote to it.
    EXPECT_EQ(fixture::Unseal(m_Dir / "system_config.cfg"), fixture::Config());
}

// The plug-in restores an unreadable store from backup/5 when it registers
// the domain: the tool keeps the unreadable file and says so.
TEST_F(CfgrepoConfigTest, UnreadableStoreIsKeptAsideWhenThePluginRestoresIt) {
    ASSERT_EQ(Tool({"get", "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"}).iExit, 0);  // writes backup/5
    ASSERT_TRUE(std::filesystem::exists(m_Dir / "backup" / "5" / "system_config.cfg"));
    // Collects the names of the copies set aside; rfind with position 0 is a test for the prefix.
    // Directory order is unspecified, so callers use the count, or the single name when there is
    // one. The list is complete before it is returned, so the loop below can delete files without
    // disturbing the iteration.
    auto AsideFiles = [this] {
        std::vector<std::string> vec;
        for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Path()))
            if (entry.path().filename().string().rfind("system_config.cfg.unreadable-", 0) == 0)
                vec.push_back(entry.path().filename().string());
        return vec;
    };
    struct Case {
        const char* pszName;
        bool bJson;
    } const kCases[] = {{"text", false}, {"json", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Copies from the previous case are deleted so that exactly one is expected. The damaged
        // bytes also contain the case's name, which ties the kept copy to this run.
        for (const std::string& strOld : AsideFiles()) std::filesystem::remove(m_Dir / strOld);
        const std::string strDamaged = std::string("damaged bytes of ") + c.pszName;
        TestWorkDir::WriteBytes(m_Dir / "system_config.cfg", strDamaged);
        std::vector<std::string> vecArgs = {"get", "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"};
        if (c.bJson) vecArgs.push_back("--json");
        ToolResult r = Tool(vecArgs);
        EXPECT_EQ(r.iExit, 0) << r.strErr;
        const std::vector<std::string> vecAside = AsideFiles();
        ASSERT_EQ(vecAside.size(), 1u);
        const std::string& strKept = vecAside.front();
        // The time in the name differs from run to run, so only its length is compared, against a
        // pattern of the same shape.
        EXPECT_EQ(strKept.size(), std::string("system_config.cfg.unreadable-YYYYmmdd-HHMMSS").size()) << strKept;
        EXPECT_EQ(r.strErr, "cfgrepo: system_config.cfg was unreadable (damaged or sealed with another password); "
                            "the plug-in restored it from backup/5; the unreadable file was kept as " +
                                strKept + "\n");
        // Nothing is lost: the copy holds the damaged bytes, for its owner only.
        const std::vector<uint8_t> vecKept = TestWorkDir::ReadBytes(m_Dir / strKept);
        EXPECT_EQ(std::string(vecKept.begin(), vecKept.end()), strDamaged);
        EXPECT_EQ(std::filesystem::status(m_Dir / strKept).permissions() &
                      (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none);
        if (c.bJson) {
            // json::array is written out so that the braces give an array with one object in it.
            // The notice on standard error is expected in JSON mode too, so this member adds to it
            // and does not replace it.
            EXPECT_EQ(r.Json()["restored_from_backup"],
                      nlohmann::json::array({{{"file", "system_config.cfg"}, {"backup", "backup/5"}, {"kept_as", strKept}}}));
            EXPECT_EQ(r.Json()["commands"][0]["value"], "en-US");
        } else {
            EXPECT_EQ(r.strOut, "en-US\n");
        }
        EXPECT_EQ(fixture::Unseal(m_Dir / "system_config.cfg"), fixture::Unseal(m_Dir / "backup" / "5" / "system_config.cfg"));
    }
    // A second copy the same second gets a name of its own.
    TestWorkDir::WriteBytes(m_Dir / "system_config.cfg", "damaged again");
    // The JSON case above left one copy behind, so this run must bring the count to two, whether
    // or not the clock has moved on to the next second.
    ASSERT_EQ(Tool({"get", "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"}).iExit, 0);
    EXPECT_EQ(AsideFiles().size(), 2u);
    // A readable store is left alone: no copy, no line.
    ToolResult readable = Tool({"get", "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"});
    EXPECT_EQ(readable.strErr, "");
    EXPECT_EQ(AsideFiles().size(), 2u);
}

TEST_F(CfgrepoConfigTest, AStoreThePluginCannotRestoreStaysAndGetsNoCopy) {
    ASSERT_EQ(Tool({"get", "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"}).iExit, 0);  // writes backup/5
    // Another password: the store and its backup are unreadable alike.
    const std::vector<uint8_t> vecBefore = TestWorkDir::ReadBytes(m_Dir / "system_config.cfg");
    ToolResult r = RunTool({"get", "--dir", Dir(), "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"}, "",
                           {"ORVA_CFG_PASSWORD=another-password"});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.strErr.find("restored"), std::string::npos) << r.strErr;
    EXPECT_EQ(TestWorkDir::ReadBytes(m_Dir / "system_config.cfg"), vecBefore);
    size_t uiFiles = 0;
    // The prefix ends in a dot, so the store itself is not counted, but a leftover with any other
    // ending is, not just one named unreadable.
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Path()))
        uiFiles += entry.path().filename().string().rfind("system_config.cfg.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(uiFiles, 0u);
}

// Without -v, ORVA_LOG_LEVEL and ORVA_LOG_FILE no record reaches standard
// error; -v never undoes the user's own levels.
TEST_F(CfgrepoConfigTest, LogRecordsGoOnlyWhereAskedFor) {
    const std::filesystem::path log = m_Dir / "records.txt";
    const std::string kError = "cfgrepo: get ORVA_CFG_PRODUCT_LANGUAGE: 0xE0FF0001: failed: missing argument or object, "
                               "or item not found (the system configuration store is not ready: system_config.cfg is "
                               "missing, damaged or sealed with another password)\n";
    // The failing start writes notable records of the repository (level 3)
    // and traces of the cipher (level 2).
    const char* const kRepo = " L3 Core Config Repository ";
    const char* const kTrace = " L2 Util COMMON ";
    // Each case pairs the user's settings and an optional verbose switch with the places where
    // records must appear. A level is a lower bound: 2 lets both kinds through, 3 only those of
    // the repository, and 0 turns a module off. In the last case -v brings the repository down
    // from 5 so that its level 3 records show, while Util COMMON keeps its 2 and still writes
    // traces.
    struct Case {
        const char* pszName;
        std::vector<std::string> vecEnv;
        const char* pszVerbose;  // null: none
        bool bRepoOnStderr, bTraceOnStderr, bRepoInFile;
    } const kCases[] = {
        {"quiet by default", {"ORVA_LOG_FILE", "ORVA_LOG_LEVEL"}, nullptr, false, false, false},
        {"-v to standard error", {"ORVA_LOG_FILE", "ORVA_LOG_LEVEL"}, "-v", true, false, false},
        {"-vv to standard error", {"ORVA_LOG_FILE", "ORVA_LOG_LEVEL"}, "-vv", true, true, false},
        {"-v to the log file", {"ORVA_LOG_FILE=" + log.string(), "ORVA_LOG_LEVEL"}, "-v", false, false, true},
        {"the user's level without -v", {"ORVA_LOG_FILE", "ORVA_LOG_LEVEL=2"}, nullptr, true, true, false},
        {"-vv keeps a module turned off", {"ORVA_LOG_FILE", "ORVA_LOG_LEVEL=Core Config Repository=0"}, "-vv", false,
         true, false},
        {"-v lowers a higher level and keeps a lower one",
         {"ORVA_LOG_FILE", "ORVA_LOG_LEVEL=Core Config Repository=5,Util COMMON=2"}, "-v", true, true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // The log file is removed so that what is read at the end was written by this case alone.
        std::filesystem::remove(log);
        // The records come from the plug-in's start: the host path.
        std::vector<std::string> vecArgs = {"get", "--dir", Dir(), "ORVA_CFG_PRODUCT_LANGUAGE", "--via-host"};
        // The switch goes in front of the command word. Tool would then insert the folder option
        // between the two, so the arguments are built by hand here.
        if (c.pszVerbose != nullptr) vecArgs.insert(vecArgs.begin(), c.pszVerbose);
        std::vector<std::string> vecEnv = c.vecEnv;
        vecEnv.push_back("ORVA_CFG_PASSWORD=another-password");
        ToolResult r = RunTool(vecArgs, "", vecEnv);
        EXPECT_EQ(r.iExit, 1);
        // The error line is a line of its own (records of the shut-down may
        // follow it when they were asked for).
        EXPECT_TRUE(r.strErr.rfind(kError, 0) == 0 || r.strErr.find("\n" + kError) != std::string::npos) << r.strErr;
        // With no records expected on standard error, the error line must be its entire content,
        // which is stricter than the search above.
        if (!c.bRepoOnStderr && !c.bTraceOnStderr) {
            EXPECT_EQ(r.strErr, kError);
        }
        // Comparing the search result with the flag tests both directions: records that are
        // missing and records that appear unasked both fail the case.
        EXPECT_EQ(r.strErr.find(kRepo) != std::string::npos, c.bRepoOnStderr) << r.strErr;
        EXPECT_EQ(r.strErr.find(kTrace) != std::string::npos, c.bTraceOnStderr) << r.strErr;
        std::ifstream in(log);
        // Where no log file was written the stream fails to open, the iterators yield nothing and
        // the text is empty, which matches an expected false.
        const std::string strLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(strLog.find(kRepo) != std::string::npos, c.bRepoInFile) << strLog;
    }
}

TEST_F(CfgrepoConfigTest, BatchMasksPasswordsAlwaysAndSaysWhyAFileCannotBeRead) {
    // The second pass leaves out --json, so the same script is also checked in the text output.
    // The language is read along with the password to show that only the password is hidden.
    for (const char* pszFormat : {"--json", "--domain=sys"}) {
        SCOPED_TRACE(pszFormat);
        ToolResult r = Tool({"batch", "-", pszFormat}, "get ORVA_CFG_NURAX_FR_PROXY_AUTHPWD\nget ORVA_CFG_PRODUCT_LANGUAGE\n");
        EXPECT_EQ(r.iExit, 0) << r.strErr;
        EXPECT_EQ(r.strOut.find("fixture-Secret-9"), std::string::npos) << r.strOut;
        EXPECT_NE(r.strOut.find("********"), std::string::npos) << r.strOut;
        EXPECT_NE(r.strOut.find("en-US"), std::string::npos) << r.strOut;
    }
    struct Case {
        std::string strFile;
        std::string strWhy;
    } const kCases[] = {{Dir(), "Is a directory"}, {Dir() + "/no-such-batch.txt", "No such file or directory"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.strFile);
        ToolResult r = Tool({"batch", c.strFile});
        EXPECT_EQ(r.iExit, 1);
        EXPECT_EQ(r.strErr, "cfgrepo: cannot read the batch file '" + c.strFile + "': " + c.strWhy + "\n");
    }
}


} // namespace
