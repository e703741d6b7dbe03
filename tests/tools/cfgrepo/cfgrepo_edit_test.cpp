// edit: a store's values as text in the user's editor ($EDITOR: a shell
// script written by each test), the changes applied as one batch through
// the plug-in; the temporary file owner-only, without secrets, removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "ScanFixture.h"
#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t CountLines(const std::string& str) { return static_cast<size_t>(std::count(str.begin(), str.end(), '\n')); }

class CfgrepoEditTest : public ::testing::Test {
protected:
    CfgrepoEditTest() {
        fixture::Write(Work());
        fs::create_directories(Tmp());
    }
    fs::path Work() const { return m_Dir / "work"; }
    fs::path Tmp() const { return m_Dir / "tmp"; }
    // Where the editor script leaves what it saw: the file's path, its mode
    // and a copy of it as the tool wrote it.
    fs::path Seen() const { return m_Dir / "seen.txt"; }

    // The editor: records what it was given, then runs strBody on "$1".
    void WriteEditor(const std::string& strBody) {
        const fs::path script = m_Dir / "editor.sh";
        TestWorkDir::WriteBytes(script, "#!/bin/sh\n"
                                        "printf '%s\\n' \"$1\" > \"" + (m_Dir / "path.txt").string() + "\"\n"
                                        "stat -c %a \"$1\" > \"" + (m_Dir / "mode.txt").string() + "\"\n"
                                        "cp \"$1\" \"" + Seen().string() + "\"\n" +
                                        strBody + "\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    ToolResult Edit(std::vector<std::string> vecMore = {}, std::vector<std::string> vecEnv = {}) {
        std::vector<std::string> vecArgs = {"edit", "--dir", Work().string()};
        vecArgs.insert(vecArgs.end(), vecMore.begin(), vecMore.end());
        vecEnv.push_back("EDITOR=" + (m_Dir / "editor.sh").string());
        vecEnv.push_back("VISUAL");
        vecEnv.push_back("TMPDIR=" + Tmp().string());
        vecEnv.push_back("CFGREPO=" CFGREPO_PATH);
        return RunTool(vecArgs, "", vecEnv);
    }
    // The temporary file is gone, lay in TMPDIR and was the owner's alone.
    void ExpectTempFileGone() {
        const std::string strPath = ReadText(m_Dir / "path.txt");
        ASSERT_FALSE(strPath.empty());
        EXPECT_EQ(fs::path(strPath.substr(0, strPath.size() - 1)).parent_path(), Tmp());
        EXPECT_TRUE(fs::is_empty(Tmp()));
        EXPECT_EQ(ReadText(m_Dir / "mode.txt"), "600\n");
    }
    std::string Store() const { return fixture::Unseal(Work() / "system_config.cfg"); }
    TestWorkDir m_Dir;
};

TEST_F(CfgrepoEditTest, AppliesSetAddRemoveAndANewPasswordAsOneBatch) {
    // '.' stands for the key's backslash in the sed patterns.
    WriteEditor("sed -i -e 's/^\\(General.ORVA_CFG_PRODUCT_LANGUAGE\\) = .*/\\1 = de-DE/' "
                "-e '/^Update.ORVA_CFG_UPDATE_SERVER = /d' "
                "-e 's/^\\(Proxy.ORVA_CFG_NURAX_FR_PROXY_AUTHPWD\\) = .*/\\1 = new-Secret-7/' \"$1\"\n"
                "printf '%s\\n' 'General\\ORVA_CFG_SCAN_ARCHIVES = \\s1\\t\\\\\\r\\n2\\s' >> \"$1\"");
    ToolResult r = Edit();
    ASSERT_EQ(r.iExit, 0) << r.strOut << r.strErr;
    EXPECT_EQ(r.strOut.find("Secret"), std::string::npos) << r.strOut;
    EXPECT_EQ(r.strOut.rfind("set General\\ORVA_CFG_PRODUCT_LANGUAGE: \"en-US\" -> \"de-DE\"\n"
                             "set Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD: ******** -> ********\n"
                             "add General\\ORVA_CFG_SCAN_ARCHIVES: (absent) -> \" 1\\t\\\\\\r\\n2 \"\n"
                             "rm  Update\\ORVA_CFG_UPDATE_SERVER: \"https://update.example.invalid/\" -> (removed)\n"
                             "set General\\ORVA_CFG_PRODUCT_LANGUAGE [0x01010002] = \"de-DE\"  => 0x20FF0000: success\n",
                             0),
              0u)
        << r.strOut;
    EXPECT_NE(r.strOut.find("rm  Update\\ORVA_CFG_UPDATE_SERVER [0x01020002]  => 0x20FF0000: success\n"
                            "batch result: 0x20160004: the batch changed something\n"
                            "event 0x40016002 (system configuration changed), 4 command(s):\n"),
              std::string::npos)
        << r.strOut;
    EXPECT_EQ(CountLines(r.strOut), 4u + 4u + 1u + 5u);  // one batch, one event

    // On disk, the value of the add exactly as escaped.
    const std::string strStore = Store();
    EXPECT_NE(strStore.find(">de-DE<"), std::string::npos);
    EXPECT_NE(strStore.find(">new-Secret-7<"), std::string::npos);
    EXPECT_EQ(strStore.find("ORVA_CFG_UPDATE_SERVER"), std::string::npos);
    EXPECT_EQ(RunTool({"get", "--dir", Work().string(), "ORVA_CFG_SCAN_ARCHIVES"}).strOut, " 1\t\\\r\n2 \n");
    // The plug-in ran: its backup holds the values from before the edit.
    EXPECT_NE(fixture::Unseal(Work() / "backup" / "5" / "system_config.cfg").find(">en-US<"), std::string::npos);

    // The text the editor got: every value, the password as the mask only.
    const std::string strSeen = ReadText(Seen());
    EXPECT_EQ(strSeen.find("fixture-Secret-9"), std::string::npos) << strSeen;
    EXPECT_NE(strSeen.find("\nProxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD = ********\n"), std::string::npos) << strSeen;
    EXPECT_NE(strSeen.find("\nUpdate\\ORVA_CFG_UPDATE_INTERVAL = 240\n"), std::string::npos) << strSeen;
    EXPECT_NE(strSeen.find("\nSchedule\\ORVA_CFG_SCAN_SCHEDULE = \n"), std::string::npos) << strSeen;
    EXPECT_EQ(strSeen.rfind("# cfgrepo edit: the system configuration of " + (Work() / "system_config.cfg").string() +
                                "\n",
                            0),
              0u);
    ExpectTempFileGone();
}

// A text that was only touched (a comment added) asks for nothing: values
// with every escape read back as they were written.
TEST_F(CfgrepoEditTest, UnchangedValuesRoundTripAndStartNothing) {
    ASSERT_EQ(RunTool({"set", "--dir", Work().string(), "ORVA_CFG_UPDATE_SERVER", "  a\tb\\c\r\nd  "}).iExit, 0);
    fs::remove_all(Work() / "backup");
    for (const char* pszBody : {"true", "printf '# touched\\n' >> \"$1\""}) {
        SCOPED_TRACE(pszBody);
        WriteEditor(pszBody);
        const std::string strBefore = Store();
        ToolResult r = Edit();
        EXPECT_EQ(r.iExit, 0) << r.strErr;
        EXPECT_EQ(r.strOut, "no changes\n");
        EXPECT_EQ(Store(), strBefore);
        EXPECT_FALSE(fs::exists(Work() / "backup"));  // no plug-in started
        ExpectTempFileGone();
    }
    EXPECT_NE(ReadText(Seen()).find("\nUpdate\\ORVA_CFG_UPDATE_SERVER = \\s\\sa\\tb\\\\c\\r\\nd\\s\\s\n"),
              std::string::npos)
        << ReadText(Seen());
}

TEST_F(CfgrepoEditTest, DryRunReportsAndAppliesNothing) {
    WriteEditor("sed -i -e 's/^\\(Update.ORVA_CFG_UPDATE_INTERVAL\\) = .*/\\1 = 15/' \"$1\"");
    const std::string strBefore = Store();
    ToolResult r = Edit({"--dry-run"});
    EXPECT_EQ(r.iExit, 0) << r.strErr;
    EXPECT_EQ(r.strOut, "set Update\\ORVA_CFG_UPDATE_INTERVAL: \"240\" -> \"15\"\ndry run: nothing applied\n");
    EXPECT_EQ(Store(), strBefore);
    EXPECT_FALSE(fs::exists(Work() / "backup"));
    ExpectTempFileGone();
}

// Whatever is wrong with the text, nothing is applied and no plug-in starts.
TEST_F(CfgrepoEditTest, TextThatCannotBeAppliedChangesNothing) {
    struct Case {
        const char* pszName;
        std::string strAppend;  // the line(s) the editor appends
        std::string strError;   // what the error names; "@" stands for the first appended line's number
    } const kCases[] = {
        {"no =", "General\\ORVA_CFG_PRODUCT_LANGUAGE de-DE", "line @: expected KEY = VALUE"},
        {"unknown escape", "General\\ORVA_CFG_SCAN_ARCHIVES = a\\qb",
         "line @: General\\ORVA_CFG_SCAN_ARCHIVES: unknown escape \\q"},
        {"section", "[global]", "line @: sections belong to scan options"},
        {"unknown key", "General\\ORVA_CFG_NOPE = 1", "line @: no configuration path 'General\\ORVA_CFG_NOPE'"},
        {"ambiguous name", "ORVA_CFG_DUP = 1", "line @: 'ORVA_CFG_DUP' is ambiguous"},
        {"duplicate by ID", "0x01010002 = de-DE", "line @: 0x01010002 names the same value as line"},
        {"a password twice", "Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD = ********",
         "line @: Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD names the same value as line"},
    };
    const std::string strBefore = Store();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // A change that would apply, so that only the bad line stops it.
        WriteEditor("sed -i -e 's/^\\(Update.ORVA_CFG_UPDATE_INTERVAL\\) = .*/\\1 = 15/' \"$1\"\n"
                    "printf '%s\\n' '" + c.strAppend + "' >> \"$1\"");
        ToolResult r = Edit();
        EXPECT_EQ(r.iExit, 1);
        std::string strError = c.strError;
        if (strError.find('@') != std::string::npos)
            strError.replace(strError.find('@'), 1, std::to_string(CountLines(ReadText(Seen())) + 1));
        EXPECT_NE(r.strErr.find(strError), std::string::npos) << r.strErr;
        EXPECT_NE(r.strErr.find("nothing applied"), std::string::npos) << r.strErr;
        EXPECT_EQ(r.strOut, "");
        EXPECT_EQ(Store(), strBefore);
        EXPECT_FALSE(fs::exists(Work() / "backup"));
        ExpectTempFileGone();
    }
    // An editor that fails: nothing is read back.
    WriteEditor("printf 'x = 1\\n' >> \"$1\"; exit 3");
    ToolResult r = Edit();
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.strErr, "cfgrepo: edit: the editor (" + (m_Dir / "editor.sh").string() +
                            ") exited with status 3; nothing changed\n");
    EXPECT_EQ(Store(), strBefore);
    ExpectTempFileGone();
}

