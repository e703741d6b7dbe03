// The command line itself: help, version, usage errors and their exit code.
#include <gtest/gtest.h>

#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

// Drives the built cfgrepo as a child process through RunTool and judges it from outside, by its
// exit code and the captured output and error text. Help and version runs must end with 0, usage
// errors with 2 and a single line starting with `cfgrepo: `. Tests that pass a folder first write
// the fixture into a TestWorkDir, so a case fails for its own mistake and not for a missing store.
// The checks in the loops are EXPECTs under a trace, so one bad case does not hide those after it.
TEST(CfgrepoCliTest, HelpForTheToolAndEveryCommand) {
    ToolResult top = RunTool({"--help"});
    EXPECT_EQ(top.iExit, 0);
    // The names are written out rather than read from the help, so a command that vanishes from
    // the top help fails here. Each name also costs one more run of the tool.
    for (const char* pszCommand : {"demo", "get", "set", "add", "rm", "batch", "decrypt", "encrypt", "dump", "ids",
                                   "export", "import", "update", "watch", "components", "builder-path"}) {
        SCOPED_TRACE(pszCommand);
        EXPECT_NE(top.strOut.find(pszCommand), std::string::npos);
        ToolResult r = RunTool({pszCommand, "--help"});
        EXPECT_EQ(r.iExit, 0);
        EXPECT_NE(r.strOut.find("Usage:"), std::string::npos) << r.strOut;
    }
}

TEST(CfgrepoCliTest, VersionNamesModuleVersionAndBuild) {
    ToolResult r = RunTool({"--version"});
    EXPECT_EQ(r.iExit, 0);
    // rfind with start 0 matches at the very beginning or not at all, so this is a prefix test.
    // The text stops after `build `, which leaves the build value itself free to change.
    EXPECT_EQ(r.strOut.rfind("cfgrepo 6.6.6743 (Core Config Repository, module 5, version 6.6.6743, build ", 0), 0u)
        << r.strOut;
}

TEST(CfgrepoCliTest, UsageErrorsExitTwoWithOneLine) {
    TestWorkDir dir;
    // A complete fixture folder, so that the cases naming strDir are refused for their arguments
    // and not because the folder cannot be read.
    fixture::Write(dir.Path());
    const std::string strDir = dir.Path().string();
    // Each entry is the argument list after the program name; the first, empty one is a bare
    // `cfgrepo`.
    const std::vector<std::vector<std::string>> kCases = {
        {},
        {"frobnicate"},
        {"get", "ORVA_CFG_PRODUCT_LANGUAGE"},                        // no --dir
        {"get", "--dir", strDir},                                    // no KEY
        {"set", "--dir", strDir, "ORVA_CFG_PRODUCT_LANGUAGE"},       // no VALUE
        {"get", "--dir", strDir, "ORVA_CFG_PRODUCT_LANGUAGE", "--type", "float"},
        {"get", "--dir", strDir, "ORVA_CFG_PRODUCT_LANGUAGE", "--domain", "nope"},
        {"get", "--dir", strDir + "\\sub", "ORVA_CFG_PRODUCT_LANGUAGE"},  // the platform reads \ as /
        {"watch", "--dir", strDir, "--count", "-1"},
        {"encrypt", "x.xml"},                                        // no -o
    };
    for (const auto& args : kCases) {
        std::string strArgs;
        for (const std::string& s : args) strArgs += s + " ";
        SCOPED_TRACE(strArgs);
        ToolResult r = RunTool(args);
        EXPECT_EQ(r.iExit, 2);
        EXPECT_EQ(r.strErr.rfind("cfgrepo: ", 0), 0u) << r.strErr;
        // The first line break must be the last character: for `cfgrepo: x` plus a line break,
        // size 11, it is found at 10. With empty text both sides would be npos and agree, so it is
        // the prefix check above that rejects a silent failure.
        EXPECT_EQ(r.strErr.find('\n'), r.strErr.size() - 1) << r.strErr;  // one line
    }
}

TEST(CfgrepoCliTest, HelpExplainsLogRecordsAndKeysTheMappingLacks) {
    ToolResult r = RunTool({"--help"});
    EXPECT_EQ(r.iExit, 0);
    for (const char* pszText : {"Without -v, ORVA_LOG_LEVEL and ORVA_LOG_FILE the run writes no records",
                                "-v lowers each of its levels to 3", "0xE016000F (exit 1)",
                                "a path or name the mapping lacks has no ID to send (usage error, exit 2)"}) {
        SCOPED_TRACE(pszText);
        // CLI11 wraps option texts: compare with the line breaks and
        // indentation folded into single spaces.
        std::string strFolded;
        // A blank is dropped when the folded text already ends in one, so a line break followed by
        // ten spaces of indentation becomes one space, and a phrase is found wherever the help was
        // wrapped.
        for (char c : r.strOut) {
            const bool bBlank = c == ' ' || c == '\n';
            if (bBlank && !strFolded.empty() && strFolded.back() == ' ') continue;
            strFolded.push_back(bBlank ? ' ' : c);
        }
        EXPECT_NE(strFolded.find(pszText), std::string::npos) << r.strOut;
    }
    // batch has no --reveal option: get --reveal is the one way to print a password.
    EXPECT_EQ(RunTool({"batch", "--help"}).strOut.find("\n  --reveal"), std::string::npos);
    // The line break and two spaces before the name make this match an option's own entry line,
    // not a mention of --reveal inside another option's description.
    EXPECT_NE(RunTool({"get", "--help"}).strOut.find("\n  --reveal"), std::string::npos);
}

