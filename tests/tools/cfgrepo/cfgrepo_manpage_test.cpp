// The manual page against the tool's own --help: a section for every command
// the help lists, every long option of a command in that command's section,
// the standard sections, every environment variable the help names, and a
// clean render where man(1) is installed.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;

// The page lies in the source tree; this file's path leads there (the build
// gives the compiler absolute source paths).
fs::path PagePath() {
    return (fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "tools" / "cfgrepo" / "cfgrepo.1")
        .lexically_normal();
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& strText) {
    std::vector<std::string> vecLines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);) vecLines.push_back(strLine);
    return vecLines;
}

// The lines of a section of a --help text ("Options:", "Subcommands:"),
// up to the blank line that ends it.
std::vector<std::string> HelpSection(const std::string& strHelp, const std::string& strTitle) {
    std::vector<std::string> vecSection;
    bool bIn = false;
    for (const std::string& strLine : Lines(strHelp)) {
        if (strLine.rfind(strTitle, 0) == 0) {
            bIn = true;
            continue;
        }
        if (bIn && strLine.empty()) break;
        if (bIn) vecSection.push_back(strLine);
    }
    return vecSection;
}

// The first word of each entry of a help section: entries are indented by
// two spaces, their continued descriptions further.
std::vector<std::string> EntryNames(const std::vector<std::string>& vecSection) {
    std::vector<std::string> vecNames;
    for (const std::string& strLine : vecSection)
        if (strLine.size() > 2 && strLine.compare(0, 2, "  ") == 0 && strLine[2] != ' ')
            vecNames.push_back(strLine.substr(2, strLine.find(' ', 2) - 2));
    return vecNames;
}

std::vector<std::string> CommandsOfHelp(const std::string& strHelp) {
    return EntryNames(HelpSection(strHelp, "Subcommands:"));
}

// "--dir", "--output" ... of a help's Options section ("-o,--output TEXT").
std::vector<std::string> LongOptionsOfHelp(const std::string& strHelp) {
    std::vector<std::string> vecOptions;
    for (const std::string& strNames : EntryNames(HelpSection(strHelp, "Options:"))) {
        std::istringstream in(strNames);
        for (std::string strName; std::getline(in, strName, ',');)
            if (strName.rfind("--", 0) == 0) vecOptions.push_back(strName);
    }
    return vecOptions;
}

// Roff source as a reader sees the words: minus signs and backslashes
// plain, font changes and zero-width marks gone.
std::string PlainRoff(const std::string& strRoff) {
    std::string str;
    for (size_t i = 0; i < strRoff.size(); ++i) {
        if (strRoff[i] != '\\' || i + 1 == strRoff.size()) {
            str += strRoff[i];
            continue;
        }
        const char c = strRoff[++i];
        if (c == '-') str += '-';
        else if (c == 'e') str += '\\';
        else if (c == 'f' && i + 1 < strRoff.size()) ++i;  // \fB, \fR, \fI, \fP
        else if (c != '&' && c != '%') str += std::string("\\") + c;
    }
    return str;
}

// The page's sections by their heading: ".SH NAME" as "NAME", ".SS get" as
// "get" (quotes removed); each holds its plain text up to the next heading.
struct Page {
    std::map<std::string, std::string> mapSections;     // .SH
    std::map<std::string, std::string> mapSubsections;  // .SS
};

Page ReadPage(const std::string& strRoff) {
    Page page;
    std::string* pText = nullptr;
    for (const std::string& strLine : Lines(strRoff)) {
        const bool bSection = strLine.rfind(".SH ", 0) == 0;
        if (bSection || strLine.rfind(".SS ", 0) == 0) {
            std::string strTitle = strLine.substr(4);
            if (strTitle.size() >= 2 && strTitle.front() == '"' && strTitle.back() == '"')
                strTitle = strTitle.substr(1, strTitle.size() - 2);
            strTitle = PlainRoff(strTitle);
            pText = &(bSection ? page.mapSections : page.mapSubsections)[strTitle];
            continue;
        }
        if (pText != nullptr) *pText += PlainRoff(strLine) + "\n";
    }
    return page;
}