// Lines match by what they name: the masked password moved, or named by
// its ID, is still the same unchanged value. A new password needs its
// value: the mask stands for one the text never held.
TEST_F(CfgrepoEditTest, MaskedPasswordStaysAndIsNoValueForANewOne) {
    for (const char* pszLine : {"Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD = ********", "0x01030004 = ********"}) {
        SCOPED_TRACE(pszLine);
        WriteEditor("sed -i -e '/^Proxy.ORVA_CFG_NURAX_FR_PROXY_AUTHPWD = /d' \"$1\"\n"
                    "printf '%s\\n' '" + std::string(pszLine) + "' >> \"$1\"");
        ToolResult r = Edit();
        EXPECT_EQ(r.iExit, 0) << r.strErr;
        EXPECT_EQ(r.strOut, "no changes\n");
    }
    EXPECT_NE(Store().find(">fixture-Secret-9<"), std::string::npos);

    ASSERT_EQ(RunTool({"rm", "--dir", Work().string(), "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD"}).iExit, 0);
    WriteEditor("printf '%s\\n' 'Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD = ********' >> \"$1\"");
    ToolResult r = Edit();
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.strErr.find(": Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD: ******** stands for a password the text "
                            "does not show; write the new password\n"),
              std::string::npos)
        << r.strErr;
    EXPECT_EQ(Store().find("ORVA_CFG_NURAX_FR_PROXY_AUTHPWD"), std::string::npos);
}

