// The result-code table: every code has one name and one meaning, names and
// values are unique and say success or failure the way the value does, and
// every result code written as a literal anywhere in the sources is a row of
// the table (a code used without a name or meaning fails here).
#include "OrvaResult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ORVA_Msg.h"

namespace {

TEST(OrvaResultTest, EveryRowHasANameAndAMeaningAndIsUnique) {
    size_t uiCount = 0;
    const OrvaResultInfo* pTable = OrvaResultTable(&uiCount);
    ASSERT_NE(pTable, nullptr);
    ASSERT_GT(uiCount, 40u);
    std::set<int32_t> codes;
    std::set<std::string> names;
    for (size_t i = 0; i < uiCount; ++i) {
        const OrvaResultInfo& row = pTable[i];
        SCOPED_TRACE(row.pszName != nullptr ? row.pszName : "(null name)");
        ASSERT_NE(row.pszName, nullptr);
        ASSERT_NE(row.pszMeaning, nullptr);
        EXPECT_GT(std::strlen(row.pszMeaning), 3u);
        EXPECT_TRUE(codes.insert(row.iCode).second) << "value twice";
        EXPECT_TRUE(names.insert(row.pszName).second) << "name twice";
        // A name says success or failure the way the value's sign does.
        const std::string strName = row.pszName;
        const bool bSuccessName = strName.find("_S_") != std::string::npos;
        const bool bFailureName = strName.find("_E_") != std::string::npos;
        EXPECT_NE(bSuccessName, bFailureName);
        EXPECT_EQ(bFailureName, OrvaFailed(row.iCode));
        EXPECT_STREQ(OrvaResultName(row.iCode), row.pszName);
        EXPECT_STREQ(OrvaResultMeaning(row.iCode), row.pszMeaning);
    }
}

TEST(OrvaResultTest, LookupsOfCodesOutsideTheTable) {
    struct Case {
        uint32_t uiCode;
        const char* pszName;  // nullptr: no name
        const char* pszMeaning;
    };
    const Case kCases[] = {
        {0xE016000F, "ORVA_E_ID_NOT_MAPPED", "configuration ID not in the mapping"},
        {0xE0F00002, "ORVA_E_CONVERSION_BASE", "text conversion failed"},  // with a system error
        {0xE0F0FFFF, "ORVA_E_CONVERSION_BASE", "text conversion failed"},
        {0xE01B0006, "ORVA_MSG_E_BAD_FORMAT", "message library: bytes are not a message"},
        {0xE0FF0003, nullptr, "unknown result code"},
        {0x00000000, nullptr, "unknown result code"},
        {0xE0F10000, nullptr, "unknown result code"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.uiCode);
        const int32_t iCode = static_cast<int32_t>(c.uiCode);
        if (c.pszName == nullptr)
            EXPECT_EQ(OrvaResultName(iCode), nullptr);
        else
            EXPECT_STREQ(OrvaResultName(iCode), c.pszName);
        EXPECT_STREQ(OrvaResultMeaning(iCode), c.pszMeaning);
    }
}

TEST(OrvaResultTest, NamedConstantsCarryTheirValues) {
    EXPECT_EQ(ORVA_S_OK, 0x20FF0000);
    EXPECT_EQ(static_cast<uint32_t>(ORVA_E_SYS_NOT_READY), 0xE01D0003u);
    EXPECT_EQ(static_cast<uint32_t>(ORVA_E_OUT_OF_MEMORY), 0xE0190016u);
    EXPECT_EQ(static_cast<uint32_t>(ORVA_MSG_E_TOO_LARGE), 0xE01B0007u);
}

// Every literal of the shape of a result code (0x20......, 0x60......,
// 0xE0......) in the plug-in, the platform layers and the tool must be a row.
TEST(OrvaResultTest, EveryCodeTheSourcesWriteIsInTheTable) {
    const std::filesystem::path root = ORVA_SOURCE_ROOT;
    const std::regex kCode("0[xX](20|60|[Ee]0)[0-9A-Fa-f]{6}\\b");
    size_t uiFiles = 0;
    for (const char* pszFolder : {"src", "tools"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / pszFolder)) {
            const std::string strExt = entry.path().extension().string();
            if (!entry.is_regular_file() || (strExt != ".cpp" && strExt != ".h")) continue;
            ++uiFiles;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string strText = text.str();
            for (std::sregex_iterator it(strText.begin(), strText.end(), kCode), end; it != end; ++it) {
                const uint32_t uiCode = static_cast<uint32_t>(std::stoul(it->str(), nullptr, 16));
                EXPECT_NE(OrvaResultName(static_cast<int32_t>(uiCode)), nullptr)
                    << it->str() << " in " << entry.path().lexically_relative(root).string();
            }
        }
    }
    EXPECT_GT(uiFiles, 100u);
}

} // namespace