// Whether strWord occurs in strText as a whole option word: "--dir" is not
// found in "--dir-mode" nor in "x--dir".
bool HasWord(const std::string& strText, const std::string& strWord) {
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    for (size_t uiAt = strText.find(strWord); uiAt != std::string::npos; uiAt = strText.find(strWord, uiAt + 1)) {
        const size_t uiEnd = uiAt + strWord.size();
        if ((uiAt == 0 || !isWordChar(strText[uiAt - 1])) && (uiEnd == strText.size() || !isWordChar(strText[uiEnd])))
            return true;
    }
    return false;
}

class CfgrepoManpageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string strRoff = ReadText(PagePath());
        ASSERT_FALSE(strRoff.empty()) << "no manual page at " << PagePath();
        m_Page = ReadPage(strRoff);
        m_strRoff = strRoff;
        ToolResult top = RunTool({"--help"});
        ASSERT_EQ(top.iExit, 0) << top.strErr;
        m_strTopHelp = top.strOut;
        m_vecCommands = CommandsOfHelp(m_strTopHelp);
        ASSERT_GE(m_vecCommands.size(), 20u) << m_strTopHelp;
    }

    Page m_Page;
    std::string m_strRoff;
    std::string m_strTopHelp;
    std::vector<std::string> m_vecCommands;
};

TEST_F(CfgrepoManpageTest, EveryCommandOfTheHelpHasItsSection) {
    for (const std::string& strCommand : m_vecCommands) {
        SCOPED_TRACE(strCommand);
        auto it = m_Page.mapSubsections.find(strCommand);
        ASSERT_NE(it, m_Page.mapSubsections.end()) << "no .SS " << strCommand << " in " << PagePath();
        // The section shows how the command is called.
        EXPECT_TRUE(HasWord(it->second, "cfgrepo " + strCommand)) << it->second;
    }
    // The hidden helper of shell completion is no command of the page.
    EXPECT_EQ(m_Page.mapSubsections.count("__complete"), 0u);
}

TEST_F(CfgrepoManpageTest, EveryLongOptionOfACommandIsInItsSection) {
    // Every command takes --help; DESCRIPTION says so once.
    const std::set<std::string> kEverywhere = {"--help"};
    size_t uiChecked = 0;
    for (const std::string& strCommand : m_vecCommands) {
        SCOPED_TRACE(strCommand);
        ToolResult help = RunTool({strCommand, "--help"});
        ASSERT_EQ(help.iExit, 0) << help.strErr;
        const std::vector<std::string> vecOptions = LongOptionsOfHelp(help.strOut);
        EXPECT_FALSE(vecOptions.empty()) << help.strOut;
        const std::string& strSection = m_Page.mapSubsections[strCommand];
        for (const std::string& strOption : vecOptions) {
            if (kEverywhere.count(strOption) != 0) continue;
            ++uiChecked;
            EXPECT_TRUE(HasWord(strSection, strOption)) << strOption << " is missing in .SS " << strCommand;
        }
    }
    EXPECT_GT(uiChecked, m_vecCommands.size());
    // The tool's own options belong to DESCRIPTION.
    for (const std::string& strOption : LongOptionsOfHelp(m_strTopHelp)) {
        SCOPED_TRACE(strOption);
        EXPECT_TRUE(HasWord(m_Page.mapSections["DESCRIPTION"], strOption));
    }
}

