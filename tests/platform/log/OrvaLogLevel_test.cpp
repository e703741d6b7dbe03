// Levels the log library reports per module, from the text of ORVA_LOG_LEVEL,
// through Log_GetLogLevel and through the level cells.
// Each case runs log_probe as a child, because the library reads its
// configuration once per process.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "LogProbe.h"
#include "TestWorkDir.h"

namespace {

struct LevelCase {
    const char* pszName;
    std::optional<std::string> strLevels;
    // Levels of "Core Config Repository", "Util COMMON", "Other", "Modül".
    std::vector<unsigned> expected;
};

TEST(OrvaLogLevel, ParsesPerModuleLevelsAndIgnoresMalformedEntries)
{
    const std::vector<LevelCase> cases = {
        {"unset", std::nullopt, {5, 5, 5, 5}},
        {"empty", std::string(""), {5, 5, 5, 5}},
        {"one level for all", std::string("2"), {2, 2, 2, 2}},
        {"all off", std::string("0"), {0, 0, 0, 0}},
        {"per module", std::string("Core Config Repository=2,Util COMMON=5"), {2, 5, 5, 5}},
        {"spaces and tabs", std::string(" Core Config Repository = 2 ,\tUtil COMMON=0 , 3 "), {2, 0, 3, 3}},
        {"default after modules", std::string("Util COMMON=1,3"), {3, 1, 3, 3}},
        {"empty name is the default", std::string("=4,Util COMMON=1"), {4, 1, 4, 4}},
        {"last entry wins", std::string("Core Config Repository=2,Core Config Repository=6"), {6, 5, 5, 5}},
        {"malformed entries ignored",
         std::string("abc,Core Config Repository=x,Util COMMON=-1,Other=,=,,Other=2=3,Util COMMON=4"),
         {5, 4, 5, 5}},
        {"overflow ignored", std::string("Core Config Repository=4294967296,Util COMMON=4294967295"),
         {5, 4294967295u, 5, 5}},
        {"names are exact", std::string("core config repository=2,Core Config=3"), {5, 5, 5, 5}},
        {"wrong separator is one malformed entry", std::string("Core Config Repository=2;Util COMMON=1"),
         {5, 5, 5, 5}},
        {"two numbers ignored", std::string("2 3"), {5, 5, 5, 5}},
        {"UTF-8 module name", std::string("Mod\xC3\xBCl=3"), {5, 5, 5, 3}},
        {"module name not UTF-8 ignored", std::string("Mod\xFCl=3,Other=1"), {5, 5, 1, 5}},
    };
    TestWorkDir dir;
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string strExpected;
        for (unsigned uiLevel : c.expected)
            strExpected += std::to_string(uiLevel) + "\n";
        // The C function and the level cells the record gate reads answer
        // alike (with every module off, the cells are 0 as there is no handle).
        for (const char* pszMode : {"levels", "cells"}) {
            SCOPED_TRACE(pszMode);
            const LogProbeResult result = RunLogProbe(
                dir, {pszMode, "Core Config Repository", "Util COMMON", "Other", "Mod\xC3\xBCl"},
                {(dir / "records.log").string(), c.strLevels});
            ASSERT_EQ(result.iExitCode, 0) << result.strStderr;
            EXPECT_EQ(result.strStdout, strExpected);
        }
    }
}

// With every module off there is no handle, so not even the records that
// skip the level gate (they need only a handle) are written; one module on
// brings the handle back.
TEST(OrvaLogLevel, EveryModuleOffMeansNoHandle)
{
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "yes\n"},
        {std::string("0"), "no\n"},
        {std::string("0,Util COMMON=0"), "no\n"},
        {std::string("Core Config Repository=0,0"), "no\n"},
        {std::string("0,Util COMMON=3"), "yes\n"},
        {std::string("Core Config Repository=0"), "yes\n"},
    };
    TestWorkDir dir;
    for (const auto& [strLevels, strExpected] : cases) {
        SCOPED_TRACE(strLevels.value_or("(unset)"));
        const LogProbeResult result = RunLogProbe(dir, {"handle"}, {(dir / "records.log").string(), strLevels});
        ASSERT_EQ(result.iExitCode, 0) << result.strStderr;
        EXPECT_EQ(result.strStdout, strExpected);
    }
}

} // namespace
