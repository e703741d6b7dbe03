// The command line itself: help, version, usage errors and their exit code.
#include <gtest/gtest.h>

#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

TEST(CfgrepoCliTest, HelpForTheToolAndEveryCommand) {
    ToolResult top = RunTool({"--help"});
    EXPECT_EQ(top.iExit, 0);
    for (const char* pszCommand : {"demo", "get", "set", "add", "rm", "batch", "decrypt", "encrypt", "dump", "ids",
                                   "export", "import", "update", "watch"}) {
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
    EXPECT_EQ(r.strOut.rfind("cfgrepo 6.6.6743 (Core Config Repository, module 5, version 6.6.6743, build ", 0), 0u)
        << r.strOut;
}

TEST(CfgrepoCliTest, UsageErrorsExitTwoWithOneLine) {
    TestWorkDir dir;
    fixture::Write(dir.Path());
    const std::string strDir = dir.Path().string();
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
        EXPECT_EQ(r.strErr.find('\n'), r.strErr.size() - 1) << r.strErr;  // one line
    }
}

} // namespace