// The exact line of each usage error; none of them quotes a value given on
// the command line, so a password with the wrong --type or an unquoted
// space never reaches the error text.
TEST(CfgrepoCliTest, UsageErrorsSayWhatIsWrongAndQuoteNoValue) {
    TestWorkDir dir;
    fixture::Write(dir.Path());
    const std::string strDir = dir.Path().string();
    // This one path serves several cases: an existing file given where --dir wants a folder, and
    // both the input and the output of decrypt.
    const std::string strFile = (dir / "system_config.cfg").string();
    // strInput is fed to the child's standard input, for --stdin and for batch reading `-`.
    // strError holds the message alone, without the `cfgrepo: ` prefix and the closing line break,
    // which the loop adds.
    struct Case {
        std::vector<std::string> vecArgs;
        std::string strInput;
        std::string strError;
    } const kCases[] = {
        {{"frobnicate"}, "", "unknown command 'frobnicate' (see: cfgrepo --help)"},
        {{"-v", "frobnicate", "x"}, "", "unknown command 'frobnicate' (see: cfgrepo --help)"},
        {{"--frobnicate"}, "", "unknown option '--frobnicate' (see: cfgrepo --help)"},
        {{"set", "--dir", strDir, "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "my", "Secret-Tail"}, "",
         "too many arguments for 'set' (a value with spaces must be quoted; see: cfgrepo set --help)"},
        {{"add", "--dir", strDir, "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "my", "--Secret-Tail"}, "",
         "too many arguments for 'add' (a value with spaces must be quoted; see: cfgrepo add --help)"},
        // A value that looks like an option is not named either.
        {{"set", "--dir", strDir, "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "-MyS3cret"}, "",
         "too many arguments for 'set' (a value with spaces must be quoted; see: cfgrepo set --help)"},
        {{"set", "--dir", strDir, "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "--MyS3cret=x"}, "",
         "too many arguments for 'set' (a value with spaces must be quoted; see: cfgrepo set --help)"},
        {{"get", "--dir", strDir, "ORVA_CFG_PRODUCT_LANGUAGE", "extra"}, "",
         "too many arguments for 'get' (see: cfgrepo get --help)"},
        {{"set", "--dir", strDir, "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "MyS3cret!", "--type", "int32"}, "",
         "the value is not a number of type int32"},
        {{"set", "--dir", strDir, "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "MyS3cret!", "--type", "bool"}, "",
         "the value is not of type bool (true, false, 1 or 0)"},
        {{"set", "--dir", strDir, "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "--stdin", "--type", "uint8"}, "MyS3cret!\n",
         "the value is not a number of type uint8"},
        {{"batch", "--dir", strDir, "-"}, "set:int32 ORVA_CFG_NURAX_FR_PROXY_AUTHPWD TopSecretPw\n",
         "-: line 1: the value is not a number of type int32"},
        {{"batch", "--dir", strDir, "-", "--reveal"}, "get ORVA_CFG_NURAX_FR_PROXY_AUTHPWD\n",
         "unknown option '--reveal' for 'batch' (see: cfgrepo batch --help)"},
        {{"watch", "--dir", strDir, "--count", "-1"}, "", "--count must be 0 or more"},
        {{"watch", "--dir", strFile}, "", "--dir: '" + strFile + "' is not a folder"},
        {{"watch", "--dir", strDir + "/nowhere"}, "", "--dir: '" + strDir + "/nowhere' is not a folder"},
        {{"demo", "--dir", strFile}, "", "--dir: '" + strFile + "' is not a folder"},
        {{"decrypt", strFile, "-o", strFile}, "",
         "-o: '" + strFile + "' is the input file (write the plain text elsewhere)"},
    };
    for (const Case& c : kCases) {
        std::string strArgs;
        for (const std::string& s : c.vecArgs) strArgs += s + " ";
        SCOPED_TRACE(strArgs);
        ToolResult r = RunTool(c.vecArgs, c.strInput);
        EXPECT_EQ(r.iExit, 2);
        // Equality, not a search: any extra text, such as a value echoed from the arguments or
        // from standard input, breaks the match.
        EXPECT_EQ(r.strErr, "cfgrepo: " + c.strError + "\n");
        // A refused command prints nothing to standard output, so a script that reads it cannot
        // take an error for a result.
        EXPECT_EQ(r.strOut, "");
    }
    // Nothing ran: the store is as it was.
    EXPECT_EQ(fixture::Unseal(dir / "system_config.cfg"), fixture::Config());
}

} // namespace