TEST_F(CfgrepoManpageTest, HasTheStandardSectionsAndTheToolsRules) {
    EXPECT_NE(m_strRoff.find("\n.TH CFGREPO 1 "), std::string::npos);
    for (const char* pszSection : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "KEY FORMS AND TYPES",
                                   "SCAN OPTION LEVELS", "PRODUCT FEATURES", "ENVIRONMENT", "EXIT STATUS", "FILES",
                                   "SECURITY", "SEE ALSO"}) {
        SCOPED_TRACE(pszSection);
        ASSERT_EQ(m_Page.mapSections.count(pszSection), 1u);
        // COMMANDS holds its subsections alone.
        if (std::string(pszSection) != "COMMANDS") {
            EXPECT_FALSE(m_Page.mapSections[pszSection].empty());
        }
    }
    EXPECT_NE(m_Page.mapSections["NAME"].find("cfgrepo - "), std::string::npos);

    // Exit codes, with diff's own meaning of 1.
    const std::string& strExit = m_Page.mapSections["EXIT STATUS"];
    for (const char* pszText : {"Success", "failed", "usage error", "no difference", "differences were found"})
        EXPECT_NE(strExit.find(pszText), std::string::npos) << pszText;

    // The files a working folder may hold.
    const std::string& strFiles = m_Page.mapSections["FILES"];
    for (const char* pszFile : {"system_config.cfg", "scan_options.cfg", "product_fs.cfg",
                                "feature_component_mapping.cfg", "component_info.cfg", "id_mapping.xml", "backup/5/",
                                ".<name>.lock", ".<name>.tmp-XXXXXX", ".unreadable-YYYYmmdd-HHMMSS"})
        EXPECT_NE(strFiles.find(pszFile), std::string::npos) << pszFile;

    // The one road to a password, and the type names of KEY FORMS AND TYPES
    // as the help lists them.
    EXPECT_NE(m_Page.mapSections["SECURITY"].find("get --reveal"), std::string::npos);
    ToolResult get = RunTool({"get", "--help"});
    ASSERT_EQ(get.iExit, 0);
    const size_t uiTypes = get.strOut.find("value type: ");
    ASSERT_NE(uiTypes, std::string::npos) << get.strOut;
    std::istringstream types(get.strOut.substr(uiTypes + 12, get.strOut.find(';', uiTypes) - uiTypes - 12));
    for (std::string strType; std::getline(types, strType, ',');) {
        strType = strType.substr(strType.find_first_not_of(' '));
        strType = strType.substr(0, strType.find(' '));
        EXPECT_TRUE(HasWord(m_Page.mapSections["KEY FORMS AND TYPES"], strType)) << strType;
    }
}

TEST_F(CfgrepoManpageTest, EnvironmentNamesEveryVariableTheToolReads) {
    // The variables the help's footer names ("Environment: A, B.") and
    // those the tool reads beyond it.
    std::vector<std::string> vecNames = {"ORVA_INSTALL_DIR", "ORVA_PATTERN_DIR", "TMPDIR", "VISUAL", "EDITOR"};
    const size_t uiAt = m_strTopHelp.find("Environment: ");
    ASSERT_NE(uiAt, std::string::npos) << m_strTopHelp;
    std::istringstream footer(m_strTopHelp.substr(uiAt + 13, m_strTopHelp.find('.', uiAt) - uiAt - 13));
    size_t uiFromHelp = 0;
    for (std::string strName; std::getline(footer, strName, ',');) {
        vecNames.push_back(strName.substr(strName.find_first_not_of(' ')));
        ++uiFromHelp;
    }
    EXPECT_GE(uiFromHelp, 4u);
    const std::string& strEnvironment = m_Page.mapSections["ENVIRONMENT"];
    for (const std::string& strName : vecNames) {
        SCOPED_TRACE(strName);
        EXPECT_TRUE(HasWord(strEnvironment, strName)) << strEnvironment;
    }
}

TEST_F(CfgrepoManpageTest, RendersWithoutWarnings) {
    // man(1) and groff are no build dependency: the check runs where they
    // are installed.
    if (!fs::exists("/usr/bin/man") || !fs::exists("/usr/bin/groff")) GTEST_SKIP() << "man or groff not installed";
    const std::string strCommand = "MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l '" + PagePath().string() +
                                   "' 2>&1 >/dev/null; echo \"exit=$?\"";
    FILE* pPipe = ::popen(strCommand.c_str(), "r");
    ASSERT_NE(pPipe, nullptr);
    std::string strOut;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), pPipe)) > 0;) strOut.append(buf, n);
    ::pclose(pPipe);
    EXPECT_EQ(strOut, "exit=0\n");
}

} // namespace
