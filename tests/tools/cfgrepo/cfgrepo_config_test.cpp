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

class CfgrepoConfigTest : public ::testing::Test {
protected:
    CfgrepoConfigTest() { fixture::Write(m_Dir.Path()); }
    std::string Dir() const { return m_Dir.Path().string(); }
    ToolResult Tool(std::vector<std::string> vecArgs, const std::string& strInput = "") {
        vecArgs.insert(vecArgs.begin() + 1, {"--dir", Dir()});
        return RunTool(vecArgs, strInput);
    }
    TestWorkDir m_Dir;
};

TEST_F(CfgrepoConfigTest, EveryKeyFormNamesTheSameValue) {
    for (const char* pszKey : {"16842754", "0x01010002", "0X01010002", "General\\ORVA_CFG_PRODUCT_LANGUAGE",
                               "ORVA_CFG_PRODUCT_LANGUAGE"}) {
        SCOPED_TRACE(pszKey);
        ToolResult r = Tool({"get", pszKey});
        EXPECT_EQ(r.iExit, 0) << r.strErr;
        EXPECT_EQ(r.strOut, "en-US\n");
    }
}

TEST_F(CfgrepoConfigTest, KeysTheMappingDoesNotNameAreUsageErrors) {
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
    EXPECT_EQ(j["batch"]["result"], "0x20160004");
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
    const nlohmann::json jAdd = add.Json();
    const nlohmann::json& added = jAdd["events"][0]["changes"][0];
    EXPECT_TRUE(added["from"].is_null());
    EXPECT_EQ(added["to"], "1");
    // Adding what exists fails in the store: exit 1, the code named.
    ToolResult again = Tool({"add", "ORVA_CFG_SCAN_ARCHIVES", "1"});
    EXPECT_EQ(again.iExit, 1);
    EXPECT_NE(again.strErr.find("add ORVA_CFG_SCAN_ARCHIVES: 0xE0FF0001: "), std::string::npos) << again.strErr;

    ToolResult rm = Tool({"rm", "ORVA_CFG_SCAN_ARCHIVES", "--json"});
    ASSERT_EQ(rm.iExit, 0) << rm.strErr;
    const nlohmann::json jRm = rm.Json();
    const nlohmann::json& removed = jRm["events"][0]["changes"][0];
    EXPECT_EQ(removed["op"], "rm");
    EXPECT_EQ(removed["from"], "1");
    EXPECT_TRUE(removed["to"].is_null());
    ToolResult gone = Tool({"get", "ORVA_CFG_SCAN_ARCHIVES"});
    EXPECT_EQ(gone.iExit, 1);
    EXPECT_EQ(gone.strOut, "");
}

TEST_F(CfgrepoConfigTest, TypedValuesConvertBothWays) {
    ToolResult get = Tool({"get", "ORVA_CFG_UPDATE_INTERVAL", "--type", "int32", "--json"});
    ASSERT_EQ(get.iExit, 0) << get.strErr;
    EXPECT_EQ(get.Json()["commands"][0]["value"], 240);  // a JSON number, not text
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
        std::vector<std::string> vecArgs = {"set", "ORVA_CFG_UPDATE_INTERVAL"};
        vecArgs.insert(vecArgs.end(), args.begin(), args.end());
        ToolResult r = Tool(vecArgs);
        EXPECT_EQ(r.iExit, 2) << args[1];
    }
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
    for (char16_t c : wstrBase64)
        if (c != u'\r' && c != u'\n') strBase64.push_back(static_cast<char>(c));

    ToolResult set = Tool({"set", "ORVA_CFG_SCAN_SCHEDULE", "--type", "complex", strBase64});
    ASSERT_EQ(set.iExit, 0) << set.strErr;
    ToolResult get = Tool({"get", "ORVA_CFG_SCAN_SCHEDULE", "--type", "complex"});
    ASSERT_EQ(get.iExit, 0) << get.strErr;
    EXPECT_EQ(get.strOut, strBase64 + "\n");
}

TEST_F(CfgrepoConfigTest, UnmappedIdFailsWithTheCodeAndItsMeaning) {
    ToolResult r = Tool({"set", "0x0101FFFF", "x"});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.strErr, "cfgrepo: set 0x0101FFFF: 0xE016000F: configuration ID not in the mapping\n");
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
    for (const char* pszFormat : {"--json", "-vv"}) {
        ToolResult set = RunTool({"set", "--dir", Dir(), "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "--stdin", pszFormat},
                                 "new-Secret-7\n", {"ORVA_LOG_FILE=" + log.string()});
        ASSERT_EQ(set.iExit, 0) << set.strErr;
        std::ifstream in(log);
        const std::string strLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string* pText : std::vector<const std::string*>{&set.strOut, &set.strErr, &strLog}) {
            EXPECT_EQ(pText->find("new-Secret-7"), std::string::npos) << *pText;
            EXPECT_EQ(pText->find("fixture-Secret-9"), std::string::npos) << *pText;
        }
        EXPECT_NE(set.strOut.find("********"), std::string::npos);
    }
    EXPECT_EQ(Tool({"get", "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "--reveal"}).strOut, "new-Secret-7\n");
}

TEST_F(CfgrepoConfigTest, BatchReportsEveryCommandAndFailsOnAFailedOne) {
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
    ASSERT_EQ(j["commands"].size(), 4u);
    EXPECT_EQ(j["commands"][0]["value"], "  fr-FR  ");
    EXPECT_EQ(j["commands"][2]["value"], "https://update.example.invalid/");
    EXPECT_EQ(j["commands"][3]["value"], "x y z");
    EXPECT_EQ(j["commands"][3]["result"], "0xE016000F");
    ASSERT_EQ(j["events"].size(), 1u);
    // The event lists the change commands in ascending ID, failed ones too.
    const nlohmann::json& changes = j["events"][0]["changes"];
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
    EXPECT_EQ(Tool({"get", "ORVA_CFG_PRODUCT_LANGUAGE"}).strOut, "en-US\n");
}

TEST_F(CfgrepoConfigTest, AStoreThatCannotBeReadIsExplained) {
    // Sealed with another password: the plug-in's store is not ready.
    ToolResult r = RunTool({"get", "--dir", Dir(), "ORVA_CFG_PRODUCT_LANGUAGE"}, "",
                           {"ORVA_CFG_PASSWORD=another-password"});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.strErr.find("0xE0FF0001"), std::string::npos) << r.strErr;
    EXPECT_NE(r.strErr.find("system_config.cfg is missing, damaged or sealed with another password"),
              std::string::npos)
        << r.strErr;
    // No mapping: the plug-in does not start, and the tool says why.
    std::filesystem::remove(m_Dir / "id_mapping.xml");
    ToolResult noMap = Tool({"get", "0x01010002"});
    EXPECT_EQ(noMap.iExit, 1);
    EXPECT_NE(noMap.strErr.find("Initialize failed: 0xE0FF0001"), std::string::npos) << noMap.strErr;
    EXPECT_NE(noMap.strErr.find("no id_mapping.data or id_mapping.xml"), std::string::npos) << noMap.strErr;
}

} // namespace