// Another process changed the store while the editor was open: its change
// stays, the edit is refused.
TEST_F(CfgrepoEditTest, RefusesWhenTheStoreChangedWhileEditing) {
    WriteEditor("\"$CFGREPO\" set --dir \"" + Work().string() + "\" ORVA_CFG_UPDATE_INTERVAL 99 > /dev/null\n"
                "sed -i -e 's/^\\(General.ORVA_CFG_PRODUCT_LANGUAGE\\) = .*/\\1 = de-DE/' \"$1\"");
    ToolResult r = Edit();
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.strErr, "cfgrepo: edit: " + (Work() / "system_config.cfg").string() +
                            " changed on disk since it was read for editing (another writer); nothing applied - run "
                            "edit again to edit the current values\n");
    const std::string strStore = Store();
    EXPECT_NE(strStore.find(">99<"), std::string::npos);
    EXPECT_NE(strStore.find(">en-US<"), std::string::npos);
    ExpectTempFileGone();
}

// Scan options: a section per level, IDs as JSON string literals; one batch
// per level, each posting the scan option event.
TEST_F(CfgrepoEditTest, ScanOptionsEditPerLevel) {
    scanfixture::Write(Work());
    const fs::path edited = m_Dir / "edited.txt";
    TestWorkDir::WriteBytes(edited, "[global]\n"
                                    "ORVA_CFG_SCAN_DEPTH = 3\n"
                                    "[product \"P1\"]\n"
                                    "ORVA_CFG_SCAN_DEPTH = 6\n"
                                    "[context \"CTX-A\" of \"P1\"]\n"
                                    "ORVA_CFG_SCAN_DEPTH = 7\n"
                                    "[ context \"CTX-B\"  of \"P1\" ]\n"
                                    "ORVA_CFG_SCAN_LEVEL = b\n"
                                    "ORVA_CFG_SCAN_DEPTH = 8\n"
                                    "[context \"CTX-A\" of \"P2\"]\n"
                                    "ORVA_CFG_SCAN_DEPTH = p2\n");
    WriteEditor("cp \"" + edited.string() + "\" \"$1\"");
    ToolResult r = Edit({"scan"});
    ASSERT_EQ(r.iExit, 0) << r.strOut << r.strErr;
    EXPECT_EQ(r.strOut.rfind("set product \"P1\"\\ORVA_CFG_SCAN_DEPTH: \"5\" -> \"6\"\n"
                             "add context \"CTX-B\" of \"P1\"\\ORVA_CFG_SCAN_DEPTH: (absent) -> \"8\"\n"
                             "rm  global\\ORVA_CFG_SCAN_LEVEL: \"low\" -> (removed)\n"
                             "[product \"P1\"]\n",
                             0),
              0u)
        << r.strOut;
    EXPECT_NE(r.strOut.find("\n[context \"CTX-B\" of \"P1\"]\n"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("\n[global]\n"), std::string::npos) << r.strOut;
    size_t uiEvents = 0;
    for (size_t uiPos = 0; (uiPos = r.strOut.find("event 0x40016001 (scan options changed)", uiPos)) != std::string::npos;
         ++uiPos)
        ++uiEvents;
    EXPECT_EQ(uiEvents, 3u);
    auto get = [this](std::vector<std::string> vecLevel) {
        std::vector<std::string> vecArgs = {"get", "--dir", Work().string(), "ORVA_CFG_SCAN_DEPTH"};
        vecArgs.insert(vecArgs.end(), vecLevel.begin(), vecLevel.end());
        return RunTool(vecArgs).strOut;
    };
    EXPECT_EQ(get({"--product", "P1"}), "6\n");
    EXPECT_EQ(get({"--product", "P1", "--context", "CTX-B"}), "8\n");
    EXPECT_EQ(RunTool({"get", "--dir", Work().string(), "ORVA_CFG_SCAN_LEVEL", "--domain", "scan"}).iExit, 1);

    // What the editor was given has the same form, with every level.
    const std::string strSeen = ReadText(Seen());
    EXPECT_NE(strSeen.find("\n[context \"CTX-A\" of \"P2\"]\nORVA_CFG_SCAN_DEPTH = p2\n"), std::string::npos)
        << strSeen;
    EXPECT_NE(strSeen.find("\n[global]\nORVA_CFG_SCAN_DEPTH = 3\nORVA_CFG_SCAN_LEVEL = low\n"), std::string::npos)
        << strSeen;
    ExpectTempFileGone();

    // A command the plug-in refuses (it never finds an ID with an
    // apostrophe): its result is reported and the run fails.
    TestWorkDir::WriteBytes(edited, "[context \"it's\" of \"P1\"]\nORVA_CFG_SCAN_NEW = v\n");
    WriteEditor("cat \"" + edited.string() + "\" >> \"$1\"");
    ToolResult refused = Edit({"scan"});
    EXPECT_EQ(refused.iExit, 1);
    EXPECT_NE(refused.strOut.find("add context \"it's\" of \"P1\"\\ORVA_CFG_SCAN_NEW: (absent) -> \"v\"\n"
                                  "[context \"it's\" of \"P1\"]\n"
                                  "add ORVA_CFG_SCAN_NEW [0x00080003] = \"v\"  => 0x"),
              std::string::npos)
        << refused.strOut;
    EXPECT_EQ(refused.strErr, "cfgrepo: edit: 1 of 1 commands failed\n");

    // Sections are scan options' only; a value needs one.
    WriteEditor("printf 'ORVA_CFG_SCAN_NEW = 1\\n' > \"$1\"");
    ToolResult before = Edit({"scan"});
    EXPECT_EQ(before.iExit, 1);
    EXPECT_NE(before.strErr.find("line 1: a value before the first section"), std::string::npos) << before.strErr;
    WriteEditor("printf '[product P1]\\n' >> \"$1\"");
    EXPECT_NE(Edit({"scan"}).strErr.find("a section is [global], [product \"P\"]"), std::string::npos);
    EXPECT_EQ(Edit({"feature"}).iExit, 2);
}

} // namespace
